// The test console, driven through its controls against the emulated device.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "devicelink/Requests.h"
#include "support/FakePlatform.h"
#include "support/Requests.h"
#include "support/TidyWire.h"
#include "testconsole/TestConsole.h"
#include "usbsim/UsbSim.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using usbsim::TransferFault;

// The register image of 56.32 MHz, registers 7 to 12. E1 is 111 00001 in binary: HS_DIV code 7,
// then five bits of N1. C2 is 11 000010: the last two bits of N1, so its code is 7, then the top
// of RFREQ. The remaining 02 B5 DD E2 74 over 2^28 is 43.36667. With dividers 11 and 8 and a
// crystal of 114.285 MHz this gives 43.36667 * 114.285 / 88 = 56.32.
const Bytes kStartupImage = {0xE1, 0xC2, 0xB5, 0xDD, 0xE2, 0x74};

// Fixture for one console and one emulated synthesizer. GoogleTest builds a fresh fixture per
// test, so edits, report and error list start anew, while the emulated bus is shared state behind
// free functions and has to be reset by hand. Tests work the controls and then look at three
// places: the report, platform.errors and the transfers the bus logged.
class Console : public ::testing::Test {
protected:
    // The bus is reset before the device is plugged in, or the reset would act on the new device
    // too. OnCreate comes last and fills the edits whose first values the tests rely on, such as
    // 56.320000 as the frequency and 55 as the I²C address.
    void SetUp() override {
        usbsim::reset();
        synth = usbsim::plugSynthesizer();
        console.OnCreate();
    }
    // The window is closed before the wire is checked, because closing ends a key poll that is
    // still running and gives back its handle. A test may therefore end in the middle of a poll.
    void TearDown() override {
        console.window.close();
        ExpectTidyWire();
    }

    std::string Result() const { return console.resultLabel.caption(); }

    // The lines an action adds to the report.
    std::vector<std::string> LinesAddedBy(const std::function<void()>& act) {
        // Only the line count is remembered, so the result is right as long as an action appends.
        // For an action that clears the report, read the report directly instead.
        const std::size_t before = console.report.lines().size();
        act();
        const std::vector<std::string>& lines = console.report.lines();
        EXPECT_GE(lines.size(), before) << "earlier lines are kept";
        // EXPECT_GE lets the function go on after a failure, so the start is capped at the present
        // size: had 5 lines shrunk to 2, the range would be empty instead of starting past the
        // end.
        return {lines.begin() + std::min(before, lines.size()), lines.end()};
    }

    // Sets the emulated chip's registers, as a test of decoding needs.
    void ChipHolds(const Bytes& image) {
        // The array has no initial values and the copy takes its length from the image, so the
        // image must have exactly six bytes.
        std::array<std::uint8_t, 6> registers;
        std::copy(image.begin(), image.end(), registers.begin());
        synth->setRegisters(registers);
        // Clearing the log last lets a test count transfers from here on. Call this before the
        // action under test, never between the action and its checks.
        usbsim::clearTransfers();
    }

    // Declaration order matters: members are built from top to bottom and destroyed in reverse, so
    // the platform exists before the dispatcher that is given it, and the dispatcher before the
    // console.
    FakePlatform platform;
    ui::Dispatcher dispatcher{platform, "Moravel"};
    TestConsole console{dispatcher};
    // Set in SetUp. A derived fixture that replaces SetUp without calling this one leaves it null,
    // and ChipHolds cannot be used there.
    std::shared_ptr<usbsim::Synthesizer> synth;
};

// Pins the state after OnCreate with no control touched. Other tests build on these values: the
// length 01 makes a plain send one byte long, and the first data edit makes that byte 02.
TEST_F(Console, CreationFillsTheEditsAndTheResultLine) {
    EXPECT_EQ(console.window.caption(), "Moravel");
    EXPECT_EQ(console.window.clientWidth(), 734);
    EXPECT_EQ(console.window.clientHeight(), 519);
    EXPECT_EQ(Result(), "No transfer yet");
    EXPECT_EQ(console.dataFields[0].text(), "02");
    for (ui::Edit* e : {&console.dataFields[1], &console.dataFields[2], &console.dataFields[3],
                        &console.dataFields[4], &console.dataFields[5], &console.dataFields[6],
                        &console.dataFields[7]})
        EXPECT_EQ(e->text(), "00") << e->name();
    EXPECT_EQ(console.lengthField.text(), "01");
    EXPECT_EQ(console.productName, "VELKOR-I2C");
    EXPECT_FALSE(console.keyPollTimer.enabled());
    for (const ui::Shape* shape : {&console.keyBit1Indicator, &console.keyBit5Indicator}) {
        const ui::Color brush = shape->brush();
        // Equal red, green and blue means some shade of grey, whichever it is. Lime or red would
        // claim a key state before a key byte has been read.
        EXPECT_TRUE(brush.r == brush.g && brush.g == brush.b) << shape->name() << ": grey until read";
    }
    EXPECT_EQ(console.keyBit1Label.caption(), "0x02");
    EXPECT_EQ(console.keyBit5Label.caption(), "CW key");
    // Creating the console must not touch the bus; the device is looked up when an action needs
    // it.
    EXPECT_TRUE(usbsim::transfers().empty());
}

