// Any bytes a network client may send, in pieces of any size, one session
// on a rig that answers as the first byte says. Each command the session
// runs comes out as the client wrote it, without blanks or line ends around
// it, and gets one well-formed answer or none, in the plain form or in the
// extended form its first character asks for (the command's name, then its
// items each followed by the separator, the last a report); errors are
// codes the client knows, the rig sees at most one call per command, with a
// frequency it can take, and a frequency it took reads back in both forms.
// It would catch a CR left on a command, an answer a client cannot parse, a
// second rig call for one command, and a frequency reaching the rig other
// than sent (off by any amount, negative, minus zero).
//
// Input: the rig's answer, a count of piece sizes, the sizes (taken in
// turn; none sends everything at once), then what the client sends, where a
// byte from 0xC0 to 0xEF (no command's one-character form) that begins a
// line stands for a command's start that a short run would seldom spell
// out: without them a frequency set wrongly took 300,000 runs to show.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "remote/RigctlProtocol.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr std::size_t MaxPieceSizes = 8;
const char* const CommandStarts[] = {"F ", "F -", "f", "\\set_freq ", "+F ", ";\\set_freq ", "T ", "|T ", "q"};
constexpr unsigned char FirstCommandByte = 0xC0;
constexpr unsigned char LastCommandByte = 0xEF;


class FakeRig : public Rig {
public:
    explicit FakeRig(RigResult result) : result_(result) {}
    double Frequency() override { return frequency_; }
    RigResult SetFrequency(double hz) override {
        ++calls;
        ++frequencyCalls;
        Check(std::isfinite(hz) && hz >= 0 && !std::signbit(hz));
        if (result_ == RigResult::Ok) frequency_ = hz;
        return result_;
    }
    FrequencyRange Range() override { return {3444602.3, 1417500000}; }
    bool Ptt() override { return ptt_; }
    RigResult SetPtt(bool transmit) override {
        ++calls;
        if (result_ == RigResult::Ok) ptt_ = transmit;
        return result_;
    }
    std::string LastError() override { return {}; }

    int calls = 0;
    int frequencyCalls = 0;

private:
    RigResult result_;
    double frequency_ = 14074000;
    bool ptt_ = false;
};

// Blanks and line ends, and the NUL the session takes for a blank.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '\0';
}

std::string WithCommandStarts(std::string_view input) {
    std::string sent;
    bool lineStart = true;
    for (const char c : input) {
        const auto byte = static_cast<unsigned char>(c);
        if (lineStart && byte >= FirstCommandByte && byte <= LastCommandByte)
            sent += CommandStarts[byte % std::size(CommandStarts)];
        else
            sent += c;
        lineStart = c == '\n';
    }
    return sent;
}

bool KnownReport(std::string_view answer) {
    for (const char* code : {"0", "-1", "-4", "-9", "-11", "-17", "-20"})
        if (answer == "RPRT " + std::string(code) + "\n") return true;
    return false;
}

// What ends each item of an extended answer the command asks for; 0 for
// the plain form: any punctuation but a backslash, "_", "#" and brackets
// asks for it, "+" with line ends.
char Separator(std::string_view command) {
    if (command.empty() || !std::ispunct(static_cast<unsigned char>(command[0])) ||
        std::string_view("\\_#()").find(command[0]) != std::string_view::npos)
        return 0;
    return command[0] == '+' ? '\n' : command[0];
}

// The command's name and a colon, the items, the report last. Only the
// answers that carry a block of lines (state, capabilities, rig
// information) span more than one line with a one-line separator.
void CheckExtended(char separator, const std::string& answer) {
    if (KnownReport(answer)) return;  // no command to name, or a line too long
    const std::size_t colon = answer.find(':');
    Check(colon != std::string::npos && colon > 0);
    const std::string name = answer.substr(0, colon);
    Check(std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; }));
    const std::size_t report = answer.rfind("RPRT ");
    Check(report != std::string::npos && report > colon && KnownReport(answer.substr(report)));
    const bool block = name == "dump_state" || name == "dump_caps" || name == "get_rig_info";
    Check(answer[report - 1] == separator || (block && answer[report - 1] == '\n'));
    if (separator != '\n' && !block) Check(std::count(answer.begin(), answer.end(), '\n') == 1);
}

void CheckAnswer(std::string_view command, const std::string& answer, bool closing) {
    Check(!command.empty() && !IsSpace(command.front()) && !IsSpace(command.back()));
    Check(command.find_first_of("\r\n") == std::string_view::npos);
    if (closing) Check(answer.empty());
    if (answer.empty()) {
        Check(closing);
        return;
    }
    Check(answer.back() == '\n');
    if (const char separator = Separator(command)) {
        CheckExtended(separator, answer);
        return;
    }
    if (answer.starts_with("RPRT")) Check(KnownReport(answer));
}

// The frequency `f` reads back in whole hertz, in the plain and the ";"
// form, asked on a session of its own.
double ReadBack(Rig& rig) {
    RigctlSession session(rig);
    const std::string plain = session.HandleLine("f");
    char* end = nullptr;
    const double read = std::strtod(plain.c_str(), &end);
    Check(std::string_view(end) == "\n" && read == std::round(read));
    const std::string extended = session.HandleLine(";f");
    Check(extended == "get_freq:;Frequency: " + plain.substr(0, plain.size() - 1) + ";RPRT 0\n");
    return read;
}

// The command set the frequency the number it ends with gives (a sign
// allowed, a blank before it or not: "F3" is "F 3"); it reads back while it
// is small enough for an answer to carry.
void CheckReadBack(std::string_view command, Rig& rig) {
    std::string argument(command.substr(command.find_last_not_of("0123456789.eE+-") + 1));
    if (argument.starts_with('+')) argument.erase(0, 1);
    const double hz = std::strtod(argument.c_str(), nullptr);
    Check(rig.Frequency() == hz);
    if (hz >= 1e15) return;
    Check(std::fabs(ReadBack(rig) - hz) <= 0.5);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const RigResult results[] = {RigResult::Ok, RigResult::NotSupported, RigResult::Busy,
                                 RigResult::DeviceError};
    const RigResult result = results[data[0] % 4];
    const std::size_t sizeCount = std::min<std::size_t>(data[1] % (MaxPieceSizes + 1), size - 2);
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < sizeCount; ++i) sizes.push_back(1 + data[2 + i]);
    const std::string sent = WithCommandStarts(std::string_view(
        reinterpret_cast<const char*>(data) + 2 + sizeCount, size - 2 - sizeCount));

    FakeRig rig(result);
    RigctlSession session(rig);
    std::string_view rest = sent;
    for (std::size_t piece = 0; !rest.empty() && !session.Closing(); ++piece) {
        const std::size_t size = sizes.empty() ? rest.size() : sizes[piece % sizes.size()];
        session.Receive(rest.substr(0, size));
        rest.remove_prefix(std::min(size, rest.size()));
        for (;;) {
            const int callsBefore = rig.calls;
            const int frequencyCallsBefore = rig.frequencyCalls;
            std::string command;
            std::string answer;
            if (!session.RunNext(command, answer)) break;
            CheckAnswer(command, answer, session.Closing());
            Check(rig.calls - callsBefore <= 1);
            if (rig.frequencyCalls > frequencyCallsBefore && result == RigResult::Ok) {
                const char separator = Separator(command);
                Check(separator ? answer.ends_with(separator + std::string("RPRT 0\n"))
                                : answer == "RPRT 0\n");
                CheckReadBack(command, rig);
            }
        }
    }
    return 0;
}
