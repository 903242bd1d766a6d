#include "remote/RigctlProtocol.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <iterator>
#include <span>
#include <utility>
#include <vector>

namespace {

// Hamlib's error numbers; the client shows each with its own text. Those it
// takes for a broken link (-5 to -8, -13, -14) are never sent: it would
// open the connection again and lose the error on the way.
constexpr int InvalidParameter = -1;  // "Invalid parameter"
constexpr int NotImplemented = -4;    // "Feature not implemented"
constexpr int Rejected = -9;          // "Command rejected by the rig"
constexpr int NotAvailable = -11;     // "Feature not available"
constexpr int OutOfDomain = -17;      // "Argument out of domain of func"
constexpr int NotPoweredOn = -20;     // "Rig is not powered on"

enum class Command {
    SetFreq, GetFreq, SetMode, GetMode, SetVfo, GetVfo, SetSplitVfo, GetSplitVfo,
    SetPtt, GetPtt, SetSplitFreq, GetSplitFreq, SetSplitMode, GetSplitMode,
    SetPowerstat, GetPowerstat, GetVfoInfo, GetInfo, GetRigInfo, DumpState, DumpCaps,
    ChkVfo, SetLockMode, GetLockMode, SetMem, GetMem, Quit,
};

// Whether a command may name its VFO before its own arguments, as clients
// that always name one send it.
enum class VfoWord { None, Optional, Required };

}  // namespace

struct RigctlCommand {
    char brief;             // the one-character form; 0: the long form only
    std::string_view name;  // the long form without its backslash
    Command command;
    std::size_t arguments;  // not counting the VFO
    VfoWord vfo;
};

