#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "devicelink/DeviceDiscovery.h"
#include "si570/RegisterEngine.h"

// The controller's process-wide settings and state, shared by reference
// between its windows and the device commands; a test makes a fresh one.
struct SharedState {
    // Settings, named after their keys in the settings file.
    double Frequency = 0;        // Hz, before multiplier and offset
    int Unit = 2;                // 0 Hz, 1 kHz, 2 MHz
    double Multiplier = 1;
    double Offset = 0;           // MHz
    double Increment = 1;        // Hz, mouse-wheel step
    std::uint8_t I2CAddress = 0x55;
    double F_Startup = 56.32;    // MHz, SI570 factory startup frequency
    int MemoryOn = 0;
    double UserInc = 12500;      // Hz
    double FSKShift = 100;       // Hz
    double fcryst = NominalCrystal;  // MHz
    int RigctlPort = 0;          // the rig-control server's TCP port; 0: off
    // Which synthesizer: empty, the first found; "BUS/DEVICE" or a serial number.
    std::string Device;

    double OutputFrequency = 0;  // Hz, what the SI570 is asked to produce
    bool Online = false;
    bool PendingUpdate = true;
    std::string ProductName = DefaultProductName;

    // Open only while FSK keying is on.
    usb_dev_handle* DeviceHandle = nullptr;
    std::int32_t LastKeyState = -1;
    double FskBaseFrequency = 0;     // Hz, sent while key bit 0x20 reads 1
    double FskShiftedFrequency = 0;  // Hz, sent while it reads 0

    std::array<std::uint8_t, 512> EepromImage = ErasedEeprom();

    static std::array<std::uint8_t, 512> ErasedEeprom() {
        std::array<std::uint8_t, 512> image;
        image.fill(0xFF);
        return image;
    }
};
