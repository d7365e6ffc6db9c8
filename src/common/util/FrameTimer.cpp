/*
 * Computes frame steps from a millisecond time: the stopped time if stopped, else the frozen time
 * if set, else the clock.
 */
#include "common/util/FrameTimer.h"

#include "platform/time/Clock.h"

uint32_t FrameTimer::Now() const {
    if (stopped_) return stoppedAt_;
    return frozen_ ? frozen_ : plat::TimeGetTime();
}

double FrameTimer::Step() {
    const uint32_t now = Now();
    // With last 0xFFFFFF00 and now 0x100, the unsigned difference is 512, giving 0.512 s.
    const double seconds = double(uint32_t(now - last_)) * 0.001;
    last_ = now;
    return seconds;
}

void FrameTimer::Restart() { last_ = Now(); }

void FrameTimer::Reset() {
    stopped_ = false;
    frozen_ = 0;
    start_ = last_ = plat::TimeGetTime();
}

void FrameTimer::Stop() {
    if (stopped_) return;
    stoppedAt_ = Now();
    stopped_ = true;
}

void FrameTimer::Start() {
    const uint32_t now = plat::TimeGetTime();
    if (stopped_) {
        // Stopped at 1000 and started at 4000, the start moves 3000 later.
        start_ += now - stoppedAt_;
        stopped_ = false;
    }
    last_ = now;
}
