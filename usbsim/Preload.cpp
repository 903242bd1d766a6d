// Built only into libusbsim.so: preloaded into a program, it puts a demo bus
// in place of the real one, so the programs can be tried without hardware.
#include <cstdio>
#include <string>
#include <utility>

#include "usbsim/UsbSim.h"

namespace {

using namespace usbsim;

void printFrequency(double mhz) { std::fprintf(stderr, "usbsim: SI570 output %.6f MHz\n", mhz); }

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
    plugSynthesizer("002");
}

}  // namespace
