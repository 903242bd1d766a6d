#pragma once
// Device writes under way, each recorded in a file beside the backups from
// just before its first destructive transfer until the program has seen it
// end, so that one that a kill, a crash or a power cut cut short is told of
// at the next start, with the backup that holds what the device held.
#include <optional>
#include <string>

#include "common/Event.h"

// The jobs that change what a synthesizer stores.
enum class WriteJob { Eeprom, Firmware };

// A device write begun and not seen to end.
struct UnfinishedWrite {
    std::string synthesizer;  // its identity: the serial number, or product and port
    WriteJob job = WriteJob::Eeprom;
    std::string backupPath;   // what the device held before; empty: no backup was made
    std::string startedAt;    // local time, "2026-12-18 16:05"
    // "An EEPROM write to A1B2 was interrupted on 2026-12-18 16:05; the
    // backup <path> holds its earlier contents."
    std::string Text() const;
};

class WriteJournal {
public:
    // The journal's files live in `folder`; an empty one keeps none.
    explicit WriteJournal(std::string folder);
    WriteJournal(const WriteJournal&) = delete;
    WriteJournal& operator=(const WriteJournal&) = delete;

    // $XDG_DATA_HOME/kelvane/unfinished, beside the backups; empty when
    // there is no absolute data folder.
    static std::string DefaultFolder();

    // Right before the first transfer that changes the synthesizer: tells
    // `writing` (a listener that throws stops the job before it writes),
    // then records the job. A write left unfinished before keeps its record:
    // its backup holds what the device held before both.
    void Begin(const std::string& synthesizer, WriteJob job, const std::string& backupPath);
    // The job begun last ended, however: the program saw it and said how.
    void End();
    // What a program that died left for `synthesizer`.
    std::optional<UnfinishedWrite> Unfinished(const std::string& synthesizer) const;
    // Forgets it: its backup went back, or the operator chose to go on.
    void Forget(const std::string& synthesizer);

    Event<const UnfinishedWrite&> writing;

private:
    std::string RecordPath(const std::string& synthesizer) const;

    std::string folder_;
    std::optional<std::string> begun_;  // the synthesizer of the job under way
};
