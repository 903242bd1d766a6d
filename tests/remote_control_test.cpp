// The controller's own rig-control server: started from the settings,
// changed by the setup dialog, and driven by Hamlib's rigctl into the main
// window on the emulated device; and what its field in the main window's
// status bar shows.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <memory>
#include <vector>

#include "controller/KelvaneViews.h"
#include "controller/RemoteControl.h"
#include "devicelink/Requests.h"
#include "support/KelvaneFixture.h"
#include "support/QtTestEnvironment.h"
#include "support/RigctlRunner.h"
#include "ui/qt/TextColors.h"

namespace {

// A port nobody listens on just now.
quint16 FreePort() {
    // Port 0 lets the system pick an unused port. The probe stops listening as it goes out of
    // scope, so the number it returns can then be listened on by the server under test.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Only the connected signal makes the result true; an error, such as a refused connection, ends
// the wait early, and running out of time also reads as false.
bool Accepts(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    bool done = false;
    bool connected = false;
    QObject::connect(&socket, &QTcpSocket::connected, [&] { connected = done = true; });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&] { done = true; });
    // connectToHost returns before the outcome is known, so the result has to be waited for.
    SpinUntil([&] { return done; }, 10000);
    return connected;
}

// Puts rig control on top of the windows. Tests choose between Start, which also finds the
// synthesizer, and Create, which leaves the first poll to them.
class RemoteControlTest : public KelvaneFixture {
protected:
    // As the program starts: the windows and rig control, then the first
    // online poll, which finds the synthesizer.
    void Start(int port) {
        Create(port);
        main->onlinePollTimer.fire();
    }
    void Create(int port) {
        synth = usbsim::plugSynthesizer();
        // The settings are how the port reaches RemoteControl, so it must be set before that is
        // made; 0 means no serving.
        state.rigControlPort = port;
        CreateWindows();
        main = &windows->Main();
        remote = std::make_unique<RemoteControl>(*windows, pluginPath);
    }
    void TearDown() override {
        // RemoteControl was given the windows, so it goes before the base fixture is torn down.
        remote.reset();
        KelvaneFixture::TearDown();
    }

    // Null until Create has run.
    MainWindow* main = nullptr;
    // Read when Create makes RemoteControl, so a test that wants another library must assign it
    // before Start.
    std::string pluginPath = RigctlPluginPath();
    std::unique_ptr<RemoteControl> remote;
};

TEST_F(RemoteControlTest, ARemoteFrequencyShowsInTheMainWindow) {
    const QString rigctl = RigctlProgram();
    if (rigctl.isEmpty()) GTEST_SKIP() << "Hamlib's rigctl is not installed";
    const quint16 port = FreePort();
    Start(port);
    EXPECT_EQ(main->rigControlLabel.caption(), "Rig 127.0.0.1:" + std::to_string(port));
    const RigctlRun run =
        RunRigctl(rigctl, port, {"F", "7074000"}, QString::fromStdString(dir.path().string()));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(main->frequencyField.text(), "7.074");
    EXPECT_EQ(main->statusBar.text(), "f(SI570) = 7074000 Hz");
    // The ratio puts the expected output about 12 Hz above 7.074 MHz while the tolerance is 1 Hz,
    // so an output of exactly 7.074 MHz would not pass.
    EXPECT_NEAR(synth->outputFrequencyMHz(), 7.074 * 114.2852 / 114.285, 1e-6);
}

TEST_F(RemoteControlTest, TheSetupDialogMovesOrStopsTheServer) {
    Start(0);
    EXPECT_FALSE(main->rigControlLabel.visible()) << "off by default";
    SetupDialog& setup = windows->Of<SetupDialog>();
    const quint16 port = FreePort();
    setup.window.show();
    // Stands for typing into the field. The new port takes effect once OK closes the dialog, with
    // no restart of RemoteControl.
    setup.rigControlPortField.edited(std::to_string(port));
    setup.okButton.click();
    // If OK left the dialog open, the choice was not accepted and the port check below would say
    // nothing about the server.
    ASSERT_FALSE(setup.window.visible());
    EXPECT_TRUE(Accepts(port));

    setup.window.show();
    setup.rigControlPortField.edited("0");
    setup.okButton.click();
    ASSERT_FALSE(setup.window.visible());
    // The same port that answered above must now be closed: 0 has to stop a running server, not
    // just keep one from starting.
    EXPECT_FALSE(Accepts(port));
}

