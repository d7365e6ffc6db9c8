/*
 * Implements the WinSock-style socket calls over non-blocking POSIX sockets. A process-wide table
 * maps each handle to a shared SocketState, and every call looks the state up, takes the lock it
 * needs and checks that the descriptor is still open, because CloseSocket unregisters a socket
 * first and closes its descriptor only later. The blocking calls register through BlockingUse and
 * wait with poll, so CloseSocket can shut them down and wait until they leave. WSASend and WSARecv
 * try their operation at once; if it cannot finish, they queue a PendingOp and ask the completion
 * port to watch the descriptor, and OnSocketReady later runs the queue and enqueues the
 * completions. A connection's failure is kept in the state's error, so every later operation
 * reports it.
 */
#include "platform/net/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "platform/net/NetInternal.h"
#include "platform/process/LastError.h"
#include "platform/time/Clock.h"

namespace plat {
namespace net_detail {
namespace {

// Size of the read-ahead buffer. It is allocated on the first overlapped receive that has to call
// the system, and one recv fills up to this many bytes, which can then serve several small
// receives.
constexpr size_t kReadAheadBytes = 64 * 1024;
constexpr uint32_t kWsaENoProtoOpt = 10042;

// Handles come from a counter that only grows, starting at `next`, so a closed handle is never
// handed out again and a stale one finds nothing (kWsaENotSock).
struct SocketTable {
    std::mutex mutex;
    std::unordered_map<SOCKET, std::shared_ptr<SocketState>> sockets;
    SOCKET next = 0x100;
};

// Never destroyed: sockets may still be closed by other threads while the process ends.
SocketTable& Table() {
    // A function-local static is initialised only once, even when several threads make the first
    // call at the same time.
    static SocketTable* table = new SocketTable;
    return *table;
}

// The state is complete before it enters the table, so FindSocket never returns a half-made
// socket. From here on the descriptor belongs to the table, and CloseSocket closes it.
SOCKET Register(int fd) {
    auto st = std::make_shared<SocketState>();
    st->fd = fd;
    SocketTable& t = Table();
    std::lock_guard lock(t.mutex);
    st->id = t.next++;
    t.sockets.emplace(st->id, st);
    return st->id;
}

// Removing the handle first makes later lookups fail with kWsaENotSock. Threads that already hold
// the shared_ptr keep the state alive until they let go.
std::shared_ptr<SocketState> Unregister(SOCKET s) {
    SocketTable& t = Table();
    std::lock_guard lock(t.mutex);
    auto it = t.sockets.find(s);
    if (it == t.sockets.end()) return nullptr;
    std::shared_ptr<SocketState> st = std::move(it->second);
    t.sockets.erase(it);
    return st;
}

// Lets a call fail in one statement, as in `return Fail(kWsaEInval);`, setting the thread's last
// error on the way.
int Fail(uint32_t error) {
    SetLastError(error);
    return kSocketError;
}

// SockAddrIn already holds port and address in network order, so they are copied without
// conversion.
sockaddr_in ToNative(const SockAddrIn& a) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = a.port;
    sa.sin_addr.s_addr = a.addr;
    return sa;
}

// Milliseconds left before `deadline`, for poll; -1 waits without end.
int MsLeft(uint32_t timeoutMs, std::chrono::steady_clock::time_point deadline) {
    // Example: with the deadline 2.3 ms away, ceil gives 3, so poll never returns before the
    // deadline; a deadline already passed gives 0, a poll that does not wait.
    if (timeoutMs == kInfinite) return -1;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return 0;
    // Rounded up so a wait never ends before its deadline; clamped to what poll takes.
    const int64_t ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return int(std::min<int64_t>(ms, std::numeric_limits<int>::max()));
}

std::chrono::steady_clock::time_point Deadline(uint32_t timeoutMs) {
    // For kInfinite the deadline is simply now; it is never read, because MsLeft answers -1 for
    // kInfinite before looking at it.
    return std::chrono::steady_clock::now() +
           std::chrono::milliseconds(timeoutMs == kInfinite ? 0 : timeoutMs);
}

// Waits for `events` on fd; 1 ready, 0 time-out, -1 error (errno set).
int WaitFor(int fd, short events, uint32_t timeoutMs, std::chrono::steady_clock::time_point deadline) {
    // After EINTR the remaining time is computed again from the same deadline, so signals do not
    // stretch the wait.
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, MsLeft(timeoutMs, deadline));
        if (r < 0 && errno == EINTR) continue;
        return r;
    }
}

