#include "cli/Command.h"

#include "common/AppError.h"
#include "common/EscapedText.h"
#include "common/NumberText.h"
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

// With several attached and none chosen, which one the command drives; a
// choice that reads as a bus position or a port but is also an attached
// synthesizer's serial number is refused, as it could mean either.
void CheckTheChoice(const Invocation& run, const SharedState& state) {
    const bool place = ChoosesBusPosition(state.device) || ChoosesPort(state.device);
    if (!state.device.empty() && !place) return;
    // Alone on the bus, nothing needs saying: no strings are read for it.
    if (state.device.empty() && CountSynthesizersOnBus() < 2) return;
    const std::vector<SynthesizerOnBus> attached = ListSynthesizersOnBus();
    if (place) {
        for (const SynthesizerOnBus& found : attached)
            if (found.serial.text == state.device)
                run.platform.Fail("'" + EscapedText(state.device) +
                                  "' is both the serial number of an attached synthesizer and "
                                  "where one may be plugged in; choose it by its port instead.");
        return;
    }
    const auto driven = FirstFoundOfSeveral(attached, state.productName);
    if (!driven) return;
    std::string others;
    int count = 1;
    for (const SynthesizerOnBus& found : attached) {
        if (found.product.text != state.productName || found.Position() == driven->Position())
            continue;
        ++count;
        others += (others.empty() ? "" : ", ") + SynthesizerName(found) + " (bus/device " +
                  found.Position() + ")";
    }
    run.platform.Warn(std::to_string(count) + " synthesizers are attached and none is chosen: "
                      "driving " + SynthesizerName(*driven) + " (bus/device " +
                      driven->Position() + "); also attached: " + others +
                      ". Choose one with --device.");
}

// "... is in use by Kelvane (process 1234); going on as --force asks."
std::string Overridden(std::string lockMessage) {
    if (lockMessage.ends_with('.')) lockMessage.pop_back();
    return lockMessage + "; going on as --force asks.";
}

}  // namespace

RunSession::RunSession(const Invocation& run, bool drivesOne)
    : session(state, {run.settingsPath, run.device}) {
    try {
        session.LoadSettings();
    } catch (const AppError& error) {
        run.platform.Fail(error.what());
    }
    // A warning does not fail the command: it goes on with the value kept.
    for (const std::string& ignored : session.IgnoredSettingsTexts()) run.platform.Warn(ignored);
    if (!drivesOne) return;
    CheckTheChoice(run, state);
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

bool MayWriteToDevice(Invocation& run, Session& session) {
    // Held until the command ends, so that no controller starts meanwhile.
    const LockState& lock = session.HoldLock(CliName);
    // Without a lock folder nothing is known against the write.
    if (!DeviceLockRefuses(lock)) return true;
    const std::string message = DeviceLockMessage(session.LockIdentity(), lock);
    if (run.force) {
        run.platform.Warn(Overridden(message));
        return true;
    }
    FailWith(run, {message, "Give --force before the command to write to it all the same."});
    return false;
}

int FailWith(Invocation& run, std::initializer_list<std::string> texts) {
    // Empty texts are skipped, so callers can pass parts that may be missing, such as a backup
    // line.
    for (const std::string& text : texts)
        if (!text.empty()) run.platform.Fail(text);
    return ExitFailure;
}

void PrintLines(Invocation& run, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) run.out << line << '\n';
}

std::string ShortAnswer(int received, int wanted) {
    if (received < 0) return LastUsbError();
    return "the device answered " + std::to_string(received) + " of " + ByteCountText(wanted);
}

std::string TakeHexFileName(CommandLine& line) {
    // Positional throws only when the argument is missing; one given as "" gets through and is
    // refused below.
    std::string file = line.Positional("an Intel hex file");
    if (file.empty())
        throw UsageError("'" + line.CommandName() + "' needs an Intel hex file, not an empty name");
    return file;
}
