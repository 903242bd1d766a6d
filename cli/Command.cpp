#include "cli/Command.h"

#include "controller/SettingsFile.h"
#include "devicelink/DeviceCommands.h"
#include "devicelink/DeviceLock.h"
#include "devicelink/DeviceDiscovery.h"

namespace {

// A warning does not fail the command: it goes on with the value kept.
void WarnIgnored(CliPlatform& platform, const std::string& path, const SettingsLoad& load) {
    for (const IgnoredSetting& ignored : load.ignored)
        platform.Warn(IgnoredSettingText(path, ignored));
}

}  // namespace

HeadlessWindows::HeadlessWindows(const Invocation& run)
    : dispatcher(run.platform, ControllerProgramName),
      windows(dispatcher, state, run.settingsPath, run.device) {
    WarnIgnored(run.platform, run.settingsPath, windows.Main().SettingsFileLoad());
}

void ApplyDeviceChoice(const Invocation& run, SharedState& state) {
    if (run.device) state.device = *run.device;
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

SharedState LoadedSettings(const Invocation& run) {
    SharedState state;
    WarnIgnored(run.platform, run.settingsPath, LoadSettings(run.settingsPath, state));
    ApplyDeviceChoice(run, state);
    return state;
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
