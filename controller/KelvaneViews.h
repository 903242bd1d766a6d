#pragma once
// The Qt views of the controller's windows, one for each, bound to the
// windows' logic. The main window's view is created at once, each other
// one when its window first shows, opening near the main window. The
// windows must outlive the views.
#include <memory>
#include <utility>
#include <vector>

#include "controller/KelvaneWindows.h"
#include "controller/MainWindowView.h"
#include "controller/WindowTable.h"

class KelvaneViews {
public:
    explicit KelvaneViews(KelvaneWindows& windows);
    ~KelvaneViews();
    KelvaneViews(const KelvaneViews&) = delete;
    KelvaneViews& operator=(const KelvaneViews&) = delete;

    MainWindowView& mainView() { return mainView_; }
    // The view of the window whose logic is `Logic`; null until it first showed.
    template <class Logic>
    ViewOfLogic<Logic>* viewOf() const {
        return std::get<std::unique_ptr<ViewOfLogic<Logic>>>(views_).get();
    }

private:
    template <class View, class Logic>
    void CreateOnFirstShow(std::unique_ptr<View>& view, Logic& logic);

    MainWindowView mainView_;
    WindowViews views_;
    // Each window's listener, removed with the views.
    std::vector<std::pair<ui::Window*, int>> listeners_;
};
