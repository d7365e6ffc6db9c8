#include "platform/net/CompletionPort.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <system_error>

#include "platform/net/NetInternal.h"
#include "platform/process/LastError.h"

namespace plat {
namespace {

// The port whose completion the calling thread is handling (or finishing in Get): set when
// Get hands it one, cleared when it waits again.
thread_local const CompletionPort::Core* t_serving = nullptr;

// epoll tags that are not sockets (socket ids start at 0x100).
constexpr uint64_t kWakeTag = 0;
constexpr uint64_t kCloseTag = 1;

bool Add(int epollFd, int fd, uint32_t events, uint64_t tag) {
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = tag;
    return ::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev) == 0;
}

}  // namespace

CompletionPort::Core::~Core() {
    for (int fd : {epollFd, sendEpollFd, wakeFd, closeFd})
        if (fd >= 0) ::close(fd);
}

bool CompletionPort::Core::Enqueue(const CompletionEntry& e) {
    bool wake;
    {
        std::lock_guard lock(mutex);
        if (closed) return false;
        queue.push_back(e);
        // A thread that queues a completion while it handles one (the next send or receive
        // of the same socket, mostly finished at once) takes it itself when it comes back,
        // so no other thread is woken just to find the queue empty again.
        wake = waiters.load() > 0 && t_serving != this;
    }
    if (wake) WakeOne();
    return true;
}

// Every write wakes a thread, since the descriptor is watched by its edges; its count is
// never read back, as it could not reach its limit (2^64 - 2) in any process's life.
void CompletionPort::Core::WakeOne() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(wakeFd, &one, sizeof one);
}

void CompletionPort::Core::Watch(int fd, SOCKET id, bool writable) {
    epoll_event ev{};
    ev.events = EPOLLET | (writable ? uint32_t(EPOLLOUT) : 0u);
    ev.data.u64 = id;
    ::epoll_ctl(sendEpollFd, EPOLL_CTL_MOD, fd, &ev);
}

void CompletionPort::Core::WatchArrival(int fd, SOCKET id) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    ev.data.u64 = id;
    ::epoll_ctl(epollFd, EPOLL_CTL_MOD, fd, &ev);
}

void CompletionPort::Core::Sender() {
    epoll_event events[64];
    for (;;) {
        const int n = ::epoll_wait(sendEpollFd, events, 64, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int i = 0; i < n; ++i) {
            if (events[i].data.u64 == kCloseTag) {
                std::lock_guard lock(mutex);
                if (closed) return;
                continue;
            }
            net_detail::OnSocketReady(events[i].data.u64, events[i].events, true);
        }
    }
}

std::shared_ptr<CompletionPort> CompletionPort::Create() {
    auto core = std::make_shared<Core>();
    core->epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    core->sendEpollFd = ::epoll_create1(EPOLL_CLOEXEC);
    core->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    core->closeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    bool ok = core->epollFd >= 0 && core->sendEpollFd >= 0 && core->wakeFd >= 0 && core->closeFd >= 0 &&
              Add(core->epollFd, core->wakeFd, EPOLLIN | EPOLLET, kWakeTag) &&
              Add(core->epollFd, core->closeFd, EPOLLIN, kCloseTag) &&
              Add(core->sendEpollFd, core->closeFd, EPOLLIN, kCloseTag);
    if (ok) {
        try {
            core->sender = std::thread([c = core.get()] { c->Sender(); });
        } catch (const std::system_error&) {
            ok = false;
        }
    }
    if (!ok) {
        SetLastError(net_detail::WsaErrorFromErrno(errno));
        return nullptr;
    }
    return std::shared_ptr<CompletionPort>(new CompletionPort(std::move(core)));
}

CompletionPort::CompletionPort(std::shared_ptr<Core> core) : core_(std::move(core)) {}

CompletionPort::~CompletionPort() { Close(); }

bool CompletionPort::Associate(SOCKET s, uintptr_t key) {
    std::shared_ptr<net_detail::SocketState> st = net_detail::FindSocket(s);
    if (!st) {
        SetLastError(kWsaENotSock);
        return false;
    }
    std::scoped_lock sockLocks(st->mutex, st->recvMutex, st->sendMutex);
    std::lock_guard portLock(core_->mutex);
    if (st->fd < 0 || st->port || core_->closed) {
        SetLastError(kWsaEInval);
        return false;
    }
    // Armed by the first receive that has to wait.
    if (!Add(core_->epollFd, st->fd, EPOLLONESHOT, s)) {
        SetLastError(net_detail::WsaErrorFromErrno(errno));
        return false;
    }
    if (!Add(core_->sendEpollFd, st->fd, EPOLLET, s)) {
        SetLastError(net_detail::WsaErrorFromErrno(errno));
        ::epoll_ctl(core_->epollFd, EPOLL_CTL_DEL, st->fd, nullptr);
        return false;
    }
    st->port = core_;
    st->key = key;
    return true;
}

bool CompletionPort::Post(uint32_t bytes, uintptr_t key, Overlapped* ov) {
    if (!core_->Enqueue(CompletionEntry{bytes, key, ov, 0})) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    return true;
}

bool CompletionPort::Get(uint32_t* bytes, uintptr_t* key, Overlapped** ov, uint32_t timeoutMs) {
    t_serving = nullptr;
    *bytes = 0;
    *key = 0;
    *ov = nullptr;
    Core& c = *core_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool polled = false;
    std::unique_lock lock(c.mutex);
    for (;;) {
        if (c.closed) {
            SetLastError(kErrorAbandonedWait);
            return false;
        }
        if (!c.queue.empty()) break;
        int waitMs = -1;
        if (timeoutMs != kInfinite) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) {
                if (polled) {
                    SetLastError(kWaitTimeout);
                    return false;
                }
                waitMs = 0;
            } else {
                waitMs = int(std::min<int64_t>(std::chrono::ceil<std::chrono::milliseconds>(left).count(),
                                               std::numeric_limits<int>::max()));
            }
        }
        polled = true;
        ++c.waiters;
        lock.unlock();
        epoll_event events[16];
        const int n = ::epoll_wait(c.epollFd, events, 16, waitMs);
        --c.waiters;
        // What this thread finishes here it takes itself when it comes back to the queue.
        t_serving = &c;
        for (int i = 0; i < n; ++i) {
            const uint64_t tag = events[i].data.u64;
            if (tag != kWakeTag && tag != kCloseTag)
                net_detail::OnSocketReady(tag, events[i].events, false);
        }
        t_serving = nullptr;
        lock.lock();
    }
    const CompletionEntry e = c.queue.front();
    c.queue.pop_front();
    // More work than this thread takes: let a waiting thread have the rest.
    const bool wake = !c.queue.empty() && c.waiters.load() > 0;
    lock.unlock();
    if (wake) c.WakeOne();
    t_serving = &c;
    *bytes = e.bytes;
    *key = e.key;
    *ov = e.ov;
    if (e.error) {
        SetLastError(e.error);
        return false;
    }
    return true;
}

void CompletionPort::Close() {
    {
        std::lock_guard lock(core_->mutex);
        if (core_->closed) return;
        core_->closed = true;
        core_->queue.clear();
    }
    // Stays readable: every thread in epoll, and every later one, sees the close.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(core_->closeFd, &one, sizeof one);
    if (core_->sender.joinable()) core_->sender.join();
}

bool CompletionPort::IsClosed() const {
    std::lock_guard lock(core_->mutex);
    return core_->closed;
}

}  // namespace plat
