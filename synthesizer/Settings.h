#pragma once
// The controller's settings, each declared once, and the file that keeps them.
#include <cstdint>
#include <istream>
#include <string>
#include <variant>
#include <vector>

#include "devicelink/SharedState.h"

constexpr const char* SettingsFileName = "Kelvane.ini";

// How a setting's value stands in the settings file.
enum class SettingForm {
    Float,          // the file's fixed number form, " 5.63200000000000E+0001"
    Integer,        // a whole number, decimal or hexadecimal
    Decimal,        // a whole number in decimal digits only (no sign, blank or "0x"), in its range
    LeadingDigits,  // a whole number; an invalid text still gives its leading digits
    Text,           // the rest of the line
};

using SettingField = std::variant<double SharedState::*, int SharedState::*,
                                  std::uint8_t SharedState::*, std::string SharedState::*>;

// One setting, declared once for the reader, the writer, the setup dialog's
// checks and the command-line tool: its key in the file, where the
// controller keeps it, and what makes a value usable.
struct Setting {
    const char* key;  // without its "=": "fcryst"
    SettingField field;
    SettingForm form;
    const char* unit = "";  // after a number shown to a person: " MHz"
    bool (*usable)(double) = nullptr;  // null: any value the form reads
    std::string rule = {};  // what `usable` asks, for a person
};

// Every setting, in the file's order.
const std::vector<Setting>& AllSettings();
// The setting kept in `field`; throws std::out_of_range for one that is none.
const Setting& SettingOf(const SettingField& field);

// The one settings file, for loading and saving alike: beside the program
// when its directory is writable, else in the user's configuration directory.
std::string SettingsPath(const std::string& programDirectory,
                         const std::string& userConfigDirectory);

// A line of the settings file that was not taken: a value its setting
// cannot use, which keeps the value it had, or a line that is no setting's.
struct IgnoredSetting {
    std::string key;     // without its "=": "fcryst"; empty for a line without a key
    std::string text;    // the value as the file gives it; the whole line without a key
    std::string reason;  // why, for a person: "not a number", "unknown key"
    std::string kept;    // the value used instead, for a person: "114.285 MHz";
                         // empty for a line that is no setting's
};

struct SettingsLoad {
    bool existed = false;
    std::vector<IgnoredSetting> ignored;
};

// Reads each setting from its key's line, wherever that stands; CR, LF and
// CR LF each end a line, and a UTF-8 byte order mark at the start is passed
// over. A key given twice counts at its last line, and a missing key leaves
// its setting at its current value. A value that is no number, or one the
// programs cannot use (a crystal outside the SI570's range, a multiplier or
// startup frequency not above 0, a unit, an I2C address or a port beyond
// its range), is ignored and listed, and so is a line of an unknown key (a
// key with any other byte in it) or of no key at all; blank lines are not.
// `existed` is false also for a file that cannot be opened.
// Throws AppError and changes nothing when the file cannot be taken:
// "Cannot read \"<path>\": <system reason>" when it opens but cannot be
// read; "...: it is a FIFO, not a regular file" (a device, a socket, "Is a
// directory"), said at once, without waiting for a writer; "...: not UTF-8
// text (it starts with a UTF-16 byte order mark); every setting keeps its
// default", and the same for "not a text file (line 3 holds a NUL byte)".
SettingsLoad LoadSettings(const std::string& path, SharedState& settings);
std::vector<IgnoredSetting> ReadSettings(std::istream& file, SharedState& settings);

// One line for a person: "<path>: fcryst=0 ignored (why); using 114.285 MHz",
// "<path>: Colour=red ignored (unknown key)".
std::string IgnoredSettingText(const std::string& path, const IgnoredSetting& ignored);

// The file's lines, as SaveSettings writes them: each setting's key, "=",
// its value and CR LF.
std::string SettingsText(const SharedState& settings);

// Writes the settings' lines to a new file and puts it in place of the old one
// only when complete. Throws AppError with the system's reason on failure;
// the previous file is then untouched.
void SaveSettings(const std::string& path, const SharedState& settings);
