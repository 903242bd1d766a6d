#include "cli/Command.h"

#include "controller/SettingsFile.h"
#include "devicelink/DeviceCommands.h"
#include "devicelink/UUSB.h"

void FailNotFound(Invocation& run, const SharedState& state) {
    run.platform.Fail(DeviceNotFoundMessage(state.ProductName));
}

bool RequireDevice(Invocation& run, SharedState& state) {
    if (DevicePresent(state)) return true;
    FailNotFound(run, state);
    return false;
}

SharedState LoadedSettings(const Invocation& run) {
    SharedState state;
    LoadSettings(run.settingsPath, state);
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
