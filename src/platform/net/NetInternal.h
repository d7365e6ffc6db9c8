#pragma once
// What the socket and completion-port halves of the network stand-in share. Not for use
// outside src/platform/net.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/net/CompletionPort.h"
#include "platform/net/Socket.h"

namespace plat {

struct CompletionEntry {
    uint32_t bytes = 0;
    uintptr_t key = 0;
    Overlapped* ov = nullptr;
    uint32_t error = 0;
};

// Arrivals are watched by the threads that wait on the port: a waiting thread sleeps in
// epoll itself, reads what arrived and finishes the receive right there, and takes its
// completion without handing it to another thread. Room to send is watched by the port's
// own thread, in an epoll of its own, so a send that waits for the peer goes out even
// while no thread waits on the port.
struct CompletionPort::Core {
    ~Core();

    std::mutex mutex;
    std::deque<CompletionEntry> queue;
    bool closed = false;
    // Threads inside epoll_wait in Get, which a queued completion must wake.
    std::atomic<int> waiters{0};

    int epollFd = -1;      // arrivals, wake-ups and the close, for the waiting threads
    int sendEpollFd = -1;  // room to send and the close, for the port's thread
    int wakeFd = -1;       // edge-triggered: wakes one waiting thread per write
    int closeFd = -1;      // level-triggered, written once: wakes every thread for good
    std::thread sender;

    // Queues a completion unless the port is closed (then it is dropped).
    bool Enqueue(const CompletionEntry& e);
    // Wakes one thread that waits on the port.
    void WakeOne();
    // Whether the port's thread watches a socket for room to send: only while a send waits
    // for it, else every acknowledgement would wake it.
    void Watch(int fd, SOCKET id, bool writable);
    // Has the waiting threads watch a socket for one arrival (or its failure): a receive
    // waits for it. One thread is woken for it, and nobody for arrivals that no receive
    // waits for yet (the next receive reads those at once).
    void WatchArrival(int fd, SOCKET id);
    void Sender();
};

namespace net_detail {

// One pending overlapped operation.
struct PendingOp {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    uint32_t done = 0;  // sends: bytes already out
    Overlapped* ov = nullptr;
};

// The two directions of a socket work under locks of their own, so a send that the system
// takes its time over never holds up a receive. The descriptor, the port and the key
// change only with all three locks held, so either direction's lock keeps them steady.
struct SocketState {
    std::mutex mutex;  // descriptor, port, key, blocking users
    std::mutex recvMutex;
    std::mutex sendMutex;

    int fd = -1;
    SOCKET id = kInvalidSocket;

    std::shared_ptr<CompletionPort::Core> port;
    uintptr_t key = 0;

    // Bytes read from the system ahead of the receives that asked for them: a receive takes
    // what it asked for and the rest serves the next one without another system call.
    std::vector<uint8_t> ahead;
    size_t aheadPos = 0;
    size_t aheadLen = 0;
    bool peerClosed = false;
    std::deque<PendingOp> recvs;

    std::deque<PendingOp> sends;
    bool watchingWritable = false;  // under sendMutex
    bool watchingArrival = false;   // under recvMutex

    // The connection failed with this; later operations fail with it.
    std::atomic<uint32_t> error{0};

    // Threads inside a blocking call on the descriptor; closing waits until they left.
    int busy = 0;
    std::condition_variable idle;
};

std::shared_ptr<SocketState> FindSocket(SOCKET s);
// Runs the pending operations of one direction of a socket that epoll saw become ready.
void OnSocketReady(SOCKET s, uint32_t events, bool send);
// The WinSock error for an errno value of a socket call.
uint32_t WsaErrorFromErrno(int err);

}  // namespace net_detail
}  // namespace plat
