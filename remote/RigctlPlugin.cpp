// The library that brings the rig-control server, and Qt Network with it,
// into the controller when rig control is used.
#include <QHostAddress>

#include "remote/RigctlServer.h"
#include "remote/RigctlService.h"

namespace {

class LoopbackService : public RigctlService {
public:
    explicit LoopbackService(Rig& rig) : server_(rig) {}

    RigctlListenResult Listen(int port) override {
        RigctlListenResult result;
        if (server_.Listen(QHostAddress(QString::fromLatin1(RigctlLoopbackHost)),
                           static_cast<quint16>(port), result.reason)) {
            result.outcome = RigctlListenOutcome::Listening;
        } else {
            result.outcome = server_.ListenError() == QAbstractSocket::AddressInUseError
                                 ? RigctlListenOutcome::PortInUse
                                 : RigctlListenOutcome::CannotListen;
        }
        return result;
    }

    void Close() override { server_.Close(); }

private:
    RigctlServer server_;
};

}  // namespace

extern "C" Q_DECL_EXPORT RigctlService* CreateRigctlService(Rig& rig) {
    return new LoopbackService(rig);
}
