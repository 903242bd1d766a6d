// A logger's way with the rig-control server: the extended answer forms and
// a VFO named before the arguments, from a client of our own over loopback
// TCP, against the controller's main window on the emulated device.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>
#include <memory>
#include <string>
#include <vector>

#include "devicelink/Requests.h"
#include "remote/RigctlServer.h"
#include "support/KelvaneFixture.h"
#include "support/QtCoreEnvironment.h"
#include "support/RigctlRunner.h"

namespace {


// Talks to a RigctlServer made directly on the windows' rig, without RemoteControl or its library.
// Commands go through Ask, one at a time.
class RigctlLogger : public KelvaneFixture {
protected:
    void SetUp() override {
        KelvaneFixture::SetUp();
        synth = usbsim::plugSynthesizer();
        CreateWindows();
        // The poll finds the emulated device, which must happen before commands can reach it.
        windows->Main().onlinePollTimer.fire();
        server = std::make_unique<RigctlServer>(windows->Synth().rig);
        std::string error;
        // For Listen, 0 means any free port, and Port() then tells which one; in the settings the
        // same number turns serving off.
        ASSERT_TRUE(server->Listen(0, error)) << error;
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), server->Port());
        ASSERT_TRUE(SpinUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        usbsim::clearTransfers();
    }
    void TearDown() override {
        // The socket is a member and outlives this method, so its connection is dropped here,
        // before the server and then the windows go.
        socket.abort();
        server.reset();
        KelvaneFixture::TearDown();
    }

    // Sends one line and returns its answer, whole once its last line holds
    // the report.
    std::string Ask(const std::string& line) {
        // Without this, the report that ended the previous answer would satisfy the wait at once.
        received.clear();
        socket.write(QByteArray::fromStdString(line + "\n"));
        socket.flush();
        SpinUntil([&] {
            if (!received.endsWith('\n')) return false;
            // Searching from size - 2 skips the final line end. In "set_freq: VFOA 7074000\nRPRT
            // 0\n" it finds the one at 22, so the last line starts at 23; in a one-line answer it
            // finds none, and -1 + 1 gives 0. The report may stand anywhere in that line, since
            // the ";" and "|" forms put it at the end.
            const qsizetype lastLine = received.lastIndexOf('\n', received.size() - 2) + 1;
            return received.indexOf("RPRT ", lastLine) >= 0;
        });
        return received.toStdString();
    }

    int RegisterWrites() const {
        int writes = 0;
        for (const auto& t : usbsim::transfers()) writes += t.request == Request::SET_REGISTERS;
        return writes;
    }

    std::unique_ptr<RigctlServer> server;
    QTcpSocket socket;
    QByteArray received;
};

TEST_F(RigctlLogger, TunesInTheExtendedFormsWithTheVfoNamed) {
    EXPECT_EQ(Ask("+F VFOA 7074000"), "set_freq: VFOA 7074000\nRPRT 0\n");
    EXPECT_NEAR(synth->outputFrequencyMHz(), MadeMHz(7.074), 1e-5);
    EXPECT_EQ(windows->Main().frequencyField.text(), "7.074") << "typed into the window";

    EXPECT_EQ(Ask(";\\set_freq currVFO 14074000"), "set_freq: currVFO 14074000;RPRT 0\n");
    EXPECT_NEAR(synth->outputFrequencyMHz(), MadeMHz(14.074), 1e-5);
    // One register write for each of the two tunings; the two reads that follow must add none of
    // their own.
    EXPECT_EQ(RegisterWrites(), 2);
    EXPECT_EQ(Ask("+f"), "get_freq:\nFrequency: 14074000\nRPRT 0\n");
    EXPECT_EQ(Ask("|\\get_vfo_info VFOA"),
              "get_vfo_info: VFOA|Freq: 14074000|Mode: USB|Width: 2400|Split: 0|SatMode: 0|RPRT 0\n");

    // Another VFO, and a frequency no divider reaches: the device keeps its own.
    usbsim::clearTransfers();
    EXPECT_EQ(Ask("+F VFOB 10000000"), "set_freq: VFOB 10000000\nRPRT -11\n");
    EXPECT_EQ(Ask(";F 1000"), "set_freq: 1000;RPRT -17\n");
    // Both refusals must come before anything is sent: -11 for the other VFO, -17 for a frequency
    // out of reach.
    EXPECT_EQ(RegisterWrites(), 0);
    EXPECT_NEAR(synth->outputFrequencyMHz(), MadeMHz(14.074), 1e-5);
    EXPECT_EQ(windows->Main().frequencyField.text(), "14.074");
    EXPECT_EQ(Ask(",f VFOA"), "get_freq: VFOA,Frequency: 14074000,RPRT 0\n");
}

