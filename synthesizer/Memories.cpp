#include "synthesizer/Memories.h"

#include <algorithm>
#include <cmath>

#include "common/AppError.h"
#include "common/EscapedText.h"
#include "common/FileText.h"
#include "common/NumberText.h"
#include "synthesizer/SettingsReaders.h"

namespace {

constexpr const char* UnreadFileKept =
    "The file is kept as it is: this run saves no memories over it.";

constexpr const char* FileHeader =
    "# Kelvane's memories, one a line in the list's order:\n"
    "#   memory \"NAME\" HZ [multiplier=FACTOR] [offset=MHZ]\n"
    "# and the last frequency used in each band:  band \"20 m\" HZ\n";

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

// Why `name` cannot be a memory's; nothing when it can.
std::optional<std::string> NameRefusal(const std::string& name) {
    if (name.find_first_not_of(' ') == std::string::npos) return "a memory needs a name";
    if (EscapedText(name) != name)
        return "a name is UTF-8 text without control characters, not \"" + EscapedText(name) + "\"";
    return std::nullopt;
}

// The name between quotes, its quotes and backslashes after a backslash.
std::string Quoted(std::string_view name) {
    std::string text = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\') text += '\\';
        text += c;
    }
    return text + "\"";
}

std::vector<std::string> TextLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            line += c;
            continue;
        }
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        lines.push_back(std::move(line));
        line.clear();
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

// One line of the book as read: what it says, or why it says nothing.
struct BookLine {
    enum class Kind { Memory, Band };
    Kind kind = Kind::Memory;
    Memory memory;
    std::string reason;  // empty when the line was taken
};

class LineReader {
public:
    explicit LineReader(std::string_view line) : rest_(line) {}

    bool AtEnd() {
        SkipBlanks();
        return rest_.empty();
    }

    std::string_view Word() {
        SkipBlanks();
        const std::size_t end = std::min(rest_.find_first_of(" \t"), rest_.size());
        const std::string_view word = rest_.substr(0, end);
        rest_.remove_prefix(end);
        return word;
    }

    // False for a name without its quotes, or with a backslash that
    // escapes neither a quote nor a backslash.
    bool QuotedName(std::string& name) {
        SkipBlanks();
        if (!rest_.starts_with('"')) return false;
        for (std::size_t i = 1; i < rest_.size(); ++i) {
            if (rest_[i] == '"') {
                rest_.remove_prefix(i + 1);
                return rest_.empty() || rest_.front() == ' ' || rest_.front() == '\t';
            }
            if (rest_[i] == '\\') {
                if (i + 1 == rest_.size() || (rest_[i + 1] != '"' && rest_[i + 1] != '\\')) return false;
                ++i;
            }
            name += rest_[i];
        }
        return false;
    }

private:
    void SkipBlanks() {
        while (!rest_.empty() && (rest_.front() == ' ' || rest_.front() == '\t')) rest_.remove_prefix(1);
    }

    std::string_view rest_;
};

bool ReadFinite(std::string_view text, double& value) {
    return TryReadNumber(text, value) && std::isfinite(value);
}

// Reads the multiplier and offset words after a memory's frequency; says
// why it cannot, empty when it did.
std::string ReadProfile(LineReader& reader, Memory& memory) {
    while (!reader.AtEnd()) {
        const std::string_view word = reader.Word();
        const std::size_t equals = word.find('=');
        const std::string_view key = word.substr(0, equals);
        const std::string_view text = equals == std::string_view::npos ? "" : word.substr(equals + 1);
        double value = 0;
        if (key == "multiplier" && !memory.multiplier && equals != std::string_view::npos) {
            if (!ReadFinite(text, value) || !(value > 0)) return "the multiplier must be a number above 0";
            memory.multiplier = value;
        } else if (key == "offset" && !memory.offsetMHz && equals != std::string_view::npos) {
            if (!ReadFinite(text, value)) return "the offset must be a number of MHz";
            memory.offsetMHz = value;
        } else {
            return "\"" + EscapedText(std::string(word)) +
                   "\" is neither multiplier= nor offset=, or says it again";
        }
    }
    return "";
}

