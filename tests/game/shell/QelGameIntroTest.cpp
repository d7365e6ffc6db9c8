// The intro's steps: the language step without its movie, the language choice, the developer's
// automatic choice, the logo step's timing and Escape, and the move on to the lobby; and the
// loading screen's picture, message, tips and ready ping.
#include <gtest/gtest.h>

#include <filesystem>

#include "game/basedata/QelGameExcelData.h"
#include "game/shell/QelGameIntro.h"
#include "game/shell/ShellTestSupport.h"
#include "platform/input/VirtualKeys.h"
#include "support/ChildProcess.h"

namespace {

using namespace shelltest;

class Intro : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        Start();
        game->SetNextGameFlow(QelGame::kFlowIntro);
        intro = game->GetIntro();
        ASSERT_NE(intro, nullptr);
        Pump();
    }
    QelIntroLanguageStep* LanguageStep() const {
        return static_cast<QelIntroLanguageStep*>(intro->GetStepObject(QelGameIntro::kLanguageStep));
    }
    QelIntroLogoStep* LogoStep() const {
        return static_cast<QelIntroLogoStep*>(intro->GetStepObject(QelGameIntro::kLogoStep));
    }
    // The developer library in the client folder and the automatic login's user name.
    void MakeDeveloper() {
        std::filesystem::copy_file(testsupport::ProgramFolder() / "libqeldriver_5268.so", Dir().Native("QelDriver.dll"));
        Dir().MakeFile("Data/Prop.ini", "[GAME]\r\nLANGUAGE=ENG\r\n[AUTOLOGIN]\r\nUSERID=tester\r\n");
    }
    QelGameIntro* intro = nullptr;
};

TEST_F(Intro, WithoutItsLanguageMovieItStaysInTheLanguageStep) {
    EXPECT_EQ(intro->GetStep(), QelGameIntro::kLanguageStep);
    EXPECT_EQ(LanguageStep()->GetMovie(), nullptr);
    EXPECT_EQ(game->GetScreenFade()->GetListener(), intro);
    for (int i = 0; i < 5; ++i) {
        clock.Advance(10000);
        game->RunLogic();
    }
    EXPECT_EQ(intro->GetStep(), QelGameIntro::kLanguageStep);
    // Escape does nothing in the language step.
    plat::SendMessageW(window, plat::WM_KEYUP, plat::VK_ESCAPE, 0);
    EXPECT_EQ(intro->GetStep(), QelGameIntro::kLanguageStep);
    EXPECT_EQ(Containing(Log(), "**************[QelGame::SetNextGameFlow] new QEL_INTRO**************").size(), 1u);
}

TEST_F(Intro, EscapeReleasedAfterFiveSecondsOfLogosSkipsThem) {
    struct Case {
        uint32_t at;
        uint32_t message;
        int32_t step;
    };
    const Case cases[] = {
        {4000, plat::WM_KEYUP, QelGameIntro::kLogoStep},
        {4999, plat::WM_KEYUP, QelGameIntro::kLogoStep},
        {6000, plat::WM_KEYDOWN, QelGameIntro::kLogoStep},
        {6000, plat::WM_SYSKEYDOWN, QelGameIntro::kLogoStep},
        {6000, plat::WM_KEYUP, QelGameIntro::kFinishStep},
        {6000, plat::WM_SYSKEYUP, QelGameIntro::kFinishStep},
    };
    for (const Case& c : cases) {
        intro->SetStep(QelGameIntro::kLogoStep);
        const uint32_t start = intro->GetStepStart();
        clock.SetTicks(start + c.at);
        plat::SendMessageW(window, c.message, plat::VK_ESCAPE, 0);
        EXPECT_EQ(intro->GetStep(), c.step) << c.at << " " << std::hex << c.message;
        // The finish step moved the game on to the lobby (which does not exist yet); come back.
        game->SetNextGameFlow(QelGame::kFlowIntro);
    }
}

TEST_F(Intro, TheLogosEndAfterSevenSecondsWithoutTheirMovie) {
    intro->SetStep(QelGameIntro::kLogoStep);
    EXPECT_EQ(LogoStep()->GetMovie(), nullptr);
    const uint32_t start = intro->GetStepStart();
    struct Tick {
        uint32_t at;
        int32_t phase;
        int32_t step;
    };
    for (const Tick t : {Tick{500, 0, 2}, Tick{501, 1, 2}, Tick{3500, 1, 2}, Tick{3501, 2, 2}, Tick{6999, 2, 2}}) {
        clock.SetTicks(start + t.at);
        game->RunLogic();
        EXPECT_EQ(LogoStep()->GetPhase(), t.phase) << t.at;
        EXPECT_EQ(intro->GetStep(), t.step) << t.at;
    }
    clock.SetTicks(start + 7000);
    game->RunLogic();
    // The finish step: the fade's listener goes and the game moves to the lobby's flow id.
    EXPECT_EQ(intro->GetStep(), QelGameIntro::kFinishStep);
    EXPECT_EQ(game->GetScreenFade()->GetListener(), nullptr);
    EXPECT_EQ(game->GetCurrentFlowId(), QelGame::kFlowLobby);
    EXPECT_EQ(game->GetCurrentFlow(), nullptr);
}

