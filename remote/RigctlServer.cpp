#include "remote/RigctlServer.h"

#include <QHostAddress>
#include <QTcpServer>

RigctlServer::RigctlServer(Rig& rig, QObject* parent)
    : QObject(parent), rig_(rig), server_(new QTcpServer(this)) {}

RigctlServer::~RigctlServer() = default;

bool RigctlServer::Listen(const QHostAddress&, quint16, std::string& error) {
    error = "not yet";
    return false;
}

void RigctlServer::Close() {}

quint16 RigctlServer::Port() const { return 0; }

void RigctlServer::Accept() {}
