#include "remote/RigctlServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "remote/RigctlProtocol.h"

namespace {

// A client this far behind with its answers does not read them.
constexpr qint64 MaxUnsent = 256 * 1024;
// After the system refused a connection (out of descriptors, say), Qt stops
// accepting; it tries again after this pause.
constexpr int AcceptRetryMs = 100;
// How often the server looks for idle clients: often enough that one goes
// soon after its time.
constexpr int IdleCheckMs = 10 * 1000;

long long SteadyNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// "127.0.0.1:50312", "[::1]:50312"; an IPv4 client of a server on an IPv6
// socket by its IPv4 address.
std::string PeerText(const QTcpSocket& socket) {
    QHostAddress address = socket.peerAddress();
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    if (isIpv4) address = QHostAddress(ipv4);
    QString host = address.toString();
    if (address.protocol() == QAbstractSocket::IPv6Protocol) host = '[' + host + ']';
    return (host + ':' + QString::number(socket.peerPort())).toStdString();
}

// What a client beyond MaxClients reads before the server closes it: the
// people who run it see why it got no answers.
QByteArray FullLine() {
    return "kelvane: server full (" + QByteArray::number(RigctlServer::MaxClients) +
           " connections), try again later\n";
}

}  // namespace

struct RigctlServer::Client {
    Client(QTcpSocket* s, Rig& rig, RigctlMode& mode, long long now)
        : socket(s), session(rig, mode), peer(PeerText(*s)), heardAt(now) {}

    QTcpSocket* socket;  // the server's child until it is deleted
    RigctlSession session;     // with what it received and has not yet run
    std::string peer;          // kept: the socket forgets it once closed
    long long heardAt;         // when it last sent something
    bool gone = false;         // closed; forgotten at the next sweep
};

RigctlServer::RigctlServer(Rig& rig, QObject* parent)
    : QObject(parent), rig_(rig), server_(new QTcpServer(this)), idleCheck_(new QTimer(this)),
      nowMs_(SteadyNowMs) {
    connect(server_, &QTcpServer::newConnection, this, [this] { Accept(); });
    connect(server_, &QTcpServer::acceptError, this, [this] {
        QTimer::singleShot(AcceptRetryMs, this, [this] {
            if (server_->isListening()) server_->resumeAccepting();
        });
    });
    connect(idleCheck_, &QTimer::timeout, this, [this] { CloseIdleConnections(); });
}

RigctlServer::~RigctlServer() { Close(); }

bool RigctlServer::Listen(const QHostAddress& address, quint16 port, std::string& error) {
    server_->close();
    if (!server_->listen(address, port)) {
        error = server_->errorString().toStdString();
        return false;
    }
    error.clear();
    return true;
}

bool RigctlServer::Listen(quint16 port, std::string& error) {
    return Listen(QHostAddress(QHostAddress::LocalHost), port, error);
}

void RigctlServer::Close() {
    server_->close();
    idleCheck_->stop();
    for (const auto& client : clients_) Drop(*client, RigctlCloseReason::ServerStopped);
    Sweep();
}

quint16 RigctlServer::Port() const { return server_->isListening() ? server_->serverPort() : 0; }

QAbstractSocket::SocketError RigctlServer::ListenError() const { return server_->serverError(); }

void RigctlServer::SetObserver(Observer observer) { observer_ = std::move(observer); }

void RigctlServer::SetClock(NowMs nowMs) { nowMs_ = std::move(nowMs); }

void RigctlServer::CloseIdleConnections() {
    const long long now = nowMs_();
    for (const auto& client : clients_)
        if (now - client->heardAt >= IdleLimitMs) Drop(*client, RigctlCloseReason::Idle);
    Sweep();
}

