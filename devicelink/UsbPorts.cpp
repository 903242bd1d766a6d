/*
 * Translates a device's bus and device numbers into the name of the physical port it is plugged
 * into. PhysicalPortOf asks the emulator when it is linked in, and otherwise has PhysicalPortIn
 * search sysfs for the entry whose number files hold both values. An empty string means that no
 * port was found.
 */
#include "devicelink/UsbPorts.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string_view>
#include <system_error>

// The emulator's answer, where it takes libusb's place (usbsim/UsbSim.h);
// null with the real libusb.
extern "C" int kelvane_emulated_usb_port(const char* bus, const char* device, char* port,
                                         int capacity) __attribute__((weak));

namespace {

constexpr const char* SystemUsbDevices = "/sys/bus/usb/devices";

// Longer than any port name: seven tiers of hubs below the root.
constexpr int PortNameCapacity = 64;

// The whole text must be digits that fit an unsigned. Leading zeros are accepted, so "003" equals
// sysfs's "3"; a sign, a blank or an overflow gives none.
std::optional<unsigned> DecimalNumber(std::string_view text) {
    unsigned number = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    return number;
}

// A sysfs number: decimal text and a newline. A file too long for one is
// not read to its end.
std::optional<unsigned> NumberFile(const std::filesystem::path& path) {
    char text[16];
    std::ifstream file(path, std::ios::binary);
    file.read(text, sizeof text);
    const auto size = static_cast<std::size_t>(file.gcount());
    // A full buffer may hold cut-off text, so 16 bytes or more give no number. A missing file
    // reads as 0 bytes, which DecimalNumber turns down.
    if (size == sizeof text) return std::nullopt;
    std::string_view number(text, size);
    if (number.ends_with('\n')) number.remove_suffix(1);
    return DecimalNumber(number);
}

// An empty optional equals no number, so an entry with an unreadable file never matches.
bool AtNumbers(const std::filesystem::path& entry, unsigned bus, unsigned device) {
    return NumberFile(entry / "busnum") == bus && NumberFile(entry / "devnum") == device;
}

std::string EmulatedPort(const std::string& bus, const std::string& device) {
    char port[PortNameCapacity];
    const int length =
        kelvane_emulated_usb_port(bus.c_str(), device.c_str(), port, PortNameCapacity);
    // A length that fills the buffer or exceeds it is refused, and so is zero or a negative one.
    if (length <= 0 || length >= PortNameCapacity) return {};
    return std::string(port, static_cast<std::size_t>(length));
}

}  // namespace

// The whole name must match: "2-1" and "2-1.3" do, "usb2" does not.
bool IsPortName(const std::string& name) {
    static const std::regex pattern("[0-9]+-[0-9]+(\\.[0-9]+)*");
    return std::regex_match(name, pattern);
}

std::string PhysicalPortIn(const std::string& devicesFolder, const std::string& bus,
                           const std::string& device) {
    const std::optional<unsigned> busNumber = DecimalNumber(bus);
    const std::optional<unsigned> deviceNumber = DecimalNumber(device);
    if (!busNumber || !deviceNumber) return {};
    // With an error code, a missing or unreadable folder ends the loop instead of throwing.
    std::error_code error;
    // Root hubs ("usb2") and interfaces ("2-1.3:1.0") have other names.
    for (std::filesystem::directory_iterator entries(devicesFolder, error), end;
         !error && entries != end; entries.increment(error)) {
        const std::filesystem::path& entry = entries->path();
        const std::string name = entry.filename().string();
        if (IsPortName(name) && AtNumbers(entry, *busNumber, *deviceNumber)) return name;
    }
    return {};
}

std::string PhysicalPortOf(const std::string& bus, const std::string& device) {
    if (kelvane_emulated_usb_port != nullptr) return EmulatedPort(bus, device);
    return PhysicalPortIn(SystemUsbDevices, bus, device);
}
