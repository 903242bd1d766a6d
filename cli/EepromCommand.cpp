// eeprom: the EEPROM editor's read, write and listing, with an Intel hex file.
#include <cstdint>
#include <optional>
#include <vector>

#include "cli/CommandTable.h"
#include "cli/Progress.h"
#include "cli/StandardStreamFile.h"
#include "common/NumberText.h"
#include "eeprom/EepromLayout.h"
#include "eeprom/UIntelHex.h"

namespace {

constexpr int HexAddressSpace = 65536;  // what 16-bit Intel hex addresses reach

constexpr OptionSpec EepromOptions[] = {{.name = "fill", .valueName = "HH"}};

void ShowCounted(Progress& progress, const std::string& status) {
    if (const auto fraction = CountedFraction(status)) progress.Show(status, *fraction);
}

void PrintGrid(Invocation& run, const ui::StringGrid& grid) {
    for (int row = 0; row < grid.rows(); ++row) {
        for (int column = 0; column < grid.columns(); ++column)
            run.out << (column > 0 ? "\t" : "") << grid.cell(column, row);
        run.out << '\n';
    }
}

// Read again, as the editor read it: whether any byte of the file lies in
// the EEPROM.
bool HoldsEepromBytes(const std::string& path) {
    std::vector<std::uint8_t> image(HexAddressSpace);
    int lowest = 0;
    int span = 0;
    ReadHexFile(path, image, lowest, span);
    return lowest < EepromBytes;
}

// The editor's read or write, with its progress; false when the status line
// tells of anything but all 512 bytes.
bool TransferEeprom(Invocation& run, EepromEditor& editor, ui::MenuItem& item) {
    {
        ProgressWhileRepainting drawn(
            run, [&](Progress& progress) { ShowCounted(progress, editor.StatusBar1.text()); });
        item.click();
    }
    if (run.platform.Failed()) return false;
    const std::string& status = editor.StatusBar1.text();
    if (status.starts_with("EEPROM ")) return true;
    FailWith(run, {status});
    return false;
}

// The window-driving step of eeprom read: the editor's read, then its save
// to `path`. The read's status line; none when it failed.
std::optional<std::string> ReadEepromThroughEditor(Invocation& run, EepromEditor& editor,
                                                   const std::string& path) {
    if (!TransferEeprom(run, editor, editor.ReadEEPROM2)) return std::nullopt;
    const std::string status = editor.StatusBar1.text();
    run.platform.AnswerFile(path);
    editor.Save1.click();
    if (run.platform.Failed()) return std::nullopt;
    return status;
}

// The window-driving step of eeprom write: the editor's load of `input`,
// then its write. Prints the write's status line.
int WriteEepromThroughEditor(Invocation& run, HeadlessWindows& w, const InputFile& input,
                             [[maybe_unused]] std::optional<std::uint8_t> fill) {
    EepromEditor& editor = w.windows.Editor();
    run.platform.AnswerFile(input.path());
    editor.Load1.click();
    if (run.platform.Failed()) return ExitFailure;
    // The load says why on the status line only when it could not read the
    // file, naming the file it read: for standard input, the stand-in.
    if (!editor.StatusBar1.text().empty())
        return FailWith(run, {"Error reading " + input.shownName()});
    // The coverage check goes here, before any write request: every byte
    // 0x000-0x1FF comes from the file, or from `fill` where the file has
    // none; else fail naming the first missing range. The editor's load is
    // to tell which bytes the file held; until it does, only a file without
    // any byte there is refused.
    if (!HoldsEepromBytes(input.path()))
        return FailWith(run, {"Nothing was written: " + input.shownName() +
                              " holds no bytes from 0x000 to 0x1FF."});
    if (!RequireDevice(run, w.state)) return ExitFailure;
    if (!TransferEeprom(run, editor, editor.readEEPROM1)) return ExitFailure;
    run.out << editor.StatusBar1.text() << '\n';
    return ExitSuccess;
}

// The window-driving step of eeprom show: the editor's read, then its
// listing and its grid of fields.
int ShowEepromThroughEditor(Invocation& run, EepromEditor& editor) {
    if (!TransferEeprom(run, editor, editor.ReadEEPROM2)) return ExitFailure;
    PrintLines(run, editor.ListBox1.lines());
    run.out << '\n';
    PrintGrid(run, editor.SG);
    return ExitSuccess;
}

int ReadEeprom(Invocation& run, const std::string& file) {
    HeadlessWindows w(run.platform, run.settingsPath);
    if (run.platform.Failed() || !RequireDevice(run, w.state)) return ExitFailure;
    const OutputFile output(file);
    const auto status = ReadEepromThroughEditor(run, w.windows.Editor(), output.path());
    if (!status) return ExitFailure;
    if (!output.toStandardOutput()) {
        run.out << *status << "\nSaved to " << file << '\n';
        return ExitSuccess;
    }
    // Standard output carries the file alone.
    output.Deliver(run.out);
    run.err << *status << '\n';
    return ExitSuccess;
}

int WriteEeprom(Invocation& run, const std::string& file, std::optional<std::uint8_t> fill) {
    const InputFile input(file, run.in);
    HeadlessWindows w(run.platform, run.settingsPath);
    if (run.platform.Failed()) return ExitFailure;
    return WriteEepromThroughEditor(run, w, input, fill);
}

int ShowEeprom(Invocation& run) {
    HeadlessWindows w(run.platform, run.settingsPath);
    if (run.platform.Failed() || !RequireDevice(run, w.state)) return ExitFailure;
    return ShowEepromThroughEditor(run, w.windows.Editor());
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
    .usage = "read FILE|write FILE|show",
    .summary = "read, write or show the EEPROM",
    .details =
        "read FILE: reads the 512 EEPROM bytes into the Intel hex file FILE.\n"
        "write FILE: writes the Intel hex file FILE to the EEPROM.\n"
        "show: reads the EEPROM and prints its listing and its fields, one a line:\n"
        "item, decimal and hexadecimal value, separated by tabs.\n"
        "FILE - is standard output for read, standard input for write.\n",
    .options = EepromOptions,
    .take = TakeEepromArguments,
};