// --- raw transfers -------------------------------------------------------------

TEST_F(Console, TransferToDeviceSendsTheDataEditsUpToTheLength) {
    struct Case {
        std::string length;
        std::string e0;
        std::string e1;
        Bytes sent;
        std::string listed;
    };
    const Case cases[] = {
        {"01", "02", "00", {0x02}, "Sent 1 byte: 02"},
        {"2", "1FF", "12", {0xFF, 0x12}, "Sent 2 bytes: FF 12"},
        {"0", "34", "00", {}, "Sent 0 bytes"},
        {"8", "0", "0", Bytes(8, 0), "Sent 8 bytes: 00 00 00 00 00 00 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // The log is emptied per case so that the count of three below covers this click alone.
        // The two string reads belong to finding the device by its names and happen again on each
        // click, as no handle is kept between actions.
        usbsim::clearTransfers();
        console.lengthField.setText(c.length);
        console.dataFields[0].setText(c.e0);
        console.dataFields[1].setText(c.e1);
        const auto added = LinesAddedBy([&] { console.transferToDeviceButton.click(); });
        ASSERT_EQ(usbsim::transfers().size(), 3u) << "two string reads, then the request";
        const usbsim::ControlTransfer& t = usbsim::transfers().back();
        EXPECT_EQ(t.requestType, 0x40);
        EXPECT_EQ(t.request, 0x03);
        EXPECT_EQ(t.value, 0);
        EXPECT_EQ(t.index, 0);
        EXPECT_EQ(t.length, static_cast<int>(c.sent.size()));
        EXPECT_EQ(t.timeout, 5000);
        EXPECT_EQ(t.data, c.sent);
        ASSERT_EQ(added.size(), 3u);
        EXPECT_EQ(added[0], "--- Data to the device: request 03, value 00, index 00");
        EXPECT_EQ(added[1], c.listed);
        // The emulated firmware refuses request 3: the failure is listed too.
        const std::string returned = std::to_string(t.result);
        // Only the start of the line is compared, since a failed transfer has the error text after
        // the number. rfind with position 0 can match nowhere but at the start.
        EXPECT_EQ(added[2].rfind("Return value: " + returned, 0), 0u) << added[2];
        EXPECT_EQ(Result(), "Last transfer returned " + returned);
    }
    // A transfer the device refuses is a result, not an error box. Boxes are for input that cannot
    // be read and for a device that cannot be found.
    EXPECT_TRUE(platform.errors.empty());
}

// Input is converted before the device is opened. The hex edits are parsed with a leading $, which
// therefore shows in the messages, even alone for an empty edit; the frequency is decimal and has
// none.
TEST_F(Console, EditsThatAreNotHexStopBeforeTheDevice) {
    struct Case {
        ui::Edit* edit;
        std::string text;
        ui::Button* button;
        std::string message;
    };
    // Each row breaks one edit. 123456789 has nine hex digits and does not fit 32 bits. The g
    // stands in the eighth data edit while the length is 01, which shows that all eight edits are
    // converted even when one byte would be sent. The length 9 is valid hex but exceeds the eight
    // edits there are. The frequency takes a point, not a comma.
    const Case cases[] = {
        {&console.requestField, "", &console.transferToHostButton,
         "'$' is not a valid integer value"},
        {&console.valueField, "0x10", &console.transferToHostButton,
         "'$0x10' is not a valid integer value"},
        {&console.indexField, "123456789", &console.transferToDeviceButton,
         "'$123456789' is not a valid integer value"},
        {&console.dataFields[7], "g", &console.transferToDeviceButton,
         "'$g' is not a valid integer value"},
        {&console.lengthField, "9", &console.transferToDeviceButton,
         "Length 9 is more than the 8 data bytes that can be sent"},
        {&console.i2cAddressField, "5 5", &console.readRegistersButton,
         "'$5 5' is not a valid integer value"},
        {&console.frequencyField, "56,32", &console.setByValueButton,
         "'56,32' is not a valid floating point value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The old text is put back at the end of the round. Otherwise the bad edit would still be
        // there in the next round and its message could come first.
        const std::string kept = c.edit->text();
        platform.errors.clear();
        usbsim::clearTransfers();
        c.edit->setText(c.text);
        c.button->click();
        EXPECT_EQ(platform.errors, std::vector<std::string>{c.message});
        EXPECT_EQ(platform.errorTitles.back(), "Moravel");
        // Not even the string reads of the device search may appear in the log.
        EXPECT_TRUE(usbsim::transfers().empty()) << "the device is not opened";
        EXPECT_TRUE(console.report.lines().empty()) << "nothing listed";
        c.edit->setText(kept);
    }
}

// Reading asks for six bytes whatever the length edit says. Three clicks show a full, a short and
// a stalled answer, and the report keeps three lines for each: the header, the bytes received and
// the return value.
TEST_F(Console, TransferToHostListsTheAnswersBytesCountAndReturnValue) {
    ChipHolds(kStartupImage);
    console.requestField.setText("3f");
    console.valueField.setText("55");
    console.transferToHostButton.click();
    const usbsim::ControlTransfer& t = usbsim::transfers().back();
    EXPECT_EQ(t.requestType, 0xC0);
    EXPECT_EQ(t.request, 0x3F);
    EXPECT_EQ(t.value, 0x55);
    EXPECT_EQ(t.length, 6);
    EXPECT_EQ(Result(), "Last transfer returned 6");

    // A short answer lists what came; a stalled request nothing, and why.
    synth->failTransfers(TransferFault::Short, {.request = 0x3F, .count = 1, .delivered = 1});
    console.transferToHostButton.click();
    console.requestField.setText("99");
    console.transferToHostButton.click();
    const int stalled = usbsim::transfers().back().result;
    ASSERT_LT(stalled, 0);
    const std::vector<std::string> lines = console.report.lines();
    ASSERT_EQ(lines.size(), 9u) << "every answer is kept";
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6),
              (std::vector<std::string>{"--- Data from the device: request 3F, value 55, index 00",
                                        "Received 6 of 6 bytes: E1 C2 B5 DD E2 74",
                                        "Return value: 6",
                                        "--- Data from the device: request 3F, value 55, index 00",
                                        "Received 1 of 6 bytes: E1", "Return value: 1"}));
    EXPECT_EQ(lines[6], "--- Data from the device: request 99, value 55, index 00");
    EXPECT_EQ(lines[7], "Received 0 of 6 bytes");
    const std::string failed = "Return value: " + std::to_string(stalled) + " (";
    EXPECT_EQ(lines[8].substr(0, failed.size()), failed) << lines[8];
    // The prefix ends with the opening parenthesis. An empty text would leave just the closing
    // one, a single character, so more than one character beyond the prefix proves that words are
    // there.
    EXPECT_GT(lines[8].size(), failed.size() + 1) << "libusb's words for the failure";
    EXPECT_EQ(Result(), "Last transfer returned " + std::to_string(stalled));
    EXPECT_TRUE(platform.errors.empty()) << "failed transfers are not boxed";
}

