#include "cli/CliHelp.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace {

constexpr std::size_t SynopsisWidth = 34;

std::string Synopsis(const CommandEntry& command) {
    std::string synopsis = command.name;
    if (*command.usage) synopsis += std::string(" ") + command.usage;
    return synopsis;
}

}  // namespace

const std::vector<CommandEntry>& Commands() {
    static const std::vector<CommandEntry> commands = {
        {"list", RunList, "", "list the synthesizers on the USB buses",
         "Lists every USB device with vendor id 16C0 and product id 05DC: its bus,\n"
         "its device, its manufacturer and its product string.\n"},
        {"freq", RunFreq, "[FREQUENCY [--save]]", "show the frequency, or set it",
         "Without FREQUENCY: reads the SI570 registers and shows RFREQ, HS_DIV and N1,\n"
         "the output they make with the crystal frequency of the settings (fcryst),\n"
         "and the frequency that output stands for: (output - offset) / multiplier.\n"
         "\n"
         "With FREQUENCY (MHz unless it ends in Hz, k, kHz, M or MHz, in any case):\n"
         "sets it as the main window does (times the multiplier, plus the offset)\n"
         "and prints the window's status line. --save keeps it in the settings file.\n"},
        {"step", RunStep, "STEP [--save]", "step the frequency of the settings",
         "Adds STEP (Hz unless it ends in Hz, k, kHz, M or MHz; + or - before it)\n"
         "to the frequency of the settings and sets the result as freq does.\n"
         "--save keeps the new frequency in the settings file.\n"},
        {"calibrate", RunCalibrate, "[--startup MHZ]", "find and store the crystal frequency",
         "As the setup dialog's \"calibrate to factory startup frequency\": erases the\n"
         "EEPROM, resets the synthesizer, waits for it, and finds its crystal\n"
         "frequency from the SI570's factory startup frequency; stores it in the\n"
         "device and in the settings file. --startup MHZ names the factory startup\n"
         "frequency (default: the settings', 56.32), saved with the calibration.\n"},
        {"startup-mode", RunStartupMode, "last|factory", "choose the power-up frequency",
         "last: the SI570 comes up at the last frequency after power-up; factory: at\n"
         "its factory startup frequency. Tells the device and keeps the choice in the\n"
         "settings file.\n"},
        {"crystal", RunCrystal, "", "show the crystal frequency of the settings",
         "Prints the crystal frequency of the settings (fcryst), which calibrate finds.\n"},
        {"eeprom", RunEeprom, "read FILE|write FILE|show", "read, write or show the EEPROM",
         "read FILE: reads the 512 EEPROM bytes into the Intel hex file FILE.\n"
         "write FILE: writes the Intel hex file FILE to the EEPROM.\n"
         "show: reads the EEPROM and prints its listing and its fields, one a line:\n"
         "item, decimal and hexadecimal value, separated by tabs.\n"},
        {"flash", RunFlash, "check FILE|dump|verify FILE|write FILE",
         "check, dump, verify or write the firmware",
         "check FILE: compares the fixed part of the flash (below the flashable start\n"
         "address) with the firmware in FILE.\n"
         "dump: prints the 8 KiB of flash.\n"
         "verify FILE: compares the flash with FILE.\n"
         "write FILE: writes the firmware in FILE from the flashable start address on\n"
         "and reads it back.\n"
         "check and verify list each address that differs, and fail when any does.\n"},
        {"key", RunKey, "[--watch [--count N]]", "show the CW key and the second input",
         "Prints the state of the CW key (bit 0x20) and the second input (bit 0x02);\n"
         "an open input reads high. --watch goes on and prints each change with its\n"
         "time until interrupted; --count N stops after N changes.\n"},
        {"ptt", RunPtt, "on|off", "switch the RX/TX line",
         "Sets the RX/TX line of the synthesizer: on transmits, off receives.\n"},
        {"serve", RunServe, "[--port PORT] [--listen ADDRESS]", "serve the rig-control protocol",
         "Serves the rig-control protocol on PORT (default 4532) of ADDRESS (default\n"
         "127.0.0.1) until interrupted: clients read and set the frequency, as if typed\n"
         "into the main window, and the PTT. Prints each status line of the window.\n"},
    };
    return commands;
}

const CommandEntry* FindCommand(const std::string& name) {
    const auto& commands = Commands();
    const auto found = std::find_if(commands.begin(), commands.end(),
                                    [&](const CommandEntry& c) { return name == c.name; });
    return found == commands.end() ? nullptr : &*found;
}

std::string ToolHelp() {
    std::ostringstream text;
    text << "Usage: " << CliName << " [--settings FILE] COMMAND [ARGUMENT]...\n"
         << "Controls a USB SI570 frequency synthesizer from the command line, with the\n"
            "logic and the settings file of the Kelvane controller.\n\n"
            "Commands:\n";
    for (const CommandEntry& command : Commands()) {
        // Two blanks at least between the columns, as help2man reads them;
        // a synopsis too long for its column stands on a line of its own.
        const std::string synopsis = Synopsis(command);
        if (synopsis.size() + 2 > SynopsisWidth)
            text << "  " << synopsis << '\n' << std::string(SynopsisWidth + 2, ' ');
        else
            text << "  " << synopsis << std::string(SynopsisWidth - synopsis.size(), ' ');
        text << command.summary << '\n';
    }
    text << "\nOptions:\n"
            "  --settings FILE   use FILE as the settings file\n"
            "  -h, --help        show this help; with a command, the command's help\n"
            "                    (also: "
         << CliName
         << " help COMMAND)\n"
            "  -V, --version     show the version\n"
            "\n"
            "FREQUENCY is in MHz and STEP in Hz unless it ends in Hz, k, kHz, M or MHz,\n"
            "in any case: 14.074, 14074k and 14074000Hz are the same frequency.\n"
            "\n"
            "The settings file is the controller's Kelvane.ini: beside the program when\n"
            "its directory is writable, else in ~/.config/Kelvane/. Only calibrate,\n"
            "startup-mode, and freq and step with --save, write it.\n"
            "\n"
            "Exit status:\n"
            "  0  success\n"
            "  1  the device or a file failed, or a check found differences\n"
            "  2  wrong arguments\n";
    return text.str();
}

std::string CommandHelp(const CommandEntry& command) {
    std::string summary = command.summary;
    summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
    return "Usage: " + std::string(CliName) + " [--settings FILE] " + Synopsis(command) +
           "\n" + summary + ".\n\n" + command.details;
}

std::string VersionText() { return std::string(CliName) + " (Kelvane) " KELVANE_VERSION "\n"; }
