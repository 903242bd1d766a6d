// freq and step: the frequency read from the SI570's registers, or set as
// typed into the main window.
#include <cstdio>
#include <functional>

#include "cli/CommandTable.h"
#include "cli/FrequencyText.h"
#include "common/NumberText.h"
#include "devicelink/DeviceCommands.h"
#include "synthesizer/Synthesizer.h"

namespace {

// Shows the frequency that the SI570 registers stand for, or sets a new one through the main
// window's own tuning. The two Take functions parse the text to hertz and return a Work. Showing
// reads the registers directly; setting and stepping build HeadlessWindows, ask for permission to
// write and meet in TuneAndSave, which saves only what was sent. The settings supply the crystal,
// offset and multiplier for showing and the starting frequency for a step.
constexpr OptionSpec SaveOption[] = {{.name = "save"}};

std::string Megahertz(double mhz) {
    char text[48];
    std::snprintf(text, sizeof text, "%.6f MHz", mhz);
    return text;
}

std::string RegisterBytes(const RegisterImage& image) {
    std::string text;
    for (std::uint8_t byte : image) text += (text.empty() ? "" : " ") + HexText(byte, 2);
    return text;
}

// What the SI570 makes, read from its registers with the crystal it is tuned with.
int ShowDeviceFrequency(Invocation& run) {
    RunSession settings(run);
    if (run.platform.Failed()) return ExitFailure;
    SharedState& state = settings.state;
    Synthesizer synthesizer(state, run.platform);
    const FrequencyReading reading = synthesizer.tuner.ReadBack();
    if (!reading.deviceFound) {
        FailNotFound(run, state);
        return ExitFailure;
    }
    const int wanted = static_cast<int>(reading.registers.size());
    if (!reading.complete()) {
        run.platform.Fail("Cannot read the SI570 registers: " + ShortAnswer(reading.received, wanted));
        return ExitFailure;
    }
    run.out << "SI570 registers: " << RegisterBytes(reading.registers) << '\n';
    if (!reading.HasDividers()) {
        run.platform.Fail("The SI570 registers hold no HS_DIV divider.");
        return ExitFailure;
    }
    const DecodedRegisters& decoded = reading.decoded;
    run.out << "RFREQ = " << FormatNumber(decoded.rfreq) << ", HS_DIV = " << decoded.hsDiv
            << ", N1 = " << decoded.n1 << '\n';
    run.out << "f(SI570) = " << Megahertz(reading.OutputMHz()) << '\n';
    run.out << "frequency = "
            << Megahertz((reading.OutputMHz() - state.offsetMHz) / state.multiplier) << '\n';
    return ExitSuccess;
}

// Tuned before the synthesizer was looked for, the frequency is sent by the
// first online poll, once, as at the controller's start. Prints the status
// line, as the main window shows it.
int Tune(Invocation& run, SharedState& state, double hz) {
    Synthesizer synthesizer(state, run.platform);
    Tuner& tuner = synthesizer.tuner;
    if (tuner.TuneTo(hz) == TuneResult::NotSupported) return FailWith(run, {NotSupportedText});
    const OnlinePoll poll = tuner.Poll();
    if (!poll.online) {
        FailNotFound(run, state);
        return ExitFailure;
    }
    if (poll.sent != TuneResult::Sent) return FailWith(run, {NotSupportedText});
    run.out << synthesizer.statusLine.Text() << '\n';
    return ExitSuccess;
}

// `hz` gives the frequency from the settings' one.
int TuneAndSave(Invocation& run, const std::function<double(double)>& hz, bool save) {
    RunSession settings(run);
    if (run.platform.Failed()) return ExitFailure;
    if (!MayWriteToDevice(run, settings.session)) return ExitFailure;
    const int status = Tune(run, settings.state, hz(settings.state.frequency));
    if (status == ExitSuccess && save) settings.session.SaveSettingsFile();
    return status;
}

int SetFrequency(Invocation& run, double hz, bool save) {
    return TuneAndSave(run, [hz](double) { return hz; }, save);
}

int StepFrequency(Invocation& run, double step, bool save) {
    return TuneAndSave(run, [step](double settings) { return settings + step; }, save);
}

Work TakeFreqArguments(CommandLine& line) {
    const bool save = line.Flag("save");
    const auto text = line.NextPositional();
    if (!text) {
        if (save) throw UsageError("'--save' goes with a frequency to set");
        return {ShowDeviceFrequency};
    }
    const auto hz = ParseFrequencyText(DecimalPointArgument(*text), FrequencyUnit::MHz);
    if (!hz || *hz < 0) throw UsageError("'" + *text + "' is no frequency");
    return {.run = [hz = *hz, save](Invocation& run) { return SetFrequency(run, hz, save); },
            .savesSettings = save};
}

Work TakeStepArguments(CommandLine& line) {
    const bool save = line.Flag("save");
    const std::string text = line.Positional("a step, such as +1k or -100");
    const auto step = ParseFrequencyText(DecimalPointArgument(text), FrequencyUnit::Hz);
    if (!step) throw UsageError("'" + text + "' is no step");
    return {.run = [step = *step, save](Invocation& run) { return StepFrequency(run, step, save); },
            .savesSettings = save};
}

}  // namespace

const Command FreqCommand = {
    .name = "freq",
    .usage = "[FREQUENCY [--save]]",
    .summary = "show the frequency, or set it",
    .details =
        "Without FREQUENCY: reads the SI570 registers and shows RFREQ, HS_DIV and N1,\n"
        "the output they make with the crystal the synthesizer is tuned with (its own\n"
        "calibration, else the settings' fcryst), and the frequency that output\n"
        "stands for: (output - offset) / multiplier.\n"
        "\n"
        "With FREQUENCY (MHz unless it ends in Hz, k, kHz, M or MHz, in any case;\n"
        "a comma counts as the decimal point, 7,1 is 7.1 MHz): sets it as the main\n"
        "window does (times the multiplier, plus the offset) and prints the\n"
        "window's status line. --save keeps it in the settings file.\n",
    .options = SaveOption,
    .take = TakeFreqArguments,
};

const Command StepCommand = {
    .name = "step",
    .usage = "STEP [--save]",
    .summary = "step the frequency of the settings",
    .details = "Adds STEP (Hz unless it ends in Hz, k, kHz, M or MHz; + or - before it)\n"
               "to the frequency of the settings and sets the result as freq does.\n"
               "--save keeps the new frequency in the settings file.\n",
    .options = SaveOption,
    .take = TakeStepArguments,
};
