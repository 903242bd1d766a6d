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
    ChkVfo, SetLockMode, GetLockMode, Quit,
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
    {0, "dump_state", Command::DumpState, 0, VfoWord::None},
    {'1', "dump_caps", Command::DumpCaps, 0, VfoWord::None},
    {0, "chk_vfo", Command::ChkVfo, 0, VfoWord::None},
    {0, "set_lock_mode", Command::SetLockMode, 1, VfoWord::None},
    {0, "get_lock_mode", Command::GetLockMode, 0, VfoWord::None},
    {'q', "quit", Command::Quit, 0, VfoWord::None},
    {'Q', "quit", Command::Quit, 0, VfoWord::None},
};

constexpr std::string_view Modes[] = {
    "USB", "LSB", "CW", "CWR", "RTTY", "RTTYR", "AM", "FM", "WFM", "AMS",
    "PKTLSB", "PKTUSB", "PKTFM", "ECSSUSB", "ECSSLSB", "FA", "SAM", "SAL", "SAH", "DSB",
};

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

// The separator an extended form's first character asks for; 0 for the
// plain form.
char Separator(std::string_view word) {
    if (word.empty()) return 0;
    switch (word[0]) {
        case '+': return '\n';
        case ';':
        case '|':
        case ',': return word[0];
        default: return 0;
    }
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsSpace(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !IsSpace(line[i])) ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

const RigctlCommand* Find(std::string_view word) {
    const auto found = std::find_if(std::begin(Commands), std::end(Commands), [&](const RigctlCommand& c) {
        if (word.size() > 1 && word[0] == '\\') return word.substr(1) == c.name;
        return word.size() == 1 && c.brief != 0 && word[0] == c.brief;
    });
    return found == std::end(Commands) ? nullptr : &*found;
}

template <std::size_t N>
bool OneOf(std::string_view word, const std::string_view (&tokens)[N]) {
    return std::find(std::begin(tokens), std::end(tokens), word) != std::end(tokens);
}

std::string Echo(const RigctlCommand& command, std::span<const std::string_view> arguments) {
    std::string echo(command.name);
    echo += ':';
    for (std::string_view argument : arguments) {
        echo += ' ';
        echo += argument;
    }
    return echo;
}

// Takes the VFO a command names before its own arguments, if it names one:
// 0 for the synthesizer's one VFO, an error code for any other.
int TakeVfo(const RigctlCommand& command, std::span<const std::string_view>& arguments) {
    const bool named = command.vfo == VfoWord::Required ||
                       (command.vfo == VfoWord::Optional && arguments.size() == command.arguments + 1 &&
                        OneOf(arguments[0], Vfos));
    if (!named) return 0;
    if (arguments.empty() || !OneOf(arguments[0], Vfos)) return InvalidParameter;
    const bool ours = OneOf(arguments[0], OurVfos);
    arguments = arguments.subspan(1);
    return ours ? 0 : NotAvailable;  // another VFO is split operation
}

// A frequency in Hz as the client writes it ("14074000.000000"), never
// negative, infinite or not a number.
bool ReadFrequency(std::string_view text, double& hz) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, hz);
    if (error != std::errc() || stop != end || !std::isfinite(hz) || hz < 0) return false;
    hz += 0.0;  // no minus zero
    return true;
}

bool ReadInteger(std::string_view text, long& value) {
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

// The state of every VFO in one block, closed by its checksum and an empty
// line.
std::string RigInfoText(const std::string& frequency) {
    std::string text = "VFO=VFOA Freq=" + frequency + " Mode=USB Width=2400 RX=1 TX=1\n";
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
        "Can get Info:\tY\n"
        "\n"
        "Overall backend warnings: 0   \n";
    return text;
}

}  // namespace

RigctlSession::RigctlSession(Rig& rig) : rig_(rig) {}

std::string RigctlSession::HandleLine(std::string_view line) {
    if (line.size() > RigctlMaxLineLength) return ReportLine(InvalidParameter);
    std::vector<std::string_view> words = Words(line);
    if (words.empty()) return {};
    const char separator = Separator(words[0]);
    if (separator != 0) words[0].remove_prefix(1);
    const RigctlCommand* command = Find(words[0]);
    if (!command) return ReportLine(NotImplemented);
    const std::span<const std::string_view> arguments(words.data() + 1, words.size() - 1);
    const RigctlAnswer answer = Run(*command, arguments);
    if (closing_) return {};
    if (separator == 0) return PlainForm(answer);
    return ExtendedForm(answer, Echo(*command, arguments), separator);
}