// Another program may let the port go; the next close of the setup dialog
// tries it again.
TEST_F(RemoteControlTest, APortInUseIsTakenOnceFreed) {
    // Held by pointer so that the port can be let go in the middle of the test.
    auto taken = std::make_unique<QTcpServer>();
    ASSERT_TRUE(taken->listen(QHostAddress::LocalHost, 0));
    const quint16 port = taken->serverPort();
    Start(port);
    EXPECT_EQ(main->rigControlLabel.caption(), "Rig: port " + std::to_string(port) + " in use");

    taken.reset();
    SetupDialog& setup = windows->Of<SetupDialog>();
    setup.window.show();
    // Closed without an edit or OK: the close alone must bring the retry, with the port number the
    // settings already hold.
    ASSERT_TRUE(setup.window.close());
    EXPECT_EQ(main->rigControlLabel.caption(), "Rig 127.0.0.1:" + std::to_string(port));
    EXPECT_TRUE(Accepts(port));
}

// The server's library missing or broken: said in the field with why, and
// the program goes on; the next close of the setup dialog tries again.
enum class BrokenPlugin { Missing, NotALibrary };

class RemoteControlPluginTest : public RemoteControlTest,
                                public ::testing::WithParamInterface<BrokenPlugin> {};

TEST_P(RemoteControlPluginTest, ALibraryThatCannotBeLoadedIsSaidWithWhy) {
    // Must come before Start, which hands the path to RemoteControl. Only the NotALibrary case
    // writes a file there, so in the Missing case loading fails for want of one.
    pluginPath = dir.file("libkelvane_rigctl.so");
    if (GetParam() == BrokenPlugin::NotALibrary) WriteWholeFile(pluginPath, "not a library\n");
    const quint16 port = FreePort();
    Start(port);
    const std::string cannot = "Rig: cannot use port " + std::to_string(port);
    EXPECT_EQ(main->rigControlLabel.caption(), cannot);
    const std::string said = "Rig control cannot listen on 127.0.0.1:" + std::to_string(port) +
                             ": its network part cannot be loaded: ";
    const std::string hint = main->rigControlLabel.hint();
    // rfind with position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(hint.rfind(said, 0), 0u) << hint;
    // The loader's wording differs between systems, so the test asks only that something follows
    // the prefix.
    EXPECT_GT(hint.size(), said.size()) << "with the loader's reason";
    EXPECT_FALSE(Accepts(port));

    SetupDialog& setup = windows->Of<SetupDialog>();
    setup.window.show();
    ASSERT_TRUE(setup.window.close());
    // The library is still broken, so the retry must end in the same caption rather than in an
    // empty or hidden field.
    EXPECT_EQ(main->rigControlLabel.caption(), cannot) << "tried again";
    setup.window.show();
    setup.rigControlPortField.edited("0");
    setup.okButton.click();
    EXPECT_FALSE(main->rigControlLabel.visible()) << "off";
}

INSTANTIATE_TEST_SUITE_P(Broken, RemoteControlPluginTest,
                         ::testing::Values(BrokenPlugin::Missing, BrokenPlugin::NotALibrary),
                         [](const auto& info) {
                             return info.param == BrokenPlugin::Missing ? "Missing" : "NotALibrary";
                         });

// What ends a keyed client's hold on the transmitter.
enum class Ending { ClientLeaves, PortMoves, ServingOff, MainWindowCloses, RemoteControlGoes };

