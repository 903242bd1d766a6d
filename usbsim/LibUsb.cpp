// The libusb 0.1 functions, over the emulated bus.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

#include "usbsim/Internal.h"

using usbsim::world;

namespace {

// Used by usb_get_string(), whose callers pass no timeout of their own.
constexpr int StringTimeoutMs = 1000;

// Compares addresses without dereferencing, so a null or closed handle can be asked about too.
bool isOpen(const usb_dev_handle* handle) {
    const auto& handles = world().handles;
    return std::any_of(handles.begin(), handles.end(),
                       [&](const auto& h) { return h.get() == handle; });
}

// Hands the code back so that a caller can record and return it in one statement.
int fail(int negativeErrno) {
    usbsim::setLastError(negativeErrno);
    return negativeErrno;
}

// libusb 0.1 would use the handle all the same, freed or null.
bool usable(const usb_dev_handle* handle, const char* call) {
    if (isOpen(handle)) return true;
    const char* which = handle ? " on a closed handle" : " without a handle";
    usbsim::recordViolation(std::string(call) + which);
    return false;
}

// The transfer itself; `t` gets the bytes sent or delivered.
int perform(usb_dev_handle* handle, usbsim::ControlTransfer& t, unsigned char* bytes) {
    // This check comes first because the lines below dereference the handle.
    if (!usable(handle, "usb_control_msg")) return -EINVAL;
    // A null buffer is accepted when the length is zero, as in a request that carries no data.
    if (t.length < 0 || (t.length > 0 && !bytes)) return -EINVAL;
    usbsim::Device::Impl& device = handle->device->impl();
    // A handle opened at generation 2 stays dead once breakLinks() has made it 3, even when the
    // device is back on the bus.
    if (!device.linkAlive(handle->generation)) return -ENODEV;
    const bool in = (t.requestType & USB_ENDPOINT_IN) != 0;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(t.length));
    if (!in) {
        std::copy_n(bytes, t.length, data.begin());
        // Copied before the transfer so that the log shows the OUT bytes even if it fails.
        t.data = data;
    }
    const int result = device.transfer(t.requestType, t.request, t.value, t.index, data, t.timeout);
    // Copies the delivered bytes alone; the rest of the caller's buffer keeps its contents.
    if (in && result > 0) {
        std::copy_n(data.begin(), result, bytes);
        t.data.assign(data.begin(), data.begin() + result);
    }
    return result;
}

}  // namespace

// Declared by <usb.h> outside its extern "C" block; a global variable's
// symbol is unmangled either way.
struct usb_bus* usb_busses = nullptr;