BookLine ReadLine(std::string_view text) {
    BookLine line;
    LineReader reader(text);
    const std::string_view kind = reader.Word();
    if (kind != "memory" && kind != "band") {
        line.reason = "a line starts with memory or band";
        return line;
    }
    line.kind = kind == "band" ? BookLine::Kind::Band : BookLine::Kind::Memory;
    if (!reader.QuotedName(line.memory.name)) {
        line.reason = "the name stands between quotes, with \\\" for a quote and \\\\ for a backslash";
        return line;
    }
    if (auto refusal = NameRefusal(line.memory.name)) {
        line.reason = *refusal;
        return line;
    }
    if (!ReadFinite(reader.Word(), line.memory.frequency) || line.memory.frequency < 0) {
        line.reason = "the frequency must be a number of Hz, 0 or above";
        return line;
    }
    if (line.kind == BookLine::Kind::Band) {
        const Band* band = BandNamed(line.memory.name);
        if (!band) line.reason = "no band is named \"" + line.memory.name + "\"";
        else if (BandOf(line.memory.frequency) != band) line.reason = "the frequency lies outside the band";
        else if (!reader.AtEnd()) line.reason = "a band line ends after its frequency";
        return line;
    }
    line.reason = ReadProfile(reader, line.memory);
    return line;
}

}  // namespace

std::string MemoryBookPath(const std::string& settingsPath) {
    return CompanionFilePath(settingsPath, "memories");
}

std::string MemoryText(const Memory& memory) {
    std::string text = memory.name + ": " + FormatNumber(memory.frequency) + " Hz";
    if (memory.multiplier) text += ", multiplier " + FormatNumber(*memory.multiplier);
    if (memory.offsetMHz) text += ", offset " + FormatNumber(*memory.offsetMHz) + " MHz";
    return text;
}

std::string UnreadMemoryLineText(const std::string& path, const UnreadMemoryLine& line) {
    return EscapedText(path) + " line " + std::to_string(line.line) + ": " + EscapedText(line.text) +
           " ignored (" + line.reason + "); it is kept in the file as it is";
}

std::string NoSuchMemoryText(std::string_view name) {
    return "No memory is named \"" + EscapedText(std::string(name)) + "\".";
}

MemoryBook::MemoryBook(SharedState& state, Tuner& tuner) : state_(state), tuner_(tuner) {
    tuner_.tuned.add([this](const Tuning& tuning) { NoteTuned(tuning); });
    written_ = FileText();
}

void MemoryBook::NoteTuned(const Tuning& tuning) {
    if (tuning.result != TuneResult::Sent && tuning.result != TuneResult::Offline) return;
    if (const Band* band = BandOf(tuning.frequency)) lastUsed_[band->name] = tuning.frequency;
}

MemoryBookLoad MemoryBook::Load(const std::string& path) {
    std::optional<std::string> text;
    try {
        text = path.empty() ? std::nullopt : ReadRegularFileText(path);
        if (text)
            if (const std::optional<std::string> why = NotSettingsText(*text))
                throw AppError("Cannot read \"" + EscapedText(path) + "\": " + *why);
    } catch (const AppError& error) {
        // It may hold memories a person cannot easily write again.
        path_ = path;
        unread_ = true;
        throw AppError(std::string(error.what()) + ". " + UnreadFileKept);
    }
    path_ = path;
    unread_ = false;
    memories_.clear();
    lastUsed_.clear();
    unreadLines_.clear();
    load_ = {.existed = text.has_value()};
    const std::vector<std::string> lines =
        text ? TextLines(WithoutUtf8Mark(*text)) : std::vector<std::string>{};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        BookLine read = ReadLine(line);
        if (read.reason.empty() && read.kind == BookLine::Kind::Memory && ChannelOf(read.memory.name))
            read.reason = "a memory of that name is above";
        if (read.reason.empty() && read.kind == BookLine::Kind::Band &&
            lastUsed_.contains(BandNamed(read.memory.name)->name))
            read.reason = "that band is above";
        if (!read.reason.empty()) {
            load_.unread.push_back({i + 1, line, read.reason});
            unreadLines_.push_back(line);
        } else if (read.kind == BookLine::Kind::Band) {
            lastUsed_[BandNamed(read.memory.name)->name] = read.memory.frequency;
        } else {
            memories_.push_back(std::move(read.memory));
        }
    }
    written_ = FileText();
    return load_;
}

