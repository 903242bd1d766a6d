#pragma once
// The SI570 register images a test expects and those that reached the
// emulated device.
#include <cstdint>
#include <vector>

#include "devicelink/Requests.h"
#include "si570/RegisterEngine.h"
#include "usbsim/UsbSim.h"

inline std::vector<std::uint8_t> ImageFor(double hz, double crystal = NominalCrystal) {
    const auto d = FindDividers(hz / 1e6, crystal);
    const auto image = PackRegisters(d->hsDivCode, d->n1Code, d->rfreq);
    return {image.begin(), image.end()};
}

// Every SET_REGISTERS image since the transfer log was last cleared.
inline std::vector<std::vector<std::uint8_t>> SentImages() {
    std::vector<std::vector<std::uint8_t>> sent;
    for (const auto& t : usbsim::transfers())
        if (t.request == Request::SET_REGISTERS) sent.push_back(t.data);
    return sent;
}
