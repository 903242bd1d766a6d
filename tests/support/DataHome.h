#pragma once
// The user's data folder ($XDG_DATA_HOME) in a folder of the test's own for
// as long as this lives, so that backups the programs keep go there.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ScopedEnvironment.h"
#include "eeprom/Backups.h"

class ScopedDataHome : public ScopedEnvironment {
public:
    explicit ScopedDataHome(const std::string& folder) : ScopedEnvironment("XDG_DATA_HOME", folder) {}
};

// The backups kept so far in the backup folder, by name: of one kind
// ("eeprom", "flash"), or of every kind.
inline std::vector<std::string> KeptBackups(const std::string& kind = {}) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(BackupFolder(), error))
        if (entry.path().filename().string().starts_with(kind))
            found.push_back(entry.path().string());
    std::sort(found.begin(), found.end());
    return found;
}

// The one backup kept so far; empty when there is none or more.
inline std::string OnlyBackup(const std::string& kind = {}) {
    const std::vector<std::string> found = KeptBackups(kind);
    return found.size() == 1 ? found.front() : "";
}
