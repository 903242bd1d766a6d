// The rig-control protocol, line by line, on a rig that records its calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/EscapedText.h"
#include "remote/RigctlProtocol.h"

namespace {

// A rig whose single result decides the outcome of all its setters. Calls are recorded whatever
// the result, while the state changes only on Ok, so a test can tell a refused call from one the
// session never made.
class FakeRig : public Rig {
public:
    double Frequency() override { return frequency; }
    RigResult SetFrequency(double hz) override {
        frequencies.push_back(hz);
        if (result == RigResult::Ok) frequency = hz;
        return result;
    }
    FrequencyRange Range() override { return range; }
    bool Ptt() override { return ptt; }
    RigResult SetPtt(bool transmit) override {
        keying.push_back(transmit);
        if (result == RigResult::Ok) ptt = transmit;
        return result;
    }
    RigResult SetMemory(long channel) override {
        // The channel is recorded before it is judged, so a test sees what the session passed on
        // even for a channel that is not in the book. The range check comes before the result:
        // channel 11 of 10 is NoSuchMemory even when the result is Ok.
        channelsSet.push_back(channel);
        if (channel < 1 || channel > channels) return RigResult::NoSuchMemory;
        if (result == RigResult::Ok) memory = channel;
        return result;
    }
    long Memory() override { return memory; }
    std::string LastError() override { return {}; }

