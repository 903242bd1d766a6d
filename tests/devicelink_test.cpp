#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/AppError.h"
#include "devicelink/Requests.h"
#include "devicelink/UUSB.h"
#include "devicelink/UUtils.h"
#include "usbsim/UsbSim.h"

namespace {

using usbsim::ControlTransfer;

const std::string kNotFound =
    "Could not find USB device \"VELKOR-I2C\" with vid=$16C0 and pid=$5DC !";
const RegisterImage kStartupImage = {0xE1, 0xC2, 0xB5, 0xDD, 0xE2, 0x74};

class DeviceLink : public ::testing::Test {
protected:
    void SetUp() override { usbsim::reset(); }
    void TearDown() override { EXPECT_EQ(usbsim::openHandleCount(), 0) << "a handle leaked"; }

    static usbsim::DeviceSpec Spec(const std::string& manufacturer, const std::string& product,
                                   std::uint16_t vid = DeviceVendorId,
                                   std::uint16_t pid = DeviceProductId) {
        usbsim::DeviceSpec spec;
        spec.vendorId = vid;
        spec.productId = pid;
        spec.manufacturer = manufacturer;
        spec.product = product;
        return spec;
    }

    static std::vector<ControlTransfer> Requests(int request) {
        std::vector<ControlTransfer> found;
        for (const auto& t : usbsim::transfers())
            if (t.request == request) found.push_back(t);
        return found;
    }

    // Opens the first device of the bus list directly, bypassing discovery.
    static usb_dev_handle* OpenFirst() {
        usb_init();
        usb_find_busses();
        usb_find_devices();
        return usb_open(usb_get_busses()->devices);
    }

    SharedState state;
};

// --- string descriptors -----------------------------------------------------

struct DescriptorCase {
    const char* what;
    std::vector<std::uint8_t> raw;
    int capacity;
    int result;
    const char* text;
};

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
        usbsim::reset();
        auto device = usbsim::plugDevice("001", Spec("M", "P"));
        device->setRawStringDescriptor(2, c.raw);
        usb_dev_handle* handle = OpenFirst();
        char text[300];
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
    const ControlTransfer& t = usbsim::transfers().back();
    EXPECT_EQ(t.requestType, 0x80);
    EXPECT_EQ(t.request, 6);
    EXPECT_EQ(t.value, 0x0302);
    EXPECT_EQ(t.index, 0x0409);
    EXPECT_EQ(t.length, 256);
    EXPECT_EQ(t.timeout, 1000);

    device->setStringReadsFail(true);
    std::strcpy(text, "kept");
    EXPECT_LT(ReadStringDescriptor(handle, 2, EnglishUS, text, 256), 0);
    EXPECT_STREQ(text, "kept");
    usb_close(handle);
}

// --- discovery --------------------------------------------------------------

TEST_F(DeviceLink, NoDeviceLeavesTheHandleAlone) {
    usbsim::plugDevice("001", Spec("Other", "Mouse", 0x046D, 0xC077));
    usb_dev_handle* handle = reinterpret_cast<usb_dev_handle*>(0x1234);
    EXPECT_EQ(FindAndOpenDevice(handle, DeviceVendorId, ManufacturerName, DeviceProductId,
                                "VELKOR-I2C"),
              1);
    EXPECT_EQ(handle, reinterpret_cast<usb_dev_handle*>(0x1234));
    EXPECT_TRUE(usbsim::transfers().empty()) << "a device with other ids was queried";
}

TEST_F(DeviceLink, ChoosesByIdsAndStringsAcrossBuses) {
    usbsim::plugDevice("001", Spec("Other", "Mouse", 0x046D, 0xC077));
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
    for (const auto& t : Requests(Request::GET_DESCRIPTOR)) asked.push_back(t.device);
    EXPECT_EQ(asked, (std::vector<std::string>{"001/002", "001/002", "002/001", "002/002",
                                               "002/002", "003/001", "003/001"}));
    usbsim::clearTransfers();
    std::uint8_t key = 0;
    SendReadKey(handle, key);
    EXPECT_EQ(usbsim::transfers().back().device, wanted->name());
    usb_close(handle);
}

