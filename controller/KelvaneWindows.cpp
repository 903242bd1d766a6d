#include "controller/KelvaneWindows.h"

namespace {

// What the setup dialog asks of the main window.
SetupLinks LinksForSetUp(MainWindow& mainWindow) {
    return {.resendFrequency = [&window = mainWindow] { window.OnFrequencyEdited(); },
            .pollOnline = [&window = mainWindow] { return window.PollOnline().online; }};
}

}  // namespace

KelvaneWindows::KelvaneWindows(ui::Dispatcher& dispatcher, SharedState& state,
                               std::string settingsPath, const std::optional<std::string>& device) {
    main_ = std::make_unique<MainWindow>(dispatcher, state, std::move(settingsPath));
    dispatcher.run([&] { main_->OnCreate(); });
    if (device) main_->UseDeviceForThisRun(*device);
    // Takes the settings just loaded, and may tell the device its power-up mode.
    setup_ = std::make_unique<SetupDialog>(dispatcher, state, LinksForSetUp(*main_));
    dispatcher.run([&] { setup_->OnCreate(); });
    about_ = std::make_unique<AboutBox>(dispatcher);
    dispatcher.run([&] { about_->OnCreate(); });
    editor_ = std::make_unique<EepromEditor>(dispatcher, state);
    flasher_ = std::make_unique<SelfFlasher>(dispatcher, state);

    main_->LinkWindows({.setup = &setup_->window,
                        .about = &about_->window,
                        .eepromEditor = &editor_->window,
                        .flasher = &flasher_->window});
}

KelvaneWindows::~KelvaneWindows() = default;
