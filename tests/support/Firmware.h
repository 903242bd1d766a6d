#pragma once
// What the firmware update's tests and the self-flasher's share: firmware
// images, and the requests of one kind that reached the emulated device.
#include <cstdint>
#include <vector>

#include "Requests.h"

// A firmware image of `end` bytes: `fill` + address from `from` on, 0xFF below.
inline std::vector<std::uint8_t> Firmware(int from, int end, std::uint8_t fill = 0x3C) {
    std::vector<std::uint8_t> image(end, 0xFF);
    for (int a = from; a < end; ++a) image[a] = static_cast<std::uint8_t>(fill + a);
    return image;
}

