/*
 * Exercises the shared text, number, key and path helpers, then writes to real kernel objects to
 * check file replacement. Most tests walk a table of cases through one function and stream the
 * input into the failure message, so a broken row names itself. Functions that return a success
 * flag start from a marker value, which shows whether a refused input left the output alone. The
 * file-writing tests use a FIFO, a pipe and a bound socket, and compare the complete error text as
 * well as what remains on disk. No data is shared between tests.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>

#include "common/AppError.h"
#include "common/GuidePath.h"
#include "common/EscapedText.h"
#include "common/FileText.h"
#include "common/NumberText.h"
#include "common/KeyFilter.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace {

struct FormatCase {
    double value;
    const char* text;
};

TEST(FormatNumber, GeneralFormat) {
    const FormatCase cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {7.1, "7.1"},
        {7100000, "7100000"},
        {-2, "-2"},
        {56.32, "56.32"},
        {14074000.1234567, "14074000.1234567"},
        {0.1 + 0.2, "0.3"},  // rounded to 15 significant digits
        {1e-6, "1E-6"},      // one hertz in MHz
        {0.0001, "0.0001"},
        {0.00009, "9E-5"},
        {-1.25e-7, "-1.25E-7"},
        {999999999999999, "999999999999999"},
        {1e15, "1E15"},
        {1.5e300, "1.5E300"},
        {43.366671041694, "43.366671041694"},
        {std::numeric_limits<double>::infinity(), "INF"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatNumber(c.value), c.text) << c.text;
}

struct ReadCase {
    // An owning string, because some rows are built at run time from 400 zeros.
    std::string text;
    bool valid;
    double value;
};

// In the 1E700 row the digit 1 stands at decimal place 401, so the value is 10^(700-401) = 1e299:
// valid, although neither part fits a double alone. 2E-324 lies below half the smallest denormal,
// about 4.94E-324, and rounds to zero, while 5E-324 rounds up to that denormal.
TEST(ReadNumber, Grammar) {
    const ReadCase cases[] = {
        {"7.1", true, 7.1},
        {"  7.1  ", true, 7.1},
        {"+5", true, 5},
        {"-5", true, -5},
        {".", true, 0},
        {"5.", true, 5},
        {".5", true, 0.5},
        {"1E3", true, 1000},
        {"1e-3", true, 0.001},
        {"1E", true, 1},
        {"2E+", true, 2},
        {"1E-400", true, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"-", false, 0},
        {"1..2", false, 0},
        {"1.2.3", false, 0},
        {"1,5", false, 0},
        {"E5", false, 0},
        {"1 2", false, 0},
        {"0x10", false, 0},
        {"1E5.5", false, 0},
        {"--1", false, 0},
        {"abc", false, 0},
        {"1E400", false, 0},
        // One rule at the edges of the double range, however the number is
        // written: too large fails, too small reads as zero of its sign.
        {"1" + std::string(400, '0') + "E-10", false, 0},
        {"0." + std::string(400, '0') + "1", true, 0},
        {"-0." + std::string(400, '0') + "1", true, -0.0},
        {"-1E-401", true, -0.0},
        {"1E99999999999999999999", false, 0},
        {"-1E-99999999999999999999", true, -0.0},
        {"0E99999999999999999999", true, 0},
        {"0." + std::string(400, '0') + "1E700", true, 1e299},
        {"1.7976931348623157E308", true, std::numeric_limits<double>::max()},
        {"0.00017976931348623157E312", true, std::numeric_limits<double>::max()},
        {"1.8E308", false, 0},
        {"18" + std::string(307, '0'), false, 0},
        {"5E-324", true, std::numeric_limits<double>::denorm_min()},
        {"2E-324", true, 0},
    };
    for (const auto& c : cases) {
        // The marker must survive a refused text: rows with valid == false expect -99 back, not
        // their value column.
        double value = -99;
        EXPECT_EQ(TryReadNumber(c.text, value), c.valid) << '"' << c.text << '"';
        EXPECT_EQ(value, c.valid ? c.value : -99) << '"' << c.text << '"';
        // Negative zero compares equal to zero, so the check above can't tell them apart. Only the
        // sign bit shows that "-1E-401" kept its minus.
        EXPECT_EQ(std::signbit(value), std::signbit(c.valid ? c.value : -99)) << '"' << c.text << '"';
    }
}

TEST(ReadNumber, FailureNamesTheText) {
    try {
        ReadNumber("7,1");
        FAIL() << "no error";
    } catch (const AppError& error) {
        EXPECT_STREQ(error.what(), "'7,1' is not a valid floating point value");
    }
}

TEST(ReadNumber, ReadsWhatFormatWrites) {
    // Each value has at most 15 significant digits (14074000.1234567 has exactly 15), so
    // formatting loses nothing that reading back would need.
    for (double value : {7.1, 1e-6, 14074000.1234567, -170.0, 1.5e300}) {
        double back = 0;
        ASSERT_TRUE(TryReadNumber(FormatNumber(value), back));
        EXPECT_DOUBLE_EQ(back, value);
    }
}

// The second argument is a minimum width, not a fixed one: 0x16C0 with width 1 still gives four
// digits, while 0x1F with width 4 gains two zeros.
TEST(HexText, UpperCaseZeroPadded) {
    EXPECT_EQ(HexText(0x16C0, 1), "16C0");
    EXPECT_EQ(HexText(0x5DC, 1), "5DC");
    EXPECT_EQ(HexText(0x0A, 2), "0A");
    EXPECT_EQ(HexText(0x1F, 4), "001F");
    EXPECT_EQ(HexText(0x7248F5C3, 8), "7248F5C3");
    EXPECT_EQ(HexText(0x060504030201ULL, 12), "060504030201");
}

TEST(EscapedText, ControlCharactersAndStrayBytesShowAsEscapes) {
    struct Case {
        std::string text, shown;
    };
    // The literals holding \x9B are split before "2J" because a hex escape takes every hex digit
    // that follows and would swallow the 2.
    const Case cases[] = {
        {"A1B2 /home/op/eeprom.hex", "A1B2 /home/op/eeprom.hex"},
        {"line\nfake: line\r\tx", "line\\nfake: line\\r\\tx"},
        {"\x1B[2J\x7F", "\\x1B[2J\\x7F"},
        {"Jos\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xBB", "Jos\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xBB"},
        {"\xC2\x9B" "2J", "\\xC2\\x9B" "2J"},     // U+009B, a control
        {"\xFF\xC3", "\\xFF\\xC3"},                 // not UTF-8, and cut short
        {"\xE0\x80\x80 \xED\xA0\x80", "\\xE0\\x80\\x80 \\xED\\xA0\\x80"},  // overlong; a surrogate
    };
    for (const Case& c : cases) EXPECT_EQ(EscapedText(c.text), c.shown) << c.text;
}

TEST(ReadHex, DigitsOfEitherCase) {
    struct Case {
        const char* text;
        bool valid;
        std::uint64_t value;
    };
    // Stricter than TryReadNumber: no sign, prefix or surrounding space is taken. Sixteen digits F
    // fill 64 bits, and a seventeenth digit overflows and is refused.
    const Case cases[] = {
        {"1F", true, 0x1F},        {"1f", true, 0x1F},  {"0", true, 0},
        {"FFFFFFFFFFFFFFFF", true, 0xFFFFFFFFFFFFFFFFULL},
        {"10000000000000000", false, 0},  // 65 bits
        {"", false, 0},            {"G", false, 0},     {"-1", false, 0},
        {"+1", false, 0},          {"0x1F", false, 0},  {" 1F", false, 0},
        {"1F ", false, 0},
    };
    for (const auto& c : cases) {
        std::uint64_t value = 99;
        EXPECT_EQ(TryReadHex(c.text, value), c.valid) << c.text;
        EXPECT_EQ(value, c.valid ? c.value : 99) << c.text;
    }
}

TEST(KeyFilter, Classes) {
    struct Case {
        int keyClass;
        const char* accepted;
        const char* refused;
    };
    // An accepted key comes back unchanged and a refused one as 0. Enter and backspace pass in all
    // five named classes, so editing keeps working. FloatText refuses '+', even though
    // TryReadNumber reads "+5".
    const Case cases[] = {
        {HexDigits, "09afAF\r\b", "gG.-x "},
        {Digits, "059\r\b", "a.-eE "},
        {Decimal, "09.\r\b", "-eEa; "},
        {SignedDecimal, "09.-\r\b", "eE+a "},
        {FloatText, "09.-eE\r\b", "+aD; "},
        {5, "aZ.,-+ !", ""},
    };
    for (const auto& c : cases) {
        for (const char* k = c.accepted; *k; ++k)
            EXPECT_EQ(KeyFilter(*k, c.keyClass), *k) << "class " << c.keyClass << " key " << *k;
        for (const char* k = c.refused; *k; ++k)
            EXPECT_EQ(KeyFilter(*k, c.keyClass), 0) << "class " << c.keyClass << " key " << *k;
    }
}

// A decimal comma is the point where a point may be typed, and refused elsewhere.
TEST(KeyFilter, CommaIsThePointOfTheDecimalClasses) {
    struct Case {
        int keyClass;
        char result;
    };
    // The comma is missing from the named classes' rows in the table above because its result
    // there is either 0 or a different character. Class 5 hands it back as it is.
    const Case cases[] = {
        {HexDigits, 0}, {Digits, 0}, {Decimal, '.'}, {SignedDecimal, '.'}, {FloatText, '.'}, {5, ','},
    };
    for (const auto& c : cases) EXPECT_EQ(KeyFilter(',', c.keyClass), c.result) << "class " << c.keyClass;
}

// --- writing files that are not regular files ------------------------------------
// (the regular ones: support/ReplacedFileTest.h, with each writer)

TEST(ReplaceFile, AReaderThatLeavesIsAnErrorNotTheEnd) {
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Without O_NONBLOCK this open would wait for a writer, and the writer starts only later in
    // this same thread.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // More than the pipe holds: the writer is still writing when the reader
    // leaves, as soon as the first bytes arrive (or, if none ever do, after
    // a bound that only a failing test waits for).
    std::thread leaving([reader] {
        pollfd data{reader, POLLIN, 0};
        ::poll(&data, 1, 10000);
        ::close(reader);
    });
    // Once the reader has closed, the write fails with EPIPE, whose system text is "Broken pipe".
    // The process has to outlive the SIGPIPE that such a write can raise.
    const std::string error = ErrorOf([&] { ReplaceFile(fifo, std::string(1 << 20, 'x')); });
    // Joined before the checks, since destroying a thread that is still joinable ends the process.
    leaving.join();
    EXPECT_EQ(error, "Cannot write \"" + fifo + "\": Broken pipe");
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

TEST(ReplaceFile, StandardOutputIsWrittenWhereItLeads) {
    // /dev/stdout leads through /proc to a pipe that has no name to replace.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string text = ":00000001FF\r\n";
    const pid_t child = ::fork();
    // The child redirects its own standard output, leaving the test runner's alone. A failed
    // assertion here would not reach the parent, so the outcome travels as the exit status. _exit
    // skips the exit handlers and the stdio buffers inherited from the parent.
    if (child == 0) {
        ::close(ends[0]);
        ::dup2(ends[1], STDOUT_FILENO);
        ::close(ends[1]);
        ::_exit(ErrorOf([&] { ReplaceFile("/dev/stdout", text); }).empty() ? 0 : 1);
    }
    // The parent then has to close its write end, or the read loop below would never see the end
    // of the data.
    ASSERT_GT(child, 0);
    ::close(ends[1]);
    std::string received;
    char buffer[256];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) received.append(buffer, n);
    ::close(ends[0]);
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(received, text);
}

TEST(ReplaceFile, ASocketIsRefusedAndKept) {
    TempDir dir;
    const std::string path = dir.file("socket");
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, which leaves room for the terminating zero that strcpy adds.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    // Binding creates the socket's entry in the file system. Opening such an entry as a file fails
    // with ENXIO, the source of the expected message.
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    EXPECT_EQ(ErrorOf([&] { ReplaceFile(path, "text"); }),
              "Cannot write \"" + path + "\": No such device or address");
    EXPECT_TRUE(std::filesystem::is_socket(path));
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));
    ::close(listening);
}

// Help → Manual and kelvane-cli serve look for the guide where the package
// puts it, beside the programs' folder.
TEST(GuidePath, IsTheSharedDocFolderBesideThePrograms) {
    // The last folder is replaced, not extended: /usr/bin leads to /usr/share. A trailing slash
    // does not count as another level.
    EXPECT_EQ(InstalledGuidePath("/usr/bin"), "/usr/share/doc/kelvane/README.md");
    EXPECT_EQ(InstalledGuidePath("/opt/kelvane/bin/"), "/opt/kelvane/share/doc/kelvane/README.md");
}

}  // namespace
