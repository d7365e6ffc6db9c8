#pragma once
// A bare byte echo on 127.0.0.1: every byte a client sends comes back unchanged, one
// connection after another. Because the socket key stream starts at the same position
// both ways, a client's enciphered packets come back as valid packets for it, so the same
// echo serves the game socket and a bare socket in a benchmark.
#include "testserver/LoopbackServer.h"

class LoopbackEchoServer : public LoopbackServer {
public:
    ~LoopbackEchoServer() override { Stop(); }

private:
    uint32_t Run() override;
};
