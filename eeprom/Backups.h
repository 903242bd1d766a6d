#pragma once
// Copies of what a device held, kept before a write replaces it: Intel hex
// files in the user's data folder, the newest few of each kind.
#include <cstdint>
#include <span>
#include <string>

// How many backups of one kind are kept; older ones are removed.
constexpr int BackupsKept = 20;

// $XDG_DATA_HOME/kelvane/backups, or ~/.local/share/kelvane/backups.
std::string BackupFolder();

struct BackupResult {
    std::string path;   // the file written; empty when none was
    std::string error;  // why none was written
    bool ok() const { return !path.empty(); }
};

// Writes `bytes` (addresses 0 on) as `<kind>-<YYYYMMDD-HHMMSS>[-<serial>].hex`
// in `folder`, made as needed, then removes all but the newest BackupsKept
// of that kind. `kind` names what was saved ("eeprom", "flash").
BackupResult SaveBackup(const std::string& folder, const std::string& kind,
                        std::span<const std::uint8_t> bytes, const std::string& serial = {});