// After the clearing the next transfer lists three lines and not six, so the earlier lines are
// gone from the report's contents and not just from view.
TEST_F(Console, ClearEmptiesTheReport) {
    console.transferToHostButton.click();
    ASSERT_FALSE(console.report.lines().empty());
    console.clearReportButton.click();
    EXPECT_TRUE(console.report.lines().empty());
    console.transferToHostButton.click();
    EXPECT_EQ(console.report.lines().size(), 3u);
}

// The name is put into the message as plain text. Were it used as a format string, %d would be
// replaced. The edit also updates productName as soon as its text changes, before any button is
// clicked.
TEST_F(Console, AProductNameIsQuotedAsTyped) {
    console.deviceNameField.setText("50%d \"x\"");
    EXPECT_EQ(console.productName, "50%d \"x\"");
    console.transferToHostButton.click();
    EXPECT_EQ(platform.errors,
              std::vector<std::string>{
                  "Could not find USB device \"50%d \"x\"\" with vid=$16C0 and pid=$5DC !"});
}

// --- SI570 register tools ------------------------------------------------------

TEST_F(Console, SetFreqByRegistersListsAndSendsTheImage) {
    console.setByRegistersButton.click();
    EXPECT_EQ(console.report.lines(),
              (std::vector<std::string>{"--- Set by registers: 56.320000 MHz",
                                        "Register 7 = E1 Hex", "Register 8 = C2 Hex",
                                        "Register 9 = B5 Hex", "Register 10 = DD Hex",
                                        "Register 11 = E2 Hex", "Register 12 = 74 Hex",
                                        "----------------------------", "RFREQ   = 43.366671041694",
                                        "N1      = 7", "HS_DIV  = 7",
                                        "Sent 6 bytes: E1 C2 B5 DD E2 74", "Return value: 6"}));
    const auto sent = Requests(Request::SET_REGISTERS);
    ASSERT_EQ(sent.size(), 1u);
    // The low byte of wValue is the I²C address 55 from its edit. Reads send 0x55 alone, writes of
    // a frequency 0x0755.
    EXPECT_EQ(sent[0].value, 0x0755);
    EXPECT_EQ(sent[0].data, kStartupImage);
    EXPECT_EQ(Result(), "Last transfer returned 6");
}

