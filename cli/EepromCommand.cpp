// eeprom: the EEPROM editor's read, write and listing, with an Intel hex file.
#include <cstdint>
#include <optional>
#include <vector>

#include "cli/CommandTable.h"
#include "cli/Progress.h"
#include "cli/StandardStreamFile.h"
#include "common/NumberText.h"
#include "eeprom/EepromLayout.h"
#include "eeprom/IntelHex.h"

namespace {

constexpr OptionSpec EepromOptions[] = {{.name = "fill", .valueName = "HH"}};

void PrintGrid(Invocation& run, const ui::StringGrid& grid) {
    for (int row = 0; row < grid.rows(); ++row) {
        for (int column = 0; column < grid.columns(); ++column)
            run.out << (column > 0 ? "\t" : "") << grid.cell(column, row);
        run.out << '\n';
    }
}

// The editor's read of the whole EEPROM, with its progress; false, said,
// unless every byte came.
bool ReadAll(Invocation& run, HeadlessWindows& w, std::string& outcome) {
    EepromEditor& editor = w.windows.Editor();
    const EepromTransfer read = [&] {
        ProgressWhileRepainting drawn(run, editor.statusBar);
        return editor.ReadFromDevice();
    }();
    outcome = read.ReadText(w.state.productName);
    if (read.complete()) return true;
    FailWith(run, {outcome});
    return false;
}

// Nothing is written unless the file gives every byte, or the operator
// chose a byte for the gaps.
int WriteFromFile(Invocation& run, HeadlessWindows& w, const InputFile& input,
                  std::optional<std::uint8_t> fill) {
    EepromEditor& editor = w.windows.Editor();
    const EepromImageLoad load = editor.LoadImage(input.path(), fill.value_or(0x00));
    if (load.fault == HexFileFault::Rejected)
        return FailWith(run, {"Error reading " + input.shownName()});
    if (!load.ok()) return FailWith(run, {load.message});
    if (const auto gap = load.firstGap(); gap && !fill)
        return FailWith(run, {"Nothing was written: " + input.shownName() +
                              " gives no bytes for 0x" + HexText(gap->first, 3) + "-0x" +
                              HexText(gap->second, 3) +
                              ". Use --fill HH to write byte HH where the file has none."});
    if (!RequireDevice(run, w.state)) return ExitFailure;
    const EepromWrite written = [&] {
        ProgressWhileRepainting drawn(run, editor.statusBar);
        return editor.WriteToDevice({.backup = run.backup});
    }();
    if (!written.complete()) return FailWith(run, {written.StatusText(w.state.productName)});
    run.out << written.StatusText(w.state.productName) << '\n';
    return ExitSuccess;
}

int ReadEeprom(Invocation& run, const std::string& file) {
    HeadlessWindows w(run);
    if (run.platform.Failed() || !RequireDevice(run, w.state)) return ExitFailure;
    const OutputFile output(file);
    std::string outcome;
    if (!ReadAll(run, w, outcome)) return ExitFailure;
    const HexFileResult saved = w.windows.Editor().SaveImage(output.path());
    if (!saved.ok()) return FailWith(run, {saved.message});
    if (!output.toStandardOutput()) {
        run.out << outcome << "\nSaved to " << file << '\n';
        return ExitSuccess;
    }
    // Standard output carries the file alone.
    output.Deliver(run.out);
    run.err << outcome << '\n';
    return ExitSuccess;
}

int WriteEeprom(Invocation& run, const std::string& file, std::optional<std::uint8_t> fill) {
    const InputFile input(file, run.in);
    HeadlessWindows w(run);
    if (run.platform.Failed()) return ExitFailure;
    if (!MayWriteToDevice(run, w.state)) return ExitFailure;
    return WriteFromFile(run, w, input, fill);
}

int ShowEeprom(Invocation& run) {
    HeadlessWindows w(run);
    if (run.platform.Failed() || !RequireDevice(run, w.state)) return ExitFailure;
    std::string outcome;
    if (!ReadAll(run, w, outcome)) return ExitFailure;
    PrintLines(run, w.windows.Editor().listing.lines());
    run.out << '\n';
    PrintGrid(run, w.windows.Editor().fieldGrid);
    return ExitSuccess;
}

std::optional<std::uint8_t> FillByte(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::uint64_t value = 0;
    if (text->size() != 2 || !TryReadHex(*text, value))
        throw UsageError("'--fill' takes two hexadecimal digits, not '" + *text + "'");
    return static_cast<std::uint8_t>(value);
}

Work TakeEepromArguments(CommandLine& line) {
    const std::string action = line.Choice("read, write or show", {"read", "write", "show"});
    const auto fill = FillByte(line.Value("fill"));
    if (fill && action != "write") throw UsageError("'--fill' goes with 'write'");
    if (action == "show") return {ShowEeprom};
    const std::string file = TakeHexFileName(line);
    if (action == "read") return {[file](Invocation& run) { return ReadEeprom(run, file); }};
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