namespace {

constexpr RigctlCommand Commands[] = {
    {'F', "set_freq", Command::SetFreq, 1, VfoWord::Optional},
    {'f', "get_freq", Command::GetFreq, 0, VfoWord::Optional},
    {'M', "set_mode", Command::SetMode, 2, VfoWord::Optional},
    {'m', "get_mode", Command::GetMode, 0, VfoWord::Optional},
    {'V', "set_vfo", Command::SetVfo, 1, VfoWord::None},
    {'v', "get_vfo", Command::GetVfo, 0, VfoWord::None},
    {'S', "set_split_vfo", Command::SetSplitVfo, 2, VfoWord::Optional},
    {'s', "get_split_vfo", Command::GetSplitVfo, 0, VfoWord::Optional},
    {'T', "set_ptt", Command::SetPtt, 1, VfoWord::Optional},
    {'t', "get_ptt", Command::GetPtt, 0, VfoWord::Optional},
    {'I', "set_split_freq", Command::SetSplitFreq, 1, VfoWord::Optional},
    {'i', "get_split_freq", Command::GetSplitFreq, 0, VfoWord::Optional},
    {'X', "set_split_mode", Command::SetSplitMode, 2, VfoWord::Optional},
    {'x', "get_split_mode", Command::GetSplitMode, 0, VfoWord::Optional},
    {'\x87', "set_powerstat", Command::SetPowerstat, 1, VfoWord::None},
    {'\x88', "get_powerstat", Command::GetPowerstat, 0, VfoWord::None},
    {'\xf3', "get_vfo_info", Command::GetVfoInfo, 0, VfoWord::Required},
    {'_', "get_info", Command::GetInfo, 0, VfoWord::None},
    {'\xf5', "get_rig_info", Command::GetRigInfo, 0, VfoWord::None},
    {'\x8f', "dump_state", Command::DumpState, 0, VfoWord::None},
    {'1', "dump_caps", Command::DumpCaps, 0, VfoWord::None},
    {'\xf0', "chk_vfo", Command::ChkVfo, 0, VfoWord::None},
    {'\xa2', "set_lock_mode", Command::SetLockMode, 1, VfoWord::None},
    {'\xa3', "get_lock_mode", Command::GetLockMode, 0, VfoWord::None},
    {'E', "set_mem", Command::SetMem, 1, VfoWord::Optional},
    {'e', "get_mem", Command::GetMem, 0, VfoWord::Optional},
    {'q', "quit", Command::Quit, 0, VfoWord::None},
    {'Q', "quit", Command::Quit, 0, VfoWord::None},
};

// The modes as Hamlib 4.5 spells them, and the other names it reads for some.
constexpr std::string_view Modes[] = {
    "AM",     "CW",     "USB",     "LSB",     "RTTY",    "FM",      "WFM",    "CWR",
    "RTTYR",  "AMS",    "PKTLSB",  "PKTUSB",  "FM-D",    "ECSSUSB", "ECSSLSB", "FAX",
    "SAM",    "SAL",    "SAH",     "DSB",     "FMN",     "AM-D",    "P25",    "D-STAR",
    "DPMR",   "NXDN-VN", "NXDN-N", "DCR",     "AMN",     "PSK",     "PSKR",   "C4FM",
    "PKTFMN", "SPEC",   "CWN",     "IQ",      "ISBUSB",  "ISBLSB",
};

struct ModeAlias {
    std::string_view alias;
    std::string_view mode;
};
constexpr ModeAlias ModeAliases[] = {{"CW-R", "CWR"},     {"RTTY-R", "RTTYR"}, {"PKTFM", "FM-D"},
                                     {"PKTAM", "AM-D"},   {"USB-D", "PKTUSB"}, {"LSB-D", "PKTLSB"}};

// The passband a mode is set with when the client asks for its normal one,
// and the value that keeps the passband as it is.
constexpr long NormalPassband = 2400;
constexpr long NormalPassbandWord = 0;
constexpr long KeepPassband = -1;

constexpr std::string_view Vfos[] = {
    "VFOA", "VFOB", "VFOC", "currVFO", "VFO", "MEM", "Main", "Sub", "TX", "RX",
    "MainA", "MainB", "MainC", "SubA", "SubB", "SubC",
};

// The names the synthesizer's one VFO goes by: it is the current one, the
// main one, and the one that receives and transmits.
constexpr std::string_view OurVfos[] = {"VFOA", "currVFO", "VFO", "Main", "RX", "TX"};

// Who we are in the answers that name the rig, and the version of these
// answers' layout (a date and a number, as the daemon's own backends write
// theirs).
constexpr std::string_view ModelName = "SI570 synthesizer";
constexpr std::string_view MakerName = "Kelvane";
constexpr std::string_view LayoutVersion = "20261216.0";

// What the network backend reads when it opens, line by line: protocol 1;
// the client's own model number ("NET rigctl"); no ITU region; the receive
// and the transmit range (from, to, modes AM to RTTYR, no power levels,
// VFO A, no antenna), each list closed by zeros; a 1 Hz tuning step and a
// 2400 Hz filter for those modes; no RIT, XIT, IF shift, announcements,
// preamplifier or attenuator; no functions, levels or parameters; then
// settings up to "done". The synthesizer's output spans about 3.45 to
// 1417.5 MHz, but the operator's frequency is the output before multiplier
// and offset, so the ranges are generous; the client holds no frequency
// against them anyway.
constexpr std::string_view DumpStateText =
    "1\n"
    "2\n"
    "0\n"
    "0.000000 2000000000.000000 0x1ff -1 -1 0x1 0x0\n"
    "0 0 0 0 0 0 0\n"
    "0.000000 2000000000.000000 0x1ff -1 -1 0x1 0x0\n"
    "0 0 0 0 0 0 0\n"
    "0x1ff 1\n"
    "0 0\n"
    "0x1ff 2400\n"
    "0 0\n"
    "0\n"
    "0\n"
    "0\n"
    "0\n"
    "0\n"
    "0\n"
    "0\n"
    "0\n"
    "0\n"
    "0\n"
    "0\n"
    "0\n"
    "vfo_ops=0x0\n"
    "ptt_type=0x1\n"
    "targetable_vfo=0x0\n"
    "has_set_vfo=1\n"
    "has_get_vfo=1\n"
    "has_set_freq=1\n"
    "has_get_freq=1\n"
    "has_set_conf=0\n"
    "has_get_conf=0\n"
    "has_power2mW=0\n"
    "has_mW2power=0\n"
    "timeout=0\n"
    "done\n";

}  // namespace

// One command's outcome, before it is written in the plain or an extended
// form.
struct RigctlAnswer {
    struct Value {
        std::string_view key;  // what the extended forms call it
        std::string text;
    };

