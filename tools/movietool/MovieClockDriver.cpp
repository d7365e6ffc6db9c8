#include "movietool/MovieClockDriver.h"

#include <chrono>

#include "engine/movie/QelMoviePlayer.h"

namespace movietool {

namespace {
constexpr uint64_t kStepMs = 10;
// A frame that does not come (one the presenter could not draw) does not hold the clock for
// ever.
constexpr auto kGiveUp = std::chrono::seconds(10);
}  // namespace

MovieClockDriver::MovieClockDriver(plat::TestClock& clock, QelMoviePlayer& player,
                                   std::function<void(const plat::dshow::movietest::PresentedFrame&)> onFrame)
    : clock_(clock), player_(player), onFrame_(std::move(onFrame)) {
    driver_ = plat::soundtest::OpenDriver();
    rate_ = plat::soundtest::DriverRate(driver_);
    plat::dshow::movietest::SetFrameHook([this](const plat::dshow::movietest::PresentedFrame& f) {
        if (fadeOutAt_ < 0 && player_.GetState() == 2) fadeOutAt_ = int64_t(f.index) + 1;
        if (onFrame_) onFrame_(f);
        lastEnd_ = f.end;
        presented_ = f.index + 1;
    });
    thread_ = std::thread([this] { Run(); });
}

MovieClockDriver::~MovieClockDriver() { Finish(); }

void MovieClockDriver::Finish() {
    done_ = true;
    if (!thread_.joinable()) return;
    thread_.join();
    // The stop fades the movie's sound out in the next slice of the mix: that slice belongs
    // to this movie, not to whatever is mixed next.
    if (driver_ && plat::soundtest::OpenDriver() == driver_)
        plat::soundtest::Render(driver_, size_t(rate_) * kStepMs / 1000, mix_);
    // Once only: a driver made for the next movie may have installed its own hook since.
    plat::dshow::movietest::SetFrameHook(nullptr);
}

void MovieClockDriver::Run() {
    while (!done_ && !player_.IsPlaying()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    uint64_t moved = 0;
    while (!done_) {
        clock_.Advance(kStepMs);
        moved += kStepMs;
        moved_ = moved;
        if (driver_) plat::soundtest::Render(driver_, size_t(rate_) * kStepMs / 1000, mix_);
        // Waits until the streaming thread has done what was due and waits for a later time.
        const auto due = [] {
            uint64_t awaited = 0;
            return !plat::EarliestTickAwaited(&awaited) || awaited <= plat::GetTickCount64();
        };
        const auto giveUp = std::chrono::steady_clock::now() + kGiveUp;
        while (!done_ && player_.IsPlaying() && due() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace movietool
