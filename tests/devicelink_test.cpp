// Discovery and the request set, on the emulated bus.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/AppError.h"
#include "devicelink/DeviceLock.h"
#include "devicelink/SharedState.h"
#include "devicelink/Requests.h"
#include "devicelink/DeviceDiscovery.h"
#include "support/DeviceLinkFixture.h"
#include "support/LockFolder.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"
#include "usbsim/UsbSim.h"

namespace {

using usbsim::ControlTransfer;

// Default form of the message, with the product name in quotation marks. The ids are printed in
// hex without padding, so the product id shows three digits, not four.
const std::string kNotFound =
    "Could not find USB device \"VELKOR-I2C\" with vid=$16C0 and pid=$5DC !";


// --- string descriptors -----------------------------------------------------

struct DescriptorCase {
    // Label printed when a row fails.
    const char* what;
    // Bytes the device delivers: bLength, the descriptor type (3 for a string), then two bytes per
    // character, low byte first.
    std::vector<std::uint8_t> raw;
    // Passed to the call in place of the real buffer size, which is 300 for every row. It counts
    // characters without the terminator: the row with capacity 3 expects three characters and a
    // zero at text[3], so a buffer needs one byte more than the capacity given.
    int capacity;
    // Number of characters returned, not counting the terminator. A malformed descriptor gives 0,
    // not a negative value.
    int result;
    const char* text;
};

// The count comes from the smaller of bLength and the bytes delivered, less the two header bytes,
// halved. bLength 10 with 14 bytes delivered gives (10 - 2) / 2 = 4, bLength 11 gives 9 / 2 = 4,
// and bLength 200 with only 6 bytes delivered gives (6 - 2) / 2 = 2. A character whose high byte
// is not zero becomes a question mark.
TEST_F(DeviceLink, ReadStringDescriptorBounds) {
    const DescriptorCase cases[] = {
        {"bLength shorter than the transfer", {10, 3, 'A', 0, 'B', 0, 'C', 0, 'D', 0, 'E', 0, 'F', 0}, 256, 4, "ABCD"},
        {"odd bLength halved downwards", {11, 3, 'A', 0, 'B', 0, 'C', 0, 'D', 0, 'E', 0, 'F', 0}, 256, 4, "ABCD"},
        {"two bytes: no characters", {2, 3}, 256, 0, ""},
        {"bLength past the transfer", {200, 3, 'A', 0, 'B', 0}, 256, 2, "AB"},
        {"capacity cuts", {22, 3, '0', 0, '1', 0, '2', 0, '3', 0, '4', 0, '5', 0, '6', 0, '7', 0, '8', 0, '9', 0}, 3, 3, "012"},
        {"high byte set", {8, 3, 'V', 0, 'E', 0x04, 'L', 0}, 256, 3, "V?L"},
        {"wrong type", {8, 2, 'V', 0, 'E', 0, 'L', 0}, 256, 0, ""},
        {"bLength zero", {0, 3, 'A', 0}, 256, 0, ""},
        {"one byte", {4}, 256, 0, ""},
        {"nothing delivered", {}, 256, 0, ""},
    };
    for (const auto& c : cases) {
        // Clears the previous row's device, so that OpenFirst opens the one plugged for this row.
        usbsim::reset();
        auto device = usbsim::plugDevice("001", Spec("M", "P"));
        device->setRawStringDescriptor(2, c.raw);
        usb_dev_handle* handle = OpenFirst();
        char text[300];
        // The fill makes a missing terminator visible: without one, the comparison below would run
        // on into the x characters, also in the rows that expect no text.
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(ReadStringDescriptor(handle, 2, EnglishUS, text, c.capacity), c.result) << c.what;
        EXPECT_STREQ(text, c.text) << c.what;
        usb_close(handle);
    }
}

TEST_F(DeviceLink, ReadStringDescriptorRequestAndFailure) {
    auto device = usbsim::plugDevice("001", Spec("M", "VELKOR-I2C"));
    usb_dev_handle* handle = OpenFirst();
    char text[300];
    ASSERT_EQ(ReadStringDescriptor(handle, 2, EnglishUS, text, 256), 10);
    EXPECT_STREQ(text, "VELKOR-I2C");
    // The read is the last transfer logged. Its value holds the descriptor type 3 in the high byte
    // and the string index 2 in the low byte, its index is the language id 0x0409, and its length
    // is the capacity passed in.
    const ControlTransfer& t = usbsim::transfers().back();
    EXPECT_EQ(t.requestType, 0x80);
    EXPECT_EQ(t.request, 6);
    EXPECT_EQ(t.value, 0x0302);
    EXPECT_EQ(t.index, 0x0409);
    EXPECT_EQ(t.length, 256);
    EXPECT_EQ(t.timeout, 1000);

    // From here on reads of string 2 fail. The result must then be negative, which callers can
    // tell from the 0 of an empty or malformed descriptor, and the buffer must keep what it held.
    device->failTransfers(usbsim::TransferFault::Fail, usbsim::When::String(2));
    std::strcpy(text, "kept");
    EXPECT_LT(ReadStringDescriptor(handle, 2, EnglishUS, text, 256), 0);
    EXPECT_STREQ(text, "kept");
    usb_close(handle);
}

// --- discovery --------------------------------------------------------------

TEST_F(DeviceLink, NoDeviceLeavesTheHandleAlone) {
    usbsim::plugDevice("001", Spec("Other", "Mouse", 0x046D, 0xC077));
    // A made-up address that is compared but not dereferenced. A null handle could not show the
    // difference between "left alone" and "set to null".
    usb_dev_handle* handle = reinterpret_cast<usb_dev_handle*>(0x1234);
    EXPECT_EQ(FindAndOpenDevice(handle, DeviceVendorId, ManufacturerName, DeviceProductId,
                                "VELKOR-I2C"),
              1);
    EXPECT_EQ(handle, reinterpret_cast<usb_dev_handle*>(0x1234));
    // The ids come from the enumeration, so a device that fails on them is dropped before any
    // string is requested from it.
    EXPECT_TRUE(usbsim::transfers().empty()) << "a device with other ids was queried";
}

TEST_F(DeviceLink, ChoosesByIdsAndStringsAcrossBuses) {
    usbsim::plugDevice("001", Spec("Other", "Mouse", 0x046D, 0xC077));
    // Each candidate fails at a different step: the mouse on its ids, this one on the product, the
    // next on the manufacturer, and the fourth on the product because the comparison is
    // case-sensitive. The wanted one comes last, so every rejection is passed on the way.
    usbsim::plugDevice("001", Spec(ManufacturerName, "OTHER-PRODUCT"));
    usbsim::plugDevice("002", Spec("Someone Else", "VELKOR-I2C"));
    usbsim::plugDevice("002", Spec(ManufacturerName, "velkor-i2c"));  // case differs
    auto wanted = usbsim::plugSynthesizer("003");

    usb_dev_handle* handle = nullptr;
    ASSERT_EQ(FindAndOpenDevice(handle, DeviceVendorId, ManufacturerName, DeviceProductId,
                                "VELKOR-I2C"),
              0);
    EXPECT_EQ(usbsim::openHandleCount(), 1) << "non-matching candidates must be closed";

    // Each candidate was asked for its manufacturer; the product only where that matched.
    std::vector<std::string> asked;
    // The log is read as bus/device per descriptor request. 001/001 is absent because its ids
    // differ, 002/001 appears once because its manufacturer did not match, and the other three
    // appear twice, once for each string.
    for (const auto& t : Requests(Request::GET_DESCRIPTOR)) asked.push_back(t.device);
    EXPECT_EQ(asked, (std::vector<std::string>{"001/002", "001/002", "002/001", "002/002",
                                               "002/002", "003/001", "003/001"}));
    // Empties the log of descriptor reads. The key request that follows then shows which device
    // the handle really belongs to.
    usbsim::clearTransfers();
    std::uint8_t key = 0;
    SendReadKey(handle, key);
    EXPECT_EQ(usbsim::transfers().back().device, wanted->name());
    usb_close(handle);
}

TEST_F(DeviceLink, ProductOutsideLatin1DoesNotMatch) {
    // The last letter looks like a Latin C but is U+0421, whose high byte is 0x04. The descriptor
    // reader turns it into a question mark, so the text compared is "VELKOR-I2?".
    usbsim::plugDevice("001", Spec(ManufacturerName, "VELKOR-I2\u0421"));  // Cyrillic Es
    usb_dev_handle* handle = nullptr;
    EXPECT_EQ(FindAndOpenDevice(handle, DeviceVendorId, ManufacturerName, DeviceProductId,
                                "VELKOR-I2C"),
              1);
}

TEST_F(DeviceLink, WithoutNamesTheFirstIdMatchWins) {
    usbsim::plugDevice("001", Spec("Anyone", "Anything"));
    usb_dev_handle* handle = nullptr;
    // A null name means that string is not checked. With both null the ids alone decide, and no
    // descriptor is read at all, as the empty log shows.
    ASSERT_EQ(FindAndOpenDevice(handle, DeviceVendorId, nullptr, DeviceProductId, nullptr), 0);
    EXPECT_TRUE(usbsim::transfers().empty());
    usb_close(handle);
}

TEST_F(DeviceLink, EveryCallRescans) {
    usb_dev_handle* handle = nullptr;
    // Taken as a base, since the count need not be zero when the test starts. Each of the two
    // calls must add exactly one scan, whether it finds something or not; that is how the second
    // call sees the device plugged in between.
    const int scans = usbsim::busScanCount();
    EXPECT_EQ(FindAndOpenDevice(handle, DeviceVendorId, ManufacturerName, DeviceProductId,
                                "VELKOR-I2C"),
              1);
    usbsim::plugSynthesizer();
    ASSERT_EQ(FindAndOpenDevice(handle, DeviceVendorId, ManufacturerName, DeviceProductId,
                                "VELKOR-I2C"),
              0);
    EXPECT_EQ(usbsim::busScanCount(), scans + 2);
    usb_close(handle);
}

TEST_F(DeviceLink, AMissingPermissionSaysWhatToDo) {
    auto device = usbsim::plugDevice("001", Spec(ManufacturerName, DefaultProductName));
    // Makes opening fail with a permission error, the one kind of failure to which the access
    // advice is added.
    device->failOpens();
    usb_dev_handle* handle = nullptr;
    try {
        FindAndOpenDevice(handle, DeviceVendorId, ManufacturerName, DeviceProductId,
                          DefaultProductName);
        ADD_FAILURE() << "the open failure was not reported";
    } catch (const AppError& error) {
        // The whole text is compared: prefix, the system's reason, then AccessAdvice directly
        // after it with no separator, so the advice has to bring its own.
        EXPECT_EQ(std::string(error.what()),
                  std::string("Warning: cannot open USB device Permission denied") + AccessAdvice);
    }
    EXPECT_NE(std::string(AccessAdvice).find("udevadm control --reload-rules"), std::string::npos);
    // Another failure gets libusb's words alone.
    EXPECT_EQ(usb_open(nullptr), nullptr);
    // OpenFailure takes no argument and reports on the open that failed last, so it has to be
    // called before another USB call can replace that error. An invalid argument is not a
    // permission problem, and no advice follows it.
    EXPECT_EQ(OpenFailure(), "Invalid argument");
}

// An error on a device whose ids match is thrown, not treated as "no match". Otherwise a
// synthesizer that is attached but unusable would be reported as not found.
TEST_F(DeviceLink, CandidateErrorsStopTheSearch) {
    struct Case {
        const char* what;
        void (*fault)(usbsim::Device&);
        const char* prefix;
    };
    // The faults follow the order of the search: open, manufacturer string, product string.
    // vanishAfter(1) lets the manufacturer read through and breaks the device for the product read
    // after it.
    const Case cases[] = {
        {"open fails", [](usbsim::Device& d) { d.failOpens(); },
         "Warning: cannot open USB device "},
        {"manufacturer read fails",
         [](usbsim::Device& d) {
             d.failTransfers(usbsim::TransferFault::Fail, usbsim::When::String(1));
         },
         "Warning: cannot query manufacturer for device: "},
        {"product read fails", [](usbsim::Device& d) { d.vanishAfter(1); },
         "Warning: cannot query product for device: "},
    };
    for (const auto& c : cases) {
        usbsim::reset();
        auto broken = usbsim::plugSynthesizer("001");
        // This one would match if the search went on, so the exception shows that the search ended
        // at the broken one.
        usbsim::plugSynthesizer("001");  // a good one behind it is not tried
        c.fault(*broken);
        usb_dev_handle* handle = nullptr;
        try {
            FindAndOpenDevice(handle, DeviceVendorId, ManufacturerName, DeviceProductId,
                              "VELKOR-I2C");
            ADD_FAILURE() << c.what << ": no error";
        } catch (const AppError& error) {
            const std::string message = error.what();
            // rfind with position 0 can only match at the start, so this is a starts-with test.
            EXPECT_EQ(message.rfind(c.prefix, 0), 0u) << message;
            // Longer than the prefix means that the underlying reason was appended to it.
            EXPECT_GT(message.size(), std::strlen(c.prefix)) << c.what << ": no reason given";
        }
        // The handle is set only on success, and the candidate opened for the query is closed
        // before the exception leaves the function.
        EXPECT_EQ(handle, nullptr) << c.what;
        EXPECT_EQ(usbsim::openHandleCount(), 0) << c.what;
    }
}

TEST_F(DeviceLink, WrongDescriptorTypeIsNoMatch) {
    auto device = usbsim::plugSynthesizer();
    // A descriptor of the wrong type reads as zero characters, not as a failure. The manufacturer
    // then simply differs, and the search returns 1 instead of throwing.
    device->setStringDescriptorType(2);
    usb_dev_handle* handle = nullptr;
    EXPECT_EQ(FindAndOpenDevice(handle, DeviceVendorId, ManufacturerName, DeviceProductId,
                                "VELKOR-I2C"),
              1);
}

TEST(DeviceNotFound, MessageForms) {
    EXPECT_EQ(DeviceNotFoundMessage("VELKOR-I2C"), kNotFound);
    // Passing false leaves out the quotation marks. The percent sign in the name must come through
    // unchanged, which would go wrong if the name were ever used as part of a format string.
    EXPECT_EQ(DeviceNotFoundMessage("50%", false),
              "Could not find USB device 50% with vid=$16C0 and pid=$5DC !");
}

// --- requests on the wire ---------------------------------------------------

TEST_F(DeviceLink, RequestFields) {
    auto synth = usbsim::plugSynthesizer();
    usb_dev_handle* h = OpenFirst();
    std::uint8_t byte = 0;
    RegisterImage image{};
    SixBytes six{};
    FlashPage page{};
    std::array<std::uint8_t, 2> two{};

    // The setup fields of one control transfer, in the order of the comparisons below. The data
    // bytes are not checked here.
    struct Expected {
        int type, request, value, index, length;
    };
    // Type 0x40 sends to the device and 0xC0 reads from it; the startup mode and the level are set
    // by requests that read six bytes back. The EEPROM write carries its address in value, 511 =
    // 0x01FF, and its byte in index. Requests 0x30 and 0x32 expect 0x0755, the 0x55 passed in
    // under a fixed high byte of 7, while 0x3E and 0x3F expect 0x55 alone. For flash pages the
    // address travels in index.
    const std::vector<std::pair<std::function<void()>, Expected>> cases = {
        {[&] { SendResetDevice(h); }, {0x40, 0x0F, 0, 0xFF, 1}},
        {[&] { SendEepromWrite(h, 511, 0xFF); }, {0x40, 0x10, 0x01FF, 0x00FF, 1}},
        {[&] { SendEepromRead(h, 7, byte); }, {0xC0, 0x11, 7, 0xFF, 1}},
        {[&] { SendSetRegisters(h, 0x55, image); }, {0x40, 0x30, 0x0755, 0, 6}},
        {[&] { SendSetFrequencyValue(h, 0x55, 1); }, {0x40, 0x32, 0x0755, 0, 4}},
        {[&] { SendSetCrystal(h, 6, 1); }, {0x40, 0x33, 6, 0, 4}},
        {[&] { SendReadCalcRegisters(h, 0x55, image); }, {0xC0, 0x3E, 0x55, 0, 6}},
        {[&] { SendReadRegisters(h, 0x55, image); }, {0xC0, 0x3F, 0x55, 0, 6}},
        {[&] { SendSetStartupMode(h, FactoryStartupMode, six); }, {0xC0, 0x41, 0xFF, 0, 6}},
        {[&] { SendSetRxTxLevel(h, 1, six); }, {0xC0, 0x50, 1, 0, 6}},
        {[&] { SendReadKey(h, byte); }, {0xC0, 0x51, 0, 0, 1}},
        {[&] { SendFlashInfo(h, two); }, {0xC0, 0xEF, 0, 0, 2}},
        {[&] { SendFlashPageRead(h, 0x40, page); }, {0xC0, 0xEE, 0, 0x40, 64}},
        {[&] { SendFlashBegin(h, page); }, {0xC0, 0xFE, 0, 0, 64}},
        {[&] { SendFlashPageWrite(h, 0x1800, page); }, {0x40, 0xEE, 0xFF, 0x1800, 64}},
        {[&] { SendFlashPageReadBack(h, 0x1800, page); }, {0xC0, 0xEE, 0xEE, 0x1800, 64}},
        {[&] { SendFlashEnd1(h, 0x1A00, page); }, {0xC0, 0xEC, 0xFFFF, 0x1A00, 64}},
        {[&] { SendFlashEnd2(h, 0x1A00, page); }, {0xC0, 0xED, 0xFFFF, 0x1A00, 64}},
    };
    for (const auto& [send, e] : cases) {
        // Each row starts with an empty log, so the size check proves that one call makes exactly
        // one transfer.
        usbsim::clearTransfers();
        send();
        ASSERT_EQ(usbsim::transfers().size(), 1u);
        const ControlTransfer& t = usbsim::transfers()[0];
        // The request number, in hex, is the only label a row has in the failure output.
        EXPECT_EQ(t.requestType, e.type) << std::hex << e.request;
        EXPECT_EQ(t.request, e.request);
        EXPECT_EQ(t.value, e.value) << std::hex << e.request;
        EXPECT_EQ(t.index, e.index) << std::hex << e.request;
        EXPECT_EQ(t.length, e.length) << std::hex << e.request;
        // In milliseconds; these requests wait five times as long as the string descriptor read,
        // which uses 1000.
        EXPECT_EQ(t.timeout, 5000);
    }
    usb_close(h);
}

TEST_F(DeviceLink, FixedPointWords) {
    // The frequency is scaled by 2^21 and rounded to nearest: 56.32 * 2097152 = 118111600.64,
    // which becomes 118111601. Cutting off the fraction would give 118111600.
    EXPECT_EQ(FrequencyWord(56.32), 118111601u);
    // The crystal word uses 2^24 instead: 114.285 * 16777216 = 1917384130.56, rounded up to
    // 1917384131. The two scales differ, so one function cannot stand in for the other.
    EXPECT_EQ(CrystalWord(114.285), 1917384131u);
    EXPECT_EQ(CrystalWord(114.285), 0x7248F5C3u);
    // 2048 * 2^21 is exactly 2^32, one more than 32 bits can hold, so the word wraps to 0 without
    // an error. The next line shows the same for a negative input: -2^21 as an unsigned 32-bit
    // value.
    EXPECT_EQ(FrequencyWord(2048), 0u) << "only the low 32 bits travel";
    EXPECT_EQ(FrequencyWord(-1), 0xFFE00000u);

    usbsim::plugSynthesizer();
    usb_dev_handle* h = OpenFirst();
    SendSetFrequencyValue(h, 0x55, FrequencyWord(56.32));
    SendSetCrystal(h, 6, CrystalWord(114.285));
    usb_close(h);
    const auto& log = usbsim::transfers();
    ASSERT_EQ(log.size(), 2u);
    // The words go out low byte first: 118111601 is 0x070A3D71 and is sent as 71 3D 0A 07.
    EXPECT_EQ(log[0].data, (std::vector<std::uint8_t>{0x71, 0x3D, 0x0A, 0x07}));
    EXPECT_EQ(log[1].data, (std::vector<std::uint8_t>{0xC3, 0xF5, 0x48, 0x72}));
}

TEST_F(DeviceLink, FlashInfoGivesTheStartAddress) {
    usbsim::SynthesizerOptions options;
    options.flashStart = 0x1800;
    usbsim::plugSynthesizer("001", options);
    usb_dev_handle* h = OpenFirst();
    std::array<std::uint8_t, 2> answer{};
    SendFlashInfo(h, answer);
    usb_close(h);
    // The address comes back low byte first, so 0x1800 arrives as 0x00, 0x18.
    EXPECT_EQ(answer, (std::array<std::uint8_t, 2>{0x00, 0x18}));
}


// --- choosing one of several synthesizers -----------------------------------

// Opens the synthesizer `choice` names; the position it sits at, or "" when
// none matched.
std::string OpenedPosition(const std::string& choice) {
    usb_dev_handle* handle = nullptr;
    if (FindAndOpenDevice(handle, DeviceVendorId, ManufacturerName, DeviceProductId,
                          DefaultProductName, choice) != 0)
        return "";
    // Drops the descriptor reads of the search, leaving the key request as the one entry that
    // tells which device was opened. The log outlives the handle, so it can still be read after
    // the close.
    usbsim::clearTransfers();
    std::uint8_t key = 0;
    SendReadKey(handle, key);
    usb_close(handle);
    return usbsim::transfers().back().device;
}

TEST(DeviceChoice, APositionIsDigitsSlashDigits) {
    // Digits on both sides of a single slash make a position, with or without leading zeros.
    // Anything else is taken as a serial number, including one made only of digits such as "0001".
    const std::pair<const char*, bool> cases[] = {
        {"001/004", true}, {"1/4", true},   {"", false},      {"0001", false},
        {"001/", false},   {"/004", false}, {"a1/004", false}, {"001/004/1", false},
    };
    for (const auto& [choice, position] : cases)
        EXPECT_EQ(ChoosesBusPosition(choice), position) << choice;
}

TEST_F(DeviceLink, ASerialNumberOrAPositionChoosesAmongSeveral) {
    usbsim::plugSynthesizer("001", {.serial = "A1B2"});
    usbsim::plugSynthesizer("001", {.product = "OTHER", .serial = "C3D4"});
    usbsim::plugSynthesizer("002", {.serial = "C3D4"});
    // Pairs of a choice and the position expected to open, with an empty position for no match. A
    // choice narrows the search but does not replace the manufacturer and product checks: 001/002
    // exists, yet neither its position nor its serial number selects it.
    const std::pair<std::string, std::string> cases[] = {
        {"", "001/001"},         // the first that matches, as without a choice
        {"A1B2", "001/001"},
        {"C3D4", "002/001"},     // the other product's is no synthesizer of ours
        {"002/001", "002/001"},
        {"001/002", ""},         // there, but another product
        {"003/001", ""},
        {"E5F6", ""},
        {"a1b2", ""},            // serial numbers are compared as they are
    };
    for (const auto& [choice, opened] : cases) EXPECT_EQ(OpenedPosition(choice), opened) << choice;
}

TEST_F(DeviceLink, AChosenPositionOpensNoOtherDevice) {
    usbsim::plugSynthesizer("001", {.serial = "A1B2"});
    usbsim::plugSynthesizer("002", {.serial = "C3D4"});
    usb_dev_handle* handle = nullptr;
    ASSERT_EQ(FindAndOpenDevice(handle, DeviceVendorId, ManufacturerName, DeviceProductId,
                                DefaultProductName, "002/001"),
              0);
    usb_close(handle);
    // The synthesizer at 001/001 also matches by ids and names and comes first, yet it must not
    // even be asked for its strings. A position can be compared before anything is opened.
    for (const auto& t : usbsim::transfers()) EXPECT_EQ(t.device, "002/001");
}

TEST_F(DeviceLink, ASerialNumberTwoCarryIsAnErrorNamingBoth) {
    // "0001" has no slash, so it counts as a serial number. To notice the second owner on bus 002,
    // the search has to go on after its first match.
    usbsim::plugSynthesizer("001", {.serial = "0001"});
    usbsim::plugSynthesizer("001", {.serial = "A1B2"});
    usbsim::plugSynthesizer("002", {.serial = "0001"});
    usb_dev_handle* handle = nullptr;
    try {
        FindAndOpenDevice(handle, DeviceVendorId, ManufacturerName, DeviceProductId,
                          DefaultProductName, "0001");
        ADD_FAILURE() << "the shared serial number was not reported";
    } catch (const AppError& error) {
        EXPECT_STREQ(error.what(),
                     "The serial number \"0001\" is on several synthesizers (bus/device 001/001, "
                     "002/001): choose one by bus/device then.");
    }
    // A match had already been found on bus 001, but the handle is not handed out when the choice
    // turns out to be ambiguous.
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(OpenedPosition("002/001"), "002/001") << "still choosable by position";
}

TEST_F(DeviceLink, ASerialNumberThatCannotBeReadIsNone) {
    auto refusing = usbsim::plugSynthesizer("001", {.serial = "A1B2"});
    // String 3 is the serial number. Unlike a failed manufacturer or product read, a failure here
    // does not stop the search: the device just has no serial number to match, and stays reachable
    // by position.
    refusing->failTransfers(usbsim::TransferFault::Fail, usbsim::When::String(3));
    usbsim::plugSynthesizer("002", {.serial = "C3D4"});

    EXPECT_EQ(OpenedPosition("A1B2"), "");
    EXPECT_EQ(OpenedPosition("001/001"), "001/001");
    EXPECT_EQ(OpenedPosition("C3D4"), "002/001");

    // The refusing device must still be in the list, with the failed read shown as "no serial
    // number", so that a user can see it and choose it by position.
    const std::vector<SynthesizerOnBus> listed = ListSynthesizersOnBus();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(SerialNumberText(listed[0].serial), "no serial number");
    EXPECT_EQ(SerialNumberText(listed[1].serial), "serial number \"C3D4\"");
    EXPECT_EQ(listed[1].Position(), "002/001");
}

TEST_F(DeviceLink, ARepluggedSynthesizerIsFoundBySerialNumberWhereItIsNow) {
    auto moved = usbsim::plugSynthesizer("001", {.serial = "A1B2"});
    usbsim::plugSynthesizer("001", {.serial = "C3D4"});
    ASSERT_EQ(OpenedPosition("A1B2"), "001/001");
    // The other synthesizer keeps its position 001/002. If positions closed up after an unplug,
    // "001/001" would open the wrong device at the end of this test.
    usbsim::unplug(*moved);
    EXPECT_EQ(OpenedPosition("A1B2"), "") << "unplugged: missing, no other in its place";
    usbsim::plug("002", moved);
    EXPECT_EQ(OpenedPosition("A1B2"), "002/001");
    EXPECT_EQ(OpenedPosition("001/001"), "") << "its old position is empty";
}

TEST(DeviceNotFound, AChoiceThatMatchesNothingListsWhatIsAttached) {
    // The three entries cover the three forms of a line: a readable serial number, one whose read
    // failed, and a device that could not be opened and so has neither product nor serial number
    // to show.
    SynthesizerOnBus named{.bus = "001", .device = "004"};
    named.product.text = "VELKOR-I2C";
    named.serial.text = "A1B2";
    SynthesizerOnBus bare{.bus = "002", .device = "001"};
    bare.product.text = "VELKOR-I2C";
    bare.serial.error = "Broken pipe";
    const SynthesizerOnBus closed{.bus = "002", .device = "003", .openError = "Permission denied"};
    EXPECT_EQ(ChosenDeviceNotFoundMessage("E5F6", {named, bare, closed}),
              "No synthesizer with the serial number \"E5F6\". Attached (bus/device):\n"
              "  001/004 \"VELKOR-I2C\", serial number \"A1B2\"\n"
              "  002/001 \"VELKOR-I2C\", no serial number\n"
              "  002/003 (cannot open: Permission denied)");
    // The slash form of the choice selects the "at bus/device" wording instead of the serial
    // number one, and an empty list is stated in words.
    EXPECT_EQ(ChosenDeviceNotFoundMessage("003/001", {}),
              "No synthesizer at bus/device 003/001. None is attached.");
}

// --- the device lock ----------------------------------------------------------

// The emulator's lock folder is the process's, for every test it runs: what
// a test leaves there goes when it ends.
class DeviceLockTest : public ::testing::Test {
protected:
    // Empties the folder but keeps the folder itself for the next test. The calls take an error
    // code, so a folder that cannot be listed gives an empty loop instead of an exception.
    void TearDown() override {
        std::error_code ignored;
        for (const auto& entry :
             std::filesystem::directory_iterator(EmulatedLockFolder(), ignored))
            std::filesystem::remove_all(entry.path(), ignored);
    }

