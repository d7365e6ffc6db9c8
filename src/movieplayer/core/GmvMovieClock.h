#pragma once
// Movie time kept exact. A tick's seconds are counted in frames of the movie's frame time,
// and the milliseconds are worked out from the sum: ticks of one frame time each give
// exactly frames x frame time, where milliseconds cut from every tick would fall a little
// behind each frame (39 of the 40 of a 25-fps frame).
#include <cstdint>

class GmvMovieClock {
public:
    // Adds `delta` seconds of a movie that plays `frameRate` frames per second (a frame
    // time of 1 / frameRate as a float, which is what hosts tick with); answers the
    // milliseconds since the clock started. A new frame rate goes on from the time reached.
    uint64_t Advance(float delta, float frameRate);
    uint64_t GetMilliseconds() const;

private:
    uint64_t baseMs_ = 0;   // the time reached when the frame rate last changed
    double frames_ = 0;     // frames at `frameRate_` since then
    float frameRate_ = 0;
};
