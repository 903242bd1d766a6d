#include "controller/RemoteControl.h"

#include <QHostAddress>

RemoteControl::RemoteControl(KelvaneWindows& windows, SharedState& state)
    : windows_(windows),
      mainWindow_(windows.MainWindow()),
      state_(state),
      rig_(windows.MainWindow(), state),
      server_(rig_) {
    setupClosed_ = windows.SetUp().FormSetUp.onClose.add([this] { Apply(); });
    mainClosed_ = mainWindow_.FormMain.onClose.add([this] {
        ended_ = true;
        Stop();
    });
    Apply();
}

RemoteControl::~RemoteControl() {
    windows_.SetUp().FormSetUp.onClose.remove(setupClosed_);
    mainWindow_.FormMain.onClose.remove(mainClosed_);
}

void RemoteControl::Apply() {
    const int port = state_.RigctlPort;
    if (ended_ || port == listening_) return;
    Stop();
    if (port == 0) return;
    std::string error;
    const std::string where = "127.0.0.1:" + std::to_string(port);
    if (!server_.Listen(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port), error)) {
        mainWindow_.ShowRigControl(where, error);
        return;
    }
    listening_ = port;
    mainWindow_.ShowRigControl(where, {});
}

void RemoteControl::Stop() {
    server_.Close();
    listening_ = 0;
}
