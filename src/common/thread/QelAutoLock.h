#pragma once
// The scope guard of every lock site, tagged with the site's source file and line. It
// spins: tries the lock, yields with a zero-length sleep and tries again, and blocks only
// after 2000 cycles of 2001 failed tries. The lock-wait report hears of a guard that has
// waited a whole cycle, and again when it gives up spinning.
#include <cstdint>

class QelThreadLock;
namespace plat {
class CriticalSection;
}

// Receives the file and line of a lock site that has waited long. Does nothing unless a
// diagnostic build installs one.
using LockWaitReport = void (*)(const char* file, int line);
// Installs a report (null: none) and returns the previous one.
LockWaitReport SetLockWaitReport(LockWaitReport report);

class QelAutoLock {
public:
    static constexpr uint32_t kSleepsPerCycle = 2001;
    static constexpr uint32_t kCyclesBeforeBlocking = 2000;

    QelAutoLock(QelThreadLock& lock, const char* file, int line);
    ~QelAutoLock() { Unlock(); }
    QelAutoLock(const QelAutoLock&) = delete;
    QelAutoLock& operator=(const QelAutoLock&) = delete;

    void Lock();
    // Leaves the section once; a guard that does not hold it does nothing.
    void Unlock();
    bool Holding() const { return holding_ != 0; }

private:
    plat::CriticalSection* section_;
    const char* file_;
    int32_t line_;
    int32_t holding_ = 0;
    int32_t spin_ = 1;
};