TEST_F(Intro, AFinishedFadeOutMovesOnAndAFadeInDoesNot) {
    QelScreenFade* fade = game->GetScreenFade();
    fade->StartFade(QelScreenFade::kFadeIn, 0);
    fade->Update();
    EXPECT_EQ(intro->GetStep(), QelGameIntro::kLanguageStep);
    fade->StartFade(QelScreenFade::kFadeOut, 0);
    fade->Update();
    EXPECT_EQ(intro->GetStep(), QelGameIntro::kLogoStep);
}

TEST_F(Intro, TheChosenLanguageLoadsItsTextsAndMovesToTheLogos) {
    struct Case {
        const char* arguments;
        int32_t language;
    };
    for (const Case c : {Case{"3@x", 3}, Case{"", 0}, Case{"2", 2}}) {
        // The base data is loaded once a run, in the language chosen.
        game->DeleteExcelData();
        game->CreateExcelData();
        intro->SetStep(QelGameIntro::kLanguageStep);
        EXPECT_FALSE(LanguageStep()->OnActionScriptCallback(nullptr, "SelectedLang", c.arguments));
        EXPECT_EQ(properties->textLanguage, c.language) << c.arguments;
        EXPECT_EQ(options->language, uint32_t(c.language)) << c.arguments;
        EXPECT_FALSE(game->GetExcelData()->GameMessages().empty()) << c.arguments;
        EXPECT_EQ(intro->GetStep(), QelGameIntro::kLogoStep) << c.arguments;
    }
    // The base data holds the last choice's column: English.
    EXPECT_EQ(game->GetGameMessage(u"IDS_GAME_DISCONNECT"), u"The connection was lost.");
    EXPECT_TRUE(InOrder(Log(), {"Load Event Strings", "Success to load Event Strings"}));
    // Another command does nothing.
    intro->SetStep(QelGameIntro::kLanguageStep);
    EXPECT_FALSE(LanguageStep()->OnActionScriptCallback(nullptr, "SelectedLanguage", "2"));
    EXPECT_EQ(intro->GetStep(), QelGameIntro::kLanguageStep);
}

TEST_F(Intro, WithoutTheBaseDataObjectTheChoiceStillMovesOn) {
    game->DeleteExcelData();
    LanguageStep()->OnActionScriptCallback(nullptr, "SelectedLang", "2");
    EXPECT_EQ(properties->textLanguage, 2);
    EXPECT_EQ(intro->GetStep(), QelGameIntro::kLogoStep);
}

TEST_F(Intro, InDeveloperModeTheChoiceWritesTheUntranslatedNameReport) {
    // The base data of a developer with a foreign language checks its translations.
    GetProgramSwitches().developerProbePassed = true;
    GetProgramSwitches().developerMode = true;
    properties->textLanguage = 5;
    game->DeleteExcelData();
    game->CreateExcelData();
    LanguageStep()->OnActionScriptCallback(nullptr, "SelectedLang", "5");
    EXPECT_TRUE(InOrder(Log(), {"Success to load Event Strings",
                                "----------------------------TABLE_ITEM_BASE_DATA----------------------------\n"}));
}

TEST_F(Intro, TheDefaultLanguageComesFromPropIniUnlessTheOptionsHoldOne) {
    EXPECT_EQ(QelIntroLanguageStep::DefaultLanguage(), 2) << "LANGUAGE=ENG";
    options->language = 5;
    EXPECT_EQ(QelIntroLanguageStep::DefaultLanguage(), 5);
    options->language = 0;
    Dir().MakeFile("Data/Prop.ini", "[GAME]\r\nLANGUAGE=eng\r\n");
    EXPECT_EQ(QelIntroLanguageStep::DefaultLanguage(), 0) << "the codes are compared with case";
}

TEST_F(Intro, TheDeveloperChoosesAtOnceUnlessShiftIsHeld) {
    MakeDeveloper();
    // Shift held: the automatic login goes off for the run and the movie stays.
    plat::headless::KeyDown(plat::VK_SHIFT);
    Pump();
    LanguageStep()->DeveloperAutoSelect(2);
    EXPECT_FALSE(GetProgramSwitches().autoLogin);
    EXPECT_EQ(intro->GetStep(), QelGameIntro::kLanguageStep);
    plat::headless::KeyUp(plat::VK_SHIFT);
    Pump();
    LanguageStep()->DeveloperAutoSelect(2);
    EXPECT_EQ(intro->GetStep(), QelGameIntro::kLanguageStep) << "off for the rest of the run";

    GetProgramSwitches().autoLogin = true;
    LanguageStep()->DeveloperAutoSelect(2);
    EXPECT_EQ(intro->GetStep(), QelGameIntro::kLogoStep);
    EXPECT_EQ(properties->textLanguage, 2);
}

