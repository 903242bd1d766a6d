#pragma once
// Device writes not seen to succeed, one record per synthesizer and job in
// a folder beside the backups. A record is made just before a job's first
// destructive transfer and goes when the job succeeds. A program that dies
// meanwhile (a kill, a crash, a power cut) leaves it as begun, so the next
// start tells of it; a job seen to fail leaves it too, so that the backup
// taken before the first of a run of failures is kept and named, not the
// newest copy of the damage.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/Event.h"
#include "common/StopSignals.h"
#include "eeprom/Backups.h"

// The jobs that change what a synthesizer stores.
enum class WriteJob { Eeprom, Firmware };

// What "eeprom" and "flash" backups hold.
std::string BackupKind(WriteJob job);

// The synthesizer a write goes to, as found when the job starts.
struct WriteTarget {
    std::string identity;  // what its backups and records go by (a serial number, or product@port)
    std::string choice;    // what --device takes to reach it again; empty: none does for sure
};

struct JournalRecord {
    WriteTarget target;
    WriteJob job = WriteJob::Eeprom;
    // What the device held before the first job since its last success;
    // empty: no backup was made then.
    std::string backupPath;
    std::string startedAt;  // the last job's start, local time, "2026-12-18 16:05"
    bool interrupted = false;  // begun and never seen to end: its program died
    long writer = 0;           // the process that began it

    // "An EEPROM write to A1B2 was interrupted on 2026-12-18 16:05; the
    // backup <path> holds its earlier contents."
    std::string InterruptedText() const;
    // What writes the backup back, as a command line; empty without one.
    std::string WriteBackCommand() const;
    // Said when a second stop signal ends the program in the middle of the
    // write: what state the device may be in and what restores it.
    std::string ForcedEndText() const;
    // "The backup <path> holds what the EEPROM held before."; empty without one.
    std::string BackupText() const;
};

class WriteJournal {
public:
    // The records live in `folder`; an empty one keeps none.
    explicit WriteJournal(std::string folder);
    WriteJournal(const WriteJournal&) = delete;
    WriteJournal& operator=(const WriteJournal&) = delete;

    // $XDG_DATA_HOME/kelvane/journal, beside the backups; empty when there
    // is no absolute data folder.
    static std::string DefaultFolder();

    // Saves `bytes`, what `target` holds before `job` changes it, as a
    // backup in BackupFolder(); the one an earlier failure's record keeps is
    // never pruned.
    BackupResult Backup(const WriteTarget& target, WriteJob job,
                        std::span<const std::uint8_t> bytes) const;

    // Right before the first transfer that changes the synthesizer: records
    // the job as begun, keeping the backup of an earlier record of the same
    // job (it holds what the device held before both), then tells `writing`
    // (whose listener may throw, and the record stays as it was). Returns
    // the record.
    JournalRecord Begin(const WriteTarget& target, WriteJob job, const std::string& backupPath);
    // The job begun last succeeded: its record goes.
    void Succeeded();
    // It ended otherwise, and its program said how: the record stays, no
    // longer as begun.
    void Failed();

    // The record of `job` on `identity`, if any.
    std::optional<JournalRecord> Record(const std::string& identity, WriteJob job) const;
    // What programs that died left, of every synthesizer; cheap when none.
    // The job under way here is none of them, and nor is one whose process
    // still runs.
    std::vector<JournalRecord> Interrupted() const;
    // The records of `identity` left by a program that died.
    std::vector<JournalRecord> Interrupted(const std::string& identity) const;
    // A job begun here has not ended yet.
    bool WriteUnderWay() const { return begun_.has_value(); }
    // How the job begun last ended, for a program about to end by a stop
    // signal it held meanwhile: "The EEPROM write to A1B2 went through."
    // or what holds the earlier contents; empty before any.
    const std::string& LastEndText() const { return lastEnd_; }

    Event<const JournalRecord&> writing;

private:
    void Store(const JournalRecord& record) const;
    bool UnderWay(const JournalRecord& record) const;

    std::string folder_;
    std::optional<JournalRecord> begun_;  // the job under way
    std::string lastEnd_;
};

// A write job in the journal while this lives, with the stop signals held
// (a second one ends the program with the record's forced-end text). The
// job calls Succeeded() when it did; any other end leaves the record as
// failed. Only a program that dies leaves it as begun.
class GuardedWrite {
public:
    GuardedWrite(WriteJournal& journal, const WriteTarget& target, WriteJob job,
                 const std::string& backupPath);
    ~GuardedWrite();
    GuardedWrite(const GuardedWrite&) = delete;
    GuardedWrite& operator=(const GuardedWrite&) = delete;

    void Succeeded();
    // The backup that holds what the device held before this run of jobs:
    // this job's, or an earlier failed one's.
    const std::string& KeptBackup() const { return record_.backupPath; }

private:
    WriteJournal& journal_;
    JournalRecord record_;
    std::optional<StopsHeld> stops_;
    bool succeeded_ = false;
};
