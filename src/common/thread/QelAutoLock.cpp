/*
 * Implements the spinning lock guard and the optional report of long waits. A guard locks when it
 * is built and reports its site when spinning lasts. It unlocks when it is destroyed.
 */
#include "common/thread/QelAutoLock.h"

#include <atomic>

#include "common/thread/QelThreadLock.h"
#include "platform/time/Clock.h"

namespace {
// Atomic, so a report can be installed while other threads read it.
std::atomic<LockWaitReport> g_lockWaitReport{nullptr};

void ReportLockWait(const char* file, int line) {
    if (LockWaitReport report = g_lockWaitReport.load(std::memory_order_acquire)) report(file, line);
}
}  // namespace

LockWaitReport SetLockWaitReport(LockWaitReport report) { return g_lockWaitReport.exchange(report); }

QelAutoLock::QelAutoLock(QelThreadLock& lock, const char* file, int line)
    : section_(&lock.Section()), file_(file), line_(line) {
    Lock();
}

void QelAutoLock::Lock() {
    if (!spin_) {
        section_->Enter();
        holding_ = 1;
        return;
    }
    if (section_->TryEnter()) {
        holding_ = 1;
        return;
    }
    // At worst 2000 cycles of 2001 sleeps and tries run before Enter blocks.
    for (uint32_t cycle = 1; cycle <= kCyclesBeforeBlocking; ++cycle) {
        for (uint32_t i = 0; i < kSleepsPerCycle; ++i) {
            plat::Sleep(0);
            if (section_->TryEnter()) {
                holding_ = 1;
                return;
            }
        }
        if (cycle == 1) ReportLockWait(file_, line_);
    }
    section_->Enter();
    ReportLockWait(file_, line_);
    holding_ = 1;
}

void QelAutoLock::Unlock() {
    // An explicit Unlock followed by the destructor leaves the section only once.
    if (holding_ != 1) return;
    section_->Leave();
    holding_ = 0;
}
