/*
 * Keeps a small text file for each synthesizer and job, so that a write that never ended can be
 * found by a later run. Begin stores the record as begun, Succeeded removes it and Failed stores
 * it again as failed; GuardedWrite ties that sequence to a scope. begun_ links Begin to the end of
 * the job, so a journal follows one job at a time. A stored record counts as interrupted only if
 * it is still marked begun and neither this journal nor a running process owns it.
 */
#include "synthesizer/WriteJournal.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "common/AppError.h"
#include "common/EscapedText.h"
#include "common/FileText.h"
#include "eeprom/Backups.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* RecordEnding = ".record";
constexpr const char* BegunState = "begun";
constexpr const char* FailedState = "failed";

std::string LocalMinute() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    // The pattern gives 16 characters for a four-digit year, so the buffer has room to spare.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

std::string JobName(WriteJob job) { return job == WriteJob::Firmware ? "firmware" : "eeprom"; }

// The record of `job` on `identity`: no two share a name, as the job's
// name holds no '.'.
std::string FileNameOf(const std::string& identity, WriteJob job) {
    return FileNamePart(identity) + "." + JobName(job) + RecordEnding;
}

// One value a line, in this order; none holds a line end.
std::string RecordText(const JournalRecord& record) {
    // ParseRecord reads these seven lines back by position, so a change of order or number must be
    // made in both.
    return record.target.identity + "\n" + record.target.choice + "\n" + JobName(record.job) +
           "\n" + record.backupPath + "\n" + record.startedAt + "\n" +
           (record.interrupted ? BegunState : FailedState) + "\n" + std::to_string(record.writer) +
           "\n";
}

// Returns nothing unless all seven lines are present and the writer, job and state are exactly
// what RecordText can produce, so a cut-off or foreign file counts as no record. Empty lines pass
// for the choice and the backup path, where empty has a meaning of its own.
std::optional<JournalRecord> ParseRecord(const std::string& text) {
    std::istringstream lines(text);
    JournalRecord record;
    std::string job;
    std::string state;
    std::string writer;
    if (!std::getline(lines, record.target.identity) || !std::getline(lines, record.target.choice) ||
        !std::getline(lines, job) || !std::getline(lines, record.backupPath) ||
        !std::getline(lines, record.startedAt) || !std::getline(lines, state) ||
        !std::getline(lines, writer))
        return std::nullopt;
    // The number must fill its whole line: "1234" passes, while "1234x" stops before the end and
    // an empty line gives an error.
    const char* const end = writer.data() + writer.size();
    if (const auto read = std::from_chars(writer.data(), end, record.writer);
        read.ec != std::errc() || read.ptr != end)
        return std::nullopt;
    // A new record is an EEPROM job by default, so the second branch only has to turn away unknown
    // names.
    if (job == JobName(WriteJob::Firmware))
        record.job = WriteJob::Firmware;
    else if (job != JobName(WriteJob::Eeprom))
        return std::nullopt;
    if (state != BegunState && state != FailedState) return std::nullopt;
    record.interrupted = state == BegunState;
    return record;
}

// A line end inside one of these values would shift the lines after it when the record is read
// back. The remaining values are made by the program and hold none.
bool Storable(const JournalRecord& record) {
    for (const std::string* value : {&record.target.identity, &record.target.choice,
                                     &record.backupPath})
        if (value->find('\n') != std::string::npos) return false;
    return true;
}

const char* WriteNoun(WriteJob job) {
    return job == WriteJob::Firmware ? "firmware write" : "EEPROM write";
}

// "an EEPROM write", "a firmware write"; at a sentence's start "An …", "A …".
std::string AWrite(WriteJob job, bool capital = false) {
    const bool firmware = job == WriteJob::Firmware;
    const char* article = firmware ? (capital ? "A" : "a") : (capital ? "An" : "an");
    return std::string(article) + " " + WriteNoun(job);
}

const char* WhatIsHeld(WriteJob job) { return job == WriteJob::Firmware ? "flash" : "EEPROM"; }

