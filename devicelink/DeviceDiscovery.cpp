/*
 * Finds the USB synthesizers on the bus, opens the one a choice text names, and builds the
 * messages for when that fails. Two paths apply the same reading of the choice: FindAndOpenDevice
 * walks libusb's bus lists and hands back an open handle, while ListSynthesizersOnBus copies what
 * the bus shows into plain records that the later functions filter, name and describe with no
 * device held open. Both rescan the buses first, after usb_init has run once. The search throws on
 * a candidate it cannot open or read, whereas the listing stores the reason in the record and goes
 * on.
 */
#include "devicelink/DeviceDiscovery.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "common/AppError.h"
#include "common/EscapedText.h"
#include "common/NumberText.h"
#include "devicelink/Requests.h"
#include "devicelink/UsbPorts.h"

namespace {

bool libraryInitialised = false;

// Passed as the capacity, which does not count the terminating zero, so the arrays it sizes need
// one byte more.
constexpr int StringBufferSize = 256;

bool SameText(const char* text, const char* expected) {
    return std::strcmp(text, expected ? expected : "") == 0;
}

// unique_ptr skips its deleter for a null pointer, so a failed usb_open never leads to usb_close.
struct HandleCloser {
    void operator()(usb_dev_handle* handle) const { usb_close(handle); }
};
// A candidate's handle, closed on every path unless released to the caller.
using OpenedHandle = std::unique_ptr<usb_dev_handle, HandleCloser>;

// Reads one identifying string of a candidate into `text`; on a failed
// transfer throws with `what` in the message.
void ReadIdentifyingString(usb_dev_handle* handle, int index, char* text, const char* what) {
    // Only a negative result is a failure. An answer that is not a string descriptor gives 0 and
    // an empty text, which then simply takes part in the comparison. The exception ends the whole
    // search, not just this candidate.
    if (ReadStringDescriptor(handle, index, EnglishUS, text, StringBufferSize) < 0)
        throw AppError(std::string("Warning: cannot query ") + what + " for device: " +
                       usb_strerror());
}

// True when the opened candidate reports both expected strings.
bool StringsMatch(usb_dev_handle* handle, const struct usb_device& device, const char* manufacturer,
                  const char* product) {
    char text[StringBufferSize + 1];
    ReadIdentifyingString(handle, device.descriptor.iManufacturer, text, "manufacturer");
    // Returning here also spares the second transfer, so a device of another maker cannot fail the
    // search over its product string.
    if (!SameText(text, manufacturer)) return false;
    ReadIdentifyingString(handle, device.descriptor.iProduct, text, "product");
    return SameText(text, product);
}

// Large enough for any answer: a descriptor's length byte is at most 255, which makes 255 / 2 - 1
// = 126 characters.
constexpr int ListedStringCapacity = 255;

// A string of an opened device, or why it could not be read; none for
// index 0.
DeviceString ReadListedString(usb_dev_handle* handle, int index) {
    DeviceString string;
    // Index 0 is how a USB device descriptor says it has no such string, so neither text nor error
    // is set and no request is made.
    if (index == 0) return string;
    char text[ListedStringCapacity + 1];
    // The error text is taken straight after the failed transfer, before another libusb call can
    // replace it.
    if (ReadStringDescriptor(handle, index, EnglishUS, text, ListedStringCapacity) < 0)
        string.error = LastUsbError();
    else
        string.text = text;
    return string;
}

// The serial number of an opened candidate; empty when it names none or
// refuses the request, which leaves it choosable by its bus position only.
std::string SerialNumberOf(usb_dev_handle* handle, const struct usb_device& device) {
    return ReadListedString(handle, device.descriptor.iSerialNumber).text.value_or("");
}

// A bus or file name, which fills its array without a terminator at most.
template <std::size_t N>
std::string NameText(const char (&name)[N]) {
    // strnlen stops at the array's end, so a name that fills the array completely is not read past
    // it.
    return std::string(name, strnlen(name, N));
}

// Built in the same form as a position choice and compared with it as text, so "1/4" does not name
// the device at "001/004".
std::string PositionOf(const usb_bus& bus, const struct usb_device& device) {
    return NameText(bus.dirname) + "/" + NameText(device.filename);
}

std::string PortOf(const usb_bus& bus, const struct usb_device& device) {
    return PhysicalPortOf(NameText(bus.dirname), NameText(device.filename));
}

// A listed synthesizer's serial number; empty when it has none or it could
// not be read.
std::string SerialOf(const SynthesizerOnBus& found) { return found.serial.text.value_or(""); }

// The emptiness test is needed because all_of is true for an empty range; without it "/4" or
// "001/" would pass as a bus position.
bool AllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
}

