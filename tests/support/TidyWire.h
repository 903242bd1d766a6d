#pragma once
// What every test that drives the emulated device checks at its end: no
// handle left open, and nothing done that libusb or the device would punish.
#include <gtest/gtest.h>

#include "usbsim/UsbSim.h"

inline void ExpectTidyWire() {
    EXPECT_EQ(usbsim::openHandleCount(), 0) << "a handle leaked";
    EXPECT_EQ(usbsim::violations(), std::vector<std::string>{}) << "host faults on the wire";
}
