// Whole sessions of the kinds of programs that speak the rig-control
// protocol themselves, as they open and poll, over loopback TCP against the
// controller's main window on the emulated device; and Hamlib's rigctl,
// whose open tries a VFO the synthesizer does not have. Every answer's
// layout is the rig-control daemon's own for the same bytes.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpSocket>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devicelink/Requests.h"
#include "remote/RigctlServer.h"
#include "support/KelvaneFixture.h"
#include "support/QtCoreEnvironment.h"
#include "support/RigctlRunner.h"

namespace {


// What a client sends, and all it must receive before it sends again.
struct Step {
    std::string send;
    std::string receive;
};

struct Sequence {
    const char* client;
    std::vector<Step> steps;
};

class Client {
public:
    explicit Client(quint16 port) {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    }
    bool Connected() {
        return SpinUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; });
    }
    bool Closed() {
        return SpinUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; });
    }

    // Sends the step's bytes and returns what came back: once as much as the
    // step expects came, or as soon as it differs from that, or the server
    // closed. What a step that expects nothing got shows in the next one's.
    std::string Exchange(const Step& step) {
        const qsizetype before = received.size();
        socket.write(QByteArray::fromStdString(step.send));
        socket.flush();
        const auto answer = [&] { return received.sliced(before).toStdString(); };
        SpinUntil([&] {
            const std::string got = answer();
            return got.size() >= step.receive.size() || !step.receive.starts_with(got) ||
                   socket.state() == QAbstractSocket::UnconnectedState;
        });
        return answer();
    }

    // Runs the steps in order, each answer checked before the next is sent;
    // after a wrong one the client and the server no longer agree where
    // they are, so it stops there.
    void Run(const std::vector<Step>& steps) {
        for (std::size_t i = 0; i < steps.size(); ++i)
            ASSERT_EQ(Exchange(steps[i]), steps[i].receive) << "step " << i << ": " << steps[i].send;
    }

    QTcpSocket socket;
    QByteArray received;
};

class RigctlClients : public KelvaneFixture {
protected:
    void SetUp() override {
        KelvaneFixture::SetUp();
        synth = usbsim::plugSynthesizer();
        CreateWindows();
        windows->Main().onlinePollTimer.fire();
        StartServer();
    }
    void TearDown() override {
        server.reset();
        KelvaneFixture::TearDown();
    }

    // A server of its own for each sequence, so that none inherits the mode
    // another set; the window starts each at 14.074 MHz.
    void StartServer() {
        server.reset();
        ASSERT_EQ(windows->Synth().rig.SetFrequency(14074000), RigResult::Ok);
        server = std::make_unique<RigctlServer>(windows->Synth().rig);
        server->SetObserver([this](const RigctlEvent& event) {
            if (event.kind == RigctlEvent::Kind::Exchange) exchanges.push_back({event.line, event.answer});
        });
        std::string error;
        ASSERT_TRUE(server->Listen(0, error)) << error;
        exchanges.clear();
        usbsim::clearTransfers();
    }

    void RunEach(const std::vector<Sequence>& sequences) {
        for (const Sequence& sequence : sequences) {
            SCOPED_TRACE(sequence.client);
            StartServer();
            Client client(server->Port());
            ASSERT_TRUE(client.Connected());
            client.Run(sequence.steps);
        }
    }

    // The RX/TX line's switches since the server started, in order.
    static std::vector<int> RxTxLevels() {
        std::vector<int> levels;
        for (const auto& t : usbsim::transfers())
            if (t.request == Request::SET_RXTX_LEVEL) levels.push_back(t.value);
        return levels;
    }

    std::unique_ptr<RigctlServer> server;
    struct Exchanged {
        std::string line;
        std::string answer;
    };
    std::vector<Exchanged> exchanges;
};

