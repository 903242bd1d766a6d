#pragma once
// The emulator's clock: a pause takes simulated time only.
#include "common/Clock.h"
#include "usbsim/UsbSim.h"

class SimulatedClock : public Clock {
public:
    void sleepMs(int ms) override { usbsim::advanceMs(ms); }
    long long nowMs() override { return usbsim::nowMs(); }
};