TEST_F(DeviceLink, ProductOutsideLatin1DoesNotMatch) {
    usbsim::plugDevice("001", Spec(ManufacturerName, "VELKOR-I2\u0421"));  // Cyrillic Es
    usb_dev_handle* handle = nullptr;
    EXPECT_EQ(FindAndOpenDevice(handle, DeviceVendorId, ManufacturerName, DeviceProductId,
                                "VELKOR-I2C"),
              1);
}

TEST_F(DeviceLink, WithoutNamesTheFirstIdMatchWins) {
    usbsim::plugDevice("001", Spec("Anyone", "Anything"));
    usb_dev_handle* handle = nullptr;
    ASSERT_EQ(FindAndOpenDevice(handle, DeviceVendorId, nullptr, DeviceProductId, nullptr), 0);
    EXPECT_TRUE(usbsim::transfers().empty());
    usb_close(handle);
}

TEST_F(DeviceLink, EveryCallRescans) {
    usb_dev_handle* handle = nullptr;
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

TEST_F(DeviceLink, CandidateErrorsStopTheSearch) {
    struct Case {
        const char* what;
        void (*fault)(usbsim::Device&);
        const char* prefix;
    };
    const Case cases[] = {
        {"open fails", [](usbsim::Device& d) { d.setOpenFails(true); },
         "Warning: cannot open USB device "},
        {"manufacturer read fails", [](usbsim::Device& d) { d.setStringReadsFail(true); },
         "Warning: cannot query manufacturer for device: "},
        {"product read fails", [](usbsim::Device& d) { d.vanishAfter(1); },
         "Warning: cannot query product for device: "},
    };
    for (const auto& c : cases) {
        usbsim::reset();
        auto broken = usbsim::plugSynthesizer("001");
        usbsim::plugSynthesizer("001");  // a good one behind it is not tried
        c.fault(*broken);
        usb_dev_handle* handle = nullptr;
        try {
            FindAndOpenDevice(handle, DeviceVendorId, ManufacturerName, DeviceProductId,
                              "VELKOR-I2C");
            ADD_FAILURE() << c.what << ": no error";
        } catch (const AppError& error) {
            const std::string message = error.what();
            EXPECT_EQ(message.rfind(c.prefix, 0), 0u) << message;
            EXPECT_GT(message.size(), std::strlen(c.prefix)) << c.what << ": no reason given";
        }
        EXPECT_EQ(handle, nullptr) << c.what;
        EXPECT_EQ(usbsim::openHandleCount(), 0) << c.what;
    }
}

TEST_F(DeviceLink, WrongDescriptorTypeIsNoMatch) {
    auto device = usbsim::plugSynthesizer();
    device->setStringDescriptorType(2);
    usb_dev_handle* handle = nullptr;
    EXPECT_EQ(FindAndOpenDevice(handle, DeviceVendorId, ManufacturerName, DeviceProductId,
                                "VELKOR-I2C"),
              1);
}

TEST(DeviceNotFound, MessageForms) {
    EXPECT_EQ(DeviceNotFoundMessage("VELKOR-I2C"), kNotFound);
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

    struct Expected {
        int type, request, value, index, length;
    };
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
        usbsim::clearTransfers();
        send();
        ASSERT_EQ(usbsim::transfers().size(), 1u);
        const ControlTransfer& t = usbsim::transfers()[0];
        EXPECT_EQ(t.requestType, e.type) << std::hex << e.request;
        EXPECT_EQ(t.request, e.request);
        EXPECT_EQ(t.value, e.value) << std::hex << e.request;
        EXPECT_EQ(t.index, e.index) << std::hex << e.request;
        EXPECT_EQ(t.length, e.length) << std::hex << e.request;
        EXPECT_EQ(t.timeout, 5000);
    }
    usb_close(h);
}

TEST_F(DeviceLink, FixedPointWords) {
    EXPECT_EQ(FrequencyWord(56.32), 118111601u);
    EXPECT_EQ(CrystalWord(114.285), 1917384131u);
    EXPECT_EQ(CrystalWord(114.285), 0x7248F5C3u);
    EXPECT_EQ(FrequencyWord(2048), 0u) << "only the low 32 bits travel";
    EXPECT_EQ(FrequencyWord(-1), 0xFFE00000u);

    usbsim::plugSynthesizer();
    usb_dev_handle* h = OpenFirst();
    SendSetFrequencyValue(h, 0x55, FrequencyWord(56.32));
    SendSetCrystal(h, 6, CrystalWord(114.285));
    usb_close(h);
    const auto& log = usbsim::transfers();
    ASSERT_EQ(log.size(), 2u);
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
    EXPECT_EQ(answer, (std::array<std::uint8_t, 2>{0x00, 0x18}));
}

