// The rig-control server on real TCP over the loopback address: Qt sockets
// play the clients that break the rules, and Hamlib's own rigctl plays the
// one that keeps them, against the controller's main window on the
// emulated device.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devicelink/Requests.h"
#include "remote/RigctlProtocol.h"
#include "remote/RigctlServer.h"
#include "support/KelvaneFixture.h"
#include "support/QtCoreEnvironment.h"
#include "support/RigctlRunner.h"

namespace {

// A rig that stores what it is asked, so a test can compare the calls that got through with what
// the clients sent. SetFrequency can run a hook halfway, and depth counts the sets in progress: a
// second set entering while the first still runs would leave maxDepth at 2.
class FakeRig : public Rig {
public:
    double Frequency() override { return frequency; }
    RigResult SetFrequency(double hz) override {
        // Depth is raised before the hook and lowered after it, so a nested set is counted on top
        // of this one. The request is recorded first and stored last, so a read made during the
        // hook still gets the old frequency.
        ++depth;
        maxDepth = std::max(depth, maxDepth);
        frequencies.push_back(hz);
        if (whileSetting) whileSetting();
        frequency = hz;
        --depth;
        return RigResult::Ok;
    }
    FrequencyRange Range() override { return {0, 2e9}; }
    bool Ptt() override { return ptt; }
    RigResult SetPtt(bool transmit) override {
        // A refused switch is recorded too, so ptts holds attempts while ptt holds the state of
        // the line. With pttResult at Busy, "T 1" adds true to ptts and leaves ptt as it was.
        ptts.push_back(transmit);
        if (pttResult == RigResult::Ok) ptt = transmit;
        return pttResult;
    }
    std::string LastError() override { return {}; }

    double frequency = 7074000;
    std::vector<double> frequencies;
    bool ptt = false;
    std::vector<bool> ptts;  // each switch asked, in order
    RigResult pttResult = RigResult::Ok;
    // What runs while the rig works (a modal box's event loop, say).
    std::function<void()> whileSetting;
    int depth = 0;
    int maxDepth = 0;
};

// A TCP client on the test's own thread. Its socket moves only while the event loop turns, so the
// waiting methods spin the loop until their condition holds, which lets the server on the same
// thread work as well.
class Client {
public:
    explicit Client(quint16 port) {
        // The handlers keep a pointer to this object, so a Client must stay where it was made;
        // tests that need many hold them by unique_ptr.
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket,
                         [this] { received += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::connected, &socket, [this] { localPort = socket.localPort(); });
        // This starts the connection without waiting for it. A test that needs an open connection
        // calls Connected() before going on.
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    }
    bool Connected() {
        return SpinUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; });
    }
    void Send(const QByteArray& bytes) {
        socket.write(bytes);
        // Flushing hands the bytes to the system at once instead of at the next turn of the loop.
        // Bytes sent before the connection stands stay queued in the socket.
        if (socket.state() == QAbstractSocket::ConnectedState) socket.flush();
    }
    // What came back once `size` bytes did, or the server closed.
    QByteArray Receive(qsizetype size) {
        // The received bytes are never cleared, so size is the total since the client was made,
        // not the length of the next answer. After one "7074000\n" of 8 bytes, waiting for a
        // second takes 16. More than size may come back, which makes an unexpected extra answer
        // show in a comparison.
        SpinUntil([&] { return received.size() >= size || Unconnected(); });
        return received;
    }
    bool Unconnected() const { return socket.state() == QAbstractSocket::UnconnectedState; }
    bool Closed() { return SpinUntil([&] { return Unconnected(); }); }

    QTcpSocket socket;
    QByteArray received;
    quint16 localPort = 0;  // kept: the socket forgets it once closed
};

// Gets the expected text from a session without a network, on a rig with the same defaults as the
// fixture's, so the test over TCP checks the transport and not the contents.
std::string DumpState() {
    FakeRig rig;
    return RigctlSession(rig).HandleLine("\\dump_state");
}

class RigctlServerTest : public ::testing::Test {
protected:
    // The observer and the clock are in place before the server listens, so the first connection
    // is already recorded and timed by the test. The clock stands at 0 until a test moves nowMs,
    // which keeps idle limits out of the tests that do not ask for them.
    void SetUp() override {
        server.SetObserver([this](const RigctlEvent& event) {
            events.push_back(event);
            if (event.kind == RigctlEvent::Kind::Exchange) lines.push_back(event.line);
        });
        server.SetClock([this] { return nowMs; });
        std::string error;
        // Port 0 lets the system pick a free port, so tests can run side by side; Port() then
        // tells which one it was.
        ASSERT_TRUE(server.Listen(0, error)) << error;
        ASSERT_NE(server.Port(), 0);
    }

