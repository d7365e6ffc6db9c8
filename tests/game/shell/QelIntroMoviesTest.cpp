// The intro with its real movies, in process on a demo folder written by the demo builder:
// the language screen as the step sets it up, a click on the English button through the
// window, the texts loaded, the logos at their times on the driven clock, the switch to flow 2
// with both movies deleted by the next advance pass, and Escape after six seconds of logos.
#include <gtest/gtest.h>

#include "engine/render/QelRender.h"
#include "engine/world/QelFlashMovie.h"
#include "game/shell/ShellTestSupport.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/core/GmvStageMapping.h"
#include "movieplayer/font/GmvFontLib.h"
#include "movieplayer/kernel/GSysAllocWinAPI.h"
#include "movieplayer/kernel/GSystem.h"
#include "movieplayer/load/GmvLoader.h"
#include "movieplayer/load/GmvLogSink.h"
#include "platform/input/VirtualKeys.h"

namespace {

using namespace shelltest;

// The movies' trace lines.
class TraceLog : public GmvLogSink {
public:
    void LogMessageVarg(int kind, const char* format, std::span<const plat::FormatArg> args) override {
        if (kind != 34) return;
        std::string text = plat::VFormatToStringA(format, args);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        traces.push_back(text);
    }
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(traces);
        return out;
    }
    std::vector<std::string> traces;
};

class IntroMovies : public ShellFixture {
protected:
    void SetUp() override {
        // The movie player's system is the process's before the render device, as in the client.
        GSystem::Init(&alloc_);
        ShellFixture::SetUp();
        Start();
        world = game->GetWorld();
        ASSERT_NE(world, nullptr);
        ASSERT_NE(world->GetFlashLoader(), nullptr);
        traces = GCountedRef<TraceLog>::Adopt(new TraceLog);
        world->GetFlashLoader()->AssignState(State_Log, traces.Get());
        game->SetNextGameFlow(QelGame::kFlowIntro);
        intro = game->GetIntro();
        ASSERT_NE(intro, nullptr);
        language = intro->GetStepObject(QelGameIntro::kLanguageStep)->GetMovie();
        ASSERT_NE(language, nullptr) << "the language movie loads from the demo folder\n" << ::testing::PrintToString(Log());
        // One frame: the movies take their views from the display passes.
        game->Frame();
    }
    void TearDown() override {
        traces.Clear();
        ShellFixture::TearDown();
        GSystem::Destroy();
    }
    // The English button of the demo's language screen, clicked as a player clicks it.
    void ClickEnglish() {
        const demobuild::DemoLanguageButton& english = demobuild::DemoLanguageButtonOf(2);
        plat::headless::Click(window, plat::MouseButton::Left, english.CenterX(), english.CenterY());
        Pump();
    }
    QelFlashMovie* Logo() const { return intro->GetStepObject(QelGameIntro::kLogoStep)->GetMovie(); }

    GSysAllocWinAPI alloc_;
    QelWorld* world = nullptr;
    QelGameIntro* intro = nullptr;
    QelFlashMovie* language = nullptr;
    GCountedRef<TraceLog> traces;
};

TEST_F(IntroMovies, TheLanguageScreenShowsTheRegionsLanguagesWithTheDefaultOne) {
    EXPECT_EQ(intro->GetStep(), QelGameIntro::kLanguageStep);
    EXPECT_EQ(language->GetDrawGroup(), 1);
    EXPECT_EQ(language->GetHideBackground(), 1);
    EXPECT_EQ(language->GetMovieRoot()->GetFitMode(), GmvStageMapping::Fit_NoScale);
    EXPECT_EQ(language->GetViewportWidth(), 1024);
    EXPECT_EQ(language->GetViewportHeight(), 768);
    // "Prop.ini" of the demo folder says ENG.
    EXPECT_EQ(traces->Take(), (std::vector<std::string>{"ChangeLanguageType 2", "SetDefaultLang 2"}));
    EXPECT_TRUE(InOrder(Log(), {"Flash[.\\FlashUI\\selectedlanguage.swf] _1024,_768... Load OK\n"}));
}

TEST_F(IntroMovies, AClickOnEnglishLoadsTheTextsAndShowsTheLogosThenTheLobbysFlow) {
    traces->Take();
    ClickEnglish();
    EXPECT_EQ(intro->GetStep(), QelGameIntro::kLogoStep);
    EXPECT_EQ(properties->textLanguage, 2);
    EXPECT_EQ(options->language, 2u);
    EXPECT_TRUE(InOrder(Log(), {"Load Event Strings", "Success to load Event Strings",
                                "Flash[.\\FlashUI\\IntroCompanyLogo.swf] _1024,_768... Load OK\n"}));
    EXPECT_TRUE(Containing(Log(), "(!) flash loading failed").empty());
    EXPECT_EQ(language->GetState(), QelFlashMovie::kNotLoaded) << "released by the step's end";
    QelFlashMovie* logo = Logo();
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->GetDrawGroup(), 1);
    EXPECT_EQ(logo->GetMovieRoot()->GetFitMode(), GmvStageMapping::Fit_ShowAll);
    EXPECT_EQ(traces->Take(), std::vector<std::string>{"LogoType 1"});

    // The fonts came with the logo movie: the English font movie is in the library.
    const GmvStateRef fonts = world->GetFlashLoader()->FetchState(State_FontLib);
    ASSERT_TRUE(fonts);
    EXPECT_EQ(static_cast<GmvFontLib*>(fonts.Get())->GetMovieCount(), 1u);

    const uint32_t start = intro->GetStepStart();
    struct Tick {
        uint32_t at;
        std::vector<std::string> traces;
        int32_t step;
    };
    const Tick ticks[] = {
        {500, {}, QelGameIntro::kLogoStep},
        {501, {"CompanyLogoShow"}, QelGameIntro::kLogoStep},
        {3500, {}, QelGameIntro::kLogoStep},
        {3501, {"StudioLogoShow"}, QelGameIntro::kLogoStep},
        {6999, {}, QelGameIntro::kLogoStep},
    };
    for (const Tick& t : ticks) {
        clock.SetTicks(start + t.at);
        game->RunLogic();
        EXPECT_EQ(traces->Take(), t.traces) << t.at;
        EXPECT_EQ(intro->GetStep(), t.step) << t.at;
    }
    clock.SetTicks(start + 7000);
    game->RunLogic();
    EXPECT_EQ(game->GetCurrentFlowId(), QelGame::kFlowLobby);
    EXPECT_EQ(logo->GetState(), QelFlashMovie::kNotLoaded);
    world->AdvanceFlash();
    // The intro's movies are gone; the lobby's slots are its own.
    for (const QelFlashMovie* slot : world->m_FlashMovies) EXPECT_NE(slot, logo);
}

TEST_F(IntroMovies, EscapeReleasedSixSecondsIntoTheLogosFinishesThem) {
    ClickEnglish();
    ASSERT_EQ(intro->GetStep(), QelGameIntro::kLogoStep);
    const QelFlashMovie* logo = Logo();
    clock.SetTicks(intro->GetStepStart() + 6000);
    plat::SendMessageW(window, plat::WM_KEYUP, plat::VK_ESCAPE, 0);
    EXPECT_EQ(game->GetCurrentFlowId(), QelGame::kFlowLobby);
    world->AdvanceFlash();
    // The intro's movies are gone; the lobby's slots are its own.
    for (const QelFlashMovie* slot : world->m_FlashMovies) EXPECT_NE(slot, logo);
}

}  // namespace