// A blocking call works on the descriptor without holding the socket's lock; CloseSocket
// shuts the connection down to wake it and closes the descriptor only after it left.
class BlockingUse {
public:
    // For an unknown or already closed handle fd_ stays -1: the destructor then does nothing, and
    // callers fail with kWsaENotSock. busy is counted under the same lock that CloseSocket reads
    // it and clears fd under, so either the closer sees this user or this user sees fd -1.
    explicit BlockingUse(SOCKET s) : st_(FindSocket(s)) {
        if (!st_) return;
        std::lock_guard lock(st_->mutex);
        if (st_->fd < 0) return;
        fd_ = st_->fd;
        ++st_->busy;
    }
    ~BlockingUse() {
        if (fd_ < 0) return;
        std::lock_guard lock(st_->mutex);
        // The waiter is notified only when the last blocking user leaves, which is exactly what
        // CloseSocket's wait predicate checks for.
        if (--st_->busy == 0) st_->idle.notify_all();
    }
    BlockingUse(const BlockingUse&) = delete;
    BlockingUse& operator=(const BlockingUse&) = delete;
    int fd() const { return fd_; }
    SocketState& state() { return *st_; }

private:
    std::shared_ptr<SocketState> st_;
    int fd_ = -1;
};

// Done: the operation finished and op.done holds its count. NotYet: the system would block and the
// operation stays queued. Failed: *error is set.
enum class Attempt { Done, NotYet, Failed };

