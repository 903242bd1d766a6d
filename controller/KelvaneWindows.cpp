/*
 * Creates the synthesizer's jobs and then the windows that use them, and gives the main window
 * pointers to the others. The order matters: the main window's creation handler has run before the
 * setup dialog is constructed, and linking comes last, when the windows it points to exist.
 */
#include "controller/KelvaneWindows.h"

namespace {

// What the setup dialog asks of the tuner.
SetupLinks LinksForSetUp(Tuner& tuner) {
    // Both functions hold the tuner by reference, so they must not be called once the Synthesizer
    // is gone.
    return {.resendFrequency = [&tuner] { tuner.Resend(); },
            .pollOnline = [&tuner] { return tuner.Poll().online; }};
}

}  // namespace

KelvaneWindows::KelvaneWindows(ui::Dispatcher& dispatcher, Session& session)
    : synthesizer_(std::make_unique<Synthesizer>(session.State(), dispatcher.platform())) {
    SharedState& state = session.State();
    main_ = std::make_unique<MainWindow>(dispatcher, session, *synthesizer_);
    dispatcher.run([&] { main_->OnCreate(); });
    // Takes the settings just loaded, and may tell the device its power-up mode.
    setup_ = std::make_unique<SetupDialog>(dispatcher, state, LinksForSetUp(synthesizer_->tuner));
    dispatcher.run([&] { setup_->OnCreate(); });
    about_ = std::make_unique<AboutBox>(dispatcher);
    dispatcher.run([&] { about_->OnCreate(); });
    editor_ = std::make_unique<EepromEditor>(dispatcher, state);
    flasher_ = std::make_unique<SelfFlasher>(dispatcher, state, synthesizer_->firmwareUpdate);

    main_->LinkWindows({.setup = &setup_->window,
                        .about = &about_->window,
                        .eepromEditor = &editor_->window,
                        .flasher = &flasher_->window});
}

KelvaneWindows::~KelvaneWindows() = default;
