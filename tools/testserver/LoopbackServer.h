#pragma once
// What the loopback servers of the tests share: a listening socket on 127.0.0.1 with a port
// the system chooses, one connection at a time, a thread of their own, and a stop that
// closes both sockets (which wakes the thread's blocking calls) and joins the thread.
#include <cstdint>
#include <mutex>

#include "platform/net/Socket.h"
#include "platform/sync/Sync.h"

class LoopbackServer {
public:
    LoopbackServer() = default;
    virtual ~LoopbackServer() = default;
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Listens (with that receive buffer size, 0: the system's) and starts the thread.
    bool Start(int receiveBufferBytes = 0);
    uint16_t Port() const { return port_; }
    static uint32_t Address();  // 127.0.0.1 in network order
    void Stop();

protected:
    virtual uint32_t Run() = 0;
    // Called under the lock when a stop begins.
    virtual void OnStopping() {}
    // Makes `c` the current connection; once a stop has begun it closes `c` instead and
    // answers false.
    bool AdoptConnection(plat::SOCKET c);
    plat::SOCKET Connection() const;
    void CloseConnection();

    plat::SOCKET listener_ = plat::kInvalidSocket;
    mutable std::mutex mutex_;
    bool stopping_ = false;

private:
    plat::SOCKET connection_ = plat::kInvalidSocket;
    uint16_t port_ = 0;
    plat::Thread thread_;
};
