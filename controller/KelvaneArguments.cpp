/*
 * Turns the command line into one result that tells the caller to run, print or fail. Help,
 * version and the first error return at once with a fresh result, so options read before them are
 * discarded.
 */
#include "controller/KelvaneArguments.h"

#include "common/EscapedText.h"

namespace {

constexpr const char* UsageLine =
    "Usage: kelvane [--settings FILE] [--device SERIAL|BUS/DEVICE] [--help] [--version]\n";

constexpr const char* HelpText =
    "Controls a USB SI570 synthesizer.\n\n"
    "  --settings FILE    read and save the settings in FILE instead of Kelvane.ini\n"
    "  --device SERIAL|BUS/DEVICE\n"
    "                     drive the synthesizer with this serial number, or at this\n"
    "                     bus/device (see \"kelvane-cli list\"), for this run; the\n"
    "                     settings keep their own choice\n"
    "  -h, --help         show this help\n"
    "  -V, --version      show the version\n\n"
    "One Kelvane per synthesizer: give each its own settings file and device.\n";

KelvaneArguments Wrong(const std::string& why) {
    return {.outcome = ArgumentsOutcome::Wrong, .text = "kelvane: " + why + "\n" + UsageLine};
}

}  // namespace

KelvaneArguments ReadKelvaneArguments(const std::vector<std::string>& arguments) {
    KelvaneArguments read;
    for (auto at = arguments.begin(); at != arguments.end(); ++at) {
        const std::string& argument = *at;
        if (argument == "-h" || argument == "--help")
            return {.outcome = ArgumentsOutcome::Help,
                    .text = UsageLine + std::string("\n") + HelpText};
        if (argument == "-V" || argument == "--version")
            return {.outcome = ArgumentsOutcome::Version, .text = "Kelvane " KELVANE_VERSION "\n"};
        if (argument != "--settings" && argument != "--device")
            return Wrong("unknown argument '" + EscapedText(argument) + "'");
        // An empty value is refused like a missing one. A value is not checked for being an option
        // itself: "--settings --device" takes "--device" as the file's name. This check also lets
        // the line below step on without passing the end. Given twice, an option keeps its last
        // value.
        if (std::next(at) == arguments.end() || std::next(at)->empty())
            return Wrong(argument + " needs a value");
        (argument == "--settings" ? read.settingsPath : read.device) = *++at;
    }
    return read;
}
