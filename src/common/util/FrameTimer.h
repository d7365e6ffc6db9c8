#pragma once
// Elapsed time between frames, from the platform's millisecond clock. A frozen timer reads
// the frozen time instead of the clock, so a paused frame sees no time pass; a stopped
// timer reads the time it was stopped at, and starting it again moves its start time by
// the time it stood still.
#include <cstdint>

class FrameTimer {
public:
    // Seconds since the previous step (the millisecond difference read as unsigned, so the
    // clock's wrap does no harm); the step's time becomes the previous time.
    double Step();
    // 0 unfreezes.
    void Freeze(uint32_t ms) { frozen_ = ms; }
    // Makes now the previous time, so the next step measures from here.
    void Restart();

    // Running from now: the start and the previous time are now.
    void Reset();
    // Stands still at now.
    void Stop();
    // A stopped timer runs again; either way the previous time becomes now.
    void Start();
    bool IsStopped() const { return stopped_; }

    uint32_t Last() const { return last_; }
    uint32_t Frozen() const { return frozen_; }
    uint32_t StartTime() const { return start_; }

private:
    uint32_t Now() const;
    uint32_t last_ = 0;
    uint32_t frozen_ = 0;
    uint32_t start_ = 0;
    uint32_t stoppedAt_ = 0;
    bool stopped_ = false;
};
