#pragma once
// The settings file's text, its lines, its integer readers and its number form.
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Why `text` is no settings file, for a person: "not a text file (line 3
// holds a NUL byte)", "not UTF-8 text (it starts with a UTF-16 byte order
// mark)"; nothing when it is one. Bytes that are not UTF-8 are let through: a
// serial number the writer wrote from the device may hold them.
std::optional<std::string> NotSettingsText(std::string_view text);

// `text` without the UTF-8 byte order mark that some editors put first.
std::string_view WithoutUtf8Mark(std::string_view text);

// A line of the settings file, without its line end.
struct SettingsLine {
    std::string key;   // before the first "="; empty for a line without a key
    std::string text;  // after that "="; the whole line for one without a key
};

// Every line but the blank ones, in file order. CR, LF and CR LF each end a
// line.
std::vector<SettingsLine> ReadSettingsLines(std::istream& file);

// Signed decimal, or hexadecimal after "$", "x", "X" or "0x"; leading blanks
// skipped, nothing may follow. Hexadecimal gives 32 bits as they stand
// ("$FFFFFFFF" is -1); after a minus sign the number must lie within 32
// signed bits in either base, so "-$FFFFFFFF" is no way to write 1. An
// invalid text still stores the number formed by the digits before the
// first invalid character (or 0) and returns false.
bool ReadIntegerText(const std::string& text, int& value);

// Decimal digits only, no sign, blank or hexadecimal; false for anything
// else, `value` then untouched. Read as a double, so that a number of any
// length is judged by its setting's range rather than cut to 32 bits.
bool ReadDecimalText(const std::string& text, double& value);

// The settings file's fixed 23-character double form:
// " 5.63200000000000E+0007", "-2.00000000000000E+0000".
std::string FormatSettingsFloat(double value);
