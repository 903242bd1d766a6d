// calibrate, startup-mode and crystal: the setup dialog's crystal
// calibration and start-up choice, and the crystal frequency they keep.
#include <optional>

#include "cli/CommandTable.h"
#include "common/NumberText.h"
#include "controller/SettingsFile.h"

namespace {

constexpr OptionSpec CalibrateOptions[] = {{.name = "startup", .valueName = "MHZ"}};

// The window-driving step of calibrate: the setup dialog's "calibrate to
// factory startup frequency", after typing the startup frequency if given.
// Prints the crystal frequency found.
int CalibrateThroughSetupDialog(Invocation& run, HeadlessWindows& w,
                                const std::optional<std::string>& startupMHz) {
    TFormSetUp& setup = w.windows.SetUp();
    if (startupMHz) setup.Edit4.edited(*startupMHz);
    setup.Button1.click();
    if (run.platform.Failed()) return ExitFailure;
    const std::string& status = setup.StatusBar1.text();
    if (!status.starts_with("crystal frequency = "))
        return FailWith(run, {status, setup.Label12.caption(), setup.Label14.caption()});
    run.out << status << '\n';
    return ExitSuccess;
}

int Calibrate(Invocation& run, const std::optional<std::string>& startupMHz) {
    HeadlessWindows w(run.platform, run.settingsPath);
    if (run.platform.Failed() || !RequireDevice(run, w.state)) return ExitFailure;
    const int status = CalibrateThroughSetupDialog(run, w, startupMHz);
    if (status == ExitSuccess) SaveSettings(run.settingsPath, w.state);
    return status;
}

// The window-driving step of startup-mode: the setup dialog's box for the
// last frequency after power-up. Prints the box as it then stands.
int ChooseStartupModeThroughSetupDialog(Invocation& run, HeadlessWindows& w, bool last) {
    TFormSetUp& setup = w.windows.SetUp();
    // A box already as wanted is clicked through its handler, so that the
    // device is told all the same.
    if (setup.CheckBox1.checked() == last)
        w.dispatcher.run([&] { setup.CheckBox1Click(); });
    else
        setup.CheckBox1.click();
    if (run.platform.Failed()) return ExitFailure;
    run.out << (setup.CheckBox1.checked() ? "[x] " : "[ ] ") << setup.CheckBox1.caption() << '\n';
    return ExitSuccess;
}

int ChooseStartupMode(Invocation& run, bool last) {
    HeadlessWindows w(run.platform, run.settingsPath);
    if (run.platform.Failed() || !RequireDevice(run, w.state)) return ExitFailure;
    const int status = ChooseStartupModeThroughSetupDialog(run, w, last);
    if (status == ExitSuccess) SaveSettings(run.settingsPath, w.state);
    return status;
}

int ShowCrystal(Invocation& run) {
    run.out << "crystal frequency = " << FormatNumber(LoadedSettings(run).fcryst) << " MHz\n";
    return ExitSuccess;
}

Work TakeCalibrateArguments(CommandLine& line) {
    const auto startup = line.Value("startup");
    double startupMHz = 0;
    if (startup && !TryReadNumber(*startup, startupMHz))
        throw UsageError("'--startup' takes a frequency in MHz, not '" + *startup + "'");
    return {.run = [startup](Invocation& run) { return Calibrate(run, startup); },
            .savesSettings = true};
}

Work TakeStartupModeArguments(CommandLine& line) {
    const bool last = line.Choice("last or factory", {"last", "factory"}) == "last";
    return {.run = [last](Invocation& run) { return ChooseStartupMode(run, last); },
            .savesSettings = true};
}

Work TakeCrystalArguments(CommandLine&) { return {ShowCrystal}; }

}  // namespace

const Command CalibrateCommand = {
    .name = "calibrate",
    .usage = "[--startup MHZ]",
    .summary = "find and store the crystal frequency",
    .details =
        "As the setup dialog's \"calibrate to factory startup frequency\": erases the\n"
        "EEPROM, resets the synthesizer, waits for it, and finds its crystal\n"
        "frequency from the SI570's factory startup frequency; stores it in the\n"
        "device and in the settings file. --startup MHZ names the factory startup\n"
        "frequency (default: the settings', 56.32), saved with the calibration.\n",
    .options = CalibrateOptions,
    .take = TakeCalibrateArguments,
};

const Command StartupModeCommand = {
    .name = "startup-mode",
    .usage = "last|factory",
    .summary = "choose the power-up frequency",
    .details =
        "last: the SI570 comes up at the last frequency after power-up; factory: at\n"
        "its factory startup frequency. Tells the device and keeps the choice in the\n"
        "settings file.\n",
    .options = {},
    .take = TakeStartupModeArguments,
};

const Command CrystalCommand = {
    .name = "crystal",
    .usage = "",
    .summary = "show the crystal frequency of the settings",
    .details =
        "Prints the crystal frequency of the settings (fcryst), which calibrate finds.\n",
    .options = {},
    .take = TakeCrystalArguments,
};
