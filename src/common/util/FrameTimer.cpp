#include "common/util/FrameTimer.h"

#include "platform/time/Clock.h"

uint32_t FrameTimer::Now() const { return frozen_ ? frozen_ : plat::TimeGetTime(); }

double FrameTimer::Step() {
    const uint32_t now = Now();
    const double seconds = double(uint32_t(now - last_)) * 0.001;
    last_ = now;
    return seconds;
}

void FrameTimer::Restart() { last_ = Now(); }