std::vector<std::string> MemoryBook::UnreadTexts() const {
    std::vector<std::string> texts;
    for (const UnreadMemoryLine& line : load_.unread) texts.push_back(UnreadMemoryLineText(path_, line));
    return texts;
}

std::string MemoryBook::FileText() const {
    std::string text = FileHeader;
    for (const Memory& memory : memories_) {
        text += "memory " + Quoted(memory.name) + " " + FormatNumber(memory.frequency);
        if (memory.multiplier) text += " multiplier=" + FormatNumber(*memory.multiplier);
        if (memory.offsetMHz) text += " offset=" + FormatNumber(*memory.offsetMHz);
        text += "\n";
    }
    for (const Band& band : AmateurBands())
        if (const auto used = lastUsed_.find(band.name); used != lastUsed_.end())
            text += "band " + Quoted(band.name) + " " + FormatNumber(used->second) + "\n";
    for (const std::string& line : unreadLines_) text += line + "\n";
    return text;
}

void MemoryBook::WriteFile() {
    if (path_.empty()) return;
    if (unread_)
        throw AppError("Not saved: \"" + EscapedText(path_) + "\" could not be read at start. " +
                       UnreadFileKept);
    const std::string text = FileText();
    ReplaceFileMakingFolders(path_, text);
    written_ = text;
}

std::optional<std::size_t> MemoryBook::ChannelOf(std::string_view name) const {
    for (std::size_t i = 0; i < memories_.size(); ++i)
        if (SameName(memories_[i].name, name)) return i + 1;
    return std::nullopt;
}

MemorySave MemoryBook::Save(const std::string& name, bool withMultiplierAndOffset) {
    if (auto refusal = NameRefusal(name)) return {MemorySaveOutcome::Refused, 0, *refusal};
    Memory memory{.name = name, .frequency = tuner_.Frequency()};
    if (withMultiplierAndOffset) {
        memory.multiplier = state_.multiplier;
        memory.offsetMHz = state_.offsetMHz;
    }
    if (const auto channel = ChannelOf(name)) {
        memories_[*channel - 1] = std::move(memory);
        return {MemorySaveOutcome::Replaced, *channel, ""};
    }
    memories_.push_back(std::move(memory));
    return {MemorySaveOutcome::Added, memories_.size(), ""};
}

bool MemoryBook::Remove(std::string_view name) {
    const auto channel = ChannelOf(name);
    if (!channel) return false;
    memories_.erase(memories_.begin() + static_cast<std::ptrdiff_t>(*channel - 1));
    return true;
}

MemoryRecall MemoryBook::Recall(std::string_view name) {
    const auto channel = ChannelOf(name);
    return channel ? RecallChannel(*channel) : MemoryRecall{};
}

MemoryRecall MemoryBook::RecallChannel(std::size_t channel) {
    if (channel < 1 || channel > memories_.size()) return {};
    // A copy: a listener of the tuning may change the list.
    return Tune(Memory(memories_[channel - 1]));
}

MemoryRecall MemoryBook::Tune(const Memory& memory) {
    if (tuner_.Busy()) return {true, TuneResult::Busy};
    const double multiplier = state_.multiplier;
    const double offsetMHz = state_.offsetMHz;
    const double output = state_.outputFrequency;
    const auto restore = [&] {
        state_.multiplier = multiplier;
        state_.offsetMHz = offsetMHz;
        state_.outputFrequency = output;
    };
    state_.multiplier = memory.multiplier.value_or(multiplier);
    state_.offsetMHz = memory.offsetMHz.value_or(offsetMHz);
    try {
        const TuneResult result = tuner_.TuneTo(memory.frequency);
        if (result == TuneResult::NotSupported) restore();
        return {true, result};
    } catch (...) {
        restore();
        throw;
    }
}

double MemoryBook::LastUsed(const Band& band) const {
    const auto used = lastUsed_.find(band.name);
    return used == lastUsed_.end() ? band.startHz : used->second;
}

TuneResult MemoryBook::RecallBand(const Band& band) { return tuner_.TuneTo(LastUsed(band)); }
