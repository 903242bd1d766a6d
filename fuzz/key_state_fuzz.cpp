// What the device answers to the keyer's reads of the CW key (any byte,
// the device's own inputs, no byte, failed, timed-out and lost transfers, a
// device pulled out) while keying runs, stops and starts again, with the
// operator tuning and switching the RX/TX line between polls: a poll sends
// one register image only when the byte read differs from the last one read
// since keying started, the base frequency while its bit 0x20 is set and the
// shifted one while it is clear (nothing when no divider setting reaches
// it); a poll that reads no byte sends nothing; keying holds the operator's
// frequency and refuses to transmit, lets the line go to receive, and keeps
// one link open, which stopping closes. It would catch a short or failed
// read taken as a key byte, a key bit read the wrong way round, a send
// without a change or a change without a send, a keying start that keeps
// the last byte, and a transmit or a tuning let through while keying.
//
// Input: the output frequency (two bytes, kHz, high first, and a byte: the
// power of two it is multiplied by, modulo 8), the FSK shift (two bytes,
// signed Hz, high first); then actions, each a byte (see Action) and for
// some a byte more.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "devicelink/Requests.h"
#include "synthesizer/Keyer.h"
#include "synthesizer/Tuner.h"
#include "usbsim/UsbSim.h"
#include "fuzz/FuzzSupport.h"

namespace {



enum Action {
    AnsweredByte,    // the read answers the next byte of the input
    DevicesInputs,   // the device's inputs are set to the next byte, and read
    AnsweredNothing,
    Struck,          // the next byte picks a fault of the read
    Tuned,           // the operator tunes to another frequency
    LineSwitched,    // the next byte's bit 0 says transmit
    KeyingSwitched,  // stops keying, or starts it again
    ActionCount,
};

constexpr int MaxActions = 48;

// What SET_REGISTERS carries for `hz`: the divider search's image, six
// zeros for 0 Hz, nothing when no divider setting reaches it.
std::optional<RegisterImage> ImageFor(double hz) {
    if (const auto d = FindDividers(hz / 1e6, NominalCrystal))
        return PackRegisters(d->hsDivCode, d->n1Code, d->rfreq);
    if (hz == 0) return RegisterImage{};
    return std::nullopt;
}

int Count(int request) {
    return static_cast<int>(std::count_if(usbsim::transfers().begin(), usbsim::transfers().end(),
                                          [&](const auto& t) { return t.request == request; }));
}

// The register images sent since the log was cleared.
std::vector<std::vector<std::uint8_t>> SentImages() {
    std::vector<std::vector<std::uint8_t>> sent;
    for (const usbsim::ControlTransfer& t : usbsim::transfers())
        if (t.request == Request::SET_REGISTERS) sent.push_back(t.data);
    return sent;
}

// The keyer and what it should have done so far.
struct Keying {
    SharedState& state;
    Keyer& keyer;
    Tuner& tuner;
    usbsim::Synthesizer& synth;
    bool on = false;
    bool present = true;
    int last = -1;  // the last byte read since keying started
    bool transmitting = false;

    // One poll whose read gives `byte`, or none.
    void Poll(std::optional<std::uint8_t> byte) {
        usbsim::clearTransfers();
        keyer.PollKey();
        Check(Count(Request::READ_KEY) == 1);
        std::optional<RegisterImage> wanted;
        if (byte && *byte != last) {
            last = *byte;
            wanted = ImageFor(*byte & KeyBit ? state.outputFrequency
                                             : state.outputFrequency + state.fskShift);
        }
        const auto sent = SentImages();
        if (!wanted) {
            Check(sent.empty());
            return;
        }
        Check(sent.size() == 1 && std::equal(sent[0].begin(), sent[0].end(), wanted->begin(),
                                             wanted->end()));
    }

    // Refused while keying: the operator's frequency stays.
    void Tune(double hz) {
        const double before = state.outputFrequency;
        usbsim::clearTransfers();
        Check(tuner.TuneTo(hz) == TuneResult::Busy);
        Check(state.outputFrequency == before && usbsim::transfers().empty());
    }

    void SwitchLine(bool transmit) {
        usbsim::clearTransfers();
        const RxTxResult result = keyer.SwitchRxTx(transmit);
        if (transmit && on) {
            Check(result == RxTxResult::Busy && usbsim::transfers().empty());
        } else if (!present) {
            Check(result == RxTxResult::Offline);
        } else {
            Check(result == RxTxResult::Done);
            transmitting = transmit;
        }
        Check(synth.rxTxLevel() == (transmitting ? 1 : 0));
    }

    void Switch() {
        usbsim::clearTransfers();
        if (on) {
            keyer.StopKeying();
            on = false;
            Check(usbsim::transfers().empty());
        } else {
            on = keyer.StartKeying();
            Check(on == present);
            last = -1;
        }
        Check(keyer.Keying() == on && tuner.Busy() == on);
        Check(usbsim::openHandleCount() == (on ? 1 : 0));
    }
};

void Act(FuzzInput& in, Keying& k) {
    const int action = in.next() % ActionCount;
    const std::uint8_t value = in.next();
    if (action == KeyingSwitched) return k.Switch();
    if (action == LineSwitched) return k.SwitchLine(value & 1);
    if (!k.on) return;  // the key is polled, and tuning refused, only while keying
    const usbsim::When next{.request = Request::READ_KEY, .count = 1};
    switch (action) {
    case AnsweredByte:
        k.synth.answerWith(next, {value});
        return k.Poll(k.present ? std::optional(value) : std::nullopt);
    case DevicesInputs:
        k.synth.setKeyBits(value);
        return k.Poll(k.present ? std::optional(value) : std::nullopt);
    case AnsweredNothing:
        k.synth.answerWith(next, {});
        return k.Poll(std::nullopt);
    case Struck: {
        const usbsim::TransferFault fault = static_cast<usbsim::TransferFault>(value % 5);
        k.synth.failTransfers(fault, next);
        k.Poll(std::nullopt);
        if (fault == usbsim::TransferFault::Unplugged) k.present = false;
        return;
    }
    case Tuned:
        return k.Tune(value * 100000.0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    usbsim::reset();
    const auto synth = usbsim::plugSynthesizer();
    SharedState state;
    const double kHz = in.word();
    state.outputFrequency = kHz * 1000 * (1 << in.next() % 8);
    state.fskShift = static_cast<std::int16_t>(in.word());
    {
        Tuner tuner(state);
        Keyer keyer(state, tuner);
        Keying keying{state, keyer, tuner, *synth};
        keying.Switch();
        for (int actions = 0; in.more() && actions < MaxActions; ++actions) Act(in, keying);
    }
    Check(usbsim::openHandleCount() == 0 && usbsim::violations().empty());
    usbsim::reset();
    return 0;
}
