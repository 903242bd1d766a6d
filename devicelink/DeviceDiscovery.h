#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <usb.h>

constexpr std::uint16_t DeviceVendorId = 0x16C0;
constexpr std::uint16_t DeviceProductId = 0x05DC;
// The manufacturer string the firmware reports, set at build time.
extern const char* const ManufacturerName;
constexpr const char* DefaultProductName = "VELKOR-I2C";

constexpr int EnglishUS = 0x0409;

// Reads string descriptor `index` as 8-bit text into `text` (at least
// capacity + 1 bytes), a character outside ISO Latin-1 becoming "?".
// Returns the characters stored, 0 when the answer is not a string
// descriptor, or the negative libusb error of a failed transfer.
int ReadStringDescriptor(usb_dev_handle* handle, int index, int language,
                         char* text, int capacity);

// Which of several synthesizers an operation opens, as one text: empty, the
// first that matches; a physical port ("2-1.3", see UsbPorts.h), the one
// plugged into it; "BUS/DEVICE" (digits, as libusb names them, e.g.
// "001/004"), the one at that bus position; anything else, the one with that
// serial number.
bool ChoosesBusPosition(const std::string& choice);
bool ChoosesPort(const std::string& choice);

// Walks every bus for the device with these ids and strings (nullptr: not
// compared) that `choice` names, and opens it. 0: found, `handle` holds it
// and the caller closes it. 1: none found, `handle` untouched. Throws
// AppError when a candidate cannot be opened or its strings cannot be read,
// and when several carry the chosen serial number.
int FindAndOpenDevice(usb_dev_handle*& handle, std::uint16_t vendorId,
                      const char* manufacturer, std::uint16_t productId,
                      const char* product, const std::string& choice = {});

// Initialises the library (usb_init) once per process.
void EnsureUsbInitialised();

// The synthesizer with this product string that `choice` names, found and
// opened for one operation and closed when it ends, on every path. The
// search's errors (AppError) pass through.
class OpenDevice {
public:
    OpenDevice(const std::string& product, const std::string& choice);
    ~OpenDevice();
    OpenDevice(const OpenDevice&) = delete;
    OpenDevice& operator=(const OpenDevice&) = delete;

    bool found() const { return found_; }
    usb_dev_handle* handle() const { return handle_; }

private:
    usb_dev_handle* handle_ = nullptr;
    bool found_;
};

// libusb's words for the last failure.
std::string LastUsbError();

// What the user can do when the device may not be opened.
constexpr const char* AccessAdvice =
    ". This user may not open the synthesizer: install the udev rule that comes with "
    "the programs (the package installs it; otherwise copy 60-kelvane-synthesizer.rules "
    "to /etc/udev/rules.d), load it with \"sudo udevadm control --reload-rules\", then "
    "unplug the synthesizer and plug it in again.";

// Why usb_open just failed, in libusb's words, with what to do about a
// missing permission.
std::string OpenFailure();

// A string descriptor of a device found on the bus: `text` when read,
// `error` (libusb's words) when not; neither when the device names none.
struct DeviceString {
    std::optional<std::string> text;
    std::string error;
};

// A device with the synthesizer's vendor and product ids, as the bus shows it.
struct SynthesizerOnBus {
    std::string bus;        // libusb's bus directory name, e.g. "001"
    std::string device;     // and the device's file name on it
    std::string port{};     // its physical port, e.g. "2-1.3"; empty when unknown
    std::string openError{};  // why it could not be opened; empty when it was
    DeviceString manufacturer{};
    DeviceString product{};
    DeviceString serial{};

    std::string Position() const { return bus + "/" + device; }
};

// Every such device on every bus, in bus order; each is opened only to read
// its strings, and closed again.
std::vector<SynthesizerOnBus> ListSynthesizersOnBus();
// How many devices carry the synthesizer's ids, none of them opened.
int CountSynthesizersOnBus();
// The first synthesizer with this product string that `choice` names
// (empty: any), by its port, its position or its serial number; none when
// none is attached, or several carry the serial number chosen.
std::optional<SynthesizerOnBus> FindSynthesizerOnBus(const std::string& product,
                                                     const std::string& choice);
// The same among those already listed. A serial number that several carry
// names none of them.
std::optional<SynthesizerOnBus> FindSynthesizerIn(const std::vector<SynthesizerOnBus>& attached,
                                                  const std::string& product,
                                                  const std::string& choice);
// When `choice` is a serial number that several of `attached` carry, the
// refusal that the device search gives for it too; none otherwise.
std::optional<std::string> SharedSerialText(const std::vector<SynthesizerOnBus>& attached,
                                            const std::string& product,
                                            const std::string& choice);
// The one "the first found" takes among `attached` when several of this
// product are there; none when fewer are.
std::optional<SynthesizerOnBus> FirstFoundOfSeveral(const std::vector<SynthesizerOnBus>& attached,
                                                    const std::string& product);
// "A1B2", its serial number; when it has none, "at port 2-1.3", or "at
// bus/device 001/004" where its port is unknown. For messages only: what the
// device reports is escaped in it (EscapedText).
std::string SynthesizerName(const SynthesizerOnBus& found);
// What its lock, backups and records go by: its serial number;
// "VELKOR-I2C@2-1.3", its product and port, when it has none; or
// "VELKOR-I2C@001/004", product and position, which a reset changes.
std::string SynthesizerIdentity(const SynthesizerOnBus& found);
// The choice that finds this same unit again once it has reset or been
// re-enumerated: its serial number, unless another of `attached` carries it
// or it reads as another kind of choice; else its port; none when neither
// tells it apart.
std::optional<std::string> FollowingChoice(const SynthesizerOnBus& found,
                                           const std::vector<SynthesizerOnBus>& attached);

// The messages below are for a person: the texts they quote from a device
// or an operator are escaped (EscapedText).

// The shared not-found message, with or without quotes around the product.
std::string DeviceNotFoundMessage(const std::string& product, bool quoted = true);
// The not-found message of a chosen synthesizer: what was asked for, then
// one line for each device that is attached, with its port when known.
std::string ChosenDeviceNotFoundMessage(const std::string& choice,
                                        const std::vector<SynthesizerOnBus>& attached);
// Why the synthesizer `choice` names was not found: the shared message when
// none was chosen, else the chosen one's message with what is attached.
std::string DeviceMissingMessage(const std::string& product, const std::string& choice,
                                 bool quoted = true);
// "0001" (with quotes), or "no serial number" when it is missing or unreadable.
std::string SerialNumberText(const DeviceString& serial);
