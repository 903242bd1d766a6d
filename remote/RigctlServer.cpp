#include "remote/RigctlServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

#include "remote/RigctlProtocol.h"

namespace {

// More than any station runs programs at once, and few enough that a flood
// of connections leaves the program the descriptors its device and its
// settings file need.
constexpr std::size_t MaxClients = 64;
// A client this far behind with its answers does not read them.
constexpr qint64 MaxUnsent = 256 * 1024;
// After the system refused a connection (out of descriptors, say), Qt stops
// accepting; it tries again after this pause.
constexpr int AcceptRetryMs = 100;

}  // namespace

struct RigctlServer::Client {
    Client(QTcpSocket* s, Rig& rig) : socket(s), session(rig) {}

    QTcpSocket* socket;  // the server's child until it is deleted
    RigctlSession session;
    RigctlLineSplitter input;  // received, not yet answered
    bool gone = false;         // closed; forgotten at the next sweep
};

RigctlServer::RigctlServer(Rig& rig, QObject* parent)
    : QObject(parent), rig_(rig), server_(new QTcpServer(this)) {
    connect(server_, &QTcpServer::newConnection, this, [this] { Accept(); });
    connect(server_, &QTcpServer::acceptError, this, [this] {
        QTimer::singleShot(AcceptRetryMs, this, [this] {
            if (server_->isListening()) server_->resumeAccepting();
        });
    });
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
    for (const auto& client : clients_) Drop(*client);
    Sweep();
}

quint16 RigctlServer::Port() const { return server_->isListening() ? server_->serverPort() : 0; }

QAbstractSocket::SocketError RigctlServer::ListenError() const { return server_->serverError(); }

void RigctlServer::SetObserver(Observer observer) { observer_ = std::move(observer); }

void RigctlServer::Accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        const auto open = std::count_if(clients_.begin(), clients_.end(),
                                        [](const auto& c) { return !c->gone; });
        if (static_cast<std::size_t>(open) >= MaxClients) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        clients_.push_back(std::make_unique<Client>(socket, rig_));
        Client* client = clients_.back().get();
        connect(socket, &QTcpSocket::readyRead, this, [this, client] {
            const QByteArray data = client->socket->readAll();
            if (!client->session.Closing()) client->input.Append({data.constData(), static_cast<std::size_t>(data.size())});
            Serve();
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, client] {
            Drop(*client);
            Sweep();
        });
        connect(socket, &QAbstractSocket::errorOccurred, this,
                [this, client](QAbstractSocket::SocketError error) {
                    // The peer's close ends in `disconnected` once the answers are out.
                    if (error == QAbstractSocket::RemoteHostClosedError) return;
                    Drop(*client);
                    Sweep();
                });
    }
}

void RigctlServer::Serve() {
    // A rig call may run the event loop (a modal box, say); lines that come
    // meanwhile wait for the loop below, so the rig sees one at a time.
    if (serving_) return;
    serving_ = true;
    for (bool answered = true; answered;) {
        answered = false;
        // One line of each client in turn: none waits behind another's flood.
        for (std::size_t i = 0; i < clients_.size(); ++i) {
            Client& client = *clients_[i];
            std::string line;
            if (client.gone || client.session.Closing() || !client.input.NextLine(line)) continue;
            answered = true;
            const std::string answer = client.session.HandleLine(line);
            if (observer_) observer_(line, answer);
            if (client.gone) continue;  // it vanished while the rig worked
            client.socket->write(answer.data(), static_cast<qint64>(answer.size()));
            if (client.session.Closing())
                client.socket->disconnectFromHost();
            else if (client.socket->bytesToWrite() > MaxUnsent)
                Drop(client);
        }
    }
    // Out now rather than at the next turn of the event loop.
    for (std::size_t i = 0; i < clients_.size(); ++i)
        if (!clients_[i]->gone && clients_[i]->socket->bytesToWrite() > 0) clients_[i]->socket->flush();
    serving_ = false;
    Sweep();
}

void RigctlServer::Drop(Client& client) {
    if (client.gone) return;
    client.gone = true;
    client.socket->disconnect(this);
    client.socket->abort();
    client.socket->deleteLater();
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
