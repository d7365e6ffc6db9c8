#include "platform/net/CompletionPort.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "platform/net/NetInternal.h"
#include "platform/process/LastError.h"

namespace plat {
namespace {

// The port whose completion the calling thread is handling: set when Get hands it one,
// cleared when it waits again.
thread_local const CompletionPort::Core* t_serving = nullptr;

}  // namespace

bool CompletionPort::Core::Enqueue(const CompletionEntry& e) {
    std::lock_guard lock(mutex);
    if (closed) return false;
    queue.push_back(e);
    // A worker that queues a completion while it handles one (the next send or receive of
    // the same socket, mostly finished at once) takes it itself when it comes back, so no
    // other worker is woken just to find the queue empty again.
    if (waiters > 0 && t_serving != this) ready.notify_one();
    return true;
}

void CompletionPort::Core::Watch(int fd, SOCKET id, bool writable) {
    std::lock_guard lock(mutex);
    if (epollFd < 0) return;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET | (writable ? uint32_t(EPOLLOUT) : 0u);
    ev.data.u64 = id;
    ::epoll_ctl(epollFd, EPOLL_CTL_MOD, fd, &ev);
}

void CompletionPort::Core::Reactor() {
    epoll_event events[64];
    for (;;) {
        const int n = ::epoll_wait(epollFd, events, 64, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int i = 0; i < n; ++i) {
            if (events[i].data.u64 == 0) {
                uint64_t drained;
                while (::read(wakeFd, &drained, sizeof drained) > 0) {
                }
                std::lock_guard lock(mutex);
                if (closed) return;
                continue;
            }
            net_detail::OnSocketReady(events[i].data.u64, events[i].events);
        }
    }
}

std::shared_ptr<CompletionPort> CompletionPort::Create() {
    auto core = std::make_shared<Core>();
    core->epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    core->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    bool ok = core->epollFd >= 0 && core->wakeFd >= 0;
    if (ok) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = 0;
        ok = ::epoll_ctl(core->epollFd, EPOLL_CTL_ADD, core->wakeFd, &ev) == 0;
    }
    if (ok) {
        try {
            core->reactor = std::thread([c = core.get()] { c->Reactor(); });
        } catch (const std::system_error&) {
            ok = false;
        }
    }
    if (!ok) {
        SetLastError(net_detail::WsaErrorFromErrno(errno));
        if (core->epollFd >= 0) ::close(core->epollFd);
        if (core->wakeFd >= 0) ::close(core->wakeFd);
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
    if (st->fd < 0 || st->port || core_->closed || core_->epollFd < 0) {
        SetLastError(kWsaEInval);
        return false;
    }
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
    ev.data.u64 = s;
    if (::epoll_ctl(core_->epollFd, EPOLL_CTL_ADD, st->fd, &ev) != 0) {
        SetLastError(net_detail::WsaErrorFromErrno(errno));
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
    std::unique_lock lock(core_->mutex);
    auto ready = [this] { return core_->closed || !core_->queue.empty(); };
    ++core_->waiters;
    if (timeoutMs == kInfinite)
        core_->ready.wait(lock, ready);
    else
        core_->ready.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    --core_->waiters;
    *bytes = 0;
    *key = 0;
    *ov = nullptr;
    if (core_->closed) {
        SetLastError(kErrorAbandonedWait);
        return false;
    }
    if (core_->queue.empty()) {
        SetLastError(kWaitTimeout);
        return false;
    }
    const CompletionEntry e = core_->queue.front();
    core_->queue.pop_front();
    // More work than this thread takes: let a waiting worker have the rest.
    if (!core_->queue.empty() && core_->waiters > 0) core_->ready.notify_one();
    lock.unlock();
    t_serving = core_.get();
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
        core_->ready.notify_all();
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(core_->wakeFd, &one, sizeof one);
    if (core_->reactor.joinable()) core_->reactor.join();
    std::lock_guard lock(core_->mutex);
    ::close(core_->epollFd);
    ::close(core_->wakeFd);
    core_->epollFd = -1;
    core_->wakeFd = -1;
}

bool CompletionPort::IsClosed() const {
    std::lock_guard lock(core_->mutex);
    return core_->closed;
}

}  // namespace plat
