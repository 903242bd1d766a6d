#pragma once
// The synthesizer's jobs on one session's state: what the windows, kelvane-cli
// and rig control call, and whose events they show.
#include "common/Clock.h"
#include "devicelink/SharedState.h"
#include "synthesizer/Calibration.h"
#include "synthesizer/EepromTransfers.h"
#include "synthesizer/FirmwareUpdate.h"
#include "synthesizer/Keyer.h"
#include "synthesizer/Memories.h"
#include "synthesizer/StatusLine.h"
#include "synthesizer/SynthesizerRig.h"
#include "synthesizer/Tuner.h"
#include "synthesizer/WriteJournal.h"

// The clock times the jobs' pauses and bounds their waits.
struct Synthesizer {
    Synthesizer(SharedState& state, Clock& clock)
        : state(state), journal(WriteJournal::DefaultFolder()), tuner(state), keyer(state, tuner),
          statusLine(tuner, state), memories(state, tuner), rig(state, tuner, keyer, memories),
          calibration(state, tuner, keyer, clock, journal),
          eepromTransfers(state, tuner, keyer, journal), firmwareUpdate(state, keyer, clock, journal) {}
    Synthesizer(const Synthesizer&) = delete;
    Synthesizer& operator=(const Synthesizer&) = delete;

    SharedState& state;
    // The device writes under way, and those a program that died left.
    WriteJournal journal;
    Tuner tuner;
    Keyer keyer;
    StatusLine statusLine;
    // Empty until loaded from beside the settings file (MemoryBookPath).
    MemoryBook memories;
    // For a rig-control server.
    SynthesizerRig rig;
    Calibration calibration;
    EepromTransfers eepromTransfers;
    FirmwareUpdate firmwareUpdate;
};
