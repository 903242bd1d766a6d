#pragma once
// Copies of what a synthesizer held, kept before a write replaces it: Intel
// hex files in the user's data folder, the newest few of each kind for each
// synthesizer.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// How many backups of one kind are kept of one synthesizer; older ones are
// removed, unless kept on purpose.
constexpr int BackupsKept = 20;

// $XDG_DATA_HOME/kelvane/backups, or $HOME/.local/share/kelvane/backups;
// empty when neither names an absolute folder.
std::string BackupFolder();

struct BackupResult {
    std::string path;   // the file written; empty when none was
    std::string error;  // why none was written
    bool ok() const { return !path.empty(); }
};

// Writes `bytes` (addresses 0 on) as `<kind>-<synthesizer>-<YYYYMMDD>-<HHMMSS>.hex`
// in `folder`, made as needed; bytes of the synthesizer's identity other
// than letters, digits, '.', '_', '@' and '-' are written %XX. The file is
// made whole and never shared: "-2", "-3", ... go before ".hex" when the
// name is taken. Then removes all but the newest BackupsKept of that kind and
// synthesizer, never one of `keep`. `kind` names what was saved ("eeprom",
// "flash"). An empty folder is refused.
BackupResult SaveBackup(const std::string& folder, const std::string& kind,
                        const std::string& synthesizer, std::span<const std::uint8_t> bytes,
                        const std::vector<std::string>& keep = {});

// The backups of that kind and synthesizer that these programs made in
// `folder`, oldest first.
std::vector<std::string> BackupsOf(const std::string& folder, const std::string& kind,
                                   const std::string& synthesizer);
