// calibrate, startup-mode and crystal: the crystal calibration and the
// power-up choice the setup dialog also offers, and the crystal frequency
// they keep.
#include <cmath>
#include <optional>

#include "cli/CommandTable.h"
#include "cli/FrequencyText.h"
#include "cli/Progress.h"
#include "common/EscapedText.h"
#include "common/NumberText.h"
#include "synthesizer/Settings.h"
#include "synthesizer/Synthesizer.h"

namespace {

// The value name makes --startup need a value; the letter stays 0, so there is no short form. The
// array must outlive CalibrateCommand, whose span only points into it.
constexpr OptionSpec CalibrateOptions[] = {{.name = "startup", .valueName = "MHZ"}};

// Prints the crystal frequency found, or says why there is none, with how
// the restore went and where the backup is.
int ReportCalibration(Invocation& run, const SharedState& state, const CalibrationResult& result) {
    // Stays empty when there is no backup path; FailWith skips empty texts, so the last line needs
    // no check for it.
    const std::string backup =
        result.backupPath.empty() ? "" : "Backup: " + EscapedText(result.backupPath);
    switch (result.outcome) {
    case CalibrationOutcome::Calibrated:
        run.out << CrystalText(*result.estimate) << '\n';
        if (!backup.empty()) run.out << backup << '\n';
        return ExitSuccess;
    // This outcome and the next two return at once with their own text, and say nothing of a
    // restore or a backup.
    case CalibrationOutcome::InvalidStartup:
        return FailWith(run, {InvalidStartupText});
    case CalibrationOutcome::NotBackedUp:
        return FailWith(run, {NotBackedUpText, result.error});
    case CalibrationOutcome::CannotFollow:
        return FailWith(run, {result.error});
    case CalibrationOutcome::OutOfRange:
        for (const std::string& warning : result.Warnings()) run.platform.Fail(warning);
        break;
    case CalibrationOutcome::DeviceNotFound:
        FailNotFound(run, state);
        break;
    case CalibrationOutcome::DidNotComeBack:
        run.platform.Fail(DidNotComeBackText);
        break;
    case CalibrationOutcome::NotStored:
        run.platform.Fail(NotStoredText);
        break;
    case CalibrationOutcome::Error:
        run.platform.Fail(result.error);
        break;
    }
    // The outcomes that break out of the switch have said their failure already; this adds the
    // restore and the backup, and gives ExitFailure even when both texts are empty.
    return FailWith(run, {result.RestoreText(), backup});
}

int Calibrate(Invocation& run, std::optional<double> startupMHz) {
    RunSession settings(run);
    SharedState& state = settings.state;
    if (!MayWriteToDevice(run, settings.session)) return ExitFailure;
    // Failed is already true when RunSession could not read the settings or found the --device
    // choice ambiguous. Stopping here keeps the calibration from starting with settings or a
    // synthesizer the user did not mean.
    if (run.platform.Failed() || !RequireDevice(run, state)) return ExitFailure;
    // A startup frequency given is kept with the calibration it gave.
    if (startupMHz) state.factoryStartupMHz = *startupMHz;
    Synthesizer synthesizer(state, run.platform);
    // The lambda bounds the life of the progress display: it is destroyed before ReportCalibration
    // prints anything.
    const CalibrationResult result = [&] {
        const ProgressOnStandardError drawn(run, synthesizer.calibration.progressed,
                                            &synthesizer.journal);
        return synthesizer.calibration.Calibrate(state.factoryStartupMHz, {.backup = run.backup});
    }();
    const int status = ReportCalibration(run, state, result);
    // The startup frequency was changed only in memory until now, so after a failed calibration
    // the file is not saved with it.
    if (status == ExitSuccess) settings.session.SaveSettingsFile();
    return status;
}

int ChooseStartupMode(Invocation& run, bool last) {
    RunSession settings(run);
    SharedState& state = settings.state;
    if (!MayWriteToDevice(run, settings.session)) return ExitFailure;
    if (run.platform.Failed() || !RequireDevice(run, state)) return ExitFailure;
    Synthesizer synthesizer(state, run.platform);
    // The device is told first: when it is missing, the return below skips the save and the
    // settings file keeps its old choice.
    if (synthesizer.calibration.SetStartupMemory(last) == StartupModeResult::DeviceNotFound) {
        FailNotFound(run, state);
        return ExitFailure;
    }
    run.out << (last ? "[x] " : "[ ] ") << StartupMemoryText << '\n';
    settings.session.SaveSettingsFile();
    return ExitSuccess;
}

// The crystal the chosen synthesizer is tuned with, and where it comes from.
int ShowCrystal(Invocation& run) {
    // This command only reads, so it takes no lock and does not call RequireDevice: without a
    // synthesizer it still answers from the settings.
    RunSession settings(run);
    if (run.platform.Failed()) return ExitFailure;
    SharedState& state = settings.state;
    std::optional<double> stored;
    std::string source = "from the settings";
    // Both tests are needed: the read can succeed and still leave stored empty, and then the
    // settings' crystal frequency is shown.
    if (ReadCrystalCalibration(state, stored) && stored) {
        // This search only supplies the name. If it finds nothing, the source reads just "from the
        // synthesizer" and the stored frequency still stands.
        const auto found = FindSynthesizerOnBus(state.productName, state.device);
        source = "from the synthesizer" + (found ? " " + SynthesizerName(*found) : "");
    }
    run.out << "crystal frequency = " << FormatNumber(stored.value_or(state.crystalMHz))
            << " MHz, " << source << '\n';
    return ExitSuccess;
}

Work TakeCalibrateArguments(CommandLine& line) {
    // The last value given wins: "--startup 50 --startup 56.32" yields 56.32.
    const auto startup = line.Value("startup");
    double startupMHz = 0;
    // Text that is no number, such as "abc", stops here; the range is judged separately below,
    // with its own message.
    if (startup && !TryReadNumber(DecimalPointArgument(*startup), startupMHz))
        throw UsageError("'--startup' takes a frequency in MHz, not '" + *startup + "'");
    // The settings' own rule for it, and a number the file can keep.
    const Setting& rule = SettingOf(&SharedState::factoryStartupMHz);
    // Infinity and NaN are refused whatever the settings' rule says of them.
    if (startup && !(std::isfinite(startupMHz) && rule.usable(startupMHz)))
        throw UsageError("'--startup' takes a frequency above 0 MHz, not '" + *startup + "'");
    // Without the option this must be nullopt, not the 0 startupMHz begins with, or Calibrate
    // would replace the settings' factory startup frequency with 0.
    return {.run = [startup = startup ? std::optional(startupMHz) : std::nullopt](
                       Invocation& run) { return Calibrate(run, startup); },
            .savesSettings = true};
}

Work TakeStartupModeArguments(CommandLine& line) {
    // Choice throws UsageError for any other word, so false can only mean "factory".
    const bool last = line.Choice("last or factory", {"last", "factory"}) == "last";
    return {.run = [last](Invocation& run) { return ChooseStartupMode(run, last); },
            .savesSettings = true};
}

// Takes nothing, so a leftover argument is a usage error. savesSettings stays false, as
// ShowCrystal never writes the settings file.
Work TakeCrystalArguments(CommandLine&) { return {ShowCrystal}; }

}  // namespace

