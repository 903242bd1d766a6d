// Any lines a network client may send, one session on a rig that answers
// as the first byte says: every line gets one well-formed answer or none,
// errors are codes the client knows, and the rig sees at most one call per
// line, with a frequency it can take.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "remote/RigctlProtocol.h"

namespace {

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

class FakeRig : public Rig {
public:
    explicit FakeRig(RigResult result) : result_(result) {}
    double Frequency() override { return frequency_; }
    RigResult SetFrequency(double hz) override {
        ++calls;
        Check(std::isfinite(hz) && hz >= 0 && !std::signbit(hz));
        if (result_ == RigResult::Ok) frequency_ = hz;
        return result_;
    }
    bool Ptt() override { return ptt_; }
    RigResult SetPtt(bool transmit) override {
        ++calls;
        if (result_ == RigResult::Ok) ptt_ = transmit;
        return result_;
    }
    std::string LastError() override { return {}; }

    int calls = 0;

private:
    RigResult result_;
    double frequency_ = 14074000;
    bool ptt_ = false;
};

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trimmed(std::string_view line) {
    while (!line.empty() && IsSpace(line.front())) line.remove_prefix(1);
    while (!line.empty() && IsSpace(line.back())) line.remove_suffix(1);
    return line;
}

bool KnownReport(std::string_view answer) {
    for (const char* code : {"0", "-1", "-4", "-9", "-11", "-17", "-20"})
        if (answer == "RPRT " + std::string(code) + "\n") return true;
    return false;
}

void CheckAnswer(std::string_view line, const std::string& answer, bool closing) {
    const std::string_view command = Trimmed(line);
    if (line.size() > RigctlMaxLineLength) {
        Check(answer == "RPRT -1\n");
        return;
    }
    if (answer.empty()) {
        Check(command.empty() || ((command == "q" || command == "Q") && closing));
        return;
    }
    Check(answer.back() == '\n');
    if (answer.starts_with("RPRT")) Check(KnownReport(answer));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const RigResult results[] = {RigResult::Ok, RigResult::NotSupported, RigResult::Busy,
                                 RigResult::DeviceError};
    FakeRig rig(results[data[0] % 4]);
    RigctlSession session(rig);
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    bool closing = false;
    while (!rest.empty()) {
        // Cut as the server cuts: at each line end, without it.
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);

        const int callsBefore = rig.calls;
        const std::string answer = session.HandleLine(line);
        Check(!closing || session.Closing());
        closing = session.Closing();
        CheckAnswer(line, answer, closing);
        Check(rig.calls - callsBefore <= 1);
        if (line.size() > RigctlMaxLineLength) Check(rig.calls == callsBefore);
    }
    return 0;
}
