#pragma once
// A crystal calibration as the synthesizer's EEPROM keeps it: the mark at
// 0x01 (0x00: calibrated) and the crystal word at 0x02 to 0x05.
#include <array>
#include <cstdint>

#include "devicelink/Requests.h"

inline std::uint32_t LittleEndian32(const std::uint8_t* bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Marks `eeprom` calibrated to `crystalMHz`, as a calibration stores it.
inline void StoreCalibration(std::array<std::uint8_t, 512>& eeprom, double crystalMHz) {
    const std::uint32_t word = CrystalWord(crystalMHz);
    eeprom[1] = 0x00;
    for (int k = 0; k < 4; ++k) eeprom[2 + k] = static_cast<std::uint8_t>(word >> (8 * k));
}

// A device calibrated to 114.3 MHz with a pattern in the rest of its EEPROM.
inline std::array<std::uint8_t, 512> CalibratedEeprom() {
    std::array<std::uint8_t, 512> bytes;
    for (int a = 0; a < 512; ++a) bytes[a] = static_cast<std::uint8_t>(a * 13 + 1);
    StoreCalibration(bytes, 114.3);
    bytes[6] = 0xFF;  // powers up at the factory frequency
    return bytes;
}