// Each way of ending must put the line back to receive, with one switch on and one switch off sent
// to the device.
class RemoteControlUnkeyTest : public RemoteControlTest,
                               public ::testing::WithParamInterface<Ending> {
protected:
    // A client that keyed the transmitter through the server on `port`.
    std::unique_ptr<QTcpSocket> KeyedClient(quint16 port) {
        // The caller must keep the returned socket until the ending under test: destroying it
        // closes the connection, which is itself one of the endings.
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        // The checks here are EXPECT because googletest's ASSERT returns without a value and so
        // needs a void function.
        EXPECT_TRUE(SpinUntil([&] { return socket->state() == QAbstractSocket::ConnectedState; }, 10000));
        socket->write("T 1\n");
        // "RPRT 0\n" is seven bytes; waiting for all of them keeps readAll from taking half an
        // answer.
        EXPECT_TRUE(SpinUntil([&] { return socket->bytesAvailable() >= 7; }, 10000));
        EXPECT_EQ(socket->readAll(), "RPRT 0\n");
        return socket;
    }
    void ChoosePort(int port) {
        SetupDialog& setup = windows->Of<SetupDialog>();
        setup.window.show();
        setup.rigControlPortField.edited(std::to_string(port));
        setup.okButton.click();
        // A failure here leaves only this helper, not the test that called it.
        ASSERT_FALSE(setup.window.visible());
    }
    // Picks the RX/TX switches, in order, out of all transfers recorded since the last
    // clearTransfers.
    std::vector<int> LevelsSent() const {
        std::vector<int> levels;
        for (const auto& t : usbsim::transfers())
            if (t.request == Request::SET_RXTX_LEVEL) levels.push_back(t.value);
        return levels;
    }
};

TEST_P(RemoteControlUnkeyTest, TheTransmitterGoesBackToReceive) {
    const quint16 port = FreePort();
    Start(port);
    // Drops what Start sent to the device, so that LevelsSent holds only what the client and the
    // ending cause.
    usbsim::clearTransfers();
    const auto client = KeyedClient(port);
    // The device and the program's own keyer must both say transmit first, or the checks for
    // receive below would pass without proving anything.
    ASSERT_EQ(synth->rxTxLevel(), 1);
    ASSERT_TRUE(windows->Synth().keyer.Transmitting());
    switch (GetParam()) {
    case Ending::ClientLeaves:
        client->abort();
        // The server learns of the lost connection through events, so this ending is waited for.
        // The others get no wait: the line must be back at receive by the time their call returns.
        ASSERT_TRUE(SpinUntil([&] { return synth->rxTxLevel() == 0; }, 10000));
        break;
    case Ending::PortMoves: ChoosePort(FreePort()); break;
    case Ending::ServingOff: ChoosePort(0); break;
    case Ending::MainWindowCloses: {
        ASSERT_TRUE(main->window.close());
        // A setup dialog left open does not start it again.
        const quint16 other = FreePort();
        // Closing the main window ends serving for good, so even a fresh, free port accepted in
        // the dialog must stay closed.
        ChoosePort(other);
        EXPECT_FALSE(Accepts(other));
        break;
    }
    case Ending::RemoteControlGoes: remote.reset(); break;
    }
    EXPECT_EQ(synth->rxTxLevel(), 0);
    EXPECT_FALSE(windows->Synth().keyer.Transmitting());
    // Exactly one key and one unkey: a second 0, from two parts both releasing the line, would
    // fail here.
    EXPECT_EQ(LevelsSent(), (std::vector<int>{1, 0}));
    // When just the client leaves, the server goes on listening for others, so its port is not
    // expected to close.
    if (GetParam() != Ending::ClientLeaves) {
        EXPECT_FALSE(Accepts(port));
    }
}

