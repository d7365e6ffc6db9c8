// The game around a full-screen movie, through the product's window procedure: the close
// request fades a playing movie out in the zone and the lobby, a quit ends it and still ends
// the game's loop, the size handling waits, and a quest movie mutes the game's own sound
// around itself. Also the sound hand-over of the window's activation and the stop of every
// sound at the end of a game.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "engine/movie/QelMoviePlayer.h"
#include "engine/mss/QelMssMgr.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderWindow.h"
#include "game/gui/QelGuiSetting.h"
#include "game/gui/QelGuiSoundSetting.h"
#include "game/shell/ShellTestSupport.h"
#include "movietool/MovieClockDriver.h"
#include "netreplay/ReplayWindows.h"
#include "platform/movie/DirectShow.h"
#include "platform/sound/SoundLibrary.h"

namespace {

using namespace shelltest;
namespace dshow = plat::dshow;

// The settings window's sound page: what each Refresh saw.
class RecordingSoundPage : public QelGuiSoundSetting {
public:
    void Refresh() override {
        seen.push_back({m_bBGSoundOn, m_bEffectSoundOn, m_bSurroundOn, QelMoviePlayer::GetInstance()->IsPlaying()});
    }
    struct Seen {
        uint8_t music, effects, surround;
        bool moviePlaying;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
};

class GameMovie : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        Start();
        player = QelMoviePlayer::GetInstance();
        ASSERT_NE(player, nullptr);
        flows.calls.clear();
    }
    // Plays the demo movie with the clock driven a frame at a time; `onFrame` runs on the
    // streaming thread.
    void Play(std::function<void(const dshow::movietest::PresentedFrame&)> onFrame = {}) {
        driver = std::make_unique<movietool::MovieClockDriver>(clock, *player, std::move(onFrame));
        player->Start(u"advent.avi");
        driver->Finish();
    }

    TestFlows flows;
    QelMoviePlayer* player = nullptr;
    std::unique_ptr<movietool::MovieClockDriver> driver;
};

TEST_F(GameMovie, TheCloseRequestFadesAPlayingMovieOutInTheZoneAndTheLobby) {
    for (int32_t flow : {QelGame::kFlowZone, QelGame::kFlowLobby}) {
        game->SetNextGameFlow(flow);
        flows.calls.clear();
        Play([&](const dshow::movietest::PresentedFrame& f) {
            // Faded in fully by frame 26. The streaming thread waits until the game's
            // thread has handled the request, so the fade starts at the next frame however
            // the two threads are scheduled.
            if (f.index != 30) return;
            plat::PostMessageW(window, plat::WM_SYSCOMMAND, plat::SC_CLOSE, 0);
            while (player->GetState() != 2 && player->IsPlaying()) std::this_thread::yield();
        });
        // The fade from full takes 26 frames and the 27th stops the movie, before its 75th.
        EXPECT_LE(driver->FadeOutAt(), 34) << flow;
        EXPECT_GE(driver->Presented(), 56u) << flow;
        EXPECT_LE(driver->Presented(), 64u) << flow;
        EXPECT_EQ(player->GetState(), 3) << flow;
        EXPECT_EQ(game->m_bGameCleared, 0) << flow;
        EXPECT_TRUE(flows.calls.empty()) << flow << ": the lobby's quit confirmation is not asked";
        Pump();
        EXPECT_FALSE(quit);
    }
}

TEST_F(GameMovie, AQuitDuringAMovieEndsItAndTheLoopStillSeesIt) {
    Play([&](const dshow::movietest::PresentedFrame& f) {
        if (f.index == 3) plat::PostMessageW(window, plat::WM_QUIT, 0, 0);
    });
    EXPECT_LT(driver->Presented(), 75u);
    EXPECT_FALSE(player->IsPlaying());
    Pump();
    EXPECT_TRUE(quit);
}

TEST_F(GameMovie, TheSizeHandlingWaitsWhileAMoviePlays) {
    QelRenderWindow* render = QelRender::GetInstance()->GetDefaultWindow();
    const uint32_t width = render->GetWidth(), height = render->GetHeight();
    const uint32_t optionWidth = options->windowWidth;
    std::atomic<uint32_t> styleDuring{0};
    Play([&](const dshow::movietest::PresentedFrame& f) {
        if (f.index != 5) return;
        styleDuring = uint32_t(plat::GetWindowLongW(window, plat::GWL_STYLE));
        plat::PostMessageW(window, plat::WM_SYSCOMMAND, plat::SC_RESTORE, 0);
    });
    // The movie took the sizing frame away meanwhile.
    EXPECT_EQ(styleDuring.load() & (plat::WS_THICKFRAME | plat::WS_MAXIMIZEBOX), 0u);
    EXPECT_EQ(render->GetWidth(), width);
    EXPECT_EQ(render->GetHeight(), height);
    EXPECT_EQ(options->windowWidth, optionWidth);
    // Once it has ended the window has its frame and size again.
    plat::RECT client{};
    plat::GetClientRect(window, &client);
    EXPECT_EQ(uint32_t(client.right), width);
}

