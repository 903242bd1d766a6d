#pragma once
// The synthesizer as a rig for remote control: a frequency goes to the
// tuner, as one typed in the main window does (multiplier, offset, divider
// search), and the PTT to the keyer's RX/TX line. Kelvane's rig-control
// server and kelvane-cli serve both stand behind it.
#include <string>

#include "devicelink/SharedState.h"
#include "remote/Rig.h"
#include "synthesizer/Keyer.h"
#include "synthesizer/Tuner.h"

class SynthesizerRig : public Rig {
public:
    SynthesizerRig(SharedState& state, Tuner& tuner, Keyer& keyer);

    double Frequency() override;
    RigResult SetFrequency(double hz) override;
    FrequencyRange Range() override;
    bool Ptt() override;
    RigResult SetPtt(bool transmit) override;
    std::string LastError() override;

private:
    RigResult Fail(RigResult result, std::string why);

    SharedState& state_;
    Tuner& tuner_;
    Keyer& keyer_;
    std::string lastError_;
};
