#pragma once
// The settings file's key readers and its number form.
// Readers of the settings file: a forward-only scanner that finds each key
// in the lines after the one where the previous search stopped.
#include <istream>
#include <string>

bool TextFileExists(const std::string& name);

// Searches the next lines for `key` (anywhere in the line) and gives the
// rest of that line after the key. False at the end of the file.
bool FindKeyValue(std::istream& file, const std::string& key, std::string& valueText);

// Signed decimal, or hexadecimal after "$", "x", "X" or "0x"; leading blanks
// skipped, nothing may follow. An invalid text still stores the number
// formed by the digits before the first invalid character (or 0) and
// returns false.
bool ReadIntegerText(const std::string& text, int& value);

// The settings file's fixed 23-character double form:
// " 5.63200000000000E+0007", "-2.00000000000000E+0000".
std::string FormatSettingsFloat(double value);
