// The flow switch through the flow table, the return to the character list, a lost main
// connection, the end of a game and the exit request.
#include <gtest/gtest.h>

#include <algorithm>

#include "game/basedata/QelGameExcelData.h"
#include "game/item/QelItemManager.h"
#include "game/network/QelCltNet.h"
#include "game/network/QelPacketSender.h"
#include "game/shell/ShellTestSupport.h"
#include "netreplay/ReplayWindows.h"

namespace {

using namespace shelltest;

class Flows : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        MakeWindow();
        game->CreateLog(u"QelGame.log", properties->GetDataPath(), false, false);
    }
    TestFlows flows;
};

// The four switches go to intro, lobby, zone and lobby again, so only three flows are made and the
// second lobby switch reuses the kept lobby. The first switch has no flow to leave, so it gives
// one enter; each later switch gives a leave and an enter, which makes 1 + 3 × 2 = 7 calls.
TEST_F(Flows, EachIdMakesItsFlowOnceAndTheSwitchLeavesAndEnters) {
    game->SetNextGameFlow(QelGame::kFlowIntro);
    game->SetNextGameFlow(QelGame::kFlowLobby);
    game->SetNextGameFlow(QelGame::kFlowZone);
    game->SetNextGameFlow(QelGame::kFlowLobby);
    // The made list records the ids 1, 2 and 4 in order of first use. The repeated lobby adds
    // nothing, because the switch reuses the flow it already holds.
    EXPECT_EQ(flows.made, (std::vector<std::string>{"1", "2", "4"})) << "made on first use, kept";
    EXPECT_EQ(flows.calls, (std::vector<std::string>{"enter", "leave", "enter", "leave", "enter", "leave", "enter"}));
    EXPECT_EQ(game->GetCurrentFlowId(), QelGame::kFlowLobby);
    EXPECT_EQ(game->GetCurrentFlow(), game->GetLobby());
    EXPECT_TRUE(InOrder(Log(), {"**************[QelGame::SetNextGameFlow] new QEL_INTRO**************",
                                "**************[QelGame::SetNextGameFlow] new QEL_LOBBY**************",
                                "**************[QelGame::SetNextGameFlow] new QEL_GAMEZONE**************"}));
    // Only checks that some hook is installed once the switches are done; the test does not say
    // which flow sets it.
    EXPECT_NE(game->GetMessageHook(), nullptr);

    // The same flow again: it leaves and enters once more.
    flows.calls.clear();
    // Switching to the flow already current is not skipped: the flow's leave and enter both run
    // again.
    game->SetNextGameFlow(QelGame::kFlowLobby);
    EXPECT_EQ(flows.calls, (std::vector<std::string>{"leave", "enter"}));

    // An id that names no flow: the current one leaves and none runs; the frames run none.
    flows.calls.clear();
    // The flow table has no row for 7. The id is still stored, but the current flow becomes null,
    // so the RunLogic call below reaches no flow and adds no call.
    game->SetNextGameFlow(7);
    EXPECT_EQ(flows.calls, std::vector<std::string>{"leave"});
    EXPECT_EQ(game->GetCurrentFlowId(), 7);
    EXPECT_EQ(game->GetCurrentFlow(), nullptr);
    game->RunLogic();
    EXPECT_EQ(flows.calls, std::vector<std::string>{"leave"});
}

// The item manager comes into being with the first lobby switch. The global g_pItemMgr points at
// the same object, so both are checked before and after the logout.
TEST_F(Flows, TheLobbyMakesTheItemManagerOnceAndALogoutDeletesIt) {
    ASSERT_EQ(GetGameItemMgr(), nullptr);
    game->SetNextGameFlow(QelGame::kFlowLobby);
    QelItemManager* items = GetGameItemMgr();
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(g_pItemMgr, items);
    // Entering the lobby again through the back-to-list id finds the manager already there.
    // Counting the log line proves that only one manager was ever announced.
    game->SetNextGameFlow(QelGame::kFlowLobbyBack);
    EXPECT_EQ(GetGameItemMgr(), items) << "a second lobby entry makes none";
    const std::vector<std::string> log = Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "**************[QelGame::SetNextGameFlow] new QelItemManager**************"),
              1);
    // Both flags set puts ClearGame on its logout path, which deletes the manager and nulls the
    // global pointer with it.
    game->m_bLogout = 1;
    game->m_bGotoCharList = 1;
    game->ClearGame();
    EXPECT_EQ(GetGameItemMgr(), nullptr);
    EXPECT_EQ(g_pItemMgr, nullptr);
}

