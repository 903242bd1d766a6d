// Arbitrary answers to a string descriptor request must never make the
// reader or the device search touch memory outside their buffers, and the
// text read is the descriptor's own conversion, worked out here afresh. It
// would catch a reader that trusts bLength beyond the bytes that came,
// stores more characters than asked for or no terminating zero, keeps a
// character whose high byte is set, or takes an answer of another type;
// and a device search that takes a device whose strings are only the
// beginning of the names it looks for, or other texts.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "devicelink/DeviceDiscovery.h"
#include "usbsim/UsbSim.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr std::size_t TransferSize = 256;  // the request's wLength
constexpr std::uint8_t StringType = 3;


// bLength, type 3, then UTF-16LE units whose low byte is the character
// unless a high byte makes it "?", at most `capacity` of them.
std::string ExpectedText(const std::vector<std::uint8_t>& answer, std::size_t capacity) {
    const std::size_t received = std::min(answer.size(), TransferSize);
    if (received < 2 || answer[1] != StringType) return {};
    const std::size_t length = std::min<std::size_t>(received, answer[0]);
    std::string text;
    for (std::size_t unit = 2; unit + 1 < length && text.size() < capacity; unit += 2)
        text += answer[unit + 1] != 0 ? '?' : static_cast<char>(answer[unit]);
    return text;
}

}  // namespace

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
    std::vector<char> text(capacity + 1, '\x5A');
    const int stored = ReadStringDescriptor(handle, descriptor.iProduct, EnglishUS, text.data(),
                                            capacity);
    usb_close(handle);
    const std::string expected = ExpectedText(answer, capacity);
    Check(stored == static_cast<int>(expected.size()));
    Check(text[stored] == 0 && std::memcmp(text.data(), expected.data(), expected.size()) == 0);

    // Both strings read as the same text, so the device matches only when
    // that text is each expected name.
    const std::string read = ExpectedText(answer, TransferSize);
    const bool matches = read == ManufacturerName && read == DefaultProductName;
    handle = nullptr;
    const int found = FindAndOpenDevice(handle, DeviceVendorId, ManufacturerName,
                                        DeviceProductId, DefaultProductName);
    Check((found == 0) == matches);
    if (found == 0) usb_close(handle);
    Check(usbsim::openHandleCount() == 0);
    return 0;
}
