// The emulator on its own, driven through the raw <usb.h> calls.
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "usbsim/UsbSim.h"

namespace {

using namespace usbsim;
using Bytes = std::vector<std::uint8_t>;
using Image = std::array<std::uint8_t, 6>;

// Request types as the USB setup packet encodes them: bit 7 set means the device answers (IN), and
// bits 6 and 5 choose standard (0) or vendor (2) requests. So 0xC0 is vendor IN, 0x40 vendor OUT
// and 0x80 standard IN, each addressed to the device itself.
constexpr int VendorIn = 0xC0;
constexpr int VendorOut = 0x40;
constexpr int StandardIn = 0x80;
constexpr int VendorTimeout = 5000;
// Fills IN buffers before a transfer. A byte that still holds it afterwards was not delivered, so
// expected buffers below spell it out for the undelivered part.
constexpr std::uint8_t Canary = 0xA5;
// The crystal frequency in MHz that the firmware computes with until it is calibrated. Devices
// plugged with default options really run on 114.2852, so tests that mix the two must scale by the
// ratio.
constexpr double NominalCrystal = 114.285;

// Unscoped on purpose of use: the values convert to int for usb_control_msg, for the request
// fields of When and for comparisons with the transfer log.
enum Request {
    GetDescriptor = 0x06,
    ResetDevice = 0x0F,
    EepromWrite = 0x10,
    EepromRead = 0x11,
    SetRegisters = 0x30,
    SetFrequencyValue = 0x32,
    SetCrystal = 0x33,
    ReadCalcRegisters = 0x3E,
    ReadRegisters = 0x3F,
    SetStartupMode = 0x41,
    SetRxTxLevel = 0x50,
    ReadKey = 0x51,
    FlashEnd1 = 0xEC,
    FlashEnd2 = 0xED,
    FlashPage = 0xEE,
    FlashInfo = 0xEF,
    FlashBegin = 0xFE,
};

// An IN transfer's result and its whole buffer, which starts as canaries.
struct Reply {
    // The number of bytes delivered, or a negated errno value such as -EPIPE for a stalled
    // request.
    int result;
    Bytes buffer;
};

// Makes one IN transfer into a buffer eight bytes longer than the device is told, then checks that
// those eight bytes are untouched. With length 3 the bytes at 3 to 10 must still be canaries. A
// failed transfer is returned like any other, so callers check the result themselves.
Reply inTransfer(usb_dev_handle* h, int requestType, int request, int value, int index,
                 int length, int timeout = VendorTimeout) {
    std::vector<char> buffer(length + 8, static_cast<char>(Canary));
    const int result = usb_control_msg(h, requestType, request, value, index, buffer.data(),
                                       length, timeout);
    for (int i = length; i < length + 8; ++i)
        EXPECT_EQ(static_cast<std::uint8_t>(buffer[i]), Canary) << "written past the buffer";
    // The guard bytes are dropped here, so the returned buffer has exactly the requested length
    // whatever the result was. Comparisons need canaries for the rest of a short answer.
    return {result, Bytes(buffer.begin(), buffer.begin() + length)};
}

Reply vendorIn(usb_dev_handle* h, int request, int value, int index, int length) {
    return inTransfer(h, VendorIn, request, value, index, length);
}

// Takes the data by value because usb_control_msg wants a non-const char pointer for both
// directions. The copy lets callers pass temporaries and constant images.
int vendorOut(usb_dev_handle* h, int request, int value, int index, Bytes data,
              int timeout = VendorTimeout) {
    return usb_control_msg(h, VendorOut, request, value, index,
                           reinterpret_cast<char*>(data.data()), static_cast<int>(data.size()),
                           timeout);
}

// The byte order in which the frequency and crystal words travel and lie in the EEPROM, lowest
// byte first. The word 118111601 is 0x070A3D71 and becomes 71 3D 0A 07.
Bytes littleEndian(std::uint32_t word) {
    return {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
            static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
}

// Scales by a power of two and rounds to the nearest integer. 7.1 with 21 fraction bits is
// 14889779.2 and gives 14889779. The result must fit 32 bits, so 21 fraction bits leave room for
// values below 2048 and 24 fraction bits for values below 256.
std::uint32_t fixedPoint(double value, int fractionBits) {
    return static_cast<std::uint32_t>(std::llround(std::ldexp(value, fractionBits)));
}

Bytes bytesOf(const Image& image) { return Bytes(image.begin(), image.end()); }

// Register image decoding as the host does it, to check the firmware's.
struct Decoded {
    int hsDiv;
    int n1;
    double rfreq;
};

// Splits six register bytes into a 3-bit HS_DIV code, a 7-bit N1 stored less one, and a 38-bit
// multiplier with 28 fraction bits. For E1 C2 B5 DD E2 74 the code is 7, so HS_DIV is 11; N1 is (1
// << 2 | 3) + 1 = 8; the multiplier is 0x2B5DDE274 / 2^28, about 43.36667.
Decoded decode(const Image& r) {
    // Indexed by the code in the top three bits. Codes 4 and 6 have no divider and give 0.
    constexpr int HsDiv[8] = {4, 5, 6, 7, 0, 9, 0, 11};
    // The top two bits of this byte belong to N1, so they are masked off before the other four
    // bytes are shifted in. 6 + 4 * 8 bits make the 38 of the multiplier, which is why a 64-bit
    // word is needed.
    std::uint64_t word = r[1] & 0x3F;
    for (int k = 2; k < 6; ++k) word = word << 8 | r[k];
    return {HsDiv[r[0] >> 5], ((r[0] & 0x1F) << 2 | r[1] >> 6) + 1, std::ldexp(double(word), -28)};
}

// Output is crystal * multiplier / (HS_DIV * N1). F0 C2 DD 0B 69 B2 decodes to 11, 68 and about
// 45.81529, so 114.285 MHz gives 5236 / 748 = 7.0 MHz. The image needs a valid HS_DIV code, since
// a zero divider gives no finite frequency.
double frequencyOn(double crystal, const Image& image) {
    const Decoded d = decode(image);
    return crystal * d.rfreq / (d.hsDiv * d.n1);
}

// Walks the linked lists of the last scan without scanning itself, so tests can see what a host
// still believes after a device has gone. It reads the names as C strings and therefore suits only
// names that are terminated inside their arrays.
std::vector<std::string> listedNames() {
    std::vector<std::string> names;
    for (usb_bus* bus = usb_get_busses(); bus; bus = bus->next)
        for (struct usb_device* d = bus->devices; d; d = d->next)
            names.push_back(std::string(bus->dirname) + "/" + d->filename);
    return names;
}

// Buses must be found before devices, because devices are looked for on the known buses. The
// result counts changes since the last scan, arrivals and departures together: one device plugged
// and another unplugged give 2.
int rescan() {
    usb_find_busses();
    return usb_find_devices();
}

// A description with one default configuration. An empty string means the device has no such
// string, and its descriptor index is then 0.
DeviceSpec namedDevice(std::string manufacturer, std::string product, std::string serial) {
    DeviceSpec spec;
    spec.vendorId = 0x1234;
    spec.productId = 0x5678;
    spec.manufacturer = std::move(manufacturer);
    spec.product = std::move(product);
    spec.serial = std::move(serial);
    spec.configs = {ConfigSpec{}};
    return spec;
}

// Two configurations; the first has an interface with two alternate
// settings, one of them without endpoints.
DeviceSpec richDevice() {
    // The field values differ wherever possible, so that a field copied to the wrong place shows
    // up in expectTree. The empty manufacturer and serial number leave just the product string.
    DeviceSpec spec = namedDevice("", "Keys", "");
    const EndpointSpec in{.address = 0x81, .attributes = 0x03, .maxPacketSize = 8,
                          .interval = 10, .refresh = 0, .synchAddress = 0};
    // The isochronous endpoint fills the refresh and synch address fields, which are zero in the
    // other endpoint, and has a packet size that needs two bytes.
    const EndpointSpec iso{.address = 0x02, .attributes = 0x01, .maxPacketSize = 1023,
                           .interval = 1, .refresh = 3, .synchAddress = 0x83};
    const AltSettingSpec plain{.interfaceNumber = 0, .alternateSetting = 0, .interfaceClass = 3,
                               .interfaceSubClass = 1, .interfaceProtocol = 1, .iInterface = 4,
                               .endpoints = {in}};
    // A setting without endpoints, for which expectTree wants a null endpoint pointer and not
    // merely a count of zero.
    const AltSettingSpec idle{.interfaceNumber = 1, .alternateSetting = 0, .interfaceClass = 1,
                              .interfaceSubClass = 2, .interfaceProtocol = 0, .iInterface = 0,
                              .endpoints = {}};
    const AltSettingSpec streaming{.interfaceNumber = 1, .alternateSetting = 1,
                                   .interfaceClass = 1, .interfaceSubClass = 2,
                                   .interfaceProtocol = 0, .iInterface = 5,
                                   .endpoints = {iso, in}};
    spec.configs = {
        ConfigSpec{.totalLength = 100, .configurationValue = 1, .iConfiguration = 6,
                   .attributes = 0xA0, .maxPower = 49,
                   .interfaces = {InterfaceSpec{{plain}}, InterfaceSpec{{idle, streaming}}}},
        ConfigSpec{.totalLength = 34, .configurationValue = 2, .iConfiguration = 0,
                   .attributes = 0x80, .maxPower = 0, .interfaces = {InterfaceSpec{{plain}}}},
    };
    return spec;
}

// Compares configurations, interfaces, alternate settings and endpoints level by level with the
// description. The ASSERTs on counts and on the configuration array come before the indexing they
// protect, and a failing one leaves this function but not the calling test. The word struct is
// needed because <usb.h> also declares a function named usb_device.
void expectTree(const DeviceSpec& spec, const struct usb_device& d) {
    // The unary plus makes an int copy, so the macro binds no reference to the descriptor's own
    // field and prints a number, not a character.
    ASSERT_EQ(+d.descriptor.bNumConfigurations, static_cast<int>(spec.configs.size()));
    ASSERT_NE(d.config, nullptr);
    for (std::size_t c = 0; c < spec.configs.size(); ++c) {
        const ConfigSpec& cs = spec.configs[c];
        const usb_config_descriptor& cd = d.config[c];
        EXPECT_EQ(cd.bLength, USB_DT_CONFIG_SIZE);
        EXPECT_EQ(cd.bDescriptorType, USB_DT_CONFIG);
        EXPECT_EQ(cd.wTotalLength, cs.totalLength);
        EXPECT_EQ(cd.bConfigurationValue, cs.configurationValue);
        EXPECT_EQ(cd.iConfiguration, cs.iConfiguration);
        EXPECT_EQ(cd.bmAttributes, cs.attributes);
        EXPECT_EQ(cd.MaxPower, cs.maxPower);
        // Must hold before the loop below, which indexes the library's array by the description's
        // size.
        ASSERT_EQ(cd.bNumInterfaces, cs.interfaces.size());
        for (std::size_t i = 0; i < cs.interfaces.size(); ++i) {
            const auto& settings = cs.interfaces[i].altSettings;
            ASSERT_EQ(cd.interface[i].num_altsetting, static_cast<int>(settings.size()));
            for (std::size_t a = 0; a < settings.size(); ++a) {
                const AltSettingSpec& as = settings[a];
                const usb_interface_descriptor& ad = cd.interface[i].altsetting[a];
                EXPECT_EQ(ad.bDescriptorType, USB_DT_INTERFACE);
                EXPECT_EQ(ad.bInterfaceNumber, as.interfaceNumber);
                EXPECT_EQ(ad.bAlternateSetting, as.alternateSetting);
                EXPECT_EQ(ad.bInterfaceClass, as.interfaceClass);
                EXPECT_EQ(ad.bInterfaceSubClass, as.interfaceSubClass);
                EXPECT_EQ(ad.bInterfaceProtocol, as.interfaceProtocol);
                EXPECT_EQ(ad.iInterface, as.iInterface);
                ASSERT_EQ(ad.bNumEndpoints, as.endpoints.size());
                if (as.endpoints.empty()) {
                    EXPECT_EQ(ad.endpoint, nullptr);
                }
                for (std::size_t e = 0; e < as.endpoints.size(); ++e) {
                    const EndpointSpec& es = as.endpoints[e];
                    const usb_endpoint_descriptor& ed = ad.endpoint[e];
                    EXPECT_EQ(ed.bDescriptorType, USB_DT_ENDPOINT);
                    EXPECT_EQ(ed.bEndpointAddress, es.address);
                    EXPECT_EQ(ed.bmAttributes, es.attributes);
                    EXPECT_EQ(ed.wMaxPacketSize, es.maxPacketSize);
                    EXPECT_EQ(ed.bInterval, es.interval);
                    EXPECT_EQ(ed.bRefresh, es.refresh);
                    EXPECT_EQ(ed.bSynchAddress, es.synchAddress);
                }
            }
        }
    }
}

// Starts and ends each test with an empty simulated world, as the simulator's state is shared by
// the whole process.
class UsbSimTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    // The violations are read before reset() forgets them. A test that misuses the interface
    // deliberately must therefore call clearViolations() before it ends, or it fails here.
    void TearDown() override {
        EXPECT_EQ(violations(), std::vector<std::string>{}) << "unexpected host faults";
        reset();
    }

    // Rescans and opens the device as a program would find it.
    static usb_dev_handle* openListed(const Device& device) {
        // The scan comes first because a device gets a record that usb_open accepts when a scan
        // finds it. It also costs simulated time, so tests that measure take their starting time
        // after opening.
        rescan();
        usb_dev_handle* handle = usb_open(device.usbDevice());
        EXPECT_NE(handle, nullptr) << usb_strerror();
        return handle;
    }
};

// A synthesizer on bus 001, opened.
class FirmwareTest : public UsbSimTest {
protected:
    // Replaces the base version without calling it, as start() does the reset itself.
    void SetUp() override { start({}); }

