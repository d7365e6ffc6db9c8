// Category 2 and the game object's side of the exit: the progress notices, the exit code
// as the close's reason, the agreement, the countdown and its cancel, the return to the
// character list, the retain window's answer and the errors; the logout request, the
// countdown on the driven clock with its final request, and the keep-alive.
#include <gtest/gtest.h>

#include "game/network/QelCltSockEvt.h"
#include "game/network/QelPacketMinLength.h"
#include "game/network/ZoneTestSupport.h"

namespace {

using namespace zonetest;

// The close a socket reports to its sink.
class ExitCloseSink : public QeSockEvt {
public:
    void OnConnected(QeSocket*) override {}
    // Only the close reason is kept. It starts at -1 so a test can tell that no close was
    // reported.
    void OnClose(QeSocket*, uint16_t r) override { reason = r; }
    std::atomic<int> reason{-1};
};

class Exit : public ZoneNet {};

// Steps 1 to 7, 200 and 255 each add one type-3 chat notice; steps 8 and 0 add nothing.
TEST_F(Exit, ProgressStepsAddTheirNoticesButNotDuringAServerChange) {
    struct Case {
        uint32_t step;
        const char* text;
    };
    const Case cases[] = {
        {1, "IDS_EXIT_START_GAME_EXIT"}, {2, "IDS_EXIT_SAVE_CHARACTER_DATA"}, {3, "IDS_EXIT_SAVE_VIEW_DATA"},
        {4, "IDS_EXIT_CLEAR_PARTY_DATA"}, {5, "IDS_EXIT_CLEAR_VIEW_DATA"},   {6, "IDS_EXIT_SYNC_COMMUNITY"},
        {7, "IDS_EXIT_CLEAR_ZONE"},       {200, "IDS_EXIT_SAVE_ING"},         {255, "IDS_EXIT_GAME_EXIT_COMPLETE"},
        {8, nullptr},                     {0, nullptr},
    };
    for (const Case& c : cases) {
        gui.calls.clear();
        Dispatch(2, 11, U32s({c.step}));
        EXPECT_EQ(gui.calls, c.text ? std::vector<std::string>{std::string("chat 3 ") + c.text}
                                    : std::vector<std::string>{})
            << c.step;
    }
    EnterZone();
    // While the zone is changing server the same step 1 adds no notice.
    zone.m_bServerChange = 1;
    gui.calls.clear();
    Dispatch(2, 11, U32s({1}));
    EXPECT_TRUE(gui.calls.empty());
}

TEST_F(Exit, TheExitCodeIsTheReasonTheNextCloseReports) {
    ExitCloseSink sink;
    wire.SetEventSink(&sink);
    Dispatch(2, 12, U32s({236}));
    EXPECT_EQ(game.m_nDisconnectReason, 236u);
    EXPECT_TRUE(log.Has("[Clt] Rs_Exitcode : 236 "));
    // The peer's close that follows reports the exit code, not its own reason.
    wire.CloseForce(224);
    EXPECT_EQ(sink.reason.load(), 236);
    wire.SetEventSink(nullptr);
}

TEST_F(Exit, ExitCodes235And236LetTheConnectionsEndBeReported) {
    game.RestoreNetwork();
    QelCltSockEvt* sink = game.GetCltSockEvt();
    ASSERT_NE(sink, nullptr);
    // Each code starts from persistent; only 235 and 236 clear the mark, while 7 and 234 leave it
    // set.
    for (const auto& [code, persistent] : {std::pair<uint32_t, int>{7, 1}, {235, 0}, {234, 1}, {236, 0}}) {
        sink->m_bPersistent = 1;
        Dispatch(2, 12, U32s({code}));
        EXPECT_EQ(sink->m_bPersistent, persistent) << code;
    }
}

TEST_F(Exit, TheAgreementClosesWithTheClientsOwnReasonAndMarksTheExit) {
    ExitCloseSink sink;
    wire.SetEventSink(&sink);
    // The agreement (2/20) closes the connection at once with reason 255 and marks the exit as
    // forced.
    Dispatch(2, 20);
    EXPECT_EQ(sink.reason.load(), 255);
    EXPECT_EQ(game.m_bForcedExit, 1);
    EXPECT_FALSE(wire.IsConnected());
    EXPECT_TRUE(log.Has("[Clt] Agree logout : "));
    wire.SetEventSink(nullptr);
    // The connection's end, as the sink reports it, ends the game without a dialog.
    game.Disconnected();
    EXPECT_EQ(gui.calls, (std::vector<std::string>{"close all dialogs", "close all windows"}));
    EXPECT_EQ(game.m_bGameCleared, 1);
}

TEST_F(Exit, PermissionStartsTheCountdownAndACancelEndsIt) {
    // Permission (2/42) opens a five-second countdown and stops the sender.
    Dispatch(2, 42);
    EXPECT_TRUE(game.IsExitCountdownRunning());
    EXPECT_EQ(sender.m_bReady.load(), 0);
    EXPECT_EQ(gui.calls, std::vector<std::string>{"countdown open"});
    EXPECT_FLOAT_EQ(gui.remain, 5.0f);
    net.m_bExitSent = 1;
    gui.calls.clear();
    // The server's cancel (2/44) closes the countdown, lets the sender run again, clears the
    // exit-sent mark and shows the cancel line.
    Dispatch(2, 44);
    EXPECT_FALSE(game.IsExitCountdownRunning());
    EXPECT_TRUE(game.IsExitCancelledByServer());
    EXPECT_EQ(sender.m_bReady.load(), 1);
    EXPECT_EQ(net.m_bExitSent, 0u);
    EXPECT_EQ(gui.calls, (std::vector<std::string>{"countdown close", "chat 1 IDS_GAME_CANCEL_EXIT"}));
    EXPECT_TRUE(log.Has("[Clt] Cancel Exit"));

    // A cancel without a countdown changes nothing but the player's cancel mark.
    gui.calls.clear();
    game.SetExitCancelRequested(true);
    Dispatch(2, 44);
    EXPECT_FALSE(game.IsExitCancelRequested());
    EXPECT_TRUE(gui.calls.empty());

    // With the retain window shown the countdown shows inside it.
    gui.retainShown = true;
    Dispatch(2, 42);
    EXPECT_EQ(gui.calls, std::vector<std::string>{"retain sub dialog"});
}

TEST_F(Exit, TheReturnToTheCharacterListAsksTheServerAndMarksTheList) {
    SwitchFlow(QelGame::kFlowZone);
    // With the sender's connection present the request 2/47 goes out once and the list is marked;
    // the second attempt only logs the failure, so one 2/47 is recorded.
    Dispatch(2, 46);
    EXPECT_TRUE(game.IsReadyForCharList());
    EXPECT_TRUE(log.Has("g_pGame->GotoCharacterList()\n"));
    // Without the sender's connection the request is not sent and the list is not marked.
    game.SetReadyForCharList(false);
    sender.m_pCltNet = nullptr;
    SwitchFlow(QelGame::kFlowZone);
    Dispatch(2, 46);
    EXPECT_FALSE(game.IsReadyForCharList());
    EXPECT_TRUE(log.Has("SendToServer Fail SPK_EXIT_RQ_GO_CHARLIST"));
    EXPECT_EQ(SentIds(), std::vector<std::string>{"2/47"});
}

TEST_F(Exit, PossibleExitRetainWindowSkillsAndErrors) {
    // Code 0 toggles the retain window with 2 while the character exists. Code 1, and code 0
    // without a character, both show the pending action.
    Dispatch(2, 49, U32s({0}));
    Dispatch(2, 49, U32s({1}));
    std::unique_ptr<QelMyCharacter> kept = game.TakeMyCharacter();
    Dispatch(2, 49, U32s({0}));
    game.SetMyCharacter(std::move(kept));
    EXPECT_EQ(gui.calls,
              (std::vector<std::string>{"retain toggle 2", "retain pending action", "retain pending action"}));

    gui.calls.clear();
    // Skill refresh (2/13) does nothing outside a zone; inside it clears the list, its display and
    // the window.
    Dispatch(2, 13);  // no zone: nothing
    EXPECT_EQ(skills.clears, 0);
    EnterZone();
    Dispatch(2, 13);
    EXPECT_EQ(skills.clears, 1);
    EXPECT_EQ(zone.calls, std::vector<std::string>{"ClearSkillListDisplay"});
    EXPECT_EQ(gui.calls, std::vector<std::string>{"skill refresh"});

    gui.calls.clear();
    net.m_bExitSent = 1;
    // Codes 0x10000001 to 0x10000003 each show a red line and 0x10000004 shows none, while any of
    // these error packets clears the exit-sent mark.
    for (const uint32_t code : {0x10000001u, 0x10000002u, 0x10000003u, 0x10000004u}) Dispatch(2, 255, U32s({code}));
    EXPECT_EQ(gui.calls, (std::vector<std::string>{"chat 3 IDS_LOGOUT_IMPOSSIBLE", "chat 3 IDS_LOGOUT_IMPOSSIBLE_BATTLE",
                                                   "chat 3 IDS_RVR_MOVE_CHAR_SELECT_IMPOSSIBLE"}));
    EXPECT_EQ(net.m_bExitSent, 0u);
}

TEST_F(Exit, ShortPacketsAreDropped) {
    // A 4-byte header plus one u32 gives the minimum of 8, so a 3-byte payload (7 in all) is
    // dropped with no effect. The agreement needs only its 4-byte header.
    for (const uint8_t sub : {11, 12, 49, 255}) {
        EXPECT_EQ(QelPacketMinLength::Get(2, sub), 8) << int(sub);
        Dispatch(2, sub, {1, 0, 0});
    }
    EXPECT_TRUE(gui.calls.empty());
    EXPECT_EQ(game.m_nDisconnectReason, 0u);
    EXPECT_EQ(QelPacketMinLength::Get(2, 20), 4);
}

class Logout : public ZoneNet {
protected:
    // The driven clock is started so Tick and plat::TimeGetTime advance together; each Tick is 10
    // ms of game time, as 2550 ticks make 25.5 s.
    Logout() { StartClock(); }
};

TEST_F(Logout, RightAfterALostConnectionNothingIsSentThenASecondCallSends) {
    game.m_bConnectionLost = 1;
    // The first call only clears the lost-connection mark and records the request; the second
    // sends the exit request 2/10.
    game.RequestLogout();
    EXPECT_EQ(game.m_bConnectionLost, 0);
    EXPECT_EQ(game.m_bLogoutRequested, 1);
    game.RequestLogout();
    EXPECT_TRUE(log.Has("[Request to exit] : "));
    EXPECT_EQ(game.m_bBackToListRequested, 1);
    EXPECT_EQ(SentIds(), std::vector<std::string>{"2/10"});
}

TEST_F(Logout, InTheZoneTheLeaveRequestAndNoExitRequest) {
    SwitchFlow(QelGame::kFlowZone);
    gui.m_MouseMode = 3;
    // In the zone the request sends the leave request 2/41, sets a five-second countdown and
    // resets the mouse mode. Without permission, 7 s of ticks send nothing more.
    game.RequestLogout();
    EXPECT_FLOAT_EQ(game.m_fExitCountdown, 5.0f);
    EXPECT_FALSE(log.Has("[Request to exit] : "));
    EXPECT_EQ(gui.m_MouseMode, 0);
    for (int i = 0; i < 700; ++i) Tick();  // no permission: nothing more
    EXPECT_EQ(SentIds(), std::vector<std::string>{"2/41"});
}

// The whole exchange on the driven clock, with the keep-alive running.
TEST_F(Logout, TheCountdownSendsTheExitOnTheTickItFallsBelowOneSecond) {
    SwitchFlow(QelGame::kFlowZone);
    EnterZone();
    Arrive(51, 26, U32s({0, 1}));
    Tick();  // the start's answer; the keep-alive switch is on
    for (int i = 0; i < 1050; ++i) Tick();  // one keep-alive after 10 s
    game.RequestLogout();
    Arrive(2, 42);
    Tick();
    ASSERT_TRUE(game.IsExitCountdownRunning());
    // The countdown starts at 5.0 when permission arrives, so falling below 1.0 takes about 4000
    // ms. The checks bound the moment of sending and require that it happens on the first tick
    // after the count drops under one.
    const uint32_t permitted = plat::TimeGetTime();
    uint32_t sentAt = 0;
    for (int i = 0; i < 1500 && !sentAt; ++i) {
        const float before = game.m_fExitCountdown;
        Tick();
        if (net.m_bExitSent) {
            sentAt = plat::TimeGetTime();
            EXPECT_LT(before, 1.0f);
        } else {
            EXPECT_FALSE(before < 1.0f);
        }
    }
    ASSERT_NE(sentAt, 0u);
    EXPECT_GE(sentAt - permitted, 3500u);
    EXPECT_LE(sentAt - permitted, 5000u);
    EXPECT_NEAR(double(sentAt - permitted), 4000.0, 30.0);
    // Sending stays stopped: no keep-alive in the next 10 s either.
    for (int i = 0; i < 1100; ++i) Tick();
    // Two keep-alives (51/3) go out before the logout, then 2/41 and 2/10. None follows the exit,
    // because sending stays stopped.
    EXPECT_EQ(SentIds(), (std::vector<std::string>{"51/3", "51/3", "2/41", "2/10"}));
}

TEST_F(Logout, ACancelDuringTheCountdownSendsNoExitAndSendingResumes) {
    SwitchFlow(QelGame::kFlowZone);
    game.m_bKeepAlive = 1;
    game.RequestLogout();
    Arrive(2, 42);
    Tick();
    // Two seconds into the countdown the cancel arrives; the next 10 s send no exit and one
    // keep-alive, showing that sending resumed.
    for (int i = 0; i < 200; ++i) Tick();
    Arrive(2, 44);
    for (int i = 0; i < 1000; ++i) Tick();
    EXPECT_FALSE(game.IsExitCountdownRunning());
    EXPECT_EQ(net.m_bExitSent, 0u);
    EXPECT_EQ(SentIds(), (std::vector<std::string>{"2/41", "51/3"}));
}

TEST_F(Logout, TheKeepAliveGoesOutOncePerTenSecondsOfGameTime) {
    game.m_bKeepAlive = 1;
    // 61.5 s of ticks with the keep-alive on give six sends. The minute timer passes 25 s and then
    // wraps below 60, and after the switch-off 20 s send none.
    for (int i = 0; i < 2550; ++i) Tick();  // 25.5 s
    EXPECT_GT(game.GetMinuteTimer(), 25.0f);
    for (int i = 0; i < 3600; ++i) Tick();
    EXPECT_LT(game.GetMinuteTimer(), 60.0f);  // it went round
    game.m_bKeepAlive = 0;
    for (int i = 0; i < 2000; ++i) Tick();
    EXPECT_EQ(SentIds(), std::vector<std::string>(6, "51/3"));
}

TEST_F(Logout, ExitDialogsAndTheInterfaceReset) {
    for (const char16_t* text : {u"IDS_LOGOUT", u"IDS_OTHER", u"IDS_GAME_EXIT_GAME"}) gui.ShowMsgDlg(text, 0);
    gui.calls.clear();
    // Only the logout and game-exit dialogs are closed; the other dialog stays open.
    game.CloseExitDialogs();
    EXPECT_EQ(gui.calls, (std::vector<std::string>{"close dialog IDS_LOGOUT", "close dialog IDS_GAME_EXIT_GAME"}));
    gui.calls.clear();
    gui.m_ModalState[0] = gui.m_ModalState[1] = 1;
    game.m_bConnectionLost = 1;
    // The reset closes every dialog and window, clears both modal states and clears the
    // lost-connection mark.
    game.ResetInterface();
    EXPECT_EQ(gui.calls, (std::vector<std::string>{"close all dialogs", "close all windows"}));
    EXPECT_EQ(gui.m_ModalState[0] + gui.m_ModalState[1], 0);
    EXPECT_EQ(game.m_bConnectionLost, 0);
}

}  // namespace