    long channels = 10;  // the memories of its book
    // Zero until a channel has been set, which is what "e" then answers.
    long memory = 0;
    std::vector<long> channelsSet;
    // The fraction is there to be lost: an answer in whole hertz must read 7074000.
    double frequency = 7074000.4;
    // The lower end has a fraction too, so the dump of the capabilities must show which way it is
    // rounded.
    FrequencyRange range{3444602.3, 1417500000};
    bool ptt = false;
    RigResult result = RigResult::Ok;
    std::vector<double> frequencies;
    std::vector<bool> keying;
};

// One line as a client sends it, and the whole text expected back; several commands on a line give
// their answers one after another.
struct Exchange {
    std::string line;
    std::string answer;
};

TEST(RigctlSession, AnswersEachCommandInItsShortAndLongForm) {
    // Numbers are stricter than the C library's: "nan", "inf", "0x10" and the overflowing "1e400"
    // are refused. A prefix reaches only the command it stands on, so ";ff" gives one extended and
    // one plain answer. In the last case the word is one character over the limit, and the f
    // behind it gets no answer because the rest of the line is dropped.
    const Exchange cases[] = {
        {"f", "7074000\n"},
        {"\\get_freq", "7074000\n"},
        {"m", "USB\n2400\n"},
        {"\\get_mode", "USB\n2400\n"},
        {"v", "VFOA\n"},
        {"\\get_vfo", "VFOA\n"},
        {"s", "0\nVFOA\n"},
        {"\\get_split_vfo", "0\nVFOA\n"},
        {"t", "0\n"},
        {"\\get_ptt", "0\n"},
        {"\\get_powerstat", "1\n"},
        {"\x88", "1\n"},
        {"\\chk_vfo", "0\n"},
        {"\\get_lock_mode", "0\n"},
        {"e", "0\n"},  // no channel set yet
        {"\\get_mem", "0\n"},
        {"M LSB 2400", "RPRT 0\n"},
        {"\\set_mode PKTUSB -1", "RPRT 0\n"},
        {"M USB 0", "RPRT 0\n"},
        {"V VFOB", "RPRT -11\n"},  // the synthesizer has one VFO
        {"\\set_vfo currVFO", "RPRT 0\n"},
        {"S 0 VFOA", "RPRT 0\n"},
        {"\\set_split_vfo 0 VFOB", "RPRT 0\n"},
        {"S 1 VFOB", "RPRT -11\n"},  // the synthesizer has one frequency
        // Surrounding white space and a carriage return do not matter.
        {"  f  ", "7074000\n"},
        {"f\r", "7074000\n"},
        {"F\t14074000", "RPRT 0\n"},
        {"", ""},
        {" \t\r", ""},
        // Invalid parameters.
        {"F", "RPRT -1\n"},
        {"F abc", "RPRT -1\n"},
        {"F -1", "RPRT -1\n"},
        {"F nan", "RPRT -1\n"},
        {"F inf", "RPRT -1\n"},
        {"F 1e400", "RPRT -1\n"},
        {"F 0x10", "RPRT -1\n"},
        {"M XYZ 2400", "RPRT -1\n"},
        {"M USB", "RPRT -1\n"},
        {"M USB wide", "RPRT -1\n"},
        {"M USB -2", "RPRT -1\n"},
        {"V VFOZ", "RPRT -1\n"},
        {"V", "RPRT -1\n"},
        {"S 2 VFOA", "RPRT -1\n"},
        {"S 0", "RPRT -1\n"},
        {"S 0 VFOZ", "RPRT -1\n"},
        {"T", "RPRT -1\n"},
        {"T 4", "RPRT -1\n"},
        {"T on", "RPRT -1\n"},
        {"E", "RPRT -1\n"},
        {"E 1.5", "RPRT -1\n"},
        {"E 0x3", "RPRT -1\n"},
        {"E three", "RPRT -1\n"},
        // Not implemented: unknown commands, in any form, answered once a word.
        {"y", "RPRT -4\n"},
        {"\\", "RPRT -4\n"},
        {"\\get_level", "RPRT -4\n"},
        {"+\\get_level", "RPRT -4\n"},
        {"++f", "RPRT -4\n"},
        {"\xff\xfe\x01", "RPRT -4\n"},
        // One-letter commands run together are commands each, a prefix
        // alone is none, and "#" starts a comment.
        {"ff", "7074000\n7074000\n"},
        {";ff", "get_freq:;Frequency: 7074000;RPRT 0\n7074000\n"},
        {"+", ""},
        {"; f", "7074000\n"},
        {"#f", ""},
        {"f#m", "7074000\n"},
        // A NUL beside a command is a blank.
        {std::string("\0", 1), ""},
        {std::string("f\0", 2), "7074000\n"},
        {std::string("F \0", 3), "RPRT -1\n"},
        // A line has no limit of its own; a word has.
        {std::string(300, ' ') + "f" + std::string(10000, ' '), "7074000\n"},
        {"F " + std::string(RigctlMaxWordLength + 1, '1') + " f", "RPRT -1\n"},
    };
    for (const auto& c : cases) {
        // A new rig and session for each line keep a mode or a channel set by one case from
        // showing in the next.
        FakeRig rig;
        RigctlSession session(rig);
        EXPECT_EQ(session.HandleLine(c.line), c.answer) << "line: " << c.line;
        EXPECT_FALSE(session.Closing()) << "line: " << c.line;
        // Only the one frequency set reaches the rig.
        EXPECT_EQ(rig.frequencies.size(), c.line == "F\t14074000" ? 1u : 0u) << "line: " << c.line;
        // None of the lines here holds a valid key command, so a recorded switch would mean that a
        // bad argument such as "T 4" had got through to the rig.
        EXPECT_TRUE(rig.keying.empty()) << "line: " << c.line;
    }
}

// A memory channel goes to the rig as sent; its report says what became of
// it, and the channel last set reads back.
TEST(RigctlSession, SetMemoryPassesTheChannelAndReportsWhatBecameOfIt) {
    // The result is what the rig would say, passed is the channel it must have been given, and
    // readBack is the answer to "e" afterwards.
    struct Case {
        std::string line;
        RigResult result;
        long passed;
        std::string answer;
        std::string readBack;
    };
    // The session does not judge the channel: -2 and 11 both reach the rig, and its refusal
    // becomes "RPRT -1". A sign or the name of the VFO before the number is dropped on the way, so
    // "+7" arrives as 7.
    const Case cases[] = {
        {"E 3", RigResult::Ok, 3, "RPRT 0\n", "3\n"},
        {"\\set_mem +7", RigResult::Ok, 7, "RPRT 0\n", "7\n"},
        {"E VFOA 2", RigResult::Ok, 2, "RPRT 0\n", "2\n"},  // as clients that name a VFO send it
        {"+E 10", RigResult::Ok, 10, "set_mem: 10\nRPRT 0\n", "10\n"},
        {"E 11", RigResult::Ok, 11, "RPRT -1\n", "0\n"},  // no memory there
        {"E -2", RigResult::Ok, -2, "RPRT -1\n", "0\n"},
        {"E 3", RigResult::Busy, 3, "RPRT -9\n", "0\n"},
        {"E 3", RigResult::DeviceError, 3, "RPRT -20\n", "0\n"},
        {"E 3", RigResult::NotSupported, 3, "RPRT -17\n", "0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        FakeRig rig;
        rig.result = c.result;
        RigctlSession session(rig);
        EXPECT_EQ(session.HandleLine(c.line), c.answer);
        // Comparing the whole list also shows that the rig was asked once, without a second try
        // after Busy or an error.
        EXPECT_EQ(rig.channelsSet, std::vector<long>{c.passed});
        // After a failed set this is 0, the rig's own memory, and not the channel that was just
        // refused.
        EXPECT_EQ(session.HandleLine("e"), c.readBack);
        EXPECT_TRUE(rig.frequencies.empty()) << "the rig tunes the memory itself";
    }
}

TEST(RigctlSession, SetFrequencyPassesTheNumberAndReadsItBackInWholeHertz) {
    struct Case {
        std::string text;
        double passed;
        std::string readBack;
    };
    // The rig gets the fraction and only the answer is rounded: 7074000.4 reads back as 7074000,
    // 7074000.5 as 7074001, and 0.3 as 0.
    const Case cases[] = {
        {"14074000", 14074000, "14074000\n"},
        {"14074000.000000", 14074000, "14074000\n"},  // as the client writes it
        {"\\set_freq 1.4074e7", 14074000, "14074000\n"},
        {"7074000.4", 7074000.4, "7074000\n"},
        {"7074000.5", 7074000.5, "7074001\n"},
        {"1417500000", 1417500000, "1417500000\n"},
        {"0", 0, "0\n"},
        {"-0", 0, "0\n"},
        {"0.3", 0.3, "0\n"},
    };
    for (const auto& c : cases) {
        FakeRig rig;
        RigctlSession session(rig);
        // A text that starts with a backslash is already a whole command; the others are arguments
        // for F.
        const std::string line = c.text[0] == '\\' ? c.text : "F " + c.text;
        EXPECT_EQ(session.HandleLine(line), "RPRT 0\n") << line;
        ASSERT_EQ(rig.frequencies.size(), 1u) << line;
        EXPECT_EQ(rig.frequencies[0], c.passed) << line;
        // Minus zero compares equal to zero, so the check above cannot see the sign. The "-0" case
        // needs this one.
        EXPECT_FALSE(std::signbit(rig.frequencies[0])) << line;
        EXPECT_EQ(session.HandleLine("f"), c.readBack) << line;
    }
}

TEST(RigctlSession, TheRigsAnswersBecomeErrorCodes) {
    struct Case {
        RigResult result;
        std::string answer;
    };
    // The same four results go through a frequency set and a key, because both must turn them into
    // the same report.
    const Case cases[] = {
        {RigResult::Ok, "RPRT 0\n"},
        {RigResult::NotSupported, "RPRT -17\n"},  // "Argument out of domain of func"
        {RigResult::Busy, "RPRT -9\n"},           // "Command rejected by the rig"
        {RigResult::DeviceError, "RPRT -20\n"},   // "Rig is not powered on"
    };
    for (const auto& c : cases) {
        FakeRig rig;
        rig.result = c.result;
        RigctlSession session(rig);
        EXPECT_EQ(session.HandleLine("F 1000"), c.answer);
        EXPECT_EQ(session.HandleLine("\\set_ptt 1"), c.answer);
        // One entry in each list means that a failing rig was asked once and not again.
        EXPECT_EQ(rig.frequencies, std::vector<double>{1000});
        EXPECT_EQ(rig.keying, std::vector<bool>{true});
        // A get after a failed set tells what the rig has.
        EXPECT_EQ(session.HandleLine("f"), c.result == RigResult::Ok ? "1000\n" : "7074000\n");
        EXPECT_EQ(session.HandleLine("t"), c.result == RigResult::Ok ? "1\n" : "0\n");
    }
}

TEST(RigctlSession, PttKeysForEveryTransmitKindAndReadsTheRig) {
    FakeRig rig;
    RigctlSession session(rig);
    // Of the arguments sent, 1, 2 and 3 all switch the transmitter on and 0 switches it off, so
    // the five lines give true, false, true, false, true.
    for (const char* line : {"T 1", "T 0", "T 2", "\\set_ptt 0", "T 3"})
        EXPECT_EQ(session.HandleLine(line), "RPRT 0\n") << line;
    EXPECT_EQ(rig.keying, (std::vector<bool>{true, false, true, false, true}));
    EXPECT_EQ(session.HandleLine("t"), "1\n");
    // The line is changed behind the session's back, so the next answer must come from asking the
    // rig again and not from the last command.
    rig.ptt = false;  // changed elsewhere, by the window's check box say
    EXPECT_EQ(session.HandleLine("t"), "0\n");
}

TEST(RigctlSession, ARigFrequencyNoAnswerCanCarryIsRejected) {
    FakeRig rig;
    RigctlSession session(rig);
    // The first two are no numbers a client could use, and 1e300 is finite but far beyond what can
    // be written as whole hertz. Each gets the report that a rejected command gets.
    for (double broken : {std::nan(""), HUGE_VAL, 1e300}) {
        rig.frequency = broken;
        EXPECT_EQ(session.HandleLine("f"), "RPRT -9\n") << broken;
    }
    // This rounds to minus zero, and the answer must still be "0" without a sign.
    rig.frequency = -0.2;
    EXPECT_EQ(session.HandleLine("f"), "0\n");
}

TEST(RigctlSession, DumpStateGivesTheNetworkBackendWhatItReads) {
    FakeRig rig;
    RigctlSession session(rig);
    const std::string answer = session.HandleLine("\\dump_state");
    std::vector<std::string> lines;
    std::istringstream text(answer);
    // Reading by lines drops the final line end without adding an empty last entry, so it is
    // checked on its own below.
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    ASSERT_EQ(answer.back(), '\n');
    // There are 23 fixed lines, and at least "done" follows them. The check stops the test here,
    // before the indexes below could run past the end.
    ASSERT_GE(lines.size(), 24u);
    EXPECT_EQ(lines[0], "1") << "the protocol with settings after the fixed lines";
    // The receive range, then the transmit range, each closed by zeros:
    // both hold the synthesizer's whole output range.
    for (std::size_t at : {3u, 5u}) {
        std::istringstream range(lines[at]);
        // If the line held no numbers, the upper value could not reach 1417.5e6, so a failed read
        // is caught by the second check.
        double from = -1, to = -1;
        range >> from >> to;
        EXPECT_LE(from, 3.45e6) << lines[at];
        EXPECT_GE(to, 1417.5e6) << lines[at];
        EXPECT_EQ(lines[at + 1], "0 0 0 0 0 0 0");
    }
    // Fixed lines end with the six function, level and parameter masks;
    // settings follow, one per line, up to "done".
    for (std::size_t i = 23; i + 1 < lines.size(); ++i)
        EXPECT_NE(lines[i].find('='), std::string::npos) << lines[i];
    EXPECT_EQ(lines.back(), "done");
    // The line ends on both sides make this match a whole setting and not the tail of a longer
    // one.
    EXPECT_NE(answer.find("\nptt_type=0x1\n"), std::string::npos) << "the rig keys itself";
    EXPECT_TRUE(rig.frequencies.empty() && rig.keying.empty());
}

// An f goes first to show that the session answers and is not closing before the quit. The
// prefixed forms matter as well: unlike other commands, "+q" gets neither an echo nor a report.
TEST(RigctlSession, QuitClosesWithoutAnAnswer) {
    for (const char* line : {"q", "Q", " q ", "\\quit", "+q", ";\\quit"}) {
        FakeRig rig;
        RigctlSession session(rig);
        EXPECT_EQ(session.HandleLine("f"), "7074000\n");
        EXPECT_FALSE(session.Closing());
        EXPECT_EQ(session.HandleLine(line), "") << line;
        EXPECT_TRUE(session.Closing()) << line;
    }
}


TEST(RigctlSession, TheExtendedFormsFrameEveryAnswer) {
    // The prefix character itself separates the parts, so ";" keeps the whole answer on one line
    // until the report's line end. The echo joins the arguments with single blanks: "USB", a tab
    // and "2400" come back as "USB 2400". Short forms are echoed under their long name.
    const Exchange cases[] = {
        // A set: the echo with the arguments as sent, then the report.
        {"+F 14074000.000000", "set_freq: 14074000.000000\nRPRT 0\n"},
        {";\\set_mode   USB\t2400", "set_mode: USB 2400;RPRT 0\n"},
        // A get: each value under its name.
        {"|m", "get_mode:|Mode: USB|Passband: 2400|RPRT 0\n"},
        {",\\get_split_vfo", "get_split_vfo:,Split: 0,TX VFO: VFOA,RPRT 0\n"},
        {"+\\get_powerstat", "get_powerstat:\nPower Status: 1\nRPRT 0\n"},
        {";\\chk_vfo", "chk_vfo:;ChkVFO: 0;RPRT 0\n"},
        // An error: the echo and the report, no values.
        {"+F abc", "set_freq: abc\nRPRT -1\n"},
        {";F", "set_freq:;RPRT -1\n"},
        {"|f VFOB", "get_freq: VFOB|RPRT -11\n"},
        {"+S 1 VFOB", "set_split_vfo: 1 VFOB\nRPRT -11\n"},
        {";I 14075000", "set_split_freq: 14075000;RPRT -11\n"},
        {"+x", "get_split_mode:\nRPRT -11\n"},
        {",\\set_powerstat 0", "set_powerstat: 0,RPRT -11\n"},
        {"+\\set_powerstat 2", "set_powerstat: 2\nRPRT -1\n"},
        {"  ;f\r", "get_freq:;Frequency: 7074000;RPRT 0\n"},
    };
    for (const auto& c : cases) {
        FakeRig rig;
        RigctlSession session(rig);
        EXPECT_EQ(session.HandleLine(c.line), c.answer) << "line: " << c.line;
        // Only the first case holds a valid frequency, and its line is the only one starting with
        // "+F 1"; "+F abc" and ";F" must not reach the rig.
        EXPECT_EQ(rig.frequencies.size(), c.line.starts_with("+F 1") ? 1u : 0u) << "line: " << c.line;
    }
}

TEST(RigctlSession, TheOneVfoMayBeNamedBeforeTheArgumentsAndNoOther) {
    // The two lists are everything the rig may have been asked. They are empty for reads and for
    // refused commands.
    struct Case {
        std::string line;
        std::string answer;
        std::vector<double> frequencies;
        std::vector<bool> keying;
    };
    // In "F VFOA 14074000" the name is skipped and the number is the argument, and in the extended
    // form the echo still shows both. In "F 14074000 VFOA" the set is already complete, so the
    // leftover word is run as a command of its own and gets the second report.
    const Case cases[] = {
        {"F VFOA 14074000", "RPRT 0\n", {14074000}, {}},
        {"\\set_freq currVFO 7074000", "RPRT 0\n", {7074000}, {}},
        {"F Main 7074000", "RPRT 0\n", {7074000}, {}},
        {"+F VFOA 14074000", "set_freq: VFOA 14074000\nRPRT 0\n", {14074000}, {}},
        {"f VFOA", "7074000\n", {}, {}},
        {";f currVFO", "get_freq: currVFO;Frequency: 7074000;RPRT 0\n", {}, {}},
        {"m VFO", "USB\n2400\n", {}, {}},
        {"M VFOA USB 2400", "RPRT 0\n", {}, {}},
        {"T VFOA 1", "RPRT 0\n", {}, {true}},
        {"t TX", "0\n", {}, {}},
        {"S VFOA 0 VFOA", "RPRT 0\n", {}, {}},
        {"\\get_vfo_info currVFO", "7074000\nUSB\n2400\n0\n0\n", {}, {}},
        {"\xf3 VFOA", "7074000\nUSB\n2400\n0\n0\n", {}, {}},
        {"+\\get_vfo_info Main",
         "get_vfo_info: Main\nFreq: 7074000\nMode: USB\nWidth: 2400\nSplit: 0\nSatMode: 0\nRPRT 0\n", {}, {}},
        // Another VFO would be split operation; the rig is not asked.
        {"F VFOB 14074000", "RPRT -11\n", {}, {}},
        {"+F VFOB 14074000", "set_freq: VFOB 14074000\nRPRT -11\n", {}, {}},
        {"f Sub", "RPRT -11\n", {}, {}},
        {"T VFOB 1", "RPRT -11\n", {}, {}},
        {"\\get_vfo_info VFOB", "RPRT -11\n", {}, {}},
        // No VFO where one must be, or a word that names none. Where the
        // command takes none, or has all it takes, the word is the next
        // command ("VFOA": V with "FOA").
        {"\\get_vfo_info", "RPRT -1\n", {}, {}},
        {"\\get_vfo_info 14074000", "RPRT -1\n", {}, {}},
        {"F VFOZ", "RPRT -1\n", {}, {}},
        {"F 14074000 VFOA", "RPRT 0\nRPRT -1\n", {14074000}, {}},
        {"f VFOA VFOA", "7074000\nRPRT -1\n", {}, {}},
        {"v VFOA", "VFOA\nRPRT -1\n", {}, {}},
        {"\\get_info VFOA", "SI570 synthesizer\nRPRT -1\n", {}, {}},
    };
    for (const auto& c : cases) {
        FakeRig rig;
        RigctlSession session(rig);
        EXPECT_EQ(session.HandleLine(c.line), c.answer) << "line: " << c.line;
        // The answer alone would not show that a set for VFOB was kept from the rig; the recorded
        // calls do.
        EXPECT_EQ(rig.frequencies, c.frequencies) << "line: " << c.line;
        EXPECT_EQ(rig.keying, c.keying) << "line: " << c.line;
    }
}

// The mode drives nothing, but reads back as set, spelled as Hamlib spells
// it, by every client of the server; passband 0 is the normal one, -1 keeps
// the one there is.
TEST(RigctlSession, TheModeReadsBackAsSetUnderHamlibsNames) {
    // The answer is the report to the set itself, and mode is what "m" gives afterwards, for this
    // client and for others that share the state.
    struct Case {
        const char* set;
        const char* answer;
        const char* mode;  // "m" then
    };
    // Some names are accepted in one spelling and answered in another: USB-D reads back as PKTUSB
    // and CW-R as CWR. A refused line changes nothing at all: "M LSB -2" has a good mode and a bad
    // passband, and USB with 2400 stays.
    const Case cases[] = {
        {"M LSB 2400", "RPRT 0\n", "LSB\n2400\n"},
        {"M FAX 0", "RPRT 0\n", "FAX\n2400\n"},
        {"M CW 500", "RPRT 0\n", "CW\n500\n"},
        {"M PKTFMN -1", "RPRT 0\n", "PKTFMN\n2400\n"},
        {"M D-STAR +12500", "RPRT 0\n", "D-STAR\n12500\n"},
        {"M USB-D 0", "RPRT 0\n", "PKTUSB\n2400\n"},
        {"M PKTFM 0", "RPRT 0\n", "FM-D\n2400\n"},
        {"M CW-R 0", "RPRT 0\n", "CWR\n2400\n"},
        {"M FA 0", "RPRT -1\n", "USB\n2400\n"},
        {"M usb 0", "RPRT -1\n", "USB\n2400\n"},
        {"M USB-D1 0", "RPRT -1\n", "USB\n2400\n"},
        {"M LSB -2", "RPRT -1\n", "USB\n2400\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        FakeRig rig;
        // The mode lives outside the session, so sessions given the same object see each other's
        // sets.
        RigctlMode shared;
        RigctlSession session(rig, shared);
        EXPECT_EQ(session.HandleLine(c.set), c.answer);
        EXPECT_EQ(session.HandleLine("m"), c.mode);
        EXPECT_EQ(RigctlSession(rig, shared).HandleLine("m"), c.mode) << "another client";
        // This session was given no shared mode, so it starts from USB and 2400 whatever the case
        // has set.
        EXPECT_EQ(RigctlSession(rig).HandleLine("m"), "USB\n2400\n") << "another server's";
    }
    FakeRig rig;
    RigctlSession session(rig);
    // The mode must also show in the commands that report it along with other values, not in "m"
    // alone.
    session.HandleLine("M AM 6000");
    EXPECT_EQ(session.HandleLine("\xf3 VFOA"), "7074000\nAM\n6000\n0\n0\n");
    EXPECT_TRUE(session.HandleLine("\\get_rig_info").starts_with(
        "VFO=VFOA Freq=7074000 Mode=AM Width=6000 RX=1 TX=1\n"));
}

// While locked, a mode set is taken and changes nothing, for every client.
TEST(RigctlSession, TheLockModeKeepsTheModeAndReadsBack) {
    FakeRig rig;
    RigctlMode shared;
    RigctlSession session(rig, shared);
    EXPECT_EQ(session.HandleLine("\\set_lock_mode 1"), "RPRT 0\n");
    EXPECT_EQ(session.HandleLine("\\get_lock_mode"), "1\n");
    EXPECT_EQ(session.HandleLine("+\\get_lock_mode"), "get_lock_mode:\nLocked: 1\nRPRT 0\n");
    // Another client's set gets an ordinary success, so it cannot tell from the answer that the
    // mode stayed. The next line shows that it did.
    EXPECT_EQ(RigctlSession(rig, shared).HandleLine("M LSB 0"), "RPRT 0\n");
    EXPECT_EQ(session.HandleLine("m"), "USB\n2400\n");
    // The lock takes 0 and 1 only. The unlock that follows is what lets the mode set after it take
    // effect.
    EXPECT_EQ(session.HandleLine("\\set_lock_mode 2"), "RPRT -1\n");
    EXPECT_EQ(session.HandleLine(";\\set_lock_mode 0"), "set_lock_mode: 0;RPRT 0\n");
    EXPECT_EQ(session.HandleLine("M LSB 0"), "RPRT 0\n");
    EXPECT_EQ(session.HandleLine("m"), "LSB\n2400\n");
}

// Numbers may carry a sign; any punctuation but a backslash, "_", "#" and
// brackets asks for the extended answer with itself as the separator.
TEST(RigctlSession, SignedNumbersAndEveryPunctuationPrefix) {
    FakeRig rig;
    RigctlSession session(rig);
    EXPECT_EQ(session.HandleLine("F +14074000"), "RPRT 0\n");
    EXPECT_EQ(rig.frequencies, std::vector<double>{14074000});
    // The argument is read as a number, not as a single digit: "01" keys like 1 and "+0" unkeys
    // like 0.
    EXPECT_EQ(session.HandleLine("T 01"), "RPRT 0\n");
    EXPECT_EQ(session.HandleLine("T +0"), "RPRT 0\n");
    EXPECT_EQ(rig.keying, (std::vector<bool>{true, false}));
    for (const char prefix : std::string_view("!\"$%&'*-./:<=>?@[]^`{}~")) {
        SCOPED_TRACE(prefix);
        // The character comes back after the echo and after the value, while the report still ends
        // in a line end. For "!t" that is "get_ptt:!PTT: 0!RPRT 0" and the line end.
        EXPECT_EQ(session.HandleLine(std::string(1, prefix) + "t"),
                  std::string("get_ptt:") + prefix + "PTT: 0" + prefix + "RPRT 0\n");
    }
    // A round bracket is no prefix: the f behind it gets the plain answer, with the frequency set
    // at the start of this test.
    EXPECT_EQ(session.HandleLine("(f"), "14074000\n");
}

TEST(RigctlSession, DumpCapsTellsOurRigsRangeFromTheRig) {
    FakeRig rig;
    RigctlSession session(rig);
    const std::string caps = session.HandleLine("\\dump_caps");
    // The lower end of 3444602.3 Hz is shown as 3444603. Rounding it up keeps the printed limit
    // inside what the rig can reach, where 3444602 would lie just outside.
    const std::string range = "\t3444603 Hz - 1417500000 Hz\n\t\tVFO list: VFOA \n\t\tMode list: USB \n";
    for (const char* part : {"TX ranges #1 for ", "RX ranges #1 for "}) {
        const std::size_t at = caps.find(part);
        ASSERT_NE(at, std::string::npos) << part;
        // The heading goes on after the part searched for, so the comparison starts behind its
        // line end and covers exactly the length of the expected text.
        EXPECT_EQ(caps.substr(caps.find('\n', at) + 1, range.size()), range) << part;
    }
    for (const char* line : {"\nVFO list: VFOA \n", "\nMode list: USB \n", "\nPTT type:\tRig capable\n",
                             "\nCan set Split Freq:\tN\n", "\nCan set Frequency:\tY\n"})
        EXPECT_NE(caps.find(line), std::string::npos) << line;
    EXPECT_TRUE(caps.starts_with("Caps dump for model: "));
    EXPECT_TRUE(caps.ends_with("\nRPRT 0\n"));
    EXPECT_EQ(session.HandleLine("1"), caps);

    // A multiplier and offset that leave no frequency: no range at all.
    rig.range = {5, 4};
    const std::string none = session.HandleLine("\\dump_caps");
    EXPECT_EQ(none.find(" Hz - "), std::string::npos);
    EXPECT_NE(none.find("TX ranges #1 for SI570 synthesizer:\nRX ranges #1 for"), std::string::npos);
}

TEST(RigctlSession, RigInfoCarriesTheFrequencyAndItsChecksumFollows) {
    FakeRig rig;
    RigctlSession session(rig);
    rig.frequency = 14074000;
    const std::string first = session.HandleLine("\xf5");
    rig.frequency = 7074000;
    const std::string second = session.HandleLine("\\get_rig_info");
    EXPECT_TRUE(second.starts_with("VFO=VFOA Freq=7074000 Mode=USB Width=2400 RX=1 TX=1\n")) << second;
    EXPECT_TRUE(second.ends_with("\n\n"));
    // Takes everything from the checksum to the end of the answer. If there were none, substr
    // would throw and the test would fail.
    const auto crc = [](const std::string& info) { return info.substr(info.find("CRC=")); };
    // The two answers were made with nothing but the frequency changed, so a checksum that left
    // the frequency out would be equal here.
    EXPECT_NE(crc(first), crc(second));
    // A frequency that cannot be written makes the whole answer an error. No part of the text
    // comes before the report, only the echo in the extended form.
    rig.frequency = std::nan("");
    EXPECT_EQ(session.HandleLine("\\get_rig_info"), "RPRT -9\n");
    EXPECT_EQ(session.HandleLine("+\\get_rig_info"), "get_rig_info:\nRPRT -9\n");
}

// The recorded table: rigctld's answers, ours where they differ, and why.
struct Recorded {
    std::string request;  // as sent, line ends and all
    std::string theirs;
    // Empty where our answer is the same as the recorded one; the comparison then falls back to
    // theirs.
    std::optional<std::string> ours;
    std::size_t line;  // of the request's first line in the file
};

// Returns the value of a digit, or -1 for anything else. Capital letters are among the rest, so an
// escape in the table needs lower-case digits to be read as a byte.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// \xHH is the byte; in answers \n, \t and \\ too. Any other backslash
// stands for itself.
std::string Unescaped(std::string_view text, bool answer) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string_view rest = text.substr(i);
        // The length is checked before the two digits are looked at, so a backslash near the end
        // of a line is not read past it. The escape x88 gives 8 * 16 + 8, which is 136.
        if (rest.size() >= 4 && rest.starts_with("\\x") && HexDigit(rest[2]) >= 0 && HexDigit(rest[3]) >= 0) {
            bytes += static_cast<char>(HexDigit(rest[2]) * 16 + HexDigit(rest[3]));
            // The loop adds one more, so all four characters of the escape are passed over.
            i += 3;
        } else if (answer && rest.size() >= 2 && rest[0] == '\\') {
            // Any other character after the backslash stands for itself, which turns a doubled
            // backslash into one.
            bytes += rest[1] == 'n' ? '\n' : rest[1] == 't' ? '\t' : rest[1];
            ++i;
        } else {
            // In a request a lone backslash is kept, because it begins the long form of a command,
            // as in \get_freq.
            bytes += text[i];
        }
    }
    return bytes;
}

// Reads the table by the marks at the start of each line: ">" for a request, "<" for the recorded
// answer, "# ours: " for a reason and "=" for our own answer. Lines with other marks are passed
// over. A request must come before its answers, since these are stored in the last entry.
std::vector<Recorded> ReadRecorded() {
    std::ifstream file(RIGCTLD_ANSWERS);
    // An ASSERT cannot be used in a function that returns a value. With no file the table stays
    // empty, and the tests that use it fail on that.
    EXPECT_TRUE(file) << RIGCTLD_ANSWERS;
    std::vector<Recorded> table;
    bool why = false;         // a reason came since the last answer
    bool requesting = false;  // the last request takes more lines
    std::size_t number = 0;
    for (std::string line; std::getline(file, line);) {
        ++number;
        // The mark takes two characters. A bare "=" is shorter and gives an empty text, which is
        // how an empty answer of ours is written.
        const std::string_view text = line.size() >= 2 ? std::string_view(line).substr(2) : "";
        if (line.starts_with("> ") || line.starts_with(">- ")) {
            // The first request line after an answer opens a new entry, and further ones are added
            // to it. The number kept is that of the first line, for the failure messages.
            if (!requesting) table.push_back({{}, {}, {}, number});
            requesting = true;
            const bool lineEnd = line[1] == ' ';
            // The mark ">- " is one character longer and leaves out the line end. So ">- F 70"
            // followed by "> 74000" makes the single request "F 7074000" with one line end.
            table.back().request += Unescaped(lineEnd ? text : text.substr(1), false) + (lineEnd ? "\n" : "");
        } else if (line.starts_with("< ")) {
            table.back().theirs = Unescaped(text, true);
            // A reason given for an earlier entry does not count for this one.
            why = false;
            requesting = false;
        } else if (line.starts_with("# ours: ")) {
            why = true;
        } else if (line.starts_with("= ") || line == "=") {
            EXPECT_TRUE(why) << "line " << number << ": ours without a reason";
            table.back().ours = Unescaped(text, true);
        }
    }
    return table;
}

// What our session answers to `request`, sent whole on a connection of its own.
std::string Replayed(const std::string& request) {
    FakeRig rig;
    rig.frequency = 14074000;
    RigctlSession session(rig);
    session.Receive(request);
    std::string answers;
    // RunNext runs one command at a time and returns false when nothing more can be run, so the
    // answers are joined in the order of the commands.
    for (std::string sent, answer; session.RunNext(sent, answer);) answers += answer;
    return answers;
}

std::string WithBody(std::string answer, const std::string& request) {
    // The mark in a table entry stands for the text our own session gives to the same request
    // without its prefix. Such an entry therefore checks how the text is framed, not the text
    // itself.
    const std::size_t at = answer.find("{body}");
    if (at == std::string::npos) return answer;
    const bool extended = std::string_view("+;|,").find(request[0]) != std::string_view::npos;
    // The prefix is taken off before the replay; with it the body would already be framed, and the
    // frame would appear twice.
    std::string body = Replayed(extended ? request.substr(1) : request);
    // Some bodies end with a report of their own. Its 7 bytes are cut and the line end before them
    // stays, since the table entry supplies what follows the body.
    if (body.ends_with("\nRPRT 0\n")) body.resize(body.size() - 7);
    return answer.replace(at, 6, body);
}

TEST(RigctlSession, AnswersAsRigctldDoesOrAsTheTableSaysWhyNot) {
    const std::vector<Recorded> table = ReadRecorded();
    // A table that was cut short or not found would pass the loop below without comparing much, so
    // its size is checked first.
    ASSERT_GT(table.size(), 200u);
    for (const Recorded& r : table) {
        EXPECT_EQ(Replayed(r.request), WithBody(r.ours.value_or(r.theirs), r.request))
            << "line " << r.line << ": " << EscapedText(r.request);
        if (r.ours) {
            // An answer of ours that equals the recorded one is no difference and should not be
            // listed as one, so the table cannot keep exceptions that have become pointless.
            EXPECT_NE(*r.ours, r.theirs) << "line " << r.line << ": the same as rigctld's";
        }
    }
}

TEST(RigctlSession, TheTableHoldsEveryCommandInEveryForm) {
    const std::vector<Recorded> table = ReadRecorded();
    // The commands with the arguments they are recorded with. Each must be in the table five
    // times, plain and with each of the four prefixes, so a command added here needs its five
    // requests there.
    const char* forms[] = {
        "F 14074000", "\\set_freq 14074000", "f", "\\get_freq", "M USB 2400", "\\set_mode USB 2400",
        "m", "\\get_mode", "V VFOA", "\\set_vfo VFOA", "v", "\\get_vfo", "S 0 VFOA",
        "\\set_split_vfo 0 VFOA", "s", "\\get_split_vfo", "T 1", "\\set_ptt 1", "T 0", "\\set_ptt 0",
        "t", "\\get_ptt", "I 14075000", "\\set_split_freq 14075000", "i", "\\get_split_freq",
        "X USB 2400", "\\set_split_mode USB 2400", "x", "\\get_split_mode", "\x87 1",
        "\\set_powerstat 1", "\x88", "\\get_powerstat", "\xf3 VFOA", "\\get_vfo_info VFOA", "_",
        "\\get_info", "\xf5", "\\get_rig_info", "\\dump_state", "1", "\\dump_caps", "\\chk_vfo",
        "\\set_lock_mode 0", "\\get_lock_mode", "q", "Q", "\\quit", "\x8f", "\xf0", "\xa2 0", "\xa3",
        "E 5", "\\set_mem 5", "e", "\\get_mem",
    };
    for (const char* form : forms)
        for (const char* prefix : {"", "+", ";", "|", ","}) {
            // As the whole request or its last line, after the values it reads.
            const std::string request = "\n" + (prefix + std::string(form)) + "\n";
            const bool found = std::any_of(table.begin(), table.end(), [&](const Recorded& r) {
                // The same line end is put before the recorded request, so that a request of a
                // single line can match too.
                return ("\n" + r.request).ends_with(request);
            });
            EXPECT_TRUE(found) << EscapedText(request);
        }
}

}  // namespace

