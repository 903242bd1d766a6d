// eeprom: the EEPROM's transfers, read, write and show, with an Intel hex file.
#include <cstdint>
#include <optional>
#include <vector>

#include "cli/CommandTable.h"
#include "cli/Progress.h"
#include "cli/StandardStreamFile.h"
#include "common/EscapedText.h"
#include "common/NumberText.h"
#include "eeprom/EepromLayout.h"
#include "eeprom/IntelHex.h"
#include "synthesizer/Synthesizer.h"

namespace {

// Moves the EEPROM's bytes between the device, an Intel hex file and the screen by driving the
// EEPROM editor without showing a window. TakeEepromArguments checks the command line and returns
// a Work that holds the chosen action, so wrong usage is thrown before any device is touched. Each
// action then builds its own HeadlessWindows, whose editor holds the image between the steps:
// device to editor to file or listing for a read, file to editor to device for a write.
constexpr OptionSpec EepromOptions[] = {{.name = "fill", .valueName = "HH"}};

// The image's fields as the EEPROM editor's grid shows them, a row a line.
void PrintFields(Invocation& run, const SharedState& state) {
    GridCells cells;
    RenderGrid(state.eepromImage, GridColumnSet::Both, cells);
    for (const auto& row : cells) {
        for (int column = 0; column < GridColumns; ++column)
            run.out << (column > 0 ? "\t" : "") << row[column];
        run.out << '\n';
    }
}

// The read of the whole EEPROM, with its progress; false, said, unless
// every byte came.
bool ReadAll(Invocation& run, Synthesizer& synthesizer, std::string& outcome) {
    EepromTransfers& eeprom = synthesizer.eepromTransfers;
    const EepromTransfer read = [&] {
        const ProgressOnStandardError drawn(run, eeprom.progressed);
        return eeprom.ReadFromDevice();
    }();
    outcome = read.ReadText(synthesizer.state.productName);
    if (read.complete()) return true;
    FailWith(run, {outcome});
    return false;
}

// Nothing is written unless the file gives every byte, or the operator
// chose a byte for the gaps.
int WriteFromFile(Invocation& run, Synthesizer& synthesizer, const InputFile& input,
                  std::optional<std::uint8_t> fill) {
    EepromTransfers& eeprom = synthesizer.eepromTransfers;
    const EepromImageLoad load = eeprom.LoadImage(input.path(), fill.value_or(0x00));
    if (load.fault == HexFileFault::Rejected)
        return FailWith(run, {"Error reading " + input.shownName() + ": " + load.refusal});
    if (!load.ok()) return FailWith(run, {load.message});
    if (const auto gap = load.firstGap(); gap && !fill)
        return FailWith(run, {"Nothing was written: " + input.shownName() +
                              " gives no bytes for 0x" + HexText(gap->first, 3) + "-0x" +
                              HexText(gap->second, 3) +
                              ". Use --fill HH to write byte HH where the file has none."});
    if (!RequireDevice(run, synthesizer.state)) return ExitFailure;
    const EepromWrite written = [&] {
        const ProgressOnStandardError drawn(run, eeprom.progressed, &synthesizer.journal);
        return eeprom.WriteToDevice({.backup = run.backup});
    }();
    const std::string text = written.StatusText(synthesizer.state.productName);
    if (!written.complete()) return FailWith(run, {text});
    run.out << text << '\n';
    return ExitSuccess;
}

int ReadEeprom(Invocation& run, const std::string& file) {
    RunSession settings(run);
    if (run.platform.Failed() || !RequireDevice(run, settings.state)) return ExitFailure;
    Synthesizer synthesizer(settings.state, run.platform);
    const OutputFile output(file);
    std::string outcome;
    if (!ReadAll(run, synthesizer, outcome)) return ExitFailure;
    const HexFileResult saved = synthesizer.eepromTransfers.SaveImage(output.path());
    if (!saved.ok()) return FailWith(run, {saved.message});
    if (!output.toStandardOutput()) {
        run.out << outcome << "\nSaved to " << EscapedText(file) << '\n';
        return ExitSuccess;
    }
    // Standard output carries the file alone.
    output.Deliver(run.out);
    run.err << outcome << '\n';
    return ExitSuccess;
}

int WriteEeprom(Invocation& run, const std::string& file, std::optional<std::uint8_t> fill) {
    const InputFile input(file, run.in);
    RunSession settings(run);
    if (run.platform.Failed()) return ExitFailure;
    if (!MayWriteToDevice(run, settings.session)) return ExitFailure;
    Synthesizer synthesizer(settings.state, run.platform);
    return WriteFromFile(run, synthesizer, input, fill);
}

int ShowEeprom(Invocation& run) {
    RunSession settings(run);
    if (run.platform.Failed() || !RequireDevice(run, settings.state)) return ExitFailure;
    Synthesizer synthesizer(settings.state, run.platform);
    std::string outcome;
    if (!ReadAll(run, synthesizer, outcome)) return ExitFailure;
    PrintLines(run, RenderListing(settings.state.eepromImage));
    run.out << '\n';
    PrintFields(run, settings.state);
    return ExitSuccess;
}

std::optional<std::uint8_t> FillByte(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::uint64_t value = 0;
    // Exactly two digits keep the value within 0 to 255, so the cast loses nothing: "FF" gives
    // 255, while "F" and "0FF" are refused.
    if (text->size() != 2 || !TryReadHex(*text, value))
        throw UsageError("'--fill' takes two hexadecimal digits, not '" + *text + "'");
    return static_cast<std::uint8_t>(value);
}

Work TakeEepromArguments(CommandLine& line) {
    const std::string action = line.Choice("read, write or show", {"read", "write", "show"});
    const auto fill = FillByte(line.Value("fill"));
    if (fill && action != "write") throw UsageError("'--fill' goes with 'write'");
    // show takes no file name, so it returns before one is asked for.
    if (action == "show") return {ShowEeprom};
    const std::string file = TakeHexFileName(line);
    if (action == "read") return {[file](Invocation& run) { return ReadEeprom(run, file); }};
    // Captured by copy, because the Work runs after this function's locals are gone.
    return {[file, fill](Invocation& run) { return WriteEeprom(run, file, fill); }};
}

}  // namespace

const Command EepromCommand = {
    .name = "eeprom",
    .usage = "read FILE|write FILE [--fill HH]|show",
    .summary = "read, write or show the EEPROM",
    .details =
        "read FILE: reads the 512 EEPROM bytes into the Intel hex file FILE.\n"
        "write FILE: writes the Intel hex file FILE to the EEPROM. FILE must give every\n"
        "byte from 0x000 to 0x1FF; --fill HH writes byte HH where it gives none.\n"
        "show: reads the EEPROM and prints its listing and its fields, one a line:\n"
        "item, decimal and hexadecimal value, separated by tabs.\n"
        "FILE - is standard output for read, standard input for write.\n"
        "Before write replaces them, the EEPROM's bytes are saved as an Intel hex file in\n"
        "$XDG_DATA_HOME/kelvane/backups (~/.local/share/kelvane/backups), unless\n"
        "--no-backup comes before the command; nothing is written if that fails.\n",
    .options = EepromOptions,
    .take = TakeEepromArguments,
};
