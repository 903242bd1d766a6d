#pragma once
// What the firmware update's tests and the self-flasher's share: firmware
// images, and the requests of one kind that reached the emulated device.
#include <cstdint>
#include <vector>

#include "usbsim/UsbSim.h"

// A firmware image of `end` bytes: `fill` + address from `from` on, 0xFF below.
inline std::vector<std::uint8_t> Firmware(int from, int end, std::uint8_t fill = 0x3C) {
    std::vector<std::uint8_t> image(end, 0xFF);
    for (int a = from; a < end; ++a) image[a] = static_cast<std::uint8_t>(fill + a);
    return image;
}

// The transfers of `request`, in order; with `direction` (USB_ENDPOINT_IN or
// USB_ENDPOINT_OUT) only those that went that way.
inline std::vector<usbsim::ControlTransfer> Requests(int request, int direction = -1) {
    std::vector<usbsim::ControlTransfer> found;
    for (const auto& t : usbsim::transfers())
        if (t.request == request && (direction < 0 || (t.requestType & 0x80) == direction))
            found.push_back(t);
    return found;
}
