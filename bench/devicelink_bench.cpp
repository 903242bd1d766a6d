/*
 * Times the host code that tunes, polls, finds and reads the synthesizer. The divider benchmark is
 * pure arithmetic; the others run against the emulated bus, which is shared by the whole program,
 * so their setup begins with usbsim::reset(). Their loops call clearTransfers() inside the timed
 * part, so its cost counts too.
 */
#include <benchmark/benchmark.h>

#include "devicelink/DeviceDiscovery.h"
#include "devicelink/DeviceCommands.h"
#include "si570/RegisterEngine.h"
#include "usbsim/UsbSim.h"

namespace {

// Goal: well under a microsecond, as it runs on every key change.
void BM_DividerSearchAndPacking(benchmark::State& state) {
    double f = 7.0;
    for (auto _ : state) {
        const auto d = FindDividers(f, NominalCrystal);
        benchmark::DoNotOptimize(PackRegisters(d->hsDivCode, d->n1Code, d->rfreq));
        // Steps of 0.1% from 7.0 to just past 1400 give some 5,300 different frequencies before
        // the sweep starts over.
        f = f < 1400 ? f * 1.001 : 7.0;
    }
}
BENCHMARK(BM_DividerSearchAndPacking);

struct KeyingLink {
    SharedState shared;
    std::shared_ptr<usbsim::Synthesizer> synth;
    KeyingLink() {
        usbsim::reset();
        synth = usbsim::plugSynthesizer();
        SetPersistentLink(shared, true);
        shared.fskBaseFrequency = 7100000;
        shared.fskShiftedFrequency = 7100100;
    }
    // The link is released in the destructor's body, while shared and synth still exist.
    ~KeyingLink() { SetPersistentLink(shared, false); }
};

// Goal: under 1% of the 10 ms poll period (100 us).
void BM_KeyPollWithoutChange(benchmark::State& state) {
    KeyingLink link;
    // The first poll meets the initial key state untimed, so the loop measures only repeats.
    PollKey(link.shared);
    for (auto _ : state) {
        PollKey(link.shared);
        usbsim::clearTransfers();
    }
}
BENCHMARK(BM_KeyPollWithoutChange);

void BM_KeyPollWithChange(benchmark::State& state) {
    KeyingLink link;
    std::uint8_t key = 0;
    for (auto _ : state) {
        // Flipping one bit gives 0x20, 0x00, 0x20 and so on, so each poll finds a state unlike the
        // last.
        key ^= 0x20;
        link.synth->setKeyBits(key);
        PollKey(link.shared);
        usbsim::clearTransfers();
    }
}
BENCHMARK(BM_KeyPollWithChange);

void BM_FindAndOpenOnTwentyDevices(benchmark::State& state) {
    usbsim::reset();
    for (int i = 0; i < 19; ++i) {
        usbsim::DeviceSpec spec;
        spec.vendorId = static_cast<std::uint16_t>(0x1000 + i);
        spec.productId = 1;
        spec.manufacturer = "Other";
        spec.product = "Device";
        usbsim::plugDevice(i < 10 ? "001" : "002", spec);
    }
    usbsim::plugSynthesizer("003");
    for (auto _ : state) {
        usb_dev_handle* handle = nullptr;
        FindAndOpenDevice(handle, DeviceVendorId, ManufacturerName, DeviceProductId,
                          DefaultProductName);
        // Closed on each pass, so that the next one opens the device again.
        usb_close(handle);
        usbsim::clearTransfers();
    }
}
BENCHMARK(BM_FindAndOpenOnTwentyDevices);

void BM_ReadWholeEeprom(benchmark::State& state) {
    usbsim::reset();
    usbsim::plugSynthesizer();
    SharedState shared;
    for (auto _ : state) {
        ReadEeprom(shared);
        usbsim::clearTransfers();
    }
}
BENCHMARK(BM_ReadWholeEeprom);

}  // namespace