    TempDir dir;
    // Worked out once when the fixture is built, before a test changes the environment, so later
    // results can be compared with it.
    const std::string path = DeviceLockPath("VELKOR-I2C");
};

// What a child process found, as its exit status: 0 when all was as it should be.
int ChildStatus(pid_t child) {
    int status = -1;
    // A child that was killed by a signal has no exit status. It gives -1, which cannot be
    // mistaken for a real status from 0 to 255.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST_F(DeviceLockTest, TheFirstHoldsTheSecondIsToldWhoAndReleaseFreesIt) {
    EXPECT_EQ(path, EmulatedLockFolder() + "/kelvane-VELKOR-I2C.lock");
    EXPECT_EQ(LookAtDeviceLock("VELKOR-I2C").outcome, LockOutcome::Free);
    {
        const DeviceLock first("VELKOR-I2C", "Kelvane");
        ASSERT_TRUE(first.Held()) << first.State().error;
        // The file holds the process id, a space, the program name and a newline. The name may
        // contain spaces itself, as "kelvane-cli serve" does, so only the first space separates.
        EXPECT_EQ(ReadWholeFile(path), std::to_string(::getpid()) + " Kelvane\n");

        const DeviceLock second("VELKOR-I2C", "kelvane-cli serve");
        EXPECT_FALSE(second.Held());
        // The refused attempt and a mere look must report the same holder, since programs build
        // their message from either.
        for (const LockState& seen : {second.State(), LookAtDeviceLock("VELKOR-I2C")}) {
            EXPECT_EQ(seen.outcome, LockOutcome::InUse);
            EXPECT_EQ(seen.holder.program, "Kelvane");
            EXPECT_EQ(seen.holder.pid, ::getpid());
            EXPECT_EQ(DeviceLockMessage("VELKOR-I2C", seen),
                      "The synthesizer \"VELKOR-I2C\" is in use by Kelvane (process " +
                          std::to_string(::getpid()) + ").");
        }
        EXPECT_EQ(ReadWholeFile(path), std::to_string(::getpid()) + " Kelvane\n")
            << "the refused one leaves the holder's name";
        // A temporary lock on another identity, released at the end of the statement. It succeeds
        // while the first is still held.
        EXPECT_TRUE(DeviceLock("another device", "Kelvane").Held()) << "one lock per device";
    }
    EXPECT_EQ(LookAtDeviceLock("VELKOR-I2C").outcome, LockOutcome::Free);
    EXPECT_TRUE(DeviceLock("VELKOR-I2C", "kelvane-cli serve").Held());
}

TEST_F(DeviceLockTest, AHolderThatEndedWithoutReleasingLeavesItFree) {
    // As a crashed holder leaves it: its name in the file, its descriptor
    // closed by the system.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    // The lock is advisory, so the file can be written through its path while the descriptor above
    // holds it.
    WriteWholeFile(path, "99999 Kelvane\n");
    // The state comes from the lock on the open file, not from whether the process id in the text
    // exists. The same text therefore counts for nothing once the descriptor is closed.
    EXPECT_EQ(LookAtDeviceLock("VELKOR-I2C").outcome, LockOutcome::InUse);
    ::close(fd);

    const DeviceLock next("VELKOR-I2C", "kelvane-cli serve");
    EXPECT_TRUE(next.Held());
    EXPECT_EQ(ReadWholeFile(path), std::to_string(::getpid()) + " kelvane-cli serve\n");
}

TEST_F(DeviceLockTest, AHolderNotYetNamedAndALockFolderThatIsMissing) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    // Contents that name no holder: nothing written yet, a line without its newline as if half
    // written, an id that is not a number, and a negative id. The lock is still reported as in
    // use, only without a name.
    for (const std::string text : {"", "12 Kelvane", "x Kelvane\n", "-4 Kelvane\n"}) {
        SCOPED_TRACE(text);
        WriteWholeFile(path, text);
        const LockState seen = LookAtDeviceLock("VELKOR-I2C");
        EXPECT_EQ(seen.outcome, LockOutcome::InUse);
        EXPECT_EQ(DeviceLockMessage("VELKOR-I2C", seen),
                  "The synthesizer \"VELKOR-I2C\" is in use by another program.");
    }
    ::close(fd);

