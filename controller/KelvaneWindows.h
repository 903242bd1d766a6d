#pragma once
// The controller's windows: created in their order of creation and linked
// to one another here, the one place the program and the tests get them.
#include <memory>
#include <optional>
#include <string>

#include "controller/UAbout.h"
#include "controller/UKelvane.h"
#include "devicelink/SharedState.h"
#include "eeprom/UEEPROM.h"
#include "flasher/UFlash.h"
#include "setup/USetUp.h"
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

    TFormMain& MainWindow() { return *mainWindow_; }
    TFormSetUp& SetUp() { return *setUp_; }
    TFAbout& About() { return *about_; }
    EepromEditor& Editor() { return *editor_; }
    SelfFlasher& Flasher() { return *flasher_; }

private:
    std::unique_ptr<TFormMain> mainWindow_;
    std::unique_ptr<TFormSetUp> setUp_;
    std::unique_ptr<TFAbout> about_;
    std::unique_ptr<EepromEditor> editor_;
    std::unique_ptr<SelfFlasher> flasher_;
};
