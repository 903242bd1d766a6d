// Arbitrary but well-formed bus trees must never make the bus report read
// outside libusb's arrays, skip or repeat a descriptor, or leave a device open.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "testconsole/BusReport.h"
#include "usbsim/UsbSim.h"

namespace {

using namespace usbsim;

// A name of this length is one character more than dirname can hold together with its terminating
// zero.
constexpr std::size_t NameArray = sizeof(usb_bus::dirname);
// One budget serves all buses and devices of an input, which bounds the size of the tree.
constexpr int MaxDescriptors = 2000;  // configs, interfaces, settings and endpoints per input

// The input read byte by byte; zeros once it runs out.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
    // High byte first: 0x12 then 0x34 gives 0x1234. The separate statement fixes the order of the
    // two reads.
    std::uint16_t word() {
        const int high = next();
        return static_cast<std::uint16_t>(high << 8 | next());
    }
    // Unlike next(), this does not pad: the result is shorter than `count` when the input runs
    // out.
    std::vector<std::uint8_t> take(std::size_t count) {
        std::vector<std::uint8_t> taken;
        while (taken.size() < count && at_ < size_) taken.push_back(data_[at_++]);
        return taken;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Counts of one level, 0..255, while the input's descriptor budget lasts.
class Budget {
public:
    // With 5 left, a byte of 200 gives 5 and every later count is 0. The byte is consumed even
    // then.
    int count(Bytes& in) {
        const int wanted = std::min<int>(in.next(), left_);
        left_ -= wanted;
        return wanted;
    }

private:
    int left_ = MaxDescriptors;
};

// 0xFF gives the overlong name, other choices 1 to 8 letters: 10 gives 1 + 10 % 8 = 3.
std::string NameOf(std::uint8_t choice, char letter) {
    return std::string(choice == 0xFF ? NameArray : 1 + choice % 8, letter);
}

// Each builder returns the report lines its part makes.
int BuildAltSetting(Bytes& in, Budget& budget, AltSettingSpec& setting) {
    // Braced initializers are evaluated left to right, so the fields take the input's bytes in the
    // order written.
    setting = {.interfaceNumber = in.next(), .alternateSetting = in.next(),
               .interfaceClass = in.next(), .iInterface = in.next(),
               .hasEndpointArray = (in.next() & 1) == 0};
    setting.endpoints.resize(budget.count(in));
    for (EndpointSpec& e : setting.endpoints)
        e = {.address = in.next(), .attributes = in.next(), .maxPacketSize = in.word()};
    // Two endpoints make 7 + 6 * 2 = 19 lines. Without the array they are still built from the
    // input, but the report must not list them.
    return 7 + (setting.hasEndpointArray ? 6 * static_cast<int>(setting.endpoints.size()) : 0);
}

int BuildInterface(Bytes& in, Budget& budget, InterfaceSpec& interface) {
    interface.hasAltSettingArray = (in.next() & 1) == 0;
    interface.altSettings.resize(budget.count(in));
    int lines = 0;
    for (AltSettingSpec& setting : interface.altSettings)
        lines += BuildAltSetting(in, budget, setting);
    // An interface has no line of its own, only those of its settings.
    return interface.hasAltSettingArray ? lines : 0;
}

int BuildConfig(Bytes& in, Budget& budget, ConfigSpec& config) {
    config = {.totalLength = in.word(), .configurationValue = in.next(),
              .attributes = in.next(), .maxPower = in.next(),
              .hasInterfaceArray = (in.next() & 1) == 0};
    config.interfaces.resize(budget.count(in));
    int lines = 0;
    for (InterfaceSpec& interface : config.interfaces) lines += BuildInterface(in, budget, interface);
    // A configuration whose only interface has that one 19-line setting makes 6 + 19 = 25 lines.
    return 6 + (config.hasInterfaceArray ? lines : 0);
}

// Independent bits of a device's first byte. Zero, as read after the input's end, means no
// strings, no faults and a configuration array.
enum DeviceFlags : std::uint8_t {
    HasManufacturer = 0x01,
    HasProduct = 0x02,
    HasSerial = 0x04,
    NoConfigArray = 0x08,
    FailsOpen = 0x10,
    RawProduct = 0x20,
    StringFault = 0x40,
    ChosenFileName = 0x80,
};

// Plugs one device into `bus`; returns the report lines it makes.
int PlugDevice(Bytes& in, Budget& budget, const std::string& bus) {
    const std::uint8_t flags = in.next();
    DeviceSpec spec;
    spec.vendorId = in.word();
    spec.productId = in.word();
    spec.manufacturer = flags & HasManufacturer ? "M" : "";
    spec.product = flags & HasProduct ? "P" : "";
    spec.serial = flags & HasSerial ? "S" : "";
    spec.hasConfigArray = !(flags & NoConfigArray);
    if (flags & ChosenFileName) spec.fileName = NameOf(in.next(), 'f');
    spec.configs.resize(budget.count(in));
    int configLines = 0;
    for (ConfigSpec& config : spec.configs) configLines += BuildConfig(in, budget, config);

    auto device = plugDevice(bus, spec);
    if (flags & FailsOpen) device->failOpens();
    if (flags & RawProduct) device->setRawStringDescriptor(2, in.take(in.next() % 64));
    if (flags & StringFault)
        device->failTransfers(static_cast<TransferFault>(in.next() % 5), When::String(in.next() % 4));

    // RawProduct and StringFault do not enter the count: a string that is malformed or fails to
    // transfer must still make its line.
    const int strings = (flags & HasManufacturer ? 1 : 0) + (flags & HasProduct ? 1 : 0) +
                        (flags & HasSerial ? 1 : 0);
    const int stringLines = flags & FailsOpen ? 0 : strings;
    // One line for the device, its strings, then its configurations, or a single line when the
    // config pointer is null. Two strings and a 25-line configuration make 28, or 4 with a null
    // pointer.
    return 1 + stringLines + (device->usbDevice()->config ? configLines : 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    Budget budget;
    // The simulated buses outlive a call, so what the previous input plugged in must go before the
    // lines are counted.
    reset();
    // Starts at 1 for the heading. A bus adds nothing by itself, only through its devices.
    std::size_t expected = 1;
    const int buses = 1 + in.next() % 3;
    for (int b = 0; b < buses; ++b) {
        // Each bus has its own letter, so no two names are equal whatever their lengths.
        const std::string bus = NameOf(in.next(), static_cast<char>('a' + b));
        addBus(bus);
        const int devices = in.next() % 4;
        for (int d = 0; d < devices; ++d) expected += PlugDevice(in, budget, bus);
    }

    std::size_t lines = 0;
    ReportBuses([&](const std::string& line) {
        if (lines++ == 0 && line != "bus/device  idVendor/idProduct") __builtin_trap();
    });
    // Fewer lines than expected mean a skipped descriptor, more a repeated one. A report without
    // even the heading fails here too.
    if (lines != expected) __builtin_trap();
    if (openHandleCount() != 0 || !violations().empty()) __builtin_trap();
    return 0;
}