// --- device commands --------------------------------------------------------

TEST_F(DeviceLink, SetFrequencySendsTheImage) {
    auto synth = usbsim::plugSynthesizer();
    EXPECT_TRUE(SetFrequency(state, 56320000));
    const auto sent = Requests(Request::SET_REGISTERS);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value, 0x0755);
    EXPECT_EQ(sent[0].data, std::vector<std::uint8_t>(kStartupImage.begin(), kStartupImage.end()));
    // The emulated chip runs on its own, slightly different crystal.
    EXPECT_NEAR(synth->outputFrequencyMHz(), 56.32 * synth->options().crystalMHz / 114.285, 1e-6);
}

TEST_F(DeviceLink, SetFrequencyUsesTheCalibratedCrystalAndAddress) {
    auto synth = usbsim::plugSynthesizer();
    state.fcryst = synth->options().crystalMHz;
    EXPECT_TRUE(SetFrequency(state, 7100000));
    EXPECT_NEAR(synth->outputFrequencyMHz(), 7.1, 1e-7);

    state.I2CAddress = 0x60;
    SetFrequency(state, 7100000);
    EXPECT_EQ(Requests(Request::SET_REGISTERS).back().value, 0x0760);
}

TEST_F(DeviceLink, SetFrequencyOfZeroSendsZerosAndFails) {
    usbsim::plugSynthesizer();
    EXPECT_FALSE(SetFrequency(state, 0));
    const auto sent = Requests(Request::SET_REGISTERS);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data, std::vector<std::uint8_t>(6, 0));
}

TEST_F(DeviceLink, UnreachableFrequencyOpensNothing) {
    const int scans = usbsim::busScanCount();
    EXPECT_FALSE(SetFrequency(state, 3000000));  // no device attached either
    EXPECT_EQ(usbsim::busScanCount(), scans);
    usbsim::plugSynthesizer();
    EXPECT_FALSE(SetFrequency(state, -7100000));
    EXPECT_TRUE(usbsim::transfers().empty());
}

TEST_F(DeviceLink, SetFrequencyWithoutDeviceThrowsNotFound) {
    try {
        SetFrequency(state, 56320000);
        FAIL() << "no error";
    } catch (const AppError& error) {
        EXPECT_EQ(error.what(), kNotFound);
    }
}

TEST_F(DeviceLink, PollKeySendsOnlyOnChanges) {
    auto synth = usbsim::plugSynthesizer();
    ASSERT_TRUE(SetPersistentLink(state, true));
    state.LastKeyState = -1;
    state.FskBaseFrequency = 7100000;
    state.FskShiftedFrequency = 7100100;
    const auto image = [](double hz) {
        const auto d = FindDividers(hz / 1e6, NominalCrystal);
        const auto i = PackRegisters(d->hsDivCode, d->n1Code, d->rfreq);
        return std::vector<std::uint8_t>(i.begin(), i.end());
    };

    struct Step {
        std::uint8_t key;
        std::optional<double> sent;
    };
    const Step steps[] = {{0x20, 7100000}, {0x20, std::nullopt}, {0x00, 7100100}, {0x02, 7100100}};
    for (const auto& step : steps) {
        usbsim::clearTransfers();
        synth->setKeyBits(step.key);
        PollKey(state);
        const auto reads = Requests(Request::READ_KEY);
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0].length, 1);
        const auto sent = Requests(Request::SET_REGISTERS);
        ASSERT_EQ(sent.size(), step.sent ? 1u : 0u) << int(step.key);
        if (step.sent) {
            EXPECT_EQ(sent[0].data, image(*step.sent)) << int(step.key);
        }
        EXPECT_EQ(state.LastKeyState, step.key);
    }
    EXPECT_EQ(usbsim::busScanCount(), 1) << "the FSK path must not search the bus";
    SetPersistentLink(state, false);
    EXPECT_EQ(state.DeviceHandle, nullptr);
}