// Codes are not divider values: HS_DIV code 0 divides by 4, 1 by 5 and 7 by 11, and N1 divides by
// its code plus one. The output times both dividers is the oscillator frequency, which has to stay
// inside the chip's range.
TEST_F(Console, TheDividerSearchAcrossTheRange) {
    struct Case {
        std::string mhz;
        int hsDivCode;  // -1: not supported
        int n1Code;
    };
    // 125 * 4 * 10 and 125 * 5 * 8 are both 5000 MHz, so the first row also pins which pair wins.
    // 1417 * 4 * 1 = 5668 is still accepted. 3.45 * 11 * 128 = 4857.6 is accepted with the largest
    // dividers, while 3.44 gives 4843.52, which is too low, and no larger divider is left.
    const Case cases[] = {
        {"125", 0, 9}, {"1000", 1, 0}, {"1417", 0, 0}, {"3.45", 7, 127},
        {"3.44", -1, 0}, {"3", -1, 0}, {"-7", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mhz);
        usbsim::clearTransfers();
        console.frequencyField.setText(c.mhz);
        const auto added = LinesAddedBy([&] { console.setByRegistersButton.click(); });
        // An unsupported frequency ends in a report line, not in a box, and before the device is
        // opened: the log lacks even the string reads.
        if (c.hsDivCode < 0) {
            EXPECT_EQ(added, (std::vector<std::string>{"--- Set by registers: " + c.mhz + " MHz",
                                                       "frequency not supported within spec"}));
            EXPECT_TRUE(usbsim::transfers().empty());
            continue;
        }
        // Thirteen lines: the header, six registers, the rule, RFREQ, N1, HS_DIV, the bytes sent
        // and the return value. The indexes 9 and 10 below follow from this order.
        ASSERT_EQ(added.size(), 13u);
        EXPECT_EQ(added[9], "N1      = " + std::to_string(c.n1Code));
        EXPECT_EQ(added[10], "HS_DIV  = " + std::to_string(c.hsDivCode));
        ASSERT_EQ(Requests(Request::SET_REGISTERS).size(), 1u);
    }
    console.frequencyField.setText("0");
    usbsim::clearTransfers();
    console.setByRegistersButton.click();
    // Zero fails in the computation itself and is boxed, unlike 3 or -7. As the list was not
    // cleared in the loop, the comparison also shows that the cases above raised no box.
    EXPECT_EQ(platform.errors, std::vector<std::string>{"Floating point division by zero"});
    EXPECT_TRUE(usbsim::transfers().empty());
}

// The inverse of the set test. N1 and HS_DIV are the codes, nN1 and nHS_DIV the dividers. The
// frequency is 114.285 * RFREQ / (8 * 11); it misses 56.32 by about 1.4 Hz per GHz-sized step of
// nothing more than the 28-bit fraction.
TEST_F(Console, ReadRegistersDecodesTheAnswer) {
    ChipHolds(kStartupImage);
    console.readRegistersButton.click();
    EXPECT_EQ(
        console.report.lines(),
        (std::vector<std::string>{
            "--- Read registers at I²C address 55",
            "Received 6 of 6 bytes: E1 C2 B5 DD E2 74", "Return value: 6", "Register 7 = E1 Hex", "Register 8 = C2 Hex", "Register 9 = B5 Hex",
            "Register 10 = DD Hex", "Register 11 = E2 Hex", "Register 12 = 74 Hex",
            "----------------------------", "RFREQ   = 43.3666710406542", "N1      = 7",
            "nN1     = 8", "HS_DIV  = 7", "nHS_DIV = 11", "frequency = 56.3199999986496 MHz"}));
    EXPECT_EQ(Requests(0x3F).back().value, 0x55);
    EXPECT_EQ(Result(), "Last transfer returned 6");

    // A code without a divider decodes as -1, and the frequency turns negative.
    ChipHolds({0x81, 0xC2, 0xB5, 0xDD, 0xE2, 0x74});
    const auto added = LinesAddedBy([&] { console.readRegistersButton.click(); });
    ASSERT_EQ(added.size(), 16u);
    EXPECT_EQ(added[14], "nHS_DIV = -1");
    EXPECT_EQ(added[15].substr(0, 13), "frequency = -");
}

// Setting by value first gives the firmware an image to answer with. The request is 3E, not the 3F
// that reads the chip, but the answer is decoded by the same sixteen lines.
TEST_F(Console, ReadCalcRegistersAsksTheFirmwaresImage) {
    console.setByValueButton.click();  // the firmware computes the image of 56.32 MHz
    const auto added = LinesAddedBy([&] { console.readCalcRegistersButton.click(); });
    const auto reads = Requests(0x3E);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].value, 0x55);
    ASSERT_EQ(added.size(), 16u);
    EXPECT_EQ(added[0], "--- Read computed image at I²C address 55");
    EXPECT_EQ(added[3], "Register 7 = E1 Hex");
}

// The word is little-endian with 21 fraction bits: 56.32 * 2^21 = 118111600.64, rounded to
// 118111601 = 0x070A3D71. The firmware works out the registers from it, which the last check
// confirms in the emulated device.
TEST_F(Console, SetFreqByValueSendsTheFixedPointWord) {
    console.setByValueButton.click();
    const auto sent = Requests(Request::SET_FREQUENCY_VALUE);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value, 0x0755);
    EXPECT_EQ(sent[0].data, (Bytes{0x71, 0x3D, 0x0A, 0x07}));
    EXPECT_EQ(Result(), "Last transfer returned 4");
    // One pause of 50 ms belongs to this action. The fake platform records it instead of waiting.
    EXPECT_EQ(platform.sleeps, std::vector<int>{50});
    EXPECT_EQ(console.report.lines(),
              (std::vector<std::string>{"--- Set by value: 56.320000 MHz",
                                        "Sent 4 bytes: 71 3D 0A 07", "Return value: 4"}));
    EXPECT_EQ(synth->calculatedRegisters()[0], 0xE1) << "the firmware computed it";
}

