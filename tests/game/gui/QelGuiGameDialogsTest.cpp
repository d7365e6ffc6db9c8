// What the game object asks of the window manager's dialogs, against the manager the game
// makes itself: its creation and deletion, the interface reset, the exit questions and the
// disconnect dialog's answers from a real dialog.
#include <gtest/gtest.h>

#include "engine/gui/QelUIFontMgr.h"
#include "game/gui/GuiTestSupport.h"
#include "game/gui/QelGuiMsgDlg.h"
#include "game/shell/ProgramSwitches.h"
#include "game/shell/ShellTestSupport.h"

using namespace guitest;

namespace {

// Each test starts the shell's game, takes the window manager the game made, and points it at a
// recording movie so the dialogs have a movie to send their calls to.
class GameDialogs : public shelltest::ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        Start();
        windows = game->GetWindowMgr();
        ASSERT_NE(windows, nullptr);
        windows->m_pMainMovie = &main;
        windows->GetToolTip()->m_nOwnerPlace = 999;
        GetProgramSwitches().developerMode = true;
    }
    void TearDown() override {
        // windows is null here only when the test has deleted the game itself, as
        // TheGameMakesTheManagerAndDeletesIt does, so the deleted manager is not touched.
        if (windows) windows->m_pMainMovie = nullptr;
        ShellFixture::TearDown();
        // The dialogs' movies drew text: the font names they looked up stay cached otherwise.
        QelUIFontMgr::ResetProgramState();
        // SetUp switched developer mode on, and resetting the switches keeps it from reaching
        // later tests.
        GetProgramSwitches().Reset();
    }
    Calls calls;
    ReplyingMovie main{&calls};
    QelGuiWindowMgr* windows = nullptr;
};

TEST_F(GameDialogs, TheGameMakesTheManagerAndDeletesIt) {
    EXPECT_EQ(g_spGuiWindowMgr, windows);
    EXPECT_FALSE(windows->IsInitialised()) << "the lobby runs Init";
    // The movie is unhooked and the pointer dropped before DeleteGame, so TearDown skips the
    // manager that no longer exists.
    windows->m_pMainMovie = nullptr;
    windows = nullptr;
    DeleteGame();
    EXPECT_EQ(g_spGuiWindowMgr, nullptr);
}

TEST_F(GameDialogs, ResettingTheInterfaceClosesEveryMessageDialog) {
    QelGuiMsgDlg* a = windows->ShowMsgDlg(u"A", 3);
    // The second modal slot is set by hand so the test can see ResetInterface clear it along with
    // the slot the dialog used.
    windows->m_ModalState[1] = 1;
    game->ResetInterface();
    EXPECT_FALSE(a->IsOpen());
    EXPECT_EQ(windows->m_ModalState[0], 0);
    EXPECT_EQ(windows->m_ModalState[1], 0);
}

// Each question is shown with the text the game looks up for its key, and CloseExitDialogs must
// close it; a dialog with any other text stays open.
TEST_F(GameDialogs, TheExitQuestionsCloseAndOtherDialogsStay) {
    for (const char16_t* key : {u"IDS_GAME_CHARACTER_SELECT", u"IDS_LOGOUT", u"IDS_GAME_EXIT_GAME"}) {
        QelGuiMsgDlg* question = windows->ShowMsgDlg(game->GetGameMessage(key), 1);
        ASSERT_NE(question, nullptr);
        EXPECT_TRUE(question->IsOpen());
        game->CloseExitDialogs();
        EXPECT_FALSE(question->IsOpen()) << U8(key);
    }
    QelGuiMsgDlg* other = windows->ShowMsgDlg(u"Other", 4);
    game->CloseExitDialogs();
    EXPECT_TRUE(other->IsOpen());
}

TEST_F(GameDialogs, TheDisconnectDialogAnswersThroughTheRegistry) {
    struct Case {
        const char* how;
        bool ends;
    };
    // Four ways the disconnect dialog can be left; ends says whether the game should count as
    // cleared afterwards.
    for (const Case c : {Case{"first", true}, Case{"a stray button", false}, Case{"newer message", true},
                         Case{"time-out", true}}) {
        SCOPED_TRACE(c.how);
        // The flag is cleared each round because an earlier case may have set it.
        game->m_bGameCleared = 0;
        game->Disconnected(u"Lost", 0);
        QelGuiMsgDlg* dialog = game->GetDisconnectDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->IsOpen());
        // The dialog is registered under its message text, so looking up "Lost" finds this same
        // dialog.
        EXPECT_EQ(windows->GetMsgDlg(u"Lost"), dialog);
        const std::string how = c.how;
        if (how == "first") {
            // The callback argument is the button name, then @, then the dialog's message.
            EXPECT_TRUE(dialog->OnDialogCallback(nullptr, "MsgDlg", "first@Lost"));
        } else if (how == "a stray button") {
            // Cancelled (1): the game goes on.
            EXPECT_TRUE(dialog->OnDialogCallback(nullptr, "MsgDlg", "stray@Lost"));
        } else if (how == "newer message") {
            // No button is pressed; opening another message dialog is enough to end the game.
            windows->ShowMsgDlg(u"Newer", 9);
        } else {
            dialog->SetTimeOut();
            // The fixture's clock is moved on by exactly the base dialog's time-out, and the
            // manager's Update then lets the dialog expire.
            clock.Advance(QelGuiBaseDlg::kTimeOutMs);
            windows->Update();
        }
        EXPECT_EQ(game->m_bGameCleared != 0, c.ends);
        // Closing every dialog lets the next round's Disconnected open a fresh one.
        windows->CloseAllMsgDlg();
    }
}

}  // namespace
