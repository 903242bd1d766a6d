#include "remote/RigctlProtocol.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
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
    SetPtt, GetPtt, GetPowerstat, DumpState, ChkVfo, GetLockMode, Quit,
};

struct CommandName {
    char brief;             // the one-character form; 0: the long form only
    std::string_view name;  // the long form without its backslash
    Command command;
    std::size_t arguments;
};

constexpr CommandName Commands[] = {
    {'F', "set_freq", Command::SetFreq, 1},
    {'f', "get_freq", Command::GetFreq, 0},
    {'M', "set_mode", Command::SetMode, 2},
    {'m', "get_mode", Command::GetMode, 0},
    {'V', "set_vfo", Command::SetVfo, 1},
    {'v', "get_vfo", Command::GetVfo, 0},
    {'S', "set_split_vfo", Command::SetSplitVfo, 2},
    {'s', "get_split_vfo", Command::GetSplitVfo, 0},
    {'T', "set_ptt", Command::SetPtt, 1},
    {'t', "get_ptt", Command::GetPtt, 0},
    {'\x88', "get_powerstat", Command::GetPowerstat, 0},
    {0, "dump_state", Command::DumpState, 0},
    {0, "chk_vfo", Command::ChkVfo, 0},
    {0, "get_lock_mode", Command::GetLockMode, 0},
    {'q', "", Command::Quit, 0},
    {'Q', "", Command::Quit, 0},
};

constexpr std::string_view Modes[] = {
    "USB", "LSB", "CW", "CWR", "RTTY", "RTTYR", "AM", "FM", "WFM", "AMS",
    "PKTLSB", "PKTUSB", "PKTFM", "ECSSUSB", "ECSSLSB", "FA", "SAM", "SAL", "SAH", "DSB",
};

constexpr std::string_view Vfos[] = {
    "VFOA", "VFOB", "VFOC", "currVFO", "VFO", "MEM", "Main", "Sub", "TX", "RX",
    "MainA", "MainB", "MainC", "SubA", "SubB", "SubC",
};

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

std::string Report(int code) { return "RPRT " + std::to_string(code) + "\n"; }

std::string Report(RigResult result) {
    switch (result) {
        case RigResult::Ok: return Report(0);
        case RigResult::NotSupported: return Report(OutOfDomain);
        case RigResult::Busy: return Report(Rejected);
        case RigResult::DeviceError: return Report(NotPoweredOn);
    }
    return Report(Rejected);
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

const CommandName* Find(std::string_view word) {
    const auto found = std::find_if(std::begin(Commands), std::end(Commands), [&](const CommandName& c) {
        if (word.size() > 1 && word[0] == '\\') return !c.name.empty() && word.substr(1) == c.name;
        return word.size() == 1 && c.brief != 0 && word[0] == c.brief;
    });
    return found == std::end(Commands) ? nullptr : &*found;
}

template <std::size_t N>
bool OneOf(std::string_view word, const std::string_view (&tokens)[N]) {
    return std::find(std::begin(tokens), std::end(tokens), word) != std::end(tokens);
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

std::string FrequencyAnswer(double hz) {
    // Whole hertz, so that a frequency set and read back compare equal.
    if (!(std::fabs(hz) < 1e15)) return Report(Rejected);
    char text[32];
    std::snprintf(text, sizeof text, "%.0f\n", std::round(hz) + 0.0);
    return text;
}

}  // namespace

RigctlSession::RigctlSession(Rig& rig) : rig_(rig) {}

std::string RigctlSession::HandleLine(std::string_view line) {
    if (line.size() > RigctlMaxLineLength) return Report(InvalidParameter);
    const std::vector<std::string_view> words = Words(line);
    if (words.empty()) return {};
    const CommandName* command = Find(words[0]);
    if (!command) return Report(NotImplemented);
    if (words.size() - 1 != command->arguments) return Report(InvalidParameter);
    const std::string_view first = words.size() > 1 ? words[1] : std::string_view();
    const std::string_view second = words.size() > 2 ? words[2] : std::string_view();

    switch (command->command) {
        case Command::SetFreq: {
            double hz = 0;
            if (!ReadFrequency(first, hz)) return Report(InvalidParameter);
            return Report(rig_.SetFrequency(hz));
        }
        case Command::GetFreq:
            return FrequencyAnswer(rig_.Frequency());
        case Command::SetMode: {
            // The synthesizer has no mode; a known one is taken and ignored.
            long passband = 0;
            if (!OneOf(first, Modes) || !ReadInteger(second, passband) || passband < -1)
                return Report(InvalidParameter);
            return Report(0);
        }
        case Command::GetMode:
            return "USB\n2400\n";
        case Command::SetVfo:
            return Report(OneOf(first, Vfos) ? 0 : InvalidParameter);
        case Command::GetVfo:
            return "VFOA\n";
        case Command::SetSplitVfo:
            if (!OneOf(second, Vfos) || (first != "0" && first != "1")) return Report(InvalidParameter);
            return Report(first == "0" ? 0 : NotAvailable);
        case Command::GetSplitVfo:
            return "0\nVFOA\n";
        case Command::SetPtt:
            // 2 and 3 key from the microphone or the data input: both transmit.
            if (first != "0" && first != "1" && first != "2" && first != "3") return Report(InvalidParameter);
            {
                const bool transmit = first != "0";
                const RigResult result = rig_.SetPtt(transmit);
                if (result == RigResult::Ok) keyed_ = transmit;
                return Report(result);
            }
        case Command::GetPtt:
            return rig_.Ptt() ? "1\n" : "0\n";
        case Command::GetPowerstat:
            return "1\n";
        case Command::DumpState:
            return std::string(DumpStateText);
        case Command::ChkVfo:
            return "0\n";  // no VFO argument before each command's own
        case Command::GetLockMode:
            return "0\n";  // the client asks before it sets a mode
        case Command::Quit:
            closing_ = true;
            return {};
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
