#include "eeprom/Backups.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/AppError.h"
#include "eeprom/IntelHex.h"

namespace fs = std::filesystem;

namespace {

std::string LocalTimeStamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// A name not yet taken: two backups in one second get "-2", "-3", ...
fs::path FreeName(const fs::path& folder, const std::string& stem) {
    fs::path name = folder / (stem + ".hex");
    for (int n = 2; fs::exists(name); ++n) name = folder / (stem + "-" + std::to_string(n) + ".hex");
    return name;
}

// The backups of one kind, oldest first; the names sort by time.
std::vector<fs::path> BackupsOf(const fs::path& folder, const std::string& kind) {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.starts_with(kind + "-") && name.ends_with(".hex"))
            found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
        return fs::last_write_time(a) != fs::last_write_time(b)
                   ? fs::last_write_time(a) < fs::last_write_time(b)
                   : a.filename() < b.filename();
    });
    return found;
}

void RemoveOldBackups(const fs::path& folder, const std::string& kind) {
    const std::vector<fs::path> backups = BackupsOf(folder, kind);
    if (backups.size() <= static_cast<std::size_t>(BackupsKept)) return;
    std::error_code error;
    for (std::size_t i = 0; i + BackupsKept < backups.size(); ++i) fs::remove(backups[i], error);
}

// A serial number as the device reports it may hold anything; in a file
// name it keeps letters, digits, '-' and '_' only.
std::string NamePart(const std::string& text) {
    std::string part = text;
    for (char& c : part)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
    return part;
}

}  // namespace

std::string BackupFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') return (fs::path(data) / "kelvane" / "backups").string();
    const char* home = std::getenv("HOME");
    return (fs::path(home ? home : ".") / ".local" / "share" / "kelvane" / "backups").string();
}

BackupResult SaveBackup(const std::string& folder, const std::string& kind,
                        std::span<const std::uint8_t> bytes, const std::string& serial) {
    BackupResult result;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        result.error = "Cannot make the backup folder \"" + folder + "\": " + error.message();
        return result;
    }
    const std::string stem = kind + "-" + LocalTimeStamp() + (serial.empty() ? "" : "-" + NamePart(serial));
    const fs::path name = FreeName(folder, stem);
    try {
        WriteHexFile(name.string(), 0, static_cast<int>(bytes.size()), bytes);
    } catch (const AppError& failure) {
        result.error = failure.what();
        return result;
    }
    result.path = name.string();
    RemoveOldBackups(folder, kind);
    return result;
}