    int code = 0;               // Hamlib's error number, 0 for success
    std::vector<Value> values;  // what a get returns, in order
    // Instead of values: lines of text, each ended by a line end.
    std::string block;
    // The plain form ends the block with a report too, so that a reader
    // knows where it ends.
    bool reportAfterBlock = false;
};

namespace {

std::string ReportLine(int code) { return "RPRT " + std::to_string(code) + "\n"; }

int Code(RigResult result) {
    switch (result) {
        case RigResult::Ok: return 0;
        case RigResult::NotSupported: return OutOfDomain;
        case RigResult::Busy: return Rejected;
        case RigResult::DeviceError: return NotPoweredOn;
        case RigResult::NoSuchMemory: return InvalidParameter;
    }
    return Rejected;
}

RigctlAnswer Report(int code) { return {code, {}, {}, false}; }

RigctlAnswer Values(std::vector<RigctlAnswer::Value> values) { return {0, std::move(values), {}, false}; }

RigctlAnswer Block(std::string text, bool reportAfterBlock) {
    return {0, {}, std::move(text), reportAfterBlock};
}

std::string PlainForm(const RigctlAnswer& answer) {
    if (answer.code != 0) return ReportLine(answer.code);
    if (!answer.block.empty()) return answer.block + (answer.reportAfterBlock ? ReportLine(0) : "");
    if (answer.values.empty()) return ReportLine(0);
    std::string text;
    for (const RigctlAnswer::Value& value : answer.values) {
        text += value.text;
        text += '\n';
    }
    return text;
}

// The command's long name and its arguments as sent, then each value under
// its name, then the report, each item followed by the separator but the
// last, which ends the line. A block goes in as it is.
std::string ExtendedForm(const RigctlAnswer& answer, std::string_view echo, char separator) {
    std::string text(echo);
    text += separator;
    text += answer.block;
    for (const RigctlAnswer::Value& value : answer.values) {
        text += value.key;
        text += ": ";
        text += value.text;
        text += separator;
    }
    return text + ReportLine(answer.code);
}

// The separator a command's first character asks for: the extended answer,
// its items ended by that character, "+" by a line end; 0 for a character
// that starts a command itself, or a comment.
char Separator(char c) {
    if (c == '+') return '\n';
    const bool punctuation = std::ispunct(static_cast<unsigned char>(c)) != 0;
    return punctuation && std::string_view("\\_#()").find(c) == std::string_view::npos ? c : 0;
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Between words: blanks, and the NUL some clients send beside a command.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\0'; }

bool EndsWord(char c) { return IsBlank(c) || IsLineEnd(c); }

const RigctlCommand* FindBrief(char brief) {
    const auto found = std::find_if(std::begin(Commands), std::end(Commands),
                                    [&](const RigctlCommand& c) { return c.brief != 0 && c.brief == brief; });
    return found == std::end(Commands) ? nullptr : &*found;
}

const RigctlCommand* FindLong(std::string_view name) {
    const auto found = std::find_if(std::begin(Commands), std::end(Commands),
                                    [&](const RigctlCommand& c) { return c.name == name; });
    return found == std::end(Commands) ? nullptr : &*found;
}

template <std::size_t N>
bool OneOf(std::string_view word, const std::string_view (&tokens)[N]) {
    return std::find(std::begin(tokens), std::end(tokens), word) != std::end(tokens);
}

// The command's name and its words as sent, but a VFO word under the name
// rigctld gives the VFO it reads it as: "RX" is the current one.
std::string Echo(const RigctlCommand& command, std::span<const std::string_view> words,
                 bool vfoNamed) {
    std::string echo(command.name);
    echo += ':';
    for (std::size_t n = 0; n < words.size(); ++n) {
        echo += ' ';
        echo += vfoNamed && n == 0 && words[n] == "RX" ? "currVFO" : words[n];
    }
    return echo;
}

// 0 for a VFO word that names the synthesizer's one VFO, an error code for
// any other.
int VfoRefusal(std::string_view word) {
    if (!OneOf(word, Vfos)) return InvalidParameter;
    return OneOf(word, OurVfos) ? 0 : NotAvailable;  // another VFO is split operation
}

// A number as a client may write it, with a sign ("+14074000").
std::string_view Unsigned(std::string_view text) {
    if (text.size() > 1 && text[0] == '+') text.remove_prefix(1);
    return text;
}

// A frequency in Hz as the client writes it ("14074000.000000"), never
// negative, infinite or not a number.
bool ReadFrequency(std::string_view text, double& hz) {
    text = Unsigned(text);
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, hz);
    if (error != std::errc() || stop != end || !std::isfinite(hz) || hz < 0) return false;
    hz += 0.0;  // no minus zero
    return true;
}

bool ReadInteger(std::string_view text, long& value) {
    text = Unsigned(text);
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end;
}

std::string Hertz(double wholeHz) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.0f", wholeHz);
    return digits;
}

