#pragma once
// The process clock. Everything that measures time (ticks, time-outs, fades, log stamps)
// reads it here, so tests can replace real time with a clock they drive.
#include <atomic>
#include <cstdint>

namespace plat {

// Broken-down local time with the same eight 16-bit fields, in the same order, as the
// Windows SYSTEMTIME record (several files and log lines depend on that layout).
struct SystemTime {
    uint16_t wYear;
    uint16_t wMonth;       // 1..12
    uint16_t wDayOfWeek;   // 0 = Sunday
    uint16_t wDay;         // 1..31
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};

// Milliseconds since an arbitrary start, as a 32-bit value that wraps after 49.7 days.
// Callers compare two readings by unsigned difference: (now - then) < limit.
uint32_t TimeGetTime();
uint32_t GetTickCount();
// The same count without the wrap.
uint64_t GetTickCount64();
// TimeGetTime as of the kernel's last timer tick: never ahead of TimeGetTime and at most a
// few milliseconds behind it, for a stamp taken per item in a hot loop and compared against
// seconds (the fine reading costs as much as the rest of a small packet's receive here).
uint32_t TimeGetTimeCoarse();

// High-resolution counter and its frequency in counts per second.
int64_t QueryPerformanceCounter();
int64_t QueryPerformanceFrequency();

void GetLocalTime(SystemTime* out);
// Breaks milliseconds since 1970-01-01 00:00 (read as wall-clock time) into the record.
// Pure arithmetic: safe inside a signal handler.
SystemTime BreakDownMilliseconds(int64_t msSince1970);
// Seconds since 1970-01-01 00:00:00 UTC.
int64_t Time64();
// Milliseconds since 1970-01-01 00:00:00 UTC.
int64_t TimeMilliseconds64();
// Minutes to add to local time to get UTC (the Windows time-zone bias, daylight included).
int32_t GetTimeZoneBiasMinutes();

// Sleep(0) yields the rest of the time slice. Under a test clock, Sleep advances the clock
// by the requested time instead of waiting.
void Sleep(uint32_t ms);
void YieldThread();

// Waits until GetTickCount64 reads `tickMs` or more, or until `cancel` is set (and
// WakeTickWaiters called); true when the time came. Under a test clock it returns once the
// clock's driver has moved it that far: Sleep would move a driven clock itself, so a thread
// that keeps pace with the clock waits here instead.
bool WaitForTick(uint64_t tickMs, const std::atomic<bool>& cancel);
// Makes every WaitForTick look at its cancel flag again.
void WakeTickWaiters();
// The earliest time a thread in WaitForTick waits for; false when none waits. A driver of
// the test clock moves it on once a thread waits for a time still ahead.
bool EarliestTickAwaited(uint64_t* tickMs);

// A clock that tests drive. While installed, every reading above comes from it.
class TestClock {
public:
    // Starts at `startMs` with the local time 2009-01-01 00:00:00.000 (a Thursday).
    explicit TestClock(uint64_t startMs = 0);
    ~TestClock();
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    void Advance(uint64_t ms);
    void SetTicks(uint64_t ms);
    // Sets the local wall-clock time shown at the current tick; it then moves with Advance.
    void SetLocalTime(const SystemTime& t);
    // The zone bias GetTimeZoneBiasMinutes reports while installed (0 at the start): the
    // local time stays as set, UTC is the local time plus the bias.
    void SetTimeZoneBias(int32_t minutes);
    // Counts per second reported by QueryPerformanceFrequency while installed.
    void SetPerformanceFrequency(int64_t hz);
};

}  // namespace plat
