/*
 * Echoes each received chunk back on one connection at a time, until the client closes or a send
 * falls short.
 */
#include "testserver/LoopbackEchoServer.h"

#include <vector>

uint32_t LoopbackEchoServer::Run() {
    std::vector<uint8_t> buf(256 * 1024);
    for (;;) {
        const plat::SOCKET c = plat::Accept(listener_, nullptr);
        if (c == plat::kInvalidSocket) return 0;
        // Once a stop has begun, AdoptConnection has already closed c, and the thread ends.
        if (!AdoptConnection(c)) return 0;
        plat::SetSockOpt(c, plat::kIpProtoTcp, plat::kTcpNoDelay, 1);
        for (;;) {
            const int n = plat::Recv(c, buf.data(), int(buf.size()));
            if (n <= 0 || plat::Send(c, buf.data(), n) != n) break;
        }
        CloseConnection();
    }
}
