#include "common/network/QeIoBase.h"

#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

#include "common/log/WriteLibLog.h"
#include "common/thread/QelLockGuard.h"
#include "common/thread/QelThreadLock.h"
#include "platform/net/CompletionPort.h"
#include "platform/process/LastError.h"
#include "platform/sync/Sync.h"
#include "platform/time/Clock.h"

namespace {

// A worker's counts. A worker that outlived a shutdown may still count into its slot while
// a later start clears the slots, and a slot's number comes round again after 16 workers, so
// the counts are atomic; nothing orders them, so they are relaxed.
struct WorkerSlot {
    std::atomic<uint64_t> wakeUps{0};
    std::atomic<uint64_t> bytesReceived{0};
    std::atomic<uint64_t> bytesSent{0};

    void Add(std::atomic<uint64_t>& count, uint64_t n) { count.fetch_add(n, std::memory_order_relaxed); }
};

struct Engine {
    QelThreadLock lock;  // start, bind, wake-up and shutdown
    bool started = false;
    std::shared_ptr<plat::CompletionPort> port;
    int workerCount = 0;
    std::vector<std::unique_ptr<plat::Thread>> workers;
    // Workers that did not end within the shutdown wait; reaped once they have.
    std::vector<std::unique_ptr<plat::Thread>> retired;
    WorkerSlot slots[kQeIoMaxWorkers];
    volatile int32_t numbering = 0;
    std::atomic<bool> badRecordLogged{false};

    QelThreadLock keyLock;  // the key table
    std::unordered_map<uintptr_t, QeIoObject*> objects;
    uintptr_t nextKey = 1;  // key 0 is the control key
};

// Never destroyed: workers may still run while the process ends.
Engine& TheEngine() {
    static Engine* engine = new Engine;
    return *engine;
}

thread_local QeIoObject* t_dispatching = nullptr;

void ReapRetired(Engine& e) {
    auto& r = e.retired;
    for (size_t i = 0; i < r.size();) {
        if (r[i]->Wait(0) == plat::kWaitObject0)
            r.erase(r.begin() + ptrdiff_t(i));
        else
            ++i;
    }
}

}  // namespace

// The dispatcher is a friend of QeIoObject through QeIoBase.
class QeIoDispatch {
public:
    static void Run(Engine& e, WorkerSlot& slot, uintptr_t key, uint32_t bytes, plat::Overlapped* ov,
                    uint32_t error);
    static uint32_t Worker(std::shared_ptr<plat::CompletionPort> port);
};

uint32_t QeIoDispatch::Worker(std::shared_ptr<plat::CompletionPort> port) {
    Engine& e = TheEngine();
    const int32_t n = plat::InterlockedIncrement(&e.numbering);
    WorkerSlot& slot = e.slots[uint32_t(n) % kQeIoMaxWorkers];
    if (!port) {
        WriteLibLog(u"ERR - [QeIoBase::QeIOCPWorkerThread] s_hIOCP == INVALID_HANDLE_VALUE\n");
        return uint32_t(-1);
    }
    for (;;) {
        uint32_t bytes = 0;
        uintptr_t key = 0;
        plat::Overlapped* ov = nullptr;
        const bool ok = port->Get(&bytes, &key, &ov, plat::kInfinite);
        const uint32_t error = ok ? 0 : plat::GetLastError();
        slot.Add(slot.wakeUps, 1);
        if (key == 0) {
            // Anything but a wake-up ends the worker: an exit message, or the port closed.
            if (bytes == kQeWakeUpBytes) continue;
            WriteLibLog(u"LOG - [QeIoBase::QeIOCPWorkerThread] Exit Thread (%I64d)\n",
                        int64_t(slot.wakeUps.load(std::memory_order_relaxed)));
            return 0;
        }
        if (!ov) {
            WriteLibLog(u"[ERROR] - QeIoBase::IOCPWorkerThread() pOverlapped = NULL return (%d) (Error:%u)\n",
                        ok ? 1 : 0, error);
            continue;
        }
        Run(e, slot, key, bytes, ov, error);
    }
}

void QeIoDispatch::Run(Engine& e, WorkerSlot& slot, uintptr_t key, uint32_t bytes, plat::Overlapped* ov,
                       uint32_t error) {
    QeIoObject* object = nullptr;
    // The record is the overlapped structure's owner: the platform record comes first.
    QeOverlapped* record = reinterpret_cast<QeOverlapped*>(ov);
    {
        QelLockGuard guard(e.keyLock);
        auto it = e.objects.find(key);
        if (it == e.objects.end()) return;  // the connection is closed or its object gone
        object = it->second;
        if (record->m_marker != kQeRecordMarker) {
            if (!e.badRecordLogged.exchange(true)) WriteLibLog(u"[ERROR] %s %d\n", u"QeIoBase.cpp", 600);
            return;
        }
        object->m_inFlight.fetch_add(1);
    }
    if (record->m_ioType == kQeIoTypeRecv)
        slot.Add(slot.bytesReceived, bytes);
    else if (record->m_ioType == kQeIoTypeSend)
        slot.Add(slot.bytesSent, bytes);
    QeIoObject* const outer = t_dispatching;
    t_dispatching = object;
    object->OnIoCompleted(bytes, record, error, key);
    t_dispatching = outer;
    object->m_inFlight.fetch_sub(1);
}