// It polls frequency, mode and VFO in one line, each command with the
// extended form's prefix, and tunes between polls.
TEST_F(RigctlClients, ALoggersCompoundPollGetsAnAnswerForEachCommand) {
    RunEach({
        {"one item per line, lines ended by LF",
         {{"\\chk_vfo\n", "0\n"},
          {"+f +m +v\n",
           "get_freq:\nFrequency: 14074000\nRPRT 0\n"
           "get_mode:\nMode: USB\nPassband: 2400\nRPRT 0\n"
           "get_vfo:\nVFO: VFOA\nRPRT 0\n"},
          {"+f +m +v\n",
           "get_freq:\nFrequency: 14074000\nRPRT 0\n"
           "get_mode:\nMode: USB\nPassband: 2400\nRPRT 0\n"
           "get_vfo:\nVFO: VFOA\nRPRT 0\n"},
          {"+F 7074000\n", "set_freq: 7074000\nRPRT 0\n"},
          {"+f +m +v\n",
           "get_freq:\nFrequency: 7074000\nRPRT 0\n"
           "get_mode:\nMode: USB\nPassband: 2400\nRPRT 0\n"
           "get_vfo:\nVFO: VFOA\nRPRT 0\n"}}},
        {"each command's answer on one line, lines ended by CR LF",
         {{"\\chk_vfo\r\n", "0\n"},
          {";f ;m ;v\r\n",
           "get_freq:;Frequency: 14074000;RPRT 0\n"
           "get_mode:;Mode: USB;Passband: 2400;RPRT 0\n"
           "get_vfo:;VFO: VFOA;RPRT 0\n"},
          {";F 7074000\r\n", "set_freq: 7074000;RPRT 0\n"},
          {";f ;m ;v\r\n",
           "get_freq:;Frequency: 7074000;RPRT 0\n"
           "get_mode:;Mode: USB;Passband: 2400;RPRT 0\n"
           "get_vfo:;VFO: VFOA;RPRT 0\n"}}},
        {"each command's answer on one line, lines ended by CR alone",
         {{"\\chk_vfo\r", "0\n"},
          {"|f |m |v\r",
           "get_freq:|Frequency: 14074000|RPRT 0\n"
           "get_mode:|Mode: USB|Passband: 2400|RPRT 0\n"
           "get_vfo:|VFO: VFOA|RPRT 0\n"},
          {"|F 7074000\r", "set_freq: 7074000|RPRT 0\n"},
          {"|f |m |v\r",
           "get_freq:|Frequency: 7074000|RPRT 0\n"
           "get_mode:|Mode: USB|Passband: 2400|RPRT 0\n"
           "get_vfo:|VFO: VFOA|RPRT 0\n"}}},
    });
    EXPECT_NEAR(synth->outputFrequencyMHz(), MadeMHz(7.074), 1e-5) << "the last one tuned";
}

// It sets the mode its demodulator runs and polls it back: the answer must
// not flip the operator's mode to another.
TEST_F(RigctlClients, AnSdrProgramReadsBackTheModeItSet) {
    RunEach({
        {"a passband of 0: the one the mode had",
         {{"|M LSB 0\n", "set_mode: LSB 0|RPRT 0\n"},
          {"|m\n", "get_mode:|Mode: LSB|Passband: 2400|RPRT 0\n"},
          {"|F 7074000\n", "set_freq: 7074000|RPRT 0\n"},
          {"|f\n", "get_freq:|Frequency: 7074000|RPRT 0\n"},
          {"|m\n", "get_mode:|Mode: LSB|Passband: 2400|RPRT 0\n"}}},
        {"the plain forms, passbands given",
         {{"M LSB 2400\n", "RPRT 0\n"},
          {"m\n", "LSB\n2400\n"},
          {"M USB 2400\n", "RPRT 0\n"},
          {"m\n", "USB\n2400\n"},
          {"M CW 500\n", "RPRT 0\n"},
          {"m\n", "CW\n500\n"},
          {"M CW -1\n", "RPRT 0\n"},
          {"m\n", "CW\n500\n"}}},
    });
}

// The mode drives no hardware, so it is the server's: a program that reads
// it on another connection, or later, sees what the SDR program set.
TEST_F(RigctlClients, TheModeOneClientSetIsTheModeAnotherReads) {
    Client sdr(server->Port()), logger(server->Port());
    ASSERT_TRUE(sdr.Connected());
    ASSERT_TRUE(logger.Connected());
    sdr.Run({{"|M LSB 2400\n", "set_mode: LSB 2400|RPRT 0\n"}});
    logger.Run({{"+f +m +v\n",
                 "get_freq:\nFrequency: 14074000\nRPRT 0\n"
                 "get_mode:\nMode: LSB\nPassband: 2400\nRPRT 0\n"
                 "get_vfo:\nVFO: VFOA\nRPRT 0\n"}});
    sdr.socket.disconnectFromHost();
    ASSERT_TRUE(sdr.Closed());
    Client later(server->Port());
    ASSERT_TRUE(later.Connected());
    later.Run({{"m\n", "LSB\n2400\n"}});
}

