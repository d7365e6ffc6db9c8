/*
 * Serves every time reading either from the operating system's clocks or, while a TestClock is
 * installed, from one static state that tests drive by hand. Each public reading loads g_testClock
 * with acquire ordering and, when it is set, derives its answer from that state's tick count. Wall
 * time is a base plus the ticks elapsed since a base tick, and the performance counter scales
 * ticks by a chosen frequency. Under the test clock, Sleep advances ticks instead of blocking, and
 * WaitForTick blocks on a condition variable that tick moves signal. Each awaited time is recorded
 * so a driver can find the earliest one.
 */
#include "platform/time/Clock.h"

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

namespace plat {
namespace {

// One driven clock: ticks is what GetTickCount64 reports, and the other fields set wall time, zone
// bias and counter frequency apart from it; all are atomics so readers on other threads take no
// lock.
struct TestClockState {
    std::atomic<uint64_t> ticks{0};
    // Local wall time, in milliseconds since 1970 read as local time, at tick `wallBaseTicks`.
    std::atomic<int64_t> wallBaseMs{0};
    // Wall time grows one millisecond per tick after this tick (see TestWallMs); SetTicks and
    // SetLocalTime move it.
    std::atomic<uint64_t> wallBaseTicks{0};
    std::atomic<int64_t> perfHz{10'000'000};
    std::atomic<int32_t> biasMinutes{0};
};

// Non-null only between a TestClock's construction and destruction; every reading checks it first
// and falls back to the system clocks when it is null.
std::atomic<TestClockState*> g_testClock{nullptr};

// Tick waiters sleep on this; a driven clock's move and a cancel wake them.
std::mutex g_tickMutex;
std::condition_variable g_tickMoved;
// The times the threads in WaitForTick are waiting for (under g_tickMutex).
std::multiset<uint64_t> g_ticksAwaited;

// Taking and releasing the mutex first means a waiter that checked the clock under the lock is
// already inside wait_for, so it cannot miss this notification between its check and its sleep.
void NotifyTickWaiters() {
    { std::lock_guard lock(g_tickMutex); }
    g_tickMoved.notify_all();
}

// GetTickCount64 and QueryPerformanceCounter both derive from this reading, so their origins
// agree, and wall-clock changes do not move it.
uint64_t RealMonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1'000'000'000ull + uint64_t(ts.tv_nsec);
}

// Days since 1970-01-01 to civil date (proleptic Gregorian).
void CivilFromDays(int64_t z, int& y, unsigned& m, unsigned& d) {
    // Shifts the origin so each year starts in March and the leap day falls last; e.g. z = 0
    // becomes 719468, era 4, day-of-era 135080, year-of-era 369, day-of-year 306, month index 10,
    // giving 1970-01-01.
    z += 719468;
    // Floor division for negative day counts, so era counts whole 400-year cycles of 146097 days.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = int(yy + (m <= 2));
}

int64_t DaysFromCivil(int y, unsigned m, unsigned d) {
    // January and February count as months of the previous year, the same March-based year
    // CivilFromDays uses, so the two functions invert each other.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

SystemTime BreakDown(int64_t msSince1970) {
    // Division truncates toward zero, so a negative remainder is moved into the previous day: -1
    // ms gives days -1 and rem 86399999, that is 1969-12-31 23:59:59.999.
    int64_t days = msSince1970 / 86'400'000;
    int64_t rem = msSince1970 % 86'400'000;
    if (rem < 0) {
        rem += 86'400'000;
        --days;
    }
    int y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    SystemTime t{};
    t.wYear = uint16_t(y);
    t.wMonth = uint16_t(m);
    t.wDay = uint16_t(d);
    // Adding 11 keeps the value non-negative since days % 7 is at least -6: day -10 gives (-3 +
    // 11) % 7 = 1, a Monday.
    t.wDayOfWeek = uint16_t(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday (4)
    t.wHour = uint16_t(rem / 3'600'000);
    t.wMinute = uint16_t(rem / 60'000 % 60);
    t.wSecond = uint16_t(rem / 1000 % 60);
    t.wMilliseconds = uint16_t(rem % 1000);
    return t;
}

int64_t TestWallMs(const TestClockState& s) {
    return s.wallBaseMs.load() + int64_t(s.ticks.load() - s.wallBaseTicks.load());
}

}  // namespace

SystemTime BreakDownMilliseconds(int64_t msSince1970) { return BreakDown(msSince1970); }

uint64_t GetTickCount64() {
    if (TestClockState* s = g_testClock.load(std::memory_order_acquire)) return s->ticks.load();
    return RealMonotonicNs() / 1'000'000;
}

uint32_t TimeGetTime() { return uint32_t(GetTickCount64()); }

uint32_t TimeGetTimeCoarse() {
    if (TestClockState* s = g_testClock.load(std::memory_order_acquire)) return uint32_t(s->ticks.load());
    // The coarse clock is the fine one's value at the last tick: the same origin, never ahead.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1'000'000u);
}
uint32_t GetTickCount() { return uint32_t(GetTickCount64()); }

int64_t QueryPerformanceFrequency() {
    if (TestClockState* s = g_testClock.load(std::memory_order_acquire)) return s->perfHz.load();
    // The real counter counts nanoseconds, so its frequency is 1e9 per second.
    return 1'000'000'000;
}

int64_t QueryPerformanceCounter() {
    if (TestClockState* s = g_testClock.load(std::memory_order_acquire)) {
        // The 128-bit product cannot overflow; e.g. 1500 ticks at 10,000,000 Hz give 15,000,000
        // counts, 1.5 seconds.
        const unsigned __int128 v = (unsigned __int128)s->ticks.load() * uint64_t(s->perfHz.load());
        return int64_t(v / 1000);
    }
    return int64_t(RealMonotonicNs());
}

void GetLocalTime(SystemTime* out) {
    // Test wall time is already local, so it is broken down directly with no zone applied.
    if (TestClockState* s = g_testClock.load(std::memory_order_acquire)) {
        *out = BreakDown(TestWallMs(*s));
        return;
    }
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    // localtime_r applies the process's zone and daylight rules; milliseconds come from the same
    // timespec, so they belong to those seconds.
    localtime_r(&ts.tv_sec, &local);
    out->wYear = uint16_t(local.tm_year + 1900);
    out->wMonth = uint16_t(local.tm_mon + 1);
    out->wDayOfWeek = uint16_t(local.tm_wday);
    out->wDay = uint16_t(local.tm_mday);
    out->wHour = uint16_t(local.tm_hour);
    out->wMinute = uint16_t(local.tm_min);
    out->wSecond = uint16_t(local.tm_sec);
    out->wMilliseconds = uint16_t(ts.tv_nsec / 1'000'000);
}

int64_t TimeMilliseconds64() {
    // Test wall time is local, so UTC is local plus the bias: local 12:00 with bias -60 reads as
    // 11:00 UTC.
    if (TestClockState* s = g_testClock.load(std::memory_order_acquire))
        return TestWallMs(*s) + int64_t(s->biasMinutes.load()) * 60'000;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

int64_t Time64() {
    if (g_testClock.load(std::memory_order_acquire)) {
        const int64_t ms = TimeMilliseconds64();
        // Floors rather than truncates: -1 ms gives -1 s, -1000 ms gives -1 s, 1999 ms gives 1 s.
        return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    }
    return int64_t(::time(nullptr));
}

int32_t GetTimeZoneBiasMinutes() {
    if (TestClockState* s = g_testClock.load(std::memory_order_acquire)) return s->biasMinutes.load();
    const time_t now = ::time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    // tm_gmtoff is seconds east of UTC, so negating it gives minutes to add to local time: +3600
    // gives -60.
    return int32_t(-local.tm_gmtoff / 60);
}

void Sleep(uint32_t ms) {
    if (TestClockState* s = g_testClock.load(std::memory_order_acquire)) {
        // The sleep becomes an advance that wakes any WaitForTick caller whose time it reaches;
        // the yield lets those threads run.
        s->ticks.fetch_add(ms);
        NotifyTickWaiters();
        sched_yield();
        return;
    }
    if (ms == 0) {
        sched_yield();
        return;
    }
    timespec ts{time_t(ms / 1000), long(ms % 1000) * 1'000'000L};
    // When a signal interrupts it, nanosleep writes the time left into ts, so the loop resumes for
    // only the remainder.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

void YieldThread() { sched_yield(); }

bool WaitForTick(uint64_t tickMs, const std::atomic<bool>& cancel) {
    std::unique_lock lock(g_tickMutex);
    // A multiset keeps equal times from several waiters; erasing this iterator later removes only
    // this thread's entry.
    const auto awaited = g_ticksAwaited.insert(tickMs);
    bool reached = false;
    for (;;) {
        // Cancel is checked before the clock, so a set cancel returns false even when the time has
        // also come.
        if (cancel.load()) break;
        const uint64_t now = GetTickCount64();
        if (now >= tickMs) {
            reached = true;
            break;
        }
        // A real clock moves by itself: sleep until the time, a little at a time so that a
        // change to the test clock is seen; a driven clock wakes its waiters when it moves.
        const uint64_t wait = g_testClock.load(std::memory_order_acquire) ? 20 : std::min<uint64_t>(tickMs - now, 20);
        g_tickMoved.wait_for(lock, std::chrono::milliseconds(wait));
    }
    g_ticksAwaited.erase(awaited);
    return reached;
}

bool EarliestTickAwaited(uint64_t* tickMs) {
    std::lock_guard lock(g_tickMutex);
    if (g_ticksAwaited.empty()) return false;
    *tickMs = *g_ticksAwaited.begin();
    return true;
}

void WakeTickWaiters() { NotifyTickWaiters(); }

TestClock::TestClock(uint64_t startMs) {
    // One static state, reset by each construction and never freed.
    static TestClockState state;
    TestClockState* s = &state;
    s->perfHz = 10'000'000;
    s->biasMinutes = 0;
    s->ticks = startMs;
    s->wallBaseTicks = startMs;
    // Wall time starts at local midnight 2009-01-01 whatever startMs is, because wallBaseTicks
    // equals startMs.
    s->wallBaseMs = DaysFromCivil(2009, 1, 1) * 86'400'000;
    TestClockState* expected = nullptr;
    // Installs only when no clock is installed; the state is fully reset before the pointer
    // becomes visible.
    const bool installed = g_testClock.compare_exchange_strong(expected, s);
    assert(installed && "only one TestClock at a time");
    (void)installed;
}

TestClock::~TestClock() {
    // The state is static, so a reader on another thread that loaded it an instant ago
    // still reads valid memory.
    g_testClock.store(nullptr, std::memory_order_release);
}

void TestClock::Advance(uint64_t ms) {
    // Leaves the wall base alone, so local time moves forward by the same amount.
    g_testClock.load()->ticks.fetch_add(ms);
    NotifyTickWaiters();
}

void TestClock::SetTicks(uint64_t ms) {
    TestClockState* s = g_testClock.load();
    // Wall time is read before the jump and rebased at the new tick, so local time does not jump:
    // at wall W, SetTicks(100) leaves wall W at tick 100.
    const int64_t wall = TestWallMs(*s);
    s->ticks = ms;
    s->wallBaseTicks = ms;
    s->wallBaseMs = wall;
    NotifyTickWaiters();
}

void TestClock::SetLocalTime(const SystemTime& t) {
    TestClockState* s = g_testClock.load();
    // Rebases at the current tick without moving ticks, so later Advance calls carry the new local
    // time forward.
    s->wallBaseTicks = s->ticks.load();
    s->wallBaseMs = DaysFromCivil(t.wYear, t.wMonth, t.wDay) * 86'400'000 +
                    int64_t(t.wHour) * 3'600'000 + int64_t(t.wMinute) * 60'000 +
                    int64_t(t.wSecond) * 1000 + t.wMilliseconds;
}

void TestClock::SetTimeZoneBias(int32_t minutes) { g_testClock.load()->biasMinutes = minutes; }

void TestClock::SetPerformanceFrequency(int64_t hz) { g_testClock.load()->perfHz = hz; }

}  // namespace plat