// With 21 fraction bits 32 bits reach just below 2048, and the check must hold after rounding:
// 2047.9999999 * 2^21 lies 0.21 below 2^32 and would round up to it, overflowing the word.
// 2047.9999997 lies 0.63 below and rounds to FFFFFFFF, the largest word.
TEST_F(Console, SetFreqByValueSendsNothingTheWordCannotCarry) {
    for (const char* typed : {"0", "-56.32", "2048", "2047.9999999", "1E300"}) {
        SCOPED_TRACE(typed);
        usbsim::clearTransfers();
        console.frequencyField.setText(typed);
        EXPECT_EQ(LinesAddedBy([&] { console.setByValueButton.click(); }),
                  (std::vector<std::string>{
                      "--- Set by value: " + std::string(typed) + " MHz",
                      "frequency not sent: it must lie above 0 and below 2048 MHz"}));
        EXPECT_TRUE(Requests(Request::SET_FREQUENCY_VALUE).empty());
        EXPECT_TRUE(platform.errors.empty());
    }
    console.frequencyField.setText("2047.9999997");
    console.setByValueButton.click();
    const auto sent = Requests(Request::SET_FREQUENCY_VALUE);
    ASSERT_EQ(sent.size(), 1u) << "the largest word still goes";
    EXPECT_EQ(sent[0].data, (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

// The crystal is 114.285 * typed / read. With the startup image 50 gives about 101.5 and 60 about
// 121.8, both outside 110 to 120. A negative frequency, typed or read, gives a negative crystal
// and is refused by the same check. The read has taken place by then, so its lines are listed and
// the handle has to be closed on this path too.
TEST_F(Console, CalibrateCrystalSendsNoCrystalOutsideTheSi570s) {
    struct Case {
        Bytes registers;
        const char* typed;
    };
    const Case cases[] = {
        {kStartupImage, "50"},       // 101.5 MHz
        {kStartupImage, "60"},       // 121.8 MHz
        {kStartupImage, "-56.32"},
        {{0x81, 0xC2, 0xB5, 0xDD, 0xE2, 0x74}, "56.32"},  // no divider: read below 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ChipHolds(c.registers);
        console.frequencyField.setText(c.typed);
        const auto lines = LinesAddedBy([&] { console.calibrateButton.click(); });
        ASSERT_EQ(lines.size(), 7u);
        EXPECT_EQ(lines[5].rfind("calculated crystal frequency = ", 0), 0u) << lines[5];
        EXPECT_EQ(lines[6], "crystal frequency not sent: it must lie between 110 and 120 MHz");
        EXPECT_EQ(Requests(Request::READ_REGISTERS).size(), 1u);
        EXPECT_TRUE(Requests(Request::SET_CRYSTAL).empty());
        EXPECT_EQ(usbsim::openHandleCount(), 0) << "the device is closed";
        EXPECT_TRUE(platform.errors.empty());
    }
}

// The output is measured by hand and typed in; the ratio to the frequency decoded from the
// registers corrects the crystal. The word has 24 fraction bits: 114.285 * 2^24 rounds to
// 0x7248F5C3, sent low byte first.
TEST_F(Console, CalibrateCrystalSendsTheCrystalWithTheReadsResult) {
    ChipHolds(kStartupImage);
    console.frequencyField.setText("56.32");
    console.calibrateButton.click();
    EXPECT_EQ(console.report.lines(),
              (std::vector<std::string>{"--- Calibrate crystal: the output measures 56.32 MHz",
                                        "Received 6 of 6 bytes: E1 C2 B5 DD E2 74",
                                        "Return value: 6",
                                        "frequency read = 56.3199999986496 MHz",
                                        "actual frequency = 56.32 MHz",
                                        "calculated crystal frequency = 114.28500000274 MHz",
                                        "Sent 4 bytes: C3 F5 48 72", "Return value: 4"}));
    const auto read = Requests(Request::READ_REGISTERS);
    const auto sent = Requests(Request::SET_CRYSTAL);
    ASSERT_EQ(read.size(), 1u);
    ASSERT_EQ(sent.size(), 1u);
    // The write carries the return value of the read in wValue, 6 for a full answer. The short
    // read below shows that it is passed on and not a constant.
    EXPECT_EQ(sent[0].value, read[0].result);
    EXPECT_EQ(sent[0].data, (Bytes{0xC3, 0xF5, 0x48, 0x72}));
    EXPECT_EQ(Result(), "Last transfer returned 4");
    // One step of the word is 2^-24, about 6e-8 MHz, so rounding costs at most half of that and
    // the tolerance of 1e-7 covers it.
    EXPECT_NEAR(synth->firmwareCrystalMHz(), 114.285, 1e-7);

    // Three bytes answered: wValue says 3.
    synth->failTransfers(TransferFault::Short, {.request = 0x3F, .delivered = 3});
    usbsim::clearTransfers();
    console.calibrateButton.click();
    EXPECT_EQ(Requests(Request::SET_CRYSTAL)[0].value, 3);
}

// Here the frequency is converted after the read, unlike for the set buttons. The five lines are
// therefore the same in all cases: the header, the two of the read, the frequency read and the
// actual one. The error comes before the crystal line, and the handle must be closed although the
// action is cut off.
TEST_F(Console, CalibrateCrystalStopsBeforeWritingWhenItCannotCompute) {
    struct Case {
        const char* what;
        std::string frequency;
        bool zeroAnswer;
        std::string message;
        std::size_t lines;
    };
    const Case cases[] = {
        {"unreadable frequency", "fifty", false, "'fifty' is not a valid floating point value", 5},
        {"zero frequency", "0", false, "Floating point division by zero", 5},
        {"nothing read", "56.32", true, "Floating point division by zero", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform.errors.clear();
        ChipHolds(kStartupImage);
        if (c.zeroAnswer) synth->failTransfers(TransferFault::Short, {.request = 0x3F, .count = 1});
        console.frequencyField.setText(c.frequency);
        const auto added = LinesAddedBy([&] { console.calibrateButton.click(); });
        EXPECT_EQ(platform.errors, std::vector<std::string>{c.message});
        EXPECT_EQ(added.size(), c.lines);
        EXPECT_TRUE(Requests(Request::SET_CRYSTAL).empty()) << "nothing written";
        EXPECT_EQ(usbsim::openHandleCount(), 0) << "the device is closed";
    }
}

TEST_F(Console, TheStartupToggleSendsTheAddressThenFactory) {
    console.startupModeButton.click();
    EXPECT_TRUE(console.startupModeButton.down());
    EXPECT_EQ(console.startupModeButton.caption(), "Power-up: last used");
    console.startupModeButton.click();
    EXPECT_EQ(console.startupModeButton.caption(), "Power-up: factory");
    EXPECT_EQ(console.report.lines()[0], "--- Power-up: last used");
    EXPECT_EQ(console.report.lines()[3], "--- Power-up: factory");
    const auto sent = Requests(Request::SET_STARTUP_MODE);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].value, 0x55);
    EXPECT_EQ(sent[1].value, 0xFF);
    EXPECT_EQ(sent[0].requestType, 0xC0);
    EXPECT_EQ(synth->eeprom()[6], 0xFF);
    EXPECT_FALSE(console.keyPollButton.down()) << "the toggles are independent";
}

// --- key and line monitor ------------------------------------------------------

TEST_F(Console, TheKeyPollShowsEachKeyByte) {
    console.keyPollButton.click();
    EXPECT_EQ(console.keyPollButton.caption(), "Stop polling");
    EXPECT_TRUE(console.keyPollTimer.enabled());
    EXPECT_EQ(console.keyPollTimer.interval(), 10);
    EXPECT_EQ(usbsim::openHandleCount(), 1) << "one handle for the whole poll";

    struct Case {
        std::uint8_t key;
        ui::Color bit1Indicator, bit5Indicator;
        std::string status;
    };
    // The rows cover both bits set, each alone, and neither. DD has six bits set, but neither 0x02
    // nor 0x20, so it shows that the other bits do not light an indicator.
    const Case cases[] = {
        {0x22, ui::Lime, ui::Lime, "CW key input: 0x22 (34)"},
        {0x02, ui::Lime, ui::Red, "CW key input: 0x02 (2)"},
        {0x20, ui::Red, ui::Lime, "CW key input: 0x20 (32)"},
        {0xDD, ui::Red, ui::Red, "CW key input: 0xDD (221)"},
    };
    std::vector<std::uint8_t> script;
    for (const Case& c : cases) script.push_back(c.key);
    // The script is set after the poll has started, and the scan count is taken after it as well,
    // so the search made at the start is not counted against the ticks.
    synth->setKeyScript(script);
    const int scans = usbsim::busScanCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.key));
        const int repaints = console.window.repaints();
        console.keyPollTimer.fire();
        EXPECT_EQ(console.keyBit1Indicator.brush(), c.bit1Indicator);
        EXPECT_EQ(console.keyBit5Indicator.brush(), c.bit5Indicator);
        EXPECT_EQ(console.statusBar.text(), c.status);
        EXPECT_TRUE(console.report.lines().empty()) << "no line per tick";
        EXPECT_EQ(console.window.repaints(), repaints + 1);
    }
    EXPECT_EQ(usbsim::busScanCount(), scans) << "no search per tick";
    EXPECT_EQ(console.keyBit5Indicator.caption(), "Key input 0x20 (CW key): low");

    // A device that does not answer: 00, both red, and the poll goes on.
    synth->failTransfers(TransferFault::Short, {.request = Request::READ_KEY, .count = 1});
    // Both entries are 22, so the tick after the fault shows 22 whether or not the failed read
    // used one up.
    synth->setKeyScript({0x22, 0x22});
    console.keyPollTimer.fire();
    EXPECT_EQ(console.keyBit1Indicator.brush(), ui::Red);
    EXPECT_EQ(console.statusBar.text(), "CW key input: 0x00 (0)");
    console.keyPollTimer.fire();
    EXPECT_EQ(console.statusBar.text(), "CW key input: 0x22 (34)");

    console.keyPollButton.click();
    EXPECT_EQ(console.keyPollButton.caption(), "Poll the key inputs");
    EXPECT_FALSE(console.keyPollTimer.enabled());
    EXPECT_EQ(usbsim::openHandleCount(), 0);
    console.keyPollButton.click();
    EXPECT_EQ(usbsim::openHandleCount(), 1) << "a fresh handle for a new poll";
    console.keyPollButton.click();
}