// "The EEPROM write to A1B2 went through." or what it did not do.
std::string EndText(const JournalRecord& record, bool succeeded) {
    const std::string write =
        std::string("The ") + WriteNoun(record.job) + " to " + EscapedText(record.target.identity);
    if (succeeded) return write + " went through.";
    return write + " did not go through." +
           (record.backupPath.empty() ? "" : " " + record.BackupText());
}

}  // namespace

std::string BackupKind(WriteJob job) { return job == WriteJob::Firmware ? "flash" : "eeprom"; }

std::string JournalRecord::InterruptedText() const {
    const std::string text = AWrite(job, true) + " to " + EscapedText(target.identity) +
                             " was interrupted on " + startedAt;
    if (backupPath.empty()) return text + "; no backup was made before it.";
    return text + "; the backup " + EscapedText(backupPath) + " holds its earlier contents.";
}

std::string JournalRecord::WriteBackCommand() const {
    if (backupPath.empty()) return {};
    // With the choice A1B2 and an EEPROM backup the command is "kelvane-cli --device A1B2 eeprom
    // write " and the path; an empty choice drops the --device part.
    const std::string device = target.choice.empty() ? "" : "--device " + target.choice + " ";
    const std::string command = job == WriteJob::Firmware ? "flash write " : "eeprom write ";
    return EscapedText("kelvane-cli " + device + command + backupPath);
}

std::string JournalRecord::ForcedEndText() const {
    const std::string what = job == WriteJob::Firmware ? "the flash may hold part of the new firmware"
                                                       : "the EEPROM may hold part of the new bytes";
    const std::string text = "Stopped in the middle of " + AWrite(job) + " to " +
                             EscapedText(target.identity) + ": " + what + ".";
    if (backupPath.empty()) return text + " No backup was made before it.";
    return text + " The backup " + EscapedText(backupPath) +
           " holds its earlier contents; to write it back: " + WriteBackCommand();
}

std::string JournalRecord::BackupText() const {
    if (backupPath.empty()) return {};
    return "The backup " + EscapedText(backupPath) + " holds what the " + WhatIsHeld(job) +
           " held before.";
}

WriteJournal::WriteJournal(std::string folder) : folder_(std::move(folder)) {}

std::string WriteJournal::DefaultFolder() {
    const std::string backups = BackupFolder();
    if (backups.empty()) return {};
    return (fs::path(backups).parent_path() / "journal").string();
}

void WriteJournal::Store(const JournalRecord& record) const {
    // Without a folder, or for names no record can hold, the job runs
    // unrecorded, as it did before there were records.
    if (folder_.empty() || !Storable(record)) return;
    std::error_code error;
    // The error_code overload does not throw filesystem_error for a folder that cannot be made,
    // which the catch below would not take.
    fs::create_directories(folder_, error);
    try {
        ReplaceFile((fs::path(folder_) / FileNameOf(record.target.identity, record.job)).string(),
                    RecordText(record));
    } catch (const AppError&) {
        // A record that cannot be written must not stop the job it would guard.
    }
}

BackupResult WriteJournal::Backup(const WriteTarget& target, WriteJob job,
                                  std::span<const std::uint8_t> bytes) const {
    // Holds one path at most, as a synthesizer has one record for each job.
    std::vector<std::string> keep;
    if (const auto record = Record(target.identity, job); record && !record->backupPath.empty())
        keep.push_back(record->backupPath);
    return SaveBackup(BackupFolder(), BackupKind(job), target.identity, bytes, keep);
}

JournalRecord WriteJournal::Begin(const WriteTarget& target, WriteJob job,
                                  const std::string& backupPath) {
    // The process number lets another program tell a running job from an abandoned one.
    JournalRecord record{target, job, backupPath, LocalMinute(), true, ::getpid()};
    // The earlier path wins even when it is empty. If a first try saved backup a and failed, the
    // retry's backup b may hold half-written contents, so the record goes on naming a.
    if (const auto earlier = Record(target.identity, job)) record.backupPath = earlier->backupPath;
    // Comes before Store and begun_, so a listener that throws leaves no job begun.
    writing(record);
    Store(record);
    // Set even if Store kept no file, so the end texts also work without a folder.
    begun_ = record;
    return record;
}

