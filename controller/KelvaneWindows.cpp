/*
 * Builds the windows one after another, then hands the main window pointers to the others. The
 * main window comes first because its creation handler loads the settings that the setup dialog
 * starts from, and because that dialog calls back into it.
 */
#include "controller/KelvaneWindows.h"

namespace {

// What the setup dialog asks of the main window.
SetUpLinks LinksForSetUp(TFormMain& mainWindow) {
    return {.resendFrequency = [&window = mainWindow] { window.Edit1_Exit(); },
            .pollOnline = [&window = mainWindow] { return window.PollOnline().online; }};
}

}  // namespace

KelvaneWindows::KelvaneWindows(ui::Dispatcher& dispatcher, SharedState& state,
                               std::string settingsPath, const std::optional<std::string>& device) {
    mainWindow_ = std::make_unique<TFormMain>(dispatcher, state, std::move(settingsPath));
    dispatcher.run([&] { mainWindow_->FormCreate(); });
    if (device) mainWindow_->UseDeviceForThisRun(*device);
    // Takes the settings just loaded, and may tell the device its power-up mode.
    setUp_ = std::make_unique<TFormSetUp>(dispatcher, state, LinksForSetUp(*mainWindow_));
    dispatcher.run([&] { setUp_->FormCreate(); });
    about_ = std::make_unique<TFAbout>(dispatcher);
    dispatcher.run([&] { about_->FormCreate(); });
    editor_ = std::make_unique<EepromEditor>(dispatcher, state);
    flasher_ = std::make_unique<SelfFlasher>(dispatcher, state);

    mainWindow_->LinkWindows({.setup = &setUp_->FormSetUp, .about = &about_->FAbout,
                              .eepromEditor = &editor_->FormEEPROM, .flasher = &flasher_->FormFlash});
}

// Members go in reverse order of declaration, the main window last, so the references to it in the
// setup dialog's links stay valid as long as the dialog exists.
KelvaneWindows::~KelvaneWindows() = default;
