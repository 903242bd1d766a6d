#pragma once
// The Qt views of the controller's windows, one for each, bound to the
// windows' logic. The main window's view is created at once, each other
// one when its window first shows, opening near the main window. The
// windows must outlive the views.
#include <memory>
#include <utility>
#include <vector>

#include "controller/KelvaneWindows.h"
#include "controller/UAboutView.h"
#include "controller/UKelvaneView.h"
#include "eeprom/UEEPROMView.h"
#include "flasher/UFlashView.h"
#include "setup/USetUpView.h"

class KelvaneViews {
public:
    explicit KelvaneViews(KelvaneWindows& windows);
    ~KelvaneViews();
    KelvaneViews(const KelvaneViews&) = delete;
    KelvaneViews& operator=(const KelvaneViews&) = delete;

    TFormMainView& mainView() { return mainView_; }
    // Null until the window first showed.
    TFormSetUpView* setupView() const { return setupView_.get(); }
    TFAboutView* aboutView() const { return aboutView_.get(); }
    TFormEEPROMView* editorView() const { return editorView_.get(); }
    TFormFlashView* flasherView() const { return flasherView_.get(); }

private:
    template <class View, class Logic>
    void CreateOnFirstShow(ui::Window& window, std::unique_ptr<View>& view, Logic& logic);

    TFormMainView mainView_;
    std::unique_ptr<TFormSetUpView> setupView_;
    std::unique_ptr<TFAboutView> aboutView_;
    std::unique_ptr<TFormEEPROMView> editorView_;
    std::unique_ptr<TFormFlashView> flasherView_;
    // Each window's listener, removed with the views.
    std::vector<std::pair<ui::Window*, int>> listeners_;
};
