// flash: the self-flasher's check, dump, verify and write of the firmware.
#include "cli/CommandTable.h"
#include "cli/Progress.h"
#include "cli/StandardStreamFile.h"
#include "common/NumberText.h"

namespace {

constexpr const char* UnsupportedFirmware = "Error: Unsupported Firmware!";
constexpr int DumpedLines = 8192 / 16;  // the flasher dumps 8 KiB, 16 bytes a line

// A window-driving step of a flash action that reads a file.
using FlasherStep = int (*)(Invocation& run, SelfFlasher& flasher, const InputFile& input);

// Check and verify end in "N errors!": any other count than 0 fails.
int Compared(Invocation& run, const SelfFlasher& flasher) {
    PrintLines(run, flasher.ListBox1.lines());
    const auto& lines = flasher.ListBox1.lines();
    return !lines.empty() && lines.back() == "0 errors!" ? ExitSuccess : ExitFailure;
}

// The file the flasher was to load gave no image.
bool ImageMissing(Invocation& run, const SelfFlasher& flasher, const InputFile& input) {
    if (!flasher.FlashImage.empty()) return false;
    FailWith(run, {"Error reading " + input.shownName()});
    return true;
}

// The window-driving step of flash check: the flasher's comparison of its
// fixed part with the file.
int CheckThroughFlasher(Invocation& run, SelfFlasher& flasher, const InputFile& input) {
    run.platform.AnswerFile(input.path());
    flasher.Button10.click();
    if (run.platform.Failed()) return ExitFailure;
    if (flasher.StatusBar1.text() == UnsupportedFirmware)
        return FailWith(run, {flasher.StatusBar1.text()});
    if (ImageMissing(run, flasher, input)) return ExitFailure;
    return Compared(run, flasher);
}

// The window-driving step of flash dump: the flasher's listing of the flash.
int DumpThroughFlasher(Invocation& run, SelfFlasher& flasher) {
    {
        Progress progress(run.err, run.host.terminal);
        const int id = flasher.ListBox1.appended.add([&] {
            const auto lines = static_cast<double>(flasher.ListBox1.lines().size());
            progress.Show(flasher.StatusBar1.text(), lines / DumpedLines);
        });
        flasher.Button1.click();
        flasher.ListBox1.appended.remove(id);
    }
    if (run.platform.Failed()) return ExitFailure;
    PrintLines(run, flasher.ListBox1.lines());
    return ExitSuccess;
}

// The window-driving step of flash verify: the flasher's comparison of the
// whole flash with the file.
int VerifyThroughFlasher(Invocation& run, SelfFlasher& flasher, const InputFile& input) {
    run.platform.AnswerFile(input.path());
    flasher.Button2.click();
    if (run.platform.Failed() || ImageMissing(run, flasher, input)) return ExitFailure;
    return Compared(run, flasher);
}

// The window-driving step of flash write: the flasher's write and read-back,
// with its progress.
int WriteThroughFlasher(Invocation& run, SelfFlasher& flasher, const InputFile& input) {
    run.platform.AnswerFile(input.path());
    {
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
    if (ImageMissing(run, flasher, input)) return ExitFailure;
    if (status.empty())
        return FailWith(run, {"Nothing was flashed: " + input.shownName() +
                              " holds no bytes from 0x" + HexText(flasher.FlashStart, 4) + " on."});
    if (!status.ends_with(" written and read back.")) return FailWith(run, {status});
    run.out << status << '\n';
    return ExitSuccess;
}

int Dump(Invocation& run) {
    HeadlessWindows w(run.platform, run.settingsPath);
    if (run.platform.Failed()) return ExitFailure;
    return DumpThroughFlasher(run, w.windows.Flasher());
}

int WithFile(Invocation& run, const std::string& file, FlasherStep step) {
    const InputFile input(file, run.in);
    HeadlessWindows w(run.platform, run.settingsPath);
    if (run.platform.Failed()) return ExitFailure;
    return step(run, w.windows.Flasher(), input);
}

Work TakeFlashArguments(CommandLine& line) {
    const std::string action =
        line.Choice("check, dump, verify or write", {"check", "dump", "verify", "write"});
    if (action == "dump") return {Dump};
    const std::string file = TakeHexFileName(line);
    const FlasherStep step = action == "check"    ? CheckThroughFlasher
                             : action == "verify" ? VerifyThroughFlasher
                                                  : WriteThroughFlasher;
    return {[file, step](Invocation& run) { return WithFile(run, file, step); }};
}

}  // namespace

const Command FlashCommand = {
    .name = "flash",
    .usage = "check FILE|dump|verify FILE|write FILE",
    .summary = "check, dump, verify or write the firmware",
    .details =
        "check FILE: compares the fixed part of the flash (below the flashable start\n"
        "address) with the firmware in FILE.\n"
        "dump: prints the 8 KiB of flash.\n"
        "verify FILE: compares the flash with FILE.\n"
        "write FILE: writes the firmware in FILE from the flashable start address on\n"
        "and reads it back.\n"
        "check and verify list each address that differs, and fail when any does.\n"
        "FILE - is standard input.\n",
    .options = {},
    .take = TakeFlashArguments,
};
