// The intro's steps: the language step without its movie and with one, the language choice,
// the developer's automatic choice, the logo step's timing, its calls and Escape, and the move
// on to the lobby; and the loading screen's picture, message, tips, ready ping and the calls
// on its two movies. The movies are the tests' own recording movies, put into the world's
// slots where the movie loader would put them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/gui/QelGUIRootContainer.h"
#include "engine/gui/QelUIFontMgr.h"
#include "engine/gui/QelUINamePadContainer.h"
#include "game/basedata/QelGameExcelData.h"
#include "platform/text/FaceAlias.h"
#include "game/shell/QelGameIntro.h"
#include "game/shell/ShellTestSupport.h"
#include "platform/input/VirtualKeys.h"
#include "support/ChildProcess.h"

namespace {

using namespace shelltest;

class Intro : public ShellFixture {
protected:
    // Pump handles the messages queued by the switch to the intro before each test begins.
    void SetUp() override {
        ShellFixture::SetUp();
        Start();
        game->SetNextGameFlow(QelGame::kFlowIntro);
        intro = game->GetIntro();
        ASSERT_NE(intro, nullptr);
        Pump();
    }
    QelIntroLanguageStep* LanguageStep() const {
        // The cast relies on the intro returning a language step object for this step id; the logo
        // getter below relies on the same for its id.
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
    std::vector<std::string> calls;
};

TEST_F(Intro, WithoutItsLanguageMovieItStaysInTheLanguageStep) {
    EXPECT_FALSE(Containing(Log(), "[QelWorld::LoadFlash]").empty()) << "the step asked the world for its movie";
    EXPECT_EQ(intro->GetStep(), QelGameIntro::kLanguageStep);
    EXPECT_EQ(LanguageStep()->GetMovie(), nullptr);
    EXPECT_EQ(game->GetScreenFade()->GetListener(), intro);
    // Five advances of 10 000 ms each, 50 seconds in all, still leave the intro in the language
    // step while no movie is there.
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
    // Only a key-up or system key-up at 5000 ms or later into the logo step moves on to the finish
    // step. Releasing at 4000 or 4999 ms does nothing, and a key-down at 6000 ms does nothing
    // either.
    const Case cases[] = {
        {4000, plat::WM_KEYUP, QelGameIntro::kLogoStep},
        {4999, plat::WM_KEYUP, QelGameIntro::kLogoStep},
        {6000, plat::WM_KEYDOWN, QelGameIntro::kLogoStep},
        {6000, plat::WM_SYSKEYDOWN, QelGameIntro::kLogoStep},
        {6000, plat::WM_KEYUP, QelGameIntro::kFinishStep},
        {6000, plat::WM_SYSKEYUP, QelGameIntro::kFinishStep},
    };
    for (const Case& c : cases) {
        // SetStep restarts the step's start time, so each case's tick count is set relative to it.
        intro->SetStep(QelGameIntro::kLogoStep);
        const uint32_t start = intro->GetStepStart();
        clock.SetTicks(start + c.at);
        plat::SendMessageW(window, c.message, plat::VK_ESCAPE, 0);
        EXPECT_EQ(intro->GetStep(), c.step) << c.at << " " << std::hex << c.message;
        // The finish step moved the game on to the lobby (which does not exist yet); come back.
        game->SetNextGameFlow(QelGame::kFlowIntro);
    }
}

TEST_F(Intro, TheLanguageMovieOffersTheLanguagesAndTheDefaultOne) {
    struct Case {
        uint8_t allLanguages;
        uint32_t optionsLanguage;
        std::vector<std::string> expected;
    };
    // "Prop.ini" of the demo folder says ENG (2).
    const Case cases[] = {
        {0, 0, {"SetDrawGroup(1)", "SetHideBackground(1)", "SetScaleMode(0)", "ChangeLanguageType(2)",
                "SetDefaultLang(2)"}},
        {1, 5, {"SetDrawGroup(1)", "SetHideBackground(1)", "SetScaleMode(0)", "ChangeLanguageType(3)",
                "SetDefaultLang(5)"}},
    };
    for (const Case& c : cases) {
        properties->allLanguages = c.allLanguages;
        options->language = c.optionsLanguage;
        calls.clear();
        RecordingMovie* movie = PutMovie(game->GetWorld(), &calls);
        LanguageStep()->Show(movie);
        EXPECT_EQ(calls, c.expected) << int(c.allLanguages);
        EXPECT_EQ(LanguageStep()->GetMovie(), movie);
        EXPECT_EQ(intro->GetStep(), QelGameIntro::kLanguageStep) << "the player chooses";

        // A new window size sets the movie's view option again.
        calls.clear();
        // The width differs by case so that each pass is a real size change, which re-sends only
        // the scale mode.
        plat::headless::MoveResize(window, 0, 0, 900 + int(c.allLanguages), 650);
        Pump();
        EXPECT_EQ(calls, std::vector<std::string>{"SetScaleMode(0)"});

        // The choice ends the step, which releases its movie; the world deletes it with its
        // next advance pass.
        LanguageStep()->OnActionScriptCallback(movie, "SelectedLang", "2");
        // Choosing a language ends the step, so the intro moves on to the logo step at once.
        EXPECT_EQ(intro->GetStep(), QelGameIntro::kLogoStep);
        EXPECT_EQ(LanguageStep()->GetMovie(), nullptr);
        EXPECT_EQ(movie->GetState(), QelFlashMovie::kNotLoaded);
        // A movie released by the step stays in its world slot until the world's next advance pass
        // removes it.
        game->GetWorld()->AdvanceFlash();
        EXPECT_FALSE(InSlot(game->GetWorld(), movie));
        // Sets the step back so the next case starts again from the language step.
        intro->SetStep(QelGameIntro::kLanguageStep);
    }
}

TEST_F(Intro, TheDeveloperSkipsTheLanguageMovieUnlessShiftIsHeld) {
    MakeDeveloper();
    // Holding Shift at the step's start turns the automatic login off for the run and keeps the
    // language movie showing.
    plat::headless::KeyDown(plat::VK_SHIFT);
    Pump();
    RecordingMovie* movie = PutMovie(game->GetWorld(), &calls);
    LanguageStep()->Show(movie);
    EXPECT_EQ(intro->GetStep(), QelGameIntro::kLanguageStep);
    EXPECT_EQ(movie->GetState(), QelFlashMovie::kLoaded) << "the movie stays on screen";
    EXPECT_FALSE(GetProgramSwitches().autoLogin);
    plat::headless::KeyUp(plat::VK_SHIFT);
    Pump();

    // Without Shift the default language is chosen inside the step's start, and the logos
    // begin at once.
    GetProgramSwitches().autoLogin = true;
    // Automatic login is switched back on and the step restarted; Shift is now up.
    intro->SetStep(QelGameIntro::kLanguageStep);
    movie = PutMovie(game->GetWorld(), &calls);
    calls.clear();
    LanguageStep()->Show(movie);
    // The default language, 2 from Prop.ini, is chosen while Show runs, so the step ends and
    // releases the movie before Show returns.
    EXPECT_EQ(calls.back(), "SetDefaultLang(2)");
    EXPECT_EQ(intro->GetStep(), QelGameIntro::kLogoStep);
    EXPECT_EQ(properties->textLanguage, 2);
    EXPECT_EQ(movie->GetState(), QelFlashMovie::kNotLoaded);
}

TEST_F(Intro, TheLogoMovieShowsItsLogosInTurn) {
    intro->SetStep(QelGameIntro::kLogoStep);
    const uint32_t start = intro->GetStepStart();
    RecordingMovie* movie = PutMovie(game->GetWorld(), &calls);
    LogoStep()->Show(movie);
    // The logo movie gets draw group, background, logo type and then its scale mode, in that
    // order.
    EXPECT_EQ(calls, (std::vector<std::string>{"SetDrawGroup(1)", "SetHideBackground(1)", "LogoType(1)",
                                               "SetScaleMode(1)"}));
    calls.clear();
    // Only the ticks just past 500 and just past 3500 ms start a logo. The other ticks fall inside
    // a phase and call nothing.
    for (uint32_t at : {500u, 501u, 502u, 3500u, 3501u, 6999u}) {
        clock.SetTicks(start + at);
        game->RunLogic();
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"CompanyLogoShow()", "StudioLogoShow()"}));
    // At 7000 ms the logos end: the step finishes and its movie is released.
    clock.SetTicks(start + 7000);
    game->RunLogic();
    EXPECT_EQ(intro->GetStep(), QelGameIntro::kFinishStep);
    EXPECT_EQ(LogoStep()->GetMovie(), nullptr);
    EXPECT_EQ(movie->GetState(), QelFlashMovie::kNotLoaded);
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
    // Phase 0 lasts to 500 ms, phase 1 runs from 501 to 3500 ms, and phase 2 starts at 3501 ms.
    // The step value stays 2 until 7000 ms, even with no movie.
    for (const Tick t : {Tick{500, 0, 2}, Tick{501, 1, 2}, Tick{3500, 1, 2}, Tick{3501, 2, 2}, Tick{6999, 2, 2}}) {
        clock.SetTicks(start + t.at);
        game->RunLogic();
        EXPECT_EQ(LogoStep()->GetPhase(), t.phase) << t.at;
        EXPECT_EQ(intro->GetStep(), t.step) << t.at;
    }
    clock.SetTicks(start + 7000);
    game->RunLogic();
    // The finish step: the intro gives up the fade's listener and the game moves on to the lobby.
    EXPECT_EQ(intro->GetStep(), QelGameIntro::kFinishStep);
    // The finish step hands the fade listener away and switches the game to the lobby, which then
    // becomes the current flow.
    EXPECT_NE(game->GetScreenFade()->GetListener(), static_cast<QelScreenFadeListener*>(intro));
    EXPECT_EQ(game->GetCurrentFlowId(), QelGame::kFlowLobby);
    EXPECT_NE(game->GetCurrentFlow(), nullptr);
    EXPECT_NE(game->GetCurrentFlow(), static_cast<QelGameFlow*>(intro));
}