    // What the server told of `client`'s connection.
    std::vector<RigctlEvent> EventsOf(const Client& client) const {
        // The client's local port is the peer port the server sees, which ties an event to its
        // client. A client that never connected has port 0 and so finds no events.
        const std::string peer = "127.0.0.1:" + std::to_string(client.localPort);
        std::vector<RigctlEvent> found;
        for (const RigctlEvent& event : events)
            if (event.peer == peer) found.push_back(event);
        return found;
    }
    std::size_t Count(RigctlEvent::Kind kind) const {
        return std::count_if(events.begin(), events.end(), [&](const auto& e) { return e.kind == kind; });
    }

    // Members are destroyed in reverse order, so the rig declared here is still there when the
    // server below goes.
    FakeRig rig;
    // Told until the server is gone, so they outlive it.
    std::vector<RigctlEvent> events;
    std::vector<std::string> lines;  // as the server took them
    long long nowMs = 0;             // the server's clock
    RigctlServer server{rig};
};

// The word 7074000 is cut in two, one line ends in a carriage return and a line feed, and the last
// line is blank. The blank line must bring no answer and no entry in lines.
TEST_F(RigctlServerTest, CommandsAreAnsweredHoweverTheyArriveInPieces) {
    Client client(server.Port());
    ASSERT_TRUE(client.Connected());
    client.Send("F 70");
    // Waiting until the first piece has left the socket's buffer gives the server the chance to
    // read "F 70" alone. Written back to back, both pieces would leave as one.
    SpinUntil([&] { return client.socket.bytesToWrite() == 0; });
    client.Send("74000\r\nf\nm\n\n");
    const QByteArray answers = "RPRT 0\n7074000\nUSB\n2400\n";
    EXPECT_EQ(client.Receive(answers.size()), answers);
    EXPECT_EQ(lines, (std::vector<std::string>{"F 7074000", "f", "m"}));
    EXPECT_EQ(rig.frequencies, std::vector<double>{7074000});
}

// Each bad word costs one answer: 0xff 0xfe and "garbage" are unknown commands, then F has an
// argument past the word limit. That makes three answers of 8 bytes, the 24 waited for.
TEST_F(RigctlServerTest, GarbageAndOverlongWordsGetAnErrorEachAndTheConnectionGoesOn) {
    Client client(server.Port());
    ASSERT_TRUE(client.Connected());
    const char garbage[] = "\0\xff\xfe garbage\n";
    // The length is given because the data begins with a NUL, at which a plain C string would end.
    // Subtracting one leaves out the NUL that closes the literal.
    client.Send(QByteArray(garbage, sizeof garbage - 1));
    // F and 100 kB of argument in several writes, none with a line end:
    // answered once, as soon as it is too long, and skipped up to the line end.
    for (int i = 0; i < 10; ++i) client.Send(QByteArray(10000, 'F'));
    // This still belongs to the overlong line, so its F and 1 are dropped up to the line end. If
    // skipping stopped at the blank, the rig would be tuned to 1 Hz and the check on frequencies
    // would fail.
    client.Send(QByteArray("F 1\n"));
    EXPECT_EQ(client.Receive(24), "RPRT -4\nRPRT -4\nRPRT -1\n");
    client.Send("\nf\n");
    EXPECT_EQ(client.Receive(32), "RPRT -4\nRPRT -4\nRPRT -1\n7074000\n");
    EXPECT_EQ(lines, (std::vector<std::string>{"\xff\xfe", "garbage", "F", "f"}));
    EXPECT_TRUE(rig.frequencies.empty()) << "the overlong line's end is no command";
}

