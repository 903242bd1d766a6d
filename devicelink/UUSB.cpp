/*
 * Finds the synthesizer on the USB buses, opens it and reads its identifying strings.
 * FindAndOpenDevice compares vendor and product ids, then lets StringsMatch check the names before
 * the open handle passes to the caller; OpenDevice keeps that handle for its own lifetime.
 * ListSynthesizersOnBus makes the same walk but records failures in its entries instead of
 * throwing. Both walks initialise the library first and read text through ReadStringDescriptor.
 */
#include "devicelink/UUSB.h"

#include <algorithm>
#include <cstring>

#include "common/AppError.h"
#include "common/NumberText.h"
#include "devicelink/Requests.h"

namespace {

bool libraryInitialised = false;

constexpr int StringBufferSize = 256;

// A null `expected` counts as the empty text, so it matches only a device that reports an empty
// string.
bool SameText(const char* text, const char* expected) {
    return std::strcmp(text, expected ? expected : "") == 0;
}

// Reads one identifying string of a candidate into `text`; on a failed
// transfer closes the candidate and throws with `what` in the message.
void ReadIdentifyingString(usb_dev_handle* handle, int index, char* text, const char* what) {
    if (ReadStringDescriptor(handle, index, EnglishUS, text, StringBufferSize) < 0) {
        // The reason is copied before usb_close, which may change libusb's last error. The
        // candidate is closed here because the exception skips the usb_close in FindAndOpenDevice.
        const std::string reason = usb_strerror();
        usb_close(handle);
        throw AppError(std::string("Warning: cannot query ") + what + " for device: " + reason);
    }
}

// True when the opened candidate reports both expected strings.
bool StringsMatch(usb_dev_handle* handle, const struct usb_device& device, const char* manufacturer,
                  const char* product) {
    // One byte above the capacity passed on, for the zero that ends the text.
    char text[StringBufferSize + 1];
    ReadIdentifyingString(handle, device.descriptor.iManufacturer, text, "manufacturer");
    if (!SameText(text, manufacturer)) return false;
    ReadIdentifyingString(handle, device.descriptor.iProduct, text, "product");
    return SameText(text, product);
}

}  // namespace

// Returns the number of characters stored, or libusb's negative code, in which case `text` is left
// untouched. `text` needs room for `capacity` + 1 bytes.
int ReadStringDescriptor(usb_dev_handle* handle, int index, int language, char* text,
                         int capacity) {
    unsigned char buffer[256] = {};
    // The value holds the descriptor type, 3 for a string, in its high byte and the index in its
    // low one: index 2 asks for 0x0302.
    const int received = usb_control_msg(handle, StandardIn, Request::GET_DESCRIPTOR,
                                         0x0300 + index, language,
                                         reinterpret_cast<char*>(buffer), sizeof buffer,
                                         DescriptorTimeoutMs);
    if (received < 0) return received;
    // The buffer starts zeroed, so an answer too short to hold a type byte also ends here, as an
    // empty string and not as an error.
    if (buffer[1] != 3) {
        text[0] = 0;
        return 0;
    }
    // Neither the bytes delivered nor the length the descriptor claims is exceeded. Two header
    // bytes come before two-byte characters: 14 bytes give 14 / 2 - 1 = 6 characters, and a length
    // below 4 gives none.
    const int length = std::min<int>(received, buffer[0]);
    const int characters = std::min(length / 2 - 1, capacity);
    int stored = 0;
    for (int i = 1; i <= characters; ++i) {
        // Lossy conversion to ISO Latin-1.
        text[stored++] = buffer[2 * i + 1] != 0 ? '?' : static_cast<char>(buffer[2 * i]);
    }
    text[stored] = 0;
    return stored;
}

void EnsureUsbInitialised() {
    if (libraryInitialised) return;
    libraryInitialised = true;
    usb_init();
}