TEST_F(Intro, AFinishedFadeOutMovesOnAndAFadeInDoesNot) {
    QelScreenFade* fade = game->GetScreenFade();
    // A fade-in of zero length finishes on its first update but leaves the step unchanged. Only a
    // finished fade-out moves the intro from the language step to the logos.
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
    // The arguments are read as a number: "3@x" gives 3, an empty string gives 0 and "2" gives 2.
    // Each choice loads messages, sets both language fields and moves to the logos, and the
    // callback returns false every time.
    for (const Case c : {Case{"3@x", 3}, Case{"", 0}, Case{"2", 2}}) {
        // The base data is loaded once a run, in the language chosen.
        game->DeleteExcelData();
        // The base data is rebuilt before each case, because its load happens only once in each
        // run.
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
    // Any command name other than SelectedLang leaves the step where it is.
    EXPECT_FALSE(LanguageStep()->OnActionScriptCallback(nullptr, "SelectedLanguage", "2"));
    EXPECT_EQ(intro->GetStep(), QelGameIntro::kLanguageStep);
}

TEST_F(Intro, WithoutTheBaseDataObjectTheChoiceStillMovesOn) {
    game->DeleteExcelData();
    // With no base data object the step still sets the language and moves on; it only skips
    // loading the texts.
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
    // A nonzero options language wins; otherwise the Prop.ini code is matched case-sensitively, so
    // "eng" gives 0.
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
    // Shift held here turns the automatic login off. The release that follows does not bring it
    // back, so a second call also chooses nothing.
    LanguageStep()->DeveloperAutoSelect(2);
    EXPECT_FALSE(GetProgramSwitches().autoLogin);
    EXPECT_EQ(intro->GetStep(), QelGameIntro::kLanguageStep);
    plat::headless::KeyUp(plat::VK_SHIFT);
    Pump();
    LanguageStep()->DeveloperAutoSelect(2);
    EXPECT_EQ(intro->GetStep(), QelGameIntro::kLanguageStep) << "off for the rest of the run";

    GetProgramSwitches().autoLogin = true;
    LanguageStep()->DeveloperAutoSelect(2);
    // With the login switched back on, the call chooses 2 and moves on to the logos.
    EXPECT_EQ(intro->GetStep(), QelGameIntro::kLogoStep);
    EXPECT_EQ(properties->textLanguage, 2);
}

TEST_F(Intro, WithoutTheUserNameOrOutsideDeveloperModeNothingIsChosen) {
    // Nothing is chosen without the developer library. With the library but no USERID key, nothing
    // is chosen either. A USERID key with an empty value is enough for the choice.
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
        // English texts and an initialised base data give the zones their pictures, messages and
        // tips.
        properties->textLanguage = 2;
        options->language = 2;
        game->GetExcelData()->InitCBD();
    }
    std::vector<std::string> calls;
};