TEST_F(Intro, WithoutTheUserNameOrOutsideDeveloperModeNothingIsChosen) {
    LanguageStep()->DeveloperAutoSelect(2);
    EXPECT_EQ(intro->GetStep(), QelGameIntro::kLanguageStep) << "not a developer";
    MakeDeveloper();
    Dir().MakeFile("Data/Prop.ini", "[GAME]\r\nLANGUAGE=ENG\r\n");
    LanguageStep()->DeveloperAutoSelect(2);
    EXPECT_EQ(intro->GetStep(), QelGameIntro::kLanguageStep) << "no user name";
    // An empty user name counts as read.
    Dir().MakeFile("Data/Prop.ini", "[AUTOLOGIN]\r\nUSERID=\r\n");
    LanguageStep()->DeveloperAutoSelect(2);
    EXPECT_EQ(intro->GetStep(), QelGameIntro::kLogoStep);
}

// ---- Loading screen ------------------------------------------------------------------------

class Loading : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        Start();
        properties->textLanguage = 2;
        options->language = 2;
        game->GetExcelData()->InitCBD();
    }
};

TEST_F(Loading, ThePictureUrlNamesTheZonesPictureOrTheDefaultOne) {
    const MoString first = game->LoadingImageUrl(demobuild::kMessageZone);
    EXPECT_TRUE(first == u"img://lodingimage\\ger\\if_map_loading_bg_001.png" ||
                first == u"img://lodingimage\\ger\\if_map_loading_bg_002.png");
    EXPECT_EQ(game->LoadingImageUrl(demobuild::kQuietZone), u"img://lodingimage\\ger\\if_map_loading_bg_015.png");
    EXPECT_EQ(game->LoadingImageUrl(900), u"img://lodingimage\\ger\\.png");
}

TEST_F(Loading, TheMessageShowsOnlyForFlaggedZonesWithATranslation) {
    for (bool developer : {false, true}) {
        GetProgramSwitches().developerMode = developer;
        EXPECT_EQ(game->LoadingImageMessage(demobuild::kMessageZone), u"The forest is quiet today.") << developer;
        EXPECT_EQ(game->LoadingImageMessage(demobuild::kQuietZone), u"") << developer;
        EXPECT_EQ(game->LoadingImageMessage(demobuild::kUntranslatedZone), u"") << developer;
        EXPECT_EQ(game->LoadingImageMessage(900), u"") << developer;
    }
}

TEST_F(Loading, StartingShowsTheScreenATipAndTheFirstFrame) {
    game->StartLoading(1);
    EXPECT_TRUE(InOrder(Log(), {"[QelGame::ShowLoading] ON", "  m_pProgressMain is NULL ",
                                "[QelGame::StartLoading] After ShowLoading", "[QelGame::StartLoading] After UpdateGuideTip",
                                "[QelGame::StartLoading] After SetLoadingImage",
                                "[QelGame::StartLoading] After SetLoadProgress",
                                "[QelGame::StartLoading] After ProgressBarMove"}));
    EXPECT_EQ(game->GetLoadProgress(), 0.0f);
    EXPECT_EQ(game->GetLoadScale(), 1.0f);
    EXPECT_EQ(game->GetLastGuideTipTime(), plat::TimeGetTime());
    game->ShowLoading(false);
    EXPECT_EQ(Log().back(), "[QelGame::ShowLoading] OFF");
}

TEST_F(Loading, TipsWaitForTheirInterval) {
    EXPECT_TRUE(game->UpdateGuideTip(0));
    EXPECT_FALSE(game->UpdateGuideTip(5000));
    clock.Advance(5000);
    EXPECT_TRUE(game->UpdateGuideTip(5000));
    // No tip without the base data.
    game->DeleteExcelData();
    EXPECT_FALSE(game->UpdateGuideTip(0));
}

TEST_F(Loading, TwoBarMovesATenthOfASecondApartPingOnce) {
    game->ProgressBarMove(10.0f);
    const uint32_t next = game->GetNextReadyPingTime();
    EXPECT_GE(next, plat::TimeGetTime());
    EXPECT_LT(next, plat::TimeGetTime() + 500);
    clock.Advance(100);
    game->ProgressBarMove(20.0f);
    EXPECT_EQ(game->GetNextReadyPingTime(), next) << "the next ping lies in the future";
    clock.SetTicks(next + 501);
    game->ProgressBarMove(30.0f);
    EXPECT_NE(game->GetNextReadyPingTime(), next);
    EXPECT_EQ(QelRender::GetInstance()->m_bLoadingDraw, 0) << "set only while the frame is drawn";
}

}  // namespace
