/*
 * Keeps the rig-control server in step with the port in the shared state and hands each outcome to
 * the main window. Construction and every closing of the setup dialog lead to Apply, which stops
 * the old listener and, for a port other than 0, calls Listen; that gets the service from the
 * plugin and opens the port. listening_ is set only after a success, and ended_ bars any restart
 * once the main window has closed.
 */
#include "controller/RemoteControl.h"

#include <QCoreApplication>
#include <QFileInfo>

std::string RigctlPluginPath() {
    const QString installed = QCoreApplication::applicationDirPath() + "/" +
                              KELVANE_RIGCTL_PLUGIN_FROM_PROGRAM;
    if (QFileInfo::exists(installed)) return installed.toStdString();
    return KELVANE_RIGCTL_PLUGIN_BUILT;
}

RemoteControl::RemoteControl(KelvaneWindows& windows, const std::string& pluginPath)
    : windows_(windows),
      mainWindow_(windows.Main()),
      state_(windows.Synth().state),
      plugin_(QString::fromStdString(pluginPath)) {
    setupClosed_ = windows.Of<SetupDialog>().window.onClose.add([this] { Apply(); });
    mainClosed_ = mainWindow_.window.onClose.add([this] {
        ended_ = true;
        Stop();
    });
    Apply();
}

RemoteControl::~RemoteControl() {
    // Both listeners capture this, so they have to be gone before the members they use.
    windows_.Of<SetupDialog>().window.onClose.remove(setupClosed_);
    mainWindow_.window.onClose.remove(mainClosed_);
}

void RemoteControl::Apply() {
    const int port = state_.rigControlPort;
    // A port that failed is tried again, and off is said even after a failure.
    if (ended_ || (port != 0 && port == listening_)) return;
    // Stop also zeroes listening_, so after a move from port 5000 to one in use it reads 0, and
    // the next Apply tries again.
    Stop();
    mainWindow_.ShowRigControl(port == 0 ? RigControlState{} : Listen(port));
}

RigControlState RemoteControl::Listen(int port) {
    RigControlState rig;
    rig.host = RigctlLoopbackHost;
    rig.port = port;
    // Set as a failure beforehand, so the early return and the CannotListen case leave it alone.
    rig.outcome = RigControlOutcome::CannotListen;
    RigctlService* service = Service(rig.reason);
    if (service == nullptr) return rig;
    const RigctlListenResult result = service->Listen(port);
    rig.reason = result.reason;
    switch (result.outcome) {
    case RigctlListenOutcome::Listening:
        listening_ = port;
        rig.outcome = RigControlOutcome::Listening;
        break;
    case RigctlListenOutcome::PortInUse: rig.outcome = RigControlOutcome::PortInUse; break;
    case RigctlListenOutcome::CannotListen: break;
    }
    return rig;
}

RigctlService* RemoteControl::Service(std::string& error) {
    if (service_) return service_.get();
    const auto create =
        reinterpret_cast<CreateRigctlServiceFunction>(plugin_.resolve(CreateRigctlServiceName));
    if (create == nullptr) {
        error = "its network part cannot be loaded: " + plugin_.errorString().toStdString();
        return nullptr;
    }
    service_.reset(create(windows_.Synth().rig));
    return service_.get();
}

void RemoteControl::Stop() {
    if (service_) service_->Close();
    listening_ = 0;
}