TEST_F(Loading, ThePictureUrlNamesTheZonesPictureOrTheDefaultOne) {
    // The message zone has two pictures and either one may be chosen. An unknown zone still builds
    // a URL, with an empty name before ".png".
    const MoString first = game->LoadingImageUrl(demobuild::kMessageZone);
    EXPECT_TRUE(first == u"img://lodingimage\\ger\\if_map_loading_bg_001.png" ||
                first == u"img://lodingimage\\ger\\if_map_loading_bg_002.png");
    EXPECT_EQ(game->LoadingImageUrl(demobuild::kQuietZone), u"img://lodingimage\\ger\\if_map_loading_bg_015.png");
    EXPECT_EQ(game->LoadingImageUrl(900), u"img://lodingimage\\ger\\.png");
}

TEST_F(Loading, TheMessageShowsOnlyForFlaggedZonesWithATranslation) {
    // Developer mode makes no difference: only the flagged zone that has a translation gives a
    // message.
    for (bool developer : {false, true}) {
        GetProgramSwitches().developerMode = developer;
        EXPECT_EQ(game->LoadingImageMessage(demobuild::kMessageZone), u"The forest is quiet today.") << developer;
        EXPECT_EQ(game->LoadingImageMessage(demobuild::kQuietZone), u"") << developer;
        EXPECT_EQ(game->LoadingImageMessage(demobuild::kUntranslatedZone), u"") << developer;
        EXPECT_EQ(game->LoadingImageMessage(900), u"") << developer;
    }
}