TEST_F(Flows, AnIdWithoutItsRowActsAsNoFlow) {
    game->SetNextGameFlow(QelGame::kFlowIntro);
    // An empty entry takes the lobby's factory out of the table, so these ids now name no flow at
    // all.
    QelGame::SetFlowEntry(QelGame::kFlowLobby, {});
    QelGame::SetFlowEntry(QelGame::kFlowLobbyBack, {});
    flows.calls.clear();
    for (int32_t id : {QelGame::kFlowLobby, QelGame::kFlowLobbyBack}) {
        game->SetNextGameFlow(id);
        EXPECT_EQ(game->GetCurrentFlowId(), id);
        EXPECT_EQ(game->GetCurrentFlow(), nullptr);
    }
    // Only the intro's leave is recorded. The first emptied id leaves the intro, and the second
    // finds no current flow to leave.
    EXPECT_EQ(flows.calls, std::vector<std::string>{"leave"});
    EXPECT_EQ(Containing(Log(), "new QEL_LOBBY").size(), 0u);
}

TEST_F(Flows, BackToTheCharacterListRunsTheLobbysSequence) {
    // The sender is local and its ready flag starts at 0, so the test can see the switch set it to
    // 1.
    QelPacketSender sender;
    game->SetNextGameFlow(QelGame::kFlowZone);
    sender.m_bReady = 0;
    // The loading flag is raised here so the test can check that arriving in the lobby clears it.
    game->m_bCharListLoading = 1;
    flows.calls.clear();
    game->SetNextGameFlow(QelGame::kFlowLobbyBack);
    // The zone leaves; the lobby is made, set to its after-a-game mode, entered and shows the
    // character selection.
    EXPECT_EQ(flows.calls, (std::vector<std::string>{"mode 2", "leave", "enter", "select character"}));
    EXPECT_EQ(game->GetCurrentFlowId(), QelGame::kFlowLobbyBack);
    EXPECT_EQ(game->GetCurrentFlow(), game->GetLobby());
    EXPECT_EQ(sender.m_bReady.load(), 1);
    EXPECT_EQ(game->m_bCharListLoading, 0);
    // The back-to-list sequence also sets the cursor kind to 1.
    EXPECT_EQ(game->GetCursorKind(), 1);
    EXPECT_TRUE(InOrder(Log(), {"**************[QelGame::SetNextGameFlow] new QEL_LOBBY**************",
                                "**************[QelGame::SetNextGameFlow] flow 3**************"}));
}

TEST_F(Flows, TheReturnToTheCharacterListOnlyStartsInTheZone) {
    game->SetNextGameFlow(QelGame::kFlowLobby);
    // Outside the zone the call only logs its start with flow 2 and returns, so no logout is set.
    game->GotoCharacterList();
    EXPECT_EQ(Containing(Log(), "QelGame::GotoCharacterList"),
              std::vector<std::string>{"QelGame::GotoCharacterList - start flow 2\n"});
    EXPECT_EQ(game->m_bLogout, 0);

    game->SetNextGameFlow(QelGame::kFlowZone);
    flows.calls.clear();
    // From the zone the call runs ClearGame on its logout path with gotolobby 1, which deletes the
    // zone flow. It starts the 5-second countdown and leaves m_bGameCleared at 0, because a logout
    // is not the end of the game.
    game->GotoCharacterList();
    // The zone is deleted with the logout and the switch waits for the server.
    EXPECT_EQ(flows.calls, std::vector<std::string>{"deleted"});
    EXPECT_EQ(game->GetZoneFlow(), nullptr);
    EXPECT_EQ(game->m_bCharListLoading, 1);
    EXPECT_EQ(game->m_bBackToListRequested, 1);
    EXPECT_EQ(game->m_fExitCountdown, 5.0f);
    EXPECT_EQ(game->m_bGameCleared, 0);
    EXPECT_TRUE(InOrder(Log(), {"QelGame::GotoCharacterList - start flow 4\n",
                                "##############[QelGame::ClearGame Start (logout 1, gotolobby 1, call depth 0)!!]"
                                "##############",
                                "##############[QelGame::ClearGame End!!]##############",
                                "QelGame::GotoCharacterList - done\n"}));
}

// The character list's loading movie, put where the world's loader would put "Loading": shown
// by the return from the zone, released when the lobby takes over.
class FlowsInTheWorld : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // Start brings up the world as well as the window, so the world's movie loader runs and
        // logs its attempt.
        Start();
    }
    TestFlows flows;
    std::vector<std::string> calls;
};