// The extern declaration in CommandTable.h gives this const object external linkage; without that
// include it would be private to this file and the command table could not link to it.
const Command CalibrateCommand = {
    .name = "calibrate",
    .usage = "[--startup MHZ]",
    .summary = "find and store the crystal frequency",
    .details =
        "As the setup dialog's \"calibrate to factory startup frequency\": erases the\n"
        "EEPROM, resets the synthesizer, waits for it, and finds its crystal\n"
        "frequency from the SI570's factory startup frequency; stores it in the\n"
        "device and in the settings file. --startup MHZ names the factory startup\n"
        "frequency (default: the settings', 56.32), saved with the calibration.\n"
        "Before the erase, the EEPROM's bytes are saved as an Intel hex file in\n"
        "$XDG_DATA_HOME/kelvane/backups (~/.local/share/kelvane/backups), unless\n"
        "--no-backup comes before the command. When no crystal frequency from 110 to\n"
        "120 MHz can be stored, the bytes read before the erase are written back.\n",
    .options = CalibrateOptions,
    .take = TakeCalibrateArguments,
};

// The empty options still leave -h and --help, which CommandLine adds to every command.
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
    .summary = "show the crystal frequency tuning reckons with",
    .details =
        "Prints the crystal frequency the chosen synthesizer is tuned with, and where it\n"
        "comes from: the synthesizer's own calibration, stored in its EEPROM by\n"
        "calibrate, or, for a synthesizer without one or none attached, the crystal\n"
        "frequency of the settings (fcryst).\n",
    .options = {},
    .take = TakeCrystalArguments,
};
