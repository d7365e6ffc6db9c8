/*
 * Keeps buffers handed out by AllocBuffer in a table while in use and, after FreeBuffer, in an
 * idle multimap keyed by size, from which later requests of that size or smaller are served.
 * totalBytes counts every buffer the pool made and still tracks, so reuse leaves it unchanged and
 * only a real free lowers it. Trim, run after each pooled alloc and each free under the lock,
 * frees idle buffers older than the limit IdleAgeLimit gives for the current total. All pool state
 * sits behind one lock; the pooling switch is an atomic read outside it.
 */
#include "common/file/MoStreamUtil.h"

#include <atomic>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "common/memory/TracedAlloc.h"
#include "common/thread/QelAutoLock.h"
#include "common/thread/QelThreadLock.h"
#include "platform/process/Process.h"
#include "platform/time/Clock.h"

namespace {

constexpr uint32_t kTrimIntervalMs = 1000;

struct BufferRecord {
    void* buffer = nullptr;
    size_t size = 0;
    uint32_t tick = 0;
};

struct Pool {
    QelThreadLock lock;
    std::unordered_map<void*, BufferRecord> inUse;
    std::multimap<size_t, BufferRecord> idle;  // by size, so the smallest fit is found first
    // Mirrors the buffers in idle so FreeBuffer can tell a second hand-back from an unknown
    // pointer without scanning the multimap.
    std::unordered_set<void*> idleBuffers;
    size_t totalBytes = 0;
    uint32_t lastTrim = 0;
};

std::atomic<bool> g_pooling{false};

Pool& ThePool() {
    // Never destroyed: buffers may come back from other threads' static destructors.
    static Pool* pool = new Pool;
    return *pool;
}

void ReleaseIdle(Pool& p, std::multimap<size_t, BufferRecord>::iterator it) {
    // Lowering the total clamps at zero instead of wrapping.
    p.totalBytes = it->second.size > p.totalBytes ? 0 : p.totalBytes - it->second.size;
    p.idleBuffers.erase(it->second.buffer);
    TracedFree(it->second.buffer);
    p.idle.erase(it);
}

// Under the pool's lock.
void Trim(Pool& p) {
    if (!g_pooling.load()) return;
    const uint32_t now = plat::GetTickCount();
    // Unsigned subtraction keeps this right when the tick counter wraps.
    if (now - p.lastTrim < kTrimIntervalMs) return;
    const uint32_t limit = MoStreamUtil::IdleAgeLimit(p.totalBytes);
    for (auto it = p.idle.begin(); it != p.idle.end();) {
        // The next iterator is taken before ReleaseIdle erases the current one.
        auto next = std::next(it);
        if (now - it->second.tick > limit) ReleaseIdle(p, it);
        it = next;
    }
    p.lastTrim = now;
}

}  // namespace

uint32_t MoStreamUtil::IdleAgeLimit(size_t totalBytes) {
    // Example: 3670016 bytes (3.5 MiB) is above 3145728 but not above 4194304, so idle buffers
    // live 3000 ms.
    if (totalBytes > 5242880) return 1000;
    if (totalBytes > 4194304) return 2000;
    if (totalBytes > 3145728) return 3000;
    if (totalBytes > 2097152) return 4000;
    return 5000;
}

uint8_t* MoStreamUtil::AllocBuffer(size_t size) {
    if (!g_pooling.load()) return static_cast<uint8_t*>(TracedAlloc(size, __FILE__, __LINE__));
    Pool& p = ThePool();
    QelAutoLock guard(p.lock, __FILE__, __LINE__);
    const uint32_t now = plat::GetTickCount();
    // lower_bound gives the smallest idle buffer of at least size; the whole larger buffer is
    // handed out and keeps its recorded size.
    auto fit = p.idle.lower_bound(size);
    if (fit != p.idle.end()) {
        BufferRecord r = fit->second;
        p.idleBuffers.erase(r.buffer);
        p.idle.erase(fit);
        r.tick = now;
        p.inUse[r.buffer] = r;
        Trim(p);
        return static_cast<uint8_t*>(r.buffer);
    }
    void* buffer = TracedAlloc(size, __FILE__, __LINE__);
    p.inUse[buffer] = BufferRecord{buffer, size, now};
    p.totalBytes += size;
    Trim(p);
    return static_cast<uint8_t*>(buffer);
}

void MoStreamUtil::FreeBuffer(void* buffer) {
    if (!buffer) return;
    Pool& p = ThePool();
    QelAutoLock guard(p.lock, __FILE__, __LINE__);
    auto it = p.inUse.find(buffer);
    if (it != p.inUse.end()) {
        BufferRecord r = it->second;
        p.inUse.erase(it);
        // Pooling may have been switched off since the buffer was made; then it is freed and its
        // bytes leave the total.
        if (g_pooling.load()) {
            r.tick = plat::GetTickCount();
            p.idle.emplace(r.size, r);
            p.idleBuffers.insert(r.buffer);
        } else {
            p.totalBytes = r.size > p.totalBytes ? 0 : p.totalBytes - r.size;
            TracedFree(buffer);
        }
    } else if (p.idleBuffers.count(buffer)) {
        plat::OutputDebugStringA("[MoStreamUtil::FreeBuffer] a buffer was handed back twice\n");
    } else {
        // Made while pooling was off: it never entered the tables.
        TracedFree(buffer);
    }
    Trim(p);
}

void MoStreamUtil::Clear() {
    Pool& p = ThePool();
    QelAutoLock guard(p.lock, __FILE__, __LINE__);
    while (!p.idle.empty()) ReleaseIdle(p, p.idle.begin());
}

void MoStreamUtil::SetPooling(bool on) { g_pooling.store(on); }
bool MoStreamUtil::IsPooling() { return g_pooling.load(); }

size_t MoStreamUtil::TotalBytes() {
    Pool& p = ThePool();
    QelAutoLock guard(p.lock, __FILE__, __LINE__);
    return p.totalBytes;
}

size_t MoStreamUtil::IdleCount() {
    Pool& p = ThePool();
    QelAutoLock guard(p.lock, __FILE__, __LINE__);
    return p.idle.size();
}

size_t MoStreamUtil::IdleBytes() {
    Pool& p = ThePool();
    QelAutoLock guard(p.lock, __FILE__, __LINE__);
    size_t n = 0;
    for (const auto& [size, r] : p.idle) n += size;
    return n;
}