extern "C" {

void usb_init(void) { ++world().inits; }

int usb_find_busses(void) { return usbsim::scanBusses(); }

int usb_find_devices(void) { return usbsim::scanDevices(); }

struct usb_bus* usb_get_busses(void) { return usb_busses; }

usb_dev_handle* usb_open(struct usb_device* record) {
    // Applies a restart that is due by now, so that the checks below see the device's present
    // state.
    usbsim::settleAll();
    if (!record || !record->dev) {
        fail(-EINVAL);
        return nullptr;
    }
    if (world().freedRecords.count(record)) {
        usbsim::recordViolation("usb_open on device " + usbsim::nameIn(record->bus->dirname) + "/" +
                                usbsim::nameIn(record->filename) +
                                " after a rescan freed its record");
        fail(-ENODEV);
        return nullptr;
    }
    auto* device = static_cast<usbsim::Device*>(record->dev);
    usbsim::Device::Impl& d = device->impl();
    // Each appearance adds a record, and the newest alone can be opened; one from before a replug
    // gives -ENODEV.
    if (!d.reachable() || d.records.back().get() != record) {
        fail(-ENODEV);
        return nullptr;
    }
    // Asked last, so opens already refused above do not reach the fault counter.
    if (d.takeOpenFault()) {
        fail(-EACCES);
        return nullptr;
    }
    auto handle = std::make_unique<usb_dev_handle>();
    handle->device = device;
    handle->record = record;
    handle->name = device->name();
    handle->generation = d.generation;
    world().handles.push_back(std::move(handle));
    // The vector owns the handles through pointers, so this address holds when the vector grows.
    return world().handles.back().get();
}

int usb_close(usb_dev_handle* handle) {
    // A second close of the same handle ends here, since the first took it off the open list.
    if (!usable(handle, "usb_close")) return fail(-EINVAL);
    auto& handles = world().handles;
    const auto open = std::find_if(handles.begin(), handles.end(),
                                   [&](const auto& h) { return h.get() == handle; });
    // Moved out before the erase, which would otherwise destroy the handle and free its address
    // for reuse.
    world().closedHandles.push_back(std::move(*open));
    handles.erase(open);
    return 0;
}

int usb_control_msg(usb_dev_handle* handle, int requesttype, int request, int value,
                    int index, char* bytes, int size, int timeout) {
    usbsim::settleAll();
    usbsim::ControlTransfer t;
    // The name is read from open handles alone; for others the log entry has no device name.
    t.device = isOpen(handle) ? handle->name : std::string();
    t.requestType = requesttype;
    t.request = request;
    t.value = value;
    t.index = index;
    t.length = size;
    t.timeout = timeout;
    t.result = perform(handle, t, reinterpret_cast<unsigned char*>(bytes));
    // perform() returns bare codes, so the error text is set here; a successful transfer leaves
    // the previous error standing.
    if (t.result < 0) usbsim::setLastError(t.result);
    world().log.push_back(t);
    return t.result;
}

int usb_get_string(usb_dev_handle* handle, int index, int langid, char* buf, size_t buflen) {
    // The transfer takes an int, so a larger buffer size is capped instead of turning negative.
    const int size = static_cast<int>(std::min<size_t>(buflen, INT_MAX));
    // The value holds the descriptor type in the high byte and the index in the low one: string 1
    // is 0x0301.
    return usb_control_msg(handle, USB_ENDPOINT_IN, USB_REQ_GET_DESCRIPTOR,
                           (USB_DT_STRING << 8) + index, langid, buf, size, StringTimeoutMs);
}

// As libusb does it: the first language of the list, then the string, each
// UTF-16 unit with a high byte becoming '?'.
int usb_get_string_simple(usb_dev_handle* handle, int index, char* buf, size_t buflen) {
    // A zero-length buffer has no room even for the terminator.
    if (!buf || buflen == 0) return fail(-EINVAL);
    unsigned char answer[255] = {};
    char* raw = reinterpret_cast<char*>(answer);
    int result = usb_get_string(handle, 0, 0, raw, sizeof answer);
    if (result < 0) return result;
    // Two header bytes and one two-byte language code are the least that can be used.
    if (result < 4) return fail(-EIO);
    // The code comes low byte first: 09 04 gives 0x0409.
    const int language = answer[2] | (answer[3] << 8);
    // Without this, a very short second answer would be checked against leftovers of the language
    // list.
    std::fill(std::begin(answer), std::end(answer), 0);
    result = usb_get_string(handle, index, language, raw, sizeof answer);
    if (result < 0) return result;
    if (answer[1] != USB_DT_STRING) return fail(-EIO);
    // The descriptor claims more bytes than arrived.
    if (answer[0] > result) return fail(-EFBIG);
    size_t stored = 0;
    // A length byte of 8 gives units at 2, 4 and 6, thus three characters; the second condition
    // keeps one place for the terminator.
    for (int i = 2; i + 1 < answer[0] && stored + 1 < buflen; i += 2)
        buf[stored++] = answer[i + 1] ? '?' : static_cast<char>(answer[i]);
    buf[stored] = '\0';
    return static_cast<int>(stored);
}

struct usb_device* usb_device(usb_dev_handle* handle) {
    return usable(handle, "usb_device") ? handle->record : nullptr;
}

// Points into the shared string, so a later error may change the text or move it.
char* usb_strerror(void) { return world().lastError.data(); }

}  // extern "C"
