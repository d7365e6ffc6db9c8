#include "movieplayer/core/GmvMovieClock.h"

#include <cmath>

uint64_t GmvMovieClock::Advance(float delta, float frameRate) {
    if (!(frameRate > 0)) frameRate = 12.0f;
    if (frameRate != frameRate_) {
        baseMs_ = GetMilliseconds();
        frames_ = 0;
        frameRate_ = frameRate;
    }
    // One frame time is exactly one frame, whatever the float 1 / rate rounded to.
    if (delta > 0) frames_ += double(delta) / double(1.0f / frameRate);
    return GetMilliseconds();
}

uint64_t GmvMovieClock::GetMilliseconds() const {
    if (!(frameRate_ > 0)) return baseMs_;
    // Whole frames give their exact milliseconds: the quotient of two exact numbers rounds
    // to a double that never crosses the next whole millisecond.
    return baseMs_ + uint64_t(std::floor(frames_ * 1000.0 / double(frameRate_)));
}
