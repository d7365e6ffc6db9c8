/*
 * Reads thread processor time and process page faults from getrusage, unless a live ThreadScript
 * has published its static ScriptState through g_script. The script can also replace those
 * readings, the processor count and the success of thread creations. Sources are held in
 * shared_ptrs that are copied out under the mutex and then called without it, so a slow source
 * never blocks the setters, and a source replaced in the meantime stays alive for the call in
 * progress. The constructor installs the state by compare-exchange and the destructor removes it
 * with exchange.
 */
#include "platform/sync/ThreadMeter.h"

#include <sys/resource.h>

#include <atomic>
#include <cassert>
#include <memory>
#include <mutex>

namespace plat {
namespace {

struct ScriptState {
    std::atomic<uint32_t> failures{0};
    std::atomic<uint32_t> processors{0};
    // Read under the mutex, called outside it: a source may take its own time.
    std::mutex mutex;
    std::shared_ptr<std::function<uint64_t()>> threadTimes;
    std::shared_ptr<std::function<uint32_t()>> pageFaults;
};

std::atomic<ScriptState*> g_script{nullptr};

// For example, 1 s and 250000 µs give 10,000,000 + 2,500,000 = 12,500,000 units.
uint64_t To100ns(const timeval& t) { return uint64_t(t.tv_sec) * 10'000'000u + uint64_t(t.tv_usec) * 10u; }

template <class T>
std::shared_ptr<std::function<T()>> SourceOf(std::shared_ptr<std::function<T()>> ScriptState::*member) {
    ScriptState* s = g_script.load(std::memory_order_acquire);
    if (!s) return nullptr;
    std::lock_guard lock(s->mutex);
    return s->*member;
}

}  // namespace

bool GetCurrentThreadTimes(uint64_t* kernelTime, uint64_t* userTime) {
    if (auto source = SourceOf(&ScriptState::threadTimes)) {
        *kernelTime = 0;
        *userTime = (*source)();
        return true;
    }
    rusage usage{};
    // RUSAGE_THREAD measures only the calling thread.
    if (::getrusage(RUSAGE_THREAD, &usage) != 0) return false;
    *kernelTime = To100ns(usage.ru_stime);
    *userTime = To100ns(usage.ru_utime);
    return true;
}

bool GetProcessPageFaultCount(uint32_t* count) {
    if (auto source = SourceOf(&ScriptState::pageFaults)) {
        *count = (*source)();
        return true;
    }
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0) return false;
    *count = uint32_t(usage.ru_minflt + usage.ru_majflt);
    return true;
}

ThreadScript::ThreadScript() {
    // The state is static, so a reader on another thread that loaded it an instant before
    // the script ended still reads valid memory.
    static ScriptState state;
    // The static state is reused by each script, so every field is reset before it is published.
    state.failures = 0;
    state.processors = 0;
    {
        std::lock_guard lock(state.mutex);
        state.threadTimes.reset();
        state.pageFaults.reset();
    }
    ScriptState* expected = nullptr;
    const bool installed = g_script.compare_exchange_strong(expected, &state);
    // Only one script may be installed. A second construction while one is live leaves the first
    // in place and fails the assert.
    assert(installed && "only one ThreadScript at a time");
    (void)installed;
}

ThreadScript::~ThreadScript() {
    ScriptState* s = g_script.exchange(nullptr);
    std::lock_guard lock(s->mutex);
    s->threadTimes.reset();
    s->pageFaults.reset();
}

// These setters read g_script directly, so they need a live script.
void ThreadScript::FailThreadCreations(uint32_t count) { g_script.load()->failures = count; }

void ThreadScript::SetProcessorCount(uint32_t count) { g_script.load()->processors = count; }

void ThreadScript::SetThreadTimes(std::function<uint64_t()> source) {
    ScriptState* s = g_script.load();
    std::lock_guard lock(s->mutex);
    // An empty function clears the source, and the real reading returns.
    s->threadTimes = source ? std::make_shared<std::function<uint64_t()>>(std::move(source)) : nullptr;
}

void ThreadScript::SetPageFaults(std::function<uint32_t()> source) {
    ScriptState* s = g_script.load();
    std::lock_guard lock(s->mutex);
    s->pageFaults = source ? std::make_shared<std::function<uint32_t()>>(std::move(source)) : nullptr;
}

bool TakeScriptedThreadCreationFailure() {
    ScriptState* s = g_script.load(std::memory_order_acquire);
    if (!s) return false;
    uint32_t left = s->failures.load();
    // The count is lowered only while it is above 0. If another thread takes the last failure, the
    // compare-exchange reloads left as 0 and the loop stops. With 2 failures scripted, two calls
    // return true and the third returns false.
    while (left > 0 && !s->failures.compare_exchange_weak(left, left - 1)) {
    }
    return left > 0;
}

uint32_t ScriptedProcessorCount() {
    ScriptState* s = g_script.load(std::memory_order_acquire);
    return s ? s->processors.load() : 0;
}

}  // namespace plat
