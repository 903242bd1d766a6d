#pragma once
// The requests of one kind that reached the emulated device.
#include <vector>

#include "usbsim/UsbSim.h"

// The transfers of `request`, in order; with `direction` (USB_ENDPOINT_IN or
// USB_ENDPOINT_OUT) only those that went that way.
inline std::vector<usbsim::ControlTransfer> Requests(int request, int direction = -1) {
    std::vector<usbsim::ControlTransfer> found;
    for (const auto& t : usbsim::transfers())
        if (t.request == request && (direction < 0 || (t.requestType & 0x80) == direction))
            found.push_back(t);
    return found;
}
