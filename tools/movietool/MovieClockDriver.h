#pragma once
// Drives the platform's test clock for a movie the movie player plays on another thread
// (QelMoviePlayer::Start blocks its caller): once the player plays, the clock moves in 10 ms
// steps, each taken once the movie's streaming thread waits for a time still ahead, and 10 ms of the sound library's
// loopback mix is rendered at each. The movie thus plays at its own pace whatever the
// machine's speed, with its sound in step. Frames are counted through the movie graph's
// frame hook, which the driver installs for its life.
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "platform/movie/DirectShow.h"
#include "platform/sound/SoundLibrary.h"
#include "platform/time/Clock.h"

class QelMoviePlayer;

namespace movietool {

class MovieClockDriver {
public:
    // `onFrame` runs on the streaming thread after each presented frame.
    MovieClockDriver(plat::TestClock& clock, QelMoviePlayer& player,
                     std::function<void(const plat::dshow::movietest::PresentedFrame&)> onFrame = {});
    ~MovieClockDriver();
    MovieClockDriver(const MovieClockDriver&) = delete;
    MovieClockDriver& operator=(const MovieClockDriver&) = delete;

    // Stops stepping (call once the player's Start has returned).
    void Finish();

    uint32_t Presented() const { return presented_.load(); }
    // The number of the first frame presented while the player's state was 2 (fading out),
    // counting from 1; -1 when there was none.
    int64_t FadeOutAt() const { return fadeOutAt_.load(); }
    // What was mixed (16-bit stereo at MixRate), once finished.
    const std::vector<int16_t>& Mix() const { return mix_; }
    uint32_t MixRate() const { return rate_; }
    // The clock's milliseconds moved so far.
    uint64_t Moved() const { return moved_.load(); }

private:
    void Run();

    plat::TestClock& clock_;
    QelMoviePlayer& player_;
    std::function<void(const plat::dshow::movietest::PresentedFrame&)> onFrame_;
    plat::HDIGDRIVER driver_ = nullptr;
    uint32_t rate_ = 0;
    std::atomic<uint32_t> presented_{0};
    std::atomic<int64_t> fadeOutAt_{-1};
    std::atomic<int64_t> lastEnd_{-1};
    std::atomic<uint64_t> moved_{0};
    std::atomic<bool> done_{false};
    std::vector<int16_t> mix_;
    std::thread thread_;
};

}  // namespace movietool
