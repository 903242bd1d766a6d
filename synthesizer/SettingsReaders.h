#pragma once
// The settings file's lines, its integer readers and its number form.
#include <istream>
#include <string>
#include <vector>

bool TextFileExists(const std::string& name);

// A line of the settings file, without its CR LF or LF.
struct SettingsLine {
    std::string key;   // before the first "="; empty for a line without a key
    std::string text;  // after that "="; the whole line for one without a key
};

// Every line but the blank ones, in file order.
std::vector<SettingsLine> ReadSettingsLines(std::istream& file);

// Signed decimal, or hexadecimal after "$", "x", "X" or "0x"; leading blanks
// skipped, nothing may follow. An invalid text still stores the number
// formed by the digits before the first invalid character (or 0) and
// returns false.
bool ReadIntegerText(const std::string& text, int& value);

// The settings file's fixed 23-character double form:
// " 5.63200000000000E+0007", "-2.00000000000000E+0000".
std::string FormatSettingsFloat(double value);
