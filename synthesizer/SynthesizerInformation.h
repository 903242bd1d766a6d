#pragma once
// What the operator may want to know of the synthesizer driven: which unit,
// where, what its firmware says, and the crystal tuning reckons with.
#include <optional>
#include <string>

#include "devicelink/DeviceDiscovery.h"
#include "synthesizer/FirmwareUpdate.h"
#include "synthesizer/Tuner.h"

struct SynthesizerInformation {
    std::optional<SynthesizerOnBus> unit;  // none: not attached
    FirmwareInfo firmware;
    double crystalMHz = 0;  // what tuning reckons with
    bool crystalFromSynthesizer = false;  // its own calibration, else the settings'
    double CrystalOffsetPpm() const;
    // A line each, for people: "Serial number: 0001", ...
    std::string Text() const;
};

// Looks at the chosen synthesizer: its strings, its firmware's answer and
// its calibration. The search's errors pass as AppError.
SynthesizerInformation ReadSynthesizerInformation(SharedState& state, Tuner& tuner);
