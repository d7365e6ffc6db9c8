#include "movieplayer/kernel/GTimer.h"

#include <atomic>

#include "platform/time/Clock.h"

uint64_t GTimer::GetTicks() { return plat::GetTickCount64() * 1000; }

uint64_t GTimer::GetProfileTicks() {
    // The divided frequency is kept with the frequency it came from, so a test clock that
    // reports another frequency is followed.
    static std::atomic<int64_t> s_frequency{0};
    static std::atomic<uint64_t> s_divided{1};
    const int64_t frequency = plat::QueryPerformanceFrequency();
    uint64_t divided;
    if (s_frequency.load(std::memory_order_acquire) == frequency) {
        divided = s_divided.load(std::memory_order_relaxed);
    } else {
        divided = frequency > 0 ? uint64_t(frequency) / 7812 : 0;
        if (divided == 0) divided = 1;
        s_divided.store(divided, std::memory_order_relaxed);
        s_frequency.store(frequency, std::memory_order_release);
    }
    const int64_t counter = plat::QueryPerformanceCounter();
    return uint64_t((unsigned __int128)uint64_t(counter) * 128 / divided);
}
