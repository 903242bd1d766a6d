// kelvane-cli mem, run in-process against the emulated synthesizer.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/CliRun.h"
#include "support/LoopbackSocket.h"
#include "support/SentImages.h"
#include "synthesizer/Memories.h"
#include "synthesizer/Settings.h"

namespace {

using Images = std::vector<std::vector<std::uint8_t>>;

// The second line of a usage error, which exits with 2. Failures with status 1 come without it.
const std::string kUsageHint = "Try 'kelvane-cli --help'.\n";

// No synthesizer is attached until a test calls Plug, so a test without that call also shows that
// the command needs none. The book's path follows from the settings file's path, which keeps the
// two side by side in the test's own folder.
class CliMemoryTest : public CliFixture {
protected:
    void Plug() { synth = usbsim::plugSynthesizer(); }

    void SaveTestSettings(const SharedState& settings) { SaveSettings(settingsPath, settings); }

    std::string bookPath = MemoryBookPath(settingsPath);
    std::shared_ptr<usbsim::Synthesizer> synth;
};

// Names match whatever their case: "ft8 40 M" replaces "FT8 40 m" on channel 1 and brings its own
// spelling. Channels are positions in the book, so once the first memory is removed WSPR moves
// from 2 to 1.
TEST_F(CliMemoryTest, SavedMemoriesAreListedByChannelAndRemovedWithoutTheSynthesizer) {
    SharedState settings;
    settings.frequency = 7074000;
    SaveTestSettings(settings);
    const std::string settingsText = ReadWholeFile(settingsPath);

    const Result first = Run({"mem", "save", "FT8 40 m"});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "Added 1 FT8 40 m: 7074000 Hz\n") << "the settings' frequency";
    EXPECT_EQ(Run({"mem", "save", "WSPR", "14.0956"}).out, "Added 2 WSPR: 14095600 Hz\n");
    EXPECT_EQ(Run({"mem", "save", "ft8 40 M", "7.076"}).out, "Replaced 1 ft8 40 M: 7076000 Hz\n");

