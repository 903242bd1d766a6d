#pragma once
// The rig-control network server: any number of clients on one listening
// socket, served in the program's one thread by the Qt event loop, each
// with a session of its own on the one rig.
#include <QObject>
#include <string>

#include "remote/Rig.h"

class QHostAddress;
class QTcpServer;

class RigctlServer : public QObject {
public:
    explicit RigctlServer(Rig& rig, QObject* parent = nullptr);
    ~RigctlServer() override;

    // Listens on `address` (the loopback address unless the operator names
    // another) and `port` (0: one the system picks). False with the
    // system's reason when it cannot.
    bool Listen(const QHostAddress& address, quint16 port, std::string& error);
    void Close();
    quint16 Port() const;

private:
    void Accept();

    Rig& rig_;
    QTcpServer* server_;
};
