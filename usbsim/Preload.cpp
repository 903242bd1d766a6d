// Built only into libusbsim.so: preloaded into a program, it puts a demo bus
// in place of the real one, so the programs can be tried without hardware.
// KELVANE_SIM_SERIALS="A1B2,C3D4" plugs one synthesizer per serial number
// instead of the one. The synthesizers sit at the ports of bus 2's root hub,
// "2-1", "2-2" and on, as sysfs would name them.
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "usbsim/UsbSim.h"

namespace {

using namespace usbsim;

// With several synthesizers, each line says whose output changed.
bool severalSynthesizers = false;

void printFrequency(const std::string& serial, double mhz) {
    const std::string whose = severalSynthesizers ? serial + ": " : "";
    std::fprintf(stderr, "usbsim: %sSI570 output %.6f MHz\n", whose.c_str(), mhz);
}

// The serial numbers the variable lists, empty entries left out.
std::vector<std::string> demoSerials() {
    const char* listed = std::getenv("KELVANE_SIM_SERIALS");
    std::vector<std::string> serials;
    std::istringstream entries(listed ? listed : "");
    for (std::string serial; std::getline(entries, serial, ',');)
        if (!serial.empty()) serials.push_back(serial);
    return serials;
}

// Each demo synthesizer's crystal is a little off the one before, so that
// calibrating tells them apart.
constexpr double CrystalSpreadMHz = 0.0013;

// The root hub's port that the synthesizer plugged `before` others takes.
std::string demoPort(std::size_t before) { return "2-" + std::to_string(before + 1); }

void plugDemoSynthesizers() {
    const std::vector<std::string> serials = demoSerials();
    if (serials.empty()) {
        plugSynthesizer("002", {.port = demoPort(0)});
        return;
    }
    severalSynthesizers = serials.size() > 1;
    SynthesizerOptions options;
    for (std::size_t plugged = 0; plugged < serials.size(); ++plugged) {
        options.serial = serials[plugged];
        options.port = demoPort(plugged);
        plugSynthesizer("002", options);
        options.crystalMHz += CrystalSpreadMHz;
    }
}

DeviceSpec device(std::uint16_t vendorId, std::uint16_t productId, std::string manufacturer,
                  std::string product, std::string serial) {
    DeviceSpec spec;
    spec.vendorId = vendorId;
    spec.productId = productId;
    spec.manufacturer = std::move(manufacturer);
    spec.product = std::move(product);
    spec.serial = std::move(serial);
    return spec;
}

DeviceSpec hub() {
    DeviceSpec spec = device(0x1D6B, 0x0002, "usbsim", "Emulated root hub", "0000:00:1d.0");
    const EndpointSpec status{.address = 0x81, .maxPacketSize = 4, .interval = 12};
    const AltSettingSpec setting{.interfaceClass = 9, .endpoints = {status}};
    spec.configs = {ConfigSpec{.totalLength = 25, .attributes = 0xE0, .maxPower = 0,
                               .interfaces = {InterfaceSpec{{setting}}}}};
    return spec;
}

// Two configurations; in the first, a boot keyboard and an interface with
// two alternate settings. No serial number.
DeviceSpec keyboard() {
    DeviceSpec spec = device(0x04D9, 0x1603, "Demo Peripherals", "USB Keyboard", "");
    const EndpointSpec keys{.address = 0x81, .maxPacketSize = 8, .interval = 10};
    const EndpointSpec media{.address = 0x82, .maxPacketSize = 3, .interval = 10};
    const InterfaceSpec boot{{AltSettingSpec{.interfaceClass = 3, .interfaceSubClass = 1,
                                             .interfaceProtocol = 1, .endpoints = {keys}}}};
    const InterfaceSpec extra{{
        AltSettingSpec{.interfaceNumber = 1, .interfaceClass = 3, .endpoints = {}},
        AltSettingSpec{.interfaceNumber = 1, .alternateSetting = 1, .interfaceClass = 3,
                       .endpoints = {media}},
    }};
    spec.configs = {
        ConfigSpec{.totalLength = 59, .configurationValue = 1, .attributes = 0xA0,
                   .maxPower = 50, .interfaces = {boot, extra}},
        ConfigSpec{.totalLength = 34, .configurationValue = 2, .attributes = 0x80,
                   .maxPower = 25, .interfaces = {boot}},
    };
    return spec;
}

// A device whose descriptors could not be read: no strings, no configuration array.
DeviceSpec silentGadget() {
    DeviceSpec spec = device(0x0BDA, 0x8179, "", "", "");
    spec.configs = {ConfigSpec{}};
    spec.hasConfigArray = false;
    return spec;
}

__attribute__((constructor)) void setUpDemoBus() {
    useRealClock();
    setFrequencyReporter(printFrequency);
    addBus("001");
    addBus("002");
    plugDevice("001", hub());
    plugDevice("001", keyboard());
    plugDevice("001", silentGadget());
    plugDemoSynthesizers();
}

}  // namespace