TEST_F(Loading, StartingShowsTheScreenATipAndTheFirstFrame) {
    // No bar movie is there, so ShowLoading logs its null line. Progress starts at 0, the scale at
    // 1, and the tip time at now.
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

TEST_F(Loading, TheBarShowsTheZonesPictureMessageNumberTipAndProgress) {
    RecordingMovie* bar = PutMovie(game->GetWorld(), &calls);
    // Showing the bar sets its scale mode first, then its draw group and background, then makes it
    // visible.
    game->ShowLoadingBar(bar);
    EXPECT_EQ(calls, (std::vector<std::string>{"SetScaleMode(1)", "SetDrawGroup(2)", "SetHideBackground(1)",
                                               "SetVisible(1)"}));
    // The screen is shown again for a zone move: the world has no movie to load, so the bar
    // of before stays and shows the new zone.
    const MoString* tip = game->GetExcelData()->GetRandomGuideTip(2);
    ASSERT_NE(tip, nullptr);
    calls.clear();
    const std::string now = std::to_string(plat::TimeGetTime());
    // The key carries the zone id in its low bits, joined by a bitwise or. The bar receives eight
    // calls: tip, unload, picture, message, zone move, an advance, the percentage and a second
    // advance from drawing the frame.
    game->StartLoading(0x03010000u | demobuild::kMessageZone);
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(calls[0].rfind("SetTipText(", 0), 0u) << calls[0];
    // The zone has two pictures and shows one of them.
    EXPECT_TRUE(calls[2] == "SetLoadingImage(img://lodingimage\\ger\\if_map_loading_bg_001.png)" ||
                calls[2] == "SetLoadingImage(img://lodingimage\\ger\\if_map_loading_bg_002.png)")
        << calls[2];
    // The random picture name is replaced so the remaining calls can be compared as one fixed
    // list.
    calls[2] = "SetLoadingImage";
    // The picture's advance, then the progress and the frame drawn with it, which advances
    // the movie again.
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 1, calls.end()),
              (std::vector<std::string>{"SetUnloadImage()", "SetLoadingImage", "SetLodingMsg(<font face='$NormalFont' color='#FFFFFF' "
                                        "size ='14'>The forest is quiet today.</font>)",
                                        "SetMoveZone(1)", "Advance(" + now + ")", "SetProgPercent(0.000000)",
                                        "Advance(" + now + ")"}));
    // A zone key the game data does not hold, or a row that is no zone, shows no picture.
    for (uint32_t key : {0x03010000u | 900u, 0x13000001u}) {
        calls.clear();
        game->StartLoading(key);
        // For both keys the tip and progress calls still go out, but no call names a picture.
        for (const std::string& c : calls) EXPECT_EQ(c.find("Image"), std::string::npos) << std::hex << key;
    }
    calls.clear();
    // The percentage is written with six decimals, so 42.5 shows as 42.500000.
    game->ProgressBarMove(42.5f);
    EXPECT_EQ(calls.front(), "SetProgPercent(42.500000)");

    // Off: the bar goes, and the background with it.
    RecordingMovie* back = PutMovie(game->GetWorld(), &calls);
    game->ShowLoadingBackground(back);
    // Turning the screen off with both movies shown releases both and nulls both pointers.
    game->ShowLoading(false);
    EXPECT_EQ(game->GetProgressBarMovie(), nullptr);
    EXPECT_EQ(game->GetProgressBackMovie(), nullptr);
    EXPECT_EQ(bar->GetState(), QelFlashMovie::kNotLoaded);
    EXPECT_EQ(back->GetState(), QelFlashMovie::kNotLoaded);
}