    const LockFolderAway gone;
    const DeviceLock lock("VELKOR-I2C", "Kelvane");
    EXPECT_EQ(lock.State().outcome, LockOutcome::Unavailable);
    EXPECT_EQ(DeviceLockMessage("VELKOR-I2C", lock.State()),
              "Cannot lock the synthesizer \"VELKOR-I2C\": " + path +
                  ": No such file or directory");
    EXPECT_FALSE(DeviceLockRefuses(lock.State())) << "nobody else caused it: the program goes on";
    // Looking and taking differ here: with no folder there can be no holder, so a look says free,
    // while taking the lock reports that it is unavailable.
    EXPECT_EQ(LookAtDeviceLock("VELKOR-I2C").outcome, LockOutcome::Free);
}

TEST_F(DeviceLockTest, EveryEnvironmentFindsTheSameLock) {
    struct Environment {
        const char* runtime;
        const char* temporary;
    };
    // The second environment swaps the two folders of the first, so a path built from either
    // variable would change between the rounds.
    const Environment environments[] = {{"a", "b"}, {"b", "a"}};
    // Declared outside the loop so that the lock taken in the first round is still held in the
    // second, where the other environment must run into it.
    std::optional<DeviceLock> held;
    for (const Environment& environment : environments) {
        SCOPED_TRACE(std::string(environment.runtime) + ", " + environment.temporary);
        const ScopedEnvironment runtime("XDG_RUNTIME_DIR", dir.file(environment.runtime));
        const ScopedEnvironment temporary("TMPDIR", dir.file(environment.temporary));
        EXPECT_EQ(DeviceLockPath("VELKOR-I2C"), path);
        if (!held) {
            held.emplace("VELKOR-I2C", "Kelvane");
            EXPECT_TRUE(held->Held()) << held->State().error;
        } else {
            EXPECT_EQ(DeviceLock("VELKOR-I2C", "kelvane-cli").State().outcome, LockOutcome::InUse);
        }
    }
    // The emulator's own for its process, as it makes it.
    EXPECT_EQ(std::filesystem::path(path).parent_path(), EmulatedLockFolder());
    struct stat folder;
    ASSERT_EQ(::lstat(EmulatedLockFolder().c_str(), &folder), 0);
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    // The mask 07777 also covers the set-id and sticky bits, so the mode must be exactly 0700,
    // with nothing for the group or others.
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(folder.st_uid, ::geteuid());
}

