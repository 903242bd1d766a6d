// The controller's own rig-control server: started from the settings,
// changed by the setup dialog, and driven by Hamlib's rigctl into the main
// window on the emulated device.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include "controller/RemoteControl.h"
#include "support/KelvaneFixture.h"
#include "support/QtTestEnvironment.h"
#include "support/RigctlRunner.h"

namespace {

// A port nobody listens on just now.
quint16 FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool Accepts(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    bool done = false;
    bool connected = false;
    QObject::connect(&socket, &QTcpSocket::connected, [&] { connected = done = true; });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&] { done = true; });
    SpinUntil([&] { return done; }, 10000);
    return connected;
}

class RemoteControlTest : public KelvaneFixture {
protected:
    void Start(int port) {
        synth = usbsim::plugSynthesizer();
        state.RigctlPort = port;
        CreateWindows();
        main = &windows->MainWindow();
        main->Timer1.fire();
        remote = std::make_unique<RemoteControl>(*windows, state);
    }
    void TearDown() override {
        remote.reset();
        KelvaneFixture::TearDown();
    }

    TFormMain* main = nullptr;
    std::unique_ptr<RemoteControl> remote;
};

TEST_F(RemoteControlTest, ARemoteFrequencyShowsInTheMainWindow) {
    const QString rigctl = RigctlProgram();
    if (rigctl.isEmpty()) GTEST_SKIP() << "Hamlib's rigctl is not installed";
    const quint16 port = FreePort();
    Start(port);
    EXPECT_EQ(main->StatusBar1.text(), "Rig control listening on 127.0.0.1:" + std::to_string(port));
    const RigctlRun run =
        RunRigctl(rigctl, port, {"F", "7074000"}, QString::fromStdString(dir.path().string()));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(main->Edit1.text(), "7.074");
    EXPECT_EQ(main->StatusBar1.text(), "f(SI570) = 7074000 Hz");
    EXPECT_NEAR(synth->outputFrequencyMHz(), 7.074 * 114.2852 / 114.285, 1e-6);
}

TEST_F(RemoteControlTest, TheSetupDialogMovesOrStopsTheServer) {
    Start(0);
    EXPECT_EQ(main->StatusBar1.text().find("Rig control"), std::string::npos) << "off by default";
    TFormSetUp& setup = windows->SetUp();
    const quint16 port = FreePort();
    setup.FormSetUp.show();
    setup.Edit7.edited(std::to_string(port));
    ASSERT_TRUE(setup.FormSetUp.close());
    EXPECT_TRUE(Accepts(port));

    setup.FormSetUp.show();
    setup.Edit7.edited("0");
    ASSERT_TRUE(setup.FormSetUp.close());
    EXPECT_FALSE(Accepts(port));
}

TEST_F(RemoteControlTest, APortInUseIsSaidInTheStatusLine) {
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    Start(taken.serverPort());
    const std::string status = main->StatusBar1.text();
    EXPECT_EQ(status.rfind("Rig control cannot listen on 127.0.0.1:" +
                               std::to_string(taken.serverPort()) + ": ",
                           0),
              0u)
        << status;
}

}  // namespace