// One client leaves in the middle of a word and the other with its answers unread. The complete
// command of the second stays in force, while the unfinished one of the first must not run when
// its connection ends.
TEST_F(RigctlServerTest, ClientsThatVanishLeaveTheServerServing) {
    {
        Client midLine(server.Port());
        ASSERT_TRUE(midLine.Connected());
        midLine.Send("F 1400");
        Client unread(server.Port());
        ASSERT_TRUE(unread.Connected());
        unread.Send("\\dump_state\nF 7100000\n");
        // Both lines come from the second client: its dump and its set. Waiting for them before
        // the aborts matters, because an abort throws away what is still on the way.
        ASSERT_TRUE(SpinUntil([&] { return lines.size() == 2; }));
        midLine.socket.abort();
        unread.socket.abort();
    }
    Client next(server.Port());
    ASSERT_TRUE(next.Connected());
    next.Send("f\n");
    EXPECT_EQ(next.Receive(8), "7100000\n");
    EXPECT_EQ(rig.frequencies, std::vector<double>{7100000}) << "the half line was not taken";
}

// The first part has twenty clients connected before any of them sends, so their answers overlap.
// The second opens 8 waves of 25, 200 connections in all, against a limit of 64.
TEST_F(RigctlServerTest, ManyClientsAtOnceAndAFloodOfConnections) {
    const std::string dumpState = DumpState();
    const QByteArray expected = QByteArray::fromStdString(dumpState) + "0\nVFOA\n";
    {
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < 20; ++i) clients.push_back(std::make_unique<Client>(server.Port()));
        for (auto& c : clients) ASSERT_TRUE(c->Connected());
        for (auto& c : clients) c->Send("\\dump_state\ns\n");
        for (auto& c : clients) EXPECT_EQ(c->Receive(expected.size()), expected);
    }
    // Connections far beyond any station's programs, opened in waves that
    // the listening queue holds: the server takes what it serves and tells
    // the rest it is full; every one it keeps is answered.
    std::vector<std::unique_ptr<Client>> flood;
    for (int wave = 0; wave < 8; ++wave) {
        for (int i = 0; i < 25; ++i) flood.push_back(std::make_unique<Client>(server.Port()));
        // A wave counts as done when each socket has either connected or been closed again.
        // Opening the next one earlier could overrun the listening queue and leave connections
        // that are neither served nor refused.
        ASSERT_TRUE(SpinUntil([&] {
            for (auto& c : flood)
                if (c->socket.state() != QAbstractSocket::ConnectedState && !c->Unconnected()) return false;
            return true;
        }));
    }
    for (auto& c : flood)
        if (!c->Unconnected()) c->Send("v\n");
    const QByteArray full = "kelvane: server full (64 connections), try again later\n";
    int answered = 0, refused = 0;
    for (auto& c : flood) {
        // An answered client has exactly "VFOA\n". A refused one already differs in its first 5
        // bytes, so the second branch waits for the whole message and the close. A client that
        // fits neither is counted in neither, and the sum then misses 200.
        if (c->Receive(5) == "VFOA\n")
            ++answered;
        else if (c->Receive(full.size()) == full && c->Closed())
            ++refused;
    }
    // The check is looser than 64 because the server may still hold places for the twenty clients
    // just destroyed when the flood begins.
    EXPECT_GT(answered, 20);
    EXPECT_EQ(answered + refused, 200);
    flood.clear();

    // Once the server has seen them go, a newcomer is served again.
    QByteArray answer;
    // The server learns of the closed flood only as the loop turns, so the first newcomers may
    // still be told it is full. Their message is longer than 8 bytes, so Receive returns without a
    // long wait and the next attempt follows.
    for (int attempt = 0; attempt < 100 && answer != "7074000\n"; ++attempt) {
        Client after(server.Port());
        if (!after.Connected()) continue;
        after.Send("f\n");
        answer = after.Receive(8);
    }
    EXPECT_EQ(answer, "7074000\n");
}

