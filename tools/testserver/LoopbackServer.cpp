/*
 * Holds the listening socket, the current connection and the server thread that Run executes on.
 * Start opens the loopback listener and launches Run. The thread passes each connection through
 * AdoptConnection and CloseConnection under mutex_, so Stop can read the connection, set
 * stopping_, close both sockets to wake a blocked Accept or Recv, and then join the thread.
 */
#include "testserver/LoopbackServer.h"

uint32_t LoopbackServer::Address() { return plat::Htonl(plat::kInaddrLoopback); }

bool LoopbackServer::Start(int receiveBufferBytes) {
    listener_ = plat::CreateTcpSocket();
    if (listener_ == plat::kInvalidSocket) return false;
    if (receiveBufferBytes > 0) plat::SetSockOpt(listener_, plat::kSolSocket, plat::kSoRcvBuf, receiveBufferBytes);
    plat::SockAddrIn at;
    at.addr = Address();
    plat::SockAddrIn bound;
    // GetSockName reads back the port the system bound; any failure closes the listener so that a
    // later Stop skips it.
    if (plat::Bind(listener_, at) != 0 || plat::Listen(listener_, 4) != 0 || plat::GetSockName(listener_, &bound) != 0) {
        plat::CloseSocket(listener_);
        listener_ = plat::kInvalidSocket;
        return false;
    }
    port_ = plat::Ntohs(bound.port);
    // port_ is set before the thread starts, so Port() holds once Start returns true.
    return thread_.Start([this] { return Run(); });
}

void LoopbackServer::Stop() {
    plat::SOCKET listener, connection;
    {
        std::lock_guard lock(mutex_);
        // Because stopping_ is set under the same lock AdoptConnection takes, a new socket is
        // either closed there or stored in time for the read below, so no connection escapes the
        // close.
        stopping_ = true;
        OnStopping();
        listener = listener_;
        connection = connection_;
    }
    // Handles are never reused, so closing one that the thread closes too does no harm.
    if (connection != plat::kInvalidSocket) plat::CloseSocket(connection);
    if (listener != plat::kInvalidSocket) plat::CloseSocket(listener);
    if (thread_.Started()) thread_.Wait();
}

bool LoopbackServer::AdoptConnection(plat::SOCKET c) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            connection_ = c;
            return true;
        }
    }
    plat::CloseSocket(c);
    return false;
}

plat::SOCKET LoopbackServer::Connection() const {
    std::lock_guard lock(mutex_);
    return connection_;
}

void LoopbackServer::CloseConnection() {
    plat::SOCKET c;
    {
        std::lock_guard lock(mutex_);
        c = connection_;
        connection_ = plat::kInvalidSocket;
    }
    if (c != plat::kInvalidSocket) plat::CloseSocket(c);
}
