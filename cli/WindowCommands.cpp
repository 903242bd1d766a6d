// The commands that drive the controller's windows through their controls,
// as an operator would, and print what the windows then show.
#include <functional>

#include "cli/Commands.h"
#include "cli/FrequencyText.h"
#include "cli/Progress.h"
#include "common/NumberText.h"
#include "controller/SettingsFile.h"

namespace {

constexpr int MHzUnit = 2;  // the unit box's MHz entry
constexpr const char* NotSupported = "frequency not supported";
constexpr const char* UnsupportedFirmware = "Error: Unsupported Firmware!";
// 512 lines, the whole against which FlashDump measures its progress.
constexpr int DumpedLines = 8192 / 16;  // the flasher dumps 8 KiB, 16 bytes a line

// Draws progress at each repaint of a long operation while it lives.
class ProgressWhileRepainting {
public:
    ProgressWhileRepainting(Invocation& run, std::function<void(Progress&)> draw)
        : platform_(run.platform), progress_(run.err, run.host.terminal) {
        // The callback holds `this` and whatever `draw` refers to, so both must stay alive until
        // the destructor unhooks it.
        platform_.WhileRepainting([this, draw = std::move(draw)] { draw(progress_); });
    }
    // Runs before `progress_` is destroyed, so no repaint can reach a bar that is gone; then the
    // bar's own destructor wipes it from the terminal.
    ~ProgressWhileRepainting() { platform_.WhileRepainting({}); }

private:
    CliPlatform& platform_;
    Progress progress_;
};

void ShowCounted(Progress& progress, const std::string& status) {
    // A status without a count in it leaves the bar as it was.
    if (const auto fraction = CountedFraction(status)) progress.Show(status, *fraction);
}

// Every non-empty text as a failure line.
int FailWith(Invocation& run, std::initializer_list<std::string> texts) {
    // Callers may pass texts that can be empty; those add no line, but the result is ExitFailure
    // all the same.
    for (const std::string& text : texts)
        if (!text.empty()) run.platform.Fail(text);
    return ExitFailure;
}

// The frequency typed with the unit box at MHz while offline; the first
// online poll sends it, as at the controller's start.
int SendTypedFrequency(Invocation& run, HeadlessWindows& w, double hz, bool save) {
    TFormMain& main = w.windows.MainWindow();
    main.ComboBox1.select(MHzUnit);
    // The box takes MHz while `hz` is in Hz: 7101000 is typed as 7.101. The unit is selected
    // first, so that the number is read in it.
    main.Edit1.edited(FormatNumber(hz / 1e6));
    main.Timer1.fire();
    // An error already reported ends the command here, before the offline check could add a second
    // message.
    if (run.platform.Failed()) return ExitFailure;
    if (!w.state.Online) {
        FailNotFound(run, w.state);
        return ExitFailure;
    }
    const std::string& status = main.StatusBar1.text();
    // The device is online but refused the value, so this returns before the settings are saved.
    if (status == NotSupported) return FailWith(run, {status});
    run.out << status << '\n';
    if (save) SaveSettings(run.settingsPath, w.state);
    return ExitSuccess;
}

void PrintLines(Invocation& run, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) run.out << line << '\n';
}

void PrintGrid(Invocation& run, const ui::StringGrid& grid) {
    for (int row = 0; row < grid.rows(); ++row) {
        // Tabs go between cells only, so a row of three has two. Note that cell() takes the column
        // first.
        for (int column = 0; column < grid.columns(); ++column)
            run.out << (column > 0 ? "\t" : "") << grid.cell(column, row);
        run.out << '\n';
    }
}

// The editor's read or write, with its progress; false when the status line
// tells of anything but all 512 bytes.
bool TransferEeprom(Invocation& run, EepromEditor& editor, ui::MenuItem& item) {
    {
        // The inner block ends the drawing, and so clears the bar, before any failure or result is
        // printed.
        ProgressWhileRepainting drawn(
            run, [&](Progress& progress) { ShowCounted(progress, editor.StatusBar1.text()); });
        item.click();
    }
    if (run.platform.Failed()) return false;
    const std::string& status = editor.StatusBar1.text();
    // Success is known only by this beginning of the status text; if the window's wording changes,
    // this test must change with it.
    if (status.starts_with("EEPROM ")) return true;
    FailWith(run, {status});
    return false;
}

int EepromRead(Invocation& run, EepromEditor& editor, const std::string& file) {
    if (!TransferEeprom(run, editor, editor.ReadEEPROM2)) return ExitFailure;
    // A copy, not a reference: the click on Save1 may change the status bar, and the transfer's
    // own words are to be printed.
    const std::string status = editor.StatusBar1.text();
    editor.Save1.click();
    if (run.platform.Failed()) return ExitFailure;
    run.out << status << "\nSaved to " << file << '\n';
    return ExitSuccess;
}

