#include "synthesizer/Keyer.h"

#include "devicelink/DeviceCommands.h"

Keyer::Keyer(SharedState& state, Tuner& tuner) : state_(state), tuner_(tuner) {}

Keyer::~Keyer() { StopKeying(); }

RxTxResult Keyer::SwitchRxTx(bool transmit) {
    if (transmit && tuner_.Busy()) return RxTxResult::Busy;
    if (!SetRxTxLine(state_, transmit)) return RxTxResult::Offline;
    transmitting_ = transmit;
    return RxTxResult::Done;
}

bool Keyer::StartKeying() {
    if (Keying()) return true;
    if (!SetPersistentLink(state_, true)) return false;
    state_.lastKeyState = -1;
    state_.fskBaseFrequency = state_.outputFrequency;
    state_.fskShiftedFrequency = state_.outputFrequency + state_.fskShift;
    hold_.emplace(tuner_);
    return true;
}

void Keyer::StopKeying() {
    SetPersistentLink(state_, false);
    hold_.reset();
}

void Keyer::PollKey() { ::PollKey(state_); }