TEST_F(DeviceLink, PollKeyAfterUnplugSendsNothing) {
    auto synth = usbsim::plugSynthesizer();
    ASSERT_TRUE(SetPersistentLink(state, true));
    state.LastKeyState = -1;
    state.FskBaseFrequency = 7100000;
    usbsim::unplug(*synth);
    usbsim::clearTransfers();
    PollKey(state);
    EXPECT_TRUE(Requests(Request::SET_REGISTERS).empty());
    EXPECT_EQ(state.LastKeyState, -1);
    SetPersistentLink(state, false);
}

TEST_F(DeviceLink, PersistentLinkAndPresence) {
    EXPECT_FALSE(SetPersistentLink(state, true));
    EXPECT_EQ(state.DeviceHandle, nullptr);
    EXPECT_FALSE(DevicePresent(state));
    usbsim::plugSynthesizer();
    EXPECT_TRUE(DevicePresent(state));
    EXPECT_EQ(usbsim::openHandleCount(), 0);
    ASSERT_TRUE(SetPersistentLink(state, true));
    EXPECT_EQ(usbsim::openHandleCount(), 1);
    EXPECT_TRUE(DevicePresent(state)) << "a second handle beside the kept one";
    EXPECT_EQ(usbsim::openHandleCount(), 1);
    EXPECT_TRUE(SetPersistentLink(state, false));
}

TEST_F(DeviceLink, StartupMode) {
    auto synth = usbsim::plugSynthesizer();
    state.I2CAddress = 0x55;
    EXPECT_TRUE(SetStartupMode(state, true));
    EXPECT_EQ(Requests(Request::SET_STARTUP_MODE).back().value, 0x55);
    EXPECT_EQ(synth->eeprom()[6], 0x55);
    state.I2CAddress = 0x60;
    EXPECT_TRUE(SetStartupMode(state, false));
    EXPECT_EQ(Requests(Request::SET_STARTUP_MODE).back().value, 0xFF);
    EXPECT_EQ(synth->eeprom()[6], 0xFF);
}

TEST_F(DeviceLink, EstimateCrystalFromTheStartupImage) {
    auto synth = usbsim::plugSynthesizer();
    synth->setRegisters(kStartupImage);
    CrystalEstimate estimate{};
    ASSERT_TRUE(EstimateCrystal(state, 56.32, estimate));
    EXPECT_NEAR(estimate.decodedMHz, 56.32, 1e-8);
    EXPECT_NEAR(estimate.crystalMHz, 114.285, 1e-7);
    const auto reads = Requests(Request::READ_REGISTERS);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].value, 0x55);
}

TEST_F(DeviceLink, EstimateCrystalFindsTheRealCrystalAfterPowerUp) {
    auto synth = usbsim::plugSynthesizer();
    synth->powerCycle();  // factory registers for 56.32 MHz on the real crystal
    CrystalEstimate estimate{};
    ASSERT_TRUE(EstimateCrystal(state, 56.32, estimate));
    EXPECT_NEAR(estimate.crystalMHz, synth->options().crystalMHz, 1e-6);
}

TEST_F(DeviceLink, EstimateCrystalOnZeroRegistersIsADivisionError) {
    auto synth = usbsim::plugSynthesizer();
    synth->setRegisters({});
    CrystalEstimate estimate{};
    EXPECT_THROW(EstimateCrystal(state, 56.32, estimate), AppError);
    // TearDown checks the handle was closed on the way out.
}

TEST_F(DeviceLink, EraseEepromResetsTheCrystalOnlyWhenFound) {
    state.fcryst = 114.3;
    EXPECT_FALSE(EraseEeprom(state));
    EXPECT_EQ(state.fcryst, 114.3);

    auto synth = usbsim::plugSynthesizer();
    synth->eeprom().fill(0x12);
    EXPECT_TRUE(EraseEeprom(state));
    EXPECT_EQ(state.fcryst, 114.285);
    const auto writes = Requests(Request::EEPROM_WRITE);
    ASSERT_EQ(writes.size(), 512u);
    for (int a = 0; a < 512; ++a) {
        EXPECT_EQ(writes[a].value, a);
        EXPECT_EQ(writes[a].index, 0xFF);
    }
    for (auto byte : synth->eeprom()) ASSERT_EQ(byte, 0xFF);
}

