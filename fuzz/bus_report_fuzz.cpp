// Arbitrary but well-formed bus trees, with devices that cannot be opened,
// strings that cannot be fetched or are malformed, and arrays that are
// missing, give the bus report line for line as written here afresh from
// the report's description: it would catch a line left out, repeated or
// moved, a value under another label or in the wrong base, a string shown
// raw or from a failed fetch, as well as reads outside libusb's arrays and a
// device left open.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/EscapedText.h"
#include "testconsole/BusReport.h"
#include "usbsim/UsbSim.h"

namespace {

using namespace usbsim;
using Lines = std::vector<std::string>;

constexpr std::size_t NameArray = sizeof(usb_bus::dirname);
constexpr int MaxDescriptors = 256;  // configs, interfaces, settings and endpoints per input

// The input read byte by byte. Once it runs out, counts and flags read 0,
// and descriptor fields are numbered 1, 2, 3, ..., so that fields side by
// side differ.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint8_t field() { return at_ < size_ ? data_[at_++] : ++numbered_; }
    std::uint16_t word() {
        const int high = field();
        return static_cast<std::uint16_t>(high << 8 | field());
    }
    std::vector<std::uint8_t> take(std::size_t count) {
        std::vector<std::uint8_t> taken;
        while (taken.size() < count && at_ < size_) taken.push_back(data_[at_++]);
        return taken;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    std::uint8_t numbered_ = 0;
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

// The report's values: hex as at least two upper-case digits and "h",
// decimal as plain digits.
std::string Hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02Xh", value);
    return text;
}

std::string Dec(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%u", value);
    return text;
}

std::string Hex4(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

// Each builder appends the report lines its part makes. A part's counts and
// array flags come first in the input, then its children, then its own
// fields, so that a short input already reaches endpoints. A missing array
// shows nothing of what its count says.
void BuildEndpoint(Bytes& in, EndpointSpec& e, Lines& expected) {
    e = {.address = in.field(), .attributes = in.field(), .maxPacketSize = in.word(),
         .interval = in.field(), .refresh = in.field(), .synchAddress = in.field()};
    expected.push_back("      bEndpointAddress: " + Hex(e.address));
    expected.push_back("      bmAttributes:     " + Hex(e.attributes));
    expected.push_back("      wMaxPacketSize:   " + Dec(e.maxPacketSize));
    expected.push_back("      bInterval:        " + Dec(e.interval));
    expected.push_back("      bRefresh:         " + Dec(e.refresh));
    expected.push_back("      bSynchAddress:    " + Dec(e.synchAddress));
}

void BuildAltSetting(Bytes& in, Budget& budget, AltSettingSpec& setting, Lines& expected) {
    setting.hasEndpointArray = (in.next() & 1) == 0;
    setting.endpoints.resize(budget.count(in));
    const std::size_t own = expected.size();
    expected.resize(own + 7);
    for (EndpointSpec& e : setting.endpoints) BuildEndpoint(in, e, expected);
    if (!setting.hasEndpointArray) expected.resize(own + 7);
    setting.interfaceNumber = in.field();
    setting.alternateSetting = in.field();
    setting.interfaceClass = in.field();
    setting.interfaceSubClass = in.field();
    setting.interfaceProtocol = in.field();
    setting.iInterface = in.field();
    expected[own] = "    bInterfaceNumber:   " + Dec(setting.interfaceNumber);
    expected[own + 1] = "    bAlternateSetting:  " + Dec(setting.alternateSetting);
    expected[own + 2] =
        "    bNumEndpoints:      " + Dec(static_cast<unsigned>(setting.endpoints.size()));
    expected[own + 3] = "    bInterfaceClass:    " + Dec(setting.interfaceClass);
    expected[own + 4] = "    bInterfaceSubClass: " + Dec(setting.interfaceSubClass);
    expected[own + 5] = "    bInterfaceProtocol: " + Dec(setting.interfaceProtocol);
    expected[own + 6] = "    iInterface:         " + Dec(setting.iInterface);
}

void BuildInterface(Bytes& in, Budget& budget, InterfaceSpec& interface, Lines& expected) {
    interface.hasAltSettingArray = (in.next() & 1) == 0;
    interface.altSettings.resize(budget.count(in));
    const std::size_t shown = expected.size();
    for (AltSettingSpec& setting : interface.altSettings)
        BuildAltSetting(in, budget, setting, expected);
    if (!interface.hasAltSettingArray) expected.resize(shown);
}

void BuildConfig(Bytes& in, Budget& budget, ConfigSpec& config, Lines& expected) {
    config.hasInterfaceArray = (in.next() & 1) == 0;
    config.interfaces.resize(budget.count(in));
    const std::size_t own = expected.size();
    expected.resize(own + 6);
    for (InterfaceSpec& interface : config.interfaces)
        BuildInterface(in, budget, interface, expected);
    if (!config.hasInterfaceArray) expected.resize(own + 6);
    config.totalLength = in.word();
    config.configurationValue = in.field();
    config.iConfiguration = in.field();
    config.attributes = in.field();
    config.maxPower = in.field();
    expected[own] = "  wTotalLength:         " + Dec(config.totalLength);
    expected[own + 1] =
        "  bNumInterfaces:       " + Dec(static_cast<unsigned>(config.interfaces.size()));
    expected[own + 2] = "  bConfigurationValue:  " + Dec(config.configurationValue);
    expected[own + 3] = "  iConfiguration:       " + Dec(config.iConfiguration);
    expected[own + 4] = "  bmAttributes:         " + Hex(config.attributes);
    expected[own + 5] = "  MaxPower:             " + Dec(config.maxPower);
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

// A product string descriptor of the input's bytes: most often well formed,
// each byte a character (every third one with a high byte when asked), else
// the bytes as they come.
std::vector<std::uint8_t> RawDescriptor(Bytes& in) {
    const int form = in.next() % 4;
    const std::vector<std::uint8_t> bytes = in.take(in.next() % 64);
    if (form == 0) return bytes;
    std::vector<std::uint8_t> descriptor = {static_cast<std::uint8_t>(2 + 2 * bytes.size()),
                                            static_cast<std::uint8_t>(USB_DT_STRING)};
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        const std::uint8_t high = form == 3 && k % 3 == 2 ? bytes[k] : 0;
        descriptor.insert(descriptor.end(), {bytes[k], high});
    }
    return descriptor;
}

// libusb's simple string fetch, as the library documents it, of a raw
// descriptor: the text, or none when the fetch fails or gives no character.
std::optional<std::string> FetchedText(const std::vector<std::uint8_t>& raw) {
    std::vector<std::uint8_t> answer(255, 0);
    const std::size_t received = std::min(raw.size(), answer.size());
    std::copy_n(raw.begin(), received, answer.begin());
    if (answer[1] != USB_DT_STRING || answer[0] > received) return std::nullopt;
    std::string text;
    for (std::size_t i = 2; i + 1 < answer[0] && text.size() < 255; i += 2)
        text += answer[i + 1] != 0 ? '?' : static_cast<char>(answer[i]);
    if (text.empty()) return std::nullopt;
    return text.substr(0, text.find('\0'));
}

struct StringLine {
    int index;
    const char* prefix;
    const char* failure;
};

constexpr StringLine StringLines[] = {
    {1, "- Manufacturer : ", "- Unable to fetch manufacturer string"},
    {2, "- Product      : ", "- Unable to fetch product string"},
    {3, "- Serial Number: ", "- Unable to fetch serial number string"},
};

// A device's string is shown without a control character of its own, C1
// ones (U+0080 to U+009F) included.
bool Printable(const std::string& line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        const auto after = i + 1 < line.size() ? static_cast<unsigned char>(line[i + 1]) : 0;
        if (byte < 0x20 || byte == 0x7F || (byte == 0xC2 && after >= 0x80 && after < 0xA0))
            return false;
    }
    return true;
}

// Every fetch asks for the language list (string 0), then the string. A
// fault strikes each fetch of the string it names; once it unplugs the
// device, every later fetch fails too.
void ExpectStrings(const DeviceSpec& spec,
                   const std::optional<std::vector<std::uint8_t>>& rawProduct,
                   std::optional<std::pair<TransferFault, int>> fault, Lines& expected) {
    const std::string texts[] = {spec.manufacturer, spec.product, spec.serial};
    bool unplugged = false;
    for (const StringLine& line : StringLines) {
        const std::string& given = texts[line.index - 1];
        if (given.empty()) continue;  // string index 0: not fetched
        const bool struck = fault && (fault->second == 0 || fault->second == line.index);
        if (struck && fault->first == TransferFault::Unplugged) unplugged = true;
        std::optional<std::string> text = given;
        if (line.index == 2 && rawProduct) text = FetchedText(*rawProduct);
        if (struck || unplugged || !text) {
            expected.push_back(line.failure);
            continue;
        }
        const std::string shown = EscapedText(*text);
        if (!Printable(shown)) __builtin_trap();
        expected.push_back(line.prefix + shown);
    }
}

// Plugs one device into `bus`, whose `number`th device it is; appends the
// report lines it makes.
void PlugDevice(Bytes& in, Budget& budget, const std::string& bus, int number, Lines& expected) {
    const std::uint8_t flags = in.next();
    DeviceSpec spec;
    spec.configs.resize(budget.count(in));
    Lines configLines;
    for (ConfigSpec& config : spec.configs) BuildConfig(in, budget, config, configLines);
    spec.vendorId = in.word();
    spec.productId = in.word();
    spec.manufacturer = flags & HasManufacturer ? "M" : "";
    spec.product = flags & HasProduct ? "P" : "";
    spec.serial = flags & HasSerial ? "S" : "";
    spec.hasConfigArray = !(flags & NoConfigArray);
    if (flags & ChosenFileName) spec.fileName = NameOf(in.next(), 'f');

    auto device = plugDevice(bus, spec);
    if (flags & FailsOpen) device->failOpens();
    std::optional<std::vector<std::uint8_t>> rawProduct;
    if (flags & RawProduct) {
        rawProduct = RawDescriptor(in);
        device->setRawStringDescriptor(2, *rawProduct);
    }
    std::optional<std::pair<TransferFault, int>> fault;
    if (flags & StringFault) {
        const auto kind = static_cast<TransferFault>(in.next() % 5);
        fault.emplace(kind, in.next() % 4);
        device->failTransfers(fault->first, When::String(fault->second));
    }

    char numbered[16];
    std::snprintf(numbered, sizeof numbered, "%03d", number);
    const std::string file = spec.fileName.empty() ? numbered : spec.fileName;
    expected.push_back(bus + "/" + file + "     0x" + Hex4(spec.vendorId) + "/0x" +
                       Hex4(spec.productId));
    if (!(flags & FailsOpen)) ExpectStrings(spec, rawProduct, fault, expected);
    if (spec.hasConfigArray && !spec.configs.empty())
        expected.insert(expected.end(), std::make_move_iterator(configLines.begin()),
                        std::make_move_iterator(configLines.end()));
    else
        expected.push_back("  Couldn't retrieve descriptors");
}

}  // namespace

// Input: the buses (one byte), each with its name and its devices (a byte
// each); per device its flags (DeviceFlags), descriptor tree, ids, file
// name and faults.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    Budget budget;
    reset();
    Lines expected = {"bus/device  idVendor/idProduct"};
    const int buses = 1 + in.next() % 3;
    for (int b = 0; b < buses; ++b) {
        const std::string bus = NameOf(in.next(), static_cast<char>('a' + b));
        addBus(bus);
        const int devices = in.next() % 4;
        for (int d = 0; d < devices; ++d) PlugDevice(in, budget, bus, d + 1, expected);
    }

    std::size_t reported = 0;
    ReportBuses([&](const std::string& line) {
        if (reported == expected.size() || line != expected[reported]) __builtin_trap();
        ++reported;
    });
    if (reported != expected.size()) __builtin_trap();
    if (openHandleCount() != 0 || !violations().empty()) __builtin_trap();
    // What the run made is freed within it, or libFuzzer runs it again to look for a leak.
    reset();
    return 0;
}
