#pragma once
// The radio as a rig-control client sees it: the operator's frequency and
// the transmit line. The synthesizer's tuner and keyer stand behind it
// (synthesizer/SynthesizerRig), so that a remote change takes the same path
// as one typed in the window.
#include <string>

enum class RigResult {
    Ok,
    NotSupported,  // no divider setting reaches the frequency
    Busy,          // the tuner is held (keying, a modal window)
    DeviceError,   // the device is missing or a search error occurred
    NoSuchMemory,  // no memory has that channel
};

// Operator's frequencies in Hz, both ends included; empty when `lowest`
// is above `highest`.
struct FrequencyRange {
    double lowest;
    double highest;
};

class Rig {
public:
    virtual ~Rig() = default;
    // The operator's frequency in Hz, before multiplier and offset.
    virtual double Frequency() = 0;
    virtual RigResult SetFrequency(double hz) = 0;
    // The operator's frequencies whose output lies within the synthesizer's
    // reach; not every one inside is reached (the dividers leave gaps).
    virtual FrequencyRange Range() = 0;
    // The device's RX/TX line: true transmits.
    virtual bool Ptt() = 0;
    virtual RigResult SetPtt(bool transmit) = 0;
    // Memory channels, counted from 1; a rig without memories refuses each.
    virtual RigResult SetMemory(long /*channel*/) { return RigResult::NoSuchMemory; }
    // The channel last set; 0 before any.
    virtual long Memory() { return 0; }
    // Why the last call failed, in the windows' words; empty after success.
    virtual std::string LastError() = 0;
};