    const Result list = Run({"mem", "list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, "1 ft8 40 M: 7076000 Hz\n2 WSPR: 14095600 Hz\n");
    EXPECT_EQ(list.err, "");

    const Result removed = Run({"mem", "remove", "FT8 40 m"});
    EXPECT_EQ(removed.status, 0);
    EXPECT_EQ(Run({"mem", "list"}).out, "1 WSPR: 14095600 Hz\n");
    EXPECT_NE(ReadWholeFile(bookPath).find("\nmemory \"WSPR\" 14095600\n"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(settingsPath), settingsText) << "the settings are not the book";
    EXPECT_EQ(usbsim::busScanCount(), 0) << "no device was looked for";
}

// A memory saved with --profile carries the multiplier 4 of that moment, so 7074000 Hz is sent as
// 28296000 Hz. The one saved without it takes the multiplier of the settings at recall: 14074000
// Hz with 1, where 4 would give 56296000.
TEST_F(CliMemoryTest, ARecallTunesTheSynthesizerExactlyWithTheMemorysMultiplierAndOffset) {
    Plug();
    SharedState settings;
    settings.multiplier = 4;
    SaveTestSettings(settings);
    ASSERT_EQ(Run({"mem", "save", "x4 receiver", "7.074", "--profile"}).status, 0);
    ASSERT_EQ(Run({"mem", "save", "plain", "14.074"}).status, 0);
    // Changed after both memories are saved, so that the stored multiplier and the one in the
    // settings differ and the recalls show which is used.
    settings.multiplier = 1;
    SaveTestSettings(settings);
    const std::string settingsText = ReadWholeFile(settingsPath);
    // Emptied before each recall, so that SentImages tells of that recall alone.
    usbsim::clearTransfers();

    const Result x4 = Run({"mem", "recall", "X4 RECEIVER"});
    EXPECT_EQ(x4.status, 0) << x4.err;
    EXPECT_EQ(x4.out, "f(SI570) = 28296000 Hz\n");
    EXPECT_EQ(SentImages(), Images{ImageFor(28296000)});
    EXPECT_EQ(ReadWholeFile(settingsPath), settingsText) << "kept only when asked";

    usbsim::clearTransfers();
    const Result plain = Run({"mem", "recall", "plain", "--save"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(SentImages(), Images{ImageFor(14074000)}) << "the settings' multiplier of 1";

    usbsim::clearTransfers();
    ASSERT_EQ(Run({"mem", "recall", "x4 receiver", "--save"}).status, 0);
    SharedState saved;
    LoadSettings(settingsPath, saved);
    EXPECT_EQ(saved.frequency, 7074000);
    EXPECT_EQ(saved.multiplier, 4);
    EXPECT_NE(ReadWholeFile(bookPath).find("\nband \"40 m\" 7074000\n"), std::string::npos)
        << "the band's last frequency kept with them";
}

// These are well-formed command lines that fail on their content, so they exit with 1 and without
// the usage hint. The tab in the last name comes back as a backslash and a t, which keeps the
// message on one line.
TEST_F(CliMemoryTest, WhatCannotBeDoneIsSaidAndChangesNothing) {
    Plug();
    ASSERT_EQ(Run({"mem", "save", "FT8", "14.074"}).status, 0);
    const std::string book = ReadWholeFile(bookPath);
    usbsim::clearTransfers();
    struct Case {
        Args args;
        std::string said;
    };
    const Case cases[] = {
        {{"mem", "recall", "FT4"}, "No memory is named \"FT4\"."},
        {{"mem", "remove", "FT4"}, "No memory is named \"FT4\"."},
        {{"mem", "save", " "}, "Not saved: a memory needs a name."},
        {{"mem", "save", "a\tb"},
         "Not saved: a name is UTF-8 text without control characters, not \"a\\tb\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "kelvane-cli: " + c.said + "\n");
    }
    EXPECT_EQ(ReadWholeFile(bookPath), book);
    EXPECT_TRUE(SentImages().empty());
}

// Nothing is saved beforehand, so a book file that exists at the end could only come from one of
// these commands. The bus scan count of 0 shows that they stopped before looking for a device.
TEST_F(CliMemoryTest, WrongArgumentsAreUsageErrorsBeforeAnyFileOrDevice) {
    struct Case {
        Args args;
        std::string message;
    };
    const Case cases[] = {
        {{"mem"}, "'mem' needs list, save, recall or remove"},
        {{"mem", "show"}, "'mem' takes list or save or recall or remove, not 'show'"},
        {{"mem", "save"}, "'mem' needs the memory's name"},
        {{"mem", "recall"}, "'mem' needs the memory's name"},
        {{"mem", "save", "FT8", "14x"}, "'14x' is no frequency"},
        {{"mem", "save", "FT8", "7", "8"}, "unexpected argument '8' for 'mem'"},
        {{"mem", "list", "FT8"}, "unexpected argument 'FT8' for 'mem'"},
        {{"mem", "recall", "FT8", "--profile"}, "'--profile' goes with save"},
        {{"mem", "save", "FT8", "--save"}, "'--save' goes with recall"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "kelvane-cli: " + c.message + "\n" + kUsageHint);
    }
    EXPECT_FALSE(std::filesystem::exists(bookPath));
    EXPECT_EQ(usbsim::busScanCount(), 0);
}

// The unreadable line gets no channel: the list holds FT8 alone. The save afterwards rewrites the
// book, and the line must come through that word for word, so that a typing error costs the user
// nothing.
TEST_F(CliMemoryTest, ABookLineThatCannotBeReadIsWarnedOfAndKept) {
    WriteWholeFile(bookPath, "memory \"FT8\" 14074000\nmemory \"FT4\" fourteen\n");
    const Result list = Run({"mem", "list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, "1 FT8: 14074000 Hz\n");
    EXPECT_EQ(list.err, "kelvane-cli: " + bookPath +
                            " line 2: memory \"FT4\" fourteen ignored (the frequency must be a number "
                            "of Hz, 0 or above); it is kept in the file as it is\n");
    ASSERT_EQ(Run({"mem", "save", "WSPR", "14.0956"}).status, 0);
    EXPECT_NE(ReadWholeFile(bookPath).find("\nmemory \"FT4\" fourteen\n"), std::string::npos);
}

// A directory at the book's path makes reading fail whatever the user's permissions are. The save
// must fail as well, since a book written after a failed read would hold the new memory alone.
TEST_F(CliMemoryTest, ABookThatCannotBeReadFailsTheCommandAndIsLeftAlone) {
    std::filesystem::create_directory(bookPath);
    for (const Args& args : {Args{"mem", "list"}, Args{"mem", "save", "FT8", "14.074"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const Result r = Run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "kelvane-cli: Cannot read \"" + bookPath +
                             "\": Is a directory. The file is kept as it is: this run saves no "
                             "memories over it.\n");
    }
    EXPECT_TRUE(std::filesystem::is_directory(bookPath));
}

// The port of serve's "Listening on" line; -1 before it.
int ListeningPort(const std::string& out) {
    // Compiled once, because the serve test asks this at every look. The match points into `out`,
    // which must outlive it; a temporary passed by the caller lasts until the call returns.
    static const std::regex listening(R"(Listening on .* port (\d+)\n)");
    std::smatch match;
    return std::regex_search(out, match, listening) ? std::stoi(match[1]) : -1;
}

// The callback that asks whether to stop doubles as the rig client, so no second thread is needed.
// `E 2` selects channel 2, `e` and `f` read back the channel and its 7038600 Hz, and `E 3` fails
// because the book has two lines. Four answer lines end the run.
TEST_F(CliMemoryTest, ServeGivesRigClientsTheBookBesideTheSettingsByChannel) {
    Plug();
    WriteWholeFile(bookPath, "memory \"FT8\" 14074000\nmemory \"WSPR\" 7038600\n");
    std::ostringstream out;
    std::ostringstream err;
    LoopbackSocket client;
    bool sent = false;
    int looks = 0;
    // Asked as serve's event loop starts, then every tenth of a second.
    host.interrupted = [&] {
        if (++looks > 300) {
            ADD_FAILURE() << "not done in 30 s";
            return true;
        }
        const int port = ListeningPort(out.str());
        if (port < 0) return false;
        // The callback runs many times but the commands must go out once, or more answers would
        // arrive than the test expects.
        if (!sent) {
            EXPECT_TRUE(client.Connect(port));
            client.Send("E 2\ne\nf\nE 3\n");
            sent = true;
        }
        return Lines(client.Received()).size() >= 4;
    };
    const int status = RunCli({"--settings", settingsPath, "serve", "--port", "0"}, out, err, host);
    // The callback holds references to this test's locals, while the host belongs to the fixture
    // and outlives them.
    host.interrupted = nullptr;
    EXPECT_EQ(status, 0) << err.str();
    EXPECT_EQ(client.Received(), "RPRT 0\n2\n7038600\nRPRT -1\n");
    ASSERT_FALSE(SentImages().empty());
    // The last image is still channel 2's, so the refused `E 3` did not tune anything afterwards.
    EXPECT_EQ(SentImages().back(), ImageFor(7038600));
}

// RunTool gives the arguments as they are, without a settings file in front, so help has to work
// without one.
TEST_F(CliMemoryTest, TheToolsHelpNamesTheCommand) {
    const Result tool = RunTool({"--help"}, host);
    EXPECT_NE(tool.out.find("\n  mem "), std::string::npos);
    const Result mem = RunTool({"help", "mem"}, host);
    EXPECT_EQ(mem.status, 0);
    EXPECT_TRUE(mem.out.starts_with("Usage: kelvane-cli [--settings FILE] [--device DEVICE] mem list | "
                                    "save NAME [FREQUENCY] [--profile] | recall NAME [--save] | "
                                    "remove NAME\n"))
        << mem.out;
}

}  // namespace