    // Can be called again within a test to give each table row a fresh device. The earlier handle
    // is not closed first: reset() drops all open handles, and the new device and handle replace
    // the old ones.
    void start(SynthesizerOptions options) {
        reset();
        synth = plugSynthesizer("001", std::move(options));
        handle = openListed(*synth);
    }

    std::shared_ptr<Synthesizer> synth;
    // Belongs to the test, which may close it and then sets it to null or opens another. One left
    // open is dropped by the reset in TearDown.
    usb_dev_handle* handle = nullptr;
};

// --- buses and descriptors ---------------------------------------------------

TEST_F(UsbSimTest, ListsChangeOnlyAtRescanAndKeepRecordsOfPresentDevices) {
    addBus("001");
    addBus("002");
    // Plugged first but on the later bus, to show that listings follow the order of the buses and
    // not that of plugging.
    auto onSecond = plugDevice("002", namedDevice("A", "a", ""));
    auto first = plugDevice("001", namedDevice("B", "b", ""));
    auto second = plugDevice("001", namedDevice("C", "c", ""));
    EXPECT_EQ(usb_get_busses(), nullptr);
    // The number is given out when the device is plugged in, before a scan has seen it.
    EXPECT_EQ(first->name(), "001/001");

    // Finding buses alone creates no device records; the empty list that follows proves the second
    // call is needed.
    EXPECT_EQ(usb_find_busses(), 2);
    EXPECT_TRUE(listedNames().empty());
    EXPECT_EQ(usb_find_devices(), 3);
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"001/001", "001/002", "002/001"}));
    EXPECT_EQ(usb_get_busses()->devices, first->usbDevice());
    EXPECT_EQ(first->usbDevice()->bus, usb_get_busses());

    // Kept to compare addresses later: a device that stays present must keep its record across
    // rescans, because a host may hold on to the pointer.
    const struct usb_device* kept = second->usbDevice();
    auto late = plugDevice("001", namedDevice("D", "d", ""));
    unplug(*first);
    EXPECT_EQ(listedNames().size(), 3u) << "nothing changes before a rescan";
    // Two changes: one device arrived and one left.
    EXPECT_EQ(rescan(), 2);
    // The number of the unplugged device is not given out again, so the late one becomes 001/003.
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"001/002", "001/003", "002/001"}));
    EXPECT_EQ(second->usbDevice(), kept);
    EXPECT_EQ(first->name(), "");
    EXPECT_STREQ(first->usbDevice()->filename, "001") << "the record outlives the unplug";
    EXPECT_EQ(rescan(), 0);
    // The separate usb_find_busses call and two rescans so far make three.
    EXPECT_EQ(busScanCount(), 3);

    // Buses added later come after the earlier ones.
    plugDevice("007", namedDevice("E", "e", ""));
    rescan();
    // The bus 007 was not added beforehand; plugging a device into it was enough to create it.
    EXPECT_EQ(listedNames().back(), "007/001");
}

TEST_F(UsbSimTest, DescriptorTreeMirrorsTheDeviceDescription) {
    auto device = plugDevice("001", richDevice());
    rescan();
    const struct usb_device& d = *usb_get_busses()->devices;
    EXPECT_EQ(+d.descriptor.bLength, USB_DT_DEVICE_SIZE);
    EXPECT_EQ(+d.descriptor.idVendor, 0x1234);
    EXPECT_EQ(+d.descriptor.idProduct, 0x5678);
    expectTree(device->spec(), d);
}

// Each string has a fixed index, 1 for the manufacturer, 2 for the product and 3 for the serial
// number, and an absent one reports 0 without moving the others.
TEST_F(UsbSimTest, DeviceDescriptorStringIndicesAndConfigArray) {
    struct Row {
        std::string manufacturer, product, serial;
        bool hasConfigArray;
        int iManufacturer, iProduct, iSerial;
    };
    const Row rows[] = {
        {"M", "P", "S", true, 1, 2, 3},
        {"", "P", "", true, 0, 2, 0},
        {"", "", "", false, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.product);
        reset();
        DeviceSpec spec = namedDevice(row.manufacturer, row.product, row.serial);
        // Adds a second, default configuration, so the descriptor's count is 2 even in the row
        // where the configuration array is null. A host must check the pointer as well as the
        // count.
        spec.configs.resize(2);
        spec.hasConfigArray = row.hasConfigArray;
        plugDevice("001", spec);
        rescan();
        const struct usb_device& d = *usb_get_busses()->devices;
        EXPECT_EQ(+d.descriptor.iManufacturer, row.iManufacturer);
        EXPECT_EQ(+d.descriptor.iProduct, row.iProduct);
        EXPECT_EQ(+d.descriptor.iSerialNumber, row.iSerial);
        EXPECT_EQ(+d.descriptor.bNumConfigurations, 2);
        EXPECT_EQ(d.config != nullptr, row.hasConfigArray);
    }
}

TEST_F(UsbSimTest, SynthesizerIdentifiesItself) {
    auto plain = plugSynthesizer();
    auto named = plugSynthesizer("001", {.manufacturer = "Maker", .product = "Other"});
    rescan();
    const usb_device_descriptor& d = plain->usbDevice()->descriptor;
    EXPECT_EQ(+d.idVendor, 0x16C0);
    EXPECT_EQ(+d.idProduct, 0x05DC);
    EXPECT_FALSE(plain->spec().manufacturer.empty()) << "the build's manufacturer name";
    EXPECT_EQ(plain->options().manufacturer, plain->spec().manufacturer);
    EXPECT_EQ(plain->spec().product, "VELKOR-I2C");
    EXPECT_EQ(named->spec().manufacturer, "Maker");
    EXPECT_EQ(named->spec().product, "Other");
    expectTree(plain->spec(), *plain->usbDevice());
}

// --- strings -----------------------------------------------------------------

