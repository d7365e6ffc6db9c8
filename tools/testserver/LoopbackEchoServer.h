#pragma once
// A bare byte echo on 127.0.0.1: every byte a client sends comes back unchanged, one
// connection after another. Because the socket key stream starts at the same position
// both ways, a client's enciphered packets come back as valid packets for it, so the same
// echo serves the game socket and a bare socket in a benchmark.
#include <cstdint>
#include <mutex>

#include "platform/net/Socket.h"
#include "platform/sync/Sync.h"

class LoopbackEchoServer {
public:
    LoopbackEchoServer() = default;
    ~LoopbackEchoServer();
    LoopbackEchoServer(const LoopbackEchoServer&) = delete;
    LoopbackEchoServer& operator=(const LoopbackEchoServer&) = delete;

    bool Start();
    uint16_t Port() const { return port_; }
    void Stop();

private:
    uint32_t Run();

    plat::SOCKET listener_ = plat::kInvalidSocket;
    plat::SOCKET connection_ = plat::kInvalidSocket;
    uint16_t port_ = 0;
    plat::Thread thread_;
    std::mutex mutex_;
    bool stopping_ = false;
};
