#pragma once
// The controller's windows: created in their order of creation and linked
// to one another here, the one place the program and the tests get them.
#include <memory>
#include <optional>
#include <string>

#include "controller/AboutBox.h"
#include "controller/MainWindow.h"
#include "devicelink/SharedState.h"
#include "eeprom/EepromEditor.h"
#include "flasher/SelfFlasher.h"
#include "setup/SetupDialog.h"
#include "ui/Dispatch.h"

class KelvaneWindows {
public:
    // Creates each window and runs its creation handler before the next one
    // exists (an error there is shown, and creation goes on), then links them.
    // A `device` choice (a command-line one) takes the place of the settings'
    // as soon as they are loaded, before any window reaches the device.
    KelvaneWindows(ui::Dispatcher& dispatcher, SharedState& state, std::string settingsPath,
                   const std::optional<std::string>& device = std::nullopt);
    ~KelvaneWindows();

    MainWindow& Main() { return *main_; }
    SetupDialog& Setup() { return *setup_; }
    AboutBox& About() { return *about_; }
    EepromEditor& Editor() { return *editor_; }
    SelfFlasher& Flasher() { return *flasher_; }

private:
    std::unique_ptr<MainWindow> main_;
    std::unique_ptr<SetupDialog> setup_;
    std::unique_ptr<AboutBox> about_;
    std::unique_ptr<EepromEditor> editor_;
    std::unique_ptr<SelfFlasher> flasher_;
};