TEST_F(DeviceLockTest, AnotherOpenAndAForkedChildFindItInUse) {
    const DeviceLock held("VELKOR-I2C", "Kelvane");
    ASSERT_TRUE(held.Held()) << held.State().error;
    // A lock belongs to an open file, not to a process.
    EXPECT_EQ(DeviceLock("VELKOR-I2C", "kelvane-cli").State().outcome, LockOutcome::InUse);

    // Buffered output is copied by fork, and the child ends through exit, which flushes. Without
    // this the same text could be printed twice.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const LockState seen = LookAtDeviceLock("VELKOR-I2C");
        // The parent holds the lock, so the id read from the file has to be the child's parent id,
        // not its own.
        const bool told = seen.outcome == LockOutcome::InUse && seen.holder.pid == ::getppid() &&
                          seen.holder.program == "Kelvane";
        // The child inherits the parent's descriptor, but this opens the file anew and is refused.
        // The exit below runs no destructors of local objects, so the child does not release the
        // inherited lock, which it shares with its parent.
        const bool refused = !DeviceLock("VELKOR-I2C", "kelvane-cli serve").Held();
        // exit, not _exit: the child's end must leave its parent's folder.
        std::exit((told ? 0 : 1) | (refused ? 0 : 2));
    }
    EXPECT_EQ(ChildStatus(child), 0) << "1: not told who holds it, 2: taken all the same";
    EXPECT_TRUE(std::filesystem::is_directory(EmulatedLockFolder()));
    EXPECT_EQ(LookAtDeviceLock("VELKOR-I2C").outcome, LockOutcome::InUse) << "still held here";
}

