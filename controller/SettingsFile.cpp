#include "controller/SettingsFile.h"

#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "common/FileText.h"
#include "controller/SettingsReaders.h"

namespace {

constexpr int UnitCount = 3;
constexpr int MaxPort = 65535;

std::string SettingsText(const SharedState& s) {
    const auto line = [](const char* key, const std::string& value) {
        return std::string(key) + value + "\r\n";
    };
    return line("Frequency=", FormatSettingsFloat(s.Frequency)) +
           line("Unit=", std::to_string(s.Unit)) +
           line("Multiplier=", FormatSettingsFloat(s.Multiplier)) +
           line("Offset=", FormatSettingsFloat(s.Offset)) +
           line("Increment=", FormatSettingsFloat(s.Increment)) +
           line("I2CAddress=", std::to_string(s.I2CAddress)) +
           line("F_Startup=", FormatSettingsFloat(s.F_Startup)) +
           line("MemoryOn=", std::to_string(s.MemoryOn)) +
           line("UserInc=", FormatSettingsFloat(s.UserInc)) +
           line("FSK-Shift=", FormatSettingsFloat(s.FSKShift)) +
           line("fcryst=", FormatSettingsFloat(s.fcryst)) +
           // Added after the eleven lines; its key holds none of theirs, as
           // the reader finds a key anywhere in a line.
           line("RigctlPort=", std::to_string(s.RigctlPort));
}

}  // namespace

std::string SettingsPath(const std::string& programDirectory,
                         const std::string& userConfigDirectory) {
    const bool writable = ::access(programDirectory.c_str(), W_OK) == 0;
    const std::filesystem::path directory = writable ? programDirectory : userConfigDirectory;
    return (directory / SettingsFileName).string();
}

bool LoadSettings(const std::string& path, SharedState& settings) {
    if (!TextFileExists(path)) return false;
    // Read all of it first, so a read error leaves every setting as it was.
    std::istringstream file(ReadFileText(path));
    ReadSettings(file, settings);
    return true;
}

void ReadSettings(std::istream& file, SharedState& s) {
    ReadFloatKey(file, "Frequency=", s.Frequency);
    int unit = 0;
    // A unit the unit box does not hold is ignored.
    if (ReadIntegerKey(file, "Unit=", unit) && unit >= 0 && unit < UnitCount) s.Unit = unit;
    ReadFloatKey(file, "Multiplier=", s.Multiplier);
    ReadFloatKey(file, "Offset=", s.Offset);
    ReadFloatKey(file, "Increment=", s.Increment);
    int address = 0;
    if (ReadIntegerKey(file, "I2CAddress=", address)) s.I2CAddress = static_cast<std::uint8_t>(address);
    ReadFloatKey(file, "F_Startup=", s.F_Startup);
    ReadIntegerKey(file, "MemoryOn=", s.MemoryOn);
    ReadFloatKey(file, "UserInc=", s.UserInc);
    ReadFloatKey(file, "FSK-Shift=", s.FSKShift);
    ReadFloatKey(file, "fcryst=", s.fcryst);
    int port = 0;
    if (ReadIntegerKey(file, "RigctlPort=", port) && port >= 0 && port <= MaxPort)
        s.RigctlPort = port;
}

void SaveSettings(const std::string& path, const SharedState& settings) {
    const std::filesystem::path target(path);
    std::error_code ignored;
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ignored);

    ReplaceFile(path, SettingsText(settings));
}