int EepromWrite(Invocation& run, HeadlessWindows& w, EepromEditor& editor) {
    // The file is loaded before the device is asked for, so a bad file is reported even with no
    // synthesizer connected. After a good load the status line is empty; any text there is the
    // failure.
    editor.Load1.click();
    if (run.platform.Failed()) return ExitFailure;
    if (!editor.StatusBar1.text().empty()) return FailWith(run, {editor.StatusBar1.text()});
    if (!RequireDevice(run, w.state)) return ExitFailure;
    // Despite its name, readEEPROM1 is the item that writes; reading and showing click
    // ReadEEPROM2.
    if (!TransferEeprom(run, editor, editor.readEEPROM1)) return ExitFailure;
    run.out << editor.StatusBar1.text() << '\n';
    return ExitSuccess;
}

int EepromShow(Invocation& run, EepromEditor& editor) {
    // Nothing is printed unless the transfer succeeded, so standard output never holds a partial
    // listing.
    if (!TransferEeprom(run, editor, editor.ReadEEPROM2)) return ExitFailure;
    PrintLines(run, editor.ListBox1.lines());
    run.out << '\n';
    PrintGrid(run, editor.SG);
    return ExitSuccess;
}

// Check and verify end in "N errors!": any other count than 0 fails.
int Compared(Invocation& run, const SelfFlasher& flasher) {
    // Printed whatever the outcome, so a failed comparison still shows its lines.
    PrintLines(run, flasher.ListBox1.lines());
    const auto& lines = flasher.ListBox1.lines();
    // Compares the whole line, because "10 errors!" also ends in "0 errors!". An empty list counts
    // as a failure, since nothing was compared.
    return !lines.empty() && lines.back() == "0 errors!" ? ExitSuccess : ExitFailure;
}

// The file the flasher was to load gave no image.
bool ImageMissing(Invocation& run, const SelfFlasher& flasher, const std::string& file) {
    // Meaningful only after the click that loads the file; before it the image says nothing about
    // `file`.
    if (!flasher.FlashImage.empty()) return false;
    FailWith(run, {"Error reading " + file});
    return true;
}

int FlashCheck(Invocation& run, SelfFlasher& flasher, const std::string& file) {
    flasher.Button10.click();
    if (run.platform.Failed()) return ExitFailure;
    // Comes before the image test, so that unsupported firmware is not reported as a file that
    // cannot be read.
    if (flasher.StatusBar1.text() == UnsupportedFirmware)
        return FailWith(run, {flasher.StatusBar1.text()});
    if (ImageMissing(run, flasher, file)) return ExitFailure;
    return Compared(run, flasher);
}

int FlashDump(Invocation& run, SelfFlasher& flasher) {
    {
        Progress progress(run.err, run.host.terminal);
        // Follows the list as it grows, since each appended line is one step: 128 lines of 512
        // draw 25%. Show holds anything beyond the whole at 100%.
        const int id = flasher.ListBox1.appended.add([&] {
            const auto lines = static_cast<double>(flasher.ListBox1.lines().size());
            progress.Show(flasher.StatusBar1.text(), lines / DumpedLines);
        });
        flasher.Button1.click();
        // The handler refers to `progress`, so it is removed before the block destroys that.
        flasher.ListBox1.appended.remove(id);
    }
    if (run.platform.Failed()) return ExitFailure;
    PrintLines(run, flasher.ListBox1.lines());
    return ExitSuccess;
}

int FlashVerify(Invocation& run, SelfFlasher& flasher, const std::string& file) {
    flasher.Button2.click();
    if (run.platform.Failed() || ImageMissing(run, flasher, file)) return ExitFailure;
    return Compared(run, flasher);
}

int FlashWrite(Invocation& run, SelfFlasher& flasher, const std::string& file) {
    {
        // The fraction is worked out from the status text and FlashStart at each repaint; a status
        // that gives none draws nothing.
        ProgressWhileRepainting drawn(run, [&](Progress& progress) {
            const std::string& status = flasher.StatusBar1.text();
            if (const auto fraction = FlashedFraction(status, flasher.FlashStart))
                progress.Show(status, *fraction);
        });
        flasher.Button9.click();
    }
    if (run.platform.Failed()) return ExitFailure;
    const std::string& status = flasher.StatusBar1.text();
    if (status == UnsupportedFirmware) return FailWith(run, {status});
    if (ImageMissing(run, flasher, file)) return ExitFailure;
    // The file gave an image, yet the flasher said nothing: no byte lay at or above FlashStart,
    // which is reported as a failure and not as an empty success.
    if (status.empty())
        return FailWith(run, {"Nothing was flashed: " + file + " holds no bytes from 0x" +
                                  HexText(flasher.FlashStart, 4) + " on."});
    // Only this ending means that the data was also read back; any other status is passed on as
    // the failure text.
    if (!status.ends_with(" written and read back.")) return FailWith(run, {status});
    run.out << status << '\n';
    return ExitSuccess;
}

// The file argument of every action but `noFile`.
std::string FileArgument(Invocation& run, const std::string& action, const char* noFile) {
    return action == noFile ? std::string() : run.args.Positional("an Intel hex file");
}

}  // namespace

