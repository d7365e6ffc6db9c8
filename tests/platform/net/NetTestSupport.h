#pragma once
// A listening socket on 127.0.0.1 with a port the system chose, and a connected pair.
#include <gtest/gtest.h>

#include "platform/net/Socket.h"

struct LoopbackListener {
    LoopbackListener() {
        socket = plat::CreateTcpSocket();
        plat::SockAddrIn at;
        at.addr = plat::Htonl(plat::kInaddrLoopback);
        EXPECT_EQ(plat::Bind(socket, at), 0);
        EXPECT_EQ(plat::Listen(socket, 8), 0);
        plat::SockAddrIn bound;
        EXPECT_EQ(plat::GetSockName(socket, &bound), 0);
        address = bound;
    }
    ~LoopbackListener() { plat::CloseSocket(socket); }

    plat::SOCKET socket = plat::kInvalidSocket;
    plat::SockAddrIn address;
};

// A client connected to a listener, and the server's end of the connection.
struct LoopbackPair {
    LoopbackPair() {
        client = plat::CreateTcpSocket();
        EXPECT_EQ(plat::Connect(client, listener.address), 0);
        server = plat::Accept(listener.socket, nullptr, 5000);
        EXPECT_NE(server, plat::kInvalidSocket);
    }
    ~LoopbackPair() {
        if (client != plat::kInvalidSocket) plat::CloseSocket(client);
        if (server != plat::kInvalidSocket) plat::CloseSocket(server);
    }

    LoopbackListener listener;
    plat::SOCKET client = plat::kInvalidSocket;
    plat::SOCKET server = plat::kInvalidSocket;
};
