// Arbitrary answers to a string descriptor request must never make the
// reader or the device search touch memory outside their buffers.
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/AppError.h"
#include "devicelink/UUSB.h"
#include "usbsim/UsbSim.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int capacity = data[0];  // the text buffer is sized to it exactly
    const std::vector<std::uint8_t> answer(data + 1, data + size);
    usbsim::reset();
    usbsim::DeviceSpec spec;
    spec.vendorId = DeviceVendorId;
    spec.productId = DeviceProductId;
    spec.manufacturer = ManufacturerName;
    spec.product = DefaultProductName;
    auto device = usbsim::plugDevice("001", spec);

    usb_init();
    usb_find_busses();
    usb_find_devices();
    const usb_device_descriptor& descriptor = usb_get_busses()->devices->descriptor;
    device->setRawStringDescriptor(descriptor.iManufacturer, answer);
    device->setRawStringDescriptor(descriptor.iProduct, answer);

    usb_dev_handle* handle = usb_open(usb_get_busses()->devices);
    std::vector<char> text(capacity + 1);
    const int stored = ReadStringDescriptor(handle, descriptor.iProduct, EnglishUS, text.data(),
                                            capacity);
    if (stored > capacity || (stored >= 0 && text[stored] != 0)) __builtin_trap();
    usb_close(handle);

    handle = nullptr;
    try {
        if (FindAndOpenDevice(handle, DeviceVendorId, ManufacturerName, DeviceProductId,
                              DefaultProductName) == 0)
            usb_close(handle);
    } catch (const AppError&) {
        // A failed string query is reported this way, after closing the candidate.
    }
    if (usbsim::openHandleCount() != 0) __builtin_trap();
    return 0;
}
