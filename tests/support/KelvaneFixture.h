#pragma once
// The controller's windows as the program creates them, on a fresh emulated
// bus, with the tests' platform and a settings file of their own.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "controller/KelvaneWindows.h"
#include "DataHome.h"
#include "FakePlatform.h"
#include "TempDir.h"
#include "TidyWire.h"
#include "usbsim/UsbSim.h"

class KelvaneFixture : public ::testing::Test {
protected:
    void SetUp() override { usbsim::reset(); }
    void TearDown() override {
        // Keying holds the one handle that stays open; switching it off closes it.
        if (windows && state.deviceHandle) windows->Main().fskCheckBox.setChecked(false);
        ExpectTidyWire();
    }

    // Loads the settings and creates the windows in their order, as the
    // program does at start (a choice for this run taking the file's
    // place), and shows the main window.
    void CreateWindows(std::optional<std::string> device = std::nullopt) {
        windows.reset();
        session = std::make_unique<Session>(state, SessionOptions{settingsPath, device});
        dispatcher.run([&] { session->LoadSettings(); });
        windows = std::make_unique<KelvaneWindows>(dispatcher, *session);
        windows->Main().window.show();
    }

    FakePlatform platform;
    ui::Dispatcher dispatcher{platform, "Kelvane"};
    SharedState state;
    TempDir dir;
    ScopedDataHome dataHome{dir.file("data")};
    std::string settingsPath = dir.file("Kelvane.ini");
    std::shared_ptr<usbsim::Synthesizer> synth;
    std::unique_ptr<Session> session;
    std::unique_ptr<KelvaneWindows> windows;
};

// The output the emulated synthesizer makes when the window asks for `mhz`:
// its crystal is a little off the nominal one the window assumes.
inline double MadeMHz(double mhz) { return mhz * 114.2852 / 114.285; }