// Whole hertz, so that a frequency set and read back compare equal; false
// for one no answer can carry.
bool FrequencyText(double hz, std::string& text) {
    if (!(std::fabs(hz) < 1e15)) return false;
    text = Hertz(std::round(hz) + 0.0);
    return true;
}

// The checksum a client verifies the rig information with: CRC-32 as zip
// files use it.
std::uint32_t Crc32(std::string_view text) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : text) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A whole number from 0 to `highest`: a switch ("0", "1") or a choice.
bool ReadChoice(std::string_view text, long highest, long& value) {
    return ReadInteger(text, value) && value >= 0 && value <= highest;
}

// The mode as Hamlib spells it, for a name it reads; empty for any other.
std::string_view ModeNamed(std::string_view name) {
    if (OneOf(name, Modes)) return name;
    for (const ModeAlias& alias : ModeAliases)
        if (alias.alias == name) return alias.mode;
    return {};
}

// The state of every VFO in one block, closed by its checksum and an empty
// line.
std::string RigInfoText(const std::string& frequency, const RigctlMode& mode) {
    std::string text = "VFO=VFOA Freq=" + frequency + " Mode=" + mode.name +
                       " Width=" + std::to_string(mode.passband) + " RX=1 TX=1\n";
    text += "Split=0 SatMode=0\n";
    text += "Rig=" + std::string(ModelName) + "\n";
    text += "App=" + std::string(MakerName) + "\n";
    text += "Version=" + std::string(LayoutVersion) + "\n";
    char crc[24];
    std::snprintf(crc, sizeof crc, "CRC=0x%08x\n\n", static_cast<unsigned>(Crc32(text)));
    return text + crc;
}

// What the rig can do, in the layout of the daemon's capability dump: one
// VFO in USB over the frequencies the synthesizer reaches, keyed by the
// device's RX/TX line, no split. Lines for features it lacks are left out.
std::string CapsText(FrequencyRange range) {
    std::string ranges;
    if (range.lowest <= range.highest)
        ranges = "\t" + Hertz(std::ceil(range.lowest)) + " Hz - " + Hertz(std::floor(range.highest)) +
                 " Hz\n\t\tVFO list: VFOA \n\t\tMode list: USB \n";
    std::string text = "Caps dump for model: 2\n";
    text += "Model name:\t" + std::string(ModelName) + "\n";
    text += "Mfg name:\t" + std::string(MakerName) + "\n";
    text += "Backend version:\t" + std::string(LayoutVersion) + "\n";
    text +=
        "Backend status:\tStable\n"
        "Rig type:\tOther \n"
        "PTT type:\tRig capable\n"
        "DCD type:\tNone\n"
        "Port type:\tUSB\n"
        "Has targetable VFO: N\n"
        "Has async data support: N\n"
        "Mode list: USB \n"
        "VFO list: VFOA \n";
    text += "TX ranges #1 for " + std::string(ModelName) + ":\n" + ranges;
    text += "RX ranges #1 for " + std::string(ModelName) + ":\n" + ranges;
    text +=
        "Tuning steps:\n"
        "\t1.0 Hz:   \tUSB \n"
        "Filters:\n"
        "\t2.4000 kHz:   \tUSB \n"
        "Can set Frequency:\tY\n"
        "Can get Frequency:\tY\n"
        "Can set Mode:\tY\n"
        "Can get Mode:\tY\n"
        "Can set VFO:\tY\n"
        "Can get VFO:\tY\n"
        "Can set PTT:\tY\n"
        "Can get PTT:\tY\n"
        "Can set Split Freq:\tN\n"
        "Can get Split Freq:\tN\n"
        "Can set Split Mode:\tN\n"
        "Can get Split Mode:\tN\n"
        "Can set Split VFO:\tY\n"
        "Can get Split VFO:\tY\n"
        "Can set Power Stat:\tY\n"
        "Can get Power Stat:\tY\n"
        "Can set Mem:\tY\n"
        "Can get Mem:\tY\n"
        "Can get Info:\tY\n"
        "\n"
        "Overall backend warnings: 0   \n";
    return text;
}

}  // namespace

