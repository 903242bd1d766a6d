// kelvane-cli, run in-process against the emulated synthesizer.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "cli/Cli.h"
#include "cli/FrequencyText.h"
#include "common/StopSignals.h"
#include "common/NumberText.h"
#include "synthesizer/Settings.h"
#include "synthesizer/WriteJournal.h"
#include "devicelink/DeviceCommands.h"
#include "devicelink/DeviceLock.h"
#include "devicelink/Requests.h"
#include "devicelink/DeviceDiscovery.h"
#include "eeprom/Backups.h"
#include "eeprom/IntelHex.h"
#include "support/DataHome.h"
#include "support/CliRun.h"
#include "support/LoopbackSocket.h"
#include "support/Parallel.h"
#include "support/Requests.h"
#include "support/StoredCalibration.h"
#include "support/TempDir.h"
#include "support/TidyWire.h"
#include "usbsim/UsbSim.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The name stands in quotes here. `flash dump` and `flash verify` say it without them, which
// EveryDeviceCommandFailsWithoutTheDevice spells out.
const std::string kNotFound =
    "Could not find USB device \"VELKOR-I2C\" with vid=$16C0 and pid=$5DC !";
// Follows the message of a usage error, status 2. A command that was understood but failed exits
// with 1 and leaves this line out.
const std::string kUsageHint = "Try 'kelvane-cli --help'.\n";

// For numbers with more than one comma, or with a comma and a point together, where thousands and
// decimals cannot be told apart.
std::string Ambiguous(const std::string& typed) {
    return "'" + typed +
           "' is ambiguous: use a point for the decimals, and no thousands separators";
}

// What a command said on standard error, without the progress lines drawn
// for a non-terminal.
std::string Said(const std::string& err) {
    // Matches a whole line such as "Writing EEPROM: 128 of 512 bytes (25%)". Flash progress, such
    // as "Reading flash (25%)", has no byte counts, so it does not match and stays in the text.
    static const std::regex progress(R"(.*: [0-9]+ of [0-9]+ bytes \([0-9]+%\))");
    std::string said;
    for (const std::string& line : Lines(err))
        if (!std::regex_match(line, progress)) said += line + "\n";
    // The kept lines are joined again with one line end each, so expected texts must end with one
    // too.
    return said;
}

// The bytes a backup or an image file holds, from 0x000 to 0x1FF.
Bytes Loaded(const std::string& path) {
    // Addresses without a byte in the file stay 0xFF. The check that the file is whole does not
    // end the test, so the caller still gets the 512 bytes and compares them itself.
    Bytes bytes(512, 0xFF);
    std::vector<bool> covered;
    EXPECT_TRUE(ReadHexFile(path, bytes, covered).whole()) << path;
    return bytes;
}

// The line said before a write begins.
std::string BackupSaid(const std::string& path, const char* what = "EEPROM") {
    // `what` is "EEPROM" for the EEPROM commands and calibrate, and "flash" for a flash write.
    return "The backup " + path + " holds what the " + what + " held before.\n";
}

// Whether the synthesizer was asked nothing of its own: reading its strings,
// to know which one it is, asks nothing of it.
bool NoVendorRequests() {
    // The vendor type is a bit in the request type, so a mask finds it in both directions. A
    // standard descriptor read has that bit clear and does not count.
    return std::none_of(usbsim::transfers().begin(), usbsim::transfers().end(),
                        [](const usbsim::ControlTransfer& t) { return (t.requestType & USB_TYPE_VENDOR) != 0; });
}

// An EEPROM or flash image of `size` bytes, different for each `seed`.
Bytes Pattern(int size, int seed) {
    // Steps of 7 modulo 256 make a shifted byte visible, and two seeds that differ modulo 256 give
    // images that differ at each address. With seed 3 the first bytes are 03 0A 11, which the test
    // of `eeprom show` looks for.
    Bytes bytes(size);
    for (int a = 0; a < size; ++a) bytes[a] = static_cast<std::uint8_t>(a * 7 + seed);
    return bytes;
}

// Six decimals, which is whole hertz, as the tool prints a frequency that it has read back.
std::string Megahertz(double mhz) {
    char text[48];
    std::snprintf(text, sizeof text, "%.6f MHz", mhz);
    return text;
}

// Standard output on a full disk: every write fails, or, as behind a
// buffer, only the flush.
class FailingOutput : public std::streambuf {
public:
    // `error` is the errno to leave behind. `atFlush` chooses between the two ways to fail: true
    // lets the writes pass and fails the flush, false fails the writes and lets the flush pass.
    FailingOutput(int error, bool atFlush) : error_(error), atFlush_(atFlush) {}

protected:
    // No buffer is set up for this stream, so single characters arrive here one at a time. Success
    // must return something other than eof even if `c` itself is eof, hence not_eof.
    int_type overflow(int_type c) override {
        return Failed(!atFlush_) ? traits_type::eof() : traits_type::not_eof(c);
    }
    // Returning fewer characters than were given is how a stream buffer reports a failed write:
    // the ostream then sets its badbit. The success path claims them all and drops them.
    std::streamsize xsputn(const char*, std::streamsize count) override {
        return Failed(!atFlush_) ? 0 : count;
    }
    // Called by a flush; -1 makes the ostream go bad at that point, after writes that seemed to
    // succeed.
    int sync() override { return Failed(atFlush_) ? -1 : 0; }

private:
    // Sets errno as a failing system call would, because the tool's message is expected to end
    // with the text for that number. On success errno is left as it was.
    bool Failed(bool failing) const {
        if (failing) errno = error_;
        return failing;
    }

    int error_;
    bool atFlush_;
};

// The temporary files that stand for standard input and output.
int TemporaryHexFiles() {
    // Looks in the system's folder for temporary files, not in the test's own, so a test compares
    // the number before and after, or expects none.
    int count = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("kelvane-cli-") && name.ends_with(".hex")) ++count;
    }
    return count;
}

// The settings file given with --settings must be there, so every test
// starts with an empty one: the defaults.
class CliTest : public CliFixture {
protected:

    // Passes the arguments unchanged. Run puts the test's --settings in front, so tests of the
    // tool's own options, or of another settings file, need this one.
    Result RunBare(const Args& args) { return RunTool(args, host); }

    // Attaches a synthesizer on bus 001 and makes it the one that `synth` points to. After
    // usbsim::reset it has to be called again, since `synth` would still point to the device from
    // before.
    void Plug(usbsim::SynthesizerOptions options = {}) {
        synth = usbsim::plugSynthesizer("001", std::move(options));
    }

    // Writes a complete settings file, so fields that the test did not set are there with their
    // defaults.
    void SaveTestSettings(const SharedState& settings) { SaveSettings(settingsPath, settings); }

    // Reads the file anew at each call, so a test sees what the last command left there. A missing
    // file is a failure, not a set of defaults that might pass unnoticed.
    SharedState SavedSettings() const {
        SharedState settings;
        EXPECT_TRUE(LoadSettings(settingsPath, settings).existed);
        return settings;
    }

    // What the SI570 puts out, seen on the crystal the host assumes.
    double NominalOutputMHz() const {
        // The host computes for NominalCrystal, the chip runs on its real crystal. With 114.285
        // assumed and 114.2852 real, asking for 7.1 MHz puts out about 7.1000124; the ratio brings
        // that back to 7.1. After a calibration the host knows the real crystal, and tests then
        // read outputFrequencyMHz directly.
        return synth->outputFrequencyMHz() * NominalCrystal / synth->options().crystalMHz;
    }

    // Writes the bytes from `start` up to, but not including, `end`. The image is indexed by
    // address, so it must hold at least `end` bytes: 0x200 to 0x210 takes the last 16 bytes of a
    // 0x210-byte image.
    std::string HexFile(const Bytes& image, int start, int end, const std::string& name) {
        const std::string path = dir.file(name);
        WriteHexFile(path, start, end - start, image);
        return path;
    }

    // Runs serve with `args`, after the tool's `toolOptions`. `step` is asked as the event loop starts, then
    // every tenth of a second, with what serve wrote so far, until it says
    // to stop.
    using ServeStep = std::function<bool(const std::string& out, const std::string& err)>;
    // Runs serve to its end on the calling thread. The only way in while it runs is the
    // interrupted callback, so `step` plays the clients as well as deciding when to stop; by
    // returning true it ends serve as an interrupt would.
    Result Serve(Args args, const ServeStep& step, const Args& toolOptions = {}) {
        std::ostringstream out;
        std::ostringstream err;
        int looks = 0;
        host.interrupted = [&] {
            // The limit of 300 looks, a tenth of a second apart, turns a server that does not do
            // what `step` waits for into a failure after 30 seconds instead of a hang.
            if (++looks > 300) {
                ADD_FAILURE() << "not done in 30 s";
                return true;
            }
            return step(out.str(), err.str());
        };
        // Each insertion goes to the front, so the parts are added in reverse. The result is
        // --settings FILE, then the tool's options, then serve, then its arguments; a tool option
        // placed after serve would be read as one of serve's.
        args.insert(args.begin(), "serve");
        args.insert(args.begin(), toolOptions.begin(), toolOptions.end());
        args.insert(args.begin(), {"--settings", settingsPath});
        const int status = RunCli(args, out, err, host);
        // The callback refers to `out`, `err`, `looks` and `step`, which end with this call, while
        // the host stays for the fixture's next command.
        host.interrupted = nullptr;
        return {status, out.str(), err.str()};
    }

    std::shared_ptr<usbsim::Synthesizer> synth;
};

// --- arguments, help, version --------------------------------------------------

TEST_F(CliTest, WrongArgumentsAreUsageErrorsBeforeAnyDeviceAccess) {
    struct Case {
        Args args;
        std::string message;
    };
    // Number rules seen here: one comma is a decimal point, so "7,1x" fails for its x, while
    // "14,074,000" and "14.074,5" are ambiguous. After "--" nothing is an option, so "--save" is
    // then read as a frequency or as a surplus argument.
    const Case cases[] = {
        {{}, "no command given"},
        {{"tune"}, "unknown command 'tune'"},
        {{"help", "tune"}, "unknown command 'tune'"},
        {{"--settings"}, "option '--settings' needs a value"},
        {{"--device"}, "option '--device' needs a value"},
        {{"freq", "--device", "A1B2"}, "unknown option '--device' for 'freq'"},
        {{"list", "--all"}, "unknown option '--all' for 'list'"},
        {{"crystal", "now"}, "unexpected argument 'now' for 'crystal'"},
        {{"freq", "fourteen"}, "'fourteen' is no frequency"},
        {{"freq", "14x"}, "'14x' is no frequency"},
        // Thousands or decimals: no way to tell.
        {{"freq", "14,074,000"}, Ambiguous("14,074,000")},
        {{"freq", "14.074,5"}, Ambiguous("14.074,5")},
        {{"step", "+1,000,5"}, Ambiguous("+1,000,5")},
        {{"calibrate", "--startup", "56,32.0"}, Ambiguous("56,32.0")},
        {{"mem", "save", "FT8", "14,074,000"}, Ambiguous("14,074,000")},
        {{"freq", "7,1x"}, "'7,1x' is no frequency"},
        {{"freq", "--save"}, "'--save' goes with a frequency to set"},
        {{"freq", "7", "8"}, "unexpected argument '8' for 'freq'"},
        {{"step"}, "'step' needs a step, such as +1k or -100"},
        {{"step", "+1q"}, "'+1q' is no step"},
        {{"calibrate", "--startup", "fast"}, "'--startup' takes a frequency in MHz, not 'fast'"},
        {{"calibrate", "--startup"}, "option '--startup' needs a value"},
        {{"startup-mode"}, "'startup-mode' needs last or factory"},
        {{"startup-mode", "never"}, "'startup-mode' takes last or factory, not 'never'"},
        {{"eeprom", "read"}, "'eeprom' needs an Intel hex file"},
        {{"eeprom", "erase"}, "'eeprom' takes read or write or show, not 'erase'"},
        {{"eeprom", "show", "x.hex"}, "unexpected argument 'x.hex' for 'eeprom'"},
        {{"flash", "burn", "x.hex"}, "'flash' takes check or dump or verify or write, not 'burn'"},
        {{"flash", "write"}, "'flash' needs an Intel hex file"},
        {{"key", "--count", "3"}, "'--count' goes with '--watch'"},
        {{"key", "--watch", "--count", "0"},
         "--count takes a whole number from 1 to 1000000000, not '0'"},
        {{"ptt", "maybe"}, "'ptt' takes on or off, not 'maybe'"},
        {{"serve", "--port", "70000"}, "--port takes a whole number from 0 to 65535, not '70000'"},
        // Options read as other tools read them.
        {{"--bogus", "list"}, "unknown option '--bogus'"},
        {{"-x", "list"}, "unknown option '-x'"},
        {{"eeprom", "read", "x.hex", "--bogus"}, "unknown option '--bogus' for 'eeprom'"},
        {{"serve", "--port"}, "option '--port' needs a value"},
        {{"key", "--watch", "--count"}, "option '--count' needs a value"},
        {{"freq", "7", "--save=yes"}, "unexpected value after '--save' for 'freq'"},
        {{"freq", "--", "--save"}, "'--save' is no frequency"},
        {{"step", "--", "+1k", "--save"}, "unexpected argument '--save' for 'step'"},
        // An empty file name, here the last of two --settings.
        {{"--settings", "", "crystal"}, "'--settings' needs a file, not an empty name"},
        {{"eeprom", "read", ""}, "'eeprom' needs an Intel hex file, not an empty name"},
        {{"eeprom", "write", ""}, "'eeprom' needs an Intel hex file, not an empty name"},
        {{"flash", "check", ""}, "'flash' needs an Intel hex file, not an empty name"},
        {{"flash", "verify", ""}, "'flash' needs an Intel hex file, not an empty name"},
        {{"flash", "write", ""}, "'flash' needs an Intel hex file, not an empty name"},
        {{"eeprom", "write", "x.hex", "--fill", "F"},
         "'--fill' takes two hexadecimal digits, not 'F'"},
        {{"eeprom", "write", "x.hex", "--fill=0x"},
         "'--fill' takes two hexadecimal digits, not '0x'"},
        {{"eeprom", "write", "x.hex", "--fill"}, "option '--fill' needs a value"},
        {{"eeprom", "read", "x.hex", "--fill", "FF"}, "'--fill' goes with 'write'"},
    };
    // A synthesizer is attached so that the scan count of 0 below means the arguments were refused
    // first, not that there was nothing to find.
    Plug();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // The whole of standard error is compared: one message and the hint, with no second
        // complaint about the same arguments.
        EXPECT_EQ(r.err, "kelvane-cli: " + c.message + "\n" + kUsageHint);
    }
    EXPECT_EQ(usbsim::busScanCount(), 0) << "no device was looked for";
    EXPECT_EQ(ReadWholeFile(settingsPath), "");
}

TEST_F(CliTest, HelpForTheToolAndForEachCommand) {
    const Result tool = RunBare({"--help"});
    EXPECT_EQ(tool.status, 0);
    EXPECT_TRUE(tool.out.starts_with("Usage: kelvane-cli [--settings FILE] [--device DEVICE] COMMAND [ARGUMENT]...\n"));
    // The line end and two spaces in front, and the space after, make this match an entry of the
    // command list rather than the same word inside a sentence.
    for (const char* command : {"list", "freq", "step", "calibrate", "startup-mode", "crystal",
                                "eeprom", "flash", "key", "ptt", "serve"})
        EXPECT_NE(tool.out.find("\n  " + std::string(command) + " "), std::string::npos) << command;
    EXPECT_NE(tool.out.find("Exit status:"), std::string::npos);
    EXPECT_EQ(RunBare({"help"}).out, tool.out);

    const Result step = RunBare({"help", "step"});
    EXPECT_EQ(step.status, 0);
    EXPECT_TRUE(step.out.starts_with(
        "Usage: kelvane-cli [--settings FILE] [--device DEVICE] step STEP [--save]\nStep the frequency of the "
        "settings.\n\n"))
        << step.out;
    // Help wins over whatever else is wrong with the line, so that somebody who got the arguments
    // wrong can add --help to them and still get the text.
    EXPECT_EQ(RunBare({"step", "--help"}).out, step.out) << "the same, asked the other way";
    EXPECT_EQ(Run({"step", "+1q", "--help"}).out, step.out) << "help comes before the arguments";
    EXPECT_EQ(Run({"step", "--bogus", "--help"}).out, step.out) << "and before unknown options";

    for (const char* command : {"list", "freq", "step", "calibrate", "startup-mode", "crystal",
                                "eeprom", "flash", "key", "ptt", "serve"}) {
        SCOPED_TRACE(command);
        const Result help = RunBare({"help", command});
        EXPECT_EQ(help.status, 0);
        EXPECT_TRUE(help.out.starts_with("Usage: kelvane-cli [--settings FILE] [--device DEVICE] " +
                                         std::string(command)))
            << help.out;
        // Five spellings must give one text. The settings file "x" and the device "A1B2" do not
        // exist in this test, so help has to answer before either is looked for.
        for (const Args& asked : {Args{command, "--help"}, Args{command, "-h"},
                                  Args{"--help", command}, Args{"--settings", "x", command, "-h"},
                                  Args{"--device", "A1B2", command, "-h"}})
            EXPECT_EQ(RunBare(asked).out, help.out) << ::testing::PrintToString(asked);
    }

    const Result version = RunBare({"--version"});
    EXPECT_EQ(version.status, 0);
    // The number itself is left open, so that a new version does not need a change here.
    EXPECT_TRUE(std::regex_match(version.out, std::regex(R"(kelvane-cli \(Kelvane\) \d+\.\d+\.\d+\n)")))
        << version.out;
    EXPECT_EQ(usbsim::busScanCount(), 0);
}