// Returns 0 with `handle` open and the caller's to close, or 1 with `handle` unchanged when
// nothing matches. Throws when a device with the right ids cannot be opened or its strings cannot
// be read, without trying the ones after it.
int FindAndOpenDevice(usb_dev_handle*& handle, std::uint16_t vendorId, const char* manufacturer,
                      std::uint16_t productId, const char* product) {
    EnsureUsbInitialised();
    // Buses are scanned before devices, as the second scan works on the buses the first one found;
    // repeating both on each call notices devices plugged in since.
    usb_find_busses();
    usb_find_devices();
    for (usb_bus* bus = usb_get_busses(); bus != nullptr; bus = bus->next) {
        for (struct usb_device* device = bus->devices; device != nullptr; device = device->next) {
            if (device->descriptor.idVendor != vendorId ||
                device->descriptor.idProduct != productId)
                continue;
            usb_dev_handle* candidate = usb_open(device);
            if (candidate == nullptr)
                throw AppError("Warning: cannot open USB device " + OpenFailure());
            // With both names null the ids alone decide, and no string is read.
            if ((manufacturer == nullptr && product == nullptr) ||
                StringsMatch(candidate, *device, manufacturer, product)) {
                handle = candidate;
                return 0;
            }
            usb_close(candidate);
        }
    }
    return 1;
}

std::string LastUsbError() { return usb_strerror(); }

// Must follow the failed usb_open directly, since it reports libusb's last error.
std::string OpenFailure() {
    std::string reason = usb_strerror();
    // libusb words a missing permission as the system does.
    const bool denied = reason.find("ermission") != std::string::npos ||
                        reason.find("ccess denied") != std::string::npos;
    if (denied) reason += AccessAdvice;
    return reason;
}

// If the search throws, the destructor does not run; the search has by then closed any candidate
// it opened.
OpenDevice::OpenDevice(const std::string& product)
    : found_(FindAndOpenDevice(handle_, DeviceVendorId, ManufacturerName, DeviceProductId,
                               product.c_str()) == 0) {}

OpenDevice::~OpenDevice() {
    if (found_) usb_close(handle_);
}

std::string DeviceNotFoundMessage(const std::string& product, bool quoted) {
    const std::string name = quoted ? "\"" + product + "\"" : product;
    return "Could not find USB device " + name + " with vid=$" + HexText(DeviceVendorId, 1) +
           " and pid=$" + HexText(DeviceProductId, 1) + " !";
}

namespace {

constexpr int ListedStringCapacity = 255;

DeviceString ReadListedString(usb_dev_handle* handle, int index) {
    DeviceString string;
    // Index 0 means the device has no such string, so text and error both stay as constructed.
    if (index == 0) return string;
    char text[ListedStringCapacity + 1];
    if (ReadStringDescriptor(handle, index, EnglishUS, text, ListedStringCapacity) < 0)
        string.error = LastUsbError();
    else
        string.text = text;
    return string;
}

}  // namespace

std::vector<SynthesizerOnBus> ListSynthesizersOnBus() {
    EnsureUsbInitialised();
    usb_find_busses();
    usb_find_devices();
    std::vector<SynthesizerOnBus> found;
    for (usb_bus* bus = usb_get_busses(); bus != nullptr; bus = bus->next) {
        for (struct usb_device* device = bus->devices; device != nullptr; device = device->next) {
            if (device->descriptor.idVendor != DeviceVendorId ||
                device->descriptor.idProduct != DeviceProductId)
                continue;
            // Listed before it is opened, so a synthesizer that this user may not open still
            // appears, with openError saying why.
            SynthesizerOnBus& listed = found.emplace_back();
            listed.bus = bus->dirname;
            listed.device = device->filename;
            usb_dev_handle* handle = usb_open(device);
            if (handle == nullptr) {
                listed.openError = OpenFailure();
                continue;
            }
            listed.manufacturer = ReadListedString(handle, device->descriptor.iManufacturer);
            listed.product = ReadListedString(handle, device->descriptor.iProduct);
            usb_close(handle);
        }
    }
    return found;
}