TEST_F(Loading, ABackgroundWithoutItsBarStaysLoaded) {
    RecordingMovie* back = PutMovie(game->GetWorld(), &calls);
    game->ShowLoadingBackground(back);
    EXPECT_EQ(calls, (std::vector<std::string>{"SetScaleMode(2)", "SetDrawGroup(1)", "SetHideBackground(1)"}));
    // Showing a null bar only logs its missing line. The later ShowLoading(false) leaves the
    // background loaded and in its slot.
    game->ShowLoadingBar(nullptr);
    EXPECT_EQ(Log().back(), "  m_pProgressMain is NULL ");
    game->ShowLoading(false);
    game->GetWorld()->AdvanceFlash();
    EXPECT_EQ(game->GetProgressBackMovie(), back);
    EXPECT_EQ(back->GetState(), QelFlashMovie::kLoaded);
    EXPECT_TRUE(InSlot(game->GetWorld(), back));

    // The reset of the loading state releases a bar, and only the bar.
    RecordingMovie* bar = PutMovie(game->GetWorld(), &calls);
    game->ShowLoadingBar(bar);
    // InitLoading releases a bar that is shown but keeps the background.
    game->InitLoading();
    EXPECT_EQ(game->GetProgressBarMovie(), nullptr);
    EXPECT_EQ(bar->GetState(), QelFlashMovie::kNotLoaded);
    EXPECT_EQ(back->GetState(), QelFlashMovie::kLoaded);
}