// ---- QeIoObject --------------------------------------------------------------------------

QeIoObject::~QeIoObject() {
    DetachIo();
    m_liveMarker = 0;
}

void QeIoObject::ForgetIoKey() {
    Engine& e = TheEngine();
    QelLockGuard guard(e.keyLock);
    if (m_ioKey) e.objects.erase(m_ioKey);
    m_ioKey = 0;
}

void QeIoObject::DetachIo() {
    ForgetIoKey();
    // A handler of this object on the calling thread (an object deleted from its own
    // handler) is the caller itself and is not waited for.
    const int32_t own = t_dispatching == this ? 1 : 0;
    while (m_inFlight.load() > own) plat::YieldThread();
}

// ---- QeIoBase ----------------------------------------------------------------------------

namespace {

bool StartLocked(Engine& e) {
    if (e.started) return true;
    ReapRetired(e);
    for (WorkerSlot& s : e.slots) {
        s.bytesReceived.store(0, std::memory_order_relaxed);
        s.bytesSent.store(0, std::memory_order_relaxed);
    }
    e.workerCount = kQeIoWorkerCount;
    e.badRecordLogged = false;
    e.port = plat::CompletionPort::Create();
    if (!e.port) return false;
    e.started = true;
    const int count = e.workerCount < kQeIoMaxWorkers ? e.workerCount : kQeIoMaxWorkers;
    for (int i = 0; i < count; ++i) {
        auto t = std::make_unique<plat::Thread>();
        if (t->Start([port = e.port] { return QeIoDispatch::Worker(port); })) e.workers.push_back(std::move(t));
    }
    return true;
}

}  // namespace

bool QeIoBase::Start() {
    Engine& e = TheEngine();
    QelLockGuard guard(e.lock);
    return StartLocked(e);
}

bool QeIoBase::BindIOCP(plat::SOCKET socket, QeIoObject* object) {
    Engine& e = TheEngine();
    std::shared_ptr<plat::CompletionPort> port;
    {
        QelLockGuard guard(e.lock);
        if (!StartLocked(e)) return false;
        port = e.port;
    }
    uintptr_t key;
    {
        QelLockGuard guard(e.keyLock);
        if (object->m_ioKey) e.objects.erase(object->m_ioKey);
        key = e.nextKey++;
        object->m_ioKey = key;
        e.objects.emplace(key, object);
    }
    if (port->Associate(socket, key)) return true;
    QelLockGuard guard(e.keyLock);
    e.objects.erase(key);
    if (object->m_ioKey == key) object->m_ioKey = 0;
    return false;
}

void QeIoBase::PostWakeUp() {
    Engine& e = TheEngine();
    QelLockGuard guard(e.lock);
    if (e.started) e.port->Post(kQeWakeUpBytes, 0, nullptr);
}

bool QeIoBase::IsStarted() {
    Engine& e = TheEngine();
    QelLockGuard guard(e.lock);
    return e.started;
}

void QeIoBase::Shutdown() {
    Engine& e = TheEngine();
    std::shared_ptr<plat::CompletionPort> port;
    std::vector<std::unique_ptr<plat::Thread>> workers;
    {
        QelLockGuard guard(e.lock);
        if (!e.started) return;
        e.started = false;
        WriteLibLog(u"LOG - [QeIoBase::QeIOCPWorkerThread] Post Destroy Msg\n");
        port = std::move(e.port);
        workers = std::move(e.workers);
        e.workers.clear();
    }
    // The wait happens outside the engine lock, so a handler that binds or wakes the engine
    // while it finishes does not hold the shutdown up.
    for (size_t i = 0; i < workers.size(); ++i) port->Post(0, 0, nullptr);
    std::vector<plat::Thread*> raw;
    for (auto& w : workers) raw.push_back(w.get());
    plat::WaitForAll(raw.data(), raw.size(), kQeIoShutdownWaitMs);
    // A worker still inside a handler leaves at its next wait, which the closed port ends.
    port->Close();
    QelLockGuard guard(e.lock);
    for (auto& w : workers) {
        if (w->Wait(0) != plat::kWaitObject0) e.retired.push_back(std::move(w));
    }
}
