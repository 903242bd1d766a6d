#pragma once
// The synthesizer's jobs on one session's state: what the windows, kelvane-cli
// and rig control call, and whose events they show.
#include "devicelink/SharedState.h"
#include "synthesizer/EepromTransfers.h"
#include "synthesizer/Keyer.h"
#include "synthesizer/StatusLine.h"
#include "synthesizer/SynthesizerRig.h"
#include "synthesizer/Tuner.h"

struct Synthesizer {
    explicit Synthesizer(SharedState& state)
        : state(state), tuner(state), keyer(state, tuner), statusLine(tuner, state),
          rig(state, tuner, keyer), eepromTransfers(state) {}
    Synthesizer(const Synthesizer&) = delete;
    Synthesizer& operator=(const Synthesizer&) = delete;

    SharedState& state;
    Tuner tuner;
    Keyer keyer;
    StatusLine statusLine;
    // For a rig-control server.
    SynthesizerRig rig;
    EepromTransfers eepromTransfers;
};
