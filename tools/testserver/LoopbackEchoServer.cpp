#include "testserver/LoopbackEchoServer.h"

#include <vector>

LoopbackEchoServer::~LoopbackEchoServer() { Stop(); }

bool LoopbackEchoServer::Start() {
    listener_ = plat::CreateTcpSocket();
    if (listener_ == plat::kInvalidSocket) return false;
    plat::SockAddrIn at;
    at.addr = plat::Htonl(plat::kInaddrLoopback);
    plat::SockAddrIn bound;
    if (plat::Bind(listener_, at) != 0 || plat::Listen(listener_, 4) != 0 || plat::GetSockName(listener_, &bound) != 0) {
        plat::CloseSocket(listener_);
        listener_ = plat::kInvalidSocket;
        return false;
    }
    port_ = plat::Ntohs(bound.port);
    return thread_.Start([this] { return Run(); });
}

void LoopbackEchoServer::Stop() {
    plat::SOCKET listener, connection;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        listener = listener_;
        connection = connection_;
    }
    if (connection != plat::kInvalidSocket) plat::CloseSocket(connection);
    if (listener != plat::kInvalidSocket) plat::CloseSocket(listener);
    if (thread_.Started()) thread_.Wait();
}

uint32_t LoopbackEchoServer::Run() {
    std::vector<uint8_t> buf(256 * 1024);
    for (;;) {
        const plat::SOCKET c = plat::Accept(listener_, nullptr);
        if (c == plat::kInvalidSocket) return 0;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                plat::CloseSocket(c);
                return 0;
            }
            connection_ = c;
        }
        plat::SetSockOpt(c, plat::kIpProtoTcp, plat::kTcpNoDelay, 1);
        for (;;) {
            const int n = plat::Recv(c, buf.data(), int(buf.size()));
            if (n <= 0 || plat::Send(c, buf.data(), n) != n) break;
        }
        std::lock_guard lock(mutex_);
        connection_ = plat::kInvalidSocket;
        plat::CloseSocket(c);
    }
}
