#pragma once
// An I/O completion port: a queue of completions (byte count, key, overlapped record) that
// worker threads wait on, fed by the overlapped operations of the sockets associated with
// it and by posted messages. A worker waiting on the port waits (epoll) for its sockets'
// arrivals as well and finishes their pending receives itself, so a receive costs no
// hand-over between threads. A thread of the port's own finishes sends that wait for room,
// so they go out even while no worker waits.
//
// A port is shared: the owner, the workers and every associated socket hold it, so it
// lives until the last of them lets go. Close ends it for everybody at once: waiting
// workers return, later completions are dropped, and the port's thread is stopped and
// joined.
#include <cstdint>
#include <memory>

#include "platform/net/Socket.h"
#include "platform/sync/Sync.h"

namespace plat {

constexpr uint32_t kErrorAbandonedWait = 735;  // the port was closed while waiting

class CompletionPort {
public:
    // A new port with its thread; null when the system refuses one.
    static std::shared_ptr<CompletionPort> Create();
    ~CompletionPort();
    CompletionPort(const CompletionPort&) = delete;
    CompletionPort& operator=(const CompletionPort&) = delete;

    // Associates a socket with the port: its overlapped operations complete here with
    // `key`. A socket belongs to one port; false for a second association, a closed port
    // or a handle that is not a socket.
    bool Associate(SOCKET s, uintptr_t key);
    // Queues a message; false when the port is closed. A thread that took a completion
    // from this port and has not waited again is handling it: what it queues meanwhile
    // wakes no other thread, since it takes it itself when it comes back.
    bool Post(uint32_t bytes, uintptr_t key, Overlapped* ov);
    // Takes the next completion, waiting at most `timeoutMs`, as GetQueuedCompletionStatus
    // does: true for a message or a successful operation; false with *ov set for an
    // operation that failed (its error in GetLastError: kWsaEConnReset for a reset,
    // kErrorOperationAborted for a closed socket); false with *ov null for a time-out
    // (kWaitTimeout) or a closed port (kErrorAbandonedWait).
    bool Get(uint32_t* bytes, uintptr_t* key, Overlapped** ov, uint32_t timeoutMs = kInfinite);
    void Close();
    bool IsClosed() const;

    struct Core;

private:
    explicit CompletionPort(std::shared_ptr<Core> core);
    std::shared_ptr<Core> core_;
};

}  // namespace plat
