// The full-screen movie player on the engine (recording render system, headless window), with
// "Movie.mvd" made by the archive writer from the movie tool's fixture movies and the clock
// driven a frame at a time: a movie played to its end, its sound, the guards, every failure of
// the graph building and a device lost during a movie.
#include "engine/movie/QelMoviePlayer.h"

#include <gtest/gtest.h>

#include <atomic>

#include "engine/core/EngineTestSupport.h"
#include "engine/resource/QelVDiskMgr.h"
#include "movietool/MovieClockDriver.h"
#include "movietool/MovieFixtures.h"
#include "mvdtool/MvdWriter.h"
#include "platform/movie/DirectShow.h"
#include "platform/sound/SoundLibrary.h"
#include "platform/window/Cursor.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/Window.h"
#include "sndtool/SoundFixtures.h"

namespace {

using namespace enginetest;
namespace dshow = plat::dshow;
using movietool::MovieClockDriver;

// These are the frame style bits the player removes from the window while a movie plays and
// restores when it ends.
constexpr uint32_t kFrameBits = plat::WS_THICKFRAME | plat::WS_MINIMIZEBOX | plat::WS_MAXIMIZEBOX;

// Builds a fixture movie of the given size, length and sound. On failure the test is marked failed
// and an empty vector is returned.
std::vector<uint8_t> Movie(uint32_t w, uint32_t h, double seconds, moviefix::MovieAudio audio = moviefix::MovieAudio::kPcm) {
    moviefix::MovieSpec spec;
    spec.width = w;
    spec.height = h;
    spec.seconds = seconds;
    spec.audio = audio;
    std::string why;
    std::vector<uint8_t> bytes = moviefix::MakeMovie(spec, why);
    EXPECT_FALSE(bytes.empty()) << why;
    return bytes;
}

// The three movies every test finds in "Movie.mvd": 16:9 with PCM sound (3 s), 4:3 with MP3
// sound (2 s) and 720 x 480 without sound (2 s); plus a truncated one.
const std::vector<mvd::PackEntry>& MovieEntries() {
    // The lambda runs once per test program, so the movies are encoded only once and every test
    // mounts the same entries.
    static const std::vector<mvd::PackEntry> entries = [] {
        std::vector<mvd::PackEntry> e(4);
        e[0].path = u"movie\\advent.avi";
        e[0].bytes = Movie(320, 180, 3.0);
        e[1].path = u"movie\\courage.avi";
        e[1].bytes = Movie(160, 120, 2.0, moviefix::MovieAudio::kMp3);
        e[2].path = u"movie\\justice.avi";
        e[2].bytes = Movie(720, 480, 2.0, moviefix::MovieAudio::kNone);
        e[3].path = u"movie\\cut.avi";
        // cut.avi is advent.avi cut to two fifths of its bytes, so it starts playing but ends
        // early.
        e[3].bytes = e[0].bytes;
        e[3].bytes.resize(e[3].bytes.size() * 2 / 5);
        for (auto& entry : e) entry.kind = kVDStorePlain;
        return e;
    }();
    return entries;
}

class MoviePlayer : public EngineFixture {
protected:
    void SetUp() override {
        Start();
        player = QelMoviePlayer::GetInstance();
        ASSERT_NE(player, nullptr);
        MountArchive(u"Movie.mvd", MovieEntries());
        // A window the player takes the frame from while it plays.
        style = plat::WS_POPUP | kFrameBits;
        plat::SetWindowLongW(window.Handle(), plat::GWL_STYLE, int32_t(style));
        player->m_bAudioOn = 1;
    }
    void TearDown() override {
        dshow::movietest::ClearFailures();
        EngineFixture::TearDown();
    }
    void MountArchive(const std::u16string& name, const std::vector<mvd::PackEntry>& entries) {
        std::vector<uint8_t> image;
        std::string error;
        ASSERT_TRUE(mvd::BuildArchive(entries, image, error)) << error;
        dir.MakeFile(plat::Utf16ToUtf8(name).value(), std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
        ASSERT_NE(QelVDiskMgr::GetInstance()->AddVDisk(dir.Game(name)), nullptr);
    }
    // Plays the movie with the clock driven a frame at a time.
    void Play(const MoString& name, std::function<void(const dshow::movietest::PresentedFrame&)> onFrame = {}) {
        // The driver is made before Start, so onFrame sees every frame presented.
        driver = std::make_unique<MovieClockDriver>(clock, *player, std::move(onFrame));
        player->Start(name);
        driver->Finish();
    }
    // How many log lines hold `needle`.
    size_t Containing(const std::string& needle) const {
        size_t n = 0;
        // Adds one for each line containing the needle.
        for (const std::string& line : Log()) n += line.find(needle) != std::string::npos;
        return n;
    }
    // WS_VISIBLE is masked out, so comparisons see only the bits the player changes.
    uint32_t Style() const { return uint32_t(plat::GetWindowLongW(window.Handle(), plat::GWL_STYLE)) & ~plat::WS_VISIBLE; }
    // Keeps the player's and the graph building's lines; the odd spellings match the logged text
    // as written.
    std::vector<std::string> PlayerLines() const {
        std::vector<std::string> out;
        for (const std::string& line : Log())
            if (line.find("QelMovie") != std::string::npos || line.find("File Not Find") != std::string::npos ||
                line.find("Cteate") != std::string::npos || line.find("Get") != std::string::npos)
                out.push_back(line);
        return out;
    }

    QelMoviePlayer* player = nullptr;
    uint32_t style = 0;
    std::unique_ptr<MovieClockDriver> driver;
};

TEST_F(MoviePlayer, AMoviePlaysToItsEndFadingOutInItsLastSecond) {
    // ShowCursor returns the new display count, so showing and subtracting one gives the count
    // before, and hiding again restores it.
    const int cursorBefore = plat::ShowCursor(true) - 1;
    plat::ShowCursor(false);
    std::atomic<bool> playing{true};
    std::atomic<uint32_t> styleDuring{0};
    Backend()->ClearCalls();
    Play(u"advent.avi", [&](const dshow::movietest::PresentedFrame& f) {
        // At frame 10 the movie is mid-play: this records whether the player says so and what the
        // window style is.
        if (f.index == 10) {
            playing = player->IsPlaying();
            styleDuring = Style();
        }
    });
    EXPECT_EQ(PlayerLines(), (std::vector<std::string>{"QelMoviePlayer_Start < advent.avi >", "QelMoviePlayer_End"}));
    // Three seconds at 25 frames a second.
    EXPECT_EQ(driver->Presented(), 75u);
    // The fade-out starts with a second left: at two seconds, frame 51.
    EXPECT_NEAR(double(driver->FadeOutAt()), 51.0, 2.0);
    EXPECT_TRUE(playing);
    EXPECT_FALSE(player->IsPlaying());
    // The frame bits are gone during play and the original style is back exactly afterwards.
    EXPECT_EQ(styleDuring & kFrameBits, 0u);
    EXPECT_EQ(Style(), style);
    EXPECT_EQ(plat::ShowCursor(true) - 1, cursorBefore);
    plat::ShowCursor(false);
    EXPECT_EQ(player->m_hWnd, nullptr);
    // The player leaves every COM apartment it entered.
    EXPECT_EQ(plat::com::ApartmentDepth(), 0);
    // The drawing thread went to the streaming thread and came back.
    EXPECT_EQ(Backend()->CallsMatching({"ReleaseRenderThread", "AcquireRenderThread"}),
              (std::vector<std::string>{"ReleaseRenderThread()", "AcquireRenderThread()", "ReleaseRenderThread()",
                                        "AcquireRenderThread()"}));
    // There is one device Present for each of the 75 frames.
    EXPECT_EQ(Backend()->CallsMatching({"Present("}).size(), 75u);
}

TEST_F(MoviePlayer, TheSoundPlaysAtTheClampedVolumeOnlyWhenAudioIsOn) {
    struct Case {
        const char16_t* movie;
        uint8_t audioOn;
        int32_t volume;
        bool heard;
    };
    // Volume is clamped to -10000..0. With audio off the sound plays at -10000, so it is silent
    // just like the clamped -20000.
    const Case cases[] = {
        {u"advent.avi", 1, 500, true},       // clamped to 0
        {u"courage.avi", 1, 0, true},        // MP3 sound
        {u"advent.avi", 0, 0, false},        // audio off: -10000
        {u"advent.avi", 1, -20000, false},   // clamped to -10000
    };
    for (const Case& c : cases) {
        player->m_bAudioOn = c.audioOn;
        player->m_nVolume = c.volume;
        Play(c.movie);
        const std::vector<int16_t>& mix = driver->Mix();
        ASSERT_GT(mix.size(), 0u);
        // The RMS is taken over the first channel of the stereo mix: mix.size() / 2 frames of two
        // channels.
        const double rms = sndfix::Levels(mix.data(), mix.size() / 2, 2)[0].rms;
        if (c.heard)
            EXPECT_GT(rms, 0.05) << plat::Utf16ToUtf8Lossy(c.movie) << " " << c.volume;
        else
            EXPECT_LT(rms, 0.001) << plat::Utf16ToUtf8Lossy(c.movie) << " " << int(c.audioOn) << " " << c.volume;
        // The stored volume is clamped even with audio off: 500 is stored as 0 and -20000 as
        // -10000.
        EXPECT_EQ(player->m_nVolume, std::clamp(c.volume, -10000, 0));
    }
}

TEST_F(MoviePlayer, GuardsAndMissingMovies) {
    // Movies off: nothing at all.
    player->m_bMovieOff = 1;
    player->Start(u"advent.avi");
    player->m_bMovieOff = 0;
    EXPECT_TRUE(PlayerLines().empty());
    // Already playing: only the line.
    player->m_IsPlay = true;
    player->Start(u"advent.avi");
    player->m_IsPlay = false;
    // The name must match exactly, letter case included.
    player->Start(u"Advent.avi");
    player->Start(u"nothing.avi");
    EXPECT_EQ(PlayerLines(), (std::vector<std::string>{"QelMoviePlayer Not Play Movie(m_IsPlay==true)",
                                                       "QelMoviePlayer_Start < Advent.avi >", "< Advent.avi > File Not Find",
                                                       "QelMoviePlayer_Start < nothing.avi >",
                                                       "< nothing.avi > File Not Find"}));
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_EQ(Style(), style);
}

// Removing the archive makes the first Start miss. A new archive holding the movie under another
// folder misses too, so two lines are logged.
TEST_F(MoviePlayer, AnArchiveWithoutTheMovieFolderFindsNothing) {
    QelVDiskMgr::GetInstance()->RemoveVDisk(u"Movie.mvd");
    player->Start(u"advent.avi");
    std::vector<mvd::PackEntry> other(1);
    other[0].path = u"ui\\advent.avi";
    other[0].bytes = MovieEntries()[0].bytes;
    MountArchive(u"Movie.mvd", other);
    player->Start(u"advent.avi");
    EXPECT_EQ(Containing("File Not Find"), 2u);
}

TEST_F(MoviePlayer, EveryFailureOfTheGraphBuildingLeavesThePlayerIdle) {
    struct Case {
        const char* fail;  // the scripted call of the movie graph
        const char* line;
        const char* stage;
    };
    // Failures inside graph building log the stage line and then End. A CMemReader failure logs
    // only its own line.
    const char* build = "FAILED_QelMoviePlayer[AddFilterRender()]";
    const char* init = "FAILED_QelMoviePlayer[InitMovie()]";
    const Case cases[] = {
        {"CMemReader", "Not Cteate CMemReader", nullptr},
        {"CoCreateInstance(FilterGraph)", "FAILED_QelMovieCreate_IID_IFilterGraph", build},
        {"AddFilter()", "FAILED_QelMovieCreate_AddFilter[pReader]", build},
        {"CoCreateInstance(VideoMixingRenderer9)", "FAILED_QelMovieCreate_IID_IBaseFilter", build},
        {"AddFilter(VMR9)", "FAILED_QelMovieCreate_AddFilter[VMR9]", build},
        {"QueryInterface(IGraphBuilder)", "FAILED_QelMovieCreate_IID_IGraphBuilder", build},
        {"CoCreateInstance(DSoundRender)", "FAILED_QelMovieCreate_IID_IBaseFilter_Audio", build},
        {"AddFilter(Audio Renderer)", "FAILED_QelMovieCreate_AddFilter[Audio Renderer]", build},
        {"QueryInterface(IVMRFilterConfig9)", "FAILED_QelMovieCreate_IID_IVMRFilterConfig9", build},
        {"SetRenderingMode", "FAILED_QelMovieCreate_VMR9Mode_Renderless", build},
        {"QueryInterface(IVMRSurfaceAllocatorNotify9)", "FAILED_QelMovieCreate_IVMRSurfaceAllocatorNotify9", build},
        {"AdviseSurfaceAllocator", "FAILED_QelMovieCreate_AdviseSurfaceAllocator", build},
        {"SetD3DDevice", "FAILED_QelMovieCreate_AdviseNotify", build},
        {"QueryInterface(IFilterGraph2)", "FAILED_QelMovieCreate_FilterGraph2", build},
        {"EnumPins", "FAILED_QelMovieCreate_Not_Find_Pin", build},
        {"QueryInterface(IMediaControl)", "FAILED_QelMovieCreate_IID_IMediaControl", init},
        {"QueryInterface(IMediaEventEx)", "FAILED_QelMovieCreate_IID_IMediaEvent", init},
        {"QueryInterface(IMediaSeeking)", "FAILED_QelMovieCreate_IID_IMediaSeeking", init},
        {"QueryInterface(IBasicAudio)", "FAILED_QelMovieCreate_IID_IBasicAudio", init},
    };
    // Each case scripts one failure and slices off the log lines it added. The player must end
    // idle, with no graph or allocator, the style restored and the apartment left.
    for (const Case& c : cases) {
        dshow::movietest::FailNext(c.fail);
        const size_t before = Log().size();
        player->Start(u"advent.avi");
        const std::vector<std::string> all = Log();
        const std::vector<std::string> lines(all.begin() + ptrdiff_t(before), all.end());
        std::vector<std::string> expected{"QelMoviePlayer_Start < advent.avi >", c.line};
        if (c.stage) expected.push_back(c.stage);
        if (c.stage) expected.push_back("QelMoviePlayer_End");
        EXPECT_EQ(lines, expected) << c.fail;
        EXPECT_FALSE(player->IsPlaying()) << c.fail;
        EXPECT_EQ(player->m_pGraph, nullptr) << c.fail;
        EXPECT_EQ(player->m_pAllocator, nullptr) << c.fail;
        EXPECT_EQ(Style(), style) << c.fail;
        EXPECT_EQ(plat::com::ApartmentDepth(), 0) << c.fail;
        dshow::movietest::ClearFailures();
    }
}

TEST_F(MoviePlayer, AnApartmentOfAnotherModelIsAFailureAndAWindowlessAllocatorToo) {
    // A multithreaded apartment already open makes the player's apartment-threaded CoInitializeEx
    // fail.
    plat::com::CoInitializeEx(nullptr, plat::com::COINIT_MULTITHREADED);
    player->Start(u"advent.avi");
    plat::com::CoUninitialize();
    EXPECT_EQ(Containing("FAILED_QelMovieCreate_CoInitializeEx()"), 1u);
    EXPECT_EQ(plat::com::ApartmentDepth(), 0);
    // The allocator-presenter refuses a window that is gone.
    plat::DestroyWindow(window.Handle());
    player->Start(u"advent.avi");
    EXPECT_EQ(Containing("FAILED_QelMovieCreate_CVMRAllocator"), 1u);
    EXPECT_FALSE(player->IsPlaying());
}

TEST_F(MoviePlayer, AGraphThatWillNotRunLeavesNothingBehind) {
    // A failing Run still releases the graph and media control, restores the style and leaves COM.
    dshow::movietest::FailNext("Run");
    player->Start(u"advent.avi");
    EXPECT_EQ(player->m_pGraph, nullptr);
    EXPECT_EQ(player->m_pMediaControl, nullptr);
    EXPECT_EQ(Style(), style);
    EXPECT_EQ(plat::com::ApartmentDepth(), 0);
    EXPECT_EQ(Containing("QelMoviePlayer_End"), 1u);
}

TEST_F(MoviePlayer, OtherMoviesAndATruncatedOneEndByThemselves) {
    struct Case {
        const char16_t* name;
        uint32_t minFrames, maxFrames;
    };
    // 720 x 480 (2 s); the truncated copy of the 3-second movie: some frames, then the end.
    for (const Case& c : {Case{u"justice.avi", 50, 50}, Case{u"courage.avi", 50, 50}, Case{u"cut.avi", 1, 74}}) {
        Play(c.name);
        EXPECT_GE(driver->Presented(), c.minFrames) << plat::Utf16ToUtf8Lossy(c.name);
        EXPECT_LE(driver->Presented(), c.maxFrames) << plat::Utf16ToUtf8Lossy(c.name);
        EXPECT_FALSE(player->IsPlaying());
    }
    // Each of the three movies logged its End line.
    EXPECT_EQ(Containing("QelMoviePlayer_End"), 3u);
}

TEST_F(MoviePlayer, ADeviceLostDuringAMovieStopsItAndOneResetFollowsTheClose) {
    // The window draws with four samples; a reset that fails would lower them.
    system->SetMultiSample(plat::d3d::MultiSampleType(4), 8);
    app->GetDefaultRenderWindow()->GetPresentParameters().MultiSampleType = plat::d3d::MultiSampleType(4);
    // The device's creation already reset the backend once.
    const uint32_t resetsBefore = Backend()->ResetCount();
    Play(u"advent.avi", [&](const dshow::movietest::PresentedFrame& f) {
        if (f.index == 5) {
            // At frame 5 the device is lost and a reset is permitted. The movie stops within a few
            // frames, and the one reset comes only after End.
            Backend()->LoseDevice();
            Backend()->AllowReset();
        }
    });
    EXPECT_LE(driver->Presented(), 8u);
    const std::vector<std::string> log = Log();
    EXPECT_TRUE(InOrder(log, {"QelMoviePlayer_Start < advent.avi >", "QelMoviePlayer_End",
                              "(!) QelRender::ResetDevice - START", "QelRender::ResetDevice - Now Reset count : 1",
                              "(!) QelRender::ResetDevice - END"}));
    EXPECT_EQ(Containing("(!) QelRender::ResetDevice - START"), 1u);
    EXPECT_EQ(Containing("(!) QelRender::ResetDevice - FAILED"), 0u);
    EXPECT_EQ(Backend()->ResetCount(), resetsBefore + 1);
    EXPECT_EQ(app->GetDefaultRenderWindow()->GetPresentParameters().MultiSampleType, plat::d3d::MultiSampleType(4));
    EXPECT_EQ(Render()->GetDevice()->TestCooperativeLevel(), plat::d3d::OK);
}

TEST_F(MoviePlayer, AQuitDuringAMovieEndsItAndReachesTheCallersNextRead) {
    Play(u"advent.avi", [&](const dshow::movietest::PresentedFrame& f) {
        // A WM_QUIT posted mid-movie ends it early, and the message is still in the queue for the
        // caller's next PeekMessage.
        if (f.index == 3) plat::PostMessageW(window.Handle(), plat::WM_QUIT, 0, 0);
    });
    EXPECT_LT(driver->Presented(), 75u);
    EXPECT_FALSE(player->IsPlaying());
    plat::MSG msg{};
    ASSERT_TRUE(plat::PeekMessageW(&msg, nullptr, 0, 0, plat::PM_REMOVE));
    EXPECT_EQ(msg.message, plat::WM_QUIT);
}

}  // namespace
