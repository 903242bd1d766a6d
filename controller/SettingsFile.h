#pragma once
#include <istream>
#include <string>

#include "devicelink/SharedState.h"

constexpr const char* SettingsFileName = "Kelvane.ini";

// The one settings file, for loading and saving alike: beside the program
// when its directory is writable, else in the user's configuration directory.
std::string SettingsPath(const std::string& programDirectory,
                         const std::string& userConfigDirectory);

// Reads the settings in file order; a key that is missing or out of order
// leaves it and every later key at its current value. Returns whether the
// file existed (false also for one that cannot be opened). Throws AppError
// "Cannot read \"<path>\": <system reason>" and changes nothing when the
// file opens but cannot be read.
bool LoadSettings(const std::string& path, SharedState& settings);
void ReadSettings(std::istream& file, SharedState& settings);

// Writes the eleven lines to a new file and puts it in place of the old one
// only when complete. Throws AppError with the system's reason on failure;
// the previous file is then untouched.
void SaveSettings(const std::string& path, const SharedState& settings);