TEST_F(GameMovie, AQuestMovieMutesTheGamesSoundAroundItAndPlaysWithTheMusicSwitch) {
    netreplay::RecordingWindowMgr windows;
    netreplay::InstalledWindows installed(windows);
    QelGuiSetting setting;
    RecordingSoundPage page;
    setting.m_pSoundSetting = &page;
    windows.m_pSetting = &setting;
    using Seen = RecordingSoundPage::Seen;
    for (uint8_t music : {1, 0}) {
        page.seen.clear();
        page.m_bBGSoundOn = music;
        page.m_bEffectSoundOn = 1;
        page.m_bSurroundOn = 0;
        std::atomic<int> audioDuring{-1};
        driver = std::make_unique<movietool::MovieClockDriver>(clock, *player, [&](const dshow::movietest::PresentedFrame&) {
            audioDuring = player->m_bAudioOn;
        });
        game->PlayQuestMovie(u"advent.avi");
        driver->Finish();
        EXPECT_EQ(page.seen, (std::vector<Seen>{{0, 0, 0, false}, {music, 1, 0, false}})) << int(music);
        EXPECT_EQ(audioDuring, music);
        EXPECT_EQ(driver->Presented(), 75u);
    }
    // Without the settings window nothing happens, not even a log line.
    windows.m_pSetting = nullptr;
    const size_t before = Log().size();
    game->PlayQuestMovie(u"advent.avi");
    EXPECT_EQ(Log().size(), before);
}

TEST_F(GameMovie, TheWindowsActivationHandsTheSoundOverWithTheOptions) {
    QelMssMgr* sound = QelMssMgr::GetInstance();
    ASSERT_NE(sound, nullptr);
    options->soundEffects = 1;
    options->backgroundMusic = 0;
    options->surroundSound = 1;
    struct State {
        int32_t master;
        bool fx, env, worldEnv, music;
        bool operator==(const State&) const = default;
    };
    auto state = [&] {
        return State{sound->GetSoundOn(), sound->GetFxOn(), sound->GetEnvOn(), sound->GetWorldEnvOn(),
                     sound->GetBGMPlaying()};
    };
    plat::SendMessageW(window, plat::WM_ACTIVATE, plat::WA_ACTIVE, 0);
    EXPECT_EQ(state(), (State{1, true, true, true, false}));
    plat::SendMessageW(window, plat::WM_ACTIVATE, plat::WA_INACTIVE, 0);
    EXPECT_EQ(state(), (State{0, false, false, false, false}));
    options->backgroundMusic = 1;
    options->surroundSound = 0;
    plat::SendMessageW(window, plat::WM_ACTIVATE, plat::WA_ACTIVE, 0);
    EXPECT_EQ(state(), (State{1, true, false, false, true}));
    // A minimised window still marked active goes quiet at the loop's next message.
    plat::ShowWindow(window, plat::SW_MINIMIZE);
    Pump();
    game->m_bWindowActive = 1;
    plat::PostMessageW(window, plat::WM_USER + 41, 0, 0);
    QelMessageLoop loop;
    loop.Step();
    EXPECT_EQ(state(), (State{0, false, false, false, false}));
}

TEST_F(GameMovie, TheEndOfAGameLeavesNoSamplePlaying) {
    QelMssMgr* sound = QelMssMgr::GetInstance();
    plat::HDIGDRIVER driver = plat::soundtest::OpenDriver();
    ASSERT_NE(driver, nullptr);
    options->soundEffects = 1;
    options->backgroundMusic = 1;
    plat::SendMessageW(window, plat::WM_ACTIVATE, plat::WA_ACTIVE, 0);
    QelSound2DPlayInfo chime(u"demo_chime.wav");
    chime.m_bLoop = 1;
    sound->Play2DSound(chime);
    sound->PlayBGM(u"demo_hum.mp3");
    ASSERT_GE(plat::AIL_active_sample_count(driver), 2);
    game->ClearGame();
    EXPECT_EQ(plat::AIL_active_sample_count(driver), 0);
}

}  // namespace