// While the first client's set is still running, the second client's lines arrive through the
// nested event loop. They must wait until the rig has returned, and then run in the order they
// came.
TEST_F(RigctlServerTest, ARigThatRunsTheEventLoopTakesOneLineAtATime) {
    Client first(server.Port()), second(server.Port());
    ASSERT_TRUE(first.Connected());
    ASSERT_TRUE(second.Connected());
    // The text is a marker: it becomes empty only if the hook ran and the second client had no
    // answer by then. If the hook never ran, the last comparison would fail instead of passing by
    // accident.
    QByteArray secondSawMeanwhile = "nothing yet";
    bool once = true;
    rig.whileSetting = [&] {
        // The exchange gives the old value and clears the flag, so the hook works for the first
        // set alone. The second client's own set comes through here too and returns at once.
        if (!std::exchange(once, false)) return;
        second.Send("F 7100000\nf\n");
        SpinUntil([&] { return second.socket.bytesToWrite() == 0; });
        // The line is on the loopback now; a few turns of the loop read it.
        for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
        secondSawMeanwhile = second.received;
    };
    first.Send("F 14074000\n");
    EXPECT_EQ(first.Receive(7), "RPRT 0\n");
    // The 15 bytes are the 7 of the report and the 8 of the frequency, both sent after the first
    // client's set was done.
    EXPECT_EQ(second.Receive(15), "RPRT 0\n7100000\n");
    EXPECT_EQ(secondSawMeanwhile, "");
    EXPECT_EQ(rig.maxDepth, 1);
    EXPECT_EQ(rig.frequencies, (std::vector<double>{14074000, 7100000}));
    EXPECT_EQ(lines, (std::vector<std::string>{"F 14074000", "F 7100000", "f"}));
}

// Three commands arrive in one write. The answer to the first must still reach the client although
// q follows at once, and the f behind q must be neither run nor answered.
TEST_F(RigctlServerTest, QuitClosesTheConnectionAfterTheAnswersBeforeIt) {
    Client client(server.Port());
    ASSERT_TRUE(client.Connected());
    client.Send("f\nq\nf\n");
    ASSERT_TRUE(client.Closed());
    EXPECT_EQ(client.received, "7074000\n");
    EXPECT_EQ(lines, (std::vector<std::string>{"f", "q"}));
}

TEST_F(RigctlServerTest, CloseEndsEveryConnectionAndListeningAgainServes) {
    Client first(server.Port()), second(server.Port());
    ASSERT_TRUE(first.Connected());
    ASSERT_TRUE(second.Connected());
    first.Send("f\n");
    second.Send("f\n");
    EXPECT_EQ(first.Receive(8), "7074000\n");
    EXPECT_EQ(second.Receive(8), "7074000\n");
    // The port is kept here because Port() gives 0 once the server is closed, and the test needs
    // the same one to see it refused and then served again.
    const quint16 port = server.Port();

    server.Close();
    EXPECT_EQ(server.Port(), 0);
    EXPECT_TRUE(first.Closed());
    EXPECT_TRUE(second.Closed());
    // A refused connection, rather than one accepted and dropped, shows that the listening socket
    // itself is gone.
    Client refused(port);
    EXPECT_TRUE(refused.Closed());
    EXPECT_EQ(refused.socket.error(), QAbstractSocket::ConnectionRefusedError);

    std::string error;
    ASSERT_TRUE(server.Listen(port, error)) << error;
    Client again(server.Port());
    ASSERT_TRUE(again.Connected());
    again.Send("f\n");
    EXPECT_EQ(again.Receive(8), "7074000\n");
}

// --- the transmitter goes back to receive -------------------------------------------