TEST_F(Loading, TipsWaitForTheirInterval) {
    // The argument is the wait in milliseconds since the last tip. A wait of 0 always passes, 5000
    // fails until the clock has moved 5000 ms, and no base data means no tip.
    EXPECT_TRUE(game->UpdateGuideTip(0));
    EXPECT_FALSE(game->UpdateGuideTip(5000));
    clock.Advance(5000);
    EXPECT_TRUE(game->UpdateGuideTip(5000));
    // No tip without the base data.
    game->DeleteExcelData();
    EXPECT_FALSE(game->UpdateGuideTip(0));
}

TEST_F(Loading, TwoBarMovesATenthOfASecondApartPingOnce) {
    // The first move schedules a ping less than 500 ms ahead. A move 100 ms later keeps that time,
    // and a move 501 ms after it schedules a new one.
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

namespace {

using namespace shelltest;

// A named control that draws nothing, used to fill the root container with children the intro
// looks for by name.
struct Named : QelControl {
    explicit Named(const char16_t* name) { SetName(name); }
    void Render(plat::d3d::Device*) override {}
};

class IntroRoot : public Intro {
protected:
    QelUIContainer* Root() { return QelGUIRootContainer::GetInstance()->GetRootElement(); }
    void AddLogos() {
        for (const char16_t* name : {u"companylogo", u"teamlogo", u"prologue", u"other"}) Root()->AddChild(new Named(name));
    }
    std::vector<std::u16string> Names() {
        std::vector<std::u16string> out;
        for (QelControl* c : Root()->Children()) out.push_back(c->GetName());
        return out;
    }
};

TEST_F(IntroRoot, LeavingAndFinishingTakeTheLogosOffTheRoot) {
    AddLogos();
    // Leaving the intro takes only companylogo and teamlogo off the root.
    intro->Leave();
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"prologue", u"other"}));
    Root()->DeleteAllChildren();
    AddLogos();
    // The finish step's Begin also removes the prologue, leaving only the unrelated child.
    intro->GetStepObject(QelGameIntro::kFinishStep)->Begin();
    EXPECT_EQ(Names(), std::vector<std::u16string>{u"other"});
}

TEST_F(IntroRoot, TheLanguageChoiceReloadsTheNamePadFont) {
    // The system font's bytes are scrambled with the font manager's own routine and written as
    // Data/korfont.ttx. The working directory is then set to the test folder so the relative path
    // resolves.
    std::vector<uint8_t> font = [] {
        std::ifstream in(plat::NativeFontFileOfFamily("NanumGothic"), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }();
    ASSERT_FALSE(font.empty());
    QelUIFontMgr::ScrambleFontBytes(font);
    Dir().MakeFile("Data/korfont.ttx", std::string(font.begin(), font.end()));
    fstest::CurrentDirGuard cwd(Dir().Root());
    intro->SetStep(QelGameIntro::kLanguageStep);
    // Choosing language 0 reloads the name pad font from that file with a wide spacing of 3. The
    // log line shows the file path that was used.
    LanguageStep()->OnActionScriptCallback(nullptr, "SelectedLang", "0");
    QelUIFreeTypeNamePad& ft = QelGUIRootContainer::GetInstance()->GetNamePadContainer()->FreeType();
    EXPECT_TRUE(ft.HasFace());
    EXPECT_EQ(ft.WideSpacing(), 3) << "the Korean font's arguments";
    bool logged = false;
    for (const std::string& line : Log()) logged |= line.find("\\Data\\korfont.ttx") != std::string::npos;
    EXPECT_TRUE(logged);
}

}  // namespace
