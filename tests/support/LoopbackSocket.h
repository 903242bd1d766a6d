#pragma once
// A TCP client or listener on the loopback address, for the tests of the
// rig-control servers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

// A TCP socket on the loopback address, closed when it goes.
class LoopbackSocket {
public:
    LoopbackSocket() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {}
    ~LoopbackSocket() { ::close(fd_); }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    bool Connect(int port) {
        const sockaddr_in address = At(port);
        return ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    // Listens on `port` (0: one the system picks); returns it, or -1.
    int Listen(int port = 0) {
        sockaddr_in address = At(port);
        socklen_t size = sizeof address;
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
            ::listen(fd_, 1) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return -1;
        return ntohs(address.sin_port);
    }
    void Send(const std::string& text) {
        EXPECT_EQ(::send(fd_, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    }
    // What came so far, without waiting; `closed` once the peer has closed.
    std::string Received() {
        char buffer[4096];
        ssize_t size = 0;
        while ((size = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) received_.append(buffer, size);
        if (size == 0) closed = true;
        return received_;
    }
    int LocalPort() const {
        sockaddr_in address{};
        socklen_t size = sizeof address;
        return ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0 ? ntohs(address.sin_port)
                                                                                     : -1;
    }

    bool closed = false;

private:
    static sockaddr_in At(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    int fd_;
    std::string received_;
};