// The positions are joined with commas, as in "001/004, 001/007", so that the reader can copy one
// of them as the new choice.
std::string SharedSerialMessage(const std::string& serial, const std::vector<std::string>& positions) {
    std::string listed;
    for (const std::string& position : positions)
        listed += (listed.empty() ? "" : ", ") + position;
    return "The serial number \"" + EscapedText(serial) +
           "\" is on several synthesizers (bus/device " + listed +
           "): choose one by bus/device then.";
}

}  // namespace

int ReadStringDescriptor(usb_dev_handle* handle, int index, int language, char* text,
                         int capacity) {
    // Zeroed so that an answer shorter than two bytes leaves the type byte at 0 and is rejected
    // below instead of being judged by stray memory.
    unsigned char buffer[256] = {};
    // The request's value carries the descriptor type 3 (string) in its high byte and the index in
    // its low byte: index 2 gives 0x0302.
    const int received = usb_control_msg(handle, StandardIn, Request::GET_DESCRIPTOR,
                                         0x0300 + index, language,
                                         reinterpret_cast<char*>(buffer), sizeof buffer,
                                         DescriptorTimeoutMs);
    if (received < 0) return received;
    if (buffer[1] != 3) {
        text[0] = 0;
        return 0;
    }
    // Takes the smaller of what arrived and what the descriptor claims as its length, so neither a
    // truncated answer nor an overlong claim makes the loop read bytes that did not come.
    const int length = std::min<int>(received, buffer[0]);
    // After a two-byte header come 16-bit units, low byte first: 10 bytes hold 10 / 2 - 1 = 4
    // characters. A claimed length of 0 gives -1, and the loop does not run.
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

// Splits at the first slash only. In "1/2/3" the second part is "2/3", which is not all digits, so
// the text is not a position.
bool ChoosesBusPosition(const std::string& choice) {
    const std::size_t slash = choice.find('/');
    if (slash == std::string::npos) return false;
    const std::string_view text = choice;
    return AllDigits(text.substr(0, slash)) && AllDigits(text.substr(slash + 1));
}

bool ChoosesPort(const std::string& choice) { return IsPortName(choice); }

int FindAndOpenDevice(usb_dev_handle*& handle, std::uint16_t vendorId, const char* manufacturer,
                      std::uint16_t productId, const char* product, const std::string& choice) {
    EnsureUsbInitialised();
    // Buses are refreshed before devices because usb_find_devices looks on the buses already
    // known. Without the rescan, a device plugged in since the last call would be missed.
    usb_find_busses();
    usb_find_devices();
    const bool byPosition = ChoosesBusPosition(choice);
    const bool byPort = ChoosesPort(choice);
    // A serial number is whatever is left over: a non-empty choice that reads as neither a
    // position nor a port.
    const bool bySerial = !choice.empty() && !byPosition && !byPort;
    // A chosen serial number must name one device: every match is looked at.
    OpenedHandle chosen;
    // Positions of the devices with the chosen serial number, kept for the message when there is
    // more than one.
    std::vector<std::string> carriers;
    for (usb_bus* bus = usb_get_busses(); bus != nullptr; bus = bus->next) {
        for (struct usb_device* device = bus->devices; device != nullptr; device = device->next) {
            if (device->descriptor.idVendor != vendorId ||
                device->descriptor.idProduct != productId)
                continue;
            const std::string position = PositionOf(*bus, *device);
            // Position and port are tested before the device is opened, so another synthesizer
            // that this user may not open does not stop the search for the chosen one. A serial
            // number can be read only after opening, so that search has no such shortcut.
            if (byPosition && position != choice) continue;
            // A port holds one device: the first there is the one.
            if (byPort && PortOf(*bus, *device) != choice) continue;
            OpenedHandle candidate(usb_open(device));
            if (!candidate) throw AppError("Warning: cannot open USB device " + OpenFailure());
            if ((manufacturer != nullptr || product != nullptr) &&
                !StringsMatch(candidate.get(), *device, manufacturer, product))
                continue;
            if (bySerial && SerialNumberOf(candidate.get(), *device) != choice) continue;
            // Without a serial number the first match settles it. release() passes ownership to
            // the caller; otherwise the handle would be closed on return.
            if (!bySerial) {
                handle = candidate.release();
                return 0;
            }
            carriers.push_back(position);
            // The first carrier stays open in `chosen`; a later one is still owned by `candidate`
            // and closes at the end of its turn.
            if (!chosen) chosen = std::move(candidate);
        }
    }
    // Checked only after the full walk, since a second carrier may sit on the last bus. The throw
    // closes the handle held in `chosen`.
    if (carriers.size() > 1) throw AppError(SharedSerialMessage(choice, carriers));
    if (!chosen) return 1;
    handle = chosen.release();
    return 0;
}

std::string LastUsbError() { return usb_strerror(); }

std::string OpenFailure() {
    // Copied before anything else is done, as libusb keeps only the last failure's words.
    std::string reason = usb_strerror();
    // libusb words a missing permission as the system does.
    const bool denied = reason.find("ermission") != std::string::npos ||
                        reason.find("ccess denied") != std::string::npos;
    // The advice begins with a full stop and a space, so it continues libusb's words as a new
    // sentence.
    if (denied) reason += AccessAdvice;
    return reason;
}

// Relies on handle_ being declared before found_: members are initialised in declaration order, so
// handle_ is already nullptr when the search writes to it. With the order swapped, the default
// initialiser would overwrite the opened handle.
OpenDevice::OpenDevice(const std::string& product, const std::string& choice)
    : found_(FindAndOpenDevice(handle_, DeviceVendorId, ManufacturerName, DeviceProductId,
                               product.c_str(), choice) == 0) {}

OpenDevice::~OpenDevice() {
    if (found_) usb_close(handle_);
}

std::string DeviceNotFoundMessage(const std::string& product, bool quoted) {
    const std::string shown = EscapedText(product);
    const std::string name = quoted ? "\"" + shown + "\"" : shown;
    return "Could not find USB device " + name + " with vid=$" + HexText(DeviceVendorId, 1) +
           " and pid=$" + HexText(DeviceProductId, 1) + " !";
}

std::string SerialNumberText(const DeviceString& serial) {
    // An empty serial number counts as none, in line with SerialOf, which gives an empty text for
    // both.
    if (!serial.text || serial.text->empty()) return "no serial number";
    return "serial number \"" + EscapedText(*serial.text) + "\"";
}

namespace {

// "001/004 "VELKOR-I2C", serial number "0001"".
std::string DescribedAtPosition(const SynthesizerOnBus& attached) {
    const std::string position = attached.Position() + " ";
    // A device that could not be opened has no strings to show, so the reason stands in their
    // place.
    if (!attached.openError.empty()) return position + "(cannot open: " + attached.openError + ")";
    const std::string product = attached.product.text
                                    ? "\"" + EscapedText(*attached.product.text) + "\""
                                    : "(no product name)";
    return position + product + ", " + SerialNumberText(attached.serial);
}

// The same, then ", port 2-1.3" when its port is known.
std::string AttachedLine(const SynthesizerOnBus& attached) {
    const std::string line = DescribedAtPosition(attached);
    return attached.port.empty() ? line : line + ", port " + EscapedText(attached.port);
}

std::string NotFoundText(const std::string& choice) {
    const std::string shown = EscapedText(choice);
    if (ChoosesBusPosition(choice)) return "No synthesizer at bus/device " + shown + ".";
    if (ChoosesPort(choice)) return "No synthesizer at port " + shown + ".";
    return "No synthesizer with the serial number \"" + shown + "\".";
}

// Whether `found` is the one `choice` names, read as FindAndOpenDevice reads it.
bool Chosen(const SynthesizerOnBus& found, const std::string& choice) {
    // An empty choice accepts any synthesizer; ChosenIn has already compared manufacturer and
    // product by then.
    if (choice.empty()) return true;
    if (ChoosesBusPosition(choice)) return choice == found.Position();
    if (ChoosesPort(choice)) return choice == found.port;
    // A missing or unreadable serial number becomes an empty text here, which cannot equal the
    // non-empty choice.
    return choice == SerialOf(found);
}

// Whether a serial number chooses its synthesizer among `attached`: no
// other carries it, and it is not read as a port or a position.
bool ChoosesAlone(const std::string& serial, const SynthesizerOnBus& found,
                  const std::vector<SynthesizerOnBus>& attached) {
    // A serial number such as "001/004" would be taken for a bus position when used as a choice,
    // and so could lead to another unit.
    if (serial.empty() || ChoosesPort(serial) || ChoosesBusPosition(serial)) return false;
    // The unit itself is also in the list; its position is what tells it apart from another one
    // with the same serial number.
    return std::none_of(attached.begin(), attached.end(), [&](const SynthesizerOnBus& other) {
        return other.Position() != found.Position() && SerialOf(other) == serial;
    });
}

}  // namespace

std::string ChosenDeviceNotFoundMessage(const std::string& choice,
                                        const std::vector<SynthesizerOnBus>& attached) {
    std::string message = NotFoundText(choice);
    if (attached.empty()) return message + " None is attached.";
    message += " Attached (bus/device):";
    for (const SynthesizerOnBus& device : attached) message += "\n  " + AttachedLine(device);
    return message;
}

std::string DeviceMissingMessage(const std::string& product, const std::string& choice,
                                 bool quoted) {
    if (choice.empty()) return DeviceNotFoundMessage(product, quoted);
    // Scans the bus anew and opens the attached synthesizers for their strings, so the message
    // shows what is there now, not at the time of the failed search.
    return ChosenDeviceNotFoundMessage(choice, ListSynthesizersOnBus());
}

namespace {

// Every synthesizer of this product among `attached` that `choice` names.
std::vector<SynthesizerOnBus> ChosenIn(const std::vector<SynthesizerOnBus>& attached,
                                       const std::string& product, const std::string& choice) {
    // An optional without a value is unequal to any text, so a device that could not be opened or
    // read drops out here, where FindAndOpenDevice would throw.
    std::vector<SynthesizerOnBus> chosen;
    for (const SynthesizerOnBus& found : attached)
        if (found.manufacturer.text == ManufacturerName && found.product.text == product &&
            Chosen(found, choice))
            chosen.push_back(found);
    return chosen;
}

bool ChoosesSerial(const std::string& choice) {
    return !choice.empty() && !ChoosesBusPosition(choice) && !ChoosesPort(choice);
}

}  // namespace

std::optional<SynthesizerOnBus> FindSynthesizerIn(const std::vector<SynthesizerOnBus>& attached,
                                                  const std::string& product,
                                                  const std::string& choice) {
    const std::vector<SynthesizerOnBus> chosen = ChosenIn(attached, product, choice);
    // A serial number that several carry names none of them.
    if (chosen.empty() || (ChoosesSerial(choice) && chosen.size() > 1)) return std::nullopt;
    return chosen.front();
}

std::optional<std::string> SharedSerialText(const std::vector<SynthesizerOnBus>& attached,
                                            const std::string& product,
                                            const std::string& choice) {
    const std::vector<SynthesizerOnBus> chosen = ChosenIn(attached, product, choice);
    // The exact counterpart of the refusal in FindSynthesizerIn, so a caller that got none there
    // can learn here whether a shared serial number was the cause.
    if (!ChoosesSerial(choice) || chosen.size() < 2) return std::nullopt;
    std::vector<std::string> positions;
    for (const SynthesizerOnBus& found : chosen) positions.push_back(found.Position());
    return SharedSerialMessage(choice, positions);
}

std::optional<SynthesizerOnBus> FirstFoundOfSeveral(const std::vector<SynthesizerOnBus>& attached,
                                                    const std::string& product) {
    const auto ofProduct = [&](const SynthesizerOnBus& found) { return found.product.text == product; };
    if (std::count_if(attached.begin(), attached.end(), ofProduct) < 2) return std::nullopt;
    // The empty choice picks by list order, the same bus order in which FindAndOpenDevice takes
    // its first match.
    return FindSynthesizerIn(attached, product, "");
}

std::optional<SynthesizerOnBus> FindSynthesizerOnBus(const std::string& product,
                                                     const std::string& choice) {
    return FindSynthesizerIn(ListSynthesizersOnBus(), product, choice);
}

std::string SynthesizerName(const SynthesizerOnBus& found) {
    const std::string serial = SerialOf(found);
    if (!serial.empty()) return EscapedText(serial);
    if (!found.port.empty()) return "at port " + EscapedText(found.port);
    return "at bus/device " + found.Position();
}

// Unlike SynthesizerName, this returns the device's texts unescaped, so it is a key for comparing
// and not a text to display. A unit without serial number or readable product name gives, for
// example, "@2-1.3".
std::string SynthesizerIdentity(const SynthesizerOnBus& found) {
    const std::string serial = SerialOf(found);
    if (!serial.empty()) return serial;
    const std::string where = found.port.empty() ? found.Position() : found.port;
    return found.product.text.value_or("") + "@" + where;
}

// The bus position is not offered as a last resort, because a device gets a new number on its bus
// when it is enumerated again. Two units that both report "0001" are therefore followed by their
// ports.
std::optional<std::string> FollowingChoice(const SynthesizerOnBus& found,
                                           const std::vector<SynthesizerOnBus>& attached) {
    const std::string serial = SerialOf(found);
    if (ChoosesAlone(serial, found, attached)) return serial;
    if (!found.port.empty()) return found.port;
    return std::nullopt;
}

namespace {

// Each device with the synthesizer's ids on every bus, as a rescan finds them.
template <class Visit>
void ForEachWithSynthesizerIds(Visit visit) {
    EnsureUsbInitialised();
    usb_find_busses();
    usb_find_devices();
    for (usb_bus* bus = usb_get_busses(); bus != nullptr; bus = bus->next)
        for (struct usb_device* device = bus->devices; device != nullptr; device = device->next)
            if (device->descriptor.idVendor == DeviceVendorId &&
                device->descriptor.idProduct == DeviceProductId)
                visit(*bus, *device);
}

}  // namespace

int CountSynthesizersOnBus() {
    int count = 0;
    // Works from the ids in the device descriptors alone, so it also counts units that this user
    // has no permission to open.
    ForEachWithSynthesizerIds([&](const usb_bus&, struct usb_device&) { ++count; });
    return count;
}

std::vector<SynthesizerOnBus> ListSynthesizersOnBus() {
    std::vector<SynthesizerOnBus> found;
    ForEachWithSynthesizerIds([&](const usb_bus& bus, struct usb_device& device) {
        // The record is added before the device is opened, so one that cannot be opened still
        // appears in the list, with its position and the reason.
        SynthesizerOnBus& listed = found.emplace_back();
        listed.bus = NameText(bus.dirname);
        listed.device = NameText(device.filename);
        listed.port = PortOf(bus, device);
        usb_dev_handle* handle = usb_open(&device);
        if (handle == nullptr) {
            listed.openError = OpenFailure();
            // Leaves only this visit; the walk goes on with the next device.
            return;
        }
        listed.manufacturer = ReadListedString(handle, device.descriptor.iManufacturer);
        listed.product = ReadListedString(handle, device.descriptor.iProduct);
        listed.serial = ReadListedString(handle, device.descriptor.iSerialNumber);
        // Reached even when a string could not be read, since ReadListedString records a failed
        // transfer in the record instead of throwing.
        usb_close(handle);
    });
    return found;
}
