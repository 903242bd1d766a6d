/*
 * Writes a copy of a synthesizer's bytes under a name that tells kind, identity and time, then
 * prunes older copies. The file names are the only record: Listed reads them back, and numbering,
 * listing and pruning all go through it. Prefix and LocalTimeStamp must therefore keep producing
 * names its pattern accepts. SaveBackup prunes only after the new file exists, so a failed write
 * costs no earlier backup.
 */
#include "eeprom/Backups.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <system_error>

#include "common/AppError.h"
#include "common/FileText.h"
#include "eeprom/IntelHex.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* NoDataFolderText =
    "No backup can be made: neither XDG_DATA_HOME nor HOME names an absolute folder for it, so "
    "nothing was written.";

std::string LocalTimeStamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// A synthesizer's identity as a device reports it may hold anything.
std::string Prefix(const std::string& kind, const std::string& synthesizer) {
    return kind + "-" + FileNamePart(synthesizer) + "-";
}

// A backup these programs made, as its name says.
struct NamedBackup {
    std::string time;  // "YYYYMMDD-HHMMSS"
    int number = 1;    // 2, 3, ... for later ones in the same second
    std::string path;
    // Members compare in declared order: time first, then the number as a number, so 10 sorts
    // after 2, where plain file names would put "-10" first.
    auto operator<=>(const NamedBackup&) const = default;
};

// Those of that kind and synthesizer in `folder`, oldest first.
std::vector<NamedBackup> Listed(const std::string& folder, const std::string& kind,
                                const std::string& synthesizer) {
    // A missing number stands for 1, so "-1" and "-02" are never written and do not match.
    static const std::regex form(R"(([0-9]{8}-[0-9]{6})(?:-([2-9]|[1-9][0-9]+))?\.hex)");
    const std::string prefix = Prefix(kind, synthesizer);
    std::vector<NamedBackup> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        std::smatch match;
        // A name without the prefix becomes empty and fails the match. The whole rest must match:
        // for synthesizer "A", a file of "A-B" also starts with the prefix but leaves "B-..." and
        // is passed over.
        const std::string rest = name.starts_with(prefix) ? name.substr(prefix.size()) : "";
        // is_regular_file follows links, so links are ruled out first.
        if (!std::regex_match(rest, match, form) || entry.is_symlink(error) ||
            !entry.is_regular_file(error))
            continue;
        found.push_back({match[1].str(), match[2].matched ? std::stoi(match[2].str()) : 1,
                         entry.path().string()});
    }
    std::sort(found.begin(), found.end());
    return found;
}

void RemoveOldBackups(const std::string& folder, const std::string& kind,
                      const std::string& synthesizer, const std::vector<std::string>& keep) {
    std::vector<std::string> prunable;
    for (const std::string& path : BackupsOf(folder, kind, synthesizer))
        if (std::find(keep.begin(), keep.end(), path) == keep.end()) prunable.push_back(path);
    std::error_code error;
    // Paths in `keep` do not count towards the limit. With 23 others, i = 0, 1 and 2 go; adding to
    // i, not subtracting from size(), avoids unsigned wrap-around when there are fewer than 20.
    for (std::size_t i = 0; i + BackupsKept < prunable.size(); ++i) fs::remove(prunable[i], error);
}

std::string AbsoluteOrEmpty(const char* variable) {
    const char* value = std::getenv(variable);
    // A relative path counts as unset, so BackupFolder goes on to its next choice.
    return value != nullptr && value[0] == '/' ? value : "";
}

}  // namespace

std::string BackupFolder() {
    if (const std::string data = AbsoluteOrEmpty("XDG_DATA_HOME"); !data.empty())
        return (fs::path(data) / "kelvane" / "backups").string();
    if (const std::string home = AbsoluteOrEmpty("HOME"); !home.empty())
        return (fs::path(home) / ".local" / "share" / "kelvane" / "backups").string();
    return {};
}

std::vector<std::string> BackupsOf(const std::string& folder, const std::string& kind,
                                   const std::string& synthesizer) {
    std::vector<std::string> paths;
    for (const NamedBackup& backup : Listed(folder, kind, synthesizer)) paths.push_back(backup.path);
    return paths;
}

BackupResult SaveBackup(const std::string& folder, const std::string& kind,
                        const std::string& synthesizer, std::span<const std::uint8_t> bytes,
                        const std::vector<std::string>& keep) {
    BackupResult result;
    if (folder.empty()) {
        result.error = NoDataFolderText;
        return result;
    }
    std::error_code error;
    fs::create_directories(folder, error);
    // The error is tested, not the return value, which is false for a folder that already exists.
    if (error) {
        result.error = "Cannot make the backup folder \"" + folder + "\": " + error.message();
        return result;
    }
    const std::string time = LocalTimeStamp();
    const std::string stem = Prefix(kind, synthesizer) + time;
    // Numbers grow within a second, past pruned ones too, so names keep their order.
    int last = 0;
    for (const NamedBackup& backup : Listed(folder, kind, synthesizer))
        if (backup.time == time) last = std::max(last, backup.number);
    try {
        result.path = CreateNewFile(
            folder,
            [&](int k) {
                // If this second's highest number is 3, k = 1 gives "-4"; if there is none, n = 1
                // goes without a suffix, which Listed reads back as 1.
                const int n = last + k;
                return stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".hex";
            },
            HexFileText(0, static_cast<int>(bytes.size()), bytes));
    } catch (const AppError& failure) {
        result.error = failure.what();
        return result;
    }
    RemoveOldBackups(folder, kind, synthesizer, keep);
    return result;
}
