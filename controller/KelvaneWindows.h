#pragma once
// The controller's windows: created in their order of creation and linked
// to one another here, the one place the program and the tests get them.
#include <memory>

#include "controller/AboutBox.h"
#include "controller/MainWindow.h"
#include "synthesizer/Session.h"
#include "synthesizer/Synthesizer.h"
#include "eeprom/EepromEditor.h"
#include "flasher/SelfFlasher.h"
#include "setup/SetupDialog.h"
#include "ui/Dispatch.h"

class KelvaneWindows {
public:
    // Creates each window on the session, whose settings are loaded, and
    // runs its creation handler before the next one exists (an error there
    // is shown, and creation goes on), then links them.
    KelvaneWindows(ui::Dispatcher& dispatcher, Session& session);
    ~KelvaneWindows();

    // The jobs the windows show.
    Synthesizer& Synth() { return *synthesizer_; }
    MainWindow& Main() { return *main_; }
    SetupDialog& Setup() { return *setup_; }
    AboutBox& About() { return *about_; }
    EepromEditor& Editor() { return *editor_; }
    SelfFlasher& Flasher() { return *flasher_; }

private:
    std::unique_ptr<Synthesizer> synthesizer_;
    std::unique_ptr<MainWindow> main_;
    std::unique_ptr<SetupDialog> setup_;
    std::unique_ptr<AboutBox> about_;
    std::unique_ptr<EepromEditor> editor_;
    std::unique_ptr<SelfFlasher> flasher_;
};
