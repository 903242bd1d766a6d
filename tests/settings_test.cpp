#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "common/AppError.h"
#include "controller/SettingsFile.h"
#include "controller/SettingsReaders.h"
#include "support/ReplacedFileTest.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

class SettingsFile : public ::testing::Test {
protected:
    TempDir temp;
    fs::path dir = temp.path();
    std::string path = temp.file("Kelvane.ini");
};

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
    "RigctlPort=0\r\n";

TEST(SettingsFloat, FixedForm) {
    EXPECT_EQ(FormatSettingsFloat(56320000), " 5.63200000000000E+0007");
    EXPECT_EQ(FormatSettingsFloat(0), " 0.00000000000000E+0000");
    EXPECT_EQ(FormatSettingsFloat(114.285), " 1.14285000000000E+0002");
    EXPECT_EQ(FormatSettingsFloat(-2), "-2.00000000000000E+0000");
    EXPECT_EQ(FormatSettingsFloat(14074000.1234567), " 1.40740001234567E+0007");
    EXPECT_EQ(FormatSettingsFloat(1e-6), " 1.00000000000000E-0006");
    EXPECT_EQ(FormatSettingsFloat(9.999999999999999), " 1.00000000000000E+0001");
    EXPECT_EQ(FormatSettingsFloat(1e-6).size(), 23u);
}

TEST_F(SettingsFile, DefaultsWriteTheDocumentedLines) {
    SaveSettings(path, SharedState{});
    EXPECT_EQ(ReadWholeFile(path), kDefaults);
}

TEST_F(SettingsFile, RoundTripByteForByte) {
    SharedState saved;
    saved.Frequency = 14074000.1234567;
    saved.Unit = 1;
    saved.Multiplier = -2;
    saved.Offset = 10.7;
    saved.Increment = 1000000;
    saved.I2CAddress = 0x60;
    saved.F_Startup = 10;
    saved.MemoryOn = 1;
    saved.UserInc = 5000;
    saved.FSKShift = -170;
    saved.fcryst = 114.2852;
    saved.RigctlPort = 4532;
    SaveSettings(path, saved);
    const std::string first = ReadWholeFile(path);
    EXPECT_NE(first.find("Frequency= 1.40740001234567E+0007\r\n"), std::string::npos);

    SharedState loaded;
    ASSERT_TRUE(LoadSettings(path, loaded));
    EXPECT_EQ(loaded.Frequency, 14074000.1234567);
    EXPECT_EQ(loaded.Unit, 1);
    EXPECT_EQ(loaded.Multiplier, -2);
    EXPECT_EQ(loaded.Offset, 10.7);
    EXPECT_EQ(loaded.Increment, 1000000);
    EXPECT_EQ(loaded.I2CAddress, 0x60);
    EXPECT_EQ(loaded.F_Startup, 10);
    EXPECT_EQ(loaded.MemoryOn, 1);
    EXPECT_EQ(loaded.UserInc, 5000);
    EXPECT_EQ(loaded.FSKShift, -170);
    EXPECT_EQ(loaded.fcryst, 114.2852);
    EXPECT_EQ(loaded.RigctlPort, 4532);

    SaveSettings(path, loaded);
    EXPECT_EQ(ReadWholeFile(path), first);
}

TEST_F(SettingsFile, MissingFileKeepsDefaults) {
    SharedState s;
    s.Frequency = 5;
    EXPECT_FALSE(LoadSettings(path, s));
    EXPECT_EQ(s.Frequency, 5);
}

struct LoadCase {
    const char* what;
    std::string text;
    std::function<void(const SharedState&)> check;
};

