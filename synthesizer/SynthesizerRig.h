#pragma once
// The synthesizer as a rig for remote control: a frequency goes to the
// tuner, as one typed in the main window does (multiplier, offset, divider
// search), and the PTT to the keyer's RX/TX line. Its memory channels are
// the memory book's entries, in the list's order from 1. Kelvane's rig-control
// server and kelvane-cli serve both stand behind it.
#include <string>

#include "devicelink/SharedState.h"
#include "remote/Rig.h"
#include "synthesizer/Keyer.h"
#include "synthesizer/Memories.h"
#include "synthesizer/Tuner.h"

class SynthesizerRig : public Rig {
public:
    SynthesizerRig(SharedState& state, Tuner& tuner, Keyer& keyer, MemoryBook& memories);

    double Frequency() override;
    RigResult SetFrequency(double hz) override;
    FrequencyRange Range() override;
    bool Ptt() override;
    RigResult SetPtt(bool transmit) override;
    // Recalls the channel's memory; the channel counts as set once it is tuned.
    RigResult SetMemory(long channel) override;
    long Memory() override { return memoryChannel_; }
    std::string LastError() override;

private:
    RigResult Fail(RigResult result, std::string why);
    // What a tuning asked from outside became, for a client.
    RigResult Told(TuneResult result);

    SharedState& state_;
    Tuner& tuner_;
    Keyer& keyer_;
    MemoryBook& memories_;
    long memoryChannel_ = 0;
    std::string lastError_;
};
