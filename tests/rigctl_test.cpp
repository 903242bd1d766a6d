// The rig-control protocol, line by line, on a rig that records its calls.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "remote/RigctlProtocol.h"

namespace {

class FakeRig : public Rig {
public:
    double Frequency() override { return frequency; }
    RigResult SetFrequency(double hz) override {
        frequencies.push_back(hz);
        if (result == RigResult::Ok) frequency = hz;
        return result;
    }
    bool Ptt() override { return ptt; }
    RigResult SetPtt(bool transmit) override {
        keying.push_back(transmit);
        if (result == RigResult::Ok) ptt = transmit;
        return result;
    }
    std::string LastError() override { return {}; }

    double frequency = 7074000.4;
    bool ptt = false;
    RigResult result = RigResult::Ok;
    std::vector<double> frequencies;
    std::vector<bool> keying;
};

struct Exchange {
    std::string line;
    std::string answer;
};

TEST(RigctlSession, AnswersEachCommandInItsShortAndLongForm) {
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
        {"M LSB 2400", "RPRT 0\n"},
        {"\\set_mode PKTUSB -1", "RPRT 0\n"},
        {"M USB 0", "RPRT 0\n"},
        {"V VFOB", "RPRT 0\n"},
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
        {"F 14074000 14074000", "RPRT -1\n"},
        {"f 1", "RPRT -1\n"},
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
        // Not implemented: unknown commands, the extended response forms,
        // commands glued to their arguments.
        {"x", "RPRT -4\n"},
        {"ff", "RPRT -4\n"},
        {"\\", "RPRT -4\n"},
        {"\\get_level", "RPRT -4\n"},
        {"\\set_powerstat 1", "RPRT -4\n"},
        {"+f", "RPRT -4\n"},
        {"+\\get_freq", "RPRT -4\n"},
        {";\\get_freq", "RPRT -4\n"},
        {"|f", "RPRT -4\n"},
        {",f", "RPRT -4\n"},
        {"F14074000", "RPRT -4\n"},
        // Binary garbage.
        {std::string("\0", 1), "RPRT -4\n"},
        {std::string("f\0", 2), "RPRT -4\n"},
        {"\xff\xfe\x01", "RPRT -4\n"},
        {std::string("F \0", 3), "RPRT -1\n"},
        // The longest line taken, and one byte more.
        {"f" + std::string(RigctlMaxLineLength - 1, ' '), "7074000\n"},
        {"f" + std::string(RigctlMaxLineLength, ' '), "RPRT -1\n"},
        {"F " + std::string(100000, '1'), "RPRT -1\n"},
    };
    for (const auto& c : cases) {
        FakeRig rig;
        RigctlSession session(rig);
        EXPECT_EQ(session.HandleLine(c.line), c.answer) << "line: " << c.line;
        EXPECT_FALSE(session.Closing()) << "line: " << c.line;
        // Only the one frequency set reaches the rig.
        EXPECT_EQ(rig.frequencies.size(), c.line == "F\t14074000" ? 1u : 0u) << "line: " << c.line;
        EXPECT_TRUE(rig.keying.empty()) << "line: " << c.line;
    }
}

TEST(RigctlSession, SetFrequencyPassesTheNumberAndReadsItBackInWholeHertz) {
    struct Case {
        std::string text;
        double passed;
        std::string readBack;
    };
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
        const std::string line = c.text[0] == '\\' ? c.text : "F " + c.text;
        EXPECT_EQ(session.HandleLine(line), "RPRT 0\n") << line;
        ASSERT_EQ(rig.frequencies.size(), 1u) << line;
        EXPECT_EQ(rig.frequencies[0], c.passed) << line;
        EXPECT_FALSE(std::signbit(rig.frequencies[0])) << line;
        EXPECT_EQ(session.HandleLine("f"), c.readBack) << line;
    }
}