RigctlSession::RigctlSession(Rig& rig) : rig_(rig), mode_(ownMode_) {}

RigctlSession::RigctlSession(Rig& rig, RigctlMode& mode) : rig_(rig), mode_(mode) {}

// What ParseNext found from `at_` on.
struct RigctlSession::Parsed {
    enum class Kind {
        Nothing,     // no command yet: what came (blanks, comments) is used up to `end`
        Incomplete,  // a command has begun and waits for more
        Command,     // a whole command, or one that cannot be: `refusal` says why
    };
    Kind kind = Kind::Nothing;
    std::size_t start = 0;          // where the command begins
    std::size_t end = 0;            // how far it used the input
    bool skipsLine = false;         // the rest of the line is to be dropped
    char separator = 0;             // the extended answer's, 0 for the plain one
    const RigctlCommand* command = nullptr;
    std::vector<std::string_view> words{};  // after the command: its VFO, if named, and arguments
    bool vfoNamed = false;
    int refusal = 0;                // an error code instead of running it
};

namespace {

enum class WordState { Whole, LineEnd, NoneYet, Begun, TooLong };

// The next word on the line from `at`, which it moves past the word.
WordState NextWord(std::string_view input, std::size_t& at, std::string_view& word) {
    while (at < input.size() && IsBlank(input[at])) ++at;
    if (at == input.size()) return WordState::NoneYet;
    if (IsLineEnd(input[at])) return WordState::LineEnd;
    std::size_t end = at;
    while (end < input.size() && !EndsWord(input[end]) && end - at <= RigctlMaxWordLength) ++end;
    if (end - at > RigctlMaxWordLength) return WordState::TooLong;
    if (end == input.size()) return WordState::Begun;
    word = input.substr(at, end - at);
    at = end;
    return WordState::Whole;
}

}  // namespace

RigctlSession::Parsed RigctlSession::ParseNext() const {
    using Kind = Parsed::Kind;
    const std::string_view input(pending_);
    std::size_t i = at_;
    if (skippingLine_) {
        while (i < input.size() && !IsLineEnd(input[i])) ++i;
        return {.kind = Kind::Nothing, .end = i, .skipsLine = i == input.size()};
    }
    // Brackets before a command are passed over, as rigctld does.
    while (i < input.size() && (EndsWord(input[i]) || input[i] == '(' || input[i] == ')')) ++i;
    if (i == input.size()) return {.kind = Kind::Nothing, .end = i};
    if (input[i] == '#') return {.kind = Kind::Nothing, .end = i, .skipsLine = true};

    Parsed parsed{.kind = Kind::Command, .start = i};
    const auto refused = [&](int code, std::size_t end, bool skipsLine = false) {
        parsed.refusal = code;
        parsed.end = end;
        parsed.skipsLine = skipsLine;
        return parsed;
    };
    parsed.separator = Separator(input[i]);
    if (parsed.separator != 0) ++i;
    if (i == input.size()) return {.kind = Kind::Incomplete};
    if (EndsWord(input[i])) return {.kind = Kind::Nothing, .end = i};  // a prefix alone
    if (input[i] == '\\') {
        std::size_t end = i + 1;
        std::string_view name;
        switch (NextWord(input, end, name)) {
            case WordState::Whole: break;
            case WordState::Begun: return {.kind = Kind::Incomplete};
            case WordState::TooLong: return refused(InvalidParameter, end, true);
            case WordState::LineEnd:
            case WordState::NoneYet: return refused(NotImplemented, end);
        }
        parsed.command = FindLong(name);
        i = end;
    } else if ((parsed.command = FindBrief(input[i]))) {
        ++i;
    } else {
        // Answered once for the whole word, not once for each of its letters.
        std::string_view word;
        switch (NextWord(input, i, word)) {
            case WordState::Begun: return {.kind = Kind::Incomplete};
            case WordState::TooLong: return refused(NotImplemented, i, true);
            default: return refused(NotImplemented, i);
        }
    }
    if (!parsed.command) return refused(NotImplemented, i);

    const RigctlCommand& command = *parsed.command;
    if (command.vfo != VfoWord::None) {
        std::size_t end = i;
        std::string_view word;
        const WordState state = NextWord(input, end, word);
        const bool needsMore = command.arguments > 0 || command.vfo == VfoWord::Required;
        if (state == WordState::Begun || (state == WordState::NoneYet && needsMore))
            return {.kind = Kind::Incomplete};
        if (state == WordState::TooLong) return refused(InvalidParameter, end, true);
        if (state == WordState::Whole && (command.vfo == VfoWord::Required || OneOf(word, Vfos))) {
            parsed.words.push_back(word);
            parsed.vfoNamed = true;
            i = end;
        } else if (command.vfo == VfoWord::Required) {
            return refused(InvalidParameter, i);
        }
    }
    for (std::size_t n = 0; n < command.arguments; ++n) {
        std::string_view word;
        switch (NextWord(input, i, word)) {
            case WordState::Whole: parsed.words.push_back(word); break;
            case WordState::NoneYet:
            case WordState::Begun: return {.kind = Kind::Incomplete};
            // Not read from the next line, as rigctld would: a client that
            // left it out gets its error now rather than an answer to a
            // line it meant as a command of its own.
            case WordState::LineEnd: return refused(InvalidParameter, i);
            case WordState::TooLong: return refused(InvalidParameter, i, true);
        }
    }
    parsed.end = i;
    return parsed;
}