// The emulator's folders in the temporary folder that belong to `pid`.
std::vector<std::filesystem::path> LockFoldersOf(pid_t pid) {
    // The closing dash keeps process 12 from matching the folders of process 123.
    const std::string prefix = "usbsim-locks-" + std::to_string(pid) + "-";
    std::vector<std::filesystem::path> found;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
        if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
    return found;
}

TEST_F(DeviceLockTest, AnEmulatorRemovesItsFolderAtExitAndThoseLeftByTheDead) {
    const pid_t dead = ::fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) ::_exit(0);
    // Once waited for, the child is fully gone and its id names no process, unlike a zombie, which
    // would still count as existing.
    ASSERT_EQ(ChildStatus(dead), 0);
    // As a process killed by a signal leaves it, and as a live one has it.
    const std::filesystem::path temporary = std::filesystem::temp_directory_path();
    const std::filesystem::path left =
        temporary / ("usbsim-locks-" + std::to_string(dead) + "-Left00");
    const std::filesystem::path live =
        temporary / ("usbsim-locks-" + std::to_string(::getpid()) + "-Live00");
    // Both folders get a file, so the cleanup has to remove a folder with contents, and the live
    // one can be checked for being untouched inside.
    for (const auto& folder : {left, live}) {
        std::filesystem::create_directory(folder);
        WriteWholeFile(folder / "kelvane-0001.lock", "");
    }

    std::fflush(nullptr);
    // The child replaces itself with a new run of this test program, so that the emulator starts
    // up and exits as in any separate process.
    const pid_t emulator = ::fork();
    ASSERT_GE(emulator, 0);
    if (emulator == 0) {
        // A fresh process of this program, with one lock test.
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDOUT_FILENO);
        // The filter selects a single other test. Without it the new process would run this test
        // too, which would start another one in turn.
        const char* arguments[] = {
            "devicelink_test",
            "--gtest_filter=DeviceLockTest.TheFirstHoldsTheSecondIsToldWhoAndReleaseFreesIt",
            nullptr};
        ::execv("/proc/self/exe", const_cast<char* const*>(arguments));
        ::_exit(127);
    }
    // Zero means the test in the new process passed; 127 would mean the program could not be
    // started.
    EXPECT_EQ(ChildStatus(emulator), 0);
    EXPECT_FALSE(std::filesystem::exists(left)) << "the dead one's";
    EXPECT_TRUE(std::filesystem::exists(live / "kelvane-0001.lock")) << "a live one's";
    // exec keeps the process id, so the folder made by the new program carries the id that fork
    // returned here.
    EXPECT_EQ(LockFoldersOf(emulator), std::vector<std::filesystem::path>{}) << "its own";
    // This folder lies next to the emulator's own, not inside it, so TearDown does not reach it.
    std::filesystem::remove_all(live);
}

