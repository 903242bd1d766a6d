#pragma once
// The firmware update job on a fresh state, as the flash targets drive it:
// its pauses on the simulated clock, its backups and records kept nowhere.
#include "devicelink/SharedState.h"
#include "support/SimulatedClock.h"
#include "synthesizer/FirmwareUpdate.h"
#include "synthesizer/Keyer.h"
#include "synthesizer/Tuner.h"
#include "synthesizer/WriteJournal.h"

struct UnrecordedUpdate {
    SimulatedClock clock;
    SharedState state;
    WriteJournal unrecorded{""};
    Tuner tuner{state};
    Keyer keyer{state, tuner};
    FirmwareUpdate update{state, keyer, clock, unrecorded};
};