// Receive: from the bytes read ahead first, else one system call that reads as much as has
// arrived. The socket's lock is held.
Attempt TryRecv(SocketState& st, PendingOp& op, uint32_t* error) {
    // Buffered bytes come before end-of-stream and before the stored error, so data that arrived
    // before a close or a failure is still delivered. Example: with 100 bytes ahead, a 60-byte
    // receive gets 60 and the next receive gets the remaining 40.
    if (st.aheadPos < st.aheadLen) {
        const size_t n = std::min<size_t>(op.length, st.aheadLen - st.aheadPos);
        std::memcpy(op.data, st.ahead.data() + st.aheadPos, n);
        st.aheadPos += n;
        op.done = uint32_t(n);
        return Attempt::Done;
    }
    if (st.peerClosed) {
        op.done = 0;
        return Attempt::Done;
    }
    if (const uint32_t failed = st.error.load()) {
        *error = failed;
        return Attempt::Failed;
    }
    // The buffer is allocated lazily, so a socket that never receives overlapped costs no 64 KiB.
    if (st.ahead.empty()) st.ahead.resize(kReadAheadBytes);
    for (;;) {
        const ssize_t r = ::recv(st.fd, st.ahead.data(), st.ahead.size(), 0);
        if (r > 0) {
            st.aheadPos = 0;
            st.aheadLen = size_t(r);
            // After a refill the call goes back through the first branch and copies; it recurses
            // only once, since aheadLen is now above zero.
            return TryRecv(st, op, error);
        }
        if (r == 0) {
            // The kernel reports a reset once, to whichever call comes first: when a send on
            // another thread took it, this receive sees a plain end of stream. A connection
            // that a reset ended is fully closed, where one the peer ended in order is not, so
            // the receive fails with the reset as a pending one does.
            if (const uint32_t failed = st.error.load()) {
                *error = failed;
                return Attempt::Failed;
            }
            tcp_info info{};
            socklen_t size = sizeof info;
            if (::getsockopt(st.fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && info.tcpi_state == TCP_CLOSE) {
                *error = kWsaEConnReset;
                st.error = *error;
                return Attempt::Failed;
            }
            // peerClosed is sticky: every later receive completes with 0 bytes and makes no system
            // call.
            st.peerClosed = true;
            op.done = 0;
            return Attempt::Done;
        }
        if (errno == EINTR) continue;
        // NotYet leaves the read-ahead empty; the operation waits until epoll reports an arrival.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Attempt::NotYet;
        *error = WsaErrorFromErrno(errno);
        st.error = *error;
        return Attempt::Failed;
    }
}

// Progress is kept in op.done, so after NotYet the next attempt resumes where this one stopped.
// Example: for a 100-byte send the system takes 70, giving done 70 and NotYet; later only the
// remaining 30 are sent. A return of 0 counts as EPIPE, which maps to kWsaEConnReset.
Attempt TrySend(SocketState& st, PendingOp& op, uint32_t* error) {
    if (const uint32_t failed = st.error.load()) {
        *error = failed;
        return Attempt::Failed;
    }
    while (op.done < op.length) {
        const ssize_t r = ::send(st.fd, op.data + op.done, op.length - op.done, MSG_NOSIGNAL);
        if (r > 0) {
            op.done += uint32_t(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Attempt::NotYet;
        *error = WsaErrorFromErrno(r < 0 ? errno : EPIPE);
        st.error = *error;
        return Attempt::Failed;
    }
    return Attempt::Done;
}

// A failed operation carries 0 bytes and the error; the key is the socket's current one. The
// caller must have checked that st.port is set.
void Complete(SocketState& st, const PendingOp& op, Attempt a, uint32_t error) {
    CompletionEntry e;
    e.bytes = a == Attempt::Done ? op.done : 0;
    e.key = st.key;
    e.ov = op.ov;
    e.error = a == Attempt::Done ? 0 : error;
    st.port->Enqueue(e);
}

// Starts an overlapped operation: at once when nothing is queued before it and the system
// takes it, else it waits until epoll finds the socket ready.
int StartOverlapped(SOCKET s, uint8_t* data, uint32_t length, uint32_t* done, Overlapped* ov,
                    bool send) {
    std::shared_ptr<SocketState> st = FindSocket(s);
    if (!st) return Fail(kWsaENotSock);
    // Arguments are checked before any lock is taken; a send reports kWsaEFault and a receive
    // reports kWsaEInval.
    if (!data || !ov || length == 0) return Fail(send ? kWsaEFault : kWsaEInval);
    std::lock_guard lock(send ? st->sendMutex : st->recvMutex);
    if (st->fd < 0) return Fail(kWsaENotSock);
    if (!st->port) return Fail(kWsaEInval);
    std::deque<PendingOp>& queue = send ? st->sends : st->recvs;
    PendingOp op{data, length, 0, ov};
    // An operation is tried at once only when none is queued ahead of it. Otherwise a send could
    // put its bytes out before those of earlier sends, or a receive could take data meant for an
    // earlier receive.
    if (queue.empty()) {
        uint32_t error = 0;
        const Attempt a = send ? TrySend(*st, op, &error) : TryRecv(*st, op, &error);
        if (a == Attempt::Failed) return Fail(error);
        // Even when the operation finishes at once, its completion is queued, and *done also gets
        // the count.
        if (a == Attempt::Done) {
            Complete(*st, op, a, 0);
            if (done) *done = op.done;
            return 0;
        }
    }
    queue.push_back(op);
    // Each direction arms its watch only once per run of waiting operations; the flags are read
    // and written under that direction's lock, so two queued operations never register twice.
    if (send && !st->watchingWritable) {
        st->watchingWritable = true;
        st->port->Watch(st->fd, st->id, true);
    } else if (!send && !st->watchingArrival) {
        st->watchingArrival = true;
        st->port->WatchArrival(st->fd, st->id);
    }
    return Fail(kWsaIoPending);
}

}  // namespace

// The returned owner keeps the state alive through a concurrent CloseSocket, but the descriptor
// may already be closed: callers check fd under a lock.
std::shared_ptr<SocketState> FindSocket(SOCKET s) {
    SocketTable& t = Table();
    std::lock_guard lock(t.mutex);
    auto it = t.sockets.find(s);
    return it == t.sockets.end() ? nullptr : it->second;
}

namespace {

// Finishes the pending operations of one direction in order, up to the first the system
// cannot take yet. The direction's lock is held.
void RunPending(SocketState& st, bool send) {
    // Stops at the first NotYet, so operations finish in the order they were started. A Failed one
    // is completed and the next is tried; since a failure is stored in st.error, each later one
    // fails with it too, and the queue drains.
    std::deque<PendingOp>& queue = send ? st.sends : st.recvs;
    while (!queue.empty()) {
        uint32_t error = 0;
        const Attempt a = send ? TrySend(st, queue.front(), &error) : TryRecv(st, queue.front(), &error);
        if (a == Attempt::NotYet) break;
        Complete(st, queue.front(), a, error);
        queue.pop_front();
    }
}

}  // namespace

void OnSocketReady(SOCKET s, uint32_t events, bool send) {
    std::shared_ptr<SocketState> st = FindSocket(s);
    if (!st) return;
    // Only the send side looks at `failed`; on the receive side an error or hang-up shows up in
    // the recv call itself.
    const bool failed = events & (EPOLLERR | EPOLLHUP);
    if (!send) {
        std::lock_guard lock(st->recvMutex);
        if (st->fd < 0 || !st->port) return;
        // The watch fired once and is off until a receive that has to wait arms it again.
        st->watchingArrival = false;
        RunPending(*st, false);
        if (!st->recvs.empty()) {
            st->watchingArrival = true;
            st->port->WatchArrival(st->fd, st->id);
        }
        return;
    }
    // A send-side wake-up that carries neither room to send nor an error has nothing to finish.
    if (!failed && !(events & EPOLLOUT)) return;
    std::lock_guard lock(st->sendMutex);
    if (st->fd < 0 || !st->port) return;
    RunPending(*st, true);
    // Once the sends drain, the writable watch is dropped; a later send that has to wait arms it
    // again in StartOverlapped.
    if (st->sends.empty() && st->watchingWritable) {
        st->watchingWritable = false;
        st->port->Watch(st->fd, st->id, false);
    }
}

uint32_t WsaErrorFromErrno(int err) {
    // EPIPE maps to a reset as ECONNRESET does; any errno not listed becomes kWsaEInval.
    switch (err) {
    case ECONNRESET:
    case EPIPE: return kWsaEConnReset;
    case ECONNREFUSED: return kWsaEConnRefused;
    case ETIMEDOUT: return kWsaETimedOut;
    case ECONNABORTED: return kWsaEConnAborted;
    case ENOTCONN: return kWsaENotConn;
    case EISCONN: return kWsaEIsConn;
    case EADDRINUSE: return kWsaEAddrInUse;
    case EADDRNOTAVAIL: return kWsaEAddrNotAvail;
    case ENETUNREACH: return kWsaENetUnreach;
    case EHOSTUNREACH: return kWsaEHostUnreach;
    case EMFILE:
    case ENFILE: return kWsaEMFile;
    case ENOBUFS:
    case ENOMEM: return kWsaENoBufs;
    case EAGAIN: return kWsaEWouldBlock;
    case EBADF:
    case ENOTSOCK: return kWsaENotSock;
    case EFAULT: return kWsaEFault;
    default: return kWsaEInval;
    }
}

}  // namespace net_detail

using namespace net_detail;

namespace {
std::atomic<int> g_startups{0};
}

// Only counts; nothing is set up.
int WSAStartup(uint16_t) {
    ++g_startups;
    return 0;
}

int WSACleanup() {
    int n = g_startups.load();
    // Decrements but never below zero, so an unpaired cleanup leaves 0. On failure
    // compare_exchange_weak reloads n, so the loop retries with the current count.
    while (n > 0 && !g_startups.compare_exchange_weak(n, n - 1)) {
    }
    return 0;
}

int WSAStartupCount() { return g_startups.load(); }
uint32_t WSAGetLastError() { return GetLastError(); }

uint16_t Htons(uint16_t v) { return htons(v); }
uint16_t Ntohs(uint16_t v) { return ntohs(v); }
uint32_t Htonl(uint32_t v) { return htonl(v); }

int GetHostName(char* name, int length) {
    char buf[256] = {};
    // The buffer is zeroed and gethostname gets one byte less than its size, so the text always
    // ends in a terminator, even when it was cut short.
    if (::gethostname(buf, sizeof buf - 1) != 0) return Fail(WsaErrorFromErrno(errno));
    const size_t n = std::strlen(buf);
    // The caller's buffer must fit the name and its terminator: the name "host" needs a length of
    // 5.
    if (!name || length < 0 || size_t(length) < n + 1) return Fail(kWsaEFault);
    std::memcpy(name, buf, n + 1);
    return 0;
}

SOCKET CreateTcpSocket() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        SetLastError(WsaErrorFromErrno(errno));
        return kInvalidSocket;
    }
    return Register(fd);
}