TEST_F(DeviceLockTest, NothingPlantedAtItsPlaceIsTakenFollowedOrWaitedOn) {
    // A FIFO that an open waited on would hang the test here.
    for (const Planted kind :
         {Planted::SymbolicLink, Planted::Fifo, Planted::Folder, Planted::Socket}) {
        SCOPED_TRACE(KindText(kind));
        // Puts something other than a regular file where the lock file belongs, before the lock is
        // tried.
        Plant(kind, path);
        const DeviceLock lock("VELKOR-I2C", "Kelvane");
        for (const LockState& seen : {lock.State(), LookAtDeviceLock("VELKOR-I2C")}) {
            EXPECT_EQ(seen.outcome, LockOutcome::Unavailable);
            // Unlike a missing folder, which lets the program go on, an object in the lock's place
            // must stop it, although the outcome is Unavailable in both cases.
            EXPECT_TRUE(DeviceLockRefuses(seen)) << "no program goes on as if it had the lock";
            EXPECT_EQ(DeviceLockMessage("VELKOR-I2C", seen),
                      "Cannot lock the synthesizer \"VELKOR-I2C\": " + path + " is " +
                          KindText(kind) + ", not a lock file");
        }
        EXPECT_FALSE(std::filesystem::exists(path + ".target")) << "a link is not followed";
        // Clears the place for the next kind; remove_all also copes with the folder.
        std::filesystem::remove_all(path);
    }
}

