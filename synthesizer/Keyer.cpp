#include "synthesizer/Keyer.h"

#include "common/AppError.h"
#include "devicelink/DeviceCommands.h"
#include "devicelink/Requests.h"

Keyer::Keyer(SharedState& state, Tuner& tuner) : state_(state), tuner_(tuner) {}

Keyer::~Keyer() {
    if (polledListener_ != 0) tuner_.polled.remove(polledListener_);
    StopKeying();
}

RxTxResult Keyer::SwitchRxTx(bool transmit) {
    if (transmit && tuner_.Busy()) return RxTxResult::Busy;
    if (!SetRxTxLine(state_, transmit)) return RxTxResult::Offline;
    changed();
    return RxTxResult::Done;
}

void Keyer::Receive() {
    try {
        SwitchRxTx(false);
    } catch (const AppError&) {
        // The job or the end that asked meets the search's failure itself.
    }
}

void Keyer::TakeCharge() {
    if (polledListener_ != 0) return;
    polledListener_ = tuner_.polled.add([this](const OnlinePoll& poll) {
        if (poll.appeared) Receive();
    });
}

bool Keyer::StartKeying() {
    if (Keying()) return true;
    if (!SetPersistentLink(state_, true)) return false;
    state_.lastKeyState = -1;
    state_.fskBaseFrequency = state_.outputFrequency;
    state_.fskShiftedFrequency = state_.outputFrequency + state_.fskShift;
    hold_.emplace(tuner_);
    changed();
    return true;
}

void Keyer::StopKeying() {
    SetPersistentLink(state_, false);
    const bool wasKeying = hold_.has_value();
    hold_.reset();
    if (wasKeying) changed();
}

void Keyer::PollKey() {
    const std::int32_t before = state_.lastKeyState;
    ::PollKey(state_);
    if (state_.lastKeyState != before) changed();
}

KeyPosition Keyer::Key() const {
    if (!Keying() || state_.lastKeyState < 0) return KeyPosition::NotRead;
    return state_.lastKeyState & KeyBit ? KeyPosition::Up : KeyPosition::Down;
}
