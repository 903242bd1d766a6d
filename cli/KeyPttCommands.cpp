// key and ptt: the CW key and second input read through the device
// commands, and the RX/TX line set by the keyer, on the synthesizer the
// settings choose.
#include "cli/CommandTable.h"
#include "devicelink/DeviceCommands.h"
#include "devicelink/Requests.h"
#include "synthesizer/Synthesizer.h"

namespace {

constexpr int KeyPollMs = 10;  // as often as the main window polls the key while keying

constexpr OptionSpec KeyOptions[] = {{.name = "watch"}, {.name = "count", .valueName = "N"}};

// "CW key down, second input high": the inputs read 1 when open.
std::string KeyText(std::uint8_t bits) {
    return std::string("CW key ") + (bits & KeyBit ? "up" : "down") + ", second input " +
           (bits & SecondInputBit ? "high" : "low");
}

// The device link kept open, as keying keeps it, for as long as this lives.
class KeptLink {
public:
    explicit KeptLink(SharedState& state) : state_(state), open_(SetPersistentLink(state, true)) {}
    ~KeptLink() { SetPersistentLink(state_, false); }
    KeptLink(const KeptLink&) = delete;
    KeptLink& operator=(const KeptLink&) = delete;
    bool open() const { return open_; }

private:
    SharedState& state_;
    bool open_;
};

// The inputs once, or with `watch` each change until `changesWanted` of them
// (-1: until interrupted).
int ShowKey(Invocation& run, bool watch, int changesWanted) {
    RunSession settings(run);
    if (run.platform.Failed()) return ExitFailure;
    SharedState& state = settings.state;
    const KeptLink link(state);
    if (!link.open()) {
        FailNotFound(run, state);
        return ExitFailure;
    }
    const long long start = run.platform.nowMs();
    int last = -1;
    int changes = 0;
    for (;;) {
        // The moment the device is asked, which is when it samples its inputs.
        const long long at = run.platform.nowMs() - start;
        std::uint8_t bits = 0;
        const int received = ReadKeyInputs(state, bits);
        if (received < 1) {
            run.platform.Fail("Cannot read the key inputs: " + ShortAnswer(received, 1));
            return ExitFailure;
        }
        if (bits != last) {
            if (last >= 0) ++changes;
            last = bits;
            if (watch) run.out << at << " ms: ";
            run.out << KeyText(bits) << std::endl;
            if (!watch || changes == changesWanted) return ExitSuccess;
        }
        // Nobody reads the changes any more.
        if (!run.out) return ExitFailure;
        if (run.host.interrupted && run.host.interrupted()) return ExitSuccess;
        run.platform.sleepMs(KeyPollMs);
    }
}

int SetPtt(Invocation& run, bool transmit) {
    RunSession settings(run);
    if (run.platform.Failed()) return ExitFailure;
    SharedState& state = settings.state;
    // Back to receive is never refused: it is the safe state.
    if (transmit && !MayWriteToDevice(run, settings.session)) return ExitFailure;
    Synthesizer synthesizer(state, run.platform);
    if (synthesizer.keyer.SwitchRxTx(transmit) != RxTxResult::Done) {
        FailNotFound(run, state);
        return ExitFailure;
    }
    run.out << "PTT " << (transmit ? "on" : "off") << '\n';
    return ExitSuccess;
}

Work TakeKeyArguments(CommandLine& line) {
    const bool watch = line.Flag("watch");
    const auto count = line.Value("count");
    if (count && !watch) throw UsageError("'--count' goes with '--watch'");
    const int changesWanted = count ? ReadInteger("--count", *count, 1, 1000000000) : -1;
    return {[watch, changesWanted](Invocation& run) { return ShowKey(run, watch, changesWanted); }};
}

Work TakePttArguments(CommandLine& line) {
    const bool transmit = line.Choice("on or off", {"on", "off"}) == "on";
    return {[transmit](Invocation& run) { return SetPtt(run, transmit); }};
}

}  // namespace

const Command KeyCommand = {
    .name = "key",
    .usage = "[--watch [--count N]]",
    .summary = "show the CW key and the second input",
    .details =
        "Prints the state of the CW key (bit 0x20) and the second input (bit 0x02);\n"
        "an open input reads high. --watch goes on and prints each change with its\n"
        "time until interrupted; --count N stops after N changes.\n",
    .options = KeyOptions,
    .take = TakeKeyArguments,
};

const Command PttCommand = {
    .name = "ptt",
    .usage = "on|off",
    .summary = "switch the RX/TX line",
    .details = "Sets the RX/TX line of the synthesizer: on transmits, off receives.\n",
    .options = {},
    .take = TakePttArguments,
};
