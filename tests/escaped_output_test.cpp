// Texts from outside (a device's strings, file names, arguments) reach a
// person escaped: none moves the cursor, retitles the terminal or fakes a
// line, while what is matched and saved stays as it was given.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "common/NumberText.h"
#include "devicelink/DeviceDiscovery.h"
#include "setup/SetupDialog.h"
#include "support/DataHome.h"
#include "support/CliRun.h"
#include "support/FakePlatform.h"
#include "support/StoredCalibration.h"
#include "support/TempDir.h"
#include "support/TidyWire.h"
#include "testconsole/TestConsole.h"
#include "usbsim/UsbSim.h"

namespace {


// A serial number that retitles the terminal and clears it, and how it shows.
const std::string kSerial = "A\x1b]0;x\x07\x1b[2J";
// An escape takes the place of one control byte and the printable bytes around it stay: 0x1B shows
// as the four characters \x1B, 0x07 as \x07. The serial above has three such bytes, so it is nine
// characters longer when shown.
const std::string kSerialShown = "A\\x1B]0;x\\x07\\x1B[2J";

// The bytes of `text` that are neither printable ASCII nor `lineEnd`, as
// hex. Every outside text of these tests is ASCII apart from its control
// characters, so nothing else may reach a person.
std::string Unprintable(const std::string& text, const std::string& lineEnd = "") {
    std::string found;
    for (const char c : text) {
        // Where char is signed, a byte such as 0x9B is negative; the cast gives HexText a value
        // from 0 to 255.
        const auto byte = static_cast<unsigned char>(c);
        const bool printable = byte >= 0x20 && byte < 0x7F;
        // `lineEnd` is a set of permitted characters, not a suffix. With "\n" a newline passes and
        // an ESC is still reported; with the empty default even a newline is reported.
        if (!printable && lineEnd.find(c) == std::string::npos) found += HexText(byte, 2) + " ";
    }
    return found;
}

// --- kelvane-cli -------------------------------------------------------------

class EscapedCliOutput : public CliFixture {
protected:
    static void ExpectOnlyLineEnds(const Result& r) {
        // Comparing with an empty text, rather than asking for a bool, makes a failure list the
        // offending bytes in hex.
        EXPECT_EQ(Unprintable(r.out, "\n"), "") << r.out;
        EXPECT_EQ(Unprintable(r.err, "\n"), "") << r.err;
    }
    // Nothing but line ends on either stream, and `shown` on `stream`.
    static void ExpectShownEscaped(const Result& r, const std::string& stream,
                                   const std::string& shown) {
        // Both streams are checked for raw bytes, although `shown` is looked for on one of them.
        ExpectOnlyLineEnds(r);
        EXPECT_NE(stream.find(shown), std::string::npos) << stream;
    }
};

TEST_F(EscapedCliOutput, ListShowsEachDeviceStringEscapedOnItsOwnLine) {
    // `shown` is a fragment to be found in the listing, so a case spells out the string it is
    // about and not the whole line.
    struct Case {
        const char* what;
        usbsim::SynthesizerOptions options;
        std::string shown;
    };
    // Options a case leaves out keep their defaults, which is why the last one shows the product
    // VELKOR-I2C. In the second, the bytes C2 9B are the UTF-8 form of U+009B and are shown as one
    // \x9B. Its literal is split after \x9B because the compiler would otherwise read the 2 as a
    // further hex digit.
    const Case cases[] = {
        {"serial number", {.serial = kSerial}, "serial number \"" + kSerialShown + "\""},
        {"product, with an 8-bit CSI",
         {.product = "VELKOR\xC2\x9B" "2J\x1b[31m"},
         "\"VELKOR\\x9B2J\\x1B[31m\""},
        {"manufacturer that fakes a line",
         {.manufacturer = "M\r\nbus/device 009/009: x", .serial = "B2"},
         "\"M\\r\\nbus/device 009/009: x\" \"VELKOR-I2C\", serial number \"B2\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The bus is emptied for each case; a synthesizer left from the case before would add a
        // second line to the listing.
        usbsim::reset();
        usbsim::plugSynthesizer("001", c.options);
        const Result r = Run({"list"});
        EXPECT_EQ(r.status, ExitSuccess) << r.err;
        ExpectShownEscaped(r, r.out, c.shown);
        // A raw line end in the third case's manufacturer would make two lines here, the second
        // posing as another device. ExpectShownEscaped permits newlines, so it is this count that
        // rules that out.
        EXPECT_EQ(Lines(r.out).size(), 1u) << r.out;
        EXPECT_TRUE(r.out.starts_with("bus/device 001/001: ")) << r.out;
    }
}

TEST_F(EscapedCliOutput, ListMarksTheSynthesizerARawSerialNumberChooses) {
    usbsim::plugSynthesizer("001", {.serial = kSerial});
    usbsim::plugSynthesizer("002", {.serial = "C3D4"});
    // The argument is the raw serial number, as the device reports it. The escaped form is for
    // display and would match no device.
    const Result r = Run({"--device", kSerial, "list"});
    EXPECT_EQ(r.status, ExitSuccess) << r.err;
    ExpectShownEscaped(r, r.out, kSerialShown);
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    // The mark follows the escaped text on the line of the synthesizer that was matched by its raw
    // bytes; the other line must stay without it.
    EXPECT_TRUE(lines[0].ends_with("serial number \"" + kSerialShown + "\" (chosen)")) << lines[0];
    EXPECT_FALSE(lines[1].ends_with("(chosen)")) << lines[1];
}

TEST_F(EscapedCliOutput, MessagesThatEchoADeviceOrItsStringsShowThemEscaped) {
    // `said` is the whole of standard error, compared for equality, so an extra line or a second,
    // raw copy of a string fails the case.
    struct Case {
        const char* what;
        std::vector<std::string> serials;  // one synthesizer each, on buses 001, 002, ...
        Args args;
        int status;
        std::string said;  // on standard error
    };
    // The list of attached synthesizers that ends the first two messages; its serial number comes
    // from the device, not from the argument.
    const std::string attached =
        "  001/001 \"VELKOR-I2C\", serial number \"" + kSerialShown + "\"\n";
    // The first two choices match nothing, so the message echoes the argument as well as the
    // device's string. The third matches two synthesizers, and the message tells them apart by
    // bus/device, 001/001 and 002/001.
    const Case cases[] = {
        {"a choice that matches nothing, and what is attached",
         {kSerial},
         {"--device", "Z\x1b[2J\x07", "freq", "7"},
         ExitFailure,
         "kelvane-cli: No synthesizer with the serial number \"Z\\x1B[2J\\x07\". Attached "
         "(bus/device):\n" +
             attached},
        {"a serial number that fakes a line",
         {kSerial},
         {"--device", "Z\nkelvane-cli: fake", "freq", "7"},
         ExitFailure,
         "kelvane-cli: No synthesizer with the serial number \"Z\\nkelvane-cli: fake\". "
         "Attached (bus/device):\n" +
             attached},
        {"a serial number on two synthesizers",
         {kSerial, kSerial},
         {"--device", kSerial, "freq", "7"},
         ExitFailure,
         "kelvane-cli: The serial number \"" + kSerialShown +
             "\" is on several synthesizers (bus/device 001/001, 002/001): choose one by "
             "bus/device then.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::reset();
        // Index 0 goes on bus "001" and index 1 on "002", which the expected messages rely on. The
        // "00" prefix gives three digits for up to nine synthesizers.
        for (std::size_t i = 0; i < c.serials.size(); ++i)
            usbsim::plugSynthesizer("00" + std::to_string(i + 1), {.serial = c.serials[i]});
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.said);
        // Standard error was compared in full above; this adds the check that standard output
        // holds no control characters either.
        ExpectOnlyLineEnds(r);
    }
}

TEST_F(EscapedCliOutput, CrystalNamesTheSynthesizerEscaped) {
    const auto synth = usbsim::plugSynthesizer("001", {.serial = kSerial});
    // The calibration has to be in the EEPROM before the command runs, since the expected answer
    // credits the synthesizer with the value.
    StoreCalibration(synth->eeprom(), 114.3);
    const Result r = Run({"crystal"});
    EXPECT_EQ(r.status, ExitSuccess) << r.err;
    // The fragment begins at the unit, so the test does not pin how the frequency itself is
    // printed.
    ExpectShownEscaped(r, r.out, " MHz, from the synthesizer " + kSerialShown + "\n");
}

// A file name with a control character, in each message that names it.
TEST_F(EscapedCliOutput, FileNamesAreShownEscaped) {
    // The expected message is put together as `said`, the escaped path and `after`; `after` ends
    // the match right behind the name.
    struct Case {
        const char* what;
        std::string name;  // in the test's folder
        std::string shownName;
        const char* contents;  // null: no such file
        Args command;          // the file's path follows
        int status;
        std::string said;  // before the escaped path, on the stream it goes to
        const char* after;
    };
    // Null contents serve two purposes: the first two commands create the file, while "none" has
    // to be missing. The "gap" file is well-formed Intel hex, but it holds nothing except the end
    // record, so it covers no address of 0x000-0x1FF.
    const Case cases[] = {
        {"eeprom read saves", "saved\x1b[2J.hex", "saved\\x1B[2J.hex", nullptr,
         {"eeprom", "read"}, ExitSuccess, "\nSaved to ", "\n"},
        {"flash dump saves", "dump\x07.hex", "dump\\x07.hex", nullptr, {"flash", "dump", "-o"},
         ExitSuccess, "Saved to ", "\n"},
        {"eeprom write rejects", "bad\x1b]0;x\x07.hex", "bad\\x1B]0;x\\x07.hex",
         "not Intel hex\n", {"eeprom", "write"}, ExitFailure, "kelvane-cli: Error reading ", ": line 1: "},
        {"eeprom write finds a gap", "gap\r.hex", "gap\\r.hex", ":00000001FF\n",
         {"eeprom", "write"}, ExitFailure, "kelvane-cli: Nothing was written: ",
         " gives no bytes for 0x000-0x1FF"},
        {"eeprom write finds no file", "none\x1b[2J.hex", "none\\x1B[2J.hex", nullptr,
         {"eeprom", "write"}, ExitFailure, "kelvane-cli: Cannot open \"",
         "\": No such file or directory\n"},
        {"flash verify rejects", "fw\nfake.hex", "fw\\nfake.hex", "not Intel hex\n",
         {"flash", "verify"}, ExitFailure, "kelvane-cli: Error reading ", ": line 1: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::reset();
        usbsim::plugSynthesizer();
        const std::string path = dir.file(c.name);
        if (c.contents) WriteWholeFile(path, c.contents);
        Args args = c.command;
        // The path goes last because it completes the command, in the flash dump case as the value
        // of -o.
        args.push_back(path);
        const Result r = Run(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        // A saved file is reported on standard output, a refusal on standard error.
        const std::string& stream = c.status == ExitSuccess ? r.out : r.err;
        // The expected path is made with the same folder and the escaped name, so the folder part
        // must come out unchanged.
        ExpectShownEscaped(r, stream, c.said + dir.file(c.shownName) + c.after);
        // This check matters most for the name with a newline: ExpectShownEscaped lets newlines
        // through, so a raw copy of that path next to the escaped one would pass it.
        EXPECT_EQ(stream.find(path), std::string::npos) << "raw: " << stream;
    }
}

TEST_F(EscapedCliOutput, UsageErrorsQuoteTheArgumentEscaped) {
    struct Case {
        Args args;
        std::string message;
    };
    // The cases cover values, subcommands, surplus arguments, command names, options and option
    // values, because each kind has its own message that quotes the argument.
    const Case cases[] = {
        {{"freq", "7\x1b[2J"}, "'7\\x1B[2J' is no frequency"},
        {{"step", "+1\x07"}, "'+1\\x07' is no step"},
        {{"eeprom", "erase\x1b]0;x\x07"},
         "'eeprom' takes read or write or show, not 'erase\\x1B]0;x\\x07'"},
        {{"crystal", "now\r\nkelvane-cli: fake"},
         "unexpected argument 'now\\r\\nkelvane-cli: fake' for 'crystal'"},
        {{"tune\x1b[2J"}, "unknown command 'tune\\x1B[2J'"},
        {{"serve", "--port", "\x1b"},
         "--port takes a whole number from 0 to 65535, not '\\x1B'"},
        {{"calibrate", "--startup", "fast\t"},
         "'--startup' takes a frequency in MHz, not 'fast\\t'"},
        {{"--bogus\x1b", "list"}, "unknown option '--bogus\\x1B'"},
        {{"eeprom", "write", "x.hex", "--fill", "\x1b["},
         "'--fill' takes two hexadecimal digits, not '\\x1B['"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, ExitUsage);
        // The whole text is compared, so the raw argument cannot appear a second time and the hint
        // to --help must follow on its own line.
        EXPECT_EQ(r.err, "kelvane-cli: " + c.message + "\nTry 'kelvane-cli --help'.\n");
        ExpectOnlyLineEnds(r);
    }
    // The bus is not reset inside the loop, so this covers the cases together: bad arguments are
    // refused before a device is addressed.
    EXPECT_TRUE(usbsim::transfers().empty());
}

TEST_F(EscapedCliOutput, AnEmptyDeviceIsAUsageErrorNotTheFirstSynthesizer) {
    // With a synthesizer attached, taking the empty name for "no choice" would find a device and
    // succeed, so the test can tell that apart from a refusal.
    usbsim::plugSynthesizer();
    // Both spellings are tried, the value as an argument of its own and the value after an equals
    // sign.
    for (const Args& device : {Args{"--device", ""}, Args{"--device="}}) {
        Args args = device;
        args.insert(args.end(), {"freq", "7"});
        const Result r = Run(args);
        EXPECT_EQ(r.status, ExitUsage);
        EXPECT_EQ(r.err,
                  "kelvane-cli: '--device' needs a synthesizer, not an empty name\n"
                  "Try 'kelvane-cli --help'.\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(usbsim::transfers().empty()) << "refused before any device access";
}

// --- Moravel -----------------------------------------------------------------

class EscapedConsoleOutput : public ::testing::Test {
protected:
    void SetUp() override {
        // The synthesizer is on the bus before OnCreate, so it is there for whatever the window
        // looks up as it opens.
        usbsim::reset();
        usbsim::plugSynthesizer("001", {.serial = kSerial});
        console.OnCreate();
    }
    void TearDown() override {
        // The window is closed before the wire is checked, so that its last transfers are part of
        // what is judged.
        console.window.close();
        ExpectTidyWire();
    }

    // The order of these members matters: the dispatcher is built on the platform and the console
    // on the dispatcher, and they are destroyed in reverse.
    FakePlatform platform;
    ui::Dispatcher dispatcher{platform, "Moravel"};
    TestConsole console{dispatcher};
};

TEST_F(EscapedConsoleOutput, TheBusReportListsDeviceStringsEscaped) {
    // A device with other ids than the synthesizer's shows that the report escapes the strings of
    // whatever is on the bus.
    usbsim::DeviceSpec other;
    other.vendorId = 0x1234;
    other.productId = 0x5678;
    other.manufacturer = "Maker\r\n- Serial Number: fake";
    other.product = "Pro\x1b[2Jduct\x07";
    other.serial = "S\t1";
    other.configs = {usbsim::ConfigSpec{}};
    usbsim::plugDevice("002", other);
    console.busReportButton.click();
    const std::vector<std::string> lines = console.report.lines();
    // No line end is passed here: an entry is already one line, so a newline inside it counts as
    // unprintable too.
    for (const std::string& line : lines) EXPECT_EQ(Unprintable(line), "") << line;
    const std::vector<std::string> shown = {
        "- Serial Number: " + kSerialShown,
        "- Manufacturer : Maker\\r\\n- Serial Number: fake",
        "- Product      : Pro\\x1B[2Jduct\\x07",
        "- Serial Number: S\\t1",
    };
    // Whole lines are compared. The manufacturer's forged "- Serial Number: fake" must stay inside
    // the manufacturer's line and not become an entry of its own.
    for (const std::string& line : shown)
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
}

TEST_F(EscapedConsoleOutput, TheNotFoundBoxShowsTheTypedChoiceAndWhatIsAttachedEscaped) {
    struct Case {
        std::function<void(const std::string&)> type;
        std::string typed;
        std::string shown;
        std::string restored;  // the field as it was
    };
    // The two cases use different fields and so reach different messages: a serial number that
    // matches nothing also lists what is attached, a device name that matches nothing does not.
    const Case cases[] = {
        {[&](const std::string& text) { console.serialNumberBox.edited(text); }, "Z\x1b]0;x\x07",
         "No synthesizer with the serial number \"Z\\x1B]0;x\\x07\". Attached (bus/device):\n"
         "  001/001 \"VELKOR-I2C\", serial number \"" + kSerialShown + "\"",
         ""},
        {[&](const std::string& text) { console.deviceNameField.setText(text); }, "VELKOR\x1b[2J",
         "Could not find USB device \"VELKOR\\x1B[2J\" with vid=$16C0 and pid=$5DC !",
         DefaultProductName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        // The platform outlives a case, so its boxes are cleared for the comparison below to mean
        // exactly one box.
        platform.errors.clear();
        c.type(c.typed);
        console.readRegistersButton.click();
        EXPECT_EQ(platform.errors, std::vector<std::string>{c.shown});
        for (const std::string& error : platform.errors) EXPECT_EQ(Unprintable(error, "\n"), "");
        // Without this the serial number typed in the first case would still be chosen when the
        // second tests the device name.
        c.type(c.restored);
    }
}

// --- the setup dialog --------------------------------------------------------

TEST(EscapedSynthesizerChoices, EntriesShowSerialNumbersEscapedAndChooseThemRaw) {
    usbsim::reset();
    usbsim::plugSynthesizer("001", {.serial = kSerial});
    const std::string missing = "M\x1b[2J";
    const std::vector<SynthesizerChoice> choices =
        SynthesizerChoices(ListSynthesizersOnBus(), missing);
    // The missing choice gets an entry of its own behind the attached synthesizer, so a stored
    // choice is not lost while its device is away.
    ASSERT_EQ(choices.size(), 3u);
    EXPECT_EQ(choices[1].text, kSerialShown + " (001/001)");
    EXPECT_EQ(choices[1].device, kSerial) << "chosen by the serial number it reports";
    EXPECT_EQ(choices[2].text, "M\\x1B[2J (not attached)");
    // `text` is for the eye and `device` for matching: the raw value is kept, so the entry still
    // fits when that synthesizer returns.
    EXPECT_EQ(choices[2].device, missing);
    for (const SynthesizerChoice& choice : choices) EXPECT_EQ(Unprintable(choice.text), "");
    ExpectTidyWire();
}

}  // namespace