void RigctlServer::Accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        const auto open = std::count_if(clients_.begin(), clients_.end(),
                                        [](const auto& c) { return !c->gone; });
        if (open >= MaxClients) {
            Refuse(socket);
            continue;
        }
        clients_.push_back(std::make_unique<Client>(socket, rig_, mode_, nowMs_()));
        if (!idleCheck_->isActive()) idleCheck_->start(IdleCheckMs);
        Client* client = clients_.back().get();
        connect(socket, &QTcpSocket::readyRead, this, [this, client] {
            const QByteArray data = client->socket->readAll();
            client->heardAt = nowMs_();
            if (!client->session.Closing())
                client->session.Receive({data.constData(), static_cast<std::size_t>(data.size())});
            Serve();
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, client] {
            Drop(*client, client->session.Closing() ? RigctlCloseReason::ClientQuit
                                                    : RigctlCloseReason::ClientClosed);
            Sweep();
        });
        connect(socket, &QAbstractSocket::errorOccurred, this,
                [this, client](QAbstractSocket::SocketError error) {
                    // The peer's close ends in `disconnected` once the answers are out.
                    if (error == QAbstractSocket::RemoteHostClosedError) return;
                    Drop(*client, RigctlCloseReason::NetworkError,
                         client->socket->errorString().toStdString());
                    Sweep();
                });
        Tell({.kind = RigctlEvent::Kind::Connected, .peer = client->peer});
    }
}

void RigctlServer::Refuse(QTcpSocket* socket) {
    Tell({.kind = RigctlEvent::Kind::Refused, .peer = PeerText(*socket)});
    // Gone once the line is out, or the connection broke.
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QAbstractSocket::errorOccurred, socket, &QObject::deleteLater);
    socket->write(FullLine());
    socket->disconnectFromHost();
}

void RigctlServer::Serve() {
    // A rig call may run the event loop (a modal box, say); commands that
    // come meanwhile wait for the loop below, so the rig sees one at a time.
    if (serving_) return;
    serving_ = true;
    for (bool answered = true; answered;) {
        answered = false;
        // One command of each client in turn: none waits behind another's flood.
        for (std::size_t i = 0; i < clients_.size(); ++i) {
            Client& client = *clients_[i];
            std::string command;
            std::string answer;
            if (client.gone || !client.session.RunNext(command, answer)) continue;
            answered = true;
            Tell({.kind = RigctlEvent::Kind::Exchange, .peer = client.peer, .line = command,
                  .answer = answer});
            if (client.gone) continue;  // it vanished while the rig worked
            client.socket->write(answer.data(), static_cast<qint64>(answer.size()));
            if (client.session.Closing())
                client.socket->disconnectFromHost();
            else if (client.socket->bytesToWrite() > MaxUnsent)
                Drop(client, RigctlCloseReason::NotReading);
        }
    }
    // Out now rather than at the next turn of the event loop.
    for (std::size_t i = 0; i < clients_.size(); ++i)
        if (!clients_[i]->gone && clients_[i]->socket->bytesToWrite() > 0) clients_[i]->socket->flush();
    serving_ = false;
    Sweep();
}

void RigctlServer::Drop(Client& client, RigctlCloseReason reason, const std::string& error) {
    if (client.gone) return;
    client.gone = true;
    client.socket->disconnect(this);
    client.socket->abort();
    client.socket->deleteLater();
    Tell({.kind = RigctlEvent::Kind::Closed, .peer = client.peer, .reason = reason, .error = error});
}

void RigctlServer::Sweep() {
    // Serve() walks the list by index; it sweeps when it is done.
    if (serving_) return;
    const auto keyed = [](const auto& client) { return client->session.Keyed(); };
    const bool keyerLeft = std::any_of(clients_.begin(), clients_.end(),
                                       [&](const auto& client) { return client->gone && keyed(client); });
    std::erase_if(clients_, [](const auto& client) { return client->gone; });
    // A transmitter nobody keys any more goes back to receive.
    if (keyerLeft && std::none_of(clients_.begin(), clients_.end(), keyed)) rig_.SetPtt(false);
}

void RigctlServer::Tell(const RigctlEvent& event) {
    if (observer_) observer_(event);
}
