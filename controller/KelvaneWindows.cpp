#include "controller/KelvaneWindows.h"

KelvaneWindows::KelvaneWindows(ui::Dispatcher& dispatcher, SharedState& state,
                               std::string settingsPath) {
    mainWindow_ = std::make_unique<TFormMain>(dispatcher, state, std::move(settingsPath));
    dispatcher.run([&] { mainWindow_->FormCreate(); });
    about_ = std::make_unique<TFAbout>(dispatcher);
    dispatcher.run([&] { about_->FormCreate(); });

    mainWindow_->LinkWindows({.setup = nullptr, .about = &about_->FAbout,
                              .eepromEditor = nullptr, .flasher = nullptr});
}

KelvaneWindows::~KelvaneWindows() = default;
