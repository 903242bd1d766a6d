#pragma once
// Writes that a program that died left unfinished on the chosen
// synthesizer, and writing their backups back: what Kelvane offers at its
// next start and kelvane-cli tells of.
#include <string>
#include <vector>

#include "synthesizer/Synthesizer.h"

// Those of the synthesizer the state chooses; no bus search unless some
// write was left at all. The device search's errors pass as AppError.
std::vector<JournalRecord> InterruptedWrites(const WriteJournal& journal, const SharedState& state);

struct WriteBackResult {
    bool done = false;  // the device holds the backup's bytes again
    std::string text;   // how it went, for the status line
};

// Writes the record's backup back: the EEPROM's as a write of the EEPROM
// (with a backup of what it holds now), the flash's as a firmware update.
WriteBackResult WriteBack(Synthesizer& synthesizer, const JournalRecord& record);