// It follows the Doppler shift with a set and a read each time, keys the
// line, and goes: the line goes back to receive whether it quits or just
// disconnects. (The daemon answers q with a report before it closes; ours
// closes at once, so the quit's answer is not part of the sequence.)
TEST_F(RigctlClients, ASatelliteTrackerTunesKeysAndUnkeysAsItGoes) {
    const std::vector<Step> pass = {
        {"F 145800000\n", "RPRT 0\n"},
        {"f\n", "145800000\n"},
        {"F 145800350\n", "RPRT 0\n"},
        {"f\n", "145800350\n"},
        {"T 1\n", "RPRT 0\n"},
        {"t\n", "1\n"},
        {"F 145800700\n", "RPRT 0\n"},
        {"f\n", "145800700\n"},
    };
    struct Way {
        const char* what;
        std::function<void(Client&)> leave;
    };
    const Way ways[] = {
        {"quits", [](Client& c) {
             c.socket.write("q\n");
             EXPECT_TRUE(c.Closed());
         }},
        {"disconnects", [](Client& c) { c.socket.disconnectFromHost(); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        StartServer();
        Client tracker(server->Port());
        ASSERT_TRUE(tracker.Connected());
        tracker.Run(pass);
        EXPECT_EQ(synth->rxTxLevel(), 1);
        EXPECT_NEAR(synth->outputFrequencyMHz(), MadeMHz(145.8007), 1e-5);
        way.leave(tracker);
        ASSERT_TRUE(SpinUntil([&] { return RxTxLevels().size() == 2; }));
        EXPECT_EQ(RxTxLevels(), (std::vector<int>{1, 0}));
        EXPECT_EQ(synth->rxTxLevel(), 0);
    }
}

// It names the VFO in every command whether or not the server asked for
// it, and tries another VFO: refused, and nothing retuned.
TEST_F(RigctlClients, AClientThatNamesItsVfoIsServedOnTheOneItHas) {
    RunEach({
        {"plain forms",
         {{"\\chk_vfo\n", "0\n"},
          {"F VFOA 7074000\n", "RPRT 0\n"},
          {"f VFOA\n", "7074000\n"},
          {"V VFOB\n", "RPRT -11\n"},
          {"f VFOA\n", "7074000\n"},
          {"f\n", "7074000\n"},
          {"v\n", "VFOA\n"},
          {"V Sub\n", "RPRT -11\n"},
          {"V VFOA\n", "RPRT 0\n"},
          {"m VFOA\n", "USB\n2400\n"}}},
        {"extended forms, aliases echoed by their daemon names",
         {{"+F VFOA 7074000\n", "set_freq: VFOA 7074000\nRPRT 0\n"},
          {"+f VFOA\n", "get_freq: VFOA\nFrequency: 7074000\nRPRT 0\n"},
          {"+V VFOB\n", "set_vfo: VFOB\nRPRT -11\n"},
          {";f currVFO\n", "get_freq: currVFO;Frequency: 7074000;RPRT 0\n"},
          {"+\\set_freq RX 10100000\n", "set_freq: currVFO 10100000\nRPRT 0\n"},
          {"+f RX\n", "get_freq: currVFO\nFrequency: 10100000\nRPRT 0\n"},
          {"+M VFOA LSB 2400\n", "set_mode: VFOA LSB 2400\nRPRT 0\n"},
          {"+m VFOA\n", "get_mode: VFOA\nMode: LSB\nPassband: 2400\nRPRT 0\n"}}},
    });
}

// --- Hamlib's rigctl --------------------------------------------------------------

// Its open asks for VFO B among other things and goes on when it is refused;
// each run is a connection of its own, so what one set another reads.
TEST_F(RigctlClients, HamlibsRigctlOpensThoughVfoBIsRefusedAndWorks) {
    const QString rigctl = RigctlProgram();
    if (rigctl.isEmpty()) GTEST_SKIP() << "Hamlib's rigctl is not installed";
    struct Invocation {
        QStringList commands;
        std::string out;
    };
    const Invocation runs[] = {
        {{"F", "7074000"}, ""},
        {{"f"}, "7074000\n"},
        {{"M", "LSB", "2400"}, ""},
        {{"m"}, "LSB\n2400\n"},
        {{"v"}, "VFOA\n"},
        {{"t"}, "0\n"},
    };
    for (const Invocation& run : runs) {
        SCOPED_TRACE(run.commands.join(' ').toStdString());
        exchanges.clear();
        const RigctlRun result =
            RunRigctl(rigctl, server->Port(), run.commands, QString::fromStdString(dir.path().string()));
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, run.out) << result.err;
        EXPECT_EQ(result.err, "");
        bool askedVfoB = false;
        for (const Exchanged& e : exchanges) {
            if (e.line == "V VFOB") {
                askedVfoB = true;
                EXPECT_EQ(e.answer, "RPRT -11\n") << e.line;
            } else {
                EXPECT_NE(e.answer.rfind("RPRT -", 0), 0u) << e.line << " -> " << e.answer;
            }
        }
        EXPECT_TRUE(askedVfoB) << "the refusal this is about was not met";
    }
    EXPECT_NEAR(synth->outputFrequencyMHz(), MadeMHz(7.074), 1e-5);
}

}  // namespace
