/*
 * Works out the output for the operator's frequency, sends it to the synthesizer and tells the
 * listeners what came of it. Set and Resend go ahead whatever holds the tuner, while TuneTo
 * refuses during a hold and takes back a frequency that cannot be reached. Poll keeps the online
 * state current, and on a find either adopts the synthesizer's frequency or sends the one that
 * waited.
 */
#include "synthesizer/Tuner.h"

#include <cmath>

#include "common/NumberText.h"
#include "devicelink/DeviceCommands.h"

namespace {

// Hertz in and out, though the offset is in MHz: 7050000 Hz with multiplier 4 and offset 0.5 MHz
// gives 28200000 + 500000 = 28700000 Hz.
double OutputFor(const SharedState& state, double hz) {
    return static_cast<double>(static_cast<long double>(hz) * state.multiplier +
                               static_cast<long double>(state.offsetMHz) * 1000000);
}

}  // namespace

std::string TuningText(const Tuning& tuning) {
    switch (tuning.result) {
    case TuneResult::Sent: return "f(SI570) = " + FormatNumber(tuning.output) + " Hz";
    case TuneResult::NotSupported: return NotSupportedText;
    case TuneResult::Offline:
    case TuneResult::Busy: return "";
    }
    return "";
}

Tuner::Tuner(SharedState& state) : state_(state) {}

TuneResult Tuner::Send() {
    state_.outputFrequency = OutputFor(state_, state_.frequency);
    // A frequency given before the first find is the operator's: nothing is
    // adopted.
    adoptAtFind_ = false;
    if (!state_.online) {
        // Kept for the next find, however long the synthesizer was missing.
        state_.pendingUpdate = true;
        return TuneResult::Offline;
    }
    KnowCrystal();
    return SetFrequency(state_, state_.outputFrequency) ? TuneResult::Sent
                                                        : TuneResult::NotSupported;
}

void Tuner::KnowCrystal() {
    // The choice is compared, not the unit, so another unit under the same choice is read only
    // after ForgetCrystal.
    if (crystalKnownFor_ == state_.device) return;
    std::optional<double> crystal;
    // A missing synthesizer is said by the send that follows.
    if (!ReadCrystalCalibration(state_, crystal)) return;
    // An empty calibration is stored too and counts as known, which spares a new read at each
    // send.
    state_.synthesizerCrystalMHz = crystal;
    crystalKnownFor_ = state_.device;
}

FrequencyReading Tuner::ReadBack() {
    FrequencyReading reading;
    KnowCrystal();
    reading.deviceFound = ReadRegisters(state_, reading.registers, reading.received);
    reading.crystalMHz = state_.TuningCrystalMHz();
    if (reading.complete()) reading.decoded = UnpackRegisters(reading.registers);
    return reading;
}

void Tuner::TakeCrystal(std::optional<double> crystalMHz) {
    state_.synthesizerCrystalMHz = crystalMHz;
    crystalKnownFor_ = state_.device;
}

void Tuner::ForgetCrystal() {
    crystalKnownFor_.reset();
    state_.synthesizerCrystalMHz.reset();
}

TuneResult Tuner::SendAndTell() {
    const TuneResult result = Send();
    tuned({state_.frequency, state_.outputFrequency, result});
    return result;
}

TuneResult Tuner::Set(double hz) {
    state_.frequency = hz;
    return SendAndTell();
}

TuneResult Tuner::Resend() { return SendAndTell(); }

TuneResult Tuner::TuneTo(double hz) {
    if (Busy()) return TuneResult::Busy;
    // Only 0 Hz would reach the device unsearched (as a factory recall).
    const double output = OutputFor(state_, hz);
    if (!(output > 0) || !std::isfinite(output)) {
        tuned({state_.frequency, state_.outputFrequency, TuneResult::NotSupported});
        return TuneResult::NotSupported;
    }
    const double previous = state_.frequency;
    // The number itself is sent.
    state_.frequency = hz;
    const TuneResult result = Send();
    // Send has already overwritten the output, so both numbers go back before the listeners are
    // told.
    if (result == TuneResult::NotSupported) {
        state_.frequency = previous;
        state_.outputFrequency = OutputFor(state_, previous);
    }
    tuned({state_.frequency, state_.outputFrequency, result});
    return result;
}

OnlinePoll Tuner::Poll() {
    OnlinePoll poll;
    poll.online = DevicePresent(state_);
    // Compared with the last poll's own finding, since AssumeOnline sets the online state without
    // a look.
    poll.appeared = poll.online && !foundAtLastPoll_;
    foundAtLastPoll_ = poll.online;
    state_.online = poll.online;
    // Another synthesizer may take its place.
    if (!poll.online) ForgetCrystal();
    // Send clears the adopt flag and AdoptAtFirstFind clears the pending one, so that a find does
    // one or the other.
    if (poll.online && adoptAtFind_) Adopt();
    if (poll.online && state_.pendingUpdate) {
        poll.sent = SendAndTell();
        // Cleared only once the send returns: after one that throws, the frequency still waits for
        // the next poll.
        state_.pendingUpdate = false;
    }
    polled(poll);
    return poll;
}

void Tuner::AssumeOnline() { state_.online = true; }

void Tuner::AdoptAtFirstFind() {
    adoptAtFind_ = true;
    state_.pendingUpdate = false;
}

// A synthesizer that cannot be read keeps what it makes; the operator's
// first frequency is then the first sent.
void Tuner::Adopt() {
    adoptAtFind_ = false;
    const FrequencyReading reading = ReadBack();
    if (!reading.HasDividers()) return;
    const double outputHz = reading.OutputMHz() * 1000000;
    // Rounding can move the output kept in the state: 28200002 Hz read with multiplier 4 and no
    // offset is 7050000.5, taken as 7050001, which makes 28200004 Hz.
    state_.frequency = std::round((outputHz - state_.offsetMHz * 1000000) / state_.multiplier);
    state_.outputFrequency = OutputFor(state_, state_.frequency);
    tuned({state_.frequency, state_.outputFrequency, TuneResult::Sent});
}