TEST_F(UsbSimTest, StringDescriptorsAnswerUtf16OfUtf8Text) {
    // The three texts take two, three and four bytes in UTF-8. They are U+00E4, U+20AC and
    // U+1D11E, and the last needs a surrogate pair in UTF-16.
    auto device = plugDevice("001", namedDevice("M\xC3\xA4", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E"));
    usb_dev_handle* h = openListed(*device);
    struct Row {
        int index;
        int length;
        int result;
        Bytes answer;  // the delivered bytes
    };
    // Index 0 is the language list, here the single language 0x0409. The first byte of an answer
    // is the full descriptor length, 2 + 2 for each UTF-16 unit: the surrogate pair gives 6. It
    // stays 6 when the host asks for three bytes, so a host can tell that the answer was cut.
    const Row rows[] = {
        {0, 256, 4, {4, 3, 0x09, 0x04}},
        {1, 256, 6, {6, 3, 'M', 0, 0xE4, 0}},
        {2, 256, 4, {4, 3, 0xAC, 0x20}},
        {3, 256, 6, {6, 3, 0x34, 0xD8, 0x1E, 0xDD}},
        {1, 3, 3, {6, 3, 'M'}},
        {1, 0, 0, {}},
        {4, 256, -EPIPE, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "index " << row.index << " length " << row.length);
        // The value holds the descriptor type 3 in its high byte and the string index in its low
        // byte.
        const Reply reply = inTransfer(h, StandardIn, GetDescriptor, 0x0300 + row.index, 0x0409,
                                       row.length, 1000);
        EXPECT_EQ(reply.result, row.result);
        if (row.result > 0) {
            EXPECT_EQ(Bytes(reply.buffer.begin(), reply.buffer.begin() + row.result), row.answer);
        }
    }
    usb_close(h);
}

// The length field is a single byte and each character takes two, so 126 characters fit: 2 + 2 *
// 126 = 254. The remaining 174 of the 300 are dropped although the host's buffer had room for 300
// bytes.
TEST_F(UsbSimTest, LongStringsAreCutToOneDescriptor) {
    auto device = plugDevice("001", namedDevice(std::string(300, 'x'), "p", ""));
    usb_dev_handle* h = openListed(*device);
    const Reply reply = inTransfer(h, StandardIn, GetDescriptor, 0x0301, 0, 300, 1000);
    EXPECT_EQ(reply.result, 254);
    EXPECT_EQ(reply.buffer[0], 254);
    usb_close(h);
}

// The library's conversion yields one byte for each UTF-16 unit: up to 0xFF the unit's own value,
// above that a question mark. A character outside the basic plane is two units and gives two
// marks. One byte of the buffer is kept for the terminator, so four bytes hold three characters.
TEST_F(UsbSimTest, GetStringSimpleConvertsLikeLibusb) {
    struct Row {
        std::string text;
        std::size_t bufferLength;
        int result;
        std::string expected;
    };
    const Row rows[] = {
        {"VELKOR-I2C", 256, 10, "VELKOR-I2C"},
        {"VELKOR-I2C", 4, 3, "VEL"},
        {"VELKOR-I2\xE2\x82\xAC", 256, 10, "VELKOR-I2?"},
        {"\xF0\x9D\x84\x9E!", 256, 3, "?\?!"},
        {"M\xC3\xA4", 256, 2, "M\xE4"},  // Latin-1 passes as one byte
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        reset();
        auto device = plugDevice("001", namedDevice("m", row.text, ""));
        usb_dev_handle* h = openListed(*device);
        // Four bytes past the stated length start as Z and must still be Z afterwards, which
        // catches a terminator written too far.
        std::vector<char> buffer(row.bufferLength + 4, 'Z');
        EXPECT_EQ(usb_get_string_simple(h, 2, buffer.data(), row.bufferLength), row.result);
        EXPECT_EQ(std::string(buffer.data()), row.expected);
        EXPECT_EQ(std::string(buffer.end() - 4, buffer.end()), "ZZZZ");
        EXPECT_EQ(transfers().size(), 2u) << "the language list, then the string";
        usb_close(h);
    }
}

// Shows each fault twice: as the raw GET_DESCRIPTOR answer and as what usb_get_string_simple makes
// of it. A damaged descriptor can look like a success to the raw call while the library's
// conversion refuses it.
TEST_F(UsbSimTest, StringFaults) {
    struct Row {
        const char* what;
        std::function<void(Device&)> fault;
        Reply raw;  // GET_DESCRIPTOR of string 2 with 8 bytes of room
        int simple;
        std::string error;
    };
    // The sound answer cut to eight bytes. The product VELKOR-I2C has ten characters, so its
    // length byte is 2 + 2 * 10 = 22.
    const Reply productHead{8, {22, 3, 'V', 0, 'E', 0, 'L', 0}};
    // With the length byte 10 the conversion gives (10 - 2) / 2 = 4 characters and ignores the
    // fifth that was sent. A length byte of 40 over four delivered bytes is refused with -EFBIG. A
    // language list of two bytes names no language, so only the conversion fails and the raw read
    // of string 2 is unchanged.
    const Row rows[] = {
        {"reads fail",
         [](Device& d) { d.failTransfers(TransferFault::Fail, {.request = GetDescriptor}); },
         {-EIO, Bytes(8, Canary)},
         -EIO, "Input/output error"},
        {"wrong type", [](Device& d) { d.setStringDescriptorType(0x22); },
         {8, {22, 0x22, 'V', 0, 'E', 0, 'L', 0}}, -EIO, "Input/output error"},
        {"raw answer", [](Device& d) { d.setRawStringDescriptor(2, {10, 3, 'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0}); },
         {8, {10, 3, 'a', 0, 'b', 0, 'c', 0}}, 4, ""},
        {"raw bLength beyond data", [](Device& d) { d.setRawStringDescriptor(2, {40, 3, 'a', 0}); },
         {4, {40, 3, 'a', 0, Canary, Canary, Canary, Canary}}, -EFBIG, "File too large"},
        {"raw language list", [](Device& d) { d.setRawStringDescriptor(0, {2, 3}); }, productHead,
         -EIO, "Input/output error"},
        {"transfers short", [](Device& d) { d.failTransfers(TransferFault::Short); },
         {0, Bytes(8, Canary)}, -EIO, "Input/output error"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        reset();
        auto device = plugSynthesizer();
        usb_dev_handle* h = openListed(*device);
        // Set after the device is opened, so the fault meets just the two reads below.
        row.fault(*device);
        const Reply raw = inTransfer(h, StandardIn, GetDescriptor, 0x0302, 0x0409, 8, 1000);
        EXPECT_EQ(raw.result, row.raw.result);
        EXPECT_EQ(raw.buffer, row.raw.buffer);
        char text[64] = {};
        EXPECT_EQ(usb_get_string_simple(h, 2, text, sizeof text), row.simple);
        // The error text is compared only after a failure; the rows that succeed leave it empty in
        // the table.
        if (row.simple < 0) {
            EXPECT_EQ(std::string(usb_strerror()), row.error);
        }
        usb_close(h);
    }
}

// --- transfer faults, buffers, handles ----------------------------------------

TEST_F(FirmwareTest, TransferFaultsActOnlyAsDescribed) {
    // One row for each fault and direction. The two flags part what a host might confuse: whether
    // the bytes arrived and whether the device carried out the request. After LostStatus the host
    // sees -EIO although the device has acted.
    struct Row {
        std::optional<TransferFault> fault;
        bool in;
        int result;
        bool delivered;
        bool deviceActs;
        // Simulated milliseconds: 1 for the transfer plus 1 for each started group of eight bytes,
        // so six bytes cost 2. A timeout uses up the whole 750 ms given below, and a device that
        // is gone answers without delay.
        long long clockMs;  // what the transfer took
        std::string error;
    };
    using enum TransferFault;
    // Six bytes moved cost a millisecond past the base, a timeout its time.
    const Row rows[] = {
        {{}, true, 6, true, true, 2, ""},
        {Fail, true, -EIO, false, false, 1, "Input/output error"},
        {Short, true, 0, false, true, 1, ""},
        {Timeout, true, -ETIMEDOUT, false, false, 750, "Connection timed out"},
        {LostStatus, true, -EIO, false, true, 2, "Input/output error"},
        {Unplugged, true, -ENODEV, false, false, 0, "No such device"},
        {{}, false, 6, false, true, 2, ""},
        {Fail, false, -EIO, false, false, 1, "Input/output error"},
        {Short, false, 6, false, true, 2, ""},
        {Timeout, false, -ETIMEDOUT, false, false, 750, "Connection timed out"},
        {LostStatus, false, -EIO, false, true, 2, "Input/output error"},
        {Unplugged, false, -ENODEV, false, false, 0, "No such device"},
    };
    const Image image = {0xF0, 0xC2, 0xDD, 0x0B, 0x69, 0xB2};
    for (const Row& row : rows) {
        // -1 stands for a row without a fault, because the faults themselves are printed as their
        // numbers.
        SCOPED_TRACE(testing::Message() << "fault " << (row.fault ? int(*row.fault) : -1)
                                        << (row.in ? " IN" : " OUT"));
        start({});
        if (row.fault) synth->failTransfers(*row.fault);
        const long long before = nowMs();
        // IN: SET_STARTUP_MODE stores the start-up address; OUT: SET_REGISTERS.
        int result;
        bool acted;
        if (row.in) {
            // This request suits the test because it both answers with the registers and leaves a
            // trace, the address in EEPROM byte 6, so delivery and effect can be checked
            // separately.
            const Reply reply = inTransfer(handle, VendorIn, SetStartupMode, 0x55, 0, 6, 750);
            result = reply.result;
            EXPECT_EQ(reply.buffer == bytesOf(synth->registers()), row.delivered);
            EXPECT_EQ(reply.buffer == Bytes(6, Canary), !row.delivered);
            acted = synth->eeprom()[6] == 0x55;
        } else {
            // The low byte of 0x0755 is the chip's address, 0x55. The image differs from the
            // power-up registers, so equality proves the device took it.
            result = vendorOut(handle, SetRegisters, 0x0755, 0, bytesOf(image), 750);
            acted = synth->registers() == image;
        }
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(acted, row.deviceActs);
        EXPECT_EQ(nowMs() - before, row.clockMs);
        // An empty optional is unequal to any fault, so the rows without one also expect the
        // device to stay plugged.
        EXPECT_EQ(synth->plugged(), row.fault != Unplugged);
        if (result < 0) {
            EXPECT_EQ(std::string(usb_strerror()), row.error);
        }
        ASSERT_EQ(transfers().size(), 1u);
        EXPECT_EQ(transfers()[0].result, row.result);
        // The log keeps the bytes of an OUT transfer even when it failed, while an IN transfer
        // logs only what was delivered.
        EXPECT_EQ(transfers()[0].data.empty(), row.in && !row.delivered);
    }
}

TEST_F(FirmwareTest, ShortAnswersDeliverTheirFirstBytes) {
    // Without a delivered count a short IN answer carries nothing; here its first three bytes get
    // through and the result says 3.
    synth->failTransfers(TransferFault::Short, {.request = ReadRegisters, .delivered = 3});
    const Reply reply = vendorIn(handle, ReadRegisters, 0x55, 0, 6);
    EXPECT_EQ(reply.result, 3);
    const Bytes registers = bytesOf(synth->registers());
    EXPECT_EQ(reply.buffer,
              (Bytes{registers[0], registers[1], registers[2], Canary, Canary, Canary}));
    EXPECT_EQ(transfers().back().data, Bytes(registers.begin(), registers.begin() + 3));
    EXPECT_EQ(vendorIn(handle, ReadKey, 0, 0, 1).result, 1) << "other requests answer in full";
}

TEST_F(FirmwareTest, GivenAnswersReplaceWhatTheDeviceAnswers) {
    // Read from the first device and still right for the rows below, since start({}) plugs one
    // with the same options and so the same factory registers.
    const Bytes registers = bytesOf(synth->registers());
    const Bytes page(64, 0x5A);
    struct Row {
        const char* what;
        std::vector<std::pair<When, Bytes>> answers;
        std::optional<std::pair<TransferFault, When>> fault;
        // Three READ_REGISTERS of 6 bytes, then FLASH_INFO of 2.
        std::vector<Reply> replies;
    };
    // In the counted row the first rule skips one read, answers the second and is then used up, so
    // the rule behind it answers reads one and three. In the last row the given answer is put in
    // place first and the short fault then cuts it to two bytes. FLASH_INFO's 00 18 is 0x1800, low
    // byte first.
    const Row rows[] = {
        {"none", {}, {}, {{6, registers}, {6, registers}, {6, registers}, {2, {0x00, 0x18}}}},
        {"shorter than the buffer", {{{.request = ReadRegisters}, {1, 2, 3}}}, {},
         {{3, {1, 2, 3, Canary, Canary, Canary}},
          {3, {1, 2, 3, Canary, Canary, Canary}},
          {3, {1, 2, 3, Canary, Canary, Canary}},
          {2, {0x00, 0x18}}}},
        {"cut to the buffer", {{{.request = FlashInfo}, {9, 8, 7, 6}}}, {},
         {{6, registers}, {6, registers}, {6, registers}, {2, {9, 8}}}},
        {"nothing", {{{.request = FlashInfo}, {}}}, {},
         {{6, registers}, {6, registers}, {6, registers}, {0, {Canary, Canary}}}},
        {"counted, the first set first",
         {{{.request = ReadRegisters, .skip = 1, .count = 1}, {1, 2, 3, 4, 5, 6}},
          {{.request = ReadRegisters}, {7}}},
         {},
         {{1, {7, Canary, Canary, Canary, Canary, Canary}},
          {6, {1, 2, 3, 4, 5, 6}},
          {1, {7, Canary, Canary, Canary, Canary, Canary}},
          {2, {0x00, 0x18}}}},
        {"then a short fault", {{{.request = ReadRegisters}, {1, 2, 3, 4, 5, 6}}},
         std::pair{TransferFault::Short, When{.request = ReadRegisters, .delivered = 2}},
         {{2, {1, 2, Canary, Canary, Canary, Canary}},
          {2, {1, 2, Canary, Canary, Canary, Canary}},
          {2, {1, 2, Canary, Canary, Canary, Canary}},
          {2, {0x00, 0x18}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        start({});
        for (const auto& [when, bytes] : row.answers) synth->answerWith(when, bytes);
        if (row.fault) synth->failTransfers(row.fault->first, row.fault->second);
        std::vector<Reply> replies;
        for (int i = 0; i < 3; ++i) replies.push_back(vendorIn(handle, ReadRegisters, 0x55, 0, 6));
        replies.push_back(vendorIn(handle, FlashInfo, 0, 0, 2));
        // Must hold before the loop indexes both lists.
        ASSERT_EQ(replies.size(), row.replies.size());
        for (std::size_t i = 0; i < replies.size(); ++i) {
            EXPECT_EQ(replies[i].result, row.replies[i].result) << i;
            EXPECT_EQ(replies[i].buffer, row.replies[i].buffer) << i;
            const Bytes& buffer = row.replies[i].buffer;
            // The log holds just the delivered bytes, not the whole buffer. The max keeps the
            // range valid should a row ever expect a negative result.
            EXPECT_EQ(transfers()[i].data,
                      Bytes(buffer.begin(), buffer.begin() + std::max(row.replies[i].result, 0)));
        }
    }
}

TEST_F(FirmwareTest, GivenAnswersLeaveTheDeviceActingAndOutTransfersAlone) {
    const Image image = {0x01, 0xC2, 0xBC, 0x01, 0x1E, 0xB8};
    // An empty condition matches every request, yet the OUT transfer that follows is untouched, as
    // it has no answer to replace.
    synth->answerWith({}, {0xAB});
    EXPECT_EQ(vendorOut(handle, SetRegisters, 0x0755, 0, bytesOf(image)), 6);
    EXPECT_EQ(synth->registers(), image) << "an OUT transfer is not answered";
    const Reply reply = vendorIn(handle, SetStartupMode, 0x55, 0, 6);
    EXPECT_EQ(reply.result, 1);
    EXPECT_EQ(reply.buffer[0], 0xAB);
    EXPECT_EQ(synth->eeprom()[6], 0x55) << "the device acted on the request";
    // Clears given answers as well as faults, so the next read shows the real registers again.
    synth->clearFaults();
    EXPECT_EQ(vendorIn(handle, ReadRegisters, 0x55, 0, 6).buffer, bytesOf(image)) << "cleared";
}

TEST_F(FirmwareTest, ActionsRunJustBeforeTheTransfersTheyMatch) {
    std::vector<std::uint8_t> seen;  // EEPROM byte 3 as each action found it
    synth->eeprom()[3] = 0x00;
    synth->beforeTransfers({.request = EepromWrite, .skip = 1, .count = 2},
                           [&] { seen.push_back(synth->eeprom()[3]); });
    synth->beforeTransfers({.request = EepromWrite, .skip = 2},
                           [&] { seen.push_back(0xEE); });
    for (int value : {0x11, 0x22, 0x33, 0x44}) vendorOut(handle, EepromWrite, 3, value, {0});
    vendorIn(handle, ReadKey, 0, 0, 1);
    EXPECT_EQ(seen, (std::vector<std::uint8_t>{0x11, 0x22, 0xEE, 0xEE}))
        << "before the second and third write, and every one due runs";
    synth->clearFaults();
    vendorOut(handle, EepromWrite, 3, 0x55, {0});
    EXPECT_EQ(seen.size(), 4u) << "cleared";
}

TEST_F(FirmwareTest, FaultsStrikeTheTransfersTheyMatch) {
    using enum TransferFault;
    // Five transfers: READ_KEY, an EEPROM read and write, READ_KEY, the product string.
    const auto runAll = [this] {
        // The elements of a braced list are evaluated from left to right, so the five transfers
        // run in this order, on which the skip and count rules depend. Without faults the product
        // string's descriptor is 22 bytes long.
        return std::vector<int>{vendorIn(handle, ReadKey, 0, 0, 1).result,
                                vendorIn(handle, EepromRead, 3, 0xFF, 1).result,
                                vendorOut(handle, EepromWrite, 3, 0x12, {0}),
                                vendorIn(handle, ReadKey, 0, 0, 1).result,
                                inTransfer(handle, StandardIn, GetDescriptor, 0x0302, 0x0409, 255,
                                           1000).result};
    };
    struct Row {
        const char* what;
        std::vector<std::pair<TransferFault, When>> faults;
        std::vector<int> results;
    };
    // When several rules match, the one set first strikes. A rule counts the transfers it matches
    // even if another rule strikes them: with skip 3, the short fault passes the first three,
    // including the write that fails with -EIO, and hits the fourth and fifth. Skip 1 with count 2
    // strikes the second and third.
    const Row rows[] = {
        {"none", {}, {1, 1, 1, 1, 22}},
        {"every transfer", {{Fail, {}}}, {-EIO, -EIO, -EIO, -EIO, -EIO}},
        {"by request", {{Fail, {.request = ReadKey}}}, {-EIO, 1, 1, -EIO, 22}},
        {"by request, after one", {{Fail, {.request = ReadKey, .skip = 1}}}, {1, 1, 1, -EIO, 22}},
        {"counted", {{Fail, {.skip = 1, .count = 2}}}, {1, -EIO, -EIO, 1, 22}},
        {"by direction", {{Fail, {.direction = USB_ENDPOINT_OUT}}}, {1, 1, -EIO, 1, 22}},
        {"by value", {{Fail, {.value = 3}}}, {1, -EIO, -EIO, 1, 22}},
        {"by string", {{Fail, When::String(2)}}, {1, 1, 1, 1, -EIO}},
        {"another string", {{Fail, When::String(1)}}, {1, 1, 1, 1, 22}},
        {"the first set strikes", {{Short, {.request = ReadKey}}, {Fail, {}}},
         {0, -EIO, -EIO, 0, -EIO}},
        {"each counts its own", {{Fail, {.request = EepromWrite}}, {Short, {.skip = 3}}},
         {1, 1, -EIO, 0, 0}},
        {"unplugged at a request", {{Unplugged, {.request = EepromWrite}}},
         {1, 1, -ENODEV, -ENODEV, -ENODEV}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        start({});
        for (const auto& [fault, when] : row.faults) synth->failTransfers(fault, when);
        EXPECT_EQ(runAll(), row.results);
        synth->clearFaults();
        // Clearing faults does not plug the device back in, so the unplugged row cannot be tried
        // again.
        if (synth->plugged()) {
            EXPECT_EQ(vendorIn(handle, ReadKey, 0, 0, 1).result, 1) << "cleared";
        }
    }
}

TEST_F(UsbSimTest, OpenAndRescanFaults) {
    auto synth = plugSynthesizer();
    rescan();
    // Lets one open pass, then refuses two; the fourth succeeds again.
    synth->failOpens(1, 2);
    std::vector<bool> opened;
    for (int i = 0; i < 4; ++i) {
        usb_dev_handle* h = usb_open(synth->usbDevice());
        opened.push_back(h != nullptr);
        if (h) usb_close(h);
        else EXPECT_STREQ(usb_strerror(), "Permission denied");
    }
    EXPECT_EQ(opened, (std::vector<bool>{true, false, false, true}));

    // Two more scans still list the device and the third finds it gone. The loop covers the first
    // two.
    synth->unplugAtScan(2);
    for (int scan = 0; scan < 2; ++scan) {
        rescan();
        EXPECT_EQ(listedNames().size(), 1u) << scan;
    }
    rescan();
    EXPECT_TRUE(listedNames().empty());
    EXPECT_FALSE(synth->plugged());
}

// The simulator answers misuse with -EINVAL or null and records it, so a program's faulty call
// shows up in a test even when its own code ignores the result.
TEST_F(FirmwareTest, HostMisuseIsRecorded) {
    char room[8];
    // A second handle, so the fixture's own stays open and valid.
    usb_dev_handle* closed = openListed(*synth);
    EXPECT_EQ(usb_close(closed), 0);
    struct Row {
        const char* what;
        std::function<int()> call;
        int result;
        std::string violation;
    };
    const Row rows[] = {
        {"transfer on a closed handle",
         [&] { return usb_control_msg(closed, VendorIn, ReadKey, 0, 0, room, 1, VendorTimeout); },
         -EINVAL, "usb_control_msg on a closed handle"},
        {"transfer without a handle",
         [&] { return usb_control_msg(nullptr, VendorIn, ReadKey, 0, 0, room, 1, VendorTimeout); },
         -EINVAL, "usb_control_msg without a handle"},
        {"second close", [&] { return usb_close(closed); }, -EINVAL,
         "usb_close on a closed handle"},
        {"close without a handle", [] { return usb_close(nullptr); }, -EINVAL,
         "usb_close without a handle"},
        {"usb_device of a closed handle", [&] { return usb_device(closed) ? 1 : 0; }, 0,
         "usb_device on a closed handle"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Cleared for each row so that the comparison below can demand exactly one entry.
        clearViolations();
        EXPECT_EQ(row.call(), row.result);
        EXPECT_EQ(violations(), std::vector<std::string>{row.violation});
    }
    clearViolations();
    // A handle opened later never takes the closed one's place.
    usb_dev_handle* fresh = openListed(*synth);
    EXPECT_NE(fresh, closed);
    usb_close(fresh);
    EXPECT_TRUE(violations().empty());
}

TEST_F(FirmwareTest, BuffersAreChecked) {
    // An answer longer than the buffer is cut; nothing is written past it.
    const Reply cut = vendorIn(handle, ReadRegisters, 0x55, 0, 4);
    // The device has six register bytes to give, but the result reports the four that fit.
    EXPECT_EQ(cut.result, 4);
    const Image registers = synth->registers();
    EXPECT_EQ(cut.buffer, Bytes(registers.begin(), registers.begin() + 4));

    struct Row {
        const char* what;
        int requestType;
        int request;
        char* bytes;
        int size;
        int result;
    };
    char room[8];
    // A null buffer is accepted when the size is 0, in both directions, and the result is then 0.
    // A null buffer with a size above 0, or a negative size, is refused as an invalid argument
    // before it is used.
    const Row rows[] = {
        {"IN, no buffer, size 0", VendorIn, ReadKey, nullptr, 0, 0},
        {"OUT, no buffer, size 0", VendorOut, EepromWrite, nullptr, 0, 0},
        {"no buffer, size 4", VendorIn, ReadKey, nullptr, 4, -EINVAL},
        {"negative size", VendorIn, ReadKey, room, -1, -EINVAL},
    };
    // Removes the cut read from the log, so that its size can equal the number of rows.
    clearTransfers();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(usb_control_msg(handle, row.requestType, row.request, 0, 0, row.bytes, row.size,
                                  VendorTimeout),
                  row.result);
        if (row.result < 0) {
            EXPECT_STREQ(usb_strerror(), "Invalid argument");
        }
    }
    EXPECT_EQ(transfers().size(), std::size(rows)) << "failed calls are logged too";
}

TEST_F(UsbSimTest, HandlesAreCounted) {
    auto synth = plugSynthesizer();
    rescan();
    usb_dev_handle* first = usb_open(synth->usbDevice());
    usb_dev_handle* second = usb_open(synth->usbDevice());
    // Two handles to one device are independent and count separately; closing one does not close
    // the other.
    EXPECT_EQ(openHandleCount(), 2);
    EXPECT_EQ(usb_device(first), synth->usbDevice());
    EXPECT_EQ(usb_close(first), 0);
    EXPECT_EQ(usb_close(second), 0);
    EXPECT_EQ(openHandleCount(), 0);

    synth->failOpens();
    EXPECT_EQ(usb_open(synth->usbDevice()), nullptr);
    EXPECT_STREQ(usb_strerror(), "Permission denied");
    EXPECT_EQ(openHandleCount(), 0);
    // Opening null fails with an error text but is not recorded as a violation, since TearDown
    // would otherwise report one.
    EXPECT_EQ(usb_open(nullptr), nullptr);
    EXPECT_STREQ(usb_strerror(), "Invalid argument");
}

TEST_F(FirmwareTest, TransferLogRecordsEachCallAsTheDeviceSawIt) {
    // An EEPROM write carries the address in the value and the byte in the index. Its one data
    // byte is a dummy 0, as the log and the later read of 0xAB show.
    vendorOut(handle, EepromWrite, 0x1FF, 0xAB, {0});
    vendorIn(handle, EepromRead, 0x1FF, 0xFF, 1);
    vendorIn(handle, 0x77, 1, 2, 3);
    ASSERT_EQ(transfers().size(), 3u);
    const ControlTransfer& write = transfers()[0];
    EXPECT_EQ(write.device, "001/001");
    EXPECT_EQ(write.requestType, VendorOut);
    EXPECT_EQ(write.request, EepromWrite);
    EXPECT_EQ(write.value, 0x1FF);
    EXPECT_EQ(write.index, 0xAB);
    EXPECT_EQ(write.length, 1);
    EXPECT_EQ(write.timeout, VendorTimeout);
    EXPECT_EQ(write.data, Bytes{0});
    EXPECT_EQ(write.result, 1);
    EXPECT_EQ(transfers()[1].data, Bytes{0xAB});
    // A stalled request is logged like the others, with its negative result.
    EXPECT_EQ(transfers()[2].result, -EPIPE);
    clearTransfers();
    EXPECT_TRUE(transfers().empty());
}

// --- time ---------------------------------------------------------------------

TEST_F(FirmwareTest, TheClockMovesWithTheWire) {
    const long long begin = nowMs();
    rescan();
    // The cost is the same for every scan, whether or not anything has changed.
    EXPECT_EQ(nowMs() - begin, RescanCostMs);
    unplug(*synth);
    rescan();
    EXPECT_EQ(nowMs() - begin, 2 * RescanCostMs) << "a scan costs time with nothing to find";
    advanceMs(500);
    EXPECT_EQ(nowMs() - begin, 2 * RescanCostMs + 500);
    EXPECT_EQ(vendorIn(handle, ReadKey, 0, 0, 1).result, -ENODEV);
    EXPECT_EQ(nowMs() - begin, 2 * RescanCostMs + 500) << "a dead link answers at once";
    // Closed and set to null before start() opens a new one, so no stale pointer is left in the
    // fixture.
    usb_close(handle);
    handle = nullptr;

    start({});
    struct Row {
        std::function<int()> transfer;
        long long costMs;
    };
    // The cost is 1 ms plus 1 for each started packet of eight bytes: 1 byte gives 2, 64 bytes
    // give 1 + 8 = 9, and the 22-byte string gives 1 + 3 = 4. What counts is the bytes moved, not
    // the length asked for, which is 255 in the last row.
    const Row rows[] = {
        {[&] { return vendorIn(handle, ReadKey, 0, 0, 1).result; }, 2},
        {[&] { return vendorOut(handle, EepromWrite, 1, 2, {0}); }, 2},
        {[&] { return vendorOut(handle, FlashPage, 0xFF, 0x1800, Bytes(64, 0xFF)); }, 9},
        {[&] { return vendorIn(handle, FlashPage, 0, 0, 64).result; }, 9},
        {[&] { return vendorIn(handle, 0x99, 0, 0, 64).result; }, 1},  // a stall moves nothing
        {[&] {
             return inTransfer(handle, StandardIn, GetDescriptor, 0x0302, 0x0409, 255, 1000).result;
         }, 4},  // 22 bytes: three packets
    };
    for (const Row& row : rows) {
        const long long before = nowMs();
        row.transfer();
        EXPECT_EQ(nowMs() - before, row.costMs);
    }
    clearViolations();  // the page write outside a session
}

// --- vanish, unplug, restart -------------------------------------------------

TEST_F(FirmwareTest, VanishAfterUnplugsAfterTheCountedTransfers) {
    // Two more transfers complete and the device is gone as soon as the second ends, before a
    // third is tried.
    synth->vanishAfter(2);
    EXPECT_EQ(vendorIn(handle, ReadKey, 0, 0, 1).result, 1);
    EXPECT_TRUE(synth->plugged());
    EXPECT_EQ(vendorIn(handle, ReadKey, 0, 0, 1).result, 1);
    EXPECT_FALSE(synth->plugged());
    EXPECT_EQ(vendorOut(handle, EepromWrite, 3, 0x12, {0}), -ENODEV);
    EXPECT_STREQ(usb_strerror(), "No such device");
    EXPECT_EQ(synth->eeprom()[3], 0xFF) << "no effect on a vanished device";
    EXPECT_EQ(transfers().back().device, "001/001");
    // The failed call is logged under the name the device had, although it is no longer plugged.
    EXPECT_EQ(transfers().back().result, -ENODEV);
    EXPECT_EQ(listedNames().size(), 1u) << "still listed until the next rescan";
    EXPECT_EQ(usb_close(handle), 0);
    EXPECT_EQ(openHandleCount(), 0);
    rescan();
    EXPECT_TRUE(listedNames().empty());
}

TEST_F(FirmwareTest, VanishAfterZeroUnplugsAtOnce) {
    synth->vanishAfter(0);
    EXPECT_FALSE(synth->plugged());
    EXPECT_EQ(vendorIn(handle, ReadKey, 0, 0, 1).result, -ENODEV);
}

TEST_F(FirmwareTest, ReplugGivesANewRecordAndOldHandlesStayDead) {
    // The raw record pointer of the first plugging, as a host would keep it. Until a rescan it
    // refers to an absent device; after one it refers to a freed record, and opening that counts
    // as misuse.
    struct usb_device* old = synth->usbDevice();
    unplug(*synth);
    EXPECT_EQ(usb_open(old), nullptr) << "not yet freed: refused";
    EXPECT_STREQ(usb_strerror(), "No such device");
    EXPECT_TRUE(violations().empty());
    plug("001", synth);
    // Plugging in again gives the next number on the bus, so a host must not look for the device
    // under its old name.
    EXPECT_EQ(synth->name(), "001/002");
    rescan();
    // A handle belongs to the connection it was opened on and does not revive when the same device
    // returns.
    EXPECT_EQ(vendorIn(handle, ReadKey, 0, 0, 1).result, -ENODEV);
    usb_dev_handle* fresh = usb_open(synth->usbDevice());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(vendorIn(fresh, ReadKey, 0, 0, 1).result, 1);
    EXPECT_EQ(listedNames(), std::vector<std::string>{"001/002"});
    usb_close(fresh);

    EXPECT_EQ(usb_open(old), nullptr) << "the rescan freed the earlier record";
    const std::string freed = "usb_open on device 001/001 after a rescan freed its record";
    EXPECT_EQ(violations(), std::vector<std::string>{freed});
    clearViolations();
}

TEST_F(UsbSimTest, AReplugElsewhereKeepsEachSynthesizersSerialNumberAndState) {
    auto moved = plugSynthesizer("001", {.crystalMHz = 114.2871, .serial = "A1B2"});
    auto stays = plugSynthesizer("001", {.serial = "C3D4"});
    // Taken beforehand to show that nothing done to the moved device reaches its neighbour.
    const auto untouched = stays->registers();
    const Bytes image = {0xF0, 0xC2, 0xDD, 0x0B, 0x69, 0xB2};
    usb_dev_handle* before = openListed(*moved);
    // Three kinds of state are set: the chip's registers, an EEPROM byte and, below, a flash byte
    // written directly. Being unplugged here does not cut the power-up state back to the factory
    // values, unlike powerCycle().
    vendorOut(before, SetRegisters, 0x0755, 0, image);
    vendorOut(before, EepromWrite, 100, 0x42, {0});
    usb_close(before);
    moved->flash()[0x1800] = 0x5A;

    unplug(*moved);
    plug("002", moved);
    // Numbers count separately for each bus, so the first device on bus 002 is 001.
    EXPECT_EQ(moved->name(), "002/001");
    usb_dev_handle* after = openListed(*moved);
    char serial[16] = {};
    EXPECT_EQ(usb_get_string_simple(after, moved->usbDevice()->descriptor.iSerialNumber, serial,
                                    sizeof serial),
              4);
    EXPECT_STREQ(serial, "A1B2");
    EXPECT_EQ(vendorIn(after, ReadRegisters, 0x55, 0, 6).buffer, image);
    usb_close(after);
    EXPECT_EQ(moved->eeprom()[100], 0x42);
    EXPECT_EQ(moved->flash()[0x1800], 0x5A);
    EXPECT_DOUBLE_EQ(moved->options().crystalMHz, 114.2871);
    EXPECT_EQ(stays->registers(), untouched);
    EXPECT_EQ(stays->eeprom()[100], 0xFF);
}

// Polls as a host waiting for the device does, without pause; the time it took.
long long waitUntilListed(long long boundMs) {
    const long long start = nowMs();
    // Scans at least once, even with a bound of 0. The loop ends without sleeping because each
    // scan moves the simulated clock forward, and it may run past the bound by one scan.
    do rescan();
    while (listedNames().empty() && nowMs() - start < boundMs);
    return nowMs() - start;
}

TEST_F(FirmwareTest, ResetTakesTheDeviceAwayForAWhileAndPowersItUp) {
    for (int absentMs : {0, 300, 1000}) {
        SCOPED_TRACE(absentMs);
        start({.restartAbsentMs = absentMs});
        // Moves the chip away from the power-up frequency, so that the check for 56.32 MHz proves
        // a real restart.
        synth->setRegisters({0xF0, 0xC2, 0xDD, 0x0B, 0x69, 0xB2});
        EXPECT_EQ(vendorOut(handle, ResetDevice, 0, 0xFF, {0}), 1);
        EXPECT_EQ(synth->resetCount(), 1);
        EXPECT_NEAR(synth->outputFrequencyMHz(), 56.32, 1e-8) << "a fresh power-up";
        EXPECT_EQ(vendorIn(handle, ReadKey, 0, 0, 1).result, -ENODEV) << "the old link is gone";
        const long long waited = waitUntilListed(5000);
        EXPECT_GE(waited, absentMs);
        // The return can be noticed only at a scan, so the wait may run over the absence time; the
        // limit leaves room for two scans.
        EXPECT_LT(waited, absentMs + 2 * RescanCostMs) << "back when its time is up";
        // A restart counts as a new plugging and takes the next number.
        EXPECT_EQ(listedNames(), std::vector<std::string>{"001/002"}) << "re-enumerated";
        usb_dev_handle* back = usb_open(synth->usbDevice());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(vendorIn(back, ReadKey, 0, 0, 1).result, 1);
        usb_close(back);
        usb_close(handle);
    }
}

TEST_F(FirmwareTest, ScansAloneDoNotBringTheDeviceBack) {
    start({.restartAbsentMs = 1000});
    vendorOut(handle, ResetDevice, 0, 0xFF, {0});
    usb_close(handle);
    handle = nullptr;
    // A host that counts its polls instead of timing them gives up too soon.
    for (int poll = 0; poll < 20; ++poll) rescan();
    // Twenty scans together cost less than the 1000 ms of absence, so the device is still away.
    // Counting scans is no substitute for measuring time.
    EXPECT_TRUE(listedNames().empty());
    advanceMs(1000);
    rescan();
    EXPECT_EQ(listedNames().size(), 1u);
}

TEST_F(FirmwareTest, ARestartCanLingerOnTheBus) {
    start({.restartLingerMs = 200, .restartAbsentMs = 500});
    const Image set = {0xF0, 0xC2, 0xDD, 0x0B, 0x69, 0xB2};
    // Taken before the reset, since both the lingering and the absence are counted from there.
    const long long resetAt = nowMs();
    EXPECT_EQ(vendorOut(handle, ResetDevice, 0, 0xFF, {0}), 1);
    // Still there, and still the old firmware: what it is told now is lost.
    rescan();
    EXPECT_EQ(listedNames(), std::vector<std::string>{"001/001"});
    EXPECT_EQ(vendorOut(handle, SetRegisters, 0x0755, 0, bytesOf(set)), 6);
    // The write is accepted and even readable, but the restart that follows throws it away. A host
    // that sees the device right after a reset cannot conclude that the restart is over.
    EXPECT_EQ(synth->registers(), set);
    advanceMs(200);
    EXPECT_EQ(vendorIn(handle, ReadKey, 0, 0, 1).result, -ENODEV);
    EXPECT_NEAR(synth->outputFrequencyMHz(), 56.32, 1e-8);
    rescan();
    EXPECT_TRUE(listedNames().empty());
    waitUntilListed(5000);
    // The two periods follow each other: 200 ms lingering and then 500 ms absent.
    EXPECT_GE(nowMs() - resetAt, 200 + 500);
    EXPECT_EQ(listedNames(), std::vector<std::string>{"001/002"});
}

TEST_F(FirmwareTest, ResetWithALostStatusStillRestarts) {
    synth->failTransfers(TransferFault::LostStatus, {.request = ResetDevice});
    // The host gets an error for a reset that did happen, so it must not take -EIO as proof that
    // the device is still running.
    EXPECT_EQ(vendorOut(handle, ResetDevice, 0, 0xFF, {0}), -EIO);
    EXPECT_EQ(synth->resetCount(), 1);
    rescan();
    EXPECT_TRUE(listedNames().empty());
}

TEST_F(UsbSimTest, ResetForgetsTheWorld) {
    auto synth = plugSynthesizer();
    usb_init();
    usb_dev_handle* h = openListed(*synth);
    synth->failTransfers(TransferFault::Timeout);
    vendorIn(h, ReadKey, 0, 0, 1);
    usb_close(h);
    // The second close is deliberate: it leaves a violation for reset() to forget.
    usb_close(h);
    EXPECT_FALSE(violations().empty());
    reset();
    EXPECT_EQ(openHandleCount(), 0);
    EXPECT_EQ(initCount(), 0);
    EXPECT_EQ(busScanCount(), 0);
    EXPECT_EQ(nowMs(), 0);
    EXPECT_TRUE(transfers().empty());
    EXPECT_TRUE(violations().empty());
    EXPECT_EQ(usb_get_busses(), nullptr);
    // The test's shared pointer keeps the device object alive through the reset; it is merely
    // unplugged and has no record.
    EXPECT_FALSE(synth->plugged());
    EXPECT_EQ(synth->usbDevice(), nullptr);
    rescan();
    EXPECT_EQ(usb_get_busses(), nullptr);

    plug("001", synth);
    usb_dev_handle* again = openListed(*synth);
    // The numbering starts afresh too, so the device is 001/001 again and not 001/002.
    EXPECT_EQ(synth->name(), "001/001");
    EXPECT_EQ(vendorIn(again, ReadKey, 0, 0, 1).result, 1) << "the fault was forgotten";
    usb_close(again);
}

// --- firmware ----------------------------------------------------------------

TEST_F(FirmwareTest, FactoryRegistersGiveTheStartupFrequencyOnTheRealCrystal) {
    // The factory multiplier is matched to each device's own crystal, so each starts at 56.32 MHz
    // while its register bytes differ.
    for (double crystal : {114.2852, 114.27, 114.30}) {
        SCOPED_TRACE(crystal);
        start({.crystalMHz = crystal});
        const Reply reply = vendorIn(handle, ReadRegisters, 0x55, 0, 6);
        ASSERT_EQ(reply.result, 6);
        const Image image = {reply.buffer[0], reply.buffer[1], reply.buffer[2],
                             reply.buffer[3], reply.buffer[4], reply.buffer[5]};
        const Decoded d = decode(image);
        EXPECT_EQ(d.hsDiv, 11);
        EXPECT_EQ(d.n1, 8);
        EXPECT_NEAR(frequencyOn(crystal, image), 56.32, 1e-8);
        EXPECT_NEAR(synth->outputFrequencyMHz(), 56.32, 1e-8);
        // Decoded with the nominal crystal it is off, and a calibration finds the real one.
        EXPECT_GT(std::abs(frequencyOn(NominalCrystal, image) - 56.32), 1e-5);
        // The output formula solved for the crystal: 56.32 * 11 * 8 = 4956.16, divided by the
        // multiplier read back. A host can thus calibrate without measuring anything, provided the
        // registers are the factory ones.
        EXPECT_NEAR(56.32 * d.hsDiv * d.n1 / d.rfreq, crystal, 1e-6);
    }
}

TEST_F(FirmwareTest, OutputFollowsTheRegisterImage) {
    struct Row {
        Image image;
        double mhz;  // on the real crystal
    };
    // The images were computed for the nominal crystal, so the real one shifts each output by this
    // factor, about 1.00000175. 7 MHz becomes roughly 7.0000123.
    const double ratio = 114.2852 / NominalCrystal;
    // The third image has the smallest dividers, HS_DIV 4 and N1 1. The last two hold codes
    // without a divider: 0x81 >> 5 is 4 and 0xC1 >> 5 is 6. The registers still store them and
    // read back as written, but the output is 0.
    const Row rows[] = {
        {{0xE1, 0xC2, 0xB5, 0xDD, 0xE2, 0x74}, 56.32 * ratio},
        {{0xF0, 0xC2, 0xDD, 0x0B, 0x69, 0xB2}, 7.0 * ratio},
        {{0x00, 0x03, 0x19, 0xCE, 0x11, 0xF1}, 1417.5 * ratio},
        {{0x81, 0xC2, 0xB5, 0xDD, 0xE2, 0x74}, 0},  // HS_DIV code 4: no divider
        {{0xC1, 0xC2, 0xB5, 0xDD, 0xE2, 0x74}, 0},  // HS_DIV code 6
    };
    for (const Row& row : rows) {
        EXPECT_EQ(vendorOut(handle, SetRegisters, 0x0755, 0, bytesOf(row.image)), 6);
        EXPECT_EQ(synth->registers(), row.image);
        EXPECT_NEAR(synth->outputFrequencyMHz(), row.mhz, 1e-7);
        EXPECT_EQ(vendorIn(handle, ReadRegisters, 0x55, 0, 6).buffer, bytesOf(row.image));
    }
}

TEST_F(FirmwareTest, TheAllZeroImageRecallsTheFactoryRegisters) {
    for (double crystal : {114.2852, 114.27}) {
        SCOPED_TRACE(crystal);
        start({.crystalMHz = crystal});
        const Image factory = synth->registers();
        vendorOut(handle, SetRegisters, 0x0755, 0, {0xF0, 0xC2, 0xDD, 0x0B, 0x69, 0xB2});
        // Needs to hold first, or the recall below would prove nothing.
        ASSERT_NE(synth->registers(), factory);
        // Six zero bytes are not stored as an image; the chip loads its factory registers instead,
        // which gives a host a way back to a known frequency.
        EXPECT_EQ(vendorOut(handle, SetRegisters, 0x0755, 0, Bytes(6, 0)), 6);
        EXPECT_EQ(synth->registers(), factory);
        EXPECT_NEAR(synth->outputFrequencyMHz(), 56.32, 1e-8);
        // What a calibration reads back: the crystal follows from the startup frequency.
        const Reply reply = vendorIn(handle, ReadRegisters, 0x55, 0, 6);
        const Decoded d = decode({reply.buffer[0], reply.buffer[1], reply.buffer[2],
                                  reply.buffer[3], reply.buffer[4], reply.buffer[5]});
        // The tolerance is one part in ten million, about 0.0000114 MHz here.
        EXPECT_NEAR(56.32 * d.hsDiv * d.n1 / d.rfreq, crystal, crystal * 1e-7);
    }
}

TEST_F(FirmwareTest, SetRegistersNeedsTheChipsAddressAndSixBytes) {
    struct Row {
        int value;
        Bytes data;
        bool changes;
    };
    const Bytes image = {0xF0, 0xC2, 0xDD, 0x0B, 0x69, 0xB2};
    // The low byte must be the chip's address and the high byte 0x07, and all six bytes must come.
    // Any other write leaves the registers as they were.
    const Row rows[] = {
        {0x0755, image, true},
        {0x0756, image, false},
        {0x0055, image, false},
        {0x0755, Bytes(image.begin(), image.begin() + 5), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        const Image before = synth->registers();
        // The transfer reports its full length even when the write is ignored, so a host learns
        // whether it worked only by reading the registers back.
        EXPECT_EQ(vendorOut(handle, SetRegisters, row.value, 0, row.data),
                  static_cast<int>(row.data.size()));
        EXPECT_EQ(synth->registers() != before, row.changes);
        // Brings back the factory registers, so the next row's image would again be a visible
        // change.
        synth->powerCycle();
    }
    EXPECT_EQ(vendorIn(handle, ReadRegisters, 0x56, 0, 6).result, 0) << "no chip answers there";
}

TEST_F(FirmwareTest, SetFrequencyValueComputesWithTheFirmwaresCrystal) {
    struct Row {
        const char* what;
        std::function<void(Synthesizer&, usb_dev_handle*)> calibrate;
        double firmwareCrystal;
    };
    const std::uint32_t realWord = fixedPoint(114.2852, 24);
    // EEPROM byte 1 is the status and bytes 2 to 5 hold the crystal word. At power-up the word
    // counts if the status is 0x00; with the erased 0xFF it is ignored and the nominal crystal
    // stays. SET_CRYSTAL takes effect at once, without a power cycle.
    const Row rows[] = {
        {"uncalibrated", [](Synthesizer&, usb_dev_handle*) {}, NominalCrystal},
        {"EEPROM calibration", [&](Synthesizer& s, usb_dev_handle*) {
             const Bytes word = littleEndian(realWord);
             s.eeprom()[1] = 0x00;
             std::copy(word.begin(), word.end(), s.eeprom().begin() + 2);
             s.powerCycle();
         }, 114.2852},
        {"EEPROM word without status", [&](Synthesizer& s, usb_dev_handle*) {
             const Bytes word = littleEndian(realWord);
             std::copy(word.begin(), word.end(), s.eeprom().begin() + 2);
             s.powerCycle();
         }, NominalCrystal},
        {"SET_CRYSTAL", [&](Synthesizer&, usb_dev_handle* h) {
             EXPECT_EQ(vendorOut(h, SetCrystal, 6, 0, littleEndian(realWord)), 4);
         }, 114.2852},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        start({});
        row.calibrate(*synth, handle);
        EXPECT_NEAR(synth->firmwareCrystalMHz(), row.firmwareCrystal, 1e-7);
        for (double mhz : {7.1, 56.32, 14.0, 1000.0}) {
            SCOPED_TRACE(mhz);
            EXPECT_EQ(vendorOut(handle, SetFrequencyValue, 0x0755, 0, littleEndian(fixedPoint(mhz, 21))), 4);
            const Reply calc = vendorIn(handle, ReadCalcRegisters, 0x55, 0, 6);
            EXPECT_EQ(calc.buffer, bytesOf(synth->calculatedRegisters()));
            EXPECT_EQ(synth->registers(), synth->calculatedRegisters());
            // The frequency that the rounded word really stands for. 7.1 is sent as 14889779 /
            // 2^21, nearly 1e-7 below 7.1, which would use up the whole tolerance if compared with
            // the decimal value.
            const double sent = std::ldexp(double(fixedPoint(mhz, 21)), -21);
            EXPECT_NEAR(frequencyOn(row.firmwareCrystal, synth->registers()), sent, 1e-7);
            // The firmware divides by the crystal it believes in and the chip multiplies by the
            // real one, so an uncalibrated device is off by their ratio and a calibrated one is
            // not.
            EXPECT_NEAR(synth->outputFrequencyMHz(), sent * 114.2852 / row.firmwareCrystal, 1e-7);
        }
    }
}

TEST_F(FirmwareTest, SetFrequencyValueElsewhereOrOutOfRangeLeavesTheChip) {
    const Image factory = synth->registers();
    vendorOut(handle, SetFrequencyValue, 0x0756, 0, littleEndian(fixedPoint(7.1, 21)));
    EXPECT_EQ(synth->registers(), factory);
    // The calculation is done even for another chip's address; only the write to our chip is
    // missing. ReadCalcRegisters and ReadRegisters can therefore differ.
    EXPECT_NEAR(frequencyOn(NominalCrystal, synth->calculatedRegisters()), 7.1, 1e-6);
    const Image calculated = synth->calculatedRegisters();
    // No divider setting is found for these, so both the chip and the last calculated image stay.
    // The range has a gap: 950 is refused although the test above sets 1000.
    for (double mhz : {0.0, 2.0, 950.0, 1500.0}) {
        vendorOut(handle, SetFrequencyValue, 0x0755, 0, littleEndian(fixedPoint(mhz, 21)));
        EXPECT_EQ(synth->registers(), factory) << mhz;
        EXPECT_EQ(synth->calculatedRegisters(), calculated) << mhz;
    }
    // The 56.32 MHz word (56.32 * 2^21, rounded) picks the factory dividers.
    vendorOut(handle, SetFrequencyValue, 0x0755, 0, littleEndian(118111601));
    EXPECT_EQ(decode(synth->registers()).hsDiv, 11);
    EXPECT_EQ(decode(synth->registers()).n1, 8);
}

TEST_F(FirmwareTest, StartupModeDecidesWhatPowerUpRestores) {
    struct Row {
        int value;
        int result;
        std::uint8_t restoreByte;
        bool restores;
    };
    // A stored address makes power-up write the saved image to that chip, and 0xFF switches this
    // off. The last row has 0x55 in its low byte but stalls, because the whole value must be an
    // address or 0xFF.
    const Row rows[] = {
        {0x55, 6, 0x55, true},
        {0x00FF, 6, 0xFF, false},
        {0x56, 6, 0x56, false},  // another chip's address: ours keeps its factory setting
        {0x0755, -EPIPE, 0xFF, false},  // not an address, whatever its low byte
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        start({});
        const Image factory = synth->registers();
        vendorOut(handle, SetFrequencyValue, 0x0755, 0, littleEndian(fixedPoint(7.1, 21)));
        const Image set = synth->registers();
        const Reply reply = vendorIn(handle, SetStartupMode, row.value, 0, 6);
        EXPECT_EQ(reply.result, row.result);
        EXPECT_EQ(synth->eeprom()[6], row.restoreByte);
        if (row.restoreByte != 0xFF) {
            // Bytes 7 to 12 hold the register image that was current when the mode was switched
            // on, directly behind the address in byte 6.
            EXPECT_EQ(Bytes(synth->eeprom().begin() + 7, synth->eeprom().begin() + 13), bytesOf(set));
        }
        // Takes the chip off the frequency set, so a row that restores must get the image from the
        // EEPROM and not find it still in the registers.
        synth->setRegisters({});
        synth->powerCycle();
        EXPECT_EQ(synth->registers(), row.restores ? set : factory);
    }
}

TEST_F(FirmwareTest, WhileRememberingEveryFrequencySetIsKept) {
    // The six image bytes behind the address, read anew at each call.
    const auto stored = [this] {
        return Bytes(synth->eeprom().begin() + 7, synth->eeprom().begin() + 13);
    };
    const Image first = {0xF0, 0xC2, 0xDD, 0x0B, 0x69, 0xB2};
    vendorIn(handle, SetStartupMode, 0x55, 0, 6);
    vendorOut(handle, SetRegisters, 0x0755, 0, bytesOf(first));
    EXPECT_EQ(stored(), bytesOf(first));
    vendorOut(handle, SetFrequencyValue, 0x0755, 0, littleEndian(fixedPoint(14.2, 21)));
    const Image last = synth->registers();
    EXPECT_EQ(stored(), bytesOf(last));
    vendorOut(handle, SetRegisters, 0x0756, 0, bytesOf(first));  // another chip
    // A write addressed to another chip must not replace the image that ours will start with.
    EXPECT_EQ(stored(), bytesOf(last));
    EXPECT_EQ(vendorOut(handle, ResetDevice, 0, 0xFF, {0}), 1);
    EXPECT_EQ(synth->registers(), last) << "the reset comes back at the last frequency set";
    usb_close(handle);
    // Lets the restart's absence pass before openListed scans; otherwise the scan would not find
    // the device and the open would fail.
    advanceMs(synth->options().restartAbsentMs);
    handle = openListed(*synth);

    // Switched off, the stored bytes stay as they were and power-up ignores them.
    vendorIn(handle, SetStartupMode, 0xFF, 0, 6);
    vendorOut(handle, SetRegisters, 0x0755, 0, bytesOf(first));
    // Switching the mode off changes the address byte alone. Frequencies set from then on are no
    // longer saved.
    EXPECT_EQ(stored(), bytesOf(last));
    synth->powerCycle();
    EXPECT_NEAR(synth->outputFrequencyMHz(), 56.32, 1e-8);
}

TEST_F(FirmwareTest, EepromReadsAndWritesByteWise) {
    EXPECT_EQ(vendorIn(handle, EepromRead, 0, 0xFF, 1).buffer, Bytes{0xFF}) << "erased";
    struct Row {
        int address;
        int value;
        int writeResult;
        Reply read;
    };
    // The EEPROM has 512 bytes, so 511 is the last address and 512 stalls for reads and writes
    // alike. 0x1FF is cut to its low byte, 0xFF.
    const Row rows[] = {
        {0, 0x12, 1, {1, {0x12}}},
        {511, 0xAB, 1, {1, {0xAB}}},
        {0x0D, 0x1FF, 1, {1, {0xFF}}},  // the value's low byte
        {512, 0x34, -EPIPE, {-EPIPE, {Canary}}},
        {0xFFFF, 0x34, -EPIPE, {-EPIPE, {Canary}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address);
        EXPECT_EQ(vendorOut(handle, EepromWrite, row.address, row.value, {0}), row.writeResult);
        const Reply read = vendorIn(handle, EepromRead, row.address, 0xFF, 1);
        EXPECT_EQ(read.result, row.read.result);
        EXPECT_EQ(read.buffer, row.read.buffer);
    }
    EXPECT_EQ(synth->eeprom()[511], 0xAB);
    // Three writes succeeded, but the one at 0x0D stored 0xFF, the same as an erased byte, so two
    // bytes differ.
    EXPECT_EQ(std::count(synth->eeprom().begin(), synth->eeprom().end(), 0xFF), 512 - 2);
}

TEST_F(FirmwareTest, KeyBitsAndRxTxLine) {
    EXPECT_EQ(vendorIn(handle, ReadKey, 0, 0, 1).buffer, Bytes{0x22}) << "idle inputs";
    for (std::uint8_t bits : {0x00, 0x20, 0x02}) {
        SCOPED_TRACE(int(bits));
        synth->setKeyBits(bits);
        EXPECT_EQ(vendorIn(handle, ReadKey, 0, 0, 1).buffer, Bytes{bits});
        for (int level : {1, 0}) {
            const Reply reply = vendorIn(handle, SetRxTxLevel, level, 0, 6);
            EXPECT_EQ(reply.result, 6);
            // The request that switches the line also returns the key bits, so a host can poll the
            // key without a second transfer.
            EXPECT_EQ(reply.buffer[0], bits);
            EXPECT_EQ(synth->rxTxLevel(), level);
        }
    }
}

TEST_F(FirmwareTest, UnknownRequestsStall) {
    struct Row {
        int requestType;
        int request;
        int value;
    };
    // A known request number is not enough: the direction and the request class must fit too, or
    // the device stalls.
    const Row rows[] = {
        {VendorIn, 0x99, 0},
        {VendorIn, ResetDevice, 0},        // an OUT request asked IN
        {VendorOut, ReadKey, 0},           // an IN request sent OUT
        {StandardIn, 0x00, 0},             // GET_STATUS
        {StandardIn, GetDescriptor, 0x0100},  // device descriptor: not served
        {0xA0, ReadKey, 0},                // class request
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.requestType << "/" << row.request);
        EXPECT_EQ(inTransfer(handle, row.requestType, row.request, row.value, 0, 6).result, -EPIPE);
        EXPECT_STREQ(usb_strerror(), "Broken pipe");
    }
    auto other = plugDevice("001", namedDevice("m", "p", "s"));
    usb_dev_handle* h = openListed(*other);
    EXPECT_EQ(vendorIn(h, ReadKey, 0, 0, 1).result, -EPIPE) << "an ordinary device";
    usb_close(h);
}

TEST_F(FirmwareTest, FlashInfoTellsTheRewritableStart) {
    struct Row {
        SynthesizerOptions options;
        Bytes answer;
    };
    // The start address comes low byte first: 00 18 is 0x1800. A device that cannot flash itself
    // answers FF FF, which a host must not take for an address.
    const Row rows[] = {
        {{}, {0x00, 0x18}},
        {{.flashStart = 0x1000}, {0x00, 0x10}},
        {{.selfFlashing = false}, {0xFF, 0xFF}},
    };
    for (const Row& row : rows) {
        start(row.options);
        EXPECT_EQ(vendorIn(handle, FlashInfo, 0, 0, 2).buffer, row.answer);
    }
    // Still the device of the last row, the one without self-flashing.
    EXPECT_EQ(vendorIn(handle, FlashPage, 0, 0, 64).result, -EPIPE) << "no self-flashing";
    EXPECT_EQ(vendorIn(handle, FlashBegin, 0, 0, 64).result, -EPIPE);
}

TEST_F(FirmwareTest, FlashHoldsProgramBelowAndErasedBytesAbove) {
    const std::vector<std::uint8_t>& flash = synth->flash();
    ASSERT_EQ(flash.size(), 8192u);
    // No program byte is 0xFF, so program and erased memory can be told apart by value.
    EXPECT_EQ(std::count(flash.begin(), flash.begin() + 0x1800, 0xFF), 0);
    EXPECT_EQ(flash.back(), 0xFF);
    // The flash ends at 8192, or 0x2000. The page at 0x1FC0 ends exactly there, while the one at
    // 0x1FE0 reaches 32 bytes beyond, and those read as 0xFF. The value plays no part in a read,
    // hence the two tried for each address.
    for (int address : {0, 0x17C0, 0x1FC0, 0x1FE0}) {
        SCOPED_TRACE(address);
        for (int value : {0x00, 0xEE}) {
            const Reply page = vendorIn(handle, FlashPage, value, address, 64);
            ASSERT_EQ(page.result, 64);
            for (int i = 0; i < 64; ++i) {
                const int a = address + i;
                EXPECT_EQ(page.buffer[i], a < 8192 ? flash[a] : 0xFF) << a;
            }
        }
    }
}

TEST_F(FirmwareTest, FlashPagesAreStoredInASessionAboveTheFixedPart) {
    const Bytes page(64, 0x5A);
    EXPECT_EQ(vendorIn(handle, FlashBegin, 0, 0, 64).result, 0);
    EXPECT_TRUE(synth->flashSessionOpen());
    for (int address : {0x1800, 0x1840, 0x1FC0}) {
        SCOPED_TRACE(address);
        // A copy of the whole flash, so the comparison also finds bytes changed outside the page.
        std::vector<std::uint8_t> expected = synth->flash();
        std::fill_n(expected.begin() + address, 64, 0x5A);
        EXPECT_EQ(vendorOut(handle, FlashPage, 0xFF, address, page), 64);
        EXPECT_EQ(synth->flash(), expected);
        EXPECT_EQ(vendorIn(handle, FlashPage, 0xEE, address, 64).buffer, page) << "read-back";
    }
    // Past the end only erased padding may lie; then the part inside is stored.
    Bytes straddling(64, 0xFF);
    // At 0x1FE0 the first 32 bytes fall inside the flash and the other 32 outside, where they are
    // 0xFF and lose nothing. The same block filled with 0x5A throughout is refused as a whole,
    // without storing its first half.
    std::fill_n(straddling.begin(), 32, 0x11);
    EXPECT_EQ(vendorOut(handle, FlashPage, 0xFF, 0x1FE0, straddling), 64);
    EXPECT_EQ(synth->flash()[0x1FFF], 0x11);
    EXPECT_EQ(vendorOut(handle, FlashPage, 0xFF, 0x2000, Bytes(64, 0xFF)), 64);
    const std::vector<std::uint8_t> before = synth->flash();
    EXPECT_EQ(vendorOut(handle, FlashPage, 0xFF, 0x1FE0, page), -EPIPE) << "cannot be stored";
    EXPECT_EQ(vendorOut(handle, FlashPage, 0xFF, 0xFFC0, page), -EPIPE);
    EXPECT_EQ(vendorOut(handle, FlashPage, 0x00, 0x1900, page), -EPIPE) << "write needs 0xFF";
    EXPECT_EQ(synth->flash(), before);
    EXPECT_TRUE(violations().empty()) << "the host may send what the device cannot store";

    // Either end request closes the session, so a new one is opened for each.
    for (int end : {FlashEnd1, FlashEnd2}) {
        SCOPED_TRACE(end);
        vendorIn(handle, FlashBegin, 0, 0, 64);
        EXPECT_EQ(vendorIn(handle, end, 0xFFFF, 0x1800, 64).result, 0);
        EXPECT_FALSE(synth->flashSessionOpen());
    }
}

TEST_F(FirmwareTest, FlashWritesTheProtocolForbidsStallAndAreRecorded) {
    struct Row {
        const char* what;
        bool session;
        int address;
        std::string violation;
    };
    // Checked by the block's first byte: at 0x17E0 half of it would lie above 0x1800, yet nothing
    // is stored.
    const Row rows[] = {
        {"outside a session", false, 0x1800, "FLASH_PAGE write at 0x1800 outside a session"},
        {"in the fixed part", true, 0x1000,
         "FLASH_PAGE write at 0x1000 below the flashable start 0x1800"},
        {"straddling the start", true, 0x17E0,
         "FLASH_PAGE write at 0x17E0 below the flashable start 0x1800"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        start({});
        if (row.session) vendorIn(handle, FlashBegin, 0, 0, 64);
        const std::vector<std::uint8_t> before = synth->flash();
        EXPECT_EQ(vendorOut(handle, FlashPage, 0xFF, row.address, Bytes(64, 0x5A)), -EPIPE);
        EXPECT_EQ(synth->flash(), before) << "nothing of it stored";
        EXPECT_EQ(violations(), std::vector<std::string>{row.violation});
        clearViolations();
    }
}

TEST_F(FirmwareTest, FlashBlockStoredButItsStatusLost) {
    // Limited to OUT because reading back a page uses the same request number.
    synth->failTransfers(TransferFault::LostStatus,
                         {.request = FlashPage, .direction = USB_ENDPOINT_OUT});
    vendorIn(handle, FlashBegin, 0, 0, 64);
    EXPECT_EQ(vendorOut(handle, FlashPage, 0xFF, 0x1800, Bytes(64, 0x5A)), -EIO);
    // The host sees a failure but the block is in the flash, so an error alone does not tell
    // whether a page must be sent again; reading it back does.
    EXPECT_EQ(synth->flash()[0x1800], 0x5A);
}

TEST_F(FirmwareTest, TheDeviceMayRestartAfterFlashing) {
    for (bool restarts : {false, true}) {
        SCOPED_TRACE(restarts);
        start({.restartAbsentMs = 400, .restartsAfterFlashing = restarts});
        vendorIn(handle, FlashBegin, 0, 0, 64);
        vendorIn(handle, FlashEnd1, 0xFFFF, 0x1800, 64);
        EXPECT_EQ(vendorIn(handle, ReadKey, 0, 0, 1).result, 1) << "FLASH_END_1 restarts nothing";
        vendorIn(handle, FlashEnd2, 0xFFFF, 0x1800, 64);
        // Only the second end request can restart the device, and only if the option says so. A
        // host must be ready for its handle to be dead or alive after it.
        EXPECT_EQ(vendorIn(handle, ReadKey, 0, 0, 1).result, restarts ? -ENODEV : 1);
        rescan();
        EXPECT_EQ(listedNames().empty(), restarts);
        advanceMs(400);
        rescan();
        EXPECT_EQ(listedNames().size(), 1u);
        usb_close(handle);
        handle = nullptr;
    }
}

TEST_F(FirmwareTest, KeyBytesFollowAScriptOrATimeline) {
    synth->setKeyScript({0x20, 0x00, 0x02});
    std::vector<int> read;
    // Five reads for a script of three bytes: each takes the next one until the last is reached.
    for (int i = 0; i < 5; ++i) read.push_back(vendorIn(handle, ReadKey, 0, 0, 1).buffer[0]);
    EXPECT_EQ(read, (std::vector<int>{0x20, 0x00, 0x02, 0x02, 0x02})) << "the last byte stays";
    EXPECT_EQ(vendorIn(handle, SetRxTxLevel, 1, 0, 6).buffer[0], 0x02);

    const long long now = nowMs();
    // The times are absolute on the simulated clock. Before the first entry the byte of the
    // script, 0x02, remains. The transfers cost 2 ms each, so the later reads start at now + 102
    // and now + 306, past the entries at 100 and 300.
    synth->setKeyTimeline({{now + 100, 0x00}, {now + 300, 0x22}});
    EXPECT_EQ(vendorIn(handle, ReadKey, 0, 0, 1).buffer[0], 0x02);
    advanceMs(100);
    EXPECT_EQ(vendorIn(handle, ReadKey, 0, 0, 1).buffer[0], 0x00);
    EXPECT_EQ(vendorIn(handle, SetRxTxLevel, 0, 0, 6).buffer[0], 0x00);
    advanceMs(200);
    EXPECT_EQ(vendorIn(handle, ReadKey, 0, 0, 1).buffer[0], 0x22);
}

// Kept outside the test because recordFrequency is a plain function and can capture nothing. The
// test must clear both lists before it uses them.
std::vector<double> reported;
std::vector<std::string> reportedSerials;
void recordFrequency(const std::string& serial, double mhz) {
    reportedSerials.push_back(serial);
    reported.push_back(mhz);
}

TEST_F(FirmwareTest, FrequencyReporterSeesEachChange) {
    reported.clear();
    reportedSerials.clear();
    setFrequencyReporter(recordFrequency);
    const Bytes image = {0xF0, 0xC2, 0xDD, 0x0B, 0x69, 0xB2};
    vendorOut(handle, SetRegisters, 0x0755, 0, image);
    vendorOut(handle, SetRegisters, 0x0755, 0, image);
    synth->powerCycle();
    // Taken off before the first ASSERT can end the test, so later tests do not report into these
    // lists.
    setFrequencyReporter(nullptr);
    // Three actions but two reports: writing the same image again does not change the output. The
    // power cycle does, back to 56.32 MHz.
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_NEAR(reported[0], 7.0 * 114.2852 / NominalCrystal, 1e-7);
    EXPECT_NEAR(reported[1], 56.32, 1e-8);
    EXPECT_EQ(reportedSerials, (std::vector<std::string>{"0001", "0001"}));
}


// --- names and descriptor arrays for the bus report --------------------------

TEST_F(UsbSimTest, NamesMayFillTheirArraysAndFileNamesBeChosen) {
    // The size of the name arrays in the library's records. A name that fills all of it leaves no
    // room for a terminator.
    constexpr std::size_t Array = sizeof(usb_bus::dirname);
    const std::string fullBus(Array, 'b');
    DeviceSpec chosen = namedDevice("", "p", "");
    chosen.fileName = std::string(Array + 5, 'f');  // cut to the array
    // The bus name is cut to the array and then equals fullBus, so the addBus below adds no second
    // bus.
    auto full = plugDevice(fullBus + "xyz", chosen);
    addBus(fullBus);  // the same bus once cut
    chosen.fileName = "hub-1";
    auto shortName = plugDevice("001", chosen);
    auto numbered = plugDevice("001", namedDevice("", "p", ""));
    rescan();

    const usb_bus* bus = usb_get_busses();
    ASSERT_NE(bus->next, nullptr);
    EXPECT_EQ(bus->next->next, nullptr);
    // The length is given explicitly, because reading such a name as a C string would run past the
    // array.
    EXPECT_EQ(std::string(bus->dirname, Array), fullBus) << "no terminator";
    EXPECT_EQ(std::string(bus->devices->filename, Array), std::string(Array, 'f'));
    EXPECT_EQ(full->name(), fullBus + "/" + std::string(Array, 'f'));
    EXPECT_EQ(shortName->name(), "001/hub-1");
    EXPECT_EQ(numbered->name(), "001/002") << "chosen names still count";

    // The byte after each full name is the filler, not a terminator.
    unsigned char busBytes[sizeof(usb_bus)];
    // The record is copied out as bytes, so the byte behind the name array can be looked at
    // without indexing beyond the array.
    std::memcpy(busBytes, bus, sizeof busBytes);
    EXPECT_EQ(busBytes[offsetof(usb_bus, dirname) + Array], RecordFiller);
    unsigned char deviceBytes[sizeof(struct usb_device)];
    std::memcpy(deviceBytes, bus->devices, sizeof deviceBytes);
    EXPECT_EQ(deviceBytes[offsetof(struct usb_device, filename) + Array], RecordFiller);

    usb_dev_handle* h = openListed(*full);
    inTransfer(h, StandardIn, GetDescriptor, 0x0300, 0, 4, 1000);
    // The log uses the name as it was cut, so it can be matched with name().
    EXPECT_EQ(transfers().back().device, full->name());
    usb_close(h);
}

TEST_F(UsbSimTest, DescriptorArraysMayBeNullDespiteTheirCounts) {
    DeviceSpec spec = namedDevice("", "p", "");
    // Two endpoints are counted but the array pointer is null. Each level below has such a case,
    // because a host that trusts the count alone would read through a null pointer.
    const AltSettingSpec noEndpoints{.endpoints = {EndpointSpec{}, EndpointSpec{}},
                                     .hasEndpointArray = false};
    // The first configuration lacks its interface array. The second has one, in which the first
    // interface lacks its settings and the second has a setting without an endpoint array.
    spec.configs = {
        ConfigSpec{.interfaces = {InterfaceSpec{}, InterfaceSpec{}}, .hasInterfaceArray = false},
        ConfigSpec{.interfaces = {InterfaceSpec{{AltSettingSpec{}}, false},
                                  InterfaceSpec{{noEndpoints}}}},
    };
    plugDevice("001", spec);
    rescan();
    const usb_config_descriptor* configs = usb_get_busses()->devices->config;
    EXPECT_EQ(configs[0].bNumInterfaces, 2);
    EXPECT_EQ(configs[0].interface, nullptr);
    const usb_interface* interfaces = configs[1].interface;
    EXPECT_EQ(interfaces[0].num_altsetting, 1);
    EXPECT_EQ(interfaces[0].altsetting, nullptr);
    EXPECT_EQ(interfaces[1].altsetting[0].bNumEndpoints, 2);
    EXPECT_EQ(interfaces[1].altsetting[0].endpoint, nullptr);
}

}  // namespace