TEST_F(RigctlLogger, KeysTheLineInTheExtendedForms) {
    EXPECT_EQ(Ask("+T VFOA 1"), "set_ptt: VFOA 1\nRPRT 0\n");
    EXPECT_EQ(synth->rxTxLevel(), 1);
    EXPECT_EQ(Ask(";t"), "get_ptt:;PTT: 1;RPRT 0\n");
    EXPECT_EQ(Ask("|\\set_ptt currVFO 0"), "set_ptt: currVFO 0|RPRT 0\n");
    EXPECT_EQ(synth->rxTxLevel(), 0);
    // Sent while the line is at receive, so a server that ignored the VFO's name would show up as
    // a level of 1.
    EXPECT_EQ(Ask("+T VFOB 1"), "set_ptt: VFOB 1\nRPRT -11\n");
    EXPECT_EQ(synth->rxTxLevel(), 0);
}

// The range the capabilities give follows the window's multiplier and
// offset, and its ends are truthful: the first frequency inside tunes, the
// one next to it outside is refused.
TEST_F(RigctlLogger, TheCapabilitiesRangeIsWhatTheWindowReaches) {
    struct Case {
        double multiplier;
        double offsetMHz;
        std::string range;
        const char* lowest;
        const char* belowLowest;
        const char* highest;
        const char* aboveHighest;
    };
    // The device runs at frequency * multiplier + offset. In the second case the top is (1417.5 +
    // 10) / 4 = 356.875 MHz. At the bottom 3361151 Hz gives 3444604 Hz, just inside the 3444603 Hz
    // limit of the first case, and 3361150 gives 3444600, just outside.
    const Case cases[] = {
        {1, 0, "\t3444603 Hz - 1417500000 Hz\n", "3444603", "3444602", "1417500000", "1417500001"},
        {4, -10, "\t3361151 Hz - 356875000 Hz\n", "3361151", "3361150", "356875000", "356875001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        // Changed while the server is running, so the range must be worked out for each request
        // and not kept from when the server was made.
        state.multiplier = c.multiplier;
        state.offsetMHz = c.offsetMHz;
        const std::string caps = Ask("+\\dump_caps");
        ASSERT_TRUE(caps.starts_with("dump_caps:\nCaps dump for model: ")) << caps;
        ASSERT_TRUE(caps.ends_with("\nRPRT 0\n"));
        const std::size_t tx = caps.find("TX ranges #1 for ");
        ASSERT_NE(tx, std::string::npos);
        // The range stands on the line after the "TX ranges" heading, so the comparison starts
        // just past that heading's line end.
        EXPECT_EQ(caps.substr(caps.find('\n', tx) + 1, c.range.size()), c.range);

        EXPECT_EQ(Ask(std::string("F ") + c.lowest), "RPRT 0\n");
        EXPECT_EQ(Ask(std::string("F ") + c.belowLowest), "RPRT -17\n");
        EXPECT_EQ(Ask(std::string("F ") + c.highest), "RPRT 0\n");
        EXPECT_EQ(Ask(std::string("F ") + c.aboveHighest), "RPRT -17\n");
    }
}

}  // namespace
