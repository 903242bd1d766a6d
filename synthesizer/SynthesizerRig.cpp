/*
 * Turns a remote client's requests into calls on the tuner, the keyer and the memory book, and
 * their outcomes into result codes. Each setting call clears the last error first, then passes a
 * refusal or a caught AppError through Fail, so the error text belongs to the latest setting call
 * and is empty after a success.
 */
#include "synthesizer/SynthesizerRig.h"

#include <algorithm>

#include "common/AppError.h"
#include "devicelink/DeviceCommands.h"
#include "devicelink/DeviceDiscovery.h"
#include "si570/RegisterEngine.h"

namespace {

constexpr const char* InUseText = "the frequency controls are in use";

}  // namespace

SynthesizerRig::SynthesizerRig(SharedState& state, Tuner& tuner, Keyer& keyer,
                               MemoryBook& memories)
    : state_(state), tuner_(tuner), keyer_(keyer), memories_(memories) {}

double SynthesizerRig::Frequency() { return tuner_.Frequency(); }

RigResult SynthesizerRig::Fail(RigResult result, std::string why) {
    lastError_ = std::move(why);
    return result;
}

RigResult SynthesizerRig::Told(TuneResult result) {
    switch (result) {
    case TuneResult::Sent: return RigResult::Ok;
    case TuneResult::NotSupported: return Fail(RigResult::NotSupported, NotSupportedText);
    case TuneResult::Busy: return Fail(RigResult::Busy, InUseText);
    // An error for the client, although the tuner has kept the frequency and a later poll that
    // finds the synthesizer sends it.
    case TuneResult::Offline: return Fail(RigResult::DeviceError, DeviceMissingMessage(state_));
    }
    return Fail(RigResult::DeviceError, "unknown result");
}

RigResult SynthesizerRig::SetFrequency(double hz) {
    lastError_.clear();
    try {
        return Told(tuner_.TuneTo(hz));
    } catch (const AppError& error) {
        return Fail(RigResult::DeviceError, error.what());
    }
}

RigResult SynthesizerRig::SetMemory(long channel) {
    lastError_.clear();
    const std::size_t count = memories_.List().size();
    // Testing below 1 first refuses 0, which the second comparison would let through, and keeps
    // negative numbers out of the unsigned cast.
    if (channel < 1 || static_cast<std::size_t>(channel) > count) {
        const std::string held = count == 0 ? "the memory book is empty"
                                            : "the memories are channels 1 to " + std::to_string(count);
        return Fail(RigResult::NoSuchMemory,
                    "no memory has channel " + std::to_string(channel) + " (" + held + ")");
    }
    try {
        const RigResult result = Told(memories_.RecallChannel(static_cast<std::size_t>(channel)).tuning);
        // A recall that fails leaves the channel set before, or 0 if none was.
        if (result == RigResult::Ok) memoryChannel_ = channel;
        return result;
    } catch (const AppError& error) {
        return Fail(RigResult::DeviceError, error.what());
    }
}

// The tuner sends the operator's frequency times the multiplier plus the
// offset; the multiplier is always above 0. No operator's frequency is
// below 0.
FrequencyRange SynthesizerRig::Range() {
    // The tuner's sum solved for the operator's side: an output of 28.5 MHz with offset 0.5 MHz
    // and multiplier 4 gives 28000000 / 4 = 7000000 Hz.
    const auto operatorHz = [&](double outputMHz) {
        return (outputMHz - state_.offsetMHz) * 1e6 / state_.multiplier;
    };
    return {std::max(0.0, operatorHz(LowestOutputMHz())), operatorHz(HighestOutputMHz())};
}

bool SynthesizerRig::Ptt() { return keyer_.Transmitting(); }

RigResult SynthesizerRig::SetPtt(bool transmit) {
    lastError_.clear();
    try {
        switch (keyer_.SwitchRxTx(transmit)) {
        case RxTxResult::Done: return RigResult::Ok;
        case RxTxResult::Busy: return Fail(RigResult::Busy, InUseText);
        case RxTxResult::Offline:
            return Fail(RigResult::DeviceError, DeviceMissingMessage(state_));
        }
    } catch (const AppError& error) {
        return Fail(RigResult::DeviceError, error.what());
    }
    // Reached only by a result outside the three cases, as each of them returns.
    return Fail(RigResult::DeviceError, "unknown result");
}

std::string SynthesizerRig::LastError() { return lastError_; }
