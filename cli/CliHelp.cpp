/*
 * Builds the help and version texts as strings, which the caller prints. The command list and each
 * command's help come from the command table, sharing Synopsis() for the usage part. The options,
 * notes and exit statuses are fixed text, so a change to the tool's options or to ExitStatus has
 * to be repeated here by hand.
 */
#include "cli/CliHelp.h"

#include <cctype>
#include <sstream>

#include "cli/CommandTable.h"

namespace {

// Counts the blanks after the synopsis but not the two before it, so summaries start after 36
// characters.
constexpr std::size_t SynopsisWidth = 34;

std::string Synopsis(const Command& command) {
    std::string synopsis = command.name;
    // An empty usage adds no trailing blank. It must not be null, as it is dereferenced.
    if (*command.usage) synopsis += std::string(" ") + command.usage;
    return synopsis;
}

}  // namespace

std::string ToolHelp() {
    std::ostringstream text;
    text << "Usage: " << CliName << " [--settings FILE] [--device DEVICE] COMMAND [ARGUMENT]...\n"
         << "Controls a USB SI570 frequency synthesizer from the command line, with the\n"
            "logic and the settings file of the Kelvane controller.\n\n"
            "Commands:\n";
    for (const Command* command : Commands()) {
        // Two blanks at least between the columns, as help2man reads them;
        // a synopsis too long for its column stands on a line of its own.
        const std::string synopsis = Synopsis(*command);
        // A synopsis of 32 characters still fits, followed by exactly two blanks; one of 33 gets
        // its own line, with the summary indented by 36 blanks below it.
        if (synopsis.size() + 2 > SynopsisWidth)
            text << "  " << synopsis << '\n' << std::string(SynopsisWidth + 2, ' ');
        else
            text << "  " << synopsis << std::string(SynopsisWidth - synopsis.size(), ' ');
        text << command->summary << '\n';
    }
    text << "\nOptions:\n"
            "  --settings FILE   use FILE as the settings file\n"
            "  --device DEVICE   drive the synthesizer with this serial number, the one\n"
            "                    plugged into this USB port (2-1.3), or, for this run\n"
            "                    only, the one at this BUS/DEVICE, which a reset changes\n"
            "                    (as list shows them); without it, the settings' choice,\n"
            "                    else the first one found\n"
            "  --force           write to a synthesizer that Kelvane or serve drives\n"
            "  --no-backup       do not save what the device holds before writing over it\n"
            "  -h, --help        show this help; with a command, the command's help\n"
            "                    (also: "
         << CliName
         << " help COMMAND)\n"
            "  -V, --version     show the version\n"
            "\n"
            "FREQUENCY is in MHz and STEP in Hz unless it ends in Hz, k, kHz, M or MHz,\n"
            "in any case: 14.074, 14074k and 14074000Hz are the same frequency. In them,\n"
            "and in MHZ, one comma counts as the decimal point (7,1 is 7.1); a number\n"
            "with two commas, or a comma and a point, is refused as ambiguous.\n"
            "An Intel hex FILE named - is standard input (eeprom read: standard output).\n"
            "With several synthesizers attached, give --device to each command; a DEVICE\n"
            "that matches none, or a serial number that two carry, fails with the list.\n"
            "-- ends the options: what follows it is an argument, even if it starts with -.\n"
            "\n"
            "The settings file is the controller's Kelvane.ini: beside the program when\n"
            "its directory is writable, else in ~/.config/Kelvane/. Only calibrate,\n"
            "startup-mode, and freq and step with --save, write it, and only they may\n"
            "be given a --settings FILE that is not there yet.\n"
            "\n"
            "Exit status:\n"
            "  0  success\n"
            "  1  the device or a file failed, or a check found differences\n"
            "  2  wrong arguments\n";
    return text.str();
}

std::string CommandHelp(const Command& command) {
    std::string summary = command.summary;
    // toupper() is undefined for negative values other than EOF, which a plain char may hold,
    // hence the cast to unsigned char first.
    summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
    // The full stop is added here, so a table summary carries none. The details are appended as
    // they are and must bring their own final newline.
    return "Usage: " + std::string(CliName) + " [--settings FILE] [--device DEVICE] " +
           Synopsis(command) +
           "\n" + summary + ".\n\n" + command.details;
}

// KELVANE_VERSION has to be a string literal, since it is joined to its neighbours at compile
// time.
std::string VersionText() { return std::string(CliName) + " (Kelvane) " KELVANE_VERSION "\n"; }