std::string EndingName(const ::testing::TestParamInfo<Ending>& info) {
    // Indexed by the enumerator's value, so the names must stay in the order of Ending, and a new
    // ending needs a new name here.
    constexpr const char* names[] = {"ClientLeaves", "PortMoves", "ServingOff", "MainWindowCloses",
                                     "RemoteControlGoes"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Endings, RemoteControlUnkeyTest,
                         ::testing::Values(Ending::ClientLeaves, Ending::PortMoves, Ending::ServingOff,
                                           Ending::MainWindowCloses, Ending::RemoteControlGoes),
                         EndingName);

TEST_F(RemoteControlTest, TransmitIsBusyWhileAModalWindowIsOpen) {
    const quint16 port = FreePort();
    Start(port);
    // Opens the EEPROM editor, the modal window that makes the server turn down the key request.
    main->WindowItem("eepromEditorItem").click();
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(SpinUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }, 10000));
    client.write("T 1\n");
    // "RPRT -9\n" is eight bytes, one more than the answer to a successful command.
    ASSERT_TRUE(SpinUntil([&] { return client.bytesAvailable() >= 8; }, 10000));
    EXPECT_EQ(client.readAll(), "RPRT -9\n");
    EXPECT_EQ(synth->rxTxLevel(), 0);
    windows->Of<EepromEditor>().window.close();
}

// --- the main window's rig-control field -------------------------------------

class RigControlFieldGui : public RemoteControlTest {
protected:
    // Started with its views, before the first online poll.
    void Show(int port) {
        // Create rather than Start, so the synthesizer stays unfound until the test calls Poll.
        Create(port);
        views = std::make_unique<KelvaneViews>(*windows);
    }
    void TearDown() override {
        // Taken down in the reverse of the order they were made: views, then RemoteControl, then
        // the windows beneath both.
        views.reset();
        RemoteControlTest::TearDown();
    }

    QWidget* MainView() const { return views->mainView().window(); }
    QStatusBar* StatusBar() const { return MainView()->findChild<QStatusBar*>("statusBar"); }
    // Asks for a label without a name and gets the first found. The rig field is a label in the
    // same status bar, so the status line must stay ahead of it.
    QLabel* StatusLine() const { return StatusBar()->findChild<QLabel*>(); }
    QLabel* RigField() const { return MainView()->findChild<QLabel*>("rigControlLabel"); }
    // One tick of the online poll, as the event loop would deliver it.
    void Poll() const {
        // Invoking the signal runs the connected slots at once, without waiting for the timer's
        // interval.
        QMetaObject::invokeMethod(MainView()->findChild<QTimer*>("onlinePollTimer"), "timeout");
    }

    std::unique_ptr<KelvaneViews> views;
};

TEST_F(RigControlFieldGui, ListeningShowsWhereAtTheRightOfTheStatusBar) {
    const quint16 port = FreePort();
    Show(port);
    const QString where = "127.0.0.1:" + QString::number(port);
    QLabel* field = RigField();
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(field->text(), "Rig " + where);
    EXPECT_EQ(Spoken(field), "Rig " + where);
    EXPECT_EQ(Spoken(field, QAccessible::Description), "Rig control listening on " + where);
    EXPECT_EQ(field->parentWidget(), StatusBar());
    // Geometry is otherwise settled only when layout events are handled. The main view goes first
    // because it gives the status bar its width.
    MainView()->layout()->activate();
    StatusBar()->layout()->activate();
    EXPECT_GE(field->geometry().left(), StatusLine()->geometry().right()) << "at the right";
    EXPECT_LE(field->geometry().right(), StatusBar()->width()) << "and whole";
}

