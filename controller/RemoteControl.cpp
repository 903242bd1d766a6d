#include "controller/RemoteControl.h"

#include <QHostAddress>

RemoteControl::RemoteControl(KelvaneWindows& windows)
    : windows_(windows),
      mainWindow_(windows.Main()),
      state_(windows.Synth().state),
      server_(windows.Synth().rig) {
    setupClosed_ = windows.Of<SetupDialog>().window.onClose.add([this] { Apply(); });
    mainClosed_ = mainWindow_.window.onClose.add([this] {
        ended_ = true;
        Stop();
    });
    Apply();
}

RemoteControl::~RemoteControl() {
    windows_.Of<SetupDialog>().window.onClose.remove(setupClosed_);
    mainWindow_.window.onClose.remove(mainClosed_);
}

void RemoteControl::Apply() {
    const int port = state_.rigControlPort;
    // A port that failed is tried again, and off is said even after a failure.
    if (ended_ || (port != 0 && port == listening_)) return;
    Stop();
    mainWindow_.ShowRigControl(port == 0 ? RigControlState{} : Listen(port));
}

RigControlState RemoteControl::Listen(int port) {
    const QHostAddress loopback(QHostAddress::LocalHost);
    RigControlState rig;
    rig.host = loopback.toString().toStdString();
    rig.port = port;
    if (!server_.Listen(loopback, static_cast<quint16>(port), rig.reason)) {
        rig.outcome = server_.ListenError() == QAbstractSocket::AddressInUseError
                          ? RigControlOutcome::PortInUse
                          : RigControlOutcome::CannotListen;
        return rig;
    }
    listening_ = port;
    rig.outcome = RigControlOutcome::Listening;
    return rig;
}

void RemoteControl::Stop() {
    server_.Close();
    listening_ = 0;
}
