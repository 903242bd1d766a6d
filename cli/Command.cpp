#include "cli/Command.h"

#include "common/AppError.h"
#include "devicelink/DeviceCommands.h"
#include "devicelink/DeviceLock.h"
#include "devicelink/DeviceDiscovery.h"
#include "synthesizer/WriteBack.h"

namespace {

// What a program that died in the middle of a write left on the chosen
// synthesizer, told before the command goes on, with what writes its
// backup back. Looking costs a bus search only when some write was left.
void WarnOfInterruptedWrites(const Invocation& run, const SharedState& state) {
    const WriteJournal journal(WriteJournal::DefaultFolder());
    std::vector<JournalRecord> left;
    try {
        left = InterruptedWrites(journal, state);
    } catch (const AppError&) {
        return;  // the command meets the search's failure itself
    }
    for (const JournalRecord& record : left) {
        const std::string command = record.WriteBackCommand();
        run.platform.Warn(record.InterruptedText() +
                          (command.empty() ? "" : " To write it back: " + command));
    }
}

}  // namespace

RunSession::RunSession(const Invocation& run) : session(state, {run.settingsPath, run.device}) {
    try {
        session.LoadSettings();
    } catch (const AppError& error) {
        run.platform.Fail(error.what());
    }
    // A warning does not fail the command: it goes on with the value kept.
    for (const std::string& ignored : session.IgnoredSettingsTexts()) run.platform.Warn(ignored);
    WarnOfInterruptedWrites(run, state);
}

void FailNotFound(Invocation& run, const SharedState& state) {
    run.platform.Fail(DeviceMissingMessage(state));
}

bool RequireDevice(Invocation& run, SharedState& state) {
    if (DevicePresent(state)) return true;
    FailNotFound(run, state);
    return false;
}

bool MayWriteToDevice(Invocation& run, const SharedState& state) {
    if (run.force) return true;
    const std::string identity = DeviceLockIdentity(state);
    const LockState lock = LookAtDeviceLock(identity);
    // Only a holder refuses: without a lock file nothing is known against it.
    if (lock.outcome != LockOutcome::InUse) return true;
    FailWith(run, {DeviceLockMessage(identity, lock),
                   "Give --force before the command to write to it all the same."});
    return false;
}

int FailWith(Invocation& run, std::initializer_list<std::string> texts) {
    for (const std::string& text : texts)
        if (!text.empty()) run.platform.Fail(text);
    return ExitFailure;
}

void PrintLines(Invocation& run, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) run.out << line << '\n';
}

std::string ShortAnswer(int received, int wanted) {
    if (received < 0) return LastUsbError();
    return "the device answered " + std::to_string(received) + " of " + std::to_string(wanted) +
           (wanted == 1 ? " byte" : " bytes");
}

std::string TakeHexFileName(CommandLine& line) {
    std::string file = line.Positional("an Intel hex file");
    if (file.empty())
        throw UsageError("'" + line.CommandName() + "' needs an Intel hex file, not an empty name");
    return file;
}
