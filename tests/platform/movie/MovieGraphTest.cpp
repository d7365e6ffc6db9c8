// The movie graph over FFmpeg: apartments and creation, a movie's pictures handed to the
// allocator-presenter on the streaming thread at their times, the surface formats, the
// drawing thread's hand-over, the movie's sound on the sound library's movie stream, and
// damaged or unusable movies that always end.
#include <gtest/gtest.h>

#include <random>

#include "platform/movie/DirectShow.h"
#include "platform/sound/SoundLibrary.h"
#include "platform/time/Clock.h"
#include "sndtool/SoundFixtures.h"

#include "MovieGraphTestSupport.h"

namespace {

using namespace moviegraphtest;
namespace com = plat::com;

TEST(MovieCom, ApartmentsAreCountedPerThread) {
    struct Step {
        bool init;  // else CoUninitialize
        uint32_t model;
        HRESULT result;
        int32_t depth;
    };
    const Step steps[] = {
        {false, 0, com::S_OK, 0},  // nothing to undo: nothing changes
        {true, com::COINIT_APARTMENTTHREADED, com::S_OK, 1},
        {true, com::COINIT_APARTMENTTHREADED, com::S_FALSE, 2},
        {true, com::COINIT_MULTITHREADED, com::RPC_E_CHANGED_MODE, 2},
        {false, 0, com::S_OK, 1},
        {false, 0, com::S_OK, 0},
        {false, 0, com::S_OK, 0},
        {true, com::COINIT_MULTITHREADED, com::S_OK, 1},
        {false, 0, com::S_OK, 0},
    };
    int n = 0;
    for (const Step& s : steps) {
        if (s.init)
            EXPECT_EQ(com::CoInitializeEx(nullptr, s.model), s.result) << n;
        else
            com::CoUninitialize();
        EXPECT_EQ(com::ApartmentDepth(), s.depth) << n;
        ++n;
    }
    // Another thread has its own apartment.
    com::CoInitializeEx(nullptr, com::COINIT_APARTMENTTHREADED);
    int32_t other = -1;
    std::thread([&] { other = com::ApartmentDepth(); }).join();
    EXPECT_EQ(other, 0);
    com::CoUninitialize();
}

TEST(MovieCom, CreationNeedsAnApartmentAKnownClassAndAnInterfaceItHas) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(com::CoCreateInstance(CLSID_FilterGraph, nullptr, com::CLSCTX_INPROC, IID_IFilterGraph, &out),
              com::CO_E_NOTINITIALIZED);
    EXPECT_EQ(out, nullptr);
    com::CoInitializeEx(nullptr, com::COINIT_APARTMENTTHREADED);
    EXPECT_EQ(com::CoCreateInstance(com::MakeProjectGuid(0x7777), nullptr, com::CLSCTX_INPROC, IID_IBaseFilter, &out),
              com::REGDB_E_CLASSNOTREG);
    EXPECT_EQ(com::CoCreateInstance(CLSID_DSoundRender, nullptr, com::CLSCTX_INPROC, IID_IMediaControl, &out),
              com::E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(com::CoCreateInstance(CLSID_FilterGraph, nullptr, com::CLSCTX_INPROC, IID_IFilterGraph, &out), com::S_OK);
    static_cast<IFilterGraph*>(out)->Release();
    // A scripted failure answers once.
    movietest::FailNext("CoCreateInstance(FilterGraph)", com::E_OUTOFMEMORY);
    EXPECT_EQ(com::CoCreateInstance(CLSID_FilterGraph, nullptr, com::CLSCTX_INPROC, IID_IFilterGraph, &out),
              com::E_OUTOFMEMORY);
    ASSERT_EQ(com::CoCreateInstance(CLSID_FilterGraph, nullptr, com::CLSCTX_INPROC, IID_IFilterGraph, &out), com::S_OK);
    static_cast<IFilterGraph*>(out)->Release();
    com::CoUninitialize();
}

TEST(MovieSource, TakesAStreamOfBytesOnly) {
    const uint8_t bytes[4] = {};
    CMemStream stream(bytes, 4);
    HRESULT hr = 0;
    const AM_MEDIA_TYPE notAStream{MEDIASUBTYPE_Avi, MEDIASUBTYPE_Avi};
    EXPECT_EQ(CMemReader::Create(&stream, &notAStream, &hr), nullptr);
    EXPECT_EQ(hr, VFW_E_TYPE_NOT_ACCEPTED);
    const AM_MEDIA_TYPE avi{MEDIATYPE_Stream, MEDIASUBTYPE_Avi};
    CMemReader* reader = CMemReader::Create(&stream, &avi, &hr);
    ASSERT_NE(reader, nullptr);
    reader->AddRef();
    // One output pin, then no more.
    IEnumPins* pins = nullptr;
    ASSERT_EQ(reader->EnumPins(&pins), com::S_OK);
    IPin* got[2] = {};
    uint32_t fetched = 0;
    EXPECT_EQ(pins->Next(2, got, &fetched), com::S_FALSE);
    EXPECT_EQ(fetched, 1u);
    got[0]->Release();
    pins->Release();
    EXPECT_EQ(reader->Release(), 0u);
}

class MovieGraphTest : public ::testing::Test {
protected:
    RecordingDeviceFixture device{640, 360};
    void TearDown() override {
        movietest::SetPacing(true);
        movietest::OfferYuy2(false);
        movietest::ClearFailures();
    }
};

TEST_F(MovieGraphTest, AMoviesPicturesReachThePresenterOnTheStreamingThreadInOrder) {
    const moviefix::MovieSpec spec = SmallMovie();
    const std::vector<uint8_t> bytes = MakeMovie(spec);
    MovieGraph g(bytes, device.device);
    ASSERT_EQ(g.Render(), com::S_OK);
    REFERENCE_TIME duration = 0;
    g.seeking->GetDuration(&duration);
    EXPECT_EQ(duration, 10'000'000);
    movietest::SetPacing(false);
    device.backend->ClearCalls();
    ASSERT_EQ(g.control->Run(), com::S_OK);
    EXPECT_TRUE(g.WaitForComplete());
    EXPECT_EQ(g.TakeEvent(), 0);
    ASSERT_EQ(g.control->Stop(), com::S_OK);

    RecordingPresenter& p = g.presenter;
    EXPECT_EQ(p.initialized, 1);
    EXPECT_EQ(p.asked.dwWidth, 64u);
    EXPECT_EQ(p.asked.dwHeight, 48u);
    EXPECT_EQ(p.asked.Format, plat::d3d::FMT_X8R8G8B8);
    EXPECT_EQ(p.textureResult, com::S_OK);
    EXPECT_EQ(p.started, 1);
    EXPECT_EQ(p.stopped, 1);
    EXPECT_EQ(p.terminated, 1);
    ASSERT_EQ(p.times.size(), 25u);
    for (size_t i = 0; i < p.times.size(); ++i) {
        EXPECT_EQ(p.times[i], REFERENCE_TIME(i) * 400'000) << i;
        EXPECT_NE(p.threads[i], std::this_thread::get_id());
    }
    ASSERT_EQ(p.pictures.size(), 25u);
    for (uint32_t f : {0u, 12u, 24u}) EXPECT_TRUE(ShowsPattern(p.pictures[f], f, 40)) << "frame " << f;

    // The drawing thread went to the streaming thread and came back.
    const std::vector<std::string> handOver = device.backend->CallsMatching({"ReleaseRenderThread", "AcquireRenderThread"});
    EXPECT_EQ(handOver, (std::vector<std::string>{"ReleaseRenderThread()", "AcquireRenderThread()",
                                                  "ReleaseRenderThread()", "AcquireRenderThread()"}));
    EXPECT_EQ(movietest::RunningStreams(), 0);
}

TEST_F(MovieGraphTest, PacedPicturesWaitForTheirTimeOnTheDrivenClock) {
    plat::TestClock clock(5000);
    const std::vector<uint8_t> bytes = MakeMovie(SmallMovie());
    MovieGraph g(bytes, device.device);
    ASSERT_EQ(g.Render(), com::S_OK);
    ASSERT_EQ(g.control->Run(), com::S_OK);
    REFERENCE_TIME position = -1;
    // Frame k is due at k * 40 ms: each step of the clock lets exactly the frames due through.
    for (uint64_t ms = 0; ms <= 1000; ms += 20) {
        const size_t due = std::min<size_t>(ms / 40 + 1, 25);
        while (g.presenter.Presented() < due) std::this_thread::yield();
        EXPECT_EQ(g.presenter.Presented(), due) << ms;
        g.seeking->GetCurrentPosition(&position);
        EXPECT_EQ(position, REFERENCE_TIME(ms) * 10'000);
        clock.Advance(20);
    }
    EXPECT_TRUE(g.WaitForComplete());
    // Never early: each frame was shown once the clock had reached its time.
    for (size_t i = 0; i < g.presenter.times.size(); ++i)
        EXPECT_GE(g.presenter.presentedAt[i], 5000 + uint64_t(g.presenter.times[i] / 10'000)) << i;
    // The position stops at the duration and stays where Stop left it.
    clock.Advance(500);
    g.seeking->GetCurrentPosition(&position);
    EXPECT_EQ(position, 10'000'000);
    g.control->Stop();
    clock.Advance(500);
    g.seeking->GetCurrentPosition(&position);
    EXPECT_EQ(position, 10'000'000);
}

TEST_F(MovieGraphTest, AStopEndsAWaitingStreamAndPostsNothing) {
    plat::TestClock clock(0);
    const std::vector<uint8_t> bytes = MakeMovie(SmallMovie());
    MovieGraph g(bytes, device.device);
    ASSERT_EQ(g.Render(), com::S_OK);
    ASSERT_EQ(g.control->Run(), com::S_OK);
    while (g.presenter.Presented() < 1) std::this_thread::yield();
    EXPECT_EQ(g.control->Stop(), com::S_OK);
    EXPECT_EQ(movietest::RunningStreams(), 0);
    EXPECT_EQ(g.presenter.Presented(), 1u);
    EXPECT_EQ(g.TakeEvent(), 0);
    EXPECT_EQ(g.presenter.terminated, 1);
}

TEST_F(MovieGraphTest, YuvSurfacesAreOffScreenWhenTexturesOfThemAreRefused) {
    movietest::OfferYuy2(true);
    movietest::SetPacing(false);
    const std::vector<uint8_t> bytes = MakeMovie(SmallMovie());
    MovieGraph g(bytes, device.device);
    ASSERT_EQ(g.Render(), com::S_OK);
    g.control->Run();
    EXPECT_TRUE(g.WaitForComplete());
    g.control->Stop();
    EXPECT_EQ(g.presenter.asked.Format, plat::d3d::FMT_YUY2);
    EXPECT_LT(g.presenter.textureResult, 0);
    ASSERT_EQ(g.presenter.pictures.size(), 25u);
    EXPECT_TRUE(ShowsPattern(g.presenter.pictures[3], 3, 48));
}

TEST_F(MovieGraphTest, WithoutAVideoRendererTheMovieIsOverAsItRuns) {
    const std::vector<uint8_t> bytes = MakeMovie(SmallMovie());
    MovieGraph g(bytes, device.device, /*video=*/false, /*audio=*/true);
    EXPECT_EQ(g.Render(), com::S_OK);  // the sound alone is rendered
    g.control->Run();
    EXPECT_EQ(g.TakeEvent(), EC_COMPLETE);
    EXPECT_EQ(movietest::RunningStreams(), 0);
    EXPECT_EQ(g.presenter.initialized, 0);
}

TEST_F(MovieGraphTest, WhatNoRendererTakesIsNotRendered) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool audioRenderer;
    };
    moviefix::MovieSpec silent = SmallMovie();
    silent.audio = moviefix::MovieAudio::kNone;
    moviefix::MovieSpec wide = silent;
    wide.width = 4098;
    wide.height = 16;
    wide.seconds = 0.04;
    std::vector<uint8_t> noise(4096);
    std::mt19937 random(7);
    for (uint8_t& b : noise) b = uint8_t(random());
    const Case cases[] = {
        {"random bytes", noise, true},
        {"empty", {}, true},
        {"a frame wider than 4096", MakeMovie(wide), true},
        {"a silent movie without a video renderer", MakeMovie(silent), true},
    };
    for (const Case& c : cases) {
        MovieGraph g(c.bytes, device.device, c.what != std::string("a silent movie without a video renderer"),
                     c.audioRenderer);
        EXPECT_EQ(g.Render(), VFW_E_CANNOT_RENDER) << c.what;
        g.control->Run();
        EXPECT_EQ(g.TakeEvent(), EC_COMPLETE) << c.what;
        EXPECT_EQ(g.presenter.initialized, 0) << c.what;
    }
}

// The movie's sound goes to the open driver's movie stream at the volume.
TEST_F(MovieGraphTest, TheSoundPlaysAtTheVolumeAndSilentAtMinus10000) {
    constexpr uint32_t kRate = 48000;
    plat::HDIGDRIVER driver = plat::AIL_open_digital_driver(kRate, 16, 2, 0);
    ASSERT_NE(driver, nullptr);
    movietest::SetPacing(false);
    const std::vector<uint8_t> bytes = MakeMovie(SmallMovie());
    // The RMS of the first half second of the mix at each volume.
    auto rmsAt = [&](int32_t volume) {
        MovieGraph g(bytes, device.device);
        EXPECT_EQ(g.Render(), com::S_OK);
        EXPECT_EQ(g.basicAudio->put_Volume(volume), com::S_OK);
        g.control->Run();
        EXPECT_TRUE(g.WaitForComplete());
        std::vector<int16_t> mix;
        plat::soundtest::Render(driver, kRate / 2, mix);
        g.control->Stop();
        // The stopped stream's last samples fade out in the next mix: they belong to this
        // volume, not to the next one measured.
        std::vector<int16_t> tail;
        plat::soundtest::Render(driver, kRate / 10, tail);
        return sndfix::Levels(mix.data(), mix.size() / 2, 2)[0].rms;
    };
    const double full = rmsAt(0);
    EXPECT_GT(full, 0.1);
    // -6 dB is half the amplitude: 10^(-600 / 2000).
    EXPECT_NEAR(rmsAt(-600) / full, 0.501, 0.05);
    EXPECT_LT(rmsAt(-10000), 0.001);  // the mixer's own dither only
    MovieGraph g(bytes, device.device);
    EXPECT_EQ(g.basicAudio->put_Volume(1), com::E_INVALIDARG);
    EXPECT_EQ(g.basicAudio->put_Volume(-10001), com::E_INVALIDARG);
    plat::AIL_close_digital_driver(driver);
}

// A sound output that nobody plays never holds the pictures back: what is more than about a
// second ahead is dropped.
TEST_F(MovieGraphTest, SoundNobodyPlaysNeverHoldsThePicturesBack) {
    plat::HDIGDRIVER driver = plat::AIL_open_digital_driver(48000, 16, 2, 0);
    moviefix::MovieSpec spec = SmallMovie();
    spec.seconds = 4.0;
    const std::vector<uint8_t> bytes = MakeMovie(spec);
    movietest::SetPacing(false);
    MovieGraph g(bytes, device.device);
    ASSERT_EQ(g.Render(), com::S_OK);
    g.control->Run();
    EXPECT_TRUE(g.WaitForComplete());
    EXPECT_EQ(g.presenter.Presented(), 100u);
    EXPECT_LE(plat::moviesound::QueuedMs(), 1200u);
    g.control->Stop();
    plat::AIL_close_digital_driver(driver);
}

// Damaged movies, seeded and bounded: each is refused or played to its end, never a crash
// or a stream that does not end.
TEST_F(MovieGraphTest, DamagedMoviesAreRefusedOrEnd) {
    const std::vector<uint8_t> good = MakeMovie(SmallMovie());
    std::mt19937 random(20240);
    movietest::SetPacing(false);
    for (int n = 0; n < 48; ++n) {
        std::vector<uint8_t> bytes = good;
        if (n % 2 == 0) {
            bytes.resize(size_t(random() % good.size()));
        } else {
            for (int k = 0; k < 1 + n % 7; ++k) bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8));
        }
        MovieGraph g(bytes, device.device);
        g.Render();
        g.control->Run();
        EXPECT_TRUE(g.WaitForComplete()) << n;
        g.control->Stop();
        EXPECT_EQ(movietest::RunningStreams(), 0) << n;
    }
}

}  // namespace
