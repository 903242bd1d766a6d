#pragma once
// The memory book: named frequencies, each with the multiplier and offset
// it is heard through if it needs its own (a transverter, a receiver that
// takes four times its dial), and the last frequency used in each amateur
// band. It keeps a file of its own beside the settings file; README.md
// describes its lines.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devicelink/SharedState.h"
#include "synthesizer/Bands.h"
#include "synthesizer/Tuner.h"

// "/home/op/Kelvane.ini" keeps its book in "/home/op/Kelvane-memories.txt".
std::string MemoryBookPath(const std::string& settingsPath);

struct Memory {
    std::string name;
    double frequency = 0;  // Hz, the operator's
    // Set before tuning, when the memory has its own.
    std::optional<double> multiplier = {};
    std::optional<double> offsetMHz = {};
};

// "FT8 20 m: 14074000 Hz", with ", multiplier 4, offset -116 MHz" where
// the memory has its own.
std::string MemoryText(const Memory& memory);

// A line of the book's file that was not taken. It is written back as it
// stands whenever the book is written, so that a slip of the pen loses
// nothing.
struct UnreadMemoryLine {
    std::size_t line = 0;  // counted from 1
    std::string text;
    std::string reason;  // for a person: "the frequency is not a number"
};

struct MemoryBookLoad {
    bool existed = false;
    std::vector<UnreadMemoryLine> unread = {};
};

// "<path> line 3: memory "x" 7e ignored (the frequency is not a number)".
std::string UnreadMemoryLineText(const std::string& path, const UnreadMemoryLine& line);

enum class MemorySaveOutcome {
    Added,     // a new memory, at the end of the list
    Replaced,  // the memory of that name, in its place
    Refused,   // the name cannot be one; nothing changed
};

struct MemorySave {
    MemorySaveOutcome outcome;
    std::size_t channel = 0;  // its place in the list, from 1; 0 when refused
    std::string reason;       // why it was refused, for a person
};

struct MemoryRecall {
    bool found = false;  // false: no memory has that name or channel; nothing changed
    TuneResult tuning = TuneResult::Sent;  // what became of it, once found
};

// "No memory is named "FT8"."
std::string NoSuchMemoryText(std::string_view name);

// Names are compared without regard to the case of ASCII letters, so "ft8"
// recalls "FT8"; any printable UTF-8 text is a name, control characters
// are not. A memory's channel is its place in the list, from 1.
class MemoryBook {
public:
    // Every tuning the tuner tells, whoever tuned, is noted as the last
    // frequency used in its band.
    MemoryBook(SharedState& state, Tuner& tuner);
    MemoryBook(const MemoryBook&) = delete;
    MemoryBook& operator=(const MemoryBook&) = delete;

    // Reads the book from `path`, which WriteFile then writes; no file there
    // is an empty book. Throws AppError "Cannot read ..." when the file is
    // there but cannot be read or is no text: the book is then as it was,
    // and WriteFile refuses to replace the file.
    MemoryBookLoad Load(const std::string& path);
    // What the last load found, and its unread lines a line each, as a
    // person reads them.
    const MemoryBookLoad& FileLoad() const { return load_; }
    std::vector<std::string> UnreadTexts() const;
    // Writes the book atomically (the old file stays whole on any failure).
    // Throws AppError with the system's reason. A book that was never
    // loaded from a file (an empty path) is written nowhere.
    void WriteFile();
    // What WriteFile would write now.
    std::string FileText() const;
    // Whether that differs from what the file held as last read or written.
    bool Changed() const { return FileText() != written_; }
    const std::string& Path() const { return path_; }

    const std::vector<Memory>& List() const { return memories_; }
    // The channel of the memory of that name; none when no memory has it.
    std::optional<std::size_t> ChannelOf(std::string_view name) const;
    // Keeps the operator's frequency under `name`, and with it the multiplier
    // and offset in use when `withMultiplierAndOffset`.
    MemorySave Save(const std::string& name, bool withMultiplierAndOffset);
    // False when no memory has that name.
    bool Remove(std::string_view name);
    // Sets the memory's multiplier and offset, if it has its own, then
    // tunes to its frequency through the tuner, as rig control does. A
    // refused tuning (busy, no divider reaches it) leaves the multiplier and
    // the offset as they were.
    MemoryRecall Recall(std::string_view name);
    MemoryRecall RecallChannel(std::size_t channel);

    // Hz: the last frequency used in the band, else its start.
    double LastUsed(const Band& band) const;
    // Tunes to LastUsed(band) through the tuner.
    TuneResult RecallBand(const Band& band);

private:
    void NoteTuned(const Tuning& tuning);
    MemoryRecall Tune(const Memory& memory);

    SharedState& state_;
    Tuner& tuner_;
    std::string path_;
    MemoryBookLoad load_;
    std::vector<Memory> memories_;
    std::map<std::string_view, double> lastUsed_;  // by band name
    std::vector<std::string> unreadLines_;  // as the file gave them
    std::string written_;  // what the file holds, as last read or written
    bool unread_ = false;  // the file is there, but the last load could not read it
};