void WriteJournal::Succeeded() {
    if (!begun_) return;
    lastEnd_ = EndText(*begun_, true);
    std::error_code error;
    // Removing a file that was never stored is no error. begun_ still supplies the file name here,
    // so it is cleared last.
    if (!folder_.empty())
        fs::remove(fs::path(folder_) / FileNameOf(begun_->target.identity, begun_->job), error);
    begun_.reset();
}

void WriteJournal::Failed() {
    if (!begun_) return;
    lastEnd_ = EndText(*begun_, false);
    // The file name depends only on identity and job, so this replaces the begun record. Marked as
    // failed it drops out of Interrupted, yet still hands its backup path to the next Begin.
    begun_->interrupted = false;
    Store(*begun_);
    begun_.reset();
}

std::optional<JournalRecord> WriteJournal::Record(const std::string& identity, WriteJob job) const {
    if (folder_.empty()) return std::nullopt;
    const fs::path path = fs::path(folder_) / FileNameOf(identity, job);
    std::error_code error;
    // symlink_status does not follow links, so a link in the folder is not read as a record; the
    // folder scan in Interrupted skips links too.
    if (!fs::is_regular_file(fs::symlink_status(path, error))) return std::nullopt;
    try {
        const auto record = ParseRecord(ReadFileText(path.string()));
        // The contents must agree with what was asked for, so a file copied under another name is
        // not taken for that synthesizer's record.
        if (record && record->target.identity == identity && record->job == job) return record;
    } catch (const AppError&) {
    }
    return std::nullopt;
}

// Under way here, or in a process that still runs: not left by the dead.
bool WriteJournal::UnderWay(const JournalRecord& record) const {
    // The process test below leaves out this process, so its own job is recognised by begun_.
    if (begun_ && begun_->target.identity == record.target.identity && begun_->job == record.job)
        return true;
    // Numbers of zero and below are left out because kill would take them for process groups.
    // Signal 0 sends nothing and only tests for the process: EPERM means that it exists but
    // belongs to someone else.
    const bool elsewhere = record.writer > 0 && record.writer != ::getpid();
    return elsewhere && (::kill(static_cast<pid_t>(record.writer), 0) == 0 || errno == EPERM);
}

std::vector<JournalRecord> WriteJournal::Interrupted() const {
    std::vector<JournalRecord> found;
    if (folder_.empty()) return found;
    std::error_code error;
    // A folder that cannot be opened gives an empty range, so the result is an empty list.
    for (const auto& entry : fs::directory_iterator(folder_, error)) {
        if (!entry.is_regular_file(error) || entry.is_symlink(error) ||
            entry.path().extension() != RecordEnding)
            continue;
        try {
            const auto record = ParseRecord(ReadFileText(entry.path().string()));
            // The name test keeps a renamed copy from reporting the same write twice.
            if (record && record->interrupted && !UnderWay(*record) &&
                entry.path().filename() == FileNameOf(record->target.identity, record->job))
                found.push_back(*record);
        } catch (const AppError&) {
        }
    }
    return found;
}

std::vector<JournalRecord> WriteJournal::Interrupted(const std::string& identity) const {
    std::vector<JournalRecord> found;
    for (const WriteJob job : {WriteJob::Eeprom, WriteJob::Firmware})
        if (const auto record = Record(identity, job);
            record && record->interrupted && !UnderWay(*record))
            found.push_back(*record);
    return found;
}

// Begin runs in the initialiser list, so the job is recorded before the stops are held. If it
// throws, the destructor does not run and no failure is recorded.
GuardedWrite::GuardedWrite(WriteJournal& journal, const WriteTarget& target, WriteJob job,
                           const std::string& backupPath)
    : journal_(journal), record_(journal.Begin(target, job, backupPath)) {
    // The forced-end text is composed now, while the program still runs normally, and not when the
    // signal arrives.
    stops_.emplace(record_.ForcedEndText());
}

GuardedWrite::~GuardedWrite() {
    // Leaving the scope by an exception also ends here as a failure. stops_ is destroyed after
    // this body, so the journal has its end text before the stops are released.
    if (!succeeded_) journal_.Failed();
}

void GuardedWrite::Succeeded() {
    if (succeeded_) return;
    // Set first, so that the destructor does not record a failure as well.
    succeeded_ = true;
    journal_.Succeeded();
}
