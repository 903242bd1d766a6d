#pragma once
// The rig-control network server: any number of clients on one listening
// socket, served in the program's one thread by the Qt event loop, each
// with a session of its own on the one rig. When the last client that keyed
// the transmitter goes (it disconnects, is dropped, or the server closes),
// the line goes back to receive. The rig outlives the server.
#include <QAbstractSocket>
#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
    // The same on the loopback address.
    bool Listen(quint16 port, std::string& error);
    // Stops listening and closes every connection; a keyed line goes back
    // to receive.
    void Close();
    quint16 Port() const;
    // Why the last Listen failed, as the socket layer tells it.
    QAbstractSocket::SocketError ListenError() const;

    // Told each line a client sent (without its line end) and the answer,
    // for a log.
    using Observer = std::function<void(const std::string& line, const std::string& answer)>;
    void SetObserver(Observer observer);

private:
    struct Client;

    void Accept();
    void Serve();
    void Drop(Client& client);
    void Sweep();

    Rig& rig_;
    QTcpServer* server_;
    std::vector<std::unique_ptr<Client>> clients_;
    bool serving_ = false;
    Observer observer_;
};