TEST_F(RigControlFieldGui, APortInUseStaysThroughPollsAndTuning) {
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    Show(taken.serverPort());
    const QString port = QString::number(taken.serverPort());
    const QString inUse = "Rig: port " + port + " in use";
    const QString said = "Rig control cannot listen on 127.0.0.1:" + port + ": ";
    QLabel* field = RigField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), inUse);
    EXPECT_EQ(Spoken(field), inUse);
    EXPECT_EQ(field->palette().color(QPalette::WindowText), QColor(128, 0, 0));
    const QString description = Spoken(field, QAccessible::Description);
    EXPECT_TRUE(description.startsWith(said) && description.size() > said.size())
        << "with the system's reason: " << description.toStdString();

    // Typed while the synthesizer is not yet found: the first poll sends it
    // and says so in the status line.
    auto* frequency = MainView()->findChild<QLineEdit*>("frequencyField");
    // Selected so that the typed digits replace the field's text instead of adding to it.
    frequency->selectAll();
    QTest::keyClicks(frequency, "7.1");
    Poll();
    EXPECT_EQ(StatusLine()->text(), "f(SI570) = 7100000 Hz");
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(field->text(), inUse);

    // Adds a digit to the 7.1 already there, making 7.12 MHz, so the next poll reports 7120000 Hz.
    // The status line changes while the rig field must keep its own message.
    QTest::keyClick(frequency, Qt::Key_2);
    Poll();
    EXPECT_EQ(StatusLine()->text(), "f(SI570) = 7120000 Hz");
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(field->text(), inUse);
}

// Keyed by a rig client, the window says so in red, to the eye and to a
// screen reader, and its PTT button is down.
TEST_F(RigControlFieldGui, TheTransmitIndicatorFollowsARigClient) {
    const quint16 port = FreePort();
    Show(port);
    Poll();
    auto* label = MainView()->findChild<QLabel*>("transmitLabel");
    auto* ptt = MainView()->findChild<QAbstractButton*>("pttButton");
    ASSERT_NE(label, nullptr);
    ASSERT_NE(ptt, nullptr);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(SpinUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }, 10000));
    // Taken while receiving, to compare with once the line is released.
    const QColor plain = label->palette().color(QPalette::WindowText);
    for (const bool keyed : {true, false}) {
        SCOPED_TRACE(keyed ? "T 1" : "T 0");
        client.write(keyed ? "T 1\n" : "T 0\n");
        ASSERT_TRUE(SpinUntil([&] { return client.bytesAvailable() >= 7; }, 10000));
        EXPECT_EQ(client.readAll(), "RPRT 0\n");
        EXPECT_EQ(synth->rxTxLevel(), keyed ? 1 : 0);
        EXPECT_EQ(label->text(), keyed ? "TX" : "RX");
        EXPECT_EQ(Spoken(label), keyed ? "TX" : "RX");
        EXPECT_EQ(Spoken(label, QAccessible::Description),
                  keyed ? "Transmitting: the RX/TX line is keyed" : "Receiving");
        EXPECT_EQ(ptt->isChecked(), keyed);
        const QColor shown = label->palette().color(QPalette::WindowText);
        if (keyed) {
            // Red must be more than twice the stronger of the other two: (128, 0, 0) passes, while
            // an orange of (200, 110, 0) fails, as 200 is not above 220.
            EXPECT_GT(shown.red(), 2 * std::max(shown.green(), shown.blue())) << "red";
            EXPECT_GE(ui::qt::Contrast(shown, label->palette().color(QPalette::Window)), 4.5);
        } else {
            EXPECT_EQ(shown, plain);
        }
    }
}

TEST_F(RigControlFieldGui, PortZeroInTheSetupDialogClearsTheField) {
    QTcpServer taken;
    // With the port held, the field starts out showing the failure, so the test covers clearing an
    // error message and not just a listening address.
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    Show(taken.serverPort());
    ASSERT_TRUE(RigField()->isVisible());
    MainView()->findChild<QAction*>("generalSetupItem")->trigger();
    QWidget* setup = views->viewOf<SetupDialog>()->window();
    auto* port = setup->findChild<QLineEdit*>("rigControlPortField");
    port->selectAll();
    QTest::keyClicks(port, "0");
    QTest::mouseClick(setup->findChild<QAbstractButton*>("okButton"), Qt::LeftButton);
    ASSERT_FALSE(setup->isVisible());
    EXPECT_FALSE(RigField()->isVisible());
    // The text must go as well as the field, so no stale message stays behind in the hidden label.
    EXPECT_EQ(RigField()->text(), "");
}

}  // namespace