TEST_F(FlowsInTheWorld, TheCharacterListsLoadingMovieShowsUntilTheLobbyTakesOver) {
    game->SetNextGameFlow(QelGame::kFlowZone);
    game->GotoCharacterList();
    // No movie file exists, so nothing is held yet. The log line shows that the world was still
    // asked to load one.
    EXPECT_EQ(game->GetCharListLoadingMovie(), nullptr) << "the world has no movie to load";
    EXPECT_FALSE(Containing(Log(), "[QelWorld::LoadFlash]").empty());

    // PutMovie places a recording movie in the world's slot, where the loader would have put it,
    // so its calls can be checked.
    RecordingMovie* movie = PutMovie(game->GetWorld(), &calls);
    game->ShowCharacterListLoading(movie);
    // Advance takes the current tick count, and the test clock is fixed, so the expected string
    // can be built from the same value.
    EXPECT_EQ(calls, (std::vector<std::string>{"SetDrawGroup(2)", "SetHideBackground(1)", "SetScaleMode(0)",
                                               "Advance(" + std::to_string(plat::TimeGetTime()) + ")",
                                               "SetVersion(2)"}));
    EXPECT_EQ(game->GetCharListLoadingMovie(), movie);
    // The lobby taking over releases the movie: its state drops to not-loaded, and the world's
    // next advance pass takes it out of its slot.
    game->SetNextGameFlow(QelGame::kFlowLobbyBack);
    EXPECT_EQ(game->GetCharListLoadingMovie(), nullptr);
    EXPECT_EQ(movie->GetState(), QelFlashMovie::kNotLoaded);
    game->GetWorld()->AdvanceFlash();
    EXPECT_FALSE(InSlot(game->GetWorld(), movie));
}

// ---- A lost connection ---------------------------------------------------------------------

class Disconnect : public Flows {
protected:
    // English texts and the base data let each disconnect reason resolve to a message.
    // Disconnected acts only when a network client is set. Entering the lobby first lets the lobby
    // hooks of reason 238 be recorded.
    void SetUp() override {
        Flows::SetUp();
        properties->textLanguage = 2;
        options->language = 2;
        game->CreateExcelData();
        game->GetExcelData()->InitCBD();
        game->SetCltNet(&net);
        game->SetNextGameFlow(QelGame::kFlowLobby);
        flows.calls.clear();
    }
    void TearDown() override {
        // The game may already be gone when a test deleted it. Otherwise the local client is
        // detached before the fixture tears down.
        if (game) game->SetCltNet(nullptr);
        Flows::TearDown();
    }
    // Keeps only the log lines that carry a shown disconnect text.
    std::vector<std::string> Shown() const { return Containing(Log(), "QelGame::Disconnected()!! "); }
    QelCltNet net;
};

TEST_F(Disconnect, EachReasonShowsItsText) {
    struct Case {
        uint32_t reason;
        std::string text;
        std::vector<std::string> lobbyCalls;
    };
    const Case cases[] = {
        {6, "The account logged in elsewhere.", {}},
        {234, "The login took too long.", {}},
        {235, "The character password is blocked.", {}},
        {236, "An unknown error occurred.", {}},
        {238, "The character list was closed.", {"character list closed", "select off", "password off"}},
        {3, "The server is being maintained.", {}},
        // A reason without a text of its own.
        {99, "The connection was lost.", {}},
    };
    for (const Case& c : cases) {
        flows.calls.clear();
        // The lost flag is reset for each case, because a second loss with the flag still set is
        // ignored. The kind is set to 3 so the test can see Disconnected reset it to 0.
        game->m_bConnectionLost = 0;
        game->m_nDisconnectReason = c.reason;
        game->m_nDisconnectKind = 3;
        game->Disconnected();
        EXPECT_EQ(game->m_bConnectionLost, 1) << c.reason;
        EXPECT_EQ(game->m_nDisconnectKind, 0) << c.reason;
        ASSERT_FALSE(Shown().empty()) << c.reason;
        EXPECT_EQ(Shown().back(), "QelGame::Disconnected()!! " + c.text + " , 0") << c.reason;
        EXPECT_EQ(flows.calls, c.lobbyCalls) << c.reason;
    }
    // Every handled loss writes two lines containing the marker, so the seven cases give 14.
    EXPECT_EQ(Containing(Log(), "QelGame::Disconnected()!").size(), 2 * std::size(cases));
}