// The button goes down before the device is looked for, so a failed start leaves it down with the
// old caption, no timer and a null handle. The second click must cope with that state: it lets the
// button up and adds no second error.
TEST_F(Console, AFailedPollStartLeavesTheButtonDownAndNothingOpen) {
    usbsim::unplug(*synth);
    console.keyPollButton.click();
    EXPECT_EQ(platform.errors.size(), 1u);
    EXPECT_TRUE(console.keyPollButton.down());
    EXPECT_EQ(console.keyPollButton.caption(), "Poll the key inputs");
    EXPECT_FALSE(console.keyPollTimer.enabled());
    EXPECT_EQ(console.keyPollHandle, nullptr);
    console.keyPollButton.click();
    EXPECT_FALSE(console.keyPollButton.down());
    EXPECT_EQ(platform.errors.size(), 1u) << "letting it up closes nothing and says nothing";
}

// The timer must stop along with the handle, as a later tick would read through a closed one.
TEST_F(Console, ClosingTheWindowDuringAPollClosesItsHandle) {
    console.window.show();
    console.keyPollButton.click();
    ASSERT_EQ(usbsim::openHandleCount(), 1);
    EXPECT_TRUE(console.window.close());
    EXPECT_EQ(usbsim::openHandleCount(), 0);
    EXPECT_FALSE(console.keyPollTimer.enabled());
}