TEST_F(RigctlServerTest, AKeyedClientThatLeavesInAnyWayUnkeys) {
    struct Way {
        const char* what;
        std::function<void(Client&)> leave;
    };
    const Way ways[] = {
        {"abort", [](Client& c) { c.socket.abort(); }},
        {"close", [](Client& c) { c.socket.disconnectFromHost(); }},
        {"q", [](Client& c) { c.Send("q\n"); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        // The record starts anew for each way, so the two entries expected below are the key and
        // the unkey of this round.
        rig.ptts.clear();
        Client keyer(server.Port());
        Client looker(server.Port());
        ASSERT_TRUE(keyer.Connected());
        ASSERT_TRUE(looker.Connected());
        keyer.Send("T 1\n");
        looker.Send("t\n");
        EXPECT_EQ(keyer.Receive(7), "RPRT 0\n");
        EXPECT_EQ(looker.Receive(2), "1\n");
        way.leave(keyer);
        ASSERT_TRUE(SpinUntil([&] { return rig.ptts.size() == 2; }));
        EXPECT_EQ(rig.ptts, (std::vector<bool>{true, false}));
        EXPECT_FALSE(rig.ptt);
        // A client that never keyed leaves the line alone.
        looker.socket.abort();
        keyer.socket.abort();
        Client after(server.Port());
        ASSERT_TRUE(after.Connected());
        after.Send("t\n");
        EXPECT_EQ(after.Receive(2), "0\n");
        // The answered "t" of the new client means the loop has turned since the other two were
        // aborted. The count is still two, so neither departure added a switch.
        EXPECT_EQ(rig.ptts.size(), 2u);
    }
}

// Two clients key the same line, one with "T 1" and one with "T 2". The line may drop only when
// the last of them leaves: the first departure adds nothing to ptts, the second adds the single
// false.
TEST_F(RigctlServerTest, TheLineStaysKeyedWhileAnotherClientThatKeyedItIsConnected) {
    Client first(server.Port()), second(server.Port());
    ASSERT_TRUE(first.Connected());
    ASSERT_TRUE(second.Connected());
    first.Send("T 1\n");
    EXPECT_EQ(first.Receive(7), "RPRT 0\n");
    second.Send("T 2\n");
    EXPECT_EQ(second.Receive(7), "RPRT 0\n");
    // The server has dropped a client that quit once the client sees it close.
    first.Send("q\n");
    ASSERT_TRUE(first.Closed());
    EXPECT_EQ(rig.ptts, (std::vector<bool>{true, true})) << "the second still keys it";
    EXPECT_TRUE(rig.ptt);
    second.Send("q\n");
    ASSERT_TRUE(second.Closed());
    EXPECT_EQ(rig.ptts, (std::vector<bool>{true, true, false}));
}

TEST_F(RigctlServerTest, ClosingTheServerUnkeysOnceAndARefusedKeyIsNoKey) {
    Client keyer(server.Port()), refused(server.Port());
    ASSERT_TRUE(keyer.Connected());
    ASSERT_TRUE(refused.Connected());
    keyer.Send("T 1\n");
    EXPECT_EQ(keyer.Receive(7), "RPRT 0\n");
    // From here the rig refuses to key, so the second client's attempt is recorded as true but
    // gives it no hold on the line. The result goes back to Ok before the close so that the
    // unkeying can take effect.
    rig.pttResult = RigResult::Busy;
    refused.Send("T 1\n");
    EXPECT_EQ(refused.Receive(8), "RPRT -9\n");
    rig.pttResult = RigResult::Ok;
    server.Close();
    // The entries are the first client's key, the refused attempt and one unkey for the whole
    // close, not one for each connection.
    EXPECT_EQ(rig.ptts, (std::vector<bool>{true, true, false}));
    EXPECT_FALSE(rig.ptt);

    // Nobody keyed: closing leaves the line alone.
    std::string error;
    ASSERT_TRUE(server.Listen(0, error)) << error;
    rig.pttResult = RigResult::Busy;
    Client again(server.Port());
    ASSERT_TRUE(again.Connected());
    again.Send("T 1\n");
    EXPECT_EQ(again.Receive(8), "RPRT -9\n");
    refused.socket.abort();
    server.Close();
    // Three entries from before and the new refused attempt make four. A fifth would mean the
    // close had unkeyed a line that no client of this round had keyed.
    EXPECT_EQ(rig.ptts.size(), 4u);
}

// The second server asks for the very address and port that the fixture's server holds. It must
// fail with a text for the user and keep reporting port 0, so a caller can tell that it is not
// listening.
TEST_F(RigctlServerTest, ListeningOnATakenPortTellsWhy) {
    FakeRig otherRig;
    RigctlServer other(otherRig);
    std::string error;
    EXPECT_FALSE(other.Listen(QHostAddress(QHostAddress::LocalHost), server.Port(), error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(other.Port(), 0);
}

// --- what the server tells of each connection, idle and full --------------------------

TEST_F(RigctlServerTest, EachConnectionIsToldOpenedAndClosedWithWhy) {
    using Reason = RigctlCloseReason;
    struct Way {
        const char* what;
        std::function<void(Client&)> leave;
        Reason reason;
    };
    // The order matters for the last entry alone: it closes the server, after which no further
    // client could connect.
    const Way ways[] = {
        {"q", [](Client& c) { c.Send("f\nq\n"); }, Reason::ClientQuit},
        {"close", [](Client& c) { c.socket.disconnectFromHost(); }, Reason::ClientClosed},
        {"abort", [](Client& c) { c.socket.abort(); }, Reason::ClientClosed},
        {"server closes", [this](Client&) { server.Close(); }, Reason::ServerStopped},  // the last
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        Client client(server.Port());
        ASSERT_TRUE(client.Connected());
        // Waiting for the first event makes sure the server has taken the connection before the
        // client leaves it; an abort right after connecting could otherwise come before the server
        // knew of it.
        ASSERT_TRUE(SpinUntil([&] { return EventsOf(client).size() == 1; }));
        way.leave(client);
        // The list is checked for being empty first, because back() on an empty vector is
        // undefined.
        ASSERT_TRUE(SpinUntil([&] { return !EventsOf(client).empty() &&
                                           EventsOf(client).back().kind == RigctlEvent::Kind::Closed; }));
        client.socket.abort();
        const std::vector<RigctlEvent> told = EventsOf(client);
        EXPECT_EQ(told.front().kind, RigctlEvent::Kind::Connected);
        EXPECT_NE(client.localPort, 0);
        EXPECT_EQ(told.back().reason, way.reason);
        EXPECT_EQ(std::count_if(told.begin(), told.end(),
                                [](const auto& e) { return e.kind == RigctlEvent::Kind::Closed; }),
                  1)
            << "closed once";
    }
    // The commands of the one that quit, with their answers as sent.
    std::vector<std::pair<std::string, std::string>> exchanges;
    for (const RigctlEvent& event : events)
        if (event.kind == RigctlEvent::Kind::Exchange) exchanges.emplace_back(event.line, event.answer);
    // Only the client that quits sends any commands, so the whole record holds its two: f with the
    // bytes that went out, and q with an empty answer.
    EXPECT_EQ(exchanges, (std::vector<std::pair<std::string, std::string>>{{"f", "7074000\n"}, {"q", ""}}));
}

TEST_F(RigctlServerTest, AClientThatDoesNotReadItsAnswersIsClosedAndToldSo) {
    // Takes nothing from the system's buffers: the answers pile up at the server.
    QTcpSocket hoarder;
    // With a read buffer of one byte Qt stops taking data from the system. The system's buffers
    // fill up, and whatever else the server answers has to wait on its side.
    hoarder.setReadBufferSize(1);
    hoarder.connectToHost(QHostAddress(QHostAddress::LocalHost), server.Port());
    ASSERT_TRUE(SpinUntil([&] { return hoarder.state() == QAbstractSocket::ConnectedState; }));
    QByteArray requests;
    for (int i = 0; i < 100; ++i) requests += "\\dump_state\n";
    // Each round sends 100 short requests whose answers are much longer. The rounds end as soon as
    // the server reports a close or the socket drops, with 1000 as the bound if neither happens.
    for (int i = 0; i < 1000 && hoarder.state() == QAbstractSocket::ConnectedState &&
                    Count(RigctlEvent::Kind::Closed) == 0;
         ++i) {
        hoarder.write(requests);
        // The wait has its own limit because the bytes may never drain once the server has stopped
        // reading or has closed.
        SpinUntil([&] { return hoarder.bytesToWrite() == 0; }, 1000);
    }
    ASSERT_TRUE(SpinUntil([&] { return Count(RigctlEvent::Kind::Closed) == 1; }));
    EXPECT_EQ(events.back().reason, RigctlCloseReason::NotReading);
}

// Time is moved by hand. The keyer speaks at 0 and the talker one minute before the limit, so one
// check can close the first and must keep the second.
TEST_F(RigctlServerTest, AClientSilentForTenMinutesIsClosedAndUnkeys) {
    Client keyer(server.Port()), talker(server.Port());
    ASSERT_TRUE(keyer.Connected());
    ASSERT_TRUE(talker.Connected());
    keyer.Send("T 1\n");
    EXPECT_EQ(keyer.Receive(7), "RPRT 0\n");
    ASSERT_TRUE(SpinUntil([&] { return Count(RigctlEvent::Kind::Connected) == 2; }));

    nowMs = RigctlServer::IdleLimitMs - 60000;
    talker.Send("f\n");
    EXPECT_EQ(talker.Receive(8), "7074000\n");
    // One millisecond short of the limit nothing is closed; at exactly the limit the keyer is. The
    // limit itself therefore counts as idle.
    nowMs = RigctlServer::IdleLimitMs - 1;
    server.CloseIdleConnections();
    EXPECT_EQ(Count(RigctlEvent::Kind::Closed), 0u) << "not idle long enough";
    nowMs = RigctlServer::IdleLimitMs;
    server.CloseIdleConnections();
    EXPECT_TRUE(keyer.Closed());
    EXPECT_EQ(EventsOf(keyer).back().reason, RigctlCloseReason::Idle);
    EXPECT_EQ(rig.ptts, (std::vector<bool>{true, false})) << "its key went with it";
    EXPECT_FALSE(talker.Unconnected()) << "it spoke a minute ago";
    talker.Send("f\n");
    // The total is 16 bytes: the 8 from before the idle check and the 8 of this answer.
    EXPECT_EQ(talker.Receive(16), "7074000\n7074000\n");

    // The same from the server's own timer.
    nowMs += RigctlServer::IdleLimitMs;
    auto* const idleCheck = server.findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(idleCheck, nullptr);
    EXPECT_TRUE(idleCheck->isActive());
    // Invoking the signal by name runs what the server connected to the timer without waiting for
    // its interval. This relies on the timer being a direct child of the server, as the search
    // above does.
    QMetaObject::invokeMethod(idleCheck, "timeout");
    EXPECT_TRUE(talker.Closed());
    EXPECT_EQ(Count(RigctlEvent::Kind::Closed), 2u);
}

// Seven waves of ten make 70 connections, of which 64 are taken and 6 refused. A refused one gets
// a single event of its own kind and no Closed, so the 64 closings counted later are those of the
// served clients.
TEST_F(RigctlServerTest, ClientsBeyondTheCapAreToldTheServerIsFullUntilTheIdleGo) {
    const QByteArray full = "kelvane: server full (64 connections), try again later\n";
    std::vector<std::unique_ptr<Client>> clients;
    // In waves that the listening queue holds.
    for (int wave = 0; wave < 7; ++wave) {
        for (int i = 0; i < 10; ++i) clients.push_back(std::make_unique<Client>(server.Port()));
        // Each connection must have been reported one way or the other before the next wave
        // starts, which also means that the server has emptied its queue.
        ASSERT_TRUE(SpinUntil([&] {
            return Count(RigctlEvent::Kind::Connected) + Count(RigctlEvent::Kind::Refused) == clients.size();
        }));
    }
    EXPECT_EQ(Count(RigctlEvent::Kind::Connected), 64u);
    EXPECT_EQ(Count(RigctlEvent::Kind::Refused), 6u);
    int refused = 0;
    for (auto& c : clients) {
        const std::vector<RigctlEvent> told = EventsOf(*c);
        ASSERT_EQ(told.size(), 1u);
        if (told[0].kind != RigctlEvent::Kind::Refused) continue;
        ++refused;
        EXPECT_EQ(c->Receive(full.size()), full);
        EXPECT_TRUE(c->Closed());
    }
    EXPECT_EQ(refused, 6);
    Client late(server.Port());
    EXPECT_EQ(late.Receive(full.size()), full);

    // None of them ever sends: ten minutes on, their places are free.
    nowMs = RigctlServer::IdleLimitMs;
    server.CloseIdleConnections();
    EXPECT_EQ(Count(RigctlEvent::Kind::Closed), 64u);
    Client next(server.Port());
    ASSERT_TRUE(next.Connected());
    next.Send("f\n");
    EXPECT_EQ(next.Receive(8), "7074000\n");
}

// --- Hamlib's rigctl, on the controller's main window --------------------------

class RigctlClient : public KelvaneFixture {
protected:
    // The device is plugged in before the windows are made, and the poll timer is fired by hand so
    // that the window finds it without waiting. Without rigctl the set-up ends at the skip, with
    // server still null. Transfers from the start-up are cleared last, so the tests count their
    // own alone.
    void SetUp() override {
        KelvaneFixture::SetUp();
        rigctl = RigctlProgram();
        if (rigctl.isEmpty()) GTEST_SKIP() << "Hamlib's rigctl is not installed";
        synth = usbsim::plugSynthesizer();
        CreateWindows();
        windows->Main().onlinePollTimer.fire();
        server = std::make_unique<RigctlServer>(windows->Synth().rig);
        server->SetObserver([this](const RigctlEvent& event) {
            if (event.kind == RigctlEvent::Kind::Exchange) exchanges.push_back({event.line, event.answer});
        });
        std::string error;
        ASSERT_TRUE(server->Listen(0, error)) << error;
        usbsim::clearTransfers();
    }
    void TearDown() override {
        // The server works on a rig that belongs to the windows, so it goes before the base class
        // takes its own things down.
        server.reset();
        KelvaneFixture::TearDown();
    }

    RigctlRun Rigctl(const QStringList& commands) {
        return RunRigctl(rigctl, server->Port(), commands, QString::fromStdString(dir.path().string()));
    }

    // Collects the register data of each write to the device, in order. Its size tells how often
    // the device was tuned, which a look at the final frequency cannot.
    std::vector<std::string> SentImages() const {
        std::vector<std::string> images;
        for (const auto& t : usbsim::transfers())
            if (t.request == Request::SET_REGISTERS) images.emplace_back(t.data.begin(), t.data.end());
        return images;
    }

    QString rigctl;
    std::unique_ptr<RigctlServer> server;
    struct Exchange {
        std::string line;
        std::string answer;
    };
    std::vector<Exchange> exchanges;
};

// 14.074 MHz on the nominal crystal, made by the emulated one a little off.
const double TunedMHz = 14.074 * 114.2852 / 114.285;

TEST_F(RigctlClient, TunesReadsBackAndKeysTheSynthesizer) {
    RigctlRun run = Rigctl({"F", "14074000"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "") << run.err;
    // The emulated crystal puts the output about 25 Hz above 14.074 MHz, while the tolerance is
    // about 14 Hz. A value computed for the nominal crystal would therefore fail here.
    EXPECT_NEAR(synth->outputFrequencyMHz(), TunedMHz, TunedMHz * 1e-6);
    EXPECT_EQ(windows->Main().frequencyField.text(), "14.074") << "typed into the window";
    EXPECT_EQ(SentImages().size(), 1u);

    // This run is a new connection, and it reads back the 14074000 that was asked for, not the
    // slightly higher frequency the emulated crystal really gives.
    run = Rigctl({"f"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "14074000\n") << run.err;

    // Keyed, then back to receive as the client leaves.
    usbsim::clearTransfers();
    run = Rigctl({"T", "1"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(synth->rxTxLevel(), 0);
    std::vector<int> levels;
    for (const auto& t : usbsim::transfers())
        if (t.request == Request::SET_RXTX_LEVEL) levels.push_back(t.value);
    // The client sent only the key; the 0 comes from the server when the connection ended. That is
    // why the level already reads 0 after the run.
    EXPECT_EQ(levels, (std::vector<int>{1, 0}));
    run = Rigctl({"T", "0"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(synth->rxTxLevel(), 0);

    // Everything the client asked while opening and after was understood,
    // but the second VFO it tries and does without.
    std::vector<std::string> asked;
    for (const auto& e : exchanges) {
        asked.push_back(e.line);
        if (e.line == "V VFOB")
            EXPECT_EQ(e.answer, "RPRT -11\n");
        else
            EXPECT_NE(e.answer.rfind("RPRT -", 0), 0u) << e.line << " -> " << e.answer;
    }
    for (const char* line : {"\\chk_vfo", "\\dump_state", "F 14074000.000000", "T 1", "T 0", "q"})
        EXPECT_NE(std::find(asked.begin(), asked.end(), line), asked.end()) << line;
    EXPECT_NEAR(synth->outputFrequencyMHz(), TunedMHz, TunedMHz * 1e-6);
}

TEST_F(RigctlClient, AFrequencyNoDividerReachesIsAnErrorAndTheDeviceKeepsItsOwn) {
    ASSERT_EQ(Rigctl({"F", "14074000"}).exitCode, 0);
    usbsim::clearTransfers();
    exchanges.clear();

    const RigctlRun run = Rigctl({"F", "1000"});
    // The client prints the error and Hamlib's text for the code.
    const std::string said = run.out + run.err;
    EXPECT_NE(said.find("set_freq: error"), std::string::npos) << said;
    EXPECT_NE(said.find("Argument out of domain of func"), std::string::npos) << said;
    // The flag stays false if the command never arrived as well as if it got another answer, so
    // the check below covers both.
    bool answered = false;
    for (const auto& e : exchanges)
        if (e.line == "F 1000.000000") answered = e.answer == "RPRT -17\n";
    EXPECT_TRUE(answered);
    EXPECT_NEAR(synth->outputFrequencyMHz(), TunedMHz, TunedMHz * 1e-6);
    // The window keeps the frequency it had and says what was refused; a
    // later f agrees.
    EXPECT_EQ(windows->Main().frequencyField.text(), "14.074");
    EXPECT_EQ(windows->Main().statusBar.text(), "frequency not supported");
    EXPECT_TRUE(SentImages().empty()) << "the device was not asked";
    EXPECT_EQ(Rigctl({"f"}).out, "14074000\n");
}

}  // namespace