TEST_F(Disconnect, WithoutTheTextsTheFallbackIsEmptyAndASecondLossShowsNothing) {
    // Without the base data the text is empty, which leaves two spaces between the marker and the
    // comma.
    game->DeleteExcelData();
    game->m_nDisconnectReason = 99;
    game->Disconnected();
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0], "QelGame::Disconnected()!!  , 0");
    // The lost flag is still 1 from the first call, so this call writes nothing.
    game->Disconnected();
    EXPECT_EQ(Shown().size(), 1u) << "the loss is handled once";
    EXPECT_EQ(Containing(Log(), "QelGame::Disconnected()!").size(), 2u);
    // Nothing happens without a network client either.
    game->m_bConnectionLost = 0;
    // With the flag cleared but no client set, Disconnected still does nothing.
    game->SetCltNet(nullptr);
    game->Disconnected();
    EXPECT_EQ(Containing(Log(), "QelGame::Disconnected()!").size(), 2u);
}

TEST_F(Disconnect, ASelfClosedConnectionEndsWithoutADialog) {
    // A connection the client closed itself skips the dialog and clears the game at once. Pump
    // then delivers the quit the clear posted.
    game->m_nDisconnectReason = QelGame::kSelfClosedReason;
    game->Disconnected();
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(game->m_bForcedExit, 0);
    EXPECT_EQ(game->m_bGameCleared, 1);
    Pump();
    EXPECT_TRUE(quit);
}

TEST_F(Disconnect, TheDialogsResultsConfirmedReplacedAndTimedOutEndTheGame) {
    struct Case {
        int32_t result;
        bool ends;
    };
    // Result 1 keeps the game running. Results 0, 7 and 8 all run the clear.
    for (const Case c : {Case{0, true}, Case{1, false}, Case{7, true}, Case{8, true}}) {
        game->m_bGameCleared = 0;
        game->OnDisconnectDialogClosed(c.result);
        EXPECT_EQ(game->m_bGameCleared != 0, c.ends) << c.result;
    }
}

TEST_F(Disconnect, AfterALogoutRequestTheGameGoesBackToTheLobby) {
    game->SetNextGameFlow(QelGame::kFlowZone);
    game->m_bLogout = 1;
    game->m_bLogoutRequested = 1;
    game->m_nDisconnectKind = 0;
    // A requested logout with disconnect kind 0 returns to the lobby flow without clearing the
    // game.
    game->EndAfterDisconnect();
    EXPECT_EQ(game->m_bGameCleared, 0);
    EXPECT_EQ(game->GetCurrentFlowId(), QelGame::kFlowLobby);
    // With a disconnect kind the logout does not hold: the game ends.
    game->m_bLogout = 1;
    game->m_nDisconnectKind = 2;
    // A nonzero kind overrides the logout: the game is cleared and the kind is reset to 0.
    game->EndAfterDisconnect();
    EXPECT_EQ(game->m_bGameCleared, 1);
    EXPECT_EQ(game->m_nDisconnectKind, 0);
}

// ---- The end of a game ---------------------------------------------------------------------

TEST_F(Flows, ClearGameRefusesToRunInsideItself) {
    game->SetNextGameFlow(QelGame::kFlowZone);
    // The lobby, entered by a logout's clear, asks for another clear.
    struct ClearingLobby : RecordingFlow {
        ClearingLobby() : RecordingFlow(nullptr) {}
        bool Enter() override {
            QelGame::Instance()->ClearGame();
            return true;
        }
    };
    // The replacement lobby calls ClearGame from inside its own Enter. That Enter is reached
    // during the outer clear's logout switch, so the inner call runs at depth 1 and logs its skip.
    QelGame::SetFlowEntry(QelGame::kFlowLobby, {[]() -> QelGameFlow* { return new ClearingLobby; }, nullptr});
    game->m_bLogout = 1;
    game->ClearGame();
    const std::vector<std::string> log = Log();
    EXPECT_TRUE(InOrder(log, {"##############[QelGame::ClearGame Start (logout 1, gotolobby 0, call depth 0)!!]"
                              "##############",
                              "##############[QelGame::ClearGame End!!]##############",
                              "##############[QelGame::ClearGame Start (logout 1, gotolobby 0, call depth 1)!!]"
                              "##############",
                              "[QelGame::ClearGame Start] recursive call! skip!"}));
    // Only the outer clear reaches its End line. The inner clear stops right after its Start.
    EXPECT_EQ(Containing(log, "ClearGame End").size(), 1u);
    EXPECT_EQ(game->GetCurrentFlowId(), QelGame::kFlowLobby);
    EXPECT_EQ(game->m_bLogout, 0);
    // The logout path resets the logout flag and leaves the game not cleared, with the lobby as
    // the current flow.
    EXPECT_EQ(game->m_bGameCleared, 0);
}

