#include "synthesizer/WriteJournal.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "common/AppError.h"
#include "common/EscapedText.h"
#include "common/FileText.h"
#include "common/NumberText.h"
#include "eeprom/Backups.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* EepromJobName = "eeprom";
constexpr const char* FirmwareJobName = "firmware";

std::string LocalMinute() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

// The identity as a file name of its own: letters, digits, '-' and '_'
// stay, any other byte becomes %XX.
std::string FileNameOf(const std::string& synthesizer) {
    std::string name;
    for (const char c : synthesizer) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_';
        name += plain ? std::string(1, c) : "%" + HexText(static_cast<unsigned char>(c), 2);
    }
    return name + ".txt";
}

// One value a line, in this order; none holds a line end.
std::string RecordText(const UnfinishedWrite& write) {
    return write.synthesizer + "\n" +
           (write.job == WriteJob::Firmware ? FirmwareJobName : EepromJobName) + "\n" +
           write.backupPath + "\n" + write.startedAt + "\n";
}

std::optional<UnfinishedWrite> ParseRecord(const std::string& text) {
    std::istringstream lines(text);
    UnfinishedWrite write;
    std::string job;
    if (!std::getline(lines, write.synthesizer) || !std::getline(lines, job) ||
        !std::getline(lines, write.backupPath) || !std::getline(lines, write.startedAt))
        return std::nullopt;
    if (job == FirmwareJobName)
        write.job = WriteJob::Firmware;
    else if (job != EepromJobName)
        return std::nullopt;
    return write;
}

bool HasLineEnd(const std::string& text) { return text.find('\n') != std::string::npos; }

}  // namespace

std::string UnfinishedWrite::Text() const {
    const std::string what = job == WriteJob::Firmware ? "A firmware write" : "An EEPROM write";
    const std::string text =
        what + " to " + EscapedText(synthesizer) + " was interrupted on " + startedAt;
    if (backupPath.empty()) return text + "; no backup was made before it.";
    return text + "; the backup " + EscapedText(backupPath) + " holds its earlier contents.";
}

WriteJournal::WriteJournal(std::string folder) : folder_(std::move(folder)) {}

std::string WriteJournal::DefaultFolder() {
    const std::string backups = BackupFolder();
    if (backups.empty() || !fs::path(backups).is_absolute()) return {};
    return (fs::path(backups).parent_path() / "unfinished").string();
}

std::string WriteJournal::RecordPath(const std::string& synthesizer) const {
    return (fs::path(folder_) / FileNameOf(synthesizer)).string();
}

void WriteJournal::Begin(const std::string& synthesizer, WriteJob job,
                         const std::string& backupPath) {
    const UnfinishedWrite write{synthesizer, job, backupPath, LocalMinute()};
    writing(write);
    begun_ = synthesizer;
    // Without a folder, or for names no record can hold, the job runs
    // unrecorded, as it did before there were records.
    if (folder_.empty() || HasLineEnd(synthesizer) || HasLineEnd(backupPath)) return;
    if (Unfinished(synthesizer)) return;
    std::error_code error;
    fs::create_directories(folder_, error);
    try {
        ReplaceFile(RecordPath(synthesizer), RecordText(write));
    } catch (const AppError&) {
        // A record that cannot be written must not stop the job it would guard.
    }
}

void WriteJournal::End() {
    if (!begun_) return;
    Forget(*begun_);
    begun_.reset();
}

std::optional<UnfinishedWrite> WriteJournal::Unfinished(const std::string& synthesizer) const {
    if (folder_.empty()) return std::nullopt;
    std::error_code error;
    if (!fs::is_regular_file(RecordPath(synthesizer), error)) return std::nullopt;
    try {
        const auto write = ParseRecord(ReadFileText(RecordPath(synthesizer)));
        if (write && write->synthesizer == synthesizer) return write;
    } catch (const AppError&) {
    }
    return std::nullopt;
}

void WriteJournal::Forget(const std::string& synthesizer) {
    if (folder_.empty()) return;
    std::error_code error;
    fs::remove(RecordPath(synthesizer), error);
}