TEST_F(CliTest, OptionsInEveryUsualForm) {
    Plug();
    SharedState settings;
    settings.frequency = 7100000;
    settings.crystalMHz = 114.2852;
    SaveTestSettings(settings);
    const std::string crystal = "crystal frequency = 114.2852 MHz, from the settings\n";
    struct Case {
        Args args;
        std::string out;
    };
    // The rows run in order on one settings file. The two steps do not save, so both start from
    // 7100000: -100 gives 7099900 and -1k gives 7099000, not 7098900. The last row saves, and the
    // check below the loop relies on its being last.
    const Case cases[] = {
        {{"--settings=" + settingsPath, "crystal"}, crystal},
        {{"--settings", settingsPath, "--", "crystal"}, crystal},
        {{"--settings", settingsPath, "step", "-100"}, "f(SI570) = 7099900 Hz\n"},
        {{"--settings", settingsPath, "step", "--", "-1k"}, "f(SI570) = 7099000 Hz\n"},
        {{"--settings", settingsPath, "freq", "--save", "7.2", "--save"},
         "f(SI570) = 7200000 Hz\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Result r = RunBare(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
    EXPECT_EQ(SavedSettings().frequency, 7200000) << "a flag given twice is given";

    // The timeline is in emulator time, so the change is set 100 ms from now: the watch sees the
    // key up first and then one change, which --count=1 lets end it.
    synth->setKeyTimeline({{usbsim::nowMs() + 100, 0x02}});
    const Result key = Run({"key", "--count=1", "--watch"});
    EXPECT_EQ(key.status, 0) << key.err;
    EXPECT_EQ(Lines(key.out).size(), 2u) << "the state and one change";
}

TEST(FrequencyText, UnitsAndTheirAbsence) {
    struct Case {
        const char* text;
        FrequencyUnit bare;
        std::optional<double> hz;
    };
    // The second column is the unit taken when the text names none, and a unit in the text wins
    // over it. Units are read in either case, so "m" is mega and not milli. The text must be a
    // number and a unit without spaces, and "1e400" has no value because it does not fit a double.
    const Case cases[] = {
        {"14.074", FrequencyUnit::MHz, 14074000},   {"14074k", FrequencyUnit::MHz, 14074000},
        {"14074KHZ", FrequencyUnit::MHz, 14074000}, {"14074000Hz", FrequencyUnit::MHz, 14074000},
        {"14.074M", FrequencyUnit::Hz, 14074000},   {"14.074mHz", FrequencyUnit::Hz, 14074000},
        {"-100", FrequencyUnit::Hz, -100},          {"+1k", FrequencyUnit::Hz, 1000},
        {"1e3", FrequencyUnit::Hz, 1000},           {".5k", FrequencyUnit::Hz, 500},
        {"", FrequencyUnit::MHz, std::nullopt},     {"k", FrequencyUnit::MHz, std::nullopt},
        {"14x", FrequencyUnit::MHz, std::nullopt},  {"14 k", FrequencyUnit::MHz, std::nullopt},
        {" 14", FrequencyUnit::MHz, std::nullopt},  {"1e", FrequencyUnit::Hz, std::nullopt},
        {"kHz14", FrequencyUnit::Hz, std::nullopt}, {"1e400", FrequencyUnit::Hz, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto hz = ParseFrequencyText(c.text, c.bare);
        // An assertion, because the next lines read both optionals. When neither has a value the
        // row is done: the refusal was what it asked for.
        ASSERT_EQ(hz.has_value(), c.hz.has_value());
        if (hz) {
            EXPECT_NEAR(*hz, *c.hz, 1e-6);
        }
    }
}

TEST(DecimalComma, OneCommaIsThePointAndMoreAreNoNumber) {
    struct Case {
        const char* text;
        std::optional<std::string> pointed;
    };
    // A lone comma becomes a point and the rest of the text is left alone, even when it is no
    // number, as with "7,". A comma next to a second comma or a point gives no value. Empty text
    // passes through; refusing it is left to the parser that follows.
    const Case cases[] = {
        {"7,1", "7.1"},          {",5", ".5"},           {"-0,5k", "-0.5k"},
        {"1,5e3", "1.5e3"},      {"7.1", "7.1"},         {"14074k", "14074k"},
        {"", ""},                {"7,", "7."},           {"14,074,000", std::nullopt},
        {"14.074,5", std::nullopt}, {"1,5.", std::nullopt}, {",,", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DecimalCommaAsPoint(c.text), c.pointed);
    }
}

// No synthesizer is plugged in, as saving a memory needs none. "14,074" is read as 14.074 MHz and
// kept as 14074000 Hz, not as 14074 of anything.
TEST_F(CliTest, AMemoryTakesADecimalComma) {
    const Result saved = Run({"mem", "save", "FT8", "14,074"});
    EXPECT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(saved.out, "Added 1 FT8: 14074000 Hz\n");
    EXPECT_EQ(Run({"mem", "list"}).out, "1 FT8: 14074000 Hz\n");
}

// --- a missing device, and the settings file ------------------------------------

TEST_F(CliTest, EveryDeviceCommandFailsWithoutTheDevice) {
    // The file has to exist and be whole: the write commands load it before they look for the
    // device, and would otherwise fail on the file with another message.
    const std::string image = HexFile(Pattern(512, 1), 0, 512, "image.hex");
    const std::string unquoted =
        "Could not find USB device VELKOR-I2C with vid=$16C0 and pid=$5DC !";
    struct Case {
        Args args;
        std::string message;
    };
    // This table holds the commands that need a synthesizer. `crystal` is not among them, because
    // it can answer from the settings file.
    const Case cases[] = {
        {{"list"}, "No USB device with vid=$16C0 and pid=$5DC found."},
        {{"freq"}, kNotFound},
        {{"freq", "7.1"}, kNotFound},
        {{"step", "+1k"}, kNotFound},
        {{"calibrate"}, kNotFound},
        {{"startup-mode", "last"}, kNotFound},
        {{"eeprom", "read", dir.file("out.hex")}, kNotFound},
        {{"eeprom", "write", image}, kNotFound},
        {{"eeprom", "show"}, kNotFound},
        {{"flash", "check", image}, kNotFound},
        {{"flash", "dump"}, unquoted},
        {{"flash", "verify", image}, unquoted},
        {{"flash", "write", image}, kNotFound},
        {{"key"}, kNotFound},
        {{"ptt", "on"}, kNotFound},
        {{"serve", "--port", "0"}, kNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "kelvane-cli: " + c.message + "\n");
    }
    EXPECT_EQ(ReadWholeFile(settingsPath), "") << "nothing saved";
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.hex")));
}

// The whole of standard error is compared, so the reason for the failed open must appear once and
// without a further "could not find" line after it.
TEST_F(CliTest, ASearchErrorIsSaidOnce) {
    Plug();
    synth->failOpens();
    const Result r = Run({"freq", "7.1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kelvane-cli: Warning: cannot open USB device Permission denied" +
                         std::string(AccessAdvice) + "\n");
}

TEST_F(CliTest, CommandsThatChangeNoSettingLeaveTheFileByteForByte) {
    // The flash needs a rewritable part for `flash check` to have a start address to compare up
    // to.
    Plug({.flashStart = 0x1000});
    SharedState settings;
    settings.frequency = 7100000;
    settings.unit = 1;
    settings.startupMemory = 1;
    settings.crystalMHz = 114.2852;
    // Several fields get values other than the defaults, so that a command which wrote default
    // settings back would change the file too.
    SaveTestSettings(settings);
    // A line the writer would not make: any rewrite would show.
    const std::string old = ReadWholeFile(settingsPath) + "Comment=kept\r\n";
    WriteWholeFile(settingsPath, old);
    const std::string image = HexFile(Pattern(512, 5), 0, 512, "image.hex");
    // The firmware file is a copy of what the flash holds now, so check and verify find no
    // difference and exit with 0, as the loop expects of every command here.
    const Bytes flash(synth->flash().begin(), synth->flash().end());
    const std::string firmware = HexFile(flash, 0, 8192, "firmware.hex");

    const Args commands[] = {
        {"list"},
        {"freq"},
        {"freq", "14.074"},
        {"step", "+1k"},
        {"crystal"},
        {"eeprom", "read", dir.file("read.hex")},
        {"eeprom", "write", image},
        {"eeprom", "show"},
        {"flash", "dump"},
        {"flash", "check", firmware},
        {"flash", "verify", firmware},
        {"key"},
        {"ptt", "on"},
    };
    // The file is compared after each command and not once at the end, so the trace names the
    // command that touched it.
    for (const Args& args : commands) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const Result r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadWholeFile(settingsPath), old);
    }
}

TEST_F(CliTest, ASettingsFileThatIsNotThereFailsAllButTheCommandsThatSaveIt) {
    const std::string missing = dir.file("missing.ini");
    Plug();
    // With a file named by --settings, a missing file is an error even for commands that need
    // nothing from it, such as `list`: a mistyped path must not quietly give the defaults.
    const Args reading[] = {{"list"},       {"crystal"},       {"freq"},  {"freq", "7"},
                            {"step", "+1k"}, {"eeprom", "show"}, {"flash", "dump"},
                            {"key"},         {"ptt", "on"},      {"serve"}};
    // Taken by value, because the options are put in front of this copy and the table is const.
    for (Args args : reading) {
        SCOPED_TRACE(::testing::PrintToString(args));
        args.insert(args.begin(), {"--settings", missing});
        const Result r = RunBare(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "kelvane-cli: Cannot open the settings file \"" + missing +
                             "\": No such file or directory\n");
    }
    EXPECT_EQ(RunBare({"--settings", missing, "step"}).status, 2) << "wrong arguments come first";
    EXPECT_EQ(usbsim::busScanCount(), 0) << "no device was looked for";
    EXPECT_TRUE(usbsim::transfers().empty());
    EXPECT_FALSE(std::filesystem::exists(missing));

    // These commands save, so for them a missing file is a new one to create. calibrate and
    // startup-mode save without being asked; freq and step need --save. The step of +7M starts
    // from the default frequency of 0 Hz and so tunes to 7 MHz.
    const Args saving[] = {{"freq", "7", "--save"},
                           {"step", "+7M", "--save"},
                           {"calibrate"},
                           {"startup-mode", "last"}};
    for (Args args : saving) {
        SCOPED_TRACE(::testing::PrintToString(args));
        // Each command starts with a fresh device and without the file, so "created" cannot be
        // owed to the command before.
        usbsim::reset();
        Plug();
        std::filesystem::remove(missing);
        args.insert(args.begin(), {"--settings", missing});
        const Result r = RunBare(args);
        EXPECT_EQ(r.status, 0) << r.err;
        SharedState saved;
        EXPECT_TRUE(LoadSettings(missing, saved).existed) << "created";
        ExpectTidyWire();
    }
}

// --- list, freq, step, crystal --------------------------------------------------

TEST_F(CliTest, ListShowsEverySynthesizerWithItsStrings) {
    // Four kinds of device: a readable one, one that cannot be opened but is still listed with the
    // reason, one with the right ids and no strings, and one of another vendor. The last must not
    // appear although its product id is the same.
    Plug();
    usbsim::plugSynthesizer("002", {.product = "VELKOR-2"})->failOpens();
    usbsim::plugDevice("002", {.vendorId = DeviceVendorId, .productId = DeviceProductId});
    usbsim::plugDevice("002", {.vendorId = 0x1234, .productId = DeviceProductId,
                               .manufacturer = "Other", .product = "Thing"});

    const Result r = Run({"list"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "bus/device 001/001: \"" + std::string(ManufacturerName) +
                         "\" \"VELKOR-I2C\", serial number \"0001\"\n"
                         "bus/device 002/001: (cannot open: Permission denied" +
                         AccessAdvice + ")\n"
                         "bus/device 002/002: (none) (none), no serial number\n");
    EXPECT_EQ(r.err, "");
}

// A bare number is taken in MHz, and units count in either case. "7100,5k" is 7100.5 kHz, which is
// 7.1005 MHz and is printed as 7100500 Hz.
TEST_F(CliTest, SettingAFrequencyGoesThroughTheMainWindow) {
    struct Case {
        const char* typed;
        double mhz;
    };
    for (const Case& c : {Case{"14.074", 14.074}, Case{"14074k", 14.074},
                          Case{"14074000HZ", 14.074}, Case{"3.5m", 3.5}, Case{"7100kHz", 7.1},
                          // A decimal comma, as the window takes it.
                          Case{"7,1", 7.1}, Case{"7100,5k", 7.1005}, Case{"3,5M", 3.5}}) {
        SCOPED_TRACE(c.typed);
        // A new device for each spelling, so that the output frequency and the single
        // SET_REGISTERS belong to this run and not to the one before.
        usbsim::reset();
        Plug();
        const Result r = Run({"freq", c.typed});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "f(SI570) = " + FormatNumber(c.mhz * 1e6) + " Hz\n");
        EXPECT_EQ(r.err, "");
        EXPECT_NEAR(NominalOutputMHz(), c.mhz, 1e-6);
        EXPECT_EQ(Requests(Request::SET_REGISTERS).size(), 1u) << "sent once, at going online";
        ExpectTidyWire();
    }
    // None of the runs gave --save, so the empty settings file is still empty.
    EXPECT_EQ(ReadWholeFile(settingsPath), "");
}

// No divider setting reaches 1 kHz. The command has to find that out before it sends, or the chip
// would be left on some other frequency; so no register write may show in the log.
TEST_F(CliTest, AFrequencyWithoutDividersIsNotSupported) {
    Plug();
    const Result r = Run({"freq", "1k"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kelvane-cli: frequency not supported\n");
    EXPECT_TRUE(Requests(Request::SET_REGISTERS).empty());
}

// The default settings with one line's value replaced.
std::string DefaultsWith(const std::string& key, const std::string& value) {
    // Starts from the text that the settings writer makes, so the rest of the file is as the
    // reader knows it. `key` must be one that this text holds: otherwise `at` is npos and replace
    // throws std::out_of_range.
    std::string text = SettingsText(SharedState{});
    const auto at = text.find(key + "=");
    text.replace(at, text.find("\r\n", at) - at, key + "=" + value);
    return text;
}

TEST_F(CliTest, AnUnusableCrystalIsIgnoredAndTheDefaultTunes) {
    // The expected register bytes are computed here for the default crystal, apart from the
    // command. An ignored crystal must lead to exactly these bytes and not merely to a frequency
    // close by.
    const auto dividers = FindDividers(14.074, NominalCrystal);
    ASSERT_TRUE(dividers);
    const RegisterImage image = PackRegisters(dividers->hsDivCode, dividers->n1Code, dividers->rfreq);
    // Zero, a number near zero, a negative one and one just too large: all lie outside 110 to 120
    // MHz. The value comes back in the warning as it stood in the file.
    for (const char* crystal : {"0", "1e-300", "-114.285", "130"}) {
        SCOPED_TRACE(crystal);
        usbsim::reset();
        Plug();
        WriteWholeFile(settingsPath, DefaultsWith("fcryst", crystal));
        const Result r = Run({"freq", "14.074"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "kelvane-cli: " + settingsPath + ": fcryst=" + crystal +
                             " ignored (the crystal must lie between 110 and 120 MHz); using "
                             "114.285 MHz\n");
        EXPECT_EQ(r.out, "f(SI570) = 14074000 Hz\n");
        const auto sent = Requests(Request::SET_REGISTERS);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].data, Bytes(image.begin(), image.end()));
        ExpectTidyWire();
    }
}

TEST_F(CliTest, EveryCommandThatLoadsTheSettingsWarnsOfAnIgnoredValue) {
    Plug();
    // A multiplier of 0 would make the way back from the chip's frequency to the user's a division
    // by zero. It is ignored in favour of 1, which the read of 7.000000 MHz below confirms.
    WriteWholeFile(settingsPath, DefaultsWith("Multiplier", "0"));
    const std::string warning = "kelvane-cli: " + settingsPath +
                                ": Multiplier=0 ignored (the multiplier must be above 0); "
                                "using 1\n";
    const Result crystal = Run({"crystal"});
    EXPECT_EQ(crystal.status, 0);
    EXPECT_EQ(crystal.err, warning);
    EXPECT_EQ(crystal.out, "crystal frequency = 114.285 MHz, from the settings\n");

    ASSERT_EQ(Run({"freq", "7"}).status, 0);
    const Result read = Run({"freq"});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.err, warning);
    EXPECT_NE(read.out.find("frequency = 7.000000 MHz\n"), std::string::npos)
        << "read back with the multiplier 1: " << read.out;

    const Result list = Run({"list"});
    EXPECT_EQ(list.err, warning) << "list reads the settings for their choice too";
}

TEST_F(CliTest, AnAddressBeyondSevenBitsTunesAtTheDefaultAndAUtf16FileIsRefused) {
    Plug();
    // A 7-bit address ends at 127, so 300 is not cut down to fit, which would address another
    // device on the bus. The default of 85, which is 0x55, is used, and it shows in the low byte
    // of the request's value.
    WriteWholeFile(settingsPath, DefaultsWith("I2CAddress", "300"));
    const Result r = Run({"freq", "14.074"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "kelvane-cli: " + settingsPath +
                         ": I2CAddress=300 ignored (the I2C address must be a 7-bit one, 0x01 "
                         "to 0x7F); using 85\n");
    EXPECT_EQ(r.out, "f(SI570) = 14074000 Hz\n");
    const auto sent = Requests(Request::SET_REGISTERS);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value, 0x0755) << "to the SI570 at 0x55";

    // As an editor saves it in UTF-16: nothing is sent and nothing saved.
    usbsim::reset();
    Plug();
    // The little-endian byte order mark, then each ASCII character followed by a zero byte. The
    // braces matter: std::string(c, '\0') would make a run of c zero bytes instead of these two
    // characters.
    std::string utf16 = "\xFF\xFE";
    for (const char c : DefaultsWith("fcryst", "114.2852")) utf16 += std::string{c, '\0'};
    WriteWholeFile(settingsPath, utf16);
    const Result refused = Run({"freq", "--save", "14.074"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "kelvane-cli: Cannot read \"" + settingsPath +
                               "\": not UTF-8 text (it starts with a UTF-16 byte order mark); "
                               "every setting keeps its default. The file is kept as it is: "
                               "this run saves no settings over it.\n");
    EXPECT_TRUE(usbsim::transfers().empty());
    // --save was given, yet the file must stay as it is: saving would put defaults over settings
    // that the tool could not read.
    EXPECT_EQ(ReadWholeFile(settingsPath), utf16);
}

TEST_F(CliTest, TheFrequencyReadBackWithMultiplierAndOffset) {
    Plug();
    SharedState settings;
    // The multiplier is applied first and the offset added after it: 7 x 2 + 0.5 = 14.5 MHz goes
    // to the chip. The other order would give 15. Reading back undoes it in reverse: (14.5 - 0.5)
    // / 2 = 7.
    settings.multiplier = 2;
    settings.offsetMHz = 0.5;
    SaveTestSettings(settings);

    Result r = Run({"freq", "7", "--save"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "f(SI570) = 14500000 Hz\n");
    EXPECT_EQ(SavedSettings().frequency, 7000000);
    EXPECT_EQ(SavedSettings().multiplier, 2) << "the other settings as they were";

    // The expected text is built from the emulator's own registers, so the test checks what the
    // tool prints against what the chip holds and not against fixed bytes.
    const auto image = synth->registers();
    const DecodedRegisters decoded = UnpackRegisters(image);
    usbsim::clearTransfers();
    r = Run({"freq"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string bytes;
    for (auto b : image) bytes += (bytes.empty() ? "" : " ") + HexText(b, 2);
    EXPECT_EQ(r.out, "SI570 registers: " + bytes + "\nRFREQ = " + FormatNumber(decoded.rfreq) +
                         ", HS_DIV = " + std::to_string(decoded.hsDiv) +
                         ", N1 = " + std::to_string(decoded.n1) +
                         "\nf(SI570) = 14.500000 MHz\nfrequency = 7.000000 MHz\n");
    ASSERT_EQ(Requests(Request::READ_REGISTERS).size(), 1u);
    EXPECT_EQ(Requests(Request::READ_REGISTERS)[0].value, 0x55);
    EXPECT_TRUE(Requests(Request::SET_REGISTERS).empty()) << "reading sends nothing";
}

TEST_F(CliTest, ReadingDecodesWithTheCrystalOfTheSettings) {
    Plug();
    // The chip's registers stay the same in both rounds; what changes is the crystal that the host
    // decodes them with. With 114.285 against a real 114.2852 the factory 56.32 MHz reads as
    // 56.319901, and with the real value as 56.320000.
    const double real = synth->options().crystalMHz;
    // At power-up the SI570 makes its factory 56.32 MHz on the real crystal.
    for (const double crystal : {NominalCrystal, real}) {
        SCOPED_TRACE(crystal);
        SharedState settings;
        settings.crystalMHz = crystal;
        SaveTestSettings(settings);
        const Result r = Run({"freq"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("\nf(SI570) = " + Megahertz(56.32 * crystal / real) + "\n"),
                  std::string::npos)
            << r.out;
    }
}

TEST_F(CliTest, AShortRegisterAnswerFails) {
    // Four of the six register bytes arrive. A frequency decoded from them would look plausible,
    // so the command must print nothing on standard output and say how much was missing.
    Plug();
    synth->failTransfers(usbsim::TransferFault::Short,
                         {.request = Request::READ_REGISTERS, .delivered = 4});
    const Result r = Run({"freq"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kelvane-cli: Cannot read the SI570 registers: the device answered 4 of 6 bytes\n");
}

TEST_F(CliTest, StepsStartFromTheSettingsFrequency) {
    struct Case {
        const char* step;
        bool save;
        double hz;
    };
    // A step without a unit is in Hz, unlike the MHz of `freq`, and one without a sign goes up.
    // "-,5k" is -0.5 kHz, so 7100000 becomes 7099500.
    const Case cases[] = {
        {"+1k", false, 7101000}, {"-100", true, 7099900}, {"-1M", false, 6100000},
        {"2.5kHz", true, 7102500}, {"+2,5kHz", true, 7102500}, {"-,5k", false, 7099500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        usbsim::reset();
        Plug();
        // The settings are written again for each row, since the rows with --save move the
        // frequency that the next step would start from.
        SharedState settings;
        settings.frequency = 7100000;
        SaveTestSettings(settings);
        const std::string before = ReadWholeFile(settingsPath);
        Args args = {"step", c.step};
        if (c.save) args.push_back("--save");
        const Result r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "f(SI570) = " + FormatNumber(c.hz) + " Hz\n");
        EXPECT_NEAR(NominalOutputMHz(), c.hz / 1e6, 1e-6);
        if (c.save) {
            EXPECT_EQ(SavedSettings().frequency, c.hz);
        } else {
            // Without --save the device moves and the file does not, so a repeated step would
            // start from the same frequency again.
            EXPECT_EQ(ReadWholeFile(settingsPath), before);
        }
        ExpectTidyWire();
    }
}

TEST_F(CliTest, AStepBelowZeroIsNotSupported) {
    Plug();
    const Result r = Run({"step", "-100"});  // from no settings: 0 Hz
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kelvane-cli: frequency not supported\n");
}

// Two sources without a device: the default when the file is empty, and the value that the file
// gives.
TEST_F(CliTest, CrystalShowsTheSettingsValueWithoutTheDevice) {
    EXPECT_EQ(Run({"crystal"}).out, "crystal frequency = 114.285 MHz, from the settings\n")
        << "without settings";
    SharedState settings;
    settings.crystalMHz = 114.2852;
    SaveTestSettings(settings);
    const Result r = Run({"crystal"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "crystal frequency = 114.2852 MHz, from the settings\n");
    EXPECT_TRUE(usbsim::transfers().empty()) << "no synthesizer to ask";
}

TEST_F(CliTest, CrystalShowsTheSynthesizersOwnCalibrationWhenItHoldsOne) {
    Plug();
    SharedState settings;
    settings.crystalMHz = 114.2852;
    SaveTestSettings(settings);
    // The device is attached but holds no calibration of its own, so the value of the settings
    // file still counts.
    EXPECT_EQ(Run({"crystal"}).out, "crystal frequency = 114.2852 MHz, from the settings\n")
        << "an uncalibrated synthesizer";
    // Stored by another controller: 114.3 MHz as its EEPROM keeps it.
    StoreCalibration(synth->eeprom(), 114.3);
    // The EEPROM keeps the crystal as a whole number of 1/16777216 MHz, so 114.3 comes back
    // rounded to that step of about 0.06 Hz. The expected text goes through the same rounding
    // instead of saying 114.3.
    EXPECT_EQ(Run({"crystal"}).out, "crystal frequency = " +
                                        FormatNumber(CrystalWord(114.3) / 16777216.0) +
                                        " MHz, from the synthesizer 0001\n");
}

// --- calibrate and startup-mode ----------------------------------------------------

TEST_F(CliTest, CalibrateStoresTheCrystalFound) {
    Plug();
    SharedState settings;
    settings.frequency = 7100000;
    SaveTestSettings(settings);
    // Simulated time, so the waits that are checked below cost the test no real time.
    const long long start = usbsim::nowMs();
    const Result r = Run({"calibrate"});
    EXPECT_EQ(r.status, 0) << r.err;
    const SharedState saved = SavedSettings();
    EXPECT_NEAR(saved.crystalMHz, 114.2852, 114.2852 * 1e-7);
    // The crystal line and the backup's path go to standard output. The same path was already said
    // on standard error before the erase, so it is known even if the tool does not get as far as
    // this line.
    EXPECT_EQ(r.out, "crystal frequency = " + FormatNumber(saved.crystalMHz) +
                         " MHz\nBackup: " + OnlyBackup() + "\n");
    EXPECT_EQ(Said(r.err), BackupSaid(OnlyBackup())) << "said before the erase";
    EXPECT_TRUE(r.err.find("Erasing EEPROM: 512 of 512 bytes (100%)") != std::string::npos)
        << r.err;
    EXPECT_EQ(saved.frequency, 7100000);
    EXPECT_EQ(synth->resetCount(), 1);
    EXPECT_GE(usbsim::nowMs() - start, 500 + synth->options().restartAbsentMs)
        << "waited for the device on the simulated clock";
    // Read without the NominalCrystal correction: once the real crystal is known the output has to
    // be 7.1 MHz as it is, and this also shows that the old frequency was set again after the
    // reset.
    EXPECT_NEAR(synth->outputFrequencyMHz(), 7.1, 1e-6) << "exact on the real crystal now";
    // The suffix names the source. The value equals the one just printed, although it now comes
    // from the device's EEPROM and not from the settings.
    EXPECT_EQ(Run({"crystal"}).out, Lines(r.out)[0] + ", from the synthesizer 0001\n")
        << "the value calibrate found, which the synthesizer keeps";
}

TEST_F(CliTest, CalibrateWithAnotherStartupFrequencySavesItToo) {
    for (const char* startup : {"10.5", "10,5"}) {
        SCOPED_TRACE(startup);
        usbsim::reset();
        // The device is made to start at 10.5 MHz as well. The calibration works the crystal out
        // from the start-up frequency it is told, so the two must agree for the result to be
        // right.
        Plug({.factoryStartupMHz = 10.5});
        const Result r = Run({"calibrate", "--startup", startup});
        EXPECT_EQ(r.status, 0) << r.err;
        // The start-up frequency is saved with the crystal, so a later calibrate without the
        // option uses it.
        EXPECT_EQ(SavedSettings().factoryStartupMHz, 10.5);
        EXPECT_NEAR(SavedSettings().crystalMHz, 114.2852, 114.2852 * 1e-7);
    }
}

TEST_F(CliTest, AFailedCalibrationSaysWhyAndSavesNothing) {
    struct Case {
        const char* what;
        usbsim::SynthesizerOptions options;
        std::string err;
    };
    // Both rows are told 10 MHz while the device starts at 56.32. In the first, the crystal works
    // out near 114.2852 x 10 / 56.32 = 20.3 MHz, far outside 110 to 120, and the old EEPROM goes
    // back. In the second the device stays away for 60 seconds after its reset, so there is
    // nothing to restore to and the messages must say so.
    const Case cases[] = {
        {"a wrong startup frequency", {},
         "kelvane-cli: Warning: found crystal not in 110...120MHz!\n"
         "kelvane-cli: Wrong factory startup frequency selected!\n"
         "kelvane-cli: Startup frequency must be near 56.32 MHz\n"
         "kelvane-cli: The EEPROM was restored; the previous calibration is kept.\n"},
        {"no device after the reset", {.restartAbsentMs = 60000},
         "kelvane-cli: The synthesizer did not come back after its reset. Check its USB cable, "
         "then try again.\n"
         "kelvane-cli: The EEPROM could not be restored: the synthesizer was not found. The "
         "previous calibration is lost until the backup is written back. Once back, it may run "
         "at its power-up frequency until it is tuned again.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::reset();
        // OnlyBackup expects a single backup, so the one that the previous row made is removed
        // first.
        std::filesystem::remove_all(dir.file("data"));
        Plug(c.options);
        SharedState settings;
        settings.crystalMHz = 114.2852;
        SaveTestSettings(settings);
        const std::string before = ReadWholeFile(settingsPath);
        const Result r = Run({"calibrate", "--startup", "10"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // The backup is named twice, before the erase and again as the last line, where somebody
        // who needs it after the failure will look.
        EXPECT_EQ(Said(r.err),
                  BackupSaid(OnlyBackup()) + c.err + "kelvane-cli: Backup: " + OnlyBackup() + "\n");
        EXPECT_EQ(ReadWholeFile(settingsPath), before);
        ExpectTidyWire();
    }
}

TEST_F(CliTest, CalibrateRefusesAStartupFrequencyThatCannotWork) {
    Plug();
    // The comparison is "above 0", so -0.0, which equals 0, is refused together with 0 itself.
    for (const char* startup : {"0", "-5", "-0.0"}) {
        SCOPED_TRACE(startup);
        const Result r = Run({"calibrate", std::string("--startup=") + startup});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "kelvane-cli: '--startup' takes a frequency above 0 MHz, not '" +
                             std::string(startup) + "'\n" + kUsageHint);
    }
    EXPECT_EQ(usbsim::busScanCount(), 0) << "refused before the device was looked for";

    // One from the settings file is ignored with a warning, and the default
    // stands: the calibration runs on it and saves it.
    SharedState settings;
    // The same value in the settings file is treated more mildly than on the command line: it
    // costs a warning and the default is used, because the user did not ask for it in this
    // command.
    settings.factoryStartupMHz = 0;
    SaveTestSettings(settings);
    const Result r = Run({"calibrate"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Said(r.err), "kelvane-cli: " + settingsPath +
                               ": F_Startup= 0.00000000000000E+0000 ignored (the factory startup "
                               "frequency must be above 0 MHz); using 56.32 MHz\n" +
                               BackupSaid(OnlyBackup()));
    // Looks for the text at position 0 and nowhere else: a starts-with test.
    EXPECT_EQ(r.out.rfind("crystal frequency = ", 0), 0u) << r.out;
    EXPECT_EQ(SavedSettings().factoryStartupMHz, 56.32);
    EXPECT_NEAR(SavedSettings().crystalMHz, synth->options().crystalMHz, 1e-4);
}

TEST_F(CliTest, NoBackupSkipsTheBackupOnPurpose) {
    Plug();
    const Bytes pattern = Pattern(512, 9);
    const std::string file = HexFile(pattern, 0, 512, "in.hex");
    Result r = Run({"--no-backup", "eeprom", "write", file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "EEPROM written: all 512 bytes.\n");
    // The only reads in this command would be the backup's, so an empty list shows both that none
    // was made and that the write itself does not read.
    EXPECT_TRUE(Requests(Request::EEPROM_READ).empty()) << "nothing read for a backup";
    EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), synth->eeprom().begin()));

    r = Run({"--no-backup", "calibrate"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Lines(r.out).size(), 1u) << "the crystal frequency alone: " << r.out;
    // The folder itself is missing, not just empty: with --no-backup nothing prepares a place for
    // backups, in either command.
    EXPECT_FALSE(std::filesystem::exists(BackupFolder()));

    // The option belongs to the tool, so it must stand before the command; after it, it is an
    // unknown option and the status is 2.
    EXPECT_EQ(Run({"eeprom", "write", "--no-backup", file}).status, 2)
        << "a tool option, before the command";
}

TEST_F(CliTest, EepromWriteKeepsABackupOrWritesNothing) {
    Plug();
    // The device and the file hold different patterns, so the comparisons tell a write that was
    // held back from one that was done, and the backup's bytes from the file's.
    const Bytes before = Pattern(512, 5);
    std::copy(before.begin(), before.end(), synth->eeprom().begin());
    const std::string file = HexFile(Pattern(512, 9), 0, 512, "in.hex");

    // The backup folder's parent is a file: no backup, and nothing written.
    WriteWholeFile(dir.file("data"), "a file");
    const Result refused = Run({"eeprom", "write", file});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    // The last line only, since progress of the read for the backup may come before it.
    EXPECT_TRUE(Lines(refused.err).back().starts_with(
        "kelvane-cli: Nothing was written: no backup could be made. Cannot make the backup "
        "folder"))
        << refused.err;
    EXPECT_TRUE(Requests(Request::EEPROM_WRITE).empty());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), synth->eeprom().begin()));

    // The same command again, with the obstacle gone: the folder can now be made, and the write
    // goes through.
    std::filesystem::remove(dir.file("data"));
    const Result written = Run({"eeprom", "write", file});
    EXPECT_EQ(written.status, 0) << written.err;
    Bytes saved(512, 0);
    std::vector<bool> covered;
    ASSERT_FALSE(OnlyBackup().empty());
    EXPECT_TRUE(ReadHexFile(OnlyBackup(), saved, covered).whole());
    // The backup must hold the bytes from before, pattern 5. Pattern 9 here would mean that the
    // EEPROM was read after the write.
    EXPECT_EQ(saved, before) << "the device's bytes before the write";
}

TEST_F(CliTest, StartupModeTellsTheDeviceAndKeepsTheChoice) {
    const std::string caption = "SI570 remembers last frequency after power-up";
    struct Case {
        int memoryOn;
        const char* mode;
        int sent;  // SET_STARTUP_MODE's last wValue
        std::string out;
    };
    // Both modes from both earlier settings. The device is told even when the settings already
    // agree, since the file may not match what this device holds. 0x55 stands for the last
    // frequency and 0xFF for the factory one, both in the request and in EEPROM byte 6.
    const Case cases[] = {
        {0, "last", 0x55, "[x] " + caption + "\n"},
        {1, "last", 0x55, "[x] " + caption + "\n"},
        {1, "factory", 0xFF, "[ ] " + caption + "\n"},
        {0, "factory", 0xFF, "[ ] " + caption + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.memoryOn) + " " + c.mode);
        usbsim::reset();
        Plug();
        SharedState settings;
        settings.startupMemory = c.memoryOn;
        SaveTestSettings(settings);
        const Result r = Run({"startup-mode", c.mode});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        // An assertion, because back() on an empty list is undefined.
        ASSERT_FALSE(Requests(Request::SET_STARTUP_MODE).empty()) << "told even when unchanged";
        EXPECT_EQ(Requests(Request::SET_STARTUP_MODE).back().value, c.sent);
        EXPECT_EQ(synth->eeprom()[6], c.sent);
        EXPECT_EQ(SavedSettings().startupMemory, c.sent == 0xFF ? 0 : 1);
        ExpectTidyWire();
    }
}

// --- eeprom ------------------------------------------------------------------------

TEST_F(CliTest, EepromReadSavesTheDevicesBytes) {
    // The device gets a pattern of its own and the buffer for the file starts as zeros, so bytes
    // that the file left out would show in the comparison.
    Plug();
    const Bytes pattern = Pattern(512, 3);
    std::copy(pattern.begin(), pattern.end(), synth->eeprom().begin());
    const std::string file = dir.file("eeprom.hex");
    const Result r = Run({"eeprom", "read", file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "EEPROM read: all 512 bytes.\nSaved to " + file + "\n");
    Bytes saved(512, 0);
    std::vector<bool> covered;
    EXPECT_TRUE(ReadHexFile(file, saved, covered).whole());
    EXPECT_EQ(saved, pattern);
}

TEST_F(CliTest, EepromWriteLoadsTheFileFirst) {
    Plug();
    const Bytes pattern = Pattern(512, 9);
    const std::string file = HexFile(pattern, 0, 512, "in.hex");
    const Result r = Run({"eeprom", "write", file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "EEPROM written: all 512 bytes. Backup: " + OnlyBackup() + "\n");
    EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), synth->eeprom().begin()));
    // This file has no gaps, so the fill byte is used nowhere and the EEPROM keeps pattern 9,
    // which the last line of the test relies on. Small letters are accepted in the digits.
    EXPECT_EQ(Run({"eeprom", "write", "--fill", "ff", file}).status, 0) << "--fill takes a byte";

    // Makes a file with exactly this text and gives back its path, so that a row can hold its own
    // input.
    const auto fileOf = [&](const std::string& name, const std::string& text) {
        WriteWholeFile(dir.file(name), text);
        return dir.file(name);
    };
    const std::string noBytes =
        " gives no bytes for 0x000-0x1FF. Use --fill HH to write byte HH where the file has none.\n";
    const std::string beyond =
        ", beyond the EEPROM's 512 bytes: is it a firmware image? It was not taken.\n";
    const std::string noRecord = ": line 1: no record: a record begins with \":\"\n";
    const std::string cutShort = ": the file is cut short: it ends without an end-of-file record\n";
    usbsim::clearTransfers();
    // A record is a byte count, an address, a type, the data and a checksum that brings the sum to
    // 0 modulo 256. In ":0100000012ED" the bytes add up to 0x13 and 0x100 - 0x13 is 0xED. The
    // overlapping pair are both valid records, so what is refused is the second value for address
    // 0000, not a checksum.
    const struct {
        std::string file;
        std::string err;
    } failures[] = {
        {fileOf("bad.hex", "not Intel hex\r\n"),
         "kelvane-cli: Error reading " + dir.file("bad.hex") + noRecord},
        {dir.file("none.hex"),
         "kelvane-cli: Cannot open \"" + dir.file("none.hex") + "\": No such file or directory\n"},
        {fileOf("four.hex", "abcd"), "kelvane-cli: Error reading " + dir.file("four.hex") + noRecord},
        {fileOf("broken.hex", ":0\r\n"),
         "kelvane-cli: Error reading " + dir.file("broken.hex") + ": line 1: the record is cut short\n"},
        {fileOf("empty.hex", ""), "kelvane-cli: Error reading " + dir.file("empty.hex") + cutShort},
        {fileOf("cut.hex", ":0100000012ED\r\n"),
         "kelvane-cli: Error reading " + dir.file("cut.hex") + cutShort},
        {fileOf("overlapping.hex", ":0100000012ED\r\n:0100000013EC\r\n:00000001FF\r\n"),
         "kelvane-cli: Error reading " + dir.file("overlapping.hex") +
             ": line 2: it gives address 0000 another byte than an earlier record\n"},
        {fileOf("checksum.hex", ":0100000012ED\r\n:00000001F"),
         "kelvane-cli: Error reading " + dir.file("checksum.hex") +
             ": line 2: the record is cut short\n"},
        {fileOf("end.hex", ":00000001FF\r\n"),
         "kelvane-cli: Nothing was written: " + dir.file("end.hex") + noBytes},
        {HexFile(Pattern(0x210, 1), 0x200, 0x210, "high.hex"),
         "kelvane-cli: The file holds data at 0x0200-0x020F" + beyond},
        {HexFile(Pattern(0x2000, 1), 0x000, 0x2000, "flash.hex"),
         "kelvane-cli: The file holds data at 0x0200-0x1FFF" + beyond},
    };
    // A failure here must come from the file alone, so the message is compared whole: a progress
    // line or a backup line would mean that the device was reached first.
    for (const auto& f : failures) {
        SCOPED_TRACE(f.file);
        const Result failed = Run({"eeprom", "write", f.file});
        EXPECT_EQ(failed.status, 1);
        EXPECT_EQ(failed.out, "");
        EXPECT_EQ(failed.err, f.err);
    }
    // The log was cleared after the good writes, so it covers these failures and nothing else.
    EXPECT_TRUE(NoVendorRequests()) << "the device is not touched";
    EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), synth->eeprom().begin()));
}

TEST_F(CliTest, EepromWriteFillsGapsOnlyWhenAsked) {
    Plug();
    const Bytes before = Pattern(512, 5);
    std::copy(before.begin(), before.end(), synth->eeprom().begin());
    const Bytes pattern = Pattern(512, 9);
    struct Case {
        const char* name;
        int from, to;  // the bytes the file gives
        const char* gap;
    };
    // `to` is the first address without a byte: a file that ends at 0x100 leaves the gap
    // 0x100-0x1FF. The third file leaves its gap at the start, which a check of the file's length
    // alone would miss.
    for (const Case& c : {Case{"low.hex", 0x000, 0x100, "0x100-0x1FF"},
                          Case{"four.hex", 0x000, 0x004, "0x004-0x1FF"},
                          Case{"upper.hex", 0x010, 0x200, "0x000-0x00F"}}) {
        SCOPED_TRACE(c.name);
        const std::string file = HexFile(pattern, c.from, c.to, c.name);
        usbsim::clearTransfers();
        const Result refused = Run({"eeprom", "write", file});
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, "kelvane-cli: Nothing was written: " + file + " gives no bytes for " +
                                   c.gap + ". Use --fill HH to write byte HH where the file has none.\n");
        // The refusal comes before the first write, so the EEPROM holds pattern 5 after each round
        // and the next round can use the same comparison.
        EXPECT_TRUE(Requests(Request::EEPROM_WRITE).empty());
        EXPECT_TRUE(std::equal(before.begin(), before.end(), synth->eeprom().begin()));
    }

    const std::string file = HexFile(pattern, 0x000, 0x100, "half.hex");
    const Result filled = Run({"eeprom", "write", "--fill=A5", file});
    EXPECT_EQ(filled.status, 0) << filled.err;
    // The file's half holds the file's bytes, and the other half holds A5 and not the device's
    // earlier bytes: --fill sets the gap, it does not preserve it.
    EXPECT_TRUE(std::equal(pattern.begin(), pattern.begin() + 0x100, synth->eeprom().begin()));
    EXPECT_TRUE(std::all_of(synth->eeprom().begin() + 0x100, synth->eeprom().begin() + 0x200,
                            [](std::uint8_t b) { return b == 0xA5; }));
}

// CR alone ends a line as CR LF does: the whole file is taken, and --fill
// touches only the bytes it leaves out.
TEST_F(CliTest, AnEepromFileWhoseLinesEndInCrAloneIsReadWhole) {
    Plug();
    const Bytes pattern = Pattern(512, 7);
    std::string text = ReadWholeFile(HexFile(pattern, 0, 0x1F0, "in.hex"));
    // The writer ends lines with CR LF, so dropping the LF leaves CR alone. The file stops at
    // 0x1F0, and the last 16 bytes come from --fill.
    std::erase(text, '\n');
    const std::string file = dir.file("cr.hex");
    WriteWholeFile(file, text);
    const Result r = Run({"eeprom", "write", "--fill", "FF", file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::equal(pattern.begin(), pattern.begin() + 0x1F0, synth->eeprom().begin()));
    EXPECT_TRUE(std::all_of(synth->eeprom().begin() + 0x1F0, synth->eeprom().end(),
                            [](std::uint8_t b) { return b == 0xFF; }));
}

TEST_F(CliTest, EepromFilesOnStandardInputAndOutput) {
    Plug();
    const int temporaryBefore = TemporaryHexFiles();
    const Bytes pattern = Pattern(512, 4);
    std::istringstream in(ReadWholeFile(HexFile(pattern, 0, 512, "in.hex")));
    // The host keeps a pointer, so the stream must live until the command that reads it has
    // returned.
    host.in = &in;
    Result r = Run({"eeprom", "write", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "EEPROM written: all 512 bytes. Backup: " + OnlyBackup() + "\n");
    EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), synth->eeprom().begin()));

    r = Run({"eeprom", "read", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    // With "-" standard output carries the hex file and nothing else, so that it can be piped on.
    // The sentence for the user moves to standard error.
    EXPECT_EQ(r.out, ReadWholeFile(dir.file("in.hex"))) << "the file alone";
    EXPECT_TRUE(r.err.ends_with("\nEEPROM read: all 512 bytes.\n")) << r.err;

    usbsim::clearTransfers();
    const struct {
        std::string text;
        std::string err;
    } failures[] = {
        {"", "kelvane-cli: Error reading standard input: the file is cut short: it ends without "
             "an end-of-file record\n"},
        {"not Intel hex\r\n",
         "kelvane-cli: Error reading standard input: line 1: no record: a record begins with "
         "\":\"\n"},
    };
    for (const auto& f : failures) {
        // A new stream for each round, as the command reads it to its end. The pointer is set anew
        // before each run, because the stream of the round before is gone.
        std::istringstream text(f.text);
        host.in = &text;
        r = Run({"eeprom", "write", "-"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, f.err);
    }
    EXPECT_TRUE(Requests(Request::EEPROM_WRITE).empty());
    // The number is compared with the one from the start, and this includes the failing runs: an
    // input that is refused must not leave its temporary file behind.
    EXPECT_EQ(TemporaryHexFiles(), temporaryBefore) << "the stand-ins are gone";
}

TEST_F(CliTest, EepromShowPrintsTheListingAndTheFields) {
    Plug();
    const Bytes pattern = Pattern(512, 3);
    std::copy(pattern.begin(), pattern.end(), synth->eeprom().begin());
    const Result r = Run({"eeprom", "show"});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(r.out);
    // 512 bytes at 16 a line make 32 lines, then come one empty line and 88 lines for the fields,
    // the first of which is the heading.
    ASSERT_EQ(lines.size(), 32u + 1 + 88);
    EXPECT_EQ(lines[0].substr(0, 15), "0000  03 0A 11 ");
    // The last line starts at 31 x 16 = 496, which is 0x01F0.
    EXPECT_EQ(lines[31].substr(0, 6), "01F0  ");
    EXPECT_EQ(lines[32], "");
    EXPECT_EQ(lines[33], "[Address] Item\tDecimal\tHex\tMeaning");
    EXPECT_EQ(lines[34], "[0x00] AVR RC oscillator calibration\t3\t03\t");
}

TEST_F(CliTest, AnEepromReadThatLosesBytesSavesNothing) {
    Plug();
    // Each request reads one byte. Sixteen are answered and the next two come back short, so
    // address 0x0010 is the first that failed. No file may be written then, since a backup with FF
    // in place of lost bytes could later be written back as if it were real.
    synth->failTransfers(usbsim::TransferFault::Short,
                         {.request = Request::EEPROM_READ, .skip = 16, .count = 2});
    const std::string file = dir.file("eeprom.hex");
    const Result r = Run({"eeprom", "read", file});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.ends_with(
        "\nkelvane-cli: Only 16 of 512 bytes were read; the first that failed is at address "
        "0x0010; those show FF.\n"))
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(CliTest, ProgressOfTheEepromTransfer) {
    Plug();
    // Without a terminal each stage writes whole lines at 0, 128, 256, 384 and 512 bytes, five in
    // all. With the backup's line between the two stages that makes eleven, and their order also
    // shows that the backup is finished before the write begins.
    host.terminal = false;
    std::vector<std::string> plain = Lines(Run({"eeprom", "write", HexFile(Pattern(512, 1), 0, 512, "a.hex")}).err);
    std::vector<std::string> expected;
    for (int bytes = 0; bytes <= 512; bytes += 128)
        expected.push_back("Reading EEPROM for the backup: " + std::to_string(bytes) +
                           " of 512 bytes (" + std::to_string(bytes * 100 / 512) + "%)");
    // BackupSaid ends with a line end that Lines has taken off, so the last character is cut here.
    expected.push_back(BackupSaid(OnlyBackup()).substr(0, BackupSaid(OnlyBackup()).size() - 1));
    for (int bytes = 0; bytes <= 512; bytes += 128)
        expected.push_back("Writing EEPROM: " + std::to_string(bytes) + " of 512 bytes (" +
                           std::to_string(bytes * 100 / 512) + "%)");
    EXPECT_EQ(plain, expected) << "a plain line as each stage starts, at each quarter, at its end";

    host.terminal = true;
    const std::string bar = Run({"eeprom", "show"}).err;
    // The bar is redrawn in place: carriage return goes to the start of the line and ESC [K clears
    // it. At 50% half of its places are filled.
    EXPECT_NE(bar.find("\r\033[KReading EEPROM: 256 of 512 bytes [###############...............] 50%"),
              std::string::npos)
        << bar;
    EXPECT_TRUE(bar.ends_with("\r\033[K")) << "the bar is gone at the end";
}

// --- flash ------------------------------------------------------------------------

class CliFlashTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        // The tests here need firmware that can rewrite itself from 0x1000 on. The base class
        // makes the folder and the settings first; the device is plugged in afterwards.
        Plug({.flashStart = 0x1000});
    }

    // A copy, so that a test can keep the contents from before a write and compare them later.
    Bytes Flash() const { return {synth->flash().begin(), synth->flash().end()}; }

    // Firmware for the rewritable part: `fill` from 0x1000 to `end`.
    std::string Firmware(int end, const std::string& name = "fw.hex") {
        // `end` must lie above 0x1000. Up to 0x1A40 there are 0xA40 = 2624 bytes, which are 41
        // blocks of 64; up to 0x1100 there are four. The block counts in the expected messages
        // follow from this.
        Bytes image(end, 0xFF);
        for (int a = 0x1000; a < end; ++a) image[a] = static_cast<std::uint8_t>(0x3C + a);
        return HexFile(image, 0x1000, end, name);
    }

    // The line that says where the one backup went.
    std::string BackupLine() const {
        // Expects exactly one backup, so a test that writes more than once must clear the folder
        // in between. With none, the path stays empty and the comparison fails instead of reading
        // past the list.
        const std::vector<std::string> backups = KeptBackups("flash-");
        EXPECT_EQ(backups.size(), 1u);
        return "Previous flash saved to " + (backups.empty() ? "" : backups[0]) + "\n";
    }

    // The 8 KiB an Intel hex file holds, 0xFF where it has none.
    static Bytes FlashIn(const std::string& path) {
        // The buffer covers the whole 16-bit address range, so a record beyond the flash has a
        // place to go; what is returned is the first 8 KiB.
        Bytes image(65536, 0xFF);
        std::vector<bool> covered;
        EXPECT_TRUE(ReadHexFile(path, image, covered).whole());
        return {image.begin(), image.begin() + 8192};
    }
};

TEST_F(CliFlashTest, DumpPrintsTheListing) {
    const Bytes flash = Flash();
    const Result r = Run({"flash", "dump"});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(r.out);
    // 8192 bytes at 16 a line are 512 lines, and the last starts at 511 x 16 = 0x1FF0.
    ASSERT_EQ(lines.size(), 512u);
    std::string first = "0000  ";
    for (int i = 0; i < 16; ++i) first += HexText(flash[i], 2) + " ";
    EXPECT_EQ(lines[0], first);
    EXPECT_EQ(lines[511].substr(0, 6), "1FF0  ");
    const std::vector<std::string> quarters = {"Reading flash (1%)", "Reading flash (25%)",
                                                "Reading flash (50%)", "Reading flash (75%)",
                                                "Reading flash (100%)"};
    // Flash progress is compared as a whole list, so a line drawn for each block, which would
    // swamp a log file, would fail here.
    EXPECT_EQ(Lines(r.err), quarters) << "a plain line at the start, each quarter, the end";
}

TEST_F(CliFlashTest, ABlockTheDeviceDoesNotDeliverFailsTheDumpAndTheVerify) {
    const std::string same = HexFile(Flash(), 0, 8192, "same.hex");
    for (const char* action : {"dump", "verify"}) {
        SCOPED_TRACE(action);
        // Three blocks pass and the fourth, at 3 x 64 = 0x00C0, brings 10 bytes of 64. The fault
        // is used up once, so what fails the command is that one block, not a device that has
        // stopped answering.
        synth->failTransfers(usbsim::TransferFault::Short,
                             {.request = Request::FLASH_PAGE, .skip = 3, .count = 1, .delivered = 10});
        const Result r = action == std::string("dump") ? Run({"flash", "dump"})
                                                       : Run({"flash", "verify", same});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("The flash block at 0x00C0 could not be read: it answered 10 of 64 bytes."),
                  std::string::npos)
            << r.err;
        // Cleared so that the next action counts its blocks from the start.
        synth->clearFaults();
    }
}

TEST_F(CliFlashTest, CheckAndVerifyFailOnDifferences) {
    Bytes flash = Flash();
    const std::string same = HexFile(flash, 0, 8192, "same.hex");
    // Changes one bit in the copy, not in the device, so `other` differs from the flash at exactly
    // address 0x0123.
    flash[0x0123] ^= 0x01;
    const std::string other = HexFile(flash, 0, 8192, "other.hex");
    struct Case {
        const char* action;
        std::string file;
        int status;
        std::string out;
    };
    // check stops at 0x0FFF, just below the rewritable part, and verify goes on to the end at
    // 0x1FFF. The changed byte lies below both limits, so both find it. A difference exits with 1
    // but goes to standard output, since it is the result that was asked for.
    const Case cases[] = {
        {"check", same, 0, "Hex file compared to AVR flash up to address 0x0FFF\n0 errors!\n"},
        {"check", other, 1,
         "error at address 0123\nHex file compared to AVR flash up to address 0x0FFF\n1 errors!\n"},
        {"verify", same, 0, "Hex file compared to AVR flash up to address 0x1FFF\n0 errors!\n"},
        {"verify", other, 1,
         "error at address 0123\nHex file compared to AVR flash up to address 0x1FFF\n1 errors!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.file);
        const Result r = Run({"flash", c.action, c.file});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(CliFlashTest, WriteProgramsAndReadsBack) {
    const std::string file = Firmware(0x1A40);
    const Result r = Run({"flash", "write", file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, BackupLine() + "41 blocks written and read back.\n");
    EXPECT_EQ(synth->flash()[0x1000], 0x3C);
    // The last byte of the file, at 0x1A3F: 0x3C + 0x1A3F is 0x1A7B, of which 0x7B is kept.
    EXPECT_EQ(synth->flash()[0x1A3F], static_cast<std::uint8_t>(0x3C + 0x1A3F));
    const auto progress = Lines(r.err);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), "Reading flash for a backup (1%)");
    // The blocks done before the one being written, as the window counts them.
    const auto flashing = std::find(progress.begin(), progress.end(),
                                    "Flashing address 1000...103F hex of 1A3F hex (0%)");
    ASSERT_NE(flashing, progress.end());
    // Forty of 41 blocks are done when the last one is announced, and 40 / 41 rounds to 98%.
    EXPECT_EQ(progress.back(), "Flashing address 1A00...1A3F hex of 1A3F hex (98%)")
        << "the log ends where the stage ended";
    EXPECT_EQ(progress.end() - flashing, 5) << "its start, three quarters, its end";
}

TEST_F(CliFlashTest, WriteFailures) {
    const std::string bad = dir.file("bad.hex");
    WriteWholeFile(bad, "not Intel hex\r\n");
    struct Case {
        const char* what;
        std::function<void()> fault;
        std::string file;
        std::string err;
        bool backedUp;
    };
    // In the first row the OUT direction leaves the backup's reads alone, and without a count the
    // fault stays from the fourth block on: 0x1000 + 3 x 64 = 0x10C0. The last file has its 16
    // bytes at address 0, below the rewritable part, so nothing of it can be flashed.
    const Case cases[] = {
        {"a block the device refuses",
         [this] {
             synth->failTransfers(usbsim::TransferFault::Fail,
                                  {.request = Request::FLASH_PAGE, .direction = USB_ENDPOINT_OUT,
                                   .skip = 3});
         },
         Firmware(0x1A40),
         "kelvane-cli: Flashing stopped at address 0x10C0: Input/output error. The blocks from "
         "0x1000 to 0x10BF were written.\n",
         true},
        {"an unreadable file", nullptr, bad,
         "kelvane-cli: Error reading " + bad + ": line 1: no record: a record begins with \":\"\n",
         false},
        {"nothing above the start", nullptr, HexFile(Bytes(16, 0x11), 0, 16, "low.hex"),
         "kelvane-cli: Nothing was flashed: " + dir.file("low.hex") +
             " holds no bytes from 0x1000 on.\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removed before each row because BackupLine expects a single backup.
        std::filesystem::remove_all(BackupFolder());
        // Rows whose trouble lies in the file have no fault to set, and calling an empty
        // std::function would throw.
        if (c.fault) c.fault();
        const Result r = Run({"flash", "write", c.file});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.backedUp ? BackupLine() : "");
        EXPECT_TRUE(r.err.ends_with(c.err)) << r.err;
        synth->clearFaults();
    }
}

// Firmware that is cut short or does not fit the flash is refused by every
// command that reads it, before any block goes out: no part of it is written,
// and no comparison says "0 errors!" for bytes it never looked at.
TEST_F(CliFlashTest, FirmwareThatIsCutShortOrTooLongIsRefusedBeforeAnythingIsSent) {
    const std::string whole = ReadWholeFile(Firmware(0x1A40));
    const std::string cut = dir.file("cut.hex");
    // Everything before the end-of-file record. The records that remain are all valid, so the
    // missing last line is the one sign that the file was cut.
    WriteWholeFile(cut, whole.substr(0, whole.rfind(":00000001FF")));
    const std::string tooLong = Firmware(0x2100, "long.hex");
    const std::string cutShort =
        ": the file is cut short: it ends without an end-of-file record\n";
    const std::string past8KiB =
        "kelvane-cli: The file holds data at 0x2000-0x20FF, beyond the flash's 8 KiB "
        "(0x0000-0x1FFF): it was not taken.\n";
    const Bytes before = Flash();
    // The two comparing commands are held to the same rule as the write. Both files fail in each
    // of the three, and the message is compared at the end of the text because earlier lines may
    // come before it.
    for (const char* action : {"write", "verify", "check"}) {
        SCOPED_TRACE(action);
        Result r = Run({"flash", action, cut});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.ends_with("kelvane-cli: Error reading " + cut + cutShort)) << r.err;
        r = Run({"flash", action, tooLong});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.ends_with(past8KiB)) << r.err;
    }
    // No session was opened, the flash is unchanged and no backup was made, so the refusal came
    // before all three.
    EXPECT_TRUE(Requests(Request::FLASH_BEGIN).empty());
    EXPECT_EQ(Flash(), before);
    EXPECT_TRUE(KeptBackups("flash-").empty()) << "refused before the backup";

    std::string crAlone = whole;
    // Line ends of CR alone are not a sign of a cut file: the same firmware in that form writes
    // its 41 blocks.
    std::erase(crAlone, '\n');
    const std::string crFile = dir.file("cr.hex");
    WriteWholeFile(crFile, crAlone);
    const Result r = Run({"flash", "write", crFile});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.ends_with("41 blocks written and read back.\n")) << r.out;
}

TEST_F(CliFlashTest, FirmwareFromStandardInput) {
    // A stream serves one command, so each of the three runs gets its own, and all of them live
    // until the test ends.
    std::istringstream same(ReadWholeFile(HexFile(Flash(), 0, 8192, "same.hex")));
    host.in = &same;
    Result r = Run({"flash", "verify", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Hex file compared to AVR flash up to address 0x1FFF\n0 errors!\n");

    std::istringstream firmware(ReadWholeFile(Firmware(0x1A40)));
    host.in = &firmware;
    r = Run({"flash", "write", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, BackupLine() + "41 blocks written and read back.\n");
    EXPECT_EQ(synth->flash()[0x1A3F], static_cast<std::uint8_t>(0x3C + 0x1A3F));

    std::istringstream garbage("not Intel hex\r\n");
    host.in = &garbage;
    r = Run({"flash", "check", "-"});
    EXPECT_EQ(r.status, 1);
    // The message speaks of standard input, not of the temporary file that stands for it.
    EXPECT_EQ(r.err,
              "kelvane-cli: Error reading standard input: line 1: no record: a record begins with "
              "\":\"\n");
}

TEST_F(CliFlashTest, UnsupportedOrUnansweredFirmwareIsAFailure) {
    for (const bool answered : {true, false}) {
        usbsim::reset();
        // Two different failures. Firmware that answers but cannot flash itself is unsupported.
        // Firmware that could, but whose answer about the start address comes back with 0 of 2
        // bytes, must not be called unsupported, because trying again may help.
        Plug({.selfFlashing = !answered});
        if (!answered) synth->failTransfers(usbsim::TransferFault::Short, {.request = Request::FLASH_INFO});
        for (const char* action : {"check", "write"}) {
            SCOPED_TRACE(action);
            const Result r = Run({"flash", action, Firmware(0x1A40)});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, answered ? "kelvane-cli: Error: Unsupported Firmware!\n"
                                      : "kelvane-cli: Error: The device did not say where its "
                                        "flash may be rewritten (it answered 0 of 2 bytes).\n");
            // Neither case may open a writing session, as the tool does not know from which
            // address it may write.
            EXPECT_TRUE(Requests(Request::FLASH_BEGIN).empty());
        }
    }
}

// No window is made for flash, so nothing but the flash is asked of the
// synthesizer: not the start-up mode that a setup dialog tells as it opens.
// A write puts the transmitter to receive first.
TEST_F(CliFlashTest, OnlyTheFlashIsAskedFor) {
    SharedState settings;
    // Switched on so that a start-up mode sent along with a flash command would have something to
    // tell and would show in the list below.
    settings.startupMemory = 1;
    SaveTestSettings(settings);
    const std::string same = HexFile(Flash(), 0, 8192, "same.hex");
    const Args commands[] = {{"flash", "dump"},
                             {"flash", "check", same},
                             {"flash", "verify", same},
                             {"flash", "write", Firmware(0x1100)}};
    for (const Args& args : commands) {
        SCOPED_TRACE(::testing::PrintToString(args));
        usbsim::clearTransfers();
        EXPECT_EQ(Run(args).status, 0);
        EXPECT_FALSE(Requests(Request::FLASH_PAGE).empty());
        std::vector<int> others;  // vendor requests besides the self-flashing ones
        for (const auto& t : usbsim::transfers()) {
            const bool flashing = t.request == Request::FLASH_INFO ||
                                  t.request == Request::FLASH_PAGE ||
                                  t.request == Request::FLASH_BEGIN ||
                                  t.request == Request::FLASH_END_1 ||
                                  t.request == Request::FLASH_END_2;
            // Gathers vendor requests outside the five that belong to flashing. Descriptor reads
            // are not vendor requests, so the search for the device does not appear.
            if ((t.requestType & USB_TYPE_VENDOR) && !flashing) others.push_back(t.request);
        }
        const bool writes = args[1] == "write";
        // The list is compared whole: a write sends the RX/TX level once, and the reading commands
        // send nothing besides their flash requests.
        EXPECT_EQ(others, writes ? std::vector<int>{Request::SET_RXTX_LEVEL} : std::vector<int>{});
    }
}

TEST_F(CliFlashTest, NoBackupWritesWithoutSavingTheFlash) {
    // The four blocks are 0x100 bytes in steps of 64. The output starts with the result, as there
    // is no line about a saved flash.
    const Result r = Run({"--no-backup", "flash", "write", Firmware(0x1100)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "4 blocks written and read back.\n");
    EXPECT_TRUE(KeptBackups("flash-").empty());
}

TEST_F(CliFlashTest, WriteSavesTheFlashBeforeWriting) {
    const Bytes before = Flash();
    const Result r = Run({"flash", "write", Firmware(0x1100)});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(KeptBackups("flash-").size(), 1u);
    EXPECT_EQ(r.out, BackupLine() + "4 blocks written and read back.\n");
    EXPECT_EQ(FlashIn(KeptBackups("flash-")[0]), before);
    // Checks that the write changed something; otherwise the backup would equal the flash
    // whichever of the two was read first.
    EXPECT_NE(Flash(), before);
    // Every backup read came before the session that writes.
    const auto& log = usbsim::transfers();
    // Finds where the writing session starts in the log. What lies before it belongs to the
    // preparation.
    const auto begin = std::find_if(log.begin(), log.end(), [](const auto& t) {
        return t.request == Request::FLASH_BEGIN;
    });
    // A whole backup is 8192 / 64 = 128 block reads. The value of 0 tells them from requests on
    // the same number that carry something else.
    EXPECT_EQ(std::count_if(log.begin(), begin, [](const auto& t) {
                  return t.request == Request::FLASH_PAGE && t.value == 0;
              }),
              128);
}

TEST_F(CliFlashTest, WithoutABackupWriteWritesNothing) {
    struct Case {
        const char* what;
        std::function<void()> fault;
        std::string err;  // how the last line starts
    };
    // The backup fails in two ways: it cannot be stored, or it cannot be read. In the second, two
    // blocks pass and the third, at 2 x 64 = 0x0080, fails. Either way the flash must stay as it
    // was.
    const Case cases[] = {
        {"a backup folder that cannot be made",
         [this] { WriteWholeFile(dir.file("data"), "a file, not a folder"); },
         "kelvane-cli: Nothing was written: the backup of the flash could not be saved: Cannot "
         "make the backup folder \"" + BackupFolder() + "\": "},
        {"a block not read",
         [this] {
             synth->failTransfers(usbsim::TransferFault::Fail,
                                  {.request = Request::FLASH_PAGE, .value = 0, .skip = 2, .count = 1});
         },
         "kelvane-cli: Nothing was written: the flash block at 0x0080 could not be read for the "
         "backup: Input/output error."},
    };
    const std::string firmware = Firmware(0x1A40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Also takes away the plain file that the first row put in the folder's place, so the
        // second row fails for its own reason.
        std::filesystem::remove_all(dir.file("data"));
        usbsim::clearTransfers();
        const Bytes before = Flash();
        c.fault();
        const Result r = Run({"flash", "write", firmware});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // Only the start of the last line is compared, since the first message goes on with the
        // system's own reason.
        EXPECT_TRUE(Lines(r.err).back().starts_with(c.err)) << r.err;
        EXPECT_TRUE(Requests(Request::FLASH_BEGIN).empty());
        EXPECT_EQ(Flash(), before);
        EXPECT_TRUE(KeptBackups("flash-").empty());
        synth->clearFaults();
    }
}

TEST_F(CliFlashTest, DumpToAFileLoadsBackToTheFlash) {
    struct Case {
        Args args;
        bool toStandardOutput;
    };
    const std::string file = dir.file("dump.hex");
    const Case cases[] = {
        {{"flash", "dump", "-o", file}, false},
        {{"flash", "dump", "--output", file}, false},
        {{"flash", "dump", "--output=" + file}, false},
        {{"flash", "dump", "-o", "-"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // Without this a later row could pass on the file that an earlier one wrote.
        std::filesystem::remove(file);
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        if (c.toStandardOutput) {
            // The output is put into the file so that both kinds of row go through the same
            // comparison: the hex text has to load back to exactly what the flash holds.
            WriteWholeFile(file, r.out);
        } else {
            EXPECT_EQ(r.out, "Saved to " + file + "\n") << "no listing";
        }
        EXPECT_EQ(FlashIn(file), Flash());
        EXPECT_EQ(Lines(r.err).back(), "Reading flash (100%)");
    }
    // The dump to "-" goes through a temporary file, which must be gone again.
    EXPECT_EQ(TemporaryHexFiles(), 0);
}

TEST_F(CliFlashTest, ADumpThatMissesABlockWritesNoFile) {
    const std::string file = dir.file("dump.hex");
    // The fourth block arrives with 10 of its 64 bytes. A file with FF in that place would pass
    // for a full copy of the flash, so none may be written.
    synth->failTransfers(usbsim::TransferFault::Short,
                         {.request = Request::FLASH_PAGE, .skip = 3, .count = 1, .delivered = 10});
    const Result r = Run({"flash", "dump", "-o", file});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.ends_with(
        "kelvane-cli: The flash block at 0x00C0 could not be read: it answered 10 of 64 bytes.\n"))
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(CliFlashTest, OutputGoesWithDumpAndNeedsAName) {
    struct Case {
        Args args;
        std::string message;
    };
    const std::string firmware = Firmware(0x1100);
    // The firmware file is a good one, so the first two rows fail for the option alone. A missing
    // value after the short "-o" is worded differently from one after a long option.
    const Case cases[] = {
        {{"flash", "write", firmware, "-o", "x.hex"}, "'--output' goes with 'dump'"},
        {{"flash", "verify", "--output", "x.hex", firmware}, "'--output' goes with 'dump'"},
        {{"flash", "dump", "-o", ""}, "'--output' needs a file name, not an empty one"},
        {{"flash", "dump", "-o"}, "missing value after '-o' for 'flash'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        usbsim::clearTransfers();
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "kelvane-cli: " + c.message + "\n" + kUsageHint);
        // Usage errors come before the search for a device, so not even its strings were read.
        EXPECT_TRUE(usbsim::transfers().empty());
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.hex")));
}

// --- standard output --------------------------------------------------------------

TEST_F(CliTest, AWriteToStandardOutputThatFailsFailsTheTool) {
    Plug();
    // Sets the inputs to the idle state, key up and second input high, which then does not change,
    // so that the watch has just its first line to write.
    synth->setKeyBits(0x22);
    struct Case {
        Args args;
        int error;
        bool atFlush;
    };
    // A full disk and a closed pipe, each failing at the write or at the flush. The flush cases
    // look successful until the very end, so a tool that checked only its writes would exit with
    // 0.
    const Case cases[] = {
        {{"crystal"}, ENOSPC, false},
        {{"crystal"}, EPIPE, true},
        {{"--help"}, EPIPE, false},
        {{"eeprom", "read", "-"}, ENOSPC, true},
        {{"key", "--watch"}, EPIPE, true},
    };
    // A watch ends as soon as nobody reads it, without waiting to be
    // interrupted.
    int looks = 0;
    // Ends a watch that does not notice the failure after about 100 looks, so the test fails
    // instead of hanging. The count of 0 at the end shows that the loop was left before it asked
    // even once.
    host.interrupted = [&] { return ++looks > 100; };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " " + std::strerror(c.error));
        FailingOutput failing(c.error, c.atFlush);
        std::ostream out(&failing);
        std::ostringstream err;
        Args args = c.args;
        args.insert(args.begin(), {"--settings", settingsPath});
        // Calls RunCli itself, because Run collects the output in a string, where a write cannot
        // fail.
        EXPECT_EQ(RunCli(args, out, err, host), 1);
        EXPECT_TRUE(err.str().ends_with("kelvane-cli: cannot write to standard output: " +
                                        std::string(std::strerror(c.error)) + "\n"))
            << err.str();
    }
    EXPECT_EQ(looks, 0);
}

// --- key, ptt, serve -----------------------------------------------------------------

TEST_F(CliTest, KeyReadsTheInputsOnce) {
    Plug();
    const Result r = Run({"key"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "CW key up, second input high\n");
    // The key pulls its bit low: with 0x20 clear the key is down, and with 0x02 set the second
    // input is high. So 0x02 reads as down and high, and 0x20 below as up and low.
    synth->setKeyBits(0x02);
    EXPECT_EQ(Run({"key"}).out, "CW key down, second input high\n");
    synth->setKeyBits(0x20);
    EXPECT_EQ(Run({"key"}).out, "CW key up, second input low\n");
}

TEST_F(CliTest, KeyWatchPrintsEachChangeWithItsTime) {
    Plug();
    // Times on the emulator's clock, which starts at 0. Three changes and the state at the start
    // make four lines, and --count counts the changes without that first line.
    synth->setKeyTimeline({{100, 0x02}, {250, 0x22}, {400, 0x20}});
    const Result r = Run({"key", "--watch", "--count", "3"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::regex line(R"((\d+) ms: (.*))");
    const std::vector<std::string> states = {
        "CW key up, second input high", "CW key down, second input high",
        "CW key up, second input high", "CW key up, second input low"};
    const long long changedAt[] = {0, 100, 250, 400};
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), states.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[i], match, line)) << lines[i];
        EXPECT_EQ(match[2], states[i]);
        const long long at = std::stoll(match[1]);
        // A change is seen at the next poll, so the printed time may lie up to 20 ms from the one
        // in the timeline.
        EXPECT_NEAR(at, changedAt[i], 20) << "seen at a poll soon after, on the tool's clock";
    }
}

TEST_F(CliTest, KeyWatchEndsWhenInterruptedOrWhenTheDeviceGoes) {
    Plug();
    int looks = 0;
    // True at the third look. The inputs were read three times by then but did not change, so one
    // line was printed: the watch reports changes, not polls.
    host.interrupted = [&] { return ++looks == 3; };
    Result r = Run({"key", "--watch"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "0 ms: CW key up, second input high\n");
    EXPECT_EQ(Requests(Request::READ_KEY).size(), 3u);

    // Without the callback the interrupt cannot end the second watch, so it is the loss of the
    // device that must, with status 1.
    host.interrupted = nullptr;
    synth->vanishAfter(10);
    r = Run({"key", "--watch"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kelvane-cli: Cannot read the key inputs: No such device\n");
}

TEST_F(CliTest, PttSwitchesTheRxTxLine) {
    Plug();
    // The line stays keyed after the command has ended: `ptt on` is not undone when the tool
    // exits, and it takes `ptt off` to go back to receive.
    Result r = Run({"ptt", "on"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "PTT on\n");
    EXPECT_EQ(synth->rxTxLevel(), 1);
    r = Run({"ptt", "off"});
    EXPECT_EQ(r.out, "PTT off\n");
    EXPECT_EQ(synth->rxTxLevel(), 0);
}

// The port of serve's "Listening on" line; -1 before it.
int ListeningPort(const std::string& out) {
    // Searches instead of matching the whole text, so it finds the line wherever it stands. The -1
    // is below every real port and tells the steps that serve did not start to listen.
    static const std::regex listening(R"(Listening on .* port (\d+)\n)");
    std::smatch match;
    return std::regex_search(out, match, listening) ? std::stoi(match[1]) : -1;
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Moves on by one character after each hit, so overlapping places count too: "aa" is twice in
    // "aaa". The texts searched for here cannot overlap themselves.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// serve's log on the emulator's clock, which starts at the epoch.
const std::string LogTime = R"(1970-01-01T00:\d\d:\d\dZ )";

TEST_F(CliTest, ServeLogsEachConnectionAndWithVerboseEachCommand) {
    Plug();
    std::unique_ptr<LoopbackSocket> quitter, closer, stayer;
    std::vector<int> ports;
    // Keeps the client's own port as well, because the log names each connection by it and the
    // expected lines are built from it.
    const auto connectClient = [&](std::unique_ptr<LoopbackSocket>& client, int port) {
        client = std::make_unique<LoopbackSocket>();
        EXPECT_TRUE(client->Connect(port));
        ports.push_back(client->LocalPort());
    };
    // One after the other: each goes once the log says the one before did.
    const Result r = Serve({"--port", "0", "--verbose"}, [&](const std::string& out, const std::string& err) {
        const int port = ListeningPort(out);
        // serve has printed its port before the first look, so no port means that it failed;
        // stopping at once lets the checks below show why.
        if (port < 0) return true;
        // The number of ports says how far the play has got: none, then the client that quits,
        // then the one that closes, then the one that stays. Waiting for the log line of the one
        // before fixes the order of the lines, which the test compares one by one.
        if (ports.empty()) {
            connectClient(quitter, port);
            quitter->Send("f\nq\n");
        } else if (ports.size() == 1 && err.find("closed: client quit") != std::string::npos) {
            connectClient(closer, port);
            closer.reset();
        } else if (ports.size() == 2 && err.find("closed: client closed") != std::string::npos) {
            connectClient(stayer, port);
        }
        // The third client is still connected when this ends serve, and that gives the "server
        // stopped" line.
        return Occurrences(err, " connected\n") == 3;
    });
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(ports.size(), 3u);
    const std::string quit = "127\\.0\\.0\\.1:" + std::to_string(ports[0]) + " ";
    const std::string closed = "127\\.0\\.0\\.1:" + std::to_string(ports[1]) + " ";
    const std::string stayed = "127\\.0\\.0\\.1:" + std::to_string(ports[2]) + " ";
    // These are regular expressions, so the dots of the address are escaped above. The two
    // backslashes before the n match a backslash in the log: the line end of an answer is shown as
    // text, which keeps each entry on one line. `q` gets no answer, written as (none).
    const std::vector<std::string> expected = {
        quit + "connected",
        quit + "command: f",
        quit + R"(answer: \d+\\n)",
        quit + "command: q",
        quit + R"(answer: \(none\))",
        quit + "closed: client quit",
        closed + "connected",
        closed + "closed: client closed the connection",
        stayed + "connected",
        stayed + "closed: server stopped",
    };
    const auto lines = Lines(r.err);
    ASSERT_EQ(lines.size(), expected.size()) << r.err;
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(LogTime + expected[i]))) << lines[i];
    EXPECT_TRUE(std::regex_match(quitter->Received(), std::regex(R"(\d+\n)")));

    // Without --verbose, the connections only.
    quitter.reset();
    // Empties the list so that the first branch of the new step applies again. The old client was
    // dropped just before.
    ports.clear();
    const Result quiet = Serve({"--port", "0"}, [&](const std::string& out, const std::string& err) {
        const int port = ListeningPort(out);
        if (port < 0) return true;
        if (ports.empty()) {
            connectClient(quitter, port);
            quitter->Send("f\nq\n");
        }
        return err.find("closed:") != std::string::npos;
    });
    const auto quietLines = Lines(quiet.err);
    // The same two commands as at first, but without --verbose they leave no trace: just the
    // connection and its end.
    ASSERT_EQ(quietLines.size(), 2u) << quiet.err;
    EXPECT_TRUE(std::regex_match(quietLines[0], std::regex(LogTime + ".* connected"))) << quiet.err;
    EXPECT_TRUE(std::regex_match(quietLines[1], std::regex(LogTime + ".* closed: client quit"))) << quiet.err;
}

TEST_F(CliTest, ServeTellsAClientBeyondSixtyFourThatTheServerIsFullAndLogsIt) {
    Plug();
    std::vector<std::unique_ptr<LoopbackSocket>> clients;
    const Result r = Serve({"--port", "0"}, [&](const std::string& out, const std::string&) {
        const int port = ListeningPort(out);
        if (port < 0) return true;
        // A few at a time, for the listening queue.
        for (int i = 0; i < 10 && clients.size() < 65; ++i) {
            clients.push_back(std::make_unique<LoopbackSocket>());
            EXPECT_TRUE(clients.back()->Connect(port));
        }
        // The text is not needed here; the read comes first so that `closed` is up to date when it
        // is looked at.
        clients.back()->Received();
        return clients.size() == 65 && clients.back()->closed;
    });
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(clients.size(), 65u);
    EXPECT_EQ(clients.back()->Received(), "kelvane: server full (64 connections), try again later\n");
    // The refused client has no "connected" line, so 64 connected and 64 stopped lines and one
    // refusal account for all 65.
    EXPECT_EQ(Occurrences(r.err, " connected\n"), 64u);
    EXPECT_EQ(Occurrences(r.err, " closed: server stopped\n"), 64u);
    const std::string refused =
        "127.0.0.1:" + std::to_string(clients.back()->LocalPort()) + " refused: server full (64 connections)\n";
    EXPECT_EQ(Occurrences(r.err, refused), 1u) << r.err;
}

// Without asking the resolver, so also where no hosts file names it (and
// where the resolver knows no "localhost." at all).
TEST_F(CliTest, ServeListensOnLoopbackForLocalhostInAnySpelling) {
    Plug();
    for (const std::string name : {"localhost", "LocalHost", "localhost.", "LOCALHOST."}) {
        bool connected = false;
        // Connects to the loopback address at the first look and then ends serve. A server that
        // had bound to another address would not accept the connection.
        const auto connect = [&](const std::string& out, const std::string&) {
            const int port = ListeningPort(out);
            if (port >= 0) connected = LoopbackSocket().Connect(port);
            return true;
        };
        const Result r = Serve({"--port", "0", "--listen", name}, connect);
        const std::string port = std::to_string(ListeningPort(r.out));
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        // The name stands as the user typed it, capitals and final point included, with the
        // address it led to after it.
        EXPECT_EQ(r.out, "Listening on " + name + " (127.0.0.1) port " + port + "\n");
        EXPECT_TRUE(connected) << name;
        EXPECT_EQ(r.err, "") << name;
    }
}

TEST_F(CliTest, ServeRefusesAHostNameWithoutAnAddressBeforeAnyDeviceAccess) {
    // "invalid" is a top-level domain reserved for names that must not resolve, so the test does
    // not depend on the network it runs in.
    const Result r = Run({"serve", "--listen", "nowhere.invalid"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.starts_with("kelvane-cli: '--listen' names no address: 'nowhere.invalid' ("))
        << r.err;
    // The reason in brackets is the resolver's own wording and differs between systems, so the
    // start and the end of the message are compared and the middle is left open.
    EXPECT_TRUE(r.err.ends_with(")\n" + kUsageHint)) << r.err;
    EXPECT_EQ(usbsim::busScanCount(), 0);
}

TEST_F(CliTest, ServeWarnsThatBeyondTheLoopbackAddressAnyoneCanKeyTheTransmitter) {
    Plug();
    // The step ends serve at its first look, which is enough: the warning has to be there as soon
    // as the server listens, not when a client comes.
    const Result r = Serve({"--port", "0", "--listen", "0.0.0.0"}, [](const std::string&, const std::string&) {
        return true;
    });
    EXPECT_EQ(r.status, 0) << r.err;
    const int port = ListeningPort(r.out);
    // An address typed as numbers is shown once, unlike a name, which is followed by the address
    // found for it.
    EXPECT_EQ(r.out, "Listening on 0.0.0.0 port " + std::to_string(port) + "\n");
    EXPECT_EQ(r.err, "kelvane-cli: warning: serving on 0.0.0.0, not on a loopback address: anyone who "
                     "can reach this computer on port " +
                         std::to_string(port) + " can tune and key the transmitter\n");
}

TEST_F(CliTest, ServeListensOnTheControllersRigControlPortElse4532) {
    Plug();
    // A port that is already taken makes the choice visible without a client: serve fails and
    // names the port it tried, which must be the one from the settings.
    LoopbackSocket taken;
    const int port = taken.Listen();
    ASSERT_GT(port, 0);
    SharedState settings;
    settings.rigControlPort = port;
    SaveTestSettings(settings);
    host.interrupted = [] { return true; };
    Result r = Run({"serve"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("kelvane-cli: Cannot listen on 127.0.0.1 port " + std::to_string(port) + ": "))
        << r.err;

    // The controller's server off: the usual port, whether it is free or not.
    settings.rigControlPort = 0;
    SaveTestSettings(settings);
    r = Run({"serve"});
    // Port 4532 may be in use on the machine that runs the test. Both outcomes name the port, so
    // either one proves the choice.
    EXPECT_TRUE(r.out == "Listening on 127.0.0.1 port 4532\n" ||
                r.err.starts_with("kelvane-cli: Cannot listen on 127.0.0.1 port 4532: "))
        << r.out << r.err;
}

TEST_F(CliTest, ServeListensUntilInterrupted) {
    Plug();
    std::ostringstream out;
    std::ostringstream err;
    bool connected = false;
    // Asked first as the event loop starts, when the server listens.
    host.interrupted = [&] {
        // The whole output must be this one line. The text is kept in a variable because the match
        // points into it; a temporary would be gone before match[1] is read.
        static const std::regex listening(R"(Listening on 127\.0\.0\.1 port (\d+)\n)");
        const std::string text = out.str();
        std::smatch match;
        if (std::regex_match(text, match, listening))
            connected = LoopbackSocket().Connect(std::stoi(match[1]));
        return true;
    };
    const int status = RunCli({"--settings", settingsPath, "serve", "--port", "0"}, out, err, host);
    EXPECT_EQ(status, 0) << err.str();
    EXPECT_TRUE(connected) << out.str();
    // Messages of the tool itself start with its name and log lines do not, so finding none means
    // that serve ended without a complaint.
    EXPECT_EQ(err.str().find("kelvane-cli"), std::string::npos) << "the log only: " << err.str();
    EXPECT_EQ(ReadWholeFile(settingsPath), "");
}

TEST_F(CliTest, ServeFailsOnAPortInUse) {
    Plug();
    LoopbackSocket taken;
    const int port = taken.Listen();
    ASSERT_GT(port, 0);
    // The port is given on the command line here, and the refusal leaves standard output empty:
    // "Listening on" is not printed before the port is really held.
    const Result r = Run({"serve", "--port", std::to_string(port), "--listen", "127.0.0.1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("kelvane-cli: Cannot listen on 127.0.0.1 port " +
                                  std::to_string(port) + ": "))
        << r.err;
}

// --- the transmitter and the device lock ----------------------------------------------

std::vector<int> RxTxLevelsSent() {
    // Gives the levels in the order in which they were sent, so a test can tell a line that was
    // keyed and released from one that was not touched.
    std::vector<int> levels;
    for (const auto& t : Requests(Request::SET_RXTX_LEVEL)) levels.push_back(t.value);
    return levels;
}

TEST_F(CliTest, ServePutsALineLeftKeyedToReceiveAsItFindsTheSynthesizer) {
    Plug();
    SharedState crashed;
    // Keys the line from a separate state, so serve starts with no knowledge of it and has to put
    // the line right without being asked.
    ASSERT_TRUE(SetRxTxLine(crashed, true));  // what a controller that crashed left
    LoopbackSocket client;
    bool asked = false;
    const Result r = Serve({"--port", "0"}, [&](const std::string& out, const std::string&) {
        if (!asked) {
            static const std::regex listening(R"(Listening on 127\.0\.0\.1 port (\d+)\n)");
            std::smatch match;
            if (!std::regex_search(out, match, listening)) return false;
            EXPECT_TRUE(client.Connect(std::stoi(match[1])));
            client.Send("t\n");
            asked = true;
        }
        // Waits for a complete answer line. The answer alone could come from what serve believes,
        // so the emulator's own level is checked as well.
        return client.Received().ends_with("\n");
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(synth->rxTxLevel(), 0);
    EXPECT_EQ(client.Received(), "0\n") << "the line as it really is";
}

TEST_F(CliTest, ServeUnkeysAKeyedTransmitterWhenInterrupted) {
    Plug();
    std::ostringstream out;
    std::ostringstream err;
    // Empty until the client is connected, which also tells the callback which half of its work is
    // due: connect and key, or wait for the key to be on.
    std::optional<int> client;
    int looks = 0;
    // First asked as the event loop starts: a client keys; then asked each
    // tenth of a second, and interrupted once the key is on.
    host.interrupted = [&] {
        if (++looks > 300) return true;  // not keyed in 30 s: fail below
        // Returning true here is the interrupt, and it comes while the transmitter is keyed and
        // the client still connected.
        if (client) return synth->rxTxLevel() == 1;
        static const std::regex listening(R"(Listening on 127\.0\.0\.1 port (\d+)\n)");
        const std::string text = out.str();
        std::smatch match;
        if (!std::regex_match(text, match, listening)) return true;
        client = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(match[1])));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The callback runs on serve's own thread, so serve cannot accept yet. The connection
        // succeeds all the same, because the system completes it for a listening socket, and the
        // sent bytes wait until the loop goes on.
        EXPECT_EQ(::connect(*client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::send(*client, "T 1\n", 4, 0), 4);
        return false;
    };
    const int status = RunCli({"--settings", settingsPath, "serve", "--port", "0"}, out, err, host);
    ASSERT_TRUE(client) << out.str();
    EXPECT_EQ(status, 0) << err.str();
    // The first 0 is serve's start, the 1 the client's command, the last 0 the end. Without that
    // last one the transmitter would stay on with nobody left to release it.
    EXPECT_EQ(RxTxLevelsSent(), (std::vector<int>{0, 1, 0}))
        << "to receive as serve finds it, keyed, then back to receive";
    EXPECT_EQ(synth->rxTxLevel(), 0);
    ::close(*client);
}

TEST_F(CliTest, ASecondServeForTheSameDeviceRefusesAndNamesTheHolder) {
    Plug();
    const DeviceLock held("0001", "Kelvane");
    ASSERT_TRUE(held.Held());
    host.interrupted = [] { return true; };
    // Taking the lock may have caused transfers of its own, so the log starts empty for the check
    // at the end.
    usbsim::clearTransfers();
    const Result r = Run({"serve", "--port", "0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kelvane-cli: The synthesizer \"0001\" is in use by Kelvane (process " +
                         std::to_string(::getpid()) + ").\n");
    EXPECT_TRUE(NoVendorRequests()) << "the device was not asked";
}

TEST_F(CliTest, ServeHoldsTheLockWhileItServes) {
    Plug();
    LockState seen;
    // Looks at the lock from inside the event loop, the one point where serve is known to be
    // running, and then ends it.
    host.interrupted = [&] {
        seen = LookAtDeviceLock("0001");
        return true;
    };
    const Result r = Run({"serve", "--port", "0"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(seen.outcome, LockOutcome::InUse);
    // The holder is named with its command, "kelvane-cli serve", so that somebody who is refused
    // learns which of the tool's runs is in the way.
    EXPECT_EQ(seen.holder.program, "kelvane-cli serve");
    EXPECT_EQ(seen.holder.pid, ::getpid());
    EXPECT_EQ(LookAtDeviceLock("0001").outcome, LockOutcome::Free) << "freed when it ends";
}

TEST_F(CliTest, WritesToADeviceAnotherDrivesAreRefusedUnlessForced) {
    Plug();
    const DeviceLock held("0001", "Kelvane");
    ASSERT_TRUE(held.Held());
    const std::string inUse = "kelvane-cli: The synthesizer \"0001\" is in use by Kelvane (process " +
                              std::to_string(::getpid()) +
                              ").\nkelvane-cli: Give --force before the command to write to it all "
                              "the same.\n";
    // Neither image file is made in this test. The expected text is the lock's refusal alone, so
    // the lock is tried before a file is opened.
    const Args refused[] = {
        {"freq", "7.1"},
        {"step", "+1k"},
        {"calibrate"},
        {"startup-mode", "last"},
        {"eeprom", "write", dir.file("image.hex")},
        {"flash", "write", dir.file("firmware.hex")},
        {"ptt", "on"},
    };
    for (const Args& args : refused) {
        SCOPED_TRACE(::testing::PrintToString(args));
        usbsim::clearTransfers();
        const Result r = Run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, inUse);
        EXPECT_TRUE(NoVendorRequests()) << "the device was not asked";
    }
    EXPECT_EQ(synth->rxTxLevel(), 0);

    // Reading goes on, and so does the way back to receive.
    EXPECT_EQ(Run({"crystal"}).status, 0);
    // Accepted without --force while another holds the lock: whoever finds a transmitter keyed
    // must be able to stop it.
    EXPECT_EQ(Run({"ptt", "off"}).status, 0);

    Result r = Run({"--force", "freq", "7.1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NEAR(NominalOutputMHz(), 7.1, 1e-6);
    r = Run({"--force", "ptt", "on"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(synth->rxTxLevel(), 1);
    EXPECT_EQ(Run({"ptt", "off"}).status, 0);
}

// Each stop signal is noted for the command that waits for it (serve then
// unkeys, as the serve tests show) instead of ending the program at once.
// --- several synthesizers --------------------------------------------------------

TEST_F(CliTest, ASynthesizerWithoutASerialNumberIsListedAndChosenByItsPort) {
    // Without a serial number the port is what stays the same as long as the device is left in its
    // socket, so the list shows it and --device takes it.
    Plug({.serial = "", .port = "1-4.2"});
    const std::string maker = "\"" + std::string(ManufacturerName) + "\" \"VELKOR-I2C\", ";
    EXPECT_EQ(Run({"list"}).out, "bus/device 001/001: " + maker + "no serial number, port 1-4.2\n");
    const Result r = Run({"--device", "1-4.2", "freq", "7.1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NEAR(NominalOutputMHz(), 7.1, 1e-6);
    // A port that matches nothing is refused even though just one synthesizer is attached: a
    // choice that was made is not replaced by the one device there is.
    EXPECT_EQ(Run({"--device", "1-4.3", "freq", "7.1"}).err,
              "kelvane-cli: No synthesizer at port 1-4.3. Attached (bus/device):\n  001/001 "
              "\"VELKOR-I2C\", no serial number, port 1-4.2\n");
}

// --- writes that a signal or a dead program interrupts ----------------------------------

// Raises `signal` just before a chosen transfer, as a signal arriving mid-write would.
void SignalAt(usbsim::Synthesizer& device, usbsim::When when, std::vector<int> signals) {
    // The list is copied into the hook, which runs after this call has returned. raise delivers to
    // the calling thread before it returns, so the signal is handled before the transfer goes out,
    // and two signals arrive one after the other.
    device.beforeTransfers(when, [signals] {
        for (const int signal : signals) ::raise(signal);
    });
}

TEST_F(CliFlashTest, EachStopSignalWaitsForTheWriteAndEndsTheToolAfterIt) {
    struct Job {
        const char* what;
        std::function<std::string()> file;  // the command's file, made before it runs
        std::function<Args(const std::string& file)> args;
        usbsim::When midWrite;
    };
    const Bytes newEeprom = Pattern(512, 9);
    // `file` is a function so that the image is made in each round, after the emulator was reset.
    // The signal comes in the middle of the job: after 156 EEPROM writes, or before the third of
    // four flash blocks.
    const Job jobs[] = {
        {"eeprom write", [&] { return HexFile(newEeprom, 0, 512, "new.hex"); },
         [](const std::string& file) { return Args{"eeprom", "write", file}; },
         {.request = Request::EEPROM_WRITE, .skip = 156, .count = 1}},
        {"calibrate", [] { return std::string(); }, [](const std::string&) { return Args{"calibrate"}; },
         {.request = Request::EEPROM_WRITE, .skip = 156, .count = 1}},
        {"flash write", [&] { return Firmware(0x1100); },
         [](const std::string& file) { return Args{"flash", "write", file}; },
         {.request = Request::FLASH_PAGE, .direction = USB_ENDPOINT_OUT, .skip = 2, .count = 1}},
    };
    for (const Job& job : jobs) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(job.what) + ", signal " + std::to_string(signal));
            usbsim::reset();
            std::filesystem::remove_all(dir.file("data"));
            Plug({.flashStart = 0x1000});
            const std::string file = job.file();
            SignalAt(*synth, job.midWrite, {signal});
            const Result r = Run(job.args(file));
            EXPECT_EQ(r.status, 0) << r.err;
            // The signal was held back until the write was complete, and its number is still there
            // to be taken, so that the tool can end with it as the caller expects. Taking it also
            // clears the way for the next round.
            const StopSignal taken = TakeStopSignal();
            EXPECT_TRUE(taken.held);
            EXPECT_EQ(taken.number, signal) << "the tool ends with it, afterwards";
            const std::string kind = std::string(job.what) == "flash write" ? "flash" : "eeprom";
            const std::string backup = OnlyBackup(kind);
            ASSERT_FALSE(backup.empty());
            EXPECT_NE(Said(r.err).find(BackupSaid(backup, kind == "flash" ? "flash" : "EEPROM")),
                      std::string::npos)
                << r.err;
            if (kind == "flash") {
                // The new bytes from 0x1000 to 0x10FF are compared to the last one: a write that
                // stopped at the signal would have left the fourth block old.
                const Bytes firmware = FlashIn(file);
                EXPECT_TRUE(std::equal(firmware.begin() + 0x1000, firmware.begin() + 0x1100,
                                       synth->flash().begin() + 0x1000))
                    << "the whole new firmware";
            } else if (std::string(job.what) == "calibrate") {
                // Byte 1 is 0x00 in a calibrated EEPROM, and the four bytes from 2 on hold the
                // crystal, lowest byte first. They must agree with the saved settings, or the
                // device and the file would be tuned by different crystals.
                EXPECT_EQ(synth->eeprom()[1], 0x00) << "calibrated, not left erased";
                EXPECT_EQ(LittleEndian32(&synth->eeprom()[2]),
                          CrystalWord(SavedSettings().crystalMHz));
            } else {
                EXPECT_EQ(Bytes(synth->eeprom().begin(), synth->eeprom().end()), newEeprom);
            }
            // A write that ran to its end leaves no record, although a signal came during it.
            EXPECT_TRUE(WriteJournal(WriteJournal::DefaultFolder()).Interrupted().empty());
        }
    }
}

TEST_F(CliTest, ASecondStopSignalEndsTheWriteAtOnceNamingTheBackup) {
    // Forked as it stands, so that its record lands in this test's data folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    Plug();
    const std::string file = HexFile(Pattern(512, 9), 0, 512, "new.hex");
    // Two signals at the same transfer: the first is held for the end of the write, and the second
    // means that the user will not wait.
    SignalAt(*synth, {.request = Request::EEPROM_WRITE, .skip = 100, .count = 1}, {SIGINT, SIGINT});
    // The command runs in a forked child. What it does to the emulated EEPROM stays in the child,
    // but the backup and the journal's record are files, so the parent can read them below. The
    // message must come from the child before the signal ends it.
    EXPECT_EXIT(Run({"eeprom", "write", file}), ::testing::KilledBySignal(SIGINT),
                "Stopped in the middle of an EEPROM write to 0001: the EEPROM may hold part of "
                "the new bytes. The backup .*/eeprom-0001-[0-9-]+\\.hex holds its earlier "
                "contents; to write it back: kelvane-cli --device 0001 eeprom write "
                ".*/eeprom-0001-[0-9-]+\\.hex\n$");
    // What the killed tool left tells the next command of it.
    const auto left = WriteJournal(WriteJournal::DefaultFolder()).Interrupted();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].backupPath, OnlyBackup());
}

TEST_F(CliTest, AWriteADeadProgramLeftIsToldByTheNextCommandThatReachesTheSynthesizer) {
    Plug();
    // The emulator's contents serve as the backup, so writing them back later can be checked byte
    // for byte.
    const Bytes before = Bytes(synth->eeprom().begin(), synth->eeprom().end());
    const std::string backup = dir.file("eeprom-held.hex");
    WriteHexFile(backup, 0, 512, before);
    // Begins a record and does not end it, which is what a program that died during the write
    // leaves behind.
    WriteJournal(WriteJournal::DefaultFolder()).Begin({"0001", "0001"}, WriteJob::Eeprom, backup);
    const auto started = WriteJournal(WriteJournal::DefaultFolder()).Interrupted()[0].startedAt;
    const std::string told = "kelvane-cli: An EEPROM write to 0001 was interrupted on " + started +
                             "; the backup " + backup +
                             " holds its earlier contents. To write it back: kelvane-cli "
                             "--device 0001 eeprom write " + backup + "\n";
    // Three commands in a row tell of it, so the telling does not clear the record. `crystal` is
    // among them although it can do without the device.
    for (const Args& command : {Args{"freq"}, Args{"crystal"}, Args{"eeprom", "show"}}) {
        SCOPED_TRACE(command[0]);
        const Result r = Run(command);
        EXPECT_TRUE(r.err.starts_with(told)) << r.err;
    }
    SharedState other;
    // C3D4 is not attached, but `crystal` still answers from the settings, and so the silence can
    // be checked without a second device.
    other.device = "C3D4";
    SaveTestSettings(other);
    EXPECT_EQ(Run({"crystal"}).err.find("interrupted"), std::string::npos)
        << "another synthesizer's command says nothing of it";

    // Writing the backup back, as told, ends it.
    WriteWholeFile(settingsPath, "");
    // Erased, so that the comparison after the command shows that the backup was really written.
    synth->eeprom().fill(0xFF);
    const Result back = Run({"--device", "0001", "eeprom", "write", backup});
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(Bytes(synth->eeprom().begin(), synth->eeprom().end()), before);
    // A complete write to the same synthesizer closes the open record, even though another run
    // began it.
    EXPECT_EQ(Run({"freq"}).err.find("interrupted"), std::string::npos);
}

TEST_F(CliTest, FailedCalibrationsKeepTheBackupOfTheGoodCalibrationAndNameIt) {
    Plug();
    StoreCalibration(synth->eeprom(), 114.2852);
    const Bytes good = Bytes(synth->eeprom().begin(), synth->eeprom().end());
    std::string named;
    // More attempts than the number of backups kept, so that the first one, which holds the good
    // calibration, would be dropped if the oldest simply went. From the second try on the EEPROM
    // is partly erased and the backups made of it are of no use.
    for (int attempt = 0; attempt < 25; ++attempt) {
        SCOPED_TRACE(attempt);
        // Lost in the middle of the erase, and plugged in again for the next try.
        synth->clearFaults();
        if (!synth->plugged()) usbsim::plug("001", synth);
        // Each try gets one write further than the last before the device is gone, so the contents
        // left behind are not the same each time.
        synth->failTransfers(usbsim::TransferFault::Unplugged,
                             {.request = Request::EEPROM_WRITE, .skip = 156 + attempt});
        const Result r = Run({"calibrate"});
        EXPECT_EQ(r.status, 1);
        const std::string said = Said(r.err);
        // The last mention is taken, since the backup of this very run was named earlier. The 21
        // is the length of "kelvane-cli: Backup: ", so what remains up to the line end is the
        // path.
        const std::size_t at = said.rfind("kelvane-cli: Backup: ");
        ASSERT_NE(at, std::string::npos) << said;
        named = said.substr(at + 21, said.find('\n', at) - at - 21);
        EXPECT_EQ(Loaded(named), good) << "the backup named holds the good calibration";
    }
    // Of 25 tries 21 files remain: the 20 newest, and the first, which the later failures still
    // point to.
    EXPECT_EQ(KeptBackups("eeprom").size(), static_cast<std::size_t>(BackupsKept + 1))
        << "the newest 20 and the one kept on purpose";
    EXPECT_EQ(BackupsOf(BackupFolder(), "eeprom", "0001").front(), named) << "the oldest";
}

TEST_F(CliTest, WithoutAnAbsoluteDataFolderNothingIsWritten) {
    Plug();
    // A relative data folder does not count and HOME is empty, so neither names a place. Using
    // "relative" would put backups wherever the tool happened to be started.
    const ScopedEnvironment noData("XDG_DATA_HOME", "relative");
    const ScopedEnvironment noHome("HOME", "");
    const Bytes before = Bytes(synth->eeprom().begin(), synth->eeprom().end());
    const Result r = Run({"eeprom", "write", HexFile(Pattern(512, 9), 0, 512, "new.hex")});
    EXPECT_EQ(r.status, 1);
    // The reason names both variables, since setting either of them is the way out. No EEPROM byte
    // may have changed before it is said.
    EXPECT_NE(r.err.find("Nothing was written: no backup could be made. No backup can be made: "
                         "neither XDG_DATA_HOME nor HOME names an absolute folder"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Bytes(synth->eeprom().begin(), synth->eeprom().end()), before);
    EXPECT_FALSE(std::filesystem::exists(".local")) << "nothing relative to the working folder";
}

// Two synthesizers on two buses with different crystals, so a command that used the wrong one's
// calibration would miss its frequency. `synth` of the base class stays empty here, so
// NominalOutputMHz, which reads it, cannot be used.
class CliSeveralTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        first = usbsim::plugSynthesizer("001", {.serial = "A1B2", .flashStart = 0x1000});
        second = usbsim::plugSynthesizer(
            "002", {.crystalMHz = 114.2871, .serial = "C3D4", .flashStart = 0x1000});
    }

    // The devices sent anything but a descriptor read: finding a synthesizer
    // reads every candidate's strings, driving it is all else.
    static std::set<std::string> Driven() {
        // Names come as bus/device, such as "001/001", and a set drops repeats. An empty set means
        // that candidates may have been looked at but none was driven.
        std::set<std::string> devices;
        for (const auto& t : usbsim::transfers())
            if (t.request != Request::GET_DESCRIPTOR) devices.insert(t.device);
        return devices;
    }

    // What a command could change on a synthesizer.
    struct Contents {
        std::array<std::uint8_t, 6> registers;
        std::array<std::uint8_t, 512> eeprom;
        std::vector<std::uint8_t> flash;
        int rxTxLevel;
        // Compares all four members, so one comparison shows whether the other device was left
        // alone.
        bool operator==(const Contents&) const = default;
    };
    // Takes copies, so the result keeps the state from before a command while the device goes on.
    static Contents ContentsOf(usbsim::Synthesizer& synthesizer) {
        return {synthesizer.registers(), synthesizer.eeprom(), synthesizer.flash(),
                synthesizer.rxTxLevel()};
    }

    std::string Firmware() {
        Bytes image(0x1100, 0xFF);
        // Each byte is the low half of its address, 0x00 to 0xFF. The block that lies at the wrong
        // place in the flash would still repeat after 256 bytes, but there are just 256 of them.
        for (int a = 0x1000; a < 0x1100; ++a) image[a] = static_cast<std::uint8_t>(a);
        return HexFile(image, 0x1000, 0x1100, "fw.hex");
    }

    std::shared_ptr<usbsim::Synthesizer> first, second;
};

// Follows a message on the same line and lists each device on a line of its own. Two tests share
// it, and it holds as long as the fixture plugs in exactly these two.
const std::string kAttached =
    " Attached (bus/device):\n"
    "  001/001 \"VELKOR-I2C\", serial number \"A1B2\"\n"
    "  002/001 \"VELKOR-I2C\", serial number \"C3D4\"";

TEST_F(CliSeveralTest, EveryCommandThatReachesTheDeviceReachesOnlyTheChosenOne) {
    const std::string image = HexFile(Pattern(512, 1), 0, 512, "image.hex");
    const std::string firmware = Firmware();
    const Args commands[] = {
        {"freq"},
        {"freq", "7.1", "--save"},
        {"step", "+1k"},
        {"startup-mode", "last"},
        {"eeprom", "read", dir.file("out.hex")},
        {"eeprom", "write", image},
        {"eeprom", "show"},
        {"flash", "check", firmware},
        {"flash", "dump"},
        {"flash", "verify", firmware},
        {"flash", "write", firmware},
        {"key"},
        {"ptt", "on"},
        {"ptt", "off"},
    };
    struct Choice {
        const char* device;
        usbsim::Synthesizer& chosen;
        usbsim::Synthesizer& other;
    };
    // Calibrating resets the device, which comes back with a new device
    // number: only its serial number finds it again, so it goes last.
    const Choice choices[] = {{"001/001", *first, *second}, {"C3D4", *second, *first}};
    for (const Choice& choice : choices) {
        for (const Args& command : commands) {
            SCOPED_TRACE(choice.device + (" " + ::testing::PrintToString(command)));
            // The brackets make the inner sum a std::string first; two plain character pointers
            // could not be added.
            Args args = {"--device", choice.device};
            args.insert(args.end(), command.begin(), command.end());
            const Contents other = ContentsOf(choice.other);
            usbsim::clearTransfers();
            const Result r = Run(args);
            // The exit status is not checked, because `flash verify` runs before the firmware is
            // written and finds differences. What counts is which device was driven.
            EXPECT_EQ(Driven(), std::set<std::string>{choice.chosen.name()}) << r.err;
            EXPECT_TRUE(ContentsOf(choice.other) == other) << "the other one changed";
        }
    }
    const Contents other = ContentsOf(*first);
    const std::string before = second->name();
    usbsim::clearTransfers();
    const Result r = Run({"--device", "C3D4", "calibrate"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Both names belong to the same synthesizer, before and after its reset. One name would mean
    // that the tool did not go on with it under the new number.
    EXPECT_EQ(Driven(), (std::set<std::string>{before, second->name()}));
    EXPECT_NE(before, second->name()) << "the reset gave it a new number";
    // 114.2871 is this device's crystal. 114.2852 here would be the other one's.
    EXPECT_NEAR(SavedSettings().crystalMHz, 114.2871, 1e-4) << "its own crystal";
    EXPECT_TRUE(ContentsOf(*first) == other);
}

TEST_F(CliSeveralTest, ServeDrivesOnlyTheChosenOneAndLocksItAlone) {
    std::unique_ptr<LoopbackSocket> client;
    LockState chosenLock, otherLock;
    const Contents other = ContentsOf(*first);
    const Result r = Serve(
        {"--port", "0"},
        [&](const std::string& out, const std::string&) {
            const int port = ListeningPort(out);
            if (port < 0) return true;
            // Set up at the first look, which is also when both locks are looked at: serve is
            // running then, so the chosen lock must be held and the other one free.
            if (!client) {
                client = std::make_unique<LoopbackSocket>();
                EXPECT_TRUE(client->Connect(port));
                client->Send("F 7100000\nq\n");
                chosenLock = LookAtDeviceLock("C3D4");
                otherLock = LookAtDeviceLock("A1B2");
            }
            // Ends when the frequency command was acknowledged, so the chip has its new registers
            // before the output is read.
            return client->Received().find("RPRT 0") != std::string::npos;
        },
        {"--device", "C3D4"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The correction for the assumed crystal is written out, with this device's options, since the
    // fixture's helper works on `synth`.
    EXPECT_NEAR(second->outputFrequencyMHz() * NominalCrystal / second->options().crystalMHz, 7.1,
                1e-6);
    EXPECT_TRUE(ContentsOf(*first) == other);
    EXPECT_EQ(Driven(), std::set<std::string>{second->name()});
    EXPECT_EQ(chosenLock.outcome, LockOutcome::InUse);
    EXPECT_EQ(otherLock.outcome, LockOutcome::Free);
}

TEST_F(CliSeveralTest, AChoiceThatMatchesNothingFailsWithTheList) {
    // The file is good, so the write and compare commands get as far as the search for the device.
    const std::string image = HexFile(Pattern(512, 1), 0, 512, "image.hex");
    const std::string unknown = "No synthesizer with the serial number \"E5F6\"." + kAttached;
    const Args commands[] = {
        {"freq"}, {"freq", "7.1"}, {"step", "+1k"}, {"calibrate"}, {"startup-mode", "last"},
        {"eeprom", "read", dir.file("out.hex")}, {"eeprom", "write", image}, {"eeprom", "show"},
        {"flash", "check", image}, {"flash", "dump"}, {"flash", "verify", image},
        {"flash", "write", image}, {"key"}, {"ptt", "on"}, {"serve", "--port", "0"},
    };
    for (const Args& command : commands) {
        SCOPED_TRACE(::testing::PrintToString(command));
        Args args = {"--device", "E5F6"};
        args.insert(args.end(), command.begin(), command.end());
        usbsim::clearTransfers();
        const Result r = Run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "kelvane-cli: " + unknown + "\n");
        // Nothing was driven, although two synthesizers were there to fall back on. Writing
        // firmware to whichever is found would be the worst answer to a mistyped serial number.
        EXPECT_EQ(Driven(), std::set<std::string>{});
    }
    // The wording follows the form of the choice: a serial number above, a place on the bus here.
    const Result r = Run({"--device", "003/001", "freq"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kelvane-cli: No synthesizer at bus/device 003/001." + kAttached + "\n");
    EXPECT_EQ(ReadWholeFile(settingsPath), "") << "nothing saved";
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.hex")));
}

TEST_F(CliSeveralTest, ASerialNumberTwoCarryFailsAndNamesBoth) {
    // Becomes 002/002, with the serial number that 002/001 has already. Such a number no longer
    // says which one is meant.
    usbsim::plugSynthesizer("002", {.serial = "C3D4"});
    const std::string shared =
        "kelvane-cli: The serial number \"C3D4\" is on several synthesizers (bus/device 002/001, "
        "002/002): choose one by bus/device then.\n";
    for (const Args& command : {Args{"freq", "7.1"}, Args{"ptt", "on"}, Args{"serve", "--port", "0"}}) {
        SCOPED_TRACE(::testing::PrintToString(command));
        Args args = {"--device", "C3D4"};
        args.insert(args.end(), command.begin(), command.end());
        usbsim::clearTransfers();
        const Result r = Run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, shared);
        EXPECT_EQ(Driven(), std::set<std::string>{});
    }
    // The place still tells the two apart, so this goes through and drives that one alone.
    const Result r = Run({"--device", "002/002", "freq", "7.1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Driven(), std::set<std::string>{"002/002"});
}

TEST_F(CliSeveralTest, ARepluggedSynthesizerIsFoundBySerialNumberAtItsNewPosition) {
    ASSERT_EQ(Run({"--device", "C3D4", "freq", "7.1"}).status, 0);
    usbsim::unplug(*second);
    // The same emulated device on another bus, where it becomes 003/001, still with its registers.
    // The read of 7.1 MHz shows that the one tuned before was found again.
    usbsim::plug("003", second);
    usbsim::clearTransfers();
    const Result r = Run({"--device", "C3D4", "freq"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("frequency = 7.100000 MHz"), std::string::npos) << r.out;
    EXPECT_EQ(Driven(), std::set<std::string>{"003/001"});
}

TEST_F(CliSeveralTest, ACommandThatSavesTheSettingsKeepsTheirOwnSynthesizer) {
    SharedState settings;
    settings.device = "A1B2";
    SaveTestSettings(settings);
    const Result r = Run({"--device", "C3D4", "freq", "--save", "7.1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(SavedSettings().frequency, 7100000) << "the frequency is saved";
    // The settings file keeps its own choice: saved, the C3D4 of this one command would silently
    // redirect every later one.
    EXPECT_EQ(SavedSettings().device, "A1B2") << "--device chose for this command only";
}

TEST_F(CliSeveralTest, PttAndKeyDriveTheSynthesizerTheSettingsChoose) {
    SharedState settings;
    settings.device = "C3D4";
    SaveTestSettings(settings);
    const struct {
        Args args;
        // `key` comes between the two with the line still on, and reading the inputs must not
        // change it, so the level stays 1.
        int level;  // the chosen one's RX/TX line afterwards
    } steps[] = {{{"ptt", "on"}, 1}, {{"key"}, 1}, {{"ptt", "off"}, 0}};
    for (const auto& step : steps) {
        SCOPED_TRACE(::testing::PrintToString(step.args));
        const Contents other = ContentsOf(*first);
        usbsim::clearTransfers();
        const Result r = Run(step.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Driven(), std::set<std::string>{second->name()});
        EXPECT_EQ(second->rxTxLevel(), step.level);
        EXPECT_TRUE(ContentsOf(*first) == other) << "the other one is untouched";
    }
}

TEST_F(CliSeveralTest, EachCalibratedSynthesizerIsTunedWithItsOwnCrystal) {
    // A1B2 calibrated by this very settings file, C3D4 by another.
    SharedState settings;
    settings.crystalMHz = 114.2852;
    SaveTestSettings(settings);
    StoreCalibration(first->eeprom(), 114.2852);
    // Each EEPROM gets its own crystal, while the settings know just the first. Tuned with
    // 114.2852, the second would be off by 7100000 x 0.0019 / 114.2852, about 118 Hz, against the
    // 1 Hz allowed below.
    StoreCalibration(second->eeprom(), 114.2871);
    for (const char* device : {"A1B2", "C3D4"}) {
        SCOPED_TRACE(device);
        const Result r = Run({"--device", device, "freq", "7.1"});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_NEAR(first->outputFrequencyMHz() * 1e6, 7100000, 1);
    EXPECT_NEAR(second->outputFrequencyMHz() * 1e6, 7100000, 1) << "not with A1B2's crystal";
    for (const char* device : {"A1B2", "C3D4"}) {
        SCOPED_TRACE(device);
        const std::vector<std::string> read = Lines(Run({"--device", device, "freq"}).out);
        // An assertion, since the third line is read next. The output is the registers, the
        // dividers, the chip's frequency and the user's frequency.
        ASSERT_EQ(read.size(), 4u);
        EXPECT_EQ(read[2], "f(SI570) = 7.100000 MHz") << "read back with its own crystal too";
    }
    EXPECT_EQ(Run({"--device", "C3D4", "crystal"}).out,
              "crystal frequency = " + FormatNumber(CrystalWord(114.2871) / 16777216.0) +
                  " MHz, from the synthesizer C3D4\n");
}

TEST_F(CliSeveralTest, ListShowsEachSerialNumberAndAnUnreadableOneAsNone) {
    // The read of string 3, the serial number, fails for this one, and the next device has no
    // serial number at all. Both show as "no serial number", and the failure does not drop the
    // device from the list.
    usbsim::plugSynthesizer("002", {.serial = "E5F6"})
        ->failTransfers(usbsim::TransferFault::Fail, usbsim::When::String(3));
    usbsim::plugDevice("002", {.vendorId = DeviceVendorId, .productId = DeviceProductId,
                               .manufacturer = ManufacturerName, .product = "VELKOR-I2C"});
    const std::string maker = "\"" + std::string(ManufacturerName) + "\" \"VELKOR-I2C\", ";
    const Result r = Run({"list"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "bus/device 001/001: " + maker + "serial number \"A1B2\"\n" +
                         "bus/device 002/001: " + maker + "serial number \"C3D4\"\n" +
                         "bus/device 002/002: " + maker + "no serial number\n" +
                         "bus/device 002/003: " + maker + "no serial number\n");
    // It can still be chosen by its place, which does not depend on the string that could not be
    // read.
    const Result chosen = Run({"--device", "002/002", "ptt", "on"});
    EXPECT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_EQ(Driven(), std::set<std::string>{"002/002"});
}

TEST_F(CliSeveralTest, ParallelWritesToTwoSynthesizersKeepEachOnesBackup) {
    constexpr int Rounds = 10;
    // Different bytes in the two devices, so a backup that took bytes from the wrong one, or was
    // stored under the wrong name, shows at once.
    first->eeprom().fill(0xA1);
    second->eeprom().fill(0xC3);
    // Each round writes the synthesizer's marker with the round's number in byte 0.
    const auto writer = [&](const char* serial, std::uint8_t marker) {
        // serial and marker are copied because they are parameters of the outer lambda, which has
        // returned by the time the inner one runs. The rest, such as the fixture, outlives the
        // runs and is taken by reference.
        return [&, serial, marker] {
            for (int round = 1; round <= Rounds; ++round) {
                Bytes image(512, marker);
                image[0] = static_cast<std::uint8_t>(round);
                const std::string file =
                    dir.file(std::string(serial) + "-" + std::to_string(round) + ".hex");
                WriteHexFile(file, 0, 512, image);
                if (Run({"--device", serial, "eeprom", "write", file}).status != 0) return false;
            }
            return true;
        };
    };
    RunInParallel({writer("A1B2", 0xA1), writer("C3D4", 0xC3)});
    for (const char* serial : {"A1B2", "C3D4"}) {
        SCOPED_TRACE(serial);
        const std::uint8_t marker = serial[0] == 'A' ? 0xA1 : 0xC3;
        const auto backups = BackupsOf(BackupFolder(), "eeprom", serial);
        // Ten backups a device, one for each round; this stays below the 20 that are kept, so none
        // was dropped.
        ASSERT_EQ(backups.size(), static_cast<std::size_t>(Rounds));
        for (int round = 0; round < Rounds; ++round) {
            const Bytes held = Loaded(backups[round]);
            // A backup shows the state before its write. The first holds the original marker in
            // byte 0, the second the 1 that round 1 wrote, and so on up to 9; the 10 of the last
            // round is in no backup.
            EXPECT_EQ(held[0], round == 0 ? marker : round) << "what the round before left";
            EXPECT_EQ(std::count(held.begin() + 1, held.end(), marker), 511)
                << "this synthesizer's bytes only: " << backups[round];
            EXPECT_NE(backups[round].find("/eeprom-" + std::string(serial) + "-"), std::string::npos);
        }
    }
}

TEST_F(CliSeveralTest, WithoutAChoiceACommandSaysWhichItDrivesAndWhatElseIsAttached) {
    const Result r = Run({"freq", "7.1"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The first one found is driven, but not silently: the message names it, the others and the
    // option that chooses. It comes on standard error, so a script that reads the output is not
    // disturbed.
    EXPECT_TRUE(r.err.starts_with(
        "kelvane-cli: 2 synthesizers are attached and none is chosen: driving A1B2 (bus/device "
        "001/001); also attached: C3D4 (bus/device 002/001). Choose one with --device.\n"))
        << r.err;
    EXPECT_EQ(Driven(), std::set<std::string>{"001/001"});
    EXPECT_EQ(Run({"list"}).err, "") << "list drives none";
    // No text at all, since the user has already said which one is meant.
    EXPECT_EQ(Run({"--device", "C3D4", "freq", "7.1"}).err, "") << "a choice needs no word";
}

TEST_F(CliSeveralTest, AChoiceThatIsBothASerialNumberAndAPlaceIsRefused) {
    // The serial number of this third device looks like the place of the first. Taking either
    // meaning could drive the wrong one, so the tool refuses and asks for the port, which has
    // neither form.
    usbsim::plugSynthesizer("003", {.serial = "001/001"});
    usbsim::clearTransfers();
    const Result r = Run({"--device", "001/001", "freq", "7.1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "kelvane-cli: '001/001' is both the serial number of an attached synthesizer and "
              "where one may be plugged in; choose it by its port instead.\n");
    EXPECT_TRUE(Driven().empty()) << "nothing sent";
}

TEST_F(CliSeveralTest, ListMarksTheSynthesizerTheSettingsOrDeviceChoose) {
    SharedState settings;
    settings.device = "C3D4";
    SaveTestSettings(settings);
    const std::string maker = "\"" + std::string(ManufacturerName) + "\" \"VELKOR-I2C\", ";
    EXPECT_EQ(Run({"list"}).out, "bus/device 001/001: " + maker + "serial number \"A1B2\"\n" +
                                     "bus/device 002/001: " + maker +
                                     "serial number \"C3D4\" (chosen)\n");
    // --device goes before the choice in the settings, so the mark moves to the first device and
    // the second loses it.
    EXPECT_EQ(Run({"--device", "001/001", "list"}).out,
              "bus/device 001/001: " + maker + "serial number \"A1B2\" (chosen)\n" +
                  "bus/device 002/001: " + maker + "serial number \"C3D4\"\n");
}

}  // namespace