void RigctlSession::Receive(std::string_view data) {
    // What was used goes now and then, not at every command of a flood.
    if (at_ > RigctlMaxWordLength) {
        pending_.erase(0, at_);
        at_ = 0;
    }
    pending_.append(data);
}

bool RigctlSession::RunNext(std::string& sent, std::string& answer) {
    while (!closing_) {
        const Parsed parsed = ParseNext();
        if (parsed.kind == Parsed::Kind::Incomplete) return false;
        at_ = parsed.end;
        skippingLine_ = parsed.skipsLine;
        if (parsed.kind == Parsed::Kind::Nothing) {
            if (at_ == pending_.size()) return false;
            continue;
        }
        sent = pending_.substr(parsed.start, parsed.end - parsed.start);
        while (!sent.empty() && EndsWord(sent.back())) sent.pop_back();
        answer = Answer(parsed);
        return true;
    }
    return false;
}

std::string RigctlSession::HandleLine(std::string_view line) {
    Receive(line);
    Receive("\n");
    std::string answers;
    for (std::string sent, answer; RunNext(sent, answer);) answers += answer;
    return answers;
}

std::string RigctlSession::Answer(const Parsed& parsed) {
    if (!parsed.command) return ReportLine(parsed.refusal);
    const std::span<const std::string_view> words(parsed.words);
    RigctlAnswer answer = Report(parsed.refusal);
    if (parsed.refusal == 0) {
        const int vfo = parsed.vfoNamed ? VfoRefusal(words[0]) : 0;
        answer = vfo != 0 ? Report(vfo) : Run(*parsed.command, words.subspan(parsed.vfoNamed ? 1 : 0));
    }
    if (closing_) return {};
    if (parsed.separator == 0) return PlainForm(answer);
    return ExtendedForm(answer, Echo(*parsed.command, words, parsed.vfoNamed), parsed.separator);
}