// However a client's bytes arrive, each command is run once all its words
// have come, and a command that needs nothing more at once, without its line
// end; a word too long is answered once and the rest of its line dropped.
TEST(RigctlSession, RunsEachCommandOnceItsWordsHaveComeHoweverTheInputArrives) {
    // One character over the limit is the shortest word that must be refused.
    const std::string tooLong(RigctlMaxWordLength + 1, 'x');
    // Each piece is handed over in a Receive of its own, as if it had come in a separate packet.
    // The commands are compared as well as the answers, so a command cut or joined in the wrong
    // place shows even when its answer is right.
    struct Case {
        std::vector<std::string> pieces;
        std::vector<std::string> commands;  // as each was sent
        std::string answers;
    };
    // A lone "f" runs at once, but "F 7074000" has to wait for a blank or line end, because more
    // digits might follow. The carriage return is enough for that. When F is followed by a line
    // end it fails without its argument, and the number on the next line is then an unknown
    // command. Long runs of blanks and NULs are not words and have no limit.
    const Case cases[] = {
        {{"F 7074000\n"}, {"F 7074000"}, "RPRT 0\n"},
        {{"F 70", "74000\r", "\nf\n"}, {"F 7074000", "f"}, "RPRT 0\n7074000\n"},
        {{"f"}, {"f"}, "7074000\n"},
        {{"+f +m", " +v\n"}, {"+f", "+m", "+v"},
         "get_freq:\nFrequency: 7074000\nRPRT 0\nget_mode:\nMode: USB\nPassband: 2400\nRPRT 0\n"
         "get_vfo:\nVFO: VFOA\nRPRT 0\n"},
        {{"F", " ", "7074000", "\r"}, {"F 7074000"}, "RPRT 0\n"},
        {{"\\get_", "freq", "\n"}, {"\\get_freq"}, "7074000\n"},
        {{"f # a comment ", "that goes on f\nm\n"}, {"f", "m"}, "7074000\nUSB\n2400\n"},
        {{"F\n7074000\n"}, {"F", "7074000"}, "RPRT -1\nRPRT -4\n"},
        {{"F " + tooLong.substr(0, 10), tooLong.substr(10), " F 1\nf\n"}, {"F", "f"},
         "RPRT -1\n7074000\n"},
        {{std::string(10000, ' '), std::string(10000, '\0'), "v\n"}, {"v"}, "VFOA\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pieces[0].substr(0, 20));
        FakeRig rig;
        RigctlSession session(rig);
        std::vector<std::string> commands;
        std::string answers;
        for (const std::string& piece : c.pieces) {
            session.Receive(piece);
            // The session is emptied after each piece and not once at the end, so it is asked to
            // run commands while words are still incomplete.
            for (std::string sent, answer; session.RunNext(sent, answer);) {
                // The cut keeps a failure message readable; the commands expected here are all
                // shorter than 20 characters.
                commands.push_back(sent.substr(0, 20));
                answers += answer;
            }
        }
        EXPECT_EQ(commands, c.commands);
        EXPECT_EQ(answers, c.answers);
    }
}