TEST_F(SettingsFile, LoadingOddFiles) {
    const LoadCase cases[] = {
        {"missing Unit= stops every later key",
         "Frequency= 7.10000000000000E+0006\r\nMultiplier= 4.00000000000000E+0000\r\n"
         "I2CAddress=96\r\nfcryst= 1.14000000000000E+0002\r\n",
         [](const SharedState& s) {
             EXPECT_EQ(s.Frequency, 7100000);
             EXPECT_EQ(s.Multiplier, 1);
             EXPECT_EQ(s.I2CAddress, 0x55);
             EXPECT_EQ(s.fcryst, 114.285);
         }},
        {"address cut to its low 8 bits", "Frequency=1\nUnit=2\nMultiplier=1\nOffset=0\n"
                                          "Increment=1\nI2CAddress=341\n",
         [](const SharedState& s) { EXPECT_EQ(s.I2CAddress, 85); }},
        {"blank after an integer is invalid, blanks around a float are not",
         "Frequency=1\nUnit=1 \nMultiplier=1\nOffset= 1.5 \n",
         [](const SharedState& s) {
             EXPECT_EQ(s.Unit, 2);
             EXPECT_EQ(s.Offset, 1.5);
         }},
        {"letters for the crystal", std::string(kDefaults).replace(
                                        std::string(kDefaults).find("fcryst= 1.14"), 31,
                                        "fcryst=abc\r\n"),
         [](const SharedState& s) { EXPECT_EQ(s.fcryst, 114.285); }},
        {"unit outside the unit box", "Frequency=1\nUnit=7\nMultiplier=3\n",
         [](const SharedState& s) {
             EXPECT_EQ(s.Unit, 2);
             EXPECT_EQ(s.Multiplier, 3);
         }},
        {"negative unit", "Frequency=1\nUnit=-1\n",
         [](const SharedState& s) { EXPECT_EQ(s.Unit, 2); }},
        {"key found inside an earlier line", "Frequency=1\nUnit=2\nnote: Multiplier=3\nMultiplier=4\n"
                                             "Offset=5\n",
         [](const SharedState& s) {
             EXPECT_EQ(s.Multiplier, 3);
             EXPECT_EQ(s.Offset, 5);
         }},
        {"hexadecimal integers", "Frequency=1\nUnit=$1\nMultiplier=1\nOffset=0\nIncrement=1\n"
                                 "I2CAddress=0x60\n",
         [](const SharedState& s) {
             EXPECT_EQ(s.Unit, 1);
             EXPECT_EQ(s.I2CAddress, 0x60);
         }},
        {"invalid MemoryOn still stores its leading digits",
         std::string(kDefaults).replace(std::string(kDefaults).find("MemoryOn=0"), 10,
                                        "MemoryOn=1x"),
         [](const SharedState& s) {
             EXPECT_EQ(s.MemoryOn, 1);
             EXPECT_EQ(s.UserInc, 12500);
         }},
        {"a file of the eleven older lines leaves the server off",
         std::string(kDefaults).substr(0, std::string(kDefaults).find("RigctlPort=")),
         [](const SharedState& s) { EXPECT_EQ(s.RigctlPort, 0); }},
        {"a port beyond 16 bits is off",
         std::string(kDefaults).replace(std::string(kDefaults).find("RigctlPort=0"), 12,
                                        "RigctlPort=70000"),
         [](const SharedState& s) { EXPECT_EQ(s.RigctlPort, 0); }},
        {"binary garbage", std::string("\0\xff\x01Frequency=\xfe\r\n\0", 17),
         [](const SharedState& s) { EXPECT_EQ(s.Frequency, 0); }},
        {"a huge line", std::string(1 << 20, 'x') + "\nFrequency=2\n",
         [](const SharedState& s) { EXPECT_EQ(s.Frequency, 2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteWholeFile(path, c.text);
        SharedState s;
        EXPECT_TRUE(LoadSettings(path, s));
        c.check(s);
    }
}

TEST_F(SettingsFile, AFailedSaveKeepsThePreviousFile) {
    SaveSettings(path, SharedState{});
    fs::create_directories(path + ".new");  // the new file cannot be written
    SharedState changed;
    changed.Frequency = 7100000;
    try {
        SaveSettings(path, changed);
        FAIL() << "no error";
    } catch (const AppError& error) {
        EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    }
    EXPECT_EQ(ReadWholeFile(path), kDefaults);
}

TEST_F(SettingsFile, AReadErrorIsRaisedAndChangesNothing) {
    fs::create_directories(path);  // opens, but cannot be read
    SharedState s;
    s.Frequency = 5;
    s.Unit = 1;
    s.fcryst = 114.2;
    try {
        LoadSettings(path, s);
        FAIL() << "no error";
    } catch (const AppError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot read \"" + path + "\": Is a directory");
    }
    EXPECT_EQ(s.Frequency, 5);
    EXPECT_EQ(s.Unit, 1);
    EXPECT_EQ(s.fcryst, 114.2);
}

TEST_F(SettingsFile, UnwritableProgramDirectoryUsesTheUserConfiguration) {
    const fs::path program = dir / "bin";
    const fs::path config = dir / "config";
    fs::create_directories(program);
    EXPECT_EQ(SettingsPath(program.string(), config.string()), (program / "Kelvane.ini").string());
    // A directory that cannot be written to, whoever runs the test.
    const fs::path gone = dir / "not-there";
    const std::string chosen = SettingsPath(gone.string(), config.string());
    EXPECT_EQ(chosen, (config / "Kelvane.ini").string());
    SaveSettings(chosen, SharedState{});  // creates the configuration directory
    EXPECT_EQ(ReadWholeFile(chosen), kDefaults);
    SharedState loaded;
    EXPECT_TRUE(LoadSettings(chosen, loaded));
}

TEST(SettingsScanner, NeverRewinds) {
    std::istringstream file("A=1\nB=2\nC=3\n");
    int value = 0;
    EXPECT_TRUE(ReadIntegerKey(file, "B=", value));
    EXPECT_EQ(value, 2);
    EXPECT_FALSE(ReadIntegerKey(file, "A=", value));
    EXPECT_EQ(value, 2);
    EXPECT_FALSE(ReadIntegerKey(file, "C=", value)) << "the failed search read to the end";
}

TEST(SettingsScanner, IntegerForms) {
    struct Case {
        const char* text;
        bool valid;
        int value;
    };
    const Case cases[] = {
        {"K=85", true, 85},      {"K=  85", true, 85},   {"K=-3", true, -3},
        {"K=$1F", true, 31},     {"K=x1f", true, 31},    {"K=0x1F", true, 31},
        {"K=2 ", false, 2},      {"K=12ab", false, 12},  {"K=", false, 0},
        {"K=abc", false, 0},     {"K=2147483647", true, 2147483647},
        {"K=2147483648", false, 214748364},
    };
    for (const auto& c : cases) {
        std::istringstream file(c.text);
        int value = -99;
        EXPECT_EQ(ReadIntegerKey(file, "K=", value), c.valid) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Settings, ReplacedFile,
                         ::testing::Values(FileWriter{"SaveSettings",
                                                      [](const std::string& path, int version) {
                                                          SharedState settings;
                                                          settings.Frequency = version;
                                                          SaveSettings(path, settings);
                                                      }}),
                         WriterName);
