// flash: the firmware update's check, dump, verify and write.
#include <functional>
#include <optional>
#include <string>

#include "cli/CommandTable.h"
#include "cli/Progress.h"
#include "cli/StandardStreamFile.h"
#include "common/EscapedText.h"
#include "common/NumberText.h"
#include "devicelink/DeviceCommands.h"
#include "synthesizer/Synthesizer.h"

namespace {

// Checks, dumps, verifies and writes the firmware through the self-flasher, and turns its results
// into messages and an exit status. TakeFlashArguments picks the action; check, verify and write
// share WithFile, which opens the input and the windows before it calls the step, while Dump has
// its own path. The flasher returns one result object that covers all its stages, and each action
// tests those stages in turn, so the first that failed gives the message. Listings are printed
// from the flasher's own list box, which is filled by the operation just run.
constexpr OptionSpec FlashOptions[] = {{.name = "output", .valueName = "FILE", .letter = 'o'}};

// A flash action that reads a file: the update's operation and how its
// result ends the command.
using FlashStep = int (*)(Invocation& run, Synthesizer& synthesizer, const InputFile& input);

// The update names the product in quotes where it looks for the firmware,
// and without them where it reads the flash.
int NotFound(Invocation& run, const SharedState& state, bool quoted = true) {
    run.platform.Fail(DeviceMissingMessage(state, quoted));
    return ExitFailure;
}

// The file the update was to load, as the operator named it.
int FileFailed(Invocation& run, const HexFileResult& image, const InputFile& input) {
    if (image.fault == HexFileFault::Rejected)
        return FailWith(run, {"Error reading " + input.shownName() + ": " + image.refusal});
    return FailWith(run, {image.message});
}

int ReadFailed(Invocation& run, const FlashRead& read) {
    // firstFault must be set, as it is dereferenced without a test; the callers look at it first.
    return FailWith(run, {read.firstFault->Text()});
}

// Prints the comparison's listing; any address that differs fails.
int Compared(Invocation& run, const FlashComparison& comparison) {
    PrintLines(run, comparison.Lines());
    return comparison.differing.empty() ? ExitSuccess : ExitFailure;
}

int Check(Invocation& run, Synthesizer& synthesizer, const InputFile& input) {
    const SharedState& state = synthesizer.state;
    const VersionCheck check = synthesizer.firmwareUpdate.CheckVersion([&] { return input.path(); });
    if (check.firmware.support == FirmwareSupport::DeviceAbsent) return NotFound(run, state);
    if (!check.firmware.supported()) return FailWith(run, {check.firmware.Refusal()});
    if (!check.fixedPart.deviceFound) return NotFound(run, state, false);
    if (check.fixedPart.firstFault) return ReadFailed(run, check.fixedPart);
    if (!check.image.ok()) return FileFailed(run, check.image, input);
    return Compared(run, check.comparison);
}

int Verify(Invocation& run, Synthesizer& synthesizer, const InputFile& input) {
    const SharedState& state = synthesizer.state;
    const FirmwareVerification verification = synthesizer.firmwareUpdate.VerifyFirmware([&] { return input.path(); });
    if (!verification.image.ok()) return FileFailed(run, verification.image, input);
    if (!verification.flash.deviceFound) return NotFound(run, state, false);
    if (verification.flash.firstFault) return ReadFailed(run, verification.flash);
    return Compared(run, verification.comparison);
}

int Write(Invocation& run, Synthesizer& synthesizer, const InputFile& input) {
    const SharedState& state = synthesizer.state;
    FirmwareUpdate& update = synthesizer.firmwareUpdate;
    const FirmwareFlashing flashing = [&] {
        const ProgressOnStandardError drawn(run, update.progressed, &synthesizer.journal);
        return update.FlashFirmware([&] { return input.path(); }, run.backup);
    }();
    if (flashing.firmware.support == FirmwareSupport::DeviceAbsent) return NotFound(run, state);
    if (!flashing.firmware.supported()) return FailWith(run, {flashing.firmware.Refusal()});
    if (!flashing.image.ok()) return FileFailed(run, flashing.image, input);
    const FlashBackup& backup = flashing.backup;
    if (backup.status == BackupStatus::DeviceAbsent) return NotFound(run, state);
    if (backup.stoppedWriting()) return FailWith(run, {backup.Text()});
    // Said first, so that it stands whatever the programming does.
    if (backup.status == BackupStatus::Saved) run.out << backup.Text() << '\n';
    const Programming& programming = flashing.programming;
    switch (programming.status) {
    case ProgrammingStatus::NothingToSend:
        return FailWith(run, {"Nothing was flashed: " + input.shownName() +
                              " holds no bytes from 0x" +
                              HexText(flashing.firmware.flashStart, 4) + " on."});
    case ProgrammingStatus::DeviceAbsent:
        return NotFound(run, state);
    case ProgrammingStatus::Sent:
        break;
    }
    if (!programming.verified())
        return FailWith(run, {programming.Summary(), flashing.EarlierBackupText()});
    run.out << programming.Summary() << '\n';
    return ExitSuccess;
}

// Runs `work` on the firmware update of the run's session: no window. Work
// that writes holds the synthesizer's lock while it runs.
int OnTheUpdate(Invocation& run, const std::function<int(Synthesizer&)>& work,
                bool writes = false) {
    RunSession settings(run);
    if (run.platform.Failed()) return ExitFailure;
    if (writes && !MayWriteToDevice(run, settings.session)) return ExitFailure;
    Synthesizer synthesizer(settings.state, run.platform);
    return work(synthesizer);
}

// The dump goes to the file, when one is named, only if every block came.
int Dump(Invocation& run, Synthesizer& synthesizer, const std::optional<std::string>& file) {
    const SharedState& state = synthesizer.state;
    FirmwareUpdate& update = synthesizer.firmwareUpdate;
    std::optional<OutputFile> output;
    if (file) output.emplace(*file);
    const FlashRead read = [&] {
        const ProgressOnStandardError drawn(run, update.progressed);
        return update.DumpFlash();
    }();
    if (!read.deviceFound) return NotFound(run, state, false);
    if (!output) PrintLines(run, FlashListing(0, read.bytes));
    if (read.firstFault) return ReadFailed(run, read);
    if (!output) return ExitSuccess;
    const DumpSaving saving = update.SaveDump(output->path());
    if (!saving.ok()) return FailWith(run, {saving.file.message});
    if (output->toStandardOutput())
        output->Deliver(run.out);
    else
        run.out << "Saved to " << EscapedText(*file) << '\n';
    return ExitSuccess;
}

int WithOutput(Invocation& run, const std::optional<std::string>& file) {
    return OnTheUpdate(run, [&](Synthesizer& synthesizer) { return Dump(run, synthesizer, file); });
}

int WithFile(Invocation& run, const std::string& file, FlashStep step) {
    const InputFile input(file, run.in);
    return OnTheUpdate(
        run, [&](Synthesizer& synthesizer) { return step(run, synthesizer, input); }, step == Write);
}

std::optional<std::string> OutputName(const CommandLine& line, const std::string& action) {
    const std::optional<std::string> name = line.Value("output");
    if (!name) return name;
    // Called for every action, so that --output with check, verify or write is refused rather than
    // ignored.
    if (action != "dump") throw UsageError("'--output' goes with 'dump'");
    if (name->empty()) throw UsageError("'--output' needs a file name, not an empty one");
    return name;
}

Work TakeFlashArguments(CommandLine& line) {
    const std::string action =
        line.Choice("check, dump, verify or write", {"check", "dump", "verify", "write"});
    const std::optional<std::string> output = OutputName(line, action);
    if (action == "dump") return {[output](Invocation& run) { return WithOutput(run, output); }};
    const std::string file = TakeHexFileName(line);
    const FlashStep step = action == "check" ? Check : action == "verify" ? Verify : Write;
    return {[file, step](Invocation& run) { return WithFile(run, file, step); }};
}

}  // namespace

const Command FlashCommand = {
    .name = "flash",
    .usage = "check FILE|dump [-o FILE]|verify FILE|write FILE",
    .summary = "check, dump, verify or write the firmware",
    .details =
        "check FILE: compares the fixed part of the flash (below the flashable start\n"
        "address) with the firmware in FILE.\n"
        "dump: prints the 8 KiB of flash; with -o FILE (--output FILE) it writes them\n"
        "to the Intel hex file FILE instead, only when every block was read.\n"
        "verify FILE: compares the flash with FILE.\n"
        "write FILE: saves the whole flash as a backup file in the user's data folder,\n"
        "then writes the firmware in FILE from the flashable start address on and\n"
        "reads it back. Nothing is written when the backup cannot be made.\n"
        "check and verify list each address that differs, and fail when any does.\n"
        "FILE - is standard input, or standard output for dump -o.\n",
    .options = FlashOptions,
    .take = TakeFlashArguments,
};