RigctlAnswer RigctlSession::Run(const RigctlCommand& command, std::span<const std::string_view> arguments) {
    if (const int refused = TakeVfo(command, arguments)) return Report(refused);
    if (arguments.size() != command.arguments) return Report(InvalidParameter);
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
            // The synthesizer has no mode; a known one is taken and ignored.
            long passband = 0;
            if (!OneOf(first, Modes) || !ReadInteger(second, passband) || passband < -1)
                return Report(InvalidParameter);
            return Report(0);
        }
        case Command::GetMode:
            return Values({{"Mode", "USB"}, {"Passband", "2400"}});
        case Command::SetVfo:
            return Report(OneOf(first, Vfos) ? 0 : InvalidParameter);
        case Command::GetVfo:
            return Values({{"VFO", "VFOA"}});
        case Command::SetSplitVfo:
            if (!OneOf(second, Vfos) || (first != "0" && first != "1")) return Report(InvalidParameter);
            return Report(first == "0" ? 0 : NotAvailable);
        case Command::GetSplitVfo:
            return Values({{"Split", "0"}, {"TX VFO", "VFOA"}});
        case Command::SetPtt: {
            // 2 and 3 key from the microphone or the data input: both transmit.
            if (first != "0" && first != "1" && first != "2" && first != "3") return Report(InvalidParameter);
            const bool transmit = first != "0";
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
            // It is on while it answers; switching off is up to its owner.
            if (first != "0" && first != "1") return Report(InvalidParameter);
            return Report(first == "1" ? 0 : NotAvailable);
        case Command::GetPowerstat:
            return Values({{"Power Status", "1"}});
        case Command::GetVfoInfo: {
            std::string hz;
            if (!FrequencyText(rig_.Frequency(), hz)) return Report(Rejected);
            return Values({{"Freq", hz}, {"Mode", "USB"}, {"Width", "2400"}, {"Split", "0"}, {"SatMode", "0"}});
        }
        case Command::GetInfo:
            return Values({{"Info", std::string(ModelName)}});
        case Command::GetRigInfo: {
            std::string hz;
            if (!FrequencyText(rig_.Frequency(), hz)) return Report(Rejected);
            return Block(RigInfoText(hz), false);
        }
        case Command::DumpState:
            return Block(std::string(DumpStateText), false);
        case Command::DumpCaps:
            return Block(CapsText(rig_.Range()), true);
        case Command::ChkVfo:
            return Values({{"ChkVFO", "0"}});  // no VFO needed before each command's own
        case Command::SetLockMode:
            // The mode never changes, so the lock holds nothing; it only reads back.
            if (first != "0" && first != "1") return Report(InvalidParameter);
            modeLocked_ = first == "1";
            return Report(0);
        case Command::GetLockMode:
            return Values({{"Locked", modeLocked_ ? "1" : "0"}});
        case Command::Quit:
            closing_ = true;
            return Report(0);
    }
    return Report(NotImplemented);
}

bool RigctlLineSplitter::NextLine(std::string& line) {
    constexpr std::size_t TooLong = RigctlMaxLineLength + 1;
    for (;;) {
        const std::size_t end = input_.find('\n', start_);
        if (skipping_) {
            if (end == std::string::npos) {
                input_.clear();
                start_ = 0;
                return false;
            }
            start_ = end + 1;
            skipping_ = false;
            continue;
        }
        if (end == std::string::npos) {
            // The last character may be the CR of a line that is not too long.
            if (input_.size() - start_ <= TooLong) {
                input_.erase(0, start_);
                start_ = 0;
                return false;
            }
            line.assign(input_, start_, TooLong);
            input_.clear();
            start_ = 0;
            skipping_ = true;
            return true;
        }
        line.assign(input_, start_, end - start_);
        start_ = end + 1;
        if (line.ends_with('\r')) line.pop_back();
        if (line.size() > TooLong) line.resize(TooLong);
        return true;
    }
}