RigctlAnswer RigctlSession::Run(const RigctlCommand& command, std::span<const std::string_view> arguments) {
    const std::string_view first = arguments.empty() ? std::string_view() : arguments[0];
    const std::string_view second = arguments.size() > 1 ? arguments[1] : std::string_view();

    switch (command.command) {
        case Command::SetFreq: {
            double hz = 0;
            if (!ReadFrequency(first, hz)) return Report(InvalidParameter);
            return Report(Code(rig_.SetFrequency(hz)));
        }
        case Command::GetFreq: {
            std::string hz;
            if (!FrequencyText(rig_.Frequency(), hz)) return Report(Rejected);
            return Values({{"Frequency", hz}});
        }
        case Command::SetMode: {
            // The synthesizer has no mode: it is kept for the clients to read back.
            const std::string_view mode = ModeNamed(first);
            long passband = 0;
            if (mode.empty() || !ReadInteger(second, passband) || passband < KeepPassband)
                return Report(InvalidParameter);
            if (mode_.locked) return Report(0);
            mode_.name = mode;
            if (passband != KeepPassband)
                mode_.passband = passband == NormalPassbandWord ? NormalPassband : passband;
            return Report(0);
        }
        case Command::GetMode:
            return Values({{"Mode", mode_.name}, {"Passband", std::to_string(mode_.passband)}});
        case Command::SetVfo:
            if (!OneOf(first, Vfos)) return Report(InvalidParameter);
            return Report(OneOf(first, OurVfos) ? 0 : NotAvailable);
        case Command::GetVfo:
            return Values({{"VFO", "VFOA"}});
        case Command::SetSplitVfo: {
            long split = 0;
            if (!OneOf(second, Vfos) || !ReadChoice(first, 1, split)) return Report(InvalidParameter);
            return Report(split == 0 ? 0 : NotAvailable);
        }
        case Command::GetSplitVfo:
            return Values({{"Split", "0"}, {"TX VFO", "VFOA"}});
        case Command::SetPtt: {
            // 2 and 3 key from the microphone or the data input: both transmit.
            long ptt = 0;
            if (!ReadChoice(first, 3, ptt)) return Report(InvalidParameter);
            const bool transmit = ptt != 0;
            const RigResult result = rig_.SetPtt(transmit);
            if (result == RigResult::Ok) keyed_ = transmit;
            return Report(Code(result));
        }
        case Command::GetPtt:
            return Values({{"PTT", rig_.Ptt() ? "1" : "0"}});
        case Command::SetSplitFreq:
        case Command::GetSplitFreq:
        case Command::SetSplitMode:
        case Command::GetSplitMode:
            return Report(NotAvailable);  // one frequency, no split
        case Command::SetPowerstat:
        {
            // It is on while it answers; switching off is up to its owner.
            long on = 0;
            if (!ReadChoice(first, 1, on)) return Report(InvalidParameter);
            return Report(on == 1 ? 0 : NotAvailable);
        }
        case Command::GetPowerstat:
            return Values({{"Power Status", "1"}});
        case Command::GetVfoInfo: {
            std::string hz;
            if (!FrequencyText(rig_.Frequency(), hz)) return Report(Rejected);
            return Values({{"Freq", hz},
                           {"Mode", mode_.name},
                           {"Width", std::to_string(mode_.passband)},
                           {"Split", "0"},
                           {"SatMode", "0"}});
        }
        case Command::GetInfo:
            return Values({{"Info", std::string(ModelName)}});
        case Command::GetRigInfo: {
            std::string hz;
            if (!FrequencyText(rig_.Frequency(), hz)) return Report(Rejected);
            return Block(RigInfoText(hz, mode_), false);
        }
        case Command::DumpState:
            return Block(std::string(DumpStateText), false);
        case Command::DumpCaps:
            return Block(CapsText(rig_.Range()), true);
        case Command::ChkVfo:
            return Values({{"ChkVFO", "0"}});  // no VFO needed before each command's own
        case Command::SetLockMode: {
            // While locked, a mode set is taken and changes nothing, so that one
            // program keeps the mode another would flip.
            long locked = 0;
            if (!ReadChoice(first, 1, locked)) return Report(InvalidParameter);
            mode_.locked = locked == 1;
            return Report(0);
        }
        case Command::GetLockMode:
            return Values({{"Locked", mode_.locked ? "1" : "0"}});
        case Command::SetMem: {
            // The memory book's entries, from 1 in its list's order.
            long channel = 0;
            if (!ReadInteger(first, channel)) return Report(InvalidParameter);
            return Report(Code(rig_.SetMemory(channel)));
        }
        case Command::GetMem:
            return Values({{"Memory#", std::to_string(rig_.Memory())}});
        case Command::Quit:
            closing_ = true;
            return Report(0);
    }
    return Report(NotImplemented);
}
