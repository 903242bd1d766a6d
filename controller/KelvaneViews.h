#pragma once
// The Qt views of the controller's windows, one for each, bound to the
// windows' logic. The main window's view is created at once, each other
// one when its window first shows, opening near the main window. The
// windows must outlive the views.
#include <memory>
#include <utility>
#include <vector>

#include "controller/KelvaneWindows.h"
#include "controller/AboutBoxView.h"
#include "controller/MainWindowView.h"
#include "eeprom/EepromEditorView.h"
#include "flasher/SelfFlasherView.h"
#include "setup/SetupDialogView.h"

class KelvaneViews {
public:
    explicit KelvaneViews(KelvaneWindows& windows);
    ~KelvaneViews();
    KelvaneViews(const KelvaneViews&) = delete;
    KelvaneViews& operator=(const KelvaneViews&) = delete;

    MainWindowView& mainView() { return mainView_; }
    // Null until the window first showed.
    SetupDialogView* setupView() const { return setupView_.get(); }
    AboutBoxView* aboutView() const { return aboutView_.get(); }
    EepromEditorView* editorView() const { return editorView_.get(); }
    SelfFlasherView* flasherView() const { return flasherView_.get(); }

private:
    template <class View, class Logic>
    void CreateOnFirstShow(ui::Window& window, std::unique_ptr<View>& view, Logic& logic);

    MainWindowView mainView_;
    std::unique_ptr<SetupDialogView> setupView_;
    std::unique_ptr<AboutBoxView> aboutView_;
    std::unique_ptr<EepromEditorView> editorView_;
    std::unique_ptr<SelfFlasherView> flasherView_;
    // Each window's listener, removed with the views.
    std::vector<std::pair<ui::Window*, int>> listeners_;
};
