/*
 * Pins down the settings file from both sides: the exact text that is written, and how each line
 * read back is taken, refused or reported. The checks climb in layers, from the line scanner and
 * integer reader, through ReadSettings on in-memory streams, to LoadSettings and SaveSettings on
 * real files and finally a Session. Most stream tests edit text made by SettingsText, read it into
 * a fresh SharedState and compare the whole state as text again, so a change to some other setting
 * shows up too. Cases that could block forever run in a child process with a time limit.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>

#include "common/AppError.h"
#include "common/EscapedText.h"
#include "synthesizer/Session.h"
#include "synthesizer/Settings.h"
#include "synthesizer/SettingsReaders.h"
#include "support/FileSizeLimit.h"
#include "support/ReplacedFileTest.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a directory and a settings path of its own. Nothing is created at `path` here,
// so a test starts with the file missing until it writes one.
class SettingsFile : public ::testing::Test {
protected:
    // Must stay the first member: `dir` and `path` are initialised from it, and members are
    // initialised in the order of their declaration.
    TempDir temp;
    fs::path dir = temp.path();
    std::string path = temp.file("Kelvane.ini");
};

// Compared byte for byte, so key order, CR LF endings and the fixed float form all count. Tests
// also cut this text at a key or replace a fixed number of characters in it, such as 10 for
// "MemoryOn=0", so a change to a line here can mean changing those counts as well.
const char* const kDefaults =
    "Frequency= 0.00000000000000E+0000\r\n"
    "Unit=2\r\n"
    "Multiplier= 1.00000000000000E+0000\r\n"
    "Offset= 0.00000000000000E+0000\r\n"
    "Increment= 1.00000000000000E+0000\r\n"
    "I2CAddress=85\r\n"
    "F_Startup= 5.63200000000000E+0001\r\n"
    "MemoryOn=0\r\n"
    "UserInc= 1.25000000000000E+0004\r\n"
    "FSK-Shift= 1.00000000000000E+0002\r\n"
    "fcryst= 1.14285000000000E+0002\r\n"
    "RigctlPort=0\r\n"
    "Device=\r\n"
    "TuneAsYouType=1\r\n"
    "SnapToStep=0\r\n"
    "History=\r\n";

// The form is a sign column holding a blank or a minus, one digit, a point, 14 decimals, then E, a
// sign and a four-digit exponent.
TEST(SettingsFloat, FixedForm) {
    EXPECT_EQ(FormatSettingsFloat(56320000), " 5.63200000000000E+0007");
    EXPECT_EQ(FormatSettingsFloat(0), " 0.00000000000000E+0000");
    EXPECT_EQ(FormatSettingsFloat(114.285), " 1.14285000000000E+0002");
    EXPECT_EQ(FormatSettingsFloat(-2), "-2.00000000000000E+0000");
    // This number has 15 significant digits, exactly as many as the form holds, so nothing is
    // rounded away.
    EXPECT_EQ(FormatSettingsFloat(14074000.1234567), " 1.40740001234567E+0007");
    EXPECT_EQ(FormatSettingsFloat(1e-6), " 1.00000000000000E-0006");
    // Needs 15 decimals, one more than the form has. Rounding carries through to 10, which must
    // move into the exponent and not give a two-digit mantissa.
    EXPECT_EQ(FormatSettingsFloat(9.999999999999999), " 1.00000000000000E+0001");
    // 1 for the sign column, 1 digit, 1 point, 14 decimals, 1 for E, 1 for its sign and 4 exponent
    // digits make 23. A positive number has the same length as a negative one because of the
    // leading blank.
    EXPECT_EQ(FormatSettingsFloat(1e-6).size(), 23u);
}

TEST_F(SettingsFile, DefaultsWriteTheDocumentedLines) {
    SaveSettings(path, SharedState{});
    EXPECT_EQ(ReadWholeFile(path), kDefaults);
}

TEST_F(SettingsFile, RoundTripByteForByte) {
    SharedState saved;
    // The floats here need at most 15 significant digits, so they survive the 14-decimal form and
    // can be compared below with exact equality. A value needing 17 digits would come back
    // slightly different.
    saved.frequency = 14074000.1234567;
    saved.unit = 1;
    saved.multiplier = 2.5;
    saved.offsetMHz = -10.7;
    saved.wheelStep = 1000000;
    saved.i2cAddress = 0x60;
    saved.factoryStartupMHz = 10;
    saved.startupMemory = 1;
    saved.userIncrement = 5000;
    saved.fskShift = -170;
    saved.crystalMHz = 114.2852;
    saved.rigControlPort = 4532;
    saved.device = "A1B2";
    SaveSettings(path, saved);
    const std::string first = ReadWholeFile(path);
    EXPECT_NE(first.find("Frequency= 1.40740001234567E+0007\r\n"), std::string::npos);

    SharedState loaded;
    const SettingsLoad load = LoadSettings(path, loaded);
    ASSERT_TRUE(load.existed);
    EXPECT_TRUE(load.ignored.empty());
    EXPECT_EQ(loaded.frequency, 14074000.1234567);
    EXPECT_EQ(loaded.unit, 1);
    EXPECT_EQ(loaded.multiplier, 2.5);
    EXPECT_EQ(loaded.offsetMHz, -10.7);
    EXPECT_EQ(loaded.wheelStep, 1000000);
    EXPECT_EQ(loaded.i2cAddress, 0x60);
    EXPECT_EQ(loaded.factoryStartupMHz, 10);
    EXPECT_EQ(loaded.startupMemory, 1);
    EXPECT_EQ(loaded.userIncrement, 5000);
    EXPECT_EQ(loaded.fskShift, -170);
    EXPECT_EQ(loaded.crystalMHz, 114.2852);
    EXPECT_EQ(loaded.rigControlPort, 4532);
    EXPECT_EQ(loaded.device, "A1B2");

    // Saving what was loaded must give the same bytes, so repeated load and save cycles do not let
    // values drift.
    SaveSettings(path, loaded);
    EXPECT_EQ(ReadWholeFile(path), first);
}

TEST_F(SettingsFile, MissingFileKeepsDefaults) {
    SharedState s;
    // 5 is not the default of 0, so the check below tells "left alone" from "reset to the
    // default": a missing file does not touch the caller's state.
    s.frequency = 5;
    const SettingsLoad load = LoadSettings(path, s);
    EXPECT_FALSE(load.existed);
    EXPECT_TRUE(load.ignored.empty());
    EXPECT_EQ(s.frequency, 5);
}

TEST_F(SettingsFile, AFileOfTheTwelveOlderLinesTakesTheFirstSynthesizerFound) {
    const std::string older(kDefaults);
    // Cuts the text just before "Device=", which leaves the twelve lines from Frequency to
    // RigctlPort. Saving afterwards adds the absent lines with their defaults, so the file ends up
    // equal to the full text.
    WriteWholeFile(path, older.substr(0, older.find("Device=")));
    SharedState s;
    const SettingsLoad load = LoadSettings(path, s);
    EXPECT_TRUE(load.existed);
    EXPECT_TRUE(load.ignored.empty());
    EXPECT_EQ(s.device, "");
    SaveSettings(path, s);
    EXPECT_EQ(ReadWholeFile(path), kDefaults);
}

// One file text and what must hold after loading it over a default state. `what` labels a failure,
// and `check` looks just at the settings the case is about.
struct LoadCase {
    const char* what;
    std::string text;
    std::function<void(const SharedState&)> check;
};

TEST_F(SettingsFile, LoadingOddFiles) {
    const LoadCase cases[] = {
        {"missing Unit= keeps its value, and every later key loads",
         "Frequency= 7.10000000000000E+0006\r\nMultiplier= 4.00000000000000E+0000\r\n"
         "I2CAddress=96\r\nfcryst= 1.14000000000000E+0002\r\n",
         [](const SharedState& s) {
             // The I2CAddress and fcryst lines come after the gap, so their values show that a
             // reader expecting the keys in a fixed sequence would fail here.
             EXPECT_EQ(s.frequency, 7100000);
             EXPECT_EQ(s.unit, 2);
             EXPECT_EQ(s.multiplier, 4);
             EXPECT_EQ(s.i2cAddress, 0x60);
             EXPECT_EQ(s.crystalMHz, 114);
         }},
        {"an address beyond 7 bits keeps the default, not its low 8 bits (0x60)",
         "Frequency=1\nUnit=2\nMultiplier=1\nOffset=0\n"
         "Increment=1\nI2CAddress=352\n",
         [](const SharedState& s) { EXPECT_EQ(s.i2cAddress, 85); }},
        {"blank after an integer is invalid, blanks around a float are not",
         "Frequency=1\nUnit=1 \nMultiplier=1\nOffset= 1.5 \n",
         [](const SharedState& s) {
             // Unit keeps its default of 2 although a 1 can be read from "1 ", because the integer
             // form allows no trailing blank. The float form does, so Offset is taken as 1.5.
             EXPECT_EQ(s.unit, 2);
             EXPECT_EQ(s.offsetMHz, 1.5);
         }},
        {"letters for the crystal",
         std::string(kDefaults).replace(std::string(kDefaults).find("fcryst= 1.14"), 31,
                                        "fcryst=abc\r\n"),
         [](const SharedState& s) { EXPECT_EQ(s.crystalMHz, 114.285); }},
        {"unit outside the unit box", "Frequency=1\nUnit=7\nMultiplier=3\n",
         [](const SharedState& s) {
             EXPECT_EQ(s.unit, 2);
             EXPECT_EQ(s.multiplier, 3);
         }},
        {"negative unit", "Frequency=1\nUnit=-1\n",
         [](const SharedState& s) { EXPECT_EQ(s.unit, 2); }},
        {"a key inside another line is not that line's key",
         "Frequency=1\nUnit=2\nnote: Multiplier=3\nMultiplier=4\n"
         "Offset=5\n",
         [](const SharedState& s) {
             // A line is split at its first equals sign, so the third line's key is "note:
             // Multiplier", which matches no setting. A plain search for "Multiplier=" would have
             // found 3 there.
             EXPECT_EQ(s.multiplier, 4);
             EXPECT_EQ(s.offsetMHz, 5);
         }},
        {"hexadecimal integers",
         "Frequency=1\nUnit=$1\nMultiplier=1\nOffset=0\nIncrement=1\n"
         "I2CAddress=0x60\n",
         [](const SharedState& s) {
             EXPECT_EQ(s.unit, 1);
             EXPECT_EQ(s.i2cAddress, 0x60);
         }},
        {"invalid MemoryOn still stores its leading digits",
         std::string(kDefaults).replace(std::string(kDefaults).find("MemoryOn=0"), 10,
                                        "MemoryOn=1x"),
         [](const SharedState& s) {
             // "1x" is not a valid integer, but the integer reader still hands over the digits it
             // got through, here 1, and MemoryOn takes them. Unit differs: an invalid text leaves
             // it unchanged.
             EXPECT_EQ(s.startupMemory, 1);
             EXPECT_EQ(s.userIncrement, 12500);
         }},
        {"a file of the eleven older lines leaves the server off",
         std::string(kDefaults).substr(0, std::string(kDefaults).find("RigctlPort=")),
         [](const SharedState& s) { EXPECT_EQ(s.rigControlPort, 0); }},
        {"a bus position as the synthesizer",
         std::string(kDefaults).replace(std::string(kDefaults).find("Device="), 7,
                                        "Device=002/001"),
         [](const SharedState& s) { EXPECT_EQ(s.device, "002/001"); }},
        {"a port beyond 16 bits is off",
         std::string(kDefaults).replace(std::string(kDefaults).find("RigctlPort=0"), 12,
                                        "RigctlPort=70000"),
         [](const SharedState& s) { EXPECT_EQ(s.rigControlPort, 0); }},
        {"binary garbage", "\xff\x01Frequency=\xfe\r\n\x7f\x1b",
         [](const SharedState& s) { EXPECT_EQ(s.frequency, 0); }},
        {"CR alone ends each line",
         "Frequency=2\rUnit=1\rfcryst=114.3\r",
         [](const SharedState& s) {
             // Three lines must come out of a text with no LF in it. Splitting on LF alone would
             // give one line with the key Frequency and the rest as its value.
             EXPECT_EQ(s.frequency, 2);
             EXPECT_EQ(s.unit, 1);
             EXPECT_EQ(s.crystalMHz, 114.3);
         }},
        {"a UTF-8 byte order mark before the first key",
         "\xEF\xBB\xBF" "Frequency=3\r\nUnit=0\r\n",
         [](const SharedState& s) {
             // The three mark bytes are dropped before the split. Left in place they would become
             // part of the first key, and Frequency would be lost as unknown.
             EXPECT_EQ(s.frequency, 3);
             EXPECT_EQ(s.unit, 0);
         }},
        {"a serial number of Latin-1 bytes, as the device's string gives it",
         "Device=M\xFCller 1\r\n",
         [](const SharedState& s) { EXPECT_EQ(s.device, "M\xFCller 1"); }},
        {"a huge line", std::string(1 << 20, 'x') + "\nFrequency=2\n",
         [](const SharedState& s) { EXPECT_EQ(s.frequency, 2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteWholeFile(path, c.text);
        // A new state for each case, so a value loaded by one file cannot make the next case pass.
        SharedState s;
        EXPECT_TRUE(LoadSettings(path, s).existed);
        c.check(s);
    }
}

// The old file must survive a write that fails, which rules out truncating it before the new
// content is complete.
TEST_F(SettingsFile, AFailedSaveKeepsThePreviousFile) {
    SaveSettings(path, SharedState{});
    const FileSizeLimit noRoom(0);  // the new file cannot be written
    SharedState changed;
    changed.frequency = 7100000;
    try {
        SaveSettings(path, changed);
        FAIL() << "no error";
    } catch (const AppError& error) {
        // The message has to name the file, so that the user can tell which one could not be
        // saved.
        EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    }
    EXPECT_EQ(ReadWholeFile(path), kDefaults);
}

TEST_F(SettingsFile, AReadErrorIsRaisedAndChangesNothing) {
    fs::create_directories(path);  // opens, but cannot be read
    // Three settings away from their defaults, so that both a partial load and a reset to defaults
    // before the failing read would be noticed.
    SharedState s;
    s.frequency = 5;
    s.unit = 1;
    s.crystalMHz = 114.2;
    try {
        LoadSettings(path, s);
        FAIL() << "no error";
    } catch (const AppError& error) {
        // The reason is the system's own text for the failed read, unlike the wording used for a
        // FIFO, socket or device.
        EXPECT_EQ(std::string(error.what()), "Cannot read \"" + path + "\": Is a directory");
    }
    EXPECT_EQ(s.frequency, 5);
    EXPECT_EQ(s.unit, 1);
    EXPECT_EQ(s.crystalMHz, 114.2);
}

TEST_F(SettingsFile, UnwritableProgramDirectoryUsesTheUserConfiguration) {
    const fs::path program = dir / "bin";
    const fs::path config = dir / "config";
    fs::create_directories(program);
    EXPECT_EQ(SettingsPath(program.string(), config.string()), (program / "Kelvane.ini").string());
    // A directory that cannot be written to, whoever runs the test.
    const fs::path gone = dir / "not-there";
    // `config` does not exist yet at this point. The path is chosen all the same, and the
    // directory is made by the save that follows.
    const std::string chosen = SettingsPath(gone.string(), config.string());
    EXPECT_EQ(chosen, (config / "Kelvane.ini").string());
    SaveSettings(chosen, SharedState{});  // creates the configuration directory
    EXPECT_EQ(ReadWholeFile(chosen), kDefaults);
    SharedState loaded;
    EXPECT_TRUE(LoadSettings(chosen, loaded).existed);
}

TEST(SettingsScanner, SplitsEachLineAtItsFirstEquals) {
    // Packs the line ends together. After "D= 1 " the first CR ends the line and the CR LF after
    // it is an empty one; "\n\r" is likewise an end and an empty line. Empty and blank-only lines
    // are dropped, and G needs no line end.
    std::istringstream file("B=2\r\n\r\nA=x=y\n  \t\nno key\n=5\nC=\r\nD= 1 \r\r\nE=3\rF=4\n\rG=5");
    const std::vector<SettingsLine> lines = ReadSettingsLines(file);
    // With no equals sign, or nothing before it, the key is empty and the text is the whole line,
    // so "=5" keeps its equals sign and can be shown to the user as it stood.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"B", "2"}, {"A", "x=y"}, {"", "no key"}, {"", "=5"}, {"C", ""},
        {"D", " 1 "}, {"E", "3"}, {"F", "4"}, {"G", "5"},
    };
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].key, expected[i].first);
        EXPECT_EQ(lines[i].text, expected[i].second);
    }
}

// Leading blanks and the prefixes $, x and 0x are accepted, trailing characters are not. On
// failure the value still holds what was read so far: "12ab" gives 12, and 2147483648 stops before
// the digit that would overflow, giving 214748364.
TEST(SettingsScanner, IntegerForms) {
    struct Case {
        const char* text;
        bool valid;
        int value;
    };
    // Unsigned hexadecimal may fill all 32 bits, so $FFFFFFFF is -1. With a minus the magnitude
    // may reach just 0x80000000, so -0xFFFFFFFF fails at its eighth digit and leaves the seven
    // before it.
    const Case cases[] = {
        {"85", true, 85},      {"  85", true, 85},   {"-3", true, -3},
        {"$1F", true, 31},     {"x1f", true, 31},    {"0x1F", true, 31},
        {"2 ", false, 2},      {"12ab", false, 12},  {"", false, 0},
        {"abc", false, 0},     {"2147483647", true, 2147483647},
        {"2147483648", false, 214748364},
        {"-2147483648", true, INT_MIN},
        // Hexadecimal is the 32 bits as they stand; with a sign, no wrap to a small number.
        {"$FFFFFFFF", true, -1},
        {"-$80000000", true, INT_MIN},
        {"-0xFFFFFFFF", false, -0xFFFFFFF},
        {"-$FFFFFFAB", false, -0xFFFFFFA},
    };
    for (const auto& c : cases) {
        // A number that no case expects, so the check shows that the reader stores a value even
        // when it returns false, as with 0 for an empty text.
        int value = -99;
        EXPECT_EQ(ReadIntegerText(c.text, value), c.valid) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

// `text` with the value of `key`'s line replaced.
std::string WithValue(std::string text, const std::string& key, const std::string& value) {
    // Finds the first "key=" anywhere, so the key must be present and must not be the tail of an
    // earlier line's key. The replaced range stops before the CR LF, which keeps the line's
    // ending.
    const auto at = text.find(key + "=");
    text.replace(at, text.find("\r\n", at) - at, key + "=" + value);
    return text;
}

std::string ValueOf(const std::string& text, const std::string& key) {
    // Needs the key to be present and its line to end in CR LF. The value comes back as written,
    // including the blank that stands in a positive float's sign column.
    const auto at = text.find(key + "=") + key.size() + 1;
    return text.substr(at, text.find("\r\n", at) - at);
}

// Every setting away from its default, each usable.
SharedState Changed() {
    SharedState s;
    s.frequency = 7100000;
    s.unit = 1;
    s.multiplier = 4;
    s.offsetMHz = -10.7;
    s.wheelStep = 1000;
    s.i2cAddress = 0x60;
    s.factoryStartupMHz = 10;
    s.startupMemory = 1;
    s.userIncrement = 5000;
    s.fskShift = -170;
    s.crystalMHz = 114.2852;
    s.rigControlPort = 4532;
    s.device = "A1B2";
    return s;
}

// Each case spoils one line of an otherwise usable file and expects exactly one report, with the
// offending text, the reason and the value kept in its place.
TEST(SettingsLoad, UnusableValuesKeepTheirDefaultAndAreListed) {
    struct Case {
        const char* key;
        const char* text;
        const char* reason;
        const char* kept;
    };
    // Both crystal limits are excluded, so 110 and 120 themselves are refused, whichever number
    // form they are written in.
    const char* const crystal = "the crystal must lie between 110 and 120 MHz";
    const char* const multiplier = "the multiplier must be above 0";
    const char* const startup = "the factory startup frequency must be above 0 MHz";
    const char* const unit = "the unit must be 0 (Hz), 1 (kHz) or 2 (MHz)";
    const char* const port = "the port must be 0 (off) to 65535";
    const char* const plainPort = "not a plain decimal number";
    const char* const address = "the I2C address must be a 7-bit one, 0x01 to 0x7F";
    // The crystal is judged as it would be saved: 119.99999999999999 rounds to 120 in 14 decimals,
    // and the file would then be refused at the next start. The port takes nothing but decimal
    // digits, so 0x11B4, which is 4532, is refused, while twenty nines are plain digits and fail
    // on range.
    const Case cases[] = {
        {"fcryst", "0", crystal, "114.285 MHz"},
        {"fcryst", " 1.10000000000000E+0002", crystal, "114.285 MHz"},
        {"fcryst", "120", crystal, "114.285 MHz"},
        {"fcryst", "-114.285", crystal, "114.285 MHz"},
        {"fcryst", "1e-300", crystal, "114.285 MHz"},
        {"fcryst", "119.99999999999999", crystal, "114.285 MHz"},  // kept as 120
        {"fcryst", "110.00000000000002", crystal, "114.285 MHz"},
        {"fcryst", "abc", "not a number", "114.285 MHz"},
        {"Multiplier", "0", multiplier, "1"},
        {"Multiplier", "-0", multiplier, "1"},
        {"Multiplier", "-2", multiplier, "1"},
        {"F_Startup", "0", startup, "56.32 MHz"},
        {"F_Startup", "-56.32", startup, "56.32 MHz"},
        {"Frequency", "1E999", "not a number", "0 Hz"},
        {"Offset", "-1E400", "not a number", "0 MHz"},
        {"Increment", "", "not a number", "1 Hz"},
        {"UserInc", "1E309", "not a number", "12500 Hz"},
        {"FSK-Shift", "1e999", "not a number", "100 Hz"},
        {"Unit", "3", unit, "2"},
        {"Unit", "-1", unit, "2"},
        {"Unit", "2 ", "not a whole number", "2"},
        {"I2CAddress", "0x", "not a whole number", "85"},
        {"I2CAddress", "0", address, "85"},
        {"I2CAddress", "128", address, "85"},
        {"I2CAddress", "300", address, "85"},
        {"I2CAddress", "0x80", address, "85"},
        {"I2CAddress", "$FF", address, "85"},
        {"I2CAddress", "-1", address, "85"},
        {"I2CAddress", "$FFFFFFAB", address, "85"},  // -85
        {"I2CAddress", "-0xFFFFFFAB", "not a whole number", "85"},  // no wrap to 85
        {"RigctlPort", "65536", port, "0"},
        {"RigctlPort", "99999999999999999999", port, "0"},
        {"RigctlPort", "-1", plainPort, "0"},
        {"RigctlPort", "-0xFFFFFFFF", plainPort, "0"},
        {"RigctlPort", "+4532", plainPort, "0"},
        {"RigctlPort", "0x11B4", plainPort, "0"},
        {"RigctlPort", " 4532", plainPort, "0"},
        {"RigctlPort", "4532 ", plainPort, "0"},
        {"RigctlPort", "", plainPort, "0"},
    };
    const std::string usable = SettingsText(Changed());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.text);
        // The file holds changed values and `loaded` starts from the defaults. The expected text
        // is therefore the file's own, with the default back in the spoiled line alone; a
        // neighbouring line that failed to load would differ as well.
        std::istringstream file(WithValue(usable, c.key, c.text));
        SharedState loaded;
        const std::vector<IgnoredSetting> ignored = ReadSettings(file, loaded);
        ASSERT_EQ(ignored.size(), 1u);
        EXPECT_EQ(ignored[0].key, c.key);
        EXPECT_EQ(ignored[0].text, c.text);
        EXPECT_EQ(ignored[0].reason, c.reason);
        EXPECT_EQ(ignored[0].kept, c.kept);
        // Only that setting kept its default; every other line loaded.
        EXPECT_EQ(SettingsText(loaded),
                  WithValue(usable, c.key, ValueOf(SettingsText(SharedState{}), c.key)));
    }
}

TEST(SettingsLoad, UsableValuesAtTheEdgesLoad) {
    struct Case {
        const char* key;
        const char* text;
        // A pointer to member lets one table check different fields. It reaches just the double
        // settings, so whole numbers are checked through their written text in the next test.
        double SharedState::*setting;
        double value;
    };
    // The crystal values lie just inside the excluded limits. The multiplier needs merely to be
    // above 0, and a negative frequency or a huge offset is accepted, as no range applies to them.
    const Case cases[] = {
        {"fcryst", "110.000001", &SharedState::crystalMHz, 110.000001},
        {"fcryst", "119.999999", &SharedState::crystalMHz, 119.999999},
        {"Multiplier", "1e-9", &SharedState::multiplier, 1e-9},
        {"F_Startup", "0.001", &SharedState::factoryStartupMHz, 0.001},
        {"Frequency", "-5", &SharedState::frequency, -5},
        {"Offset", "-1E300", &SharedState::offsetMHz, -1e300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.text);
        std::istringstream file(WithValue(SettingsText(SharedState{}), c.key, c.text));
        SharedState loaded;
        EXPECT_TRUE(ReadSettings(file, loaded).empty());
        EXPECT_EQ(loaded.*c.setting, c.value);
    }
}

TEST(SettingsLoad, WholeNumbersAtTheEdgesLoad) {
    struct Case {
        const char* key;
        const char* text;
        const char* saved;  // as the writer writes it back
    };
    // The address may be given in hexadecimal but is written back in decimal, so 0x7F becomes 127.
    // A leading zero in the port does not mean octal: 04532 is 4532.
    const Case cases[] = {
        {"I2CAddress", "1", "1"},        {"I2CAddress", "127", "127"},
        {"I2CAddress", "0x7F", "127"},   {"I2CAddress", "$01", "1"},
        {"RigctlPort", "0", "0"},        {"RigctlPort", "65535", "65535"},
        {"RigctlPort", "04532", "4532"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.text);
        std::istringstream file(WithValue(SettingsText(SharedState{}), c.key, c.text));
        SharedState loaded;
        EXPECT_TRUE(ReadSettings(file, loaded).empty());
        EXPECT_EQ(ValueOf(SettingsText(loaded), c.key), c.saved);
    }
}

TEST(SettingsLoad, AKeyWithAnyOtherByteInItIsALineOfNoSetting) {
    // Keys must match byte for byte, with no trimming and no case folding. The explicit length of
    // 7 keeps the characters after the NUL, and the literal is split after \xA9 because the f that
    // follows would be read as another hex digit.
    const std::string junk[] = {
        std::string("fcr\0yst", 7), "fcr\x01yst", "fcryst\x7f", "fcryst\t", " fcryst",
        "fcryst ", "\xC3\xA9" "fcryst", "fcryst\xFF", "FCRYST", "\x1b[2Jfcryst",
    };
    for (const std::string& key : junk) {
        SCOPED_TRACE(EscapedText(key));
        // 111 is a usable crystal value, so if the odd key were taken for fcryst, the crystal
        // would change from 114.285 and the check below would fail.
        std::istringstream file(SettingsText(SharedState{}) + key + "=111\r\n");
        SharedState loaded;
        const std::vector<IgnoredSetting> ignored = ReadSettings(file, loaded);
        ASSERT_EQ(ignored.size(), 1u);
        EXPECT_EQ(ignored[0].key, key);
        EXPECT_EQ(ignored[0].reason, "unknown key");
        EXPECT_EQ(loaded.crystalMHz, 114.285);
        // Said with its bytes escaped, on one line.
        EXPECT_EQ(IgnoredSettingText("K.ini", ignored[0]),
                  "K.ini: " + EscapedText(key) + "=111 ignored (unknown key)");
    }
}

TEST(SettingsLoad, TheWarningNamesFileKeyValueReasonAndWhatIsUsed) {
    EXPECT_EQ(IgnoredSettingText("/tmp/Kelvane.ini",
                                 {"fcryst", "0", "the crystal must lie between 110 and 120 MHz",
                                  "114.285 MHz"}),
              "/tmp/Kelvane.ini: fcryst=0 ignored (the crystal must lie between 110 and 120 "
              "MHz); using 114.285 MHz");
    // A long or binary value stays one short line, its control bytes escaped.
    const std::string shown = IgnoredSettingText(
        "K\x1b.ini", {"Offset", std::string("\x01\t") + std::string(100, '9'), "not a number", "0 MHz"});
    EXPECT_EQ(shown, "K\\x1B.ini: Offset=\\x01\\t" + std::string(38, '9') +
                         "... ignored (not a number); using 0 MHz");
}

TEST(SettingsLoad, ALineOfNoSettingIsSaidWithNothingUsedInstead) {
    // An empty last field means that no value is used instead, and the "; using" part is left out.
    EXPECT_EQ(IgnoredSettingText("K.ini", {"Colour", "red", "unknown key", ""}),
              "K.ini: Colour=red ignored (unknown key)");
    // With an empty key the text is the whole line, so it is shown without an equals sign.
    EXPECT_EQ(IgnoredSettingText("K.ini", {"", "a note", "not a setting", ""}),
              "K.ini: a note ignored (not a setting)");
    // A key from the file stays one short line as well.
    EXPECT_EQ(IgnoredSettingText("K.ini", {std::string(50, 'k'), "1", "unknown key", ""}),
              "K.ini: " + std::string(40, 'k') + "...=1 ignored (unknown key)");
}

// The file's lines without their line ends.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream file(text);
    // Expects text as the writer gives it, where no line is empty, since back() needs at least one
    // character. getline splits at the LF, which leaves the CR to be taken off here.
    for (std::string line; std::getline(file, line);)
        lines.push_back(line.back() == '\r' ? line.substr(0, line.size() - 1) : line);
    return lines;
}

std::string Joined(const std::vector<std::string>& lines, const std::string& ending) {
    std::string text;
    for (const std::string& line : lines) text += line + ending;
    return text;
}

TEST(SettingsLoad, TheLinesInAnyOrderKeepEveryValue) {
    using Lines = std::vector<std::string>;
    struct Order {
        const char* what;
        std::function<void(Lines&)> reorder;
    };
    // std::rotate makes the line at its middle argument the new first one, so begin + 1 sends the
    // first line to the end.
    const Order orders[] = {
        {"the writer's order reversed", [](Lines& l) { std::reverse(l.begin(), l.end()); }},
        {"Device= first", [](Lines& l) { std::rotate(l.begin(), l.end() - 1, l.end()); }},
        {"Frequency= last", [](Lines& l) { std::rotate(l.begin(), l.begin() + 1, l.end()); }},
        {"the second half first",
         [](Lines& l) { std::rotate(l.begin(), l.begin() + l.size() / 2, l.end()); }},
    };
    const std::string written = SettingsText(Changed());
    for (const Order& order : orders) {
        for (const std::string ending : {"\r\n", "\n", "\r"}) {
            SCOPED_TRACE(std::string(order.what) + ", ending " + EscapedText(ending));
            Lines lines = LinesOf(written);
            order.reorder(lines);
            // Guards the test itself: a reordering that changed nothing would let the checks below
            // pass without proving anything.
            ASSERT_NE(lines, LinesOf(written));
            std::istringstream file(Joined(lines, ending));
            SharedState loaded;
            EXPECT_TRUE(ReadSettings(file, loaded).empty());
            // The writer has its own fixed order, so equal text means equal values however the
            // lines were shuffled or ended.
            EXPECT_EQ(SettingsText(loaded), written);
        }
    }
}

// `text` without `key`'s line.
std::string Without(std::string text, const std::string& key) {
    // Removes the line together with its CR LF, hence the 2. A leftover line end would be an empty
    // line, not an absent one.
    const auto at = text.find(key + "=");
    text.erase(at, text.find("\r\n", at) + 2 - at);
    return text;
}

TEST(SettingsLoad, AMissingKeyKeepsItsValueAndEveryOtherLoads) {
    const std::string defaults = SettingsText(SharedState{});
    const std::string prior = SettingsText(Changed());
    for (const Setting& setting : AllSettings()) {
        SCOPED_TRACE(setting.key);
        std::istringstream file(Without(defaults, setting.key));
        // The state starts from changed values while the file holds defaults. The absent key must
        // keep what the caller had, so its expected value comes from `prior`, and the others come
        // from the file.
        SharedState loaded = Changed();
        EXPECT_TRUE(ReadSettings(file, loaded).empty());
        EXPECT_EQ(SettingsText(loaded), WithValue(defaults, setting.key, ValueOf(prior, setting.key)));
    }
}

// Just the last line of a key is judged. An unusable earlier line is not reported once a later one
// replaces it, and a usable earlier line is not fallen back on: 114.3 followed by 0 leaves
// 114.285, the value before the load.
TEST(SettingsLoad, AKeyGivenTwiceCountsAtItsLastLine) {
    struct Case {
        const char* key;
        const char* first;
        const char* last;
        bool lastIgnored;
        const char* saved;  // what counts, as the writer writes it
    };
    const Case cases[] = {
        {"fcryst", "114.2", "114.3", false, " 1.14300000000000E+0002"},
        {"fcryst", "0", "114.3", false, " 1.14300000000000E+0002"},
        // An unusable last line leaves the value as it was before the file.
        {"fcryst", "114.3", "0", true, " 1.14285000000000E+0002"},
        {"Unit", "0", "1", false, "1"},
        {"Device", "C3D4", "A1B2", false, "A1B2"},
    };
    const std::string defaults = SettingsText(SharedState{});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.first + ", then " + c.last);
        // The first where the writer puts it, the last at the end.
        std::istringstream file(WithValue(defaults, c.key, c.first) + c.key + "=" + c.last + "\r\n");
        SharedState loaded;
        const std::vector<IgnoredSetting> ignored = ReadSettings(file, loaded);
        ASSERT_EQ(ignored.size(), c.lastIgnored ? 1u : 0u);
        for (const IgnoredSetting& line : ignored) {
            EXPECT_EQ(line.key, c.key);
            EXPECT_EQ(line.text, c.last);
            // A fixed text is enough because the one case with an unusable last line is about the
            // crystal.
            EXPECT_EQ(line.kept, "114.285 MHz");
        }
        EXPECT_EQ(SettingsText(loaded), WithValue(defaults, c.key, c.saved));
    }
}

TEST(SettingsLoad, LinesOfNoSettingAreListedInFileOrderAndTheRestLoads) {
    const std::string usable = SettingsText(Changed());
    // Splitting at Offset puts foreign lines before, between and after the settings, with CR LF
    // and LF endings mixed. The empty and blank-only lines must not be reported.
    const auto middle = usable.find("Offset=");
    const std::string text = "a note\r\n\r\n" + usable.substr(0, middle) +
                             "Colour=red\r\n \t\r\n=5\n" + usable.substr(middle) +
                             "frequency=1\r\n\n";
    const IgnoredSetting expected[] = {
        {"", "a note", "not a setting", ""},
        {"Colour", "red", "unknown key", ""},
        {"", "=5", "not a setting", ""},
        {"frequency", "1", "unknown key", ""},  // keys are as the writer spells them
    };
    std::istringstream file(text);
    SharedState loaded;
    const std::vector<IgnoredSetting> ignored = ReadSettings(file, loaded);
    ASSERT_EQ(ignored.size(), std::size(expected));
    for (std::size_t i = 0; i < ignored.size(); ++i) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(ignored[i].key, expected[i].key);
        EXPECT_EQ(ignored[i].text, expected[i].text);
        EXPECT_EQ(ignored[i].reason, expected[i].reason);
        EXPECT_EQ(ignored[i].kept, expected[i].kept);
    }
    // "frequency=1" comes last, so if keys were matched without regard to case it would win over
    // 7100000 and show here.
    EXPECT_EQ(SettingsText(loaded), usable);
}

// `text` as UTF-16 of the given byte order, each byte a character.
std::string Utf16(const std::string& text, bool bigEndian) {
    std::string wide;
    // Pads each character with a NUL byte, which is right for ASCII text: "U" becomes U, 0 in
    // little-endian order and 0, U in big-endian order. Applied twice in little-endian order it
    // gives U, 0, 0, 0, which is UTF-32.
    for (const char c : text) wide += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return wide;
}

TEST_F(SettingsFile, AFileOfAnotherEncodingIsRefusedAndTheDefaultsKept) {
    const std::string usable = SettingsText(Changed());
    // The little-endian UTF-32 mark FF FE 00 00 begins with the UTF-16 one, FF FE, so that file is
    // reported with the same words.
    const std::string mark = "not UTF-8 text (it starts with a UTF-16 byte order mark)";
    const struct {
        const char* what;
        std::string text;
        std::string reason;
    } cases[] = {
        {"UTF-16, little-endian", "\xFF\xFE" + Utf16(usable, false), mark},
        {"UTF-16, big-endian", "\xFE\xFF" + Utf16(usable, true), mark},
        {"UTF-32, little-endian",
         std::string("\xFF\xFE\0\0", 4) + Utf16(Utf16(usable, false), false), mark},
        {"UTF-16 without its mark", Utf16(usable, false),
         "not a text file (line 1 holds a NUL byte)"},
        {"a NUL inside a key, lines ended by CR",
         std::string("Frequency=1\rUnit=1\rfcr\0yst=111\r", 30),
         "not a text file (line 3 holds a NUL byte)"},
        {"a NUL after the last CR LF", usable + std::string(1, '\0'),
         "not a text file (line " + std::to_string(AllSettings().size() + 1) +
             " holds a NUL byte)"},
    };
    // Without a mark, a NUL byte gives the file away, and the message says on which line, counting
    // CR, LF and CR LF ends. A NUL after the last CR LF is on the line after the settings, hence
    // the size plus 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteWholeFile(path, c.text);
        SharedState s;
        try {
            LoadSettings(path, s);
            // ADD_FAILURE records the failure and goes on, where FAIL would leave the test and
            // skip the remaining cases.
            ADD_FAILURE() << "taken";
        } catch (const AppError& error) {
            EXPECT_EQ(std::string(error.what()), "Cannot read \"" + path + "\": " + c.reason +
                                                     "; every setting keeps its default");
        }
        // Good lines ahead of the NUL must not take effect either: the last case holds a full set
        // of changed settings before it.
        EXPECT_EQ(SettingsText(s), SettingsText(SharedState{}));
    }
}

// What `action` throws, found in a child process that an alarm ends should it
// wait, so that a test that would hang fails instead: "(waited)" then, and ""
// when nothing is thrown.
std::string ErrorInChild(const std::function<void()>& action) {
    int ends[2];
    if (::pipe(ends) != 0) return "(no pipe)";
    // Empties the stdio buffers before the fork, so that the child does not start with a copy of
    // output still waiting to be printed.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        ::alarm(10);
        // From here to _exit runs in the child. An alarm signal that nobody handles ends the
        // process, which is how a blocked action is cut short after 10 seconds.
        std::string error;
        try {
            action();
        } catch (const AppError& thrown) {
            error = thrown.what();
        }
        // An empty error writes zero bytes and still counts as success, so "nothing thrown"
        // reaches the parent as an empty text with status 0. _exit then leaves without running the
        // test program's exit handlers a second time.
        const bool written = ::write(ends[1], error.data(), error.size()) == ssize_t(error.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(ends[1]);
    std::string error;
    char buffer[512];
    // read returns 0 once no write end is open. That is why the parent closes its own copy first;
    // the child's copy goes when it exits or is killed, so this loop ends in either case.
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) error.append(buffer, n);
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by the alarm has not exited normally, so WIFEXITED is false. A child that
    // could not write its whole message exits with 1 and is reported with the same word.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? error : "(waited)";
}

// Binding creates the socket's entry in the file system, and closing the descriptor does not
// remove it. What stays behind is a path of type socket with nobody listening.
void MakeSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, to leave room for the terminating NUL. The copy below does not write one; it
    // is there because the structure starts out zeroed.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

TEST_F(SettingsFile, WhatIsNoRegularFileIsRefusedAtOnce) {
    const std::string fifo = temp.file("fifo.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socket = temp.file("socket.ini");
    MakeSocket(socket);
    const struct {
        std::string path;
        const char* kind;
    } cases[] = {
        {fifo, "a FIFO"},  // no writer: an open that waited for one would never end
        {socket, "a socket"},
        {"/dev/null", "a character device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The child sends back just the message and the comparison is made in the parent, since a
        // failure recorded in the child would be lost with it. Each kind must be refused by its
        // type: /dev/null, for one, reads like an empty file.
        EXPECT_EQ(ErrorInChild([&] {
                      SharedState s;
                      LoadSettings(c.path, s);
                  }),
                  "Cannot read \"" + c.path + "\": it is " + c.kind + ", not a regular file");
    }
    // Saving does not wait for a reader either, and leaves the FIFO as it is.
    EXPECT_EQ(ErrorInChild([&] { SaveSettings(fifo, SharedState{}); }),
              "Cannot write \"" + fifo + "\": nothing reads from this FIFO");
    // Replacing the path by a rename would have put a regular file where the FIFO was.
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(SettingsFile, TheProgramsSayEachLineOfNoSetting) {
    WriteWholeFile(path, "Colour=red\nDevice=A1B2\njust a note\n");
    SharedState state;
    // The session loads into the `state` passed to it, so the device can be checked there
    // directly. The reports come back as finished lines in file order, each starting with the
    // path.
    Session session(state, {path});
    session.LoadSettings();
    EXPECT_EQ(state.device, "A1B2");
    EXPECT_EQ(session.IgnoredSettingsTexts(),
              (std::vector<std::string>{path + ": Colour=red ignored (unknown key)",
                                        path + ": just a note ignored (not a setting)"}));
}

TEST(SettingsFloat, TheLargestNumbersReadBack) {
    // Rounded to 14 decimals, the maximum 1.7976931348623157E308 becomes 1.79769313486232E308,
    // which is more than a double can hold, yet the program's own output must load again. The
    // smallest denormal is the opposite end, where strtod may report a range error for a usable
    // result.
    for (double value : {std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                         1.79769313486231E308, std::numeric_limits<double>::denorm_min()}) {
        SCOPED_TRACE(value);
        SharedState saved;
        saved.offsetMHz = value;
        std::istringstream file(SettingsText(saved));
        SharedState loaded;
        EXPECT_TRUE(ReadSettings(file, loaded).empty());
        // Compares the written forms because 15 digits do not pin down the exact double.
        EXPECT_EQ(FormatSettingsFloat(loaded.offsetMHz), FormatSettingsFloat(value));
    }
}

}  // namespace

// Runs the shared ReplacedFile tests with SaveSettings as the writer. The version number goes into
// the frequency, so files of different versions have different contents.
INSTANTIATE_TEST_SUITE_P(Settings, ReplacedFile,
                         ::testing::Values(FileWriter{"SaveSettings",
                                                      [](const std::string& path, int version) {
                                                          SharedState settings;
                                                          settings.frequency = version;
                                                          SaveSettings(path, settings);
                                                      }}),
                         WriterName);