int SetFrequencyCommand(Invocation& run, const std::string& frequency, bool save) {
    const auto hz = ReadFrequency(frequency, FrequencyUnit::MHz);
    // Zero passes this test; a negative or unreadable value is a usage error, raised before any
    // window is made.
    if (!hz || *hz < 0) throw UsageError("'" + frequency + "' is no frequency");
    HeadlessWindows w(run.platform, run.settingsPath);
    if (run.platform.Failed()) return ExitFailure;
    return SendTypedFrequency(run, w, *hz, save);
}

int RunStep(Invocation& run) {
    const bool save = run.args.Flag("--save");
    const std::string text = run.args.Positional("a step, such as +1k or -100");
    // Done comes before the windows are made, here and in the commands below, so the command line
    // is dealt with before the device is touched.
    run.args.Done();
    const auto step = ReadFrequency(text, FrequencyUnit::Hz);
    if (!step) throw UsageError("'" + text + "' is no step");
    HeadlessWindows w(run.platform, run.settingsPath);
    if (run.platform.Failed()) return ExitFailure;
    // The base is the frequency the windows start with, so it is known only now. Both terms are in
    // Hz: 7100000 and a step of 1000 send 7101000.
    return SendTypedFrequency(run, w, w.state.Frequency + *step, save);
}

int RunCalibrate(Invocation& run) {
    const auto startup = run.args.Option("--startup");
    run.args.Done();
    double startupMHz = 0;
    // Only checks that the text is a number; `startupMHz` is not used further, and the text itself
    // is typed into the box below.
    if (startup && !TryReadNumber(*startup, startupMHz))
        throw UsageError("'--startup' takes a frequency in MHz, not '" + *startup + "'");

    HeadlessWindows w(run.platform, run.settingsPath);
    if (run.platform.Failed() || !RequireDevice(run, w.state)) return ExitFailure;
    TFormSetUp& setup = w.windows.SetUp();
    if (startup) setup.Edit4.edited(*startup);
    setup.Button1.click();
    if (run.platform.Failed()) return ExitFailure;
    const std::string& status = setup.StatusBar1.text();
    // Any other status is a failure, printed with the two labels' captions where they hold text.
    // The settings are saved only past this point, so a failed calibration does not overwrite
    // them.
    if (!status.starts_with("crystal frequency = "))
        return FailWith(run, {status, setup.Label12.caption(), setup.Label14.caption()});
    run.out << status << '\n';
    SaveSettings(run.settingsPath, w.state);
    return ExitSuccess;
}

int RunStartupMode(Invocation& run) {
    // `last` is also the wanted state of CheckBox1: ticked for "last", clear for "factory".
    const bool last = run.args.Choice("last or factory", {"last", "factory"}) == "last";
    run.args.Done();
    HeadlessWindows w(run.platform, run.settingsPath);
    if (run.platform.Failed() || !RequireDevice(run, w.state)) return ExitFailure;
    TFormSetUp& setup = w.windows.SetUp();
    // A box already as wanted is clicked through its handler, so that the
    // device is told all the same.
    if (setup.CheckBox1.checked() == last)
        w.dispatcher.run([&] { setup.CheckBox1Click(); });
    else
        setup.CheckBox1.click();
    if (run.platform.Failed()) return ExitFailure;
    // Prints the box as it stands after the click, not the state that was asked for.
    run.out << (setup.CheckBox1.checked() ? "[x] " : "[ ] ") << setup.CheckBox1.caption() << '\n';
    SaveSettings(run.settingsPath, w.state);
    return ExitSuccess;
}

int RunEeprom(Invocation& run) {
    const std::string action = run.args.Choice("read, write or show", {"read", "write", "show"});
    const std::string file = FileArgument(run, action, "show");
    run.args.Done();
    HeadlessWindows w(run.platform, run.settingsPath);
    if (run.platform.Failed()) return ExitFailure;
    EepromEditor& editor = w.windows.Editor();
    // Must come before the actions below: their clicks on Load1 and Save1 take the file name from
    // this answer. For "show" it is empty.
    run.platform.AnswerFile(file);
    // Leaves before the device check because EepromWrite makes its own, after loading the file.
    if (action == "write") return EepromWrite(run, w, editor);
    if (!RequireDevice(run, w.state)) return ExitFailure;
    return action == "read" ? EepromRead(run, editor, file) : EepromShow(run, editor);
}

int RunFlash(Invocation& run) {
    const std::string action =
        run.args.Choice("check, dump, verify or write", {"check", "dump", "verify", "write"});
    const std::string file = FileArgument(run, action, "dump");
    run.args.Done();
    HeadlessWindows w(run.platform, run.settingsPath);
    if (run.platform.Failed()) return ExitFailure;
    SelfFlasher& flasher = w.windows.Flasher();
    // Set before any button is clicked, so that the flasher gets its file name without a dialog;
    // "dump" has none to give.
    run.platform.AnswerFile(file);
    if (action == "check") return FlashCheck(run, flasher, file);
    if (action == "dump") return FlashDump(run, flasher);
    if (action == "verify") return FlashVerify(run, flasher, file);
    return FlashWrite(run, flasher, file);
}
