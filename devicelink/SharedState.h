#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "devicelink/DeviceDiscovery.h"
#include "si570/RegisterEngine.h"

// The controller's process-wide settings and state, shared by reference
// between its windows and the device commands; a test makes a fresh one.
struct SharedState {
    // Settings; SettingsText names each by its key in the settings file.
    double frequency = 0;                // Hz, before multiplier and offset
    int unit = 2;                        // 0 Hz, 1 kHz, 2 MHz
    double multiplier = 1;
    double offsetMHz = 0;
    double wheelStep = 1;                // Hz, mouse-wheel step
    std::uint8_t i2cAddress = 0x55;
    double factoryStartupMHz = 56.32;    // the SI570's factory startup frequency
    int startupMemory = 0;               // 1: the SI570 starts at the last frequency
    double userIncrement = 12500;        // Hz
    double fskShift = 100;               // Hz
    double crystalMHz = NominalCrystal;  // the SI570's crystal, as calibrated
    int rigControlPort = 0;              // the rig-control server's TCP port; 0: off
    // Which synthesizer: empty, the first found; "BUS/DEVICE" or a serial number.
    std::string device;
    int tuneAsYouType = 1;  // 1: the typed field tunes at every key; 0: on Enter
    int snapToStep = 0;     // 1: a step lands on a multiple of itself
    std::string frequencyHistory;  // Hz, blank-separated, the newest last

    // The crystal the chosen synthesizer's EEPROM holds as its calibration;
    // none while not known, or when it holds none.
    std::optional<double> synthesizerCrystalMHz;
    // What the frequency commands reckon with: the synthesizer's own
    // calibration, else the settings' crystal.
    double TuningCrystalMHz() const { return synthesizerCrystalMHz.value_or(crystalMHz); }

    double outputFrequency = 0;  // Hz, what the SI570 is asked to produce
    bool online = false;
    bool pendingUpdate = true;
    std::string productName = DefaultProductName;

    // The RX/TX line as last set: true while the transmitter is keyed.
    bool rxTxKeyed = false;

    // Open only while FSK keying is on.
    usb_dev_handle* deviceHandle = nullptr;
    std::int32_t lastKeyState = -1;
    double fskBaseFrequency = 0;     // Hz, sent while key bit 0x20 reads 1
    double fskShiftedFrequency = 0;  // Hz, sent while it reads 0

    std::array<std::uint8_t, 512> eepromImage = ErasedEeprom();

    static std::array<std::uint8_t, 512> ErasedEeprom() {
        std::array<std::uint8_t, 512> image;
        image.fill(0xFF);
        return image;
    }
};
