// The test console's bus and descriptor report, on the emulated bus.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TidyWire.h"
#include "testconsole/BusReport.h"
#include "usbsim/UsbSim.h"

namespace {

using namespace usbsim;
using Lines = std::vector<std::string>;

// Checks the text that ReportBuses produces, line for line, for devices plugged into the emulated
// bus. A test describes devices as specs, plugs them in, collects the lines through Report() and
// compares the whole list, so a missing, extra or misplaced line fails. The expected lists are
// mostly put together from value texts by the block helpers and Joined. The emulated bus is shared
// state: SetUp resets it, and the table-driven tests reset it again for each row, before they plug
// anything in.
const std::string Header = "bus/device  idVendor/idProduct";
// The size of the whole array, so a name of this length leaves no room for a terminating zero. It
// serves for file names too, which relies on both libusb arrays having the same size.
constexpr std::size_t NameArray = sizeof(usb_bus::dirname);

// The expected blocks, from their value texts in report order.
Lines ConfigLines(const Lines& v) {
    // Values are taken by position without a check, so the caller must pass six texts. The
    // attributes text carries its own "h", as in "80h"; the other values are decimal.
    return {"  wTotalLength:         " + v[0], "  bNumInterfaces:       " + v[1],
            "  bConfigurationValue:  " + v[2], "  iConfiguration:       " + v[3],
            "  bmAttributes:         " + v[4], "  MaxPower:             " + v[5]};
}
Lines AltSettingLines(const Lines& v) {
    // Needs seven texts, all decimal. The third is the endpoint count, which is printed even when
    // no endpoint blocks follow.
    return {"    bInterfaceNumber:   " + v[0], "    bAlternateSetting:  " + v[1],
            "    bNumEndpoints:      " + v[2], "    bInterfaceClass:    " + v[3],
            "    bInterfaceSubClass: " + v[4], "    bInterfaceProtocol: " + v[5],
            "    iInterface:         " + v[6]};
}
Lines EndpointLines(const Lines& v) {
    // Needs six texts. The first two are hex with their "h"; the synch address is decimal although
    // it is an address too, so 0x83 is expected as "131".
    return {"      bEndpointAddress: " + v[0], "      bmAttributes:     " + v[1],
            "      wMaxPacketSize:   " + v[2], "      bInterval:        " + v[3],
            "      bRefresh:         " + v[4], "      bSynchAddress:    " + v[5]};
}
Lines Joined(std::initializer_list<Lines> blocks) {
    // Keeps the order of the blocks and the lines in them, since the tests compare position by
    // position.
    Lines all;
    for (const Lines& block : blocks) all.insert(all.end(), block.begin(), block.end());
    return all;
}

// The shortest useful device: the ids, any strings given, and one default configuration, whose
// lines are PlainConfig. A string left empty gets no line in the report, not even a failure line.
DeviceSpec SpecOf(std::uint16_t vendor, std::uint16_t product, std::string manufacturer = "",
                  std::string productName = "", std::string serial = "") {
    DeviceSpec spec;
    spec.vendorId = vendor;
    spec.productId = product;
    spec.manufacturer = std::move(manufacturer);
    spec.product = std::move(productName);
    spec.serial = std::move(serial);
    spec.configs = {ConfigSpec{}};
    return spec;
}

std::string Hex2(int value) {
    char text[8];
    // The width is a minimum: 5 gives "05" and 255 gives "FF". The "h" is left to the caller.
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

// What a default ConfigSpec prints. Tests that are not about configurations use it as the tail of
// a device's block, so a changed default in the emulator shows up here.
const Lines PlainConfig = ConfigLines({"18", "0", "1", "0", "80h", "50"});

class BusReportTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { ExpectTidyWire(); }

    // Collects one full report. The wire is checked after each report and not only in TearDown,
    // because the table-driven tests reset the bus between rows and TearDown comes after the last
    // row only.
    static Lines Report() {
        Lines lines;
        ReportBuses([&](const std::string& line) { lines.push_back(line); });
        ExpectTidyWire();
        return lines;
    }
};

TEST_F(BusReportTest, WithoutDevicesOnlyTheHeader) {
    // No bus at all, one empty bus, and two. A bus without devices adds no line of its own, so all
    // three give just the header.
    const std::vector<std::vector<std::string>> worlds = {{}, {"001"}, {"001", "002"}};
    for (const auto& buses : worlds) {
        SCOPED_TRACE(buses.size());
        reset();
        for (const std::string& bus : buses) addBus(bus);
        EXPECT_EQ(Report(), Lines{Header});
    }
}

TEST_F(BusReportTest, ABusOfMixedDevicesToTheCharacter) {
    addBus("001");
    addBus("002");  // stays empty
    // Kept because the expected list takes the manufacturer text from the device's own spec.
    auto synth = plugSynthesizer("001");

    DeviceSpec noArray = SpecOf(0x046D, 0xC52B, "Logi", "Receiver");
    // SpecOf put one configuration in the spec, but the array is withheld. The strings are still
    // reported, and a single failure line stands in place of the configuration block.
    noArray.hasConfigArray = false;
    plugDevice("001", noArray);

    // No strings here, so the configuration follows the id line directly. The total length of 25
    // is the sum of the standard descriptor sizes: 9 for the configuration, 9 for the interface
    // and 7 for the endpoint.
    DeviceSpec hub = SpecOf(0x0A12, 0x0001);
    const EndpointSpec status{.address = 0x81, .attributes = 0x03, .maxPacketSize = 4,
                              .interval = 12};
    hub.configs = {ConfigSpec{.totalLength = 25, .attributes = 0xE0, .maxPower = 0,
                              .interfaces = {InterfaceSpec{{AltSettingSpec{
                                  .interfaceClass = 9, .endpoints = {status}}}}}}};
    plugDevice("001", hub);

    // Three ways to get no text, one for each string: a failed transfer, a wrong descriptor type
    // and a descriptor with nothing after its two header bytes. Each gives its own "Unable to
    // fetch" line, and the configuration is still printed.
    auto mute = plugDevice("001", SpecOf(0xFFFF, 0xFFFF, "M", "P", "S"));
    mute->failTransfers(TransferFault::Fail, When::String(1));
    mute->setRawStringDescriptor(2, {4, 0x22, 'P', 0});  // not a string descriptor
    mute->setRawStringDescriptor(3, {2, 3});              // an empty string

    // When the device cannot be opened, its strings are passed over without a failure line, so
    // "Locked", "Box" and "9" must not appear. The descriptors are reported all the same.
    plugDevice("001", SpecOf(0x1234, 0x0042, "Locked", "Box", "9"))->failOpens();
    // Bus "003" was not added beforehand; plugging the device in is enough. Device numbers start
    // again at 001 on each bus.
    plugDevice("003", SpecOf(0x1234, 0x5678, "", "Second bus"));

    // Devices appear in the order they were plugged in, bus by bus, and the empty bus "002" leaves
    // no trace.
    const Lines expected = {
        "bus/device  idVendor/idProduct",
        "001/001     0x16C0/0x05DC",
        "- Manufacturer : " + synth->spec().manufacturer,
        "- Product      : VELKOR-I2C",
        "- Serial Number: 0001",
        "  wTotalLength:         18",
        "  bNumInterfaces:       1",
        "  bConfigurationValue:  1",
        "  iConfiguration:       0",
        "  bmAttributes:         80h",
        "  MaxPower:             50",
        "    bInterfaceNumber:   0",
        "    bAlternateSetting:  0",
        "    bNumEndpoints:      0",
        "    bInterfaceClass:    255",
        "    bInterfaceSubClass: 0",
        "    bInterfaceProtocol: 0",
        "    iInterface:         0",
        "001/002     0x046D/0xC52B",
        "- Manufacturer : Logi",
        "- Product      : Receiver",
        "  Couldn't retrieve descriptors",
        "001/003     0x0A12/0x0001",
        "  wTotalLength:         25",
        "  bNumInterfaces:       1",
        "  bConfigurationValue:  1",
        "  iConfiguration:       0",
        "  bmAttributes:         E0h",
        "  MaxPower:             0",
        "    bInterfaceNumber:   0",
        "    bAlternateSetting:  0",
        "    bNumEndpoints:      1",
        "    bInterfaceClass:    9",
        "    bInterfaceSubClass: 0",
        "    bInterfaceProtocol: 0",
        "    iInterface:         0",
        "      bEndpointAddress: 81h",
        "      bmAttributes:     03h",
        "      wMaxPacketSize:   4",
        "      bInterval:        12",
        "      bRefresh:         0",
        "      bSynchAddress:    0",
        "001/004     0xFFFF/0xFFFF",
        "- Unable to fetch manufacturer string",
        "- Unable to fetch product string",
        "- Unable to fetch serial number string",
        "  wTotalLength:         18",
        "  bNumInterfaces:       0",
        "  bConfigurationValue:  1",
        "  iConfiguration:       0",
        "  bmAttributes:         80h",
        "  MaxPower:             50",
        "001/005     0x1234/0x0042",
        "  wTotalLength:         18",
        "  bNumInterfaces:       0",
        "  bConfigurationValue:  1",
        "  iConfiguration:       0",
        "  bmAttributes:         80h",
        "  MaxPower:             50",
        "003/001     0x1234/0x5678",
        "- Product      : Second bus",
        "  wTotalLength:         18",
        "  bNumInterfaces:       0",
        "  bConfigurationValue:  1",
        "  iConfiguration:       0",
        "  bmAttributes:         80h",
        "  MaxPower:             50",
    };
    EXPECT_EQ(Report(), expected);
}

TEST_F(BusReportTest, ConfigurationsInterfacesAndAlternateSettingsInArrayOrder) {
    DeviceSpec spec = SpecOf(0x04D9, 0x1603, "Demo", "Keys");
    const EndpointSpec keys{.address = 0x81, .attributes = 0x03, .maxPacketSize = 8,
                            .interval = 10};
    // Refresh and synch address are set to different nonzero values, so that swapping the two
    // lines would fail the test.
    const EndpointSpec iso{.address = 0x02, .attributes = 0x0D, .maxPacketSize = 1023,
                           .interval = 1, .refresh = 3, .synchAddress = 0x83};
    // Used in both configurations, so its lines are expected twice and a report that stops after
    // the first configuration fails.
    const AltSettingSpec boot{.interfaceNumber = 0, .alternateSetting = 0, .interfaceClass = 3,
                              .interfaceSubClass = 1, .interfaceProtocol = 1, .iInterface = 4,
                              .endpoints = {keys}};
    const AltSettingSpec idle{.interfaceNumber = 1, .alternateSetting = 0, .interfaceClass = 1,
                              .interfaceSubClass = 2};
    const AltSettingSpec streaming{.interfaceNumber = 1, .alternateSetting = 1,
                                   .interfaceClass = 1, .interfaceSubClass = 2,
                                   .iInterface = 5, .endpoints = {iso, keys}};
    // The total lengths are free values, not sums of the parts: the report must print what the
    // descriptor says. 65535 is the largest a 16-bit field holds.
    spec.configs = {
        ConfigSpec{.totalLength = 100, .configurationValue = 1, .iConfiguration = 6,
                   .attributes = 0xA0, .maxPower = 49,
                   .interfaces = {InterfaceSpec{{boot}}, InterfaceSpec{{idle, streaming}}}},
        ConfigSpec{.totalLength = 65535, .configurationValue = 2, .attributes = 0x80,
                   .maxPower = 250, .interfaces = {InterfaceSpec{{boot}}}},
    };
    plugDevice("001", spec);

    const Lines bootLines = Joined({AltSettingLines({"0", "0", "1", "3", "1", "1", "4"}),
                                    EndpointLines({"81h", "03h", "8", "10", "0", "0"})});
    // The order is depth first: each alternate setting is followed by its own endpoints before the
    // next setting begins. The first configuration counts 2 interfaces although three setting
    // blocks follow, since the second interface has two settings.
    const Lines expected = Joined({
        {Header, "001/001     0x04D9/0x1603", "- Manufacturer : Demo", "- Product      : Keys"},
        ConfigLines({"100", "2", "1", "6", "A0h", "49"}),
        bootLines,
        AltSettingLines({"1", "0", "0", "1", "2", "0", "0"}),
        AltSettingLines({"1", "1", "2", "1", "2", "0", "5"}),
        EndpointLines({"02h", "0Dh", "1023", "1", "3", "131"}),
        EndpointLines({"81h", "03h", "8", "10", "0", "0"}),
        ConfigLines({"65535", "1", "2", "0", "80h", "250"}),
        bootLines,
    });
    EXPECT_EQ(Report(), expected);
}

TEST_F(BusReportTest, EmptyAndAbsentArraysPrintNothingBelowTheirCounts) {
    struct Row {
        const char* what;
        std::vector<ConfigSpec> configs;
        Lines descriptors;
    };
    const EndpointSpec ep{};
    // The count stays 3 while the array is null, so the report must print the 3 and then no
    // endpoint lines instead of following the pointer.
    const AltSettingSpec threeEndpoints{.endpoints = {ep, ep, ep}, .hasEndpointArray = false};
    const Lines noEndpoints = AltSettingLines({"0", "0", "0", "255", "0", "0", "0"});
    // Rows come in pairs, an empty array and a null one. The null interface array still announces
    // its 2 interfaces. The number of alternate settings is never printed, so for those both rows
    // expect the same lines.
    const Row rows[] = {
        {"no configurations: no array either", {}, {"  Couldn't retrieve descriptors"}},
        {"no interfaces", {ConfigSpec{}}, PlainConfig},
        {"interface array null",
         {ConfigSpec{.interfaces = {InterfaceSpec{{AltSettingSpec{}}}, InterfaceSpec{}},
                     .hasInterfaceArray = false}},
         ConfigLines({"18", "2", "1", "0", "80h", "50"})},
        {"no alternate settings", {ConfigSpec{.interfaces = {InterfaceSpec{}}}},
         ConfigLines({"18", "1", "1", "0", "80h", "50"})},
        {"altsetting array null",
         {ConfigSpec{.interfaces = {InterfaceSpec{{AltSettingSpec{}}, false}}}},
         ConfigLines({"18", "1", "1", "0", "80h", "50"})},
        {"no endpoints", {ConfigSpec{.interfaces = {InterfaceSpec{{AltSettingSpec{}}}}}},
         Joined({ConfigLines({"18", "1", "1", "0", "80h", "50"}), noEndpoints})},
        {"endpoint array null", {ConfigSpec{.interfaces = {InterfaceSpec{{threeEndpoints}}}}},
         Joined({ConfigLines({"18", "1", "1", "0", "80h", "50"}),
                 AltSettingLines({"0", "0", "3", "255", "0", "0", "0"})})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        reset();
        DeviceSpec spec = SpecOf(0x0001, 0x0002);
        spec.configs = row.configs;
        plugDevice("001", spec);
        EXPECT_EQ(Report(), Joined({{Header, "001/001     0x0001/0x0002"}, row.descriptors}));
    }
}

TEST_F(BusReportTest, TheLargestCountsArePrintedWhole) {
    std::vector<EndpointSpec> endpoints;
    Lines endpointLines;
    // 255 is the most an 8-bit count can announce. The values differ from endpoint to endpoint, so
    // a repeated or skipped one shows. The last, i = 254, has address FEh, attributes 01h, packet
    // size 254 * 257 = 65278, which still fits 16 bits, refresh 127 and synch address 84.
    for (int i = 0; i < 255; ++i) {
        endpoints.push_back({.address = static_cast<std::uint8_t>(i),
                             .attributes = static_cast<std::uint8_t>(255 - i),
                             .maxPacketSize = static_cast<std::uint16_t>(i * 257),
                             .interval = static_cast<std::uint8_t>(i),
                             .refresh = static_cast<std::uint8_t>(i / 2),
                             .synchAddress = static_cast<std::uint8_t>(i / 3)});
        const Lines block = EndpointLines(
            {Hex2(i) + "h", Hex2(255 - i) + "h", std::to_string(i * 257),
             std::to_string(i), std::to_string(i / 2), std::to_string(i / 3)});
        endpointLines.insert(endpointLines.end(), block.begin(), block.end());
    }
    DeviceSpec spec = SpecOf(0x0001, 0x0002);
    // The interface class is not set because its default already prints as 255, and the endpoint
    // count of 255 comes from the list built above.
    spec.configs = {ConfigSpec{.totalLength = 1546, .attributes = 0xFF, .maxPower = 255,
                               .interfaces = {InterfaceSpec{{AltSettingSpec{
                                   .interfaceNumber = 255, .alternateSetting = 255,
                                   .interfaceSubClass = 255, .interfaceProtocol = 255,
                                   .iInterface = 255, .endpoints = endpoints}}}}}};
    plugDevice("001", spec);
    EXPECT_EQ(Report(),
              Joined({{Header, "001/001     0x0001/0x0002"},
                      ConfigLines({"1546", "1", "1", "0", "FFh", "255"}),
                      AltSettingLines({"255", "255", "255", "255", "255", "255", "255"}),
                      endpointLines}));
}

TEST_F(BusReportTest, HexValuesAreUpperCaseAndPadded) {
    struct Row {
        std::uint16_t vendor, product;
        std::uint8_t configAttributes, address, endpointAttributes;
        Lines texts;  // ids, then the three hex values
    };
    // Ids are padded to four digits and the single bytes to two: 0x000F prints as 0x000F and 0x0F
    // as 0Fh. 0xabcd is there for its letters, which must come out in upper case.
    const Row rows[] = {
        {0x16C0, 0x05DC, 0xA0, 0x81, 0x03, {"0x16C0/0x05DC", "A0h", "81h", "03h"}},
        {0x0000, 0xabcd, 0x00, 0x02, 0x0F, {"0x0000/0xABCD", "00h", "02h", "0Fh"}},
        {0xFFFF, 0x000F, 0xFF, 0xFF, 0xFF, {"0xFFFF/0x000F", "FFh", "FFh", "FFh"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.texts[0]);
        reset();
        DeviceSpec spec = SpecOf(row.vendor, row.product);
        // The fields left out keep the emulator's defaults, which is where the "8", "10", "0" and
        // "0" in the endpoint lines come from.
        const EndpointSpec ep{.address = row.address, .attributes = row.endpointAttributes};
        spec.configs = {ConfigSpec{.attributes = row.configAttributes,
                                   .interfaces = {InterfaceSpec{{AltSettingSpec{
                                       .endpoints = {ep}}}}}}};
        plugDevice("001", spec);
        EXPECT_EQ(Report(),
                  Joined({{Header, "001/001     " + row.texts[0]},
                          ConfigLines({"18", "1", "1", "0", row.texts[1], "50"}),
                          AltSettingLines({"0", "0", "1", "255", "0", "0", "0"}),
                          EndpointLines({row.texts[2], row.texts[3], "8", "10", "0", "0"})}));
    }
}

// Names as long as libusb's arrays allow; a full one has no terminator, and
// the emulator fills the bytes after it, so a read past it would show.
TEST_F(BusReportTest, NamesFillingTheirArraysAreReadToTheirEnd) {
    struct Row {
        std::size_t busLength, fileLength;
    };
    // Each array is filled alone, then both together. The last row is one character shorter, the
    // longest name that still has its terminator.
    const Row rows[] = {{NameArray, 3}, {3, NameArray}, {NameArray, NameArray},
                        {NameArray - 1, NameArray - 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.busLength << "/" << row.fileLength);
        reset();
        const std::string bus(row.busLength, 'b');
        DeviceSpec spec = SpecOf(0x0001, 0x0002);
        spec.fileName = std::string(row.fileLength, 'f');
        plugDevice(bus, spec);
        // The gap before the ids is always five spaces, whatever the length of the names; it does
        // not pad to a column.
        EXPECT_EQ(Report(), Joined({{Header, bus + "/" + spec.fileName + "     0x0001/0x0002"},
                                    PlainConfig}));
    }
}

TEST_F(BusReportTest, StringLinesShowTheTextOrTheFailure) {
    struct Row {
        const char* what;
        std::function<void(usbsim::Device&)> setUp;
        std::string line;
    };
    const std::string failed = "- Unable to fetch product string";
    // The second row holds the units 'A', 0 and 'B': the text ends at the zero and "B" is dropped.
    // String 0 is the language list, and without it string 2 cannot be fetched although its own
    // transfer is not touched. The row with length 40 delivers only 4 bytes.
    const Row rows[] = {
        {"plain", [](usbsim::Device&) {}, "- Product      : Widget 2"},
        {"up to the first zero",
         [](usbsim::Device& d) { d.setRawStringDescriptor(2, {8, 3, 'A', 0, 0, 0, 'B', 0}); },
         "- Product      : A"},
        {"empty", [](usbsim::Device& d) { d.setRawStringDescriptor(2, {2, 3}); }, failed},
        {"no language list",
         [](usbsim::Device& d) { d.failTransfers(TransferFault::Fail, When::String(0)); }, failed},
        {"timeout",
         [](usbsim::Device& d) { d.failTransfers(TransferFault::Timeout, When::String(2)); },
         failed},
        {"longer than its answer",
         [](usbsim::Device& d) { d.setRawStringDescriptor(2, {40, 3, 'A', 0}); }, failed},
        {"unplugged on the way",
         [](usbsim::Device& d) { d.failTransfers(TransferFault::Unplugged, When::String(2)); },
         failed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        reset();
        auto device = plugDevice("001", SpecOf(0x0001, 0x0002, "", "Widget 2"));
        // Faults are set on the plugged device, so this comes after plugDevice and before the
        // report. Only the product string exists, which leaves one string line to compare, and
        // PlainConfig must follow it even after a failure.
        row.setUp(*device);
        EXPECT_EQ(Report(), Joined({{Header, "001/001     0x0001/0x0002", row.line}, PlainConfig}));
    }
}

TEST_F(BusReportTest, EachReportRescansTheBus) {
    EXPECT_EQ(Report(), Lines{Header});
    auto device = plugDevice("001", SpecOf(0x0001, 0x0002));
    EXPECT_EQ(Report(), Joined({{Header, "001/001     0x0001/0x0002"}, PlainConfig}));
    unplug(*device);
    EXPECT_EQ(Report(), Lines{Header});
    // Three reports, three initialisations and three scans: each call does both once and keeps no
    // device list from the call before.
    EXPECT_EQ(initCount(), 3);
    EXPECT_EQ(busScanCount(), 3);
}

}  // namespace
