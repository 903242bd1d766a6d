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
#include "remote/RigctlProtocol.h"

class QHostAddress;
class QTcpServer;
class QTcpSocket;
class QTimer;

// Why the server closed a connection, or saw it closed.
enum class RigctlCloseReason {
    ClientQuit,     // it sent the quit command
    ClientClosed,   // it closed its end
    Idle,           // it sent nothing for RigctlServer::IdleLimitMs
    NotReading,     // its answers piled up unread
    ServerStopped,  // Close(), or the server went
    NetworkError,   // the system's words in RigctlEvent::error
};

// What happened on one connection, for a log.
struct RigctlEvent {
    enum class Kind {
        Connected,
        Refused,   // the server was full: told so and closed
        Exchange,  // a command and its answer
        Closed,
    };

    Kind kind;
    std::string peer{};  // the client's address and port: "127.0.0.1:50312", "[::1]:50312"
    RigctlCloseReason reason = RigctlCloseReason::ClientClosed;  // Closed
    std::string error{};   // Closed by a network error
    std::string line{};    // Exchange: the command as received
    std::string answer{};  // Exchange: as sent; empty when the command sends nothing back
};

class RigctlServer : public QObject {
public:
    // More than any station runs programs at once, and few enough that a
    // flood of connections leaves the program the descriptors its device and
    // its settings file need. A client beyond them is told and closed.
    static constexpr int MaxClients = 64;
    // A client silent this long has gone without closing, or holds a place
    // it does not use.
    static constexpr long long IdleLimitMs = 10 * 60 * 1000;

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

    // Told what happens on each connection, until the server is gone (its
    // destruction closes the connections that are left).
    using Observer = std::function<void(const RigctlEvent& event)>;
    void SetObserver(Observer observer);

    // The time idleness is measured on, in milliseconds; by default a
    // steady clock.
    using NowMs = std::function<long long()>;
    void SetClock(NowMs nowMs);
    // Closes each connection that has sent nothing for IdleLimitMs; from
    // the first connection until Close(), a timer runs it every few seconds.
    void CloseIdleConnections();

private:
    struct Client;

    void Accept();
    void Refuse(QTcpSocket* socket);
    void Serve();
    void Drop(Client& client, RigctlCloseReason reason, const std::string& error = {});
    void Sweep();
    void Tell(const RigctlEvent& event);

    Rig& rig_;
    RigctlMode mode_;  // every client's, as the last one set it
    QTcpServer* server_;
    QTimer* idleCheck_;
    std::vector<std::unique_ptr<Client>> clients_;
    bool serving_ = false;
    Observer observer_;
    NowMs nowMs_;
};
