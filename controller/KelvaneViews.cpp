#include "controller/KelvaneViews.h"

#include "ui/qt/Widgets.h"

// Most runs never open most windows: their widgets are made when needed.
// Binding a window that shows shows it.
template <class View, class Logic>
void KelvaneViews::CreateOnFirstShow(ui::Window& window, std::unique_ptr<View>& view,
                                     Logic& logic) {
    const auto create = [this, &window, &view, &logic] {
        if (view || !window.visible()) return;
        view = std::make_unique<View>(logic);
        qobject_cast<ui::qt::FormWidget*>(view->window())->setAnchor(mainView_.window());
    };
    listeners_.emplace_back(&window, window.changed.add(create));
    create();
}

KelvaneViews::KelvaneViews(KelvaneWindows& windows) : mainView_(windows.Main()) {
    CreateOnFirstShow(windows.Setup().window, setupView_, windows.Setup());
    CreateOnFirstShow(windows.About().window, aboutView_, windows.About());
    CreateOnFirstShow(windows.Editor().window, editorView_, windows.Editor());
    CreateOnFirstShow(windows.Flasher().window, flasherView_, windows.Flasher());
}

KelvaneViews::~KelvaneViews() {
    for (const auto& [window, id] : listeners_) window->changed.remove(id);
}