// The answer to this request begins with the key byte, so a click on the check box also refreshes
// both indicators without a poll: 20 is bit 5 set and bit 1 clear.
TEST_F(Console, TheRxTxLineFollowsTheCheckBox) {
    synth->setKeyBits(0x20);
    console.rxTxCheckBox.click();
    EXPECT_EQ(synth->rxTxLevel(), 1);
    EXPECT_EQ(Requests(Request::SET_RXTX_LEVEL).back().value, 1);
    EXPECT_EQ(console.keyBit1Indicator.brush(), ui::Red);
    EXPECT_EQ(console.keyBit5Indicator.brush(), ui::Lime);
    ASSERT_EQ(console.report.lines().size(), 3u);
    EXPECT_EQ(console.report.lines()[0], "--- RX/TX line: 1");
    EXPECT_EQ(console.report.lines()[1].substr(0, 22), "Received 6 of 6 bytes:");
    // The text up to the colon is 22 characters long, so the next three are the space and the
    // first byte.
    EXPECT_EQ(console.report.lines()[1].substr(22, 3), " 20") << "the key byte first";
    console.rxTxCheckBox.click();
    EXPECT_EQ(Requests(Request::SET_RXTX_LEVEL).back().value, 0);
    EXPECT_EQ(synth->rxTxLevel(), 0);
}

TEST_F(Console, TheBusReportFollowsEarlierLines) {
    console.report.add("an old line");
    console.busReportButton.click();
    ASSERT_GE(console.report.lines().size(), 4u);
    EXPECT_EQ(console.report.lines()[0], "an old line");
    EXPECT_EQ(console.report.lines()[1], "--- USB devices");
    EXPECT_EQ(console.report.lines()[2], "bus/device  idVendor/idProduct");
    EXPECT_EQ(console.report.lines()[3], "001/001     0x16C0/0x05DC");
}

// --- one of several synthesizers -----------------------------------------------

class ConsoleWithTwo : public Console {
protected:
    // Replaces the base SetUp without calling it, so synth stays null and tests use first and
    // second. Both are plugged in before OnCreate; the base TearDown still applies.
    void SetUp() override {
        usbsim::reset();
        first = usbsim::plugSynthesizer("001", {.serial = "A1B2"});
        second = usbsim::plugSynthesizer("002", {.crystalMHz = 114.2871, .serial = "C3D4"});
        console.OnCreate();
    }

    // The devices sent anything but a descriptor read: finding a synthesizer
    // reads every candidate's strings, driving it is all else.
    static std::set<std::string> Driven() {
        std::set<std::string> devices;
        for (const auto& t : usbsim::transfers())
            if (t.request != Request::GET_DESCRIPTOR) devices.insert(t.device);
        return devices;
    }

    std::shared_ptr<usbsim::Synthesizer> first, second;
};

// The console is passed in as an argument because the table stands outside the fixture and is
// shared by tests that each have their own console.
struct Action {
    const char* name;
    std::function<void(TestConsole&)> run;
};

// Every control that reaches the device, as the operator works it; the key
// monitor polls once while it runs.
const Action kActions[] = {
    {"data to host", [](TestConsole& c) { c.transferToHostButton.click(); }},
    {"data to device", [](TestConsole& c) { c.transferToDeviceButton.click(); }},
    {"read SI570 registers", [](TestConsole& c) { c.readRegistersButton.click(); }},
    {"read calc registers", [](TestConsole& c) { c.readCalcRegistersButton.click(); }},
    {"set freq by registers", [](TestConsole& c) { c.setByRegistersButton.click(); }},
    {"set freq by value", [](TestConsole& c) { c.setByValueButton.click(); }},
    {"cal on startup freq", [](TestConsole& c) { c.calibrateButton.click(); }},
    {"startup toggle", [](TestConsole& c) { c.startupModeButton.click(); }},
    {"RXTX level", [](TestConsole& c) { c.rxTxCheckBox.click(); }},
    {"key monitor",
     [](TestConsole& c) {
         c.keyPollButton.click();
         // When the start failed there is no handle to poll with, so the tick is skipped. The
         // second click is made either way and leaves the button up for the next round.
         if (c.keyPollTimer.enabled()) c.keyPollTimer.fire();
         c.keyPollButton.click();
     }},
};