TEST_F(DeviceLink, EepromReadAndWriteWholeImage) {
    auto synth = usbsim::plugSynthesizer();
    for (int a = 0; a < 512; ++a) state.EepromImage[a] = static_cast<std::uint8_t>(a * 7);
    EXPECT_TRUE(WriteEeprom(state));
    for (int a = 0; a < 512; ++a) ASSERT_EQ(synth->eeprom()[a], static_cast<std::uint8_t>(a * 7));

    state.EepromImage.fill(0xFF);
    usbsim::clearTransfers();
    EXPECT_TRUE(ReadEeprom(state));
    const auto reads = Requests(Request::EEPROM_READ);
    ASSERT_EQ(reads.size(), 512u);
    EXPECT_EQ(reads[511].value, 511);
    EXPECT_EQ(reads[511].index, 0xFF);
    EXPECT_EQ(state.EepromImage, synth->eeprom());
}

TEST_F(DeviceLink, UndeliveredEepromBytesKeepTheirValue) {
    auto synth = usbsim::plugSynthesizer();
    synth->eeprom().fill(0x00);
    state.EepromImage.fill(0xAA);
    // The search takes two string reads; then the first three bytes fail.
    synth->setTransferFault(usbsim::TransferFault::None, 2);
    synth->setTransferFault(usbsim::TransferFault::Short, 3);
    EXPECT_TRUE(ReadEeprom(state));
    EXPECT_EQ(state.EepromImage[0], 0xAA);
    EXPECT_EQ(state.EepromImage[2], 0xAA);
    EXPECT_EQ(state.EepromImage[3], 0x00);
}

TEST_F(DeviceLink, ResetMakesTheDeviceVanishForAWhile) {
    auto synth = usbsim::plugSynthesizer();
    EXPECT_TRUE(ResetDevice(state));
    const auto resets = Requests(Request::RESET_DEVICE);
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0].index, 0xFF);
    int polls = 1;
    while (!DevicePresent(state) && polls < 100) ++polls;
    EXPECT_GT(polls, 1);
    EXPECT_LT(polls, 100);
    EXPECT_EQ(synth->resetCount(), 1);
}

TEST_F(DeviceLink, WriteCrystalCalibrationOrder) {
    auto synth = usbsim::plugSynthesizer();
    EXPECT_TRUE(WriteCrystalCalibration(state, 0x7248F5C3));
    std::vector<std::pair<int, int>> writes;
    for (const auto& t : Requests(Request::EEPROM_WRITE)) writes.emplace_back(t.value, t.index);
    EXPECT_EQ(writes, (std::vector<std::pair<int, int>>{
                          {2, 0xC3}, {3, 0xF5}, {4, 0x48}, {5, 0x72}, {1, 0x00}}));
    EXPECT_EQ(synth->eeprom()[1], 0x00);
}

TEST_F(DeviceLink, CommandsReportAMissingDevice) {
    CrystalEstimate estimate{1, 2};
    EXPECT_FALSE(SetStartupMode(state, true));
    EXPECT_FALSE(EstimateCrystal(state, 56.32, estimate));
    EXPECT_EQ(estimate.crystalMHz, 1);
    EXPECT_FALSE(ReadEeprom(state));
    EXPECT_FALSE(WriteEeprom(state));
    EXPECT_FALSE(ResetDevice(state));
    EXPECT_FALSE(WriteCrystalCalibration(state, 1));
    EXPECT_TRUE(usbsim::transfers().empty());
}

TEST_F(DeviceLink, SearchErrorsPassThroughCommands) {
    auto synth = usbsim::plugSynthesizer();
    synth->setOpenFails(true);
    EXPECT_THROW(SetStartupMode(state, true), AppError);
    EXPECT_THROW(SetFrequency(state, 7100000), AppError);
    EXPECT_THROW(DevicePresent(state), AppError);
}

TEST_F(DeviceLink, FailedTransfersDoNotStopACommand) {
    auto synth = usbsim::plugSynthesizer();
    synth->setTransferFault(usbsim::TransferFault::None, 2);
    synth->setTransferFault(usbsim::TransferFault::Fail);
    EXPECT_TRUE(WriteCrystalCalibration(state, 0x7248F5C3));
    EXPECT_EQ(Requests(Request::EEPROM_WRITE).size(), 5u);
}

}  // namespace
