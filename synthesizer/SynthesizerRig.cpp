#include "synthesizer/SynthesizerRig.h"

#include <algorithm>

#include "common/AppError.h"
#include "devicelink/DeviceCommands.h"
#include "devicelink/DeviceDiscovery.h"
#include "si570/RegisterEngine.h"

namespace {

constexpr const char* InUseText = "the frequency controls are in use";

}  // namespace

SynthesizerRig::SynthesizerRig(SharedState& state, Tuner& tuner, Keyer& keyer)
    : state_(state), tuner_(tuner), keyer_(keyer) {}

double SynthesizerRig::Frequency() { return tuner_.Frequency(); }

RigResult SynthesizerRig::Fail(RigResult result, std::string why) {
    lastError_ = std::move(why);
    return result;
}

RigResult SynthesizerRig::SetFrequency(double hz) {
    lastError_.clear();
    try {
        switch (tuner_.TuneTo(hz)) {
        case TuneResult::Sent: return RigResult::Ok;
        case TuneResult::NotSupported: return Fail(RigResult::NotSupported, NotSupportedText);
        case TuneResult::Busy: return Fail(RigResult::Busy, InUseText);
        case TuneResult::Offline:
            return Fail(RigResult::DeviceError, DeviceMissingMessage(state_));
        }
    } catch (const AppError& error) {
        return Fail(RigResult::DeviceError, error.what());
    }
    return Fail(RigResult::DeviceError, "unknown result");
}

// The tuner sends the operator's frequency times the multiplier plus the
// offset; the multiplier is always above 0. No operator's frequency is
// below 0.
FrequencyRange SynthesizerRig::Range() {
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
    return Fail(RigResult::DeviceError, "unknown result");
}

std::string SynthesizerRig::LastError() { return lastError_; }
