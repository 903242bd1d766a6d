#pragma once
// The commands of kelvane-cli and what they share. Each takes its own
// arguments first (a usage error comes before any device access), then
// works, writing results to `out` and failures through the platform.
#include <ostream>
#include <string>

#include "cli/Cli.h"
#include "cli/CliArguments.h"
#include "cli/CliPlatform.h"
#include "controller/KelvaneWindows.h"
#include "devicelink/SharedState.h"

struct Invocation {
    CommandArguments& args;
    std::string settingsPath;
    std::ostream& out;
    std::ostream& err;
    CliPlatform& platform;
    const CliHost& host;
};

// The controller's windows, created as the controller creates them (the
// main window loads the settings). They are never closed: closing the main
// window saves the settings, which only the commands that mean to change
// them do, on their own.
struct HeadlessWindows {
    HeadlessWindows(ui::Platform& platform, const std::string& settingsPath)
        : dispatcher(platform, ControllerProgramName), windows(dispatcher, state, settingsPath) {}

    static constexpr const char* ControllerProgramName = "Kelvane";

    ui::Dispatcher dispatcher;
    SharedState state;
    KelvaneWindows windows;
};

// Says that the synthesizer is missing, in the windows' words.
void FailNotFound(Invocation& run, const SharedState& state);
// The synthesizer is there; else says so.
bool RequireDevice(Invocation& run, SharedState& state);
// The settings file's values, or the defaults where there is none.
SharedState LoadedSettings(const Invocation& run);

// Commands that talk to the device directly.
int RunList(Invocation& run);
int RunFreq(Invocation& run);
int RunCrystal(Invocation& run);
int RunKey(Invocation& run);
int RunPtt(Invocation& run);

// Commands that drive the windows.
int SetFrequencyCommand(Invocation& run, const std::string& frequency, bool save);
int RunStep(Invocation& run);
int RunCalibrate(Invocation& run);
int RunStartupMode(Invocation& run);
int RunEeprom(Invocation& run);
int RunFlash(Invocation& run);
int RunServe(Invocation& run);