TEST_F(DeviceLockTest, ItsFileIsReadableByEveryUserWhateverTheUmask) {
    // With this umask a plain create with 0644 would end up as 0600, so the expected mode needs
    // more than the mode given to open. The umask belongs to the whole process and is put back
    // before the checks.
    const mode_t before = ::umask(077);
    {
        const DeviceLock lock("VELKOR-I2C", "Kelvane");
        EXPECT_TRUE(lock.Held()) << lock.State().error;
    }
    ::umask(before);
    // The file stays after the lock is released, and its mode is checked then.
    struct stat file;
    ASSERT_EQ(::lstat(path.c_str(), &file), 0);
    EXPECT_TRUE(S_ISREG(file.st_mode));
    EXPECT_EQ(file.st_mode & 07777, 0644u);
}

TEST_F(DeviceLockTest, AnotherUsersFileIsTrustedOnlyWhereOthersMayNotWriteIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root gives a file to another user";
    struct Case {
        mode_t mode;
        bool trusted;
    };
    // Write permission for group or others decides: 0664 has the bit 020 and 0646 the bit 002,
    // while 0644 and 0600 have neither. Root can open the file in all four modes, so the refusal
    // has to come from looking at owner and mode, not from a failed open.
    const Case cases[] = {{0644, true}, {0600, true}, {0664, false}, {0646, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << std::oct << c.mode);
        WriteWholeFile(path, "");
        ASSERT_EQ(::chown(path.c_str(), UnprivilegedUser, UnprivilegedGroup), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        const DeviceLock lock("VELKOR-I2C", "Kelvane");
        EXPECT_EQ(lock.Held(), c.trusted) << lock.State().error;
        if (!c.trusted) {
            EXPECT_TRUE(DeviceLockRefuses(lock.State()));
            EXPECT_EQ(lock.State().error,
                      path + " is another user's file that others may write to, not a lock file");
            EXPECT_EQ(LookAtDeviceLock("VELKOR-I2C").error, lock.State().error);
            // The refusal comes before anything is written, so the other user's file keeps its
            // contents.
            EXPECT_EQ(ReadWholeFile(path), "") << "no holder written into it";
        }
        std::filesystem::remove(path);
    }
}

TEST_F(DeviceLockTest, AnotherUserLocksItThroughAReadOnlyOpen) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root runs a child as another user";
    // The other user's way to the files, as through /run/lock.
    std::filesystem::permissions(EmulatedLockFolder(), std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    const DeviceLock held("VELKOR-I2C", "Kelvane");
    ASSERT_TRUE(held.Held()) << held.State().error;
    { const DeviceLock made("free one", "Kelvane"); }  // this user's, 0644, free
    const std::string closed = DeviceLockPath("closed one");
    // A lock file that its owner has closed to everybody else: the child cannot open it even for
    // reading.
    WriteWholeFile(closed, "");
    ASSERT_EQ(::chmod(closed.c_str(), 0600), 0);

    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Groups have to be changed while the process is still root; after setuid it would no
        // longer be allowed to. Status 8 lies outside the bits 1, 2 and 4 used for the results, so
        // a failed change of user can be told apart and skips the test.
        if (::setgroups(0, nullptr) != 0 || ::setgid(UnprivilegedGroup) != 0 ||
            ::setuid(UnprivilegedUser) != 0)
            ::_exit(8);
        const LockState seen = LookAtDeviceLock("VELKOR-I2C");
        const bool told = seen.outcome == LockOutcome::InUse && seen.holder.program == "Kelvane";
        const bool taken = DeviceLock("free one", "kelvane-cli").Held();
        const LockState unopened = DeviceLock("closed one", "kelvane-cli").State();
        // A file that exists but cannot be opened is marked untrusted, so the caller refuses to go
        // on instead of working without a lock.
        const bool refused = unopened.untrusted &&
                             unopened.error == closed + ": Permission denied";
        ::_exit((told ? 0 : 1) | (taken ? 0 : 2) | (refused ? 0 : 4));
    }
    // The child must have ended before the folder is closed to others again, since it reaches the
    // lock files through it.
    const int status = ChildStatus(child);
    std::filesystem::permissions(EmulatedLockFolder(), std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::remove);
    if (status == 8) GTEST_SKIP() << "no other user to run as";
    EXPECT_EQ(status, 0) << "1: the holder not seen, 2: a free lock not taken read-only, "
                            "4: a file it cannot open not refused";
    // The child could not write, so the empty file also shows that this user's earlier lock took
    // its own name out again on release.
    EXPECT_EQ(ReadWholeFile(DeviceLockPath("free one")), "") << "read-only: no holder written";
}

