// What the game object asks of the window manager, against the manager itself: the icon-view
// mark behind the cursor kind, the main movie's calls on a new window size, the interface
// reset closing the open windows, the end of the game checking the main movie, and the text
// focus command while a return to the character list waits.
#include <gtest/gtest.h>

#include "engine/render/QelRender.h"
#include "engine/render/QelRenderWindow.h"
#include "game/gui/GuiTestSupport.h"
#include "game/shell/ShellTestSupport.h"

using namespace guitest;

namespace {

class GameAndWindowMgr : public shelltest::ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        Start();
        windows.m_pMainMovie = &main;
        main.SetCommandHandler(&windows);
        g_spGuiWindowMgr = &windows;
    }
    void TearDown() override {
        g_spGuiWindowMgr = nullptr;
        windows.m_pMainMovie = nullptr;
        ShellFixture::TearDown();
    }

    Calls calls;
    TestMgr windows{&calls};
    ReplyingMovie main{&calls};
};

TEST_F(GameAndWindowMgr, TheIconViewMarkOfMainShowsCursorKindOne) {
    struct Case {
        const char* arguments;
        int32_t asked;
        int32_t shown;
    };
    const Case cases[] = {{"1", 4, 1}, {"0", 4, 4}, {"1", 13, 1}, {"yes", 13, 13}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_TRUE(main.Send("onMouseIconView", c.arguments));
        game->SetCursorType(c.asked);
        EXPECT_EQ(game->GetCursorKind(), c.shown);
    }
    // What the pointer carries still comes first.
    EXPECT_TRUE(main.Send("onMouseIconView", "1"));
    windows.m_MouseMode = 8;
    game->SetCursorType(4);
    EXPECT_EQ(game->GetCursorKind(), 8);
    windows.m_MouseMode = 0;
}

TEST_F(GameAndWindowMgr, OnlyANewSizeMovesTheWindowsOfMain) {
    plat::headless::MoveResize(window, 10, 20, 900, 650);
    Pump();
    EXPECT_EQ(calls, (Calls{"FixUiPosition()", "mc_questshortcut.SetMaxPosY(250)"}));
    calls.clear();
    game->OnSize();
    EXPECT_TRUE(calls.empty()) << "the same size again";
    game->UpdateQuestShortcutPos();
    EXPECT_EQ(calls, Calls{"mc_questshortcut.SetMaxPosY(250)"});

    // Without its main movie the manager is asked nothing and the size still applies.
    calls.clear();
    windows.m_pMainMovie = nullptr;
    plat::headless::MoveResize(window, 10, 20, 700, 500);
    Pump();
    game->UpdateQuestShortcutPos();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(QelRender::GetInstance()->GetDefaultWindow()->GetHeight(), 500u);
}

TEST_F(GameAndWindowMgr, ResettingTheInterfaceClosesTheOpenWindowsAndTheModalState) {
    TestWindow a(&windows, &calls, "a"), b(&windows, &calls, "b"), hidden(&windows, &calls, "hidden");
    a.Open(true, 300);
    b.Open(true, 300);
    hidden.Open(false, 300);
    windows.m_ModalState[0] = 1;
    windows.m_ModalState[1] = 1;
    game->m_bConnectionLost = 1;
    calls.clear();
    game->ResetInterface();
    // No window owns the tooltip, so each close hides it (the owner place of none is -1 too).
    EXPECT_EQ(calls, (Calls{"CloseAllMsgDlg", "a CloseFromList", "a Close", "HideToolTip()", "b CloseFromList",
                            "b Close", "HideToolTip()"}));
    EXPECT_TRUE(windows.GetOpenList().empty());
    EXPECT_FALSE(a.IsOpen());
    EXPECT_FALSE(b.IsOpen());
    EXPECT_TRUE(hidden.IsOpen()) << "a window opened without registration is not on the list";
    EXPECT_EQ(windows.m_ModalState[0], 0);
    EXPECT_EQ(windows.m_ModalState[1], 0);
    EXPECT_EQ(game->m_bConnectionLost, 0);
    hidden.Close();
}

TEST_F(GameAndWindowMgr, TheEndOfTheGameCountsAMainMovieLoadedOrActive) {
    struct Case {
        const char* name;
        bool withMain;
        int32_t state;
        bool reported;
    };
    const Case cases[] = {
        {"loaded by Init, not yet active", true, QelFlashMovie::kInert, false},
        {"active", true, QelFlashMovie::kLoaded, false},
        {"released", true, QelFlashMovie::kNotLoaded, true},
        {"missing", false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        windows.m_pMainMovie = c.withMain ? &main : nullptr;
        if (c.withMain) main.SetState(c.state);
        game->m_bGameCleared = 0;
        quit = false;
        const size_t before = Log().size();
        calls.clear();
        game->ClearGame();
        const std::vector<std::string> all = Log();
        const std::vector<std::string> log(all.begin() + std::ptrdiff_t(before), all.end());
        EXPECT_EQ(shelltest::Containing(log, "[QelGame::ClearGame] main flash loading failed").size(),
                  c.reported ? 1u : 0u);
        EXPECT_EQ(shelltest::Containing(log, "ClearGame End").size(), 1u) << "the tear-down goes on";
        EXPECT_EQ(game->m_bGameCleared, 1);
        Pump();
        EXPECT_TRUE(quit);
    }
    main.SetState(QelFlashMovie::kLoaded);
}

TEST_F(GameAndWindowMgr, TheTextFocusIsKeptWhileAReturnToTheCharacterListWaits) {
    EXPECT_TRUE(main.Send("TextFucusInput@1", ""));
    ASSERT_TRUE(windows.HasTextFocus());
    game->m_bBackToListRequested = 1;
    calls.clear();
    // Any command but 1 is not taken while the return waits: the focus stays as it was.
    for (const char* command : {"TextFucusInput@0", "TextFucusInput@1x", "TextFucusInput"}) {
        SCOPED_TRACE(command);
        EXPECT_FALSE(main.Send(command, "text"));
        EXPECT_TRUE(windows.HasTextFocus());
    }
    EXPECT_TRUE(calls.empty());
    // Taking the focus is still allowed.
    EXPECT_TRUE(main.Send("TextFucusInput@1", ""));
    EXPECT_EQ(calls, (Calls{"SetFlashTextFocus(1)", "SetFocus()"}));
    game->m_bBackToListRequested = 0;
    calls.clear();
    EXPECT_TRUE(main.Send("TextFucusInput@0", ""));
    EXPECT_FALSE(windows.HasTextFocus());
    EXPECT_EQ(calls, Calls{"SetFlashTextFocus(0)"});
}

}  // namespace
