#include "controller/KelvaneViews.h"

#include "ui/qt/Widgets.h"

// Most runs never open most windows: their widgets are made when needed.
// Binding a window that shows shows it.
template <class View, class Logic>
void KelvaneViews::CreateOnFirstShow(std::unique_ptr<View>& view, Logic& logic) {
    ui::Window& window = logic.window;
    const auto create = [this, &window, &view, &logic] {
        if (view || !window.visible()) return;
        view = std::make_unique<View>(logic);
        qobject_cast<ui::qt::FormWidget*>(view->window())->setAnchor(mainView_.window());
    };
    listeners_.emplace_back(&window, window.changed.add(create));
    create();
}

KelvaneViews::KelvaneViews(KelvaneWindows& windows) : mainView_(windows.Main()) {
    windows.ForEachRow([this](const auto& row, auto& logic) {
        using View = typename std::decay_t<decltype(row)>::ViewType;
        CreateOnFirstShow(std::get<std::unique_ptr<View>>(views_), logic);
    });
}

KelvaneViews::~KelvaneViews() {
    for (const auto& [window, id] : listeners_) window->changed.remove(id);
}