TEST_F(DeviceLockTest, TheMessageShowsNoControlCharacterOfTheIdentityOrTheHolder) {
    const std::string identity = "VELKOR\x1B[2J\t";
    // Both names carry raw escape sequences that would act on a terminal. They are kept raw in the
    // lock and turned into visible text such as \x1B and \t only in the message.
    const DeviceLock held(identity, "Kel\x1B]0;x\x07vane");
    ASSERT_TRUE(held.Held()) << held.State().error;
    EXPECT_EQ(DeviceLockMessage(identity, LookAtDeviceLock(identity)),
              "The synthesizer \"VELKOR\\x1B[2J\\t\" is in use by Kel\\x1B]0;x\\x07vane "
              "(process " + std::to_string(::getpid()) + ").");
}

TEST_F(DeviceLockTest, OneSynthesizerHasOneLockHoweverItIsChosen) {
    // Computes the identity from a state in which only the choice is set, as a program started
    // with that choice would have it.
    const auto identity = [](const std::string& choice) {
        SharedState state;
        state.device = choice;
        return DeviceLockIdentity(state);
    };
    usbsim::reset();
    // Nothing attached: the choice as given, or the product.
    EXPECT_EQ(identity(""), "VELKOR-I2C");
    EXPECT_EQ(identity("A1B2"), "A1B2");

    usbsim::plugSynthesizer("001", {.serial = "A1B2"});
    usbsim::plugSynthesizer("001", {.serial = "C3D4"});
    usbsim::plugSynthesizer("002", {.serial = ""});
    // No choice, the serial number and the position all lead to the first synthesizer, and its
    // serial number becomes the identity. If the choice itself were used, three programs could
    // each lock the same device under a different name.
    for (const char* sameOne : {"", "A1B2", "001/001"}) EXPECT_EQ(identity(sameOne), "A1B2");
    EXPECT_EQ(identity("001/002"), "C3D4");
    // Without a serial number the product name alone would be shared by every such device, so the
    // position is added to keep them apart.
    EXPECT_EQ(identity("002/001"), "VELKOR-I2C@002/001");

    // Two synthesizers attached at once have separate identities, so both locks can be held side
    // by side.
    const DeviceLock first(identity("A1B2"), "Kelvane");
    const DeviceLock second(identity("C3D4"), "Kelvane");
    EXPECT_TRUE(first.Held());
    EXPECT_TRUE(second.Held());
    // A program that chose none, or chose it by position, finds it taken.
    EXPECT_EQ(LookAtDeviceLock(identity("")).outcome, LockOutcome::InUse);
    EXPECT_EQ(LookAtDeviceLock(identity("001/001")).outcome, LockOutcome::InUse);
    // Leaves no devices behind on the emulated bus, which this fixture's TearDown does not clear.
    usbsim::reset();
}

}  // namespace