TEST_F(Flows, ClearGameWithoutLogoutQuitsTheProcess) {
    game->SetNextGameFlow(QelGame::kFlowIntro);
    game->m_bConnectionLost = 1;
    game->m_bGameState = 1;
    game->m_nGameStateValue = 9;
    // Without a logout the clear ends the process: it resets the lost and state fields, runs no
    // leave, and posts the quit that Pump delivers.
    game->ClearGame();
    EXPECT_EQ(game->m_bGameCleared, 1);
    EXPECT_EQ(game->GetCurrentFlow(), nullptr) << "no leave runs";
    EXPECT_EQ(game->m_bConnectionLost, 0);
    EXPECT_EQ(game->m_bGameState, 0);
    EXPECT_EQ(game->m_nGameStateValue, 0u);
    Pump();
    EXPECT_TRUE(quit);
    // A cleared game runs no logic and no render step.
    flows.calls.clear();
    // Frame checks the cleared flag and runs neither logic nor rendering, so no flow call is
    // recorded.
    game->Frame();
    EXPECT_TRUE(flows.calls.empty());
}

TEST_F(Flows, AnInterfaceWithoutItsMainMovieIsReportedAndTheGameStillEnds) {
    netreplay::RecordingWindowMgr windows;
    netreplay::InstalledWindows installed(windows);
    QelFlashMovie unloaded;
    // Loaded by the window manager and not yet activated.
    QelFlashMovie inert;
    inert.SetState(QelFlashMovie::kInert);
    struct Case {
        const char* name;
        bool windowManager;
        QelFlashMovie* mainMovie;
        bool reported;
    };
    const Case cases[] = {
        {"no window manager", false, nullptr, false},
        {"main movie loaded", true, &windows.mainMovie, false},
        {"main movie loaded, not yet active", true, &inert, false},
        {"no main movie", true, nullptr, true},
        {"main movie not loaded", true, &unloaded, true},
    };
    for (const Case& c : cases) {
        // The window manager global is switched for each case. With no manager there is nothing to
        // check, so nothing is reported.
        g_spGuiWindowMgr = c.windowManager ? &windows : nullptr;
        windows.m_pMainMovie = c.mainMovie;
        game->m_bGameCleared = 0;
        quit = false;
        // The log is cut at its size before the clear, so each case counts only its own lines.
        const size_t before = Log().size();
        game->ClearGame();
        const std::vector<std::string> all = Log();
        const std::vector<std::string> log(all.begin() + std::ptrdiff_t(before), all.end());
        EXPECT_EQ(Containing(log, "[QelGame::ClearGame] main flash loading failed").size(), c.reported ? 1u : 0u)
            << c.name;
        // The teardown goes on to its end: the game is cleared and the loop told to quit.
        EXPECT_EQ(Containing(log, "ClearGame End").size(), 1u) << c.name;
        EXPECT_EQ(game->m_bGameCleared, 1) << c.name;
        Pump();
        EXPECT_TRUE(quit) << c.name;
    }
    // The recording window manager logged no calls in any case, so the clear only inspects the
    // main movie's state.
    EXPECT_TRUE(windows.record.lines.empty()) << "the clear asks nothing of the main movie";
}

TEST_F(Flows, ExitOutsideTheZoneWithoutAConnectionEndsTheGameAtOnce) {
    game->SetNextGameFlow(QelGame::kFlowLobby);
    // In the lobby with no connection, the exit clears the game at once. The options are saved
    // before ClearGame starts, as the log order shows.
    game->ExitGame();
    EXPECT_EQ(game->m_bGameCleared, 1);
    EXPECT_EQ(game->m_fExitCountdown, 0.0f);
    EXPECT_EQ(game->m_nExitRequestTime, 0u) << "the clear resets the request time";
    EXPECT_TRUE(InOrder(Log(), {"[Request to exit] : " + std::to_string(plat::TimeGetTime()),
                                "GameOption file save..",
                                "##############[QelGame::ClearGame Start (logout 0, gotolobby 0, call depth 0)!!]"
                                "##############"}));
    // Inside the zone the countdown starts from five seconds.
    DeleteGame();
    // A fresh game is built so that the zone exit starts from an unrequested state.
    MakeWindow();
    game->SetNextGameFlow(QelGame::kFlowZone);
    game->ExitGame();
    EXPECT_EQ(game->m_fExitCountdown, 5.0f);
}

}  // namespace