uint32_t InetAddr(const char* text) {
    if (!text) return kInaddrNone;
    uint32_t parts[4] = {};
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (*p != '.') return kInaddrNone;
            ++p;
        }
        if (*p < '0' || *p > '9') return kInaddrNone;
        uint32_t v = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + uint32_t(*p++ - '0');
            if (++digits > 3 || v > 255) return kInaddrNone;
        }
        parts[i] = v;
    }
    if (*p != '\0') return kInaddrNone;
    return Htonl(parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3]);
}

int Connect(SOCKET s, const SockAddrIn& to, uint32_t timeoutMs) {
    BlockingUse use(s);
    if (use.fd() < 0) return Fail(kWsaENotSock);
    if (to.family != kAfInet) return Fail(kWsaEInval);
    const sockaddr_in sa = ToNative(to);
    if (::connect(use.fd(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return 0;
    // On a non-blocking socket connect returns EINPROGRESS. POLLOUT then means the attempt ended
    // either way, and SO_ERROR below tells which.
    if (errno != EINPROGRESS) return Fail(WsaErrorFromErrno(errno));
    // The wait is measured on the platform clock, so a test that drives the clock sees the
    // connect give up without waiting the time itself; the system is polled in short slices.
    constexpr int kSliceMs = 10;
    const uint32_t start = TimeGetTime();
    for (;;) {
        pollfd p{use.fd(), POLLOUT, 0};
        const int r = ::poll(&p, 1, kSliceMs);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return Fail(WsaErrorFromErrno(errno));
        if (r > 0) break;
        // The subtraction is unsigned 32-bit, so it stays right when the millisecond clock wraps
        // between start and now.
        if (timeoutMs != kInfinite && TimeGetTime() - start >= timeoutMs) return Fail(kWsaETimedOut);
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(use.fd(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err == ECONNRESET) {
        // A reset is only ever sent on a connection that was made (a refusal is
        // ECONNREFUSED): the connect succeeded and the peer reset it at once. Windows tells
        // the next operation, not the connect; reading the error cleared it, so it is kept.
        use.state().error = kWsaEConnReset;
        return 0;
    }
    return err ? Fail(WsaErrorFromErrno(err)) : 0;
}

int SetSockOpt(SOCKET s, int level, int name, int value) {
    std::shared_ptr<SocketState> st = FindSocket(s);
    if (!st) return Fail(kWsaENotSock);
    std::lock_guard lock(st->mutex);
    if (st->fd < 0) return Fail(kWsaENotSock);
    int nativeLevel = 0, nativeName = 0;
    // Only the buffer sizes and TCP_NODELAY are mapped; any other option fails with
    // kWsaENoProtoOpt. The socket's lock keeps CloseSocket from closing the descriptor during the
    // call.
    if (level == kSolSocket && (name == kSoSndBuf || name == kSoRcvBuf)) {
        // Size 0 asks the original platform to send and receive straight from the caller's
        // buffers; here the system's own buffering stays, which behaves the same.
        if (value == 0) return 0;
        nativeLevel = SOL_SOCKET;
        nativeName = name == kSoSndBuf ? SO_SNDBUF : SO_RCVBUF;
    } else if (level == kIpProtoTcp && name == kTcpNoDelay) {
        nativeLevel = IPPROTO_TCP;
        nativeName = TCP_NODELAY;
    } else {
        return Fail(kWsaENoProtoOpt);
    }
    if (::setsockopt(st->fd, nativeLevel, nativeName, &value, sizeof value) != 0)
        return Fail(WsaErrorFromErrno(errno));
    return 0;
}

int SetLinger(SOCKET s, bool on, uint16_t seconds) {
    std::shared_ptr<SocketState> st = FindSocket(s);
    if (!st) return Fail(kWsaENotSock);
    std::lock_guard lock(st->mutex);
    if (st->fd < 0) return Fail(kWsaENotSock);
    // The seconds go into l_linger unchanged; on with 0 makes close reset the connection.
    linger l{on ? 1 : 0, seconds};
    if (::setsockopt(st->fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0)
        return Fail(WsaErrorFromErrno(errno));
    return 0;
}

int Bind(SOCKET s, const SockAddrIn& at) {
    std::shared_ptr<SocketState> st = FindSocket(s);
    if (!st) return Fail(kWsaENotSock);
    std::lock_guard lock(st->mutex);
    if (st->fd < 0) return Fail(kWsaENotSock);
    if (at.family != kAfInet) return Fail(kWsaEInval);
    const sockaddr_in sa = ToNative(at);
    if (::bind(st->fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0)
        return Fail(WsaErrorFromErrno(errno));
    return 0;
}

int Listen(SOCKET s, int backlog) {
    std::shared_ptr<SocketState> st = FindSocket(s);
    if (!st) return Fail(kWsaENotSock);
    std::lock_guard lock(st->mutex);
    if (st->fd < 0) return Fail(kWsaENotSock);
    if (::listen(st->fd, backlog) != 0) return Fail(WsaErrorFromErrno(errno));
    return 0;
}

int GetSockName(SOCKET s, SockAddrIn* out) {
    std::shared_ptr<SocketState> st = FindSocket(s);
    if (!st) return Fail(kWsaENotSock);
    if (!out) return Fail(kWsaEFault);
    std::lock_guard lock(st->mutex);
    if (st->fd < 0) return Fail(kWsaENotSock);
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(st->fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return Fail(WsaErrorFromErrno(errno));
    *out = SockAddrIn{};
    out->port = sa.sin_port;
    out->addr = sa.sin_addr.s_addr;
    return 0;
}

SOCKET Accept(SOCKET listener, SockAddrIn* peer, uint32_t timeoutMs) {
    BlockingUse use(listener);
    if (use.fd() < 0) {
        SetLastError(kWsaENotSock);
        return kInvalidSocket;
    }
    const auto deadline = Deadline(timeoutMs);
    for (;;) {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        // The accepted socket is non-blocking and close-on-exec as well, and gets a fresh handle
        // from Register.
        const int fd = ::accept4(use.fd(), reinterpret_cast<sockaddr*>(&sa), &len,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            if (peer) {
                *peer = SockAddrIn{};
                peer->port = sa.sin_port;
                peer->addr = sa.sin_addr.s_addr;
            }
            return Register(fd);
        }
        // ECONNABORTED means a connection ended before it was accepted; it is skipped and the wait
        // for the next one goes on.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            SetLastError(WsaErrorFromErrno(errno));
            return kInvalidSocket;
        }
        const int r = WaitFor(use.fd(), POLLIN, timeoutMs, deadline);
        if (r == 0) {
            SetLastError(kWsaETimedOut);
            return kInvalidSocket;
        }
        if (r < 0) {
            SetLastError(WsaErrorFromErrno(errno));
            return kInvalidSocket;
        }
    }
}

int Send(SOCKET s, const void* data, int length, uint32_t timeoutMs) {
    BlockingUse use(s);
    if (use.fd() < 0) return Fail(kWsaENotSock);
    if (length < 0 || (!data && length > 0)) return Fail(kWsaEFault);
    if (const uint32_t failed = use.state().error.load()) return Fail(failed);
    // One deadline covers every wait for room, so the time-out bounds the whole call, not each
    // chunk.
    const auto deadline = Deadline(timeoutMs);
    const auto* p = static_cast<const uint8_t*>(data);
    int sent = 0;
    while (sent < length) {
        const ssize_t r = ::send(use.fd(), p + sent, size_t(length - sent), MSG_NOSIGNAL);
        if (r > 0) {
            sent += int(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const int w = WaitFor(use.fd(), POLLOUT, timeoutMs, deadline);
            if (w == 0) return Fail(kWsaETimedOut);
            if (w < 0) return Fail(WsaErrorFromErrno(errno));
            continue;
        }
        if (r < 0 && errno == ECONNRESET) use.state().error = kWsaEConnReset;  // reported once
        return Fail(WsaErrorFromErrno(r < 0 ? errno : EPIPE));
    }
    return sent;
}

int SendNowSignalSafe(SOCKET s, const void* data, int length) {
    if (length <= 0 || !data) return kSocketError;
    SocketTable& t = Table();
    // The table's lock keeps the socket's state alive; its send lock keeps the descriptor.
    std::unique_lock table(t.mutex, std::try_to_lock);
    if (!table.owns_lock()) return kSocketError;
    auto it = t.sockets.find(s);
    if (it == t.sockets.end()) return kSocketError;
    SocketState& st = *it->second;
    std::unique_lock send(st.sendMutex, std::try_to_lock);
    // A partial count is returned as it stands: MSG_DONTWAIT sends what fits now and waits for
    // nothing.
    if (!send.owns_lock() || st.fd < 0 || !st.sends.empty()) return kSocketError;
    ssize_t r;
    do {
        r = ::send(st.fd, data, size_t(length), MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (r < 0 && errno == EINTR);
    return r < 0 ? kSocketError : int(r);
}

int Recv(SOCKET s, void* data, int length, uint32_t timeoutMs) {
    BlockingUse use(s);
    if (use.fd() < 0) return Fail(kWsaENotSock);
    if (length <= 0 || !data) return Fail(kWsaEFault);
    {
        SocketState& st = use.state();
        std::lock_guard lock(st.recvMutex);
        if (st.aheadPos < st.aheadLen) {
            const size_t n = std::min<size_t>(size_t(length), st.aheadLen - st.aheadPos);
            std::memcpy(data, st.ahead.data() + st.aheadPos, n);
            st.aheadPos += n;
            return int(n);
        }
        if (st.peerClosed) return 0;
        if (const uint32_t failed = st.error.load()) return Fail(failed);
    }
    const auto deadline = Deadline(timeoutMs);
    for (;;) {
        const ssize_t r = ::recv(use.fd(), data, size_t(length), 0);
        // 0 is the peer's orderly close and is passed to the caller as it is.
        if (r >= 0) return int(r);
        if (errno == EINTR) continue;
        if (errno == ECONNRESET) {
            // Reported by the system once: kept for the operations after this one.
            use.state().error = kWsaEConnReset;
            return Fail(kWsaEConnReset);
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) return Fail(WsaErrorFromErrno(errno));
        const int w = WaitFor(use.fd(), POLLIN, timeoutMs, deadline);
        if (w == 0) return Fail(kWsaETimedOut);
        if (w < 0) return Fail(WsaErrorFromErrno(errno));
    }
}

int Shutdown(SOCKET s, int how) {
    std::shared_ptr<SocketState> st = FindSocket(s);
    if (!st) return Fail(kWsaENotSock);
    std::lock_guard lock(st->mutex);
    if (st->fd < 0) return Fail(kWsaENotSock);
    const int native = how == kSdReceive ? SHUT_RD : how == kSdSend ? SHUT_WR : SHUT_RDWR;
    if (how < kSdReceive || how > kSdBoth) return Fail(kWsaEInval);
    if (::shutdown(st->fd, native) != 0) return Fail(WsaErrorFromErrno(errno));
    return 0;
}

// Steps, in order: unregister, wake and wait for the blocking users, then take both direction
// locks, so no overlapped attempt or OnSocketReady is in the middle of a call. The lock order is
// the state's mutex first, then the directions, and all three stay held until the end.
int CloseSocket(SOCKET s) {
    std::shared_ptr<SocketState> st = Unregister(s);
    if (!st) return Fail(kWsaENotSock);
    std::unique_lock lock(st->mutex);
    if (st->busy > 0) {
        // Wakes the blocking calls that still use the descriptor, then waits for them.
        ::shutdown(st->fd, SHUT_RDWR);
        st->idle.wait(lock, [&] { return st->busy == 0; });
    }
    std::scoped_lock directions(st->recvMutex, st->sendMutex);
    ::close(st->fd);
    // fd is set to -1 under all three locks, so a direction that takes its lock later sees the
    // socket closed and leaves it alone.
    st->fd = -1;
    if (st->port) {
        for (const PendingOp& op : st->recvs) Complete(*st, op, Attempt::Failed, kErrorOperationAborted);
        for (const PendingOp& op : st->sends) Complete(*st, op, Attempt::Failed, kErrorOperationAborted);
    }
    st->recvs.clear();
    st->sends.clear();
    // Dropping the port lets the port go once its other holders do.
    st->port.reset();
    return 0;
}

int WSASend(SOCKET s, const void* data, uint32_t length, uint32_t* done, Overlapped* ov) {
    // The const_cast only changes the type: the send path hands the bytes to ::send and never
    // writes to them.
    return StartOverlapped(s, static_cast<uint8_t*>(const_cast<void*>(data)), length, done, ov, true);
}

int WSARecv(SOCKET s, void* data, uint32_t length, uint32_t* done, Overlapped* ov) {
    return StartOverlapped(s, static_cast<uint8_t*>(data), length, done, ov, false);
}

}  // namespace plat
