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
        // The clock's reading of the movie's time 0: the clock stands still while the first
        // frame is awaited, so no frame is due before this reading plus its own time.
        if (base_ < 0) base_ = int64_t(plat::GetTickCount64()) - f.start / 10'000;
        lastEnd_ = f.end;
        presented_ = f.index + 1;
    });
    thread_ = std::thread([this] { Run(); });
}

MovieClockDriver::~MovieClockDriver() { Finish(); }

void MovieClockDriver::Finish() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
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
        // Waits until the frame due now has been presented: the first one, then each whose
        // time the clock has reached.
        const auto due = [this] {
            if (presented_ == 0) return true;
            return base_ + lastEnd_ / 10'000 <= int64_t(plat::GetTickCount64());
        };
        const auto giveUp = std::chrono::steady_clock::now() + kGiveUp;
        while (!done_ && player_.IsPlaying() && due() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace movietool