TEST(RigctlSession, TheRigsAnswersBecomeErrorCodes) {
    struct Case {
        RigResult result;
        std::string answer;
    };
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
    for (const char* line : {"T 1", "T 0", "T 2", "\\set_ptt 0", "T 3"})
        EXPECT_EQ(session.HandleLine(line), "RPRT 0\n") << line;
    EXPECT_EQ(rig.keying, (std::vector<bool>{true, false, true, false, true}));
    EXPECT_EQ(session.HandleLine("t"), "1\n");
    rig.ptt = false;  // changed elsewhere, by the window's check box say
    EXPECT_EQ(session.HandleLine("t"), "0\n");
}

TEST(RigctlSession, ARigFrequencyNoAnswerCanCarryIsRejected) {
    FakeRig rig;
    RigctlSession session(rig);
    for (double broken : {std::nan(""), HUGE_VAL, 1e300}) {
        rig.frequency = broken;
        EXPECT_EQ(session.HandleLine("f"), "RPRT -9\n") << broken;
    }
    rig.frequency = -0.2;
    EXPECT_EQ(session.HandleLine("f"), "0\n");
}

TEST(RigctlSession, DumpStateGivesTheNetworkBackendWhatItReads) {
    FakeRig rig;
    RigctlSession session(rig);
    const std::string answer = session.HandleLine("\\dump_state");
    std::vector<std::string> lines;
    std::istringstream text(answer);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    ASSERT_EQ(answer.back(), '\n');
    ASSERT_GE(lines.size(), 24u);
    EXPECT_EQ(lines[0], "1") << "the protocol with settings after the fixed lines";
    // The receive range, then the transmit range, each closed by zeros:
    // both hold the synthesizer's whole output range.
    for (std::size_t at : {3u, 5u}) {
        std::istringstream range(lines[at]);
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
    EXPECT_NE(answer.find("\nptt_type=0x1\n"), std::string::npos) << "the rig keys itself";
    EXPECT_TRUE(rig.frequencies.empty() && rig.keying.empty());
}

TEST(RigctlSession, QuitClosesWithoutAnAnswer) {
    for (const char* line : {"q", "Q", " q "}) {
        FakeRig rig;
        RigctlSession session(rig);
        EXPECT_EQ(session.HandleLine("f"), "7074000\n");
        EXPECT_FALSE(session.Closing());
        EXPECT_EQ(session.HandleLine(line), "") << line;
        EXPECT_TRUE(session.Closing()) << line;
    }
}

}  // namespace

TEST(RigctlLineSplitter, CutsLinesHoweverTheInputArrives) {
    const std::string limit(RigctlMaxLineLength, 'x');
    const std::string tooLong(RigctlMaxLineLength + 1, 'x');
    struct Case {
        std::vector<std::string> pieces;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {{"F 7074000\n"}, {"F 7074000"}},
        {{"F 70", "74000\r", "\nf\n"}, {"F 7074000", "f"}},
        {{"\n\r\n", "m"}, {"", ""}},
        {{"a\rb\r\r\n"}, {"a\rb\r"}},
        {{limit + "\r", "\n"}, {limit}},
        {{limit, "\r\n"}, {limit}},
        {{limit + "xx\r\nf\n"}, {tooLong, "f"}},
        {{limit + "x", "x", "xxx", "\nf\n"}, {tooLong, "f"}},
        {{limit + "xx", "F 1", "\r\n\n"}, {tooLong, ""}},
        {{std::string(10000, 'x'), std::string(10000, 'x'), "\nv\n"}, {tooLong, "v"}},
    };
    for (const auto& c : cases) {
        RigctlLineSplitter splitter;
        std::vector<std::string> lines;
        for (const std::string& piece : c.pieces) {
            splitter.Append(piece);
            for (std::string line; splitter.NextLine(line);) lines.push_back(line);
        }
        EXPECT_EQ(lines, c.lines) << "first piece: " << c.pieces[0].substr(0, 20);
    }
}