// Runs the whole table against four choices, the last one naming a device by bus/device instead of
// by serial number. Expecting exactly one name catches both a request to the wrong device and an
// action that sent nothing.
TEST_F(ConsoleWithTwo, EveryDeviceActionReachesOnlyTheChosenSynthesizer) {
    struct Choice {
        std::string serial;
        usbsim::Synthesizer& chosen;
    };
    // Empty is the first found, as with one synthesizer.
    const Choice choices[] = {{"C3D4", *second}, {"A1B2", *first}, {"", *first},
                              {"002/001", *second}};
    for (const Choice& choice : choices) {
        console.serialNumberBox.edited(choice.serial);
        for (const Action& action : kActions) {
            SCOPED_TRACE("'" + choice.serial + "' " + action.name);
            usbsim::clearTransfers();
            action.run(console);
            EXPECT_EQ(Driven(), std::set<std::string>{choice.chosen.name()});
            EXPECT_EQ(usbsim::openHandleCount(), 0);
        }
    }
    // The text after the check is evaluated only when the check fails, so front is not called on
    // an empty list.
    EXPECT_TRUE(platform.errors.empty()) << platform.errors.front();
}

// Of the five devices attached, 003 is left out because its product name differs from the device
// name. The escape character in the serial number of 005 cannot be typed, so the entry falls back
// to bus/device, as it does for the empty one of 004.
TEST_F(ConsoleWithTwo, TheBusReportOffersTheSynthesizersOfTheDeviceName) {
    usbsim::plugSynthesizer("003", {.product = "OTHER-I2C", .serial = "E5F6"});
    usbsim::plugSynthesizer("004", {.serial = ""});
    usbsim::plugSynthesizer("005", {.serial = "G7\x1B[2J"});
    console.serialNumberBox.edited("typed");
    console.busReportButton.click();
    EXPECT_EQ(console.serialNumberBox.items(),
              (std::vector<std::string>{"A1B2", "C3D4", "004/001", "005/001"}))
        << "by serial number, else (none, or one no key types and the list would show raw) "
           "by bus/device";
    EXPECT_EQ(console.serialNumberBox.text(), "typed") << "what was typed stays";
    EXPECT_EQ(console.serialNumberBox.itemIndex(), -1);

    console.serialNumberBox.select(1);
    EXPECT_EQ(console.serialNumberBox.text(), "C3D4");
    EXPECT_EQ(console.serialNumber, "C3D4");
    usbsim::clearTransfers();
    console.readRegistersButton.click();
    EXPECT_EQ(Driven(), std::set<std::string>{second->name()});
    // The list is filled anew, and the entry that matches the text is selected again. Before, the
    // text matched none, hence the index -1.
    console.busReportButton.click();
    EXPECT_EQ(console.serialNumberBox.itemIndex(), 1) << "the chosen entry stays chosen";
    EXPECT_TRUE(platform.errors.empty());
}

// Exactly one box per action is expected. That includes the key monitor, whose second click has to
// stay silent after the failed start. The message lists what is attached, so the right number can
// be picked from it.
TEST_F(ConsoleWithTwo, AnUnknownSerialNumberSendsNothingAndSaysWhatIsAttached) {
    const std::string expected =
        "No synthesizer with the serial number \"Z9\". Attached (bus/device):\n"
        "  001/001 \"VELKOR-I2C\", serial number \"A1B2\"\n"
        "  002/001 \"VELKOR-I2C\", serial number \"C3D4\"";
    console.serialNumberBox.edited("Z9");
    for (const Action& action : kActions) {
        SCOPED_TRACE(action.name);
        platform.errors.clear();
        usbsim::clearTransfers();
        action.run(console);
        EXPECT_EQ(platform.errors, std::vector<std::string>{expected});
        EXPECT_EQ(platform.errorTitles.back(), "Moravel");
        // As the text is evaluated only on failure, the set then has at least one name and begin
        // can be read.
        EXPECT_TRUE(Driven().empty()) << "sent to " << *Driven().begin();
        EXPECT_FALSE(console.keyPollTimer.enabled());
    }
}

// The same serial number fails under one device name and works under the other, so both must
// match. The log is cleared before each read to keep the two searches apart.
TEST_F(ConsoleWithTwo, ASerialNumberOfAnotherDeviceNameIsNotTaken) {
    // The serial number chooses among the synthesizers with the device name.
    usbsim::plugSynthesizer("003", {.product = "OTHER-I2C", .serial = "E5F6"});
    console.serialNumberBox.edited("E5F6");
    usbsim::clearTransfers();
    console.readRegistersButton.click();
    ASSERT_EQ(platform.errors.size(), 1u);
    EXPECT_EQ(platform.errors[0].rfind("No synthesizer with the serial number \"E5F6\".", 0), 0u)
        << platform.errors[0];
    EXPECT_TRUE(Driven().empty());
    platform.errors.clear();
    console.deviceNameField.setText("OTHER-I2C");
    usbsim::clearTransfers();
    console.readRegistersButton.click();
    EXPECT_TRUE(platform.errors.empty());
    EXPECT_EQ(Driven(), std::set<std::string>{"003/001"});
}

}  // namespace
