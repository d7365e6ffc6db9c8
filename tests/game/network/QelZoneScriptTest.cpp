// The client against the zone road's script file (tools/testserver/scripts/zone.script):
// the login road, zone server A's join and character list, the game-start request, the
// character's information and the switch to the zone, the start, and the exit from the zone
// ending without a dialog.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "game/network/LoginTestSupport.h"
#include "game/network/QelPacketSender.h"
#include "game/network/QelRequestBuilder.h"
#include "game/options/QelGameOption.h"
#include "game/shell/ProgramSwitches.h"
#include "netreplay/ReplayNeighbours.h"
#include "netreplay/ReplayWindows.h"
#include "support/ChildProcess.h"
#include "testserver/TestServerRun.h"

namespace {

class ZoneScript : public logintest::ConnectionTest {
protected:
    // The options the exit saves go to a folder of the test's own, not to the folder the
    // tests were started in.
    ZoneScript() {
        std::string native = saves.Path().string() + "/";
        for (char& c : native)
            if (c == '/') c = '\\';
        properties.baseFolder = plat::Utf8ToUtf16(native).value_or(std::u16string());
    }
    ~ZoneScript() override {
        game.SetMyCharacter(nullptr);
        g_pGameZone = nullptr;
    }
    std::unique_ptr<TestServerRun> Load(const char* name) {
        std::ifstream file(testsupport::ProgramFolder() / "testserver-scripts" / name);
        std::stringstream text;
        text << file.rdbuf();
        std::unique_ptr<TestServerRun> run;
        std::string error;
        EXPECT_TRUE(TestServerRun::Parse(text.str(), &run, &error)) << name << ": " << error;
        return run;
    }
    // The road from the login to the start, as the lobby and the zone take it.
    void StartTheGame(TestServerRun& run) {
        game.InitNetwork();
        ASSERT_TRUE(game.ConnectToMainServer(u"127.0.0.1", run.Find("login")->Port()));
        ASSERT_TRUE(RunUntil([&] { return LobbyWasAsked("GotoSelectServer"); })) << run.Failure();
        // The lobby's choices: the server, then the character.
        QelRequestBuilder::Send(game.GetCltNet(), 12, 10, 12, [](QelRequestBuilder& r) { r.U32(4, 1); });
        ASSERT_TRUE(RunUntil([&] { return LobbyWasAsked("GotoSelectChar"); })) << run.Failure();
        QelPacketSender* sender = QelPacketSender::Instance();
        ASSERT_NE(sender, nullptr);
        EXPECT_EQ(sender->SendGameStartRequest(1001, u"", nullptr), 1);
        ASSERT_TRUE(RunUntil([&] { return LobbyWasAsked("OnGameStartAccepted 1001"); })) << run.Failure();
        // The lobby makes the local character and asks for its information.
        me = &netreplay::AdoptLocalPlayer(game, 0);
        zone.AddPlayer(me);
        QelRequestBuilder::Send(game.GetCltNet(), 51, 21, 4, [](QelRequestBuilder&) {});
        ASSERT_TRUE(RunUntil([&] { return game.GetCurrentFlowId() == QelGame::kFlowZone; })) << run.Failure();
        EXPECT_EQ(me->m_NetKey, 0x2Au);
        // The zone, once entered, starts.
        g_pGameZone = &zone;
        sender->SendStartGame();
        ASSERT_TRUE(RunUntil([&] { return game.m_bGameStarted != 0; })) << run.Failure();
    }

    testsupport::TempFolder saves{"zonescript"};
    netreplay::RecordingMyCharacter* me = nullptr;
    netreplay::RecordingZone zone;
};

TEST_F(ZoneScript, TheZoneRoadFromTheLoginToTheExit) {
    std::unique_ptr<TestServerRun> run = Load("zone.script");
    ASSERT_TRUE(run);
    ASSERT_TRUE(run->Start());
    // Game time runs only when the test moves the clock.
    plat::TestClock clock(1000);
    StartTheGame(*run);
    if (HasFatalFailure()) return;
    ScriptedTestServer& zoneA = *run->Find("zoneA");
    const auto tick = [&] {
        clock.Advance(10);
        game.RunLogic();
    };
    // The keep-alive once more than 10 seconds of game time have passed, and only then.
    // The start's answer (the second 51/3) reaches the server.
    ASSERT_TRUE(RunUntil([&] {
        const std::vector<TestServerPacket> got = zoneA.Received();
        return std::count_if(got.begin(), got.end(), [](const TestServerPacket& p) {
                   return p.category == 51 && p.subId == 3;
               }) >= 2;
    })) << run->Failure();
    const size_t started = zoneA.Received().size();
    for (int i = 0; i < 990; ++i) tick();
    RunUntil([] { return false; }, 100);
    EXPECT_EQ(zoneA.Received().size(), started);
    for (int i = 0; i < 20; ++i) tick();
    ASSERT_TRUE(RunUntil([&] { return zoneA.Received().size() == started + 1; })) << run->Failure();
    RunUntil([] { return false; }, 100);
    EXPECT_EQ(zoneA.Received().size(), started + 1);
    // The exit: the leave request, the permission, then the exit request on the tick the
    // countdown falls below one second, about 4 seconds of game time later.
    game.RequestLogout();
    ASSERT_TRUE(RunUntil([&] { return game.IsExitCountdownRunning(); })) << run->Failure();
    QelCltNet* net = game.GetCltNet();
    ASSERT_NE(net, nullptr);
    int ticks = 0;
    while (!net->m_bExitSent && ticks < 600) {
        tick();
        ++ticks;
    }
    EXPECT_GE(ticks, 350);
    EXPECT_LE(ticks, 500);
    ASSERT_TRUE(RunUntil([&] { return game.m_bGameCleared != 0; })) << run->Failure();
    EXPECT_TRUE(windows.shown.empty());
    game.DisconnectToMainServer(false);
    EXPECT_TRUE(run->Wait(60000));
    EXPECT_TRUE(run->Passed()) << run->Failure();
}

TEST_F(ZoneScript, TheChatOfAStartedGame) {
    // The notice sound is on.
    QelGameOption* option = QelGameOption::Instance();
    ASSERT_NE(option, nullptr);
    option->soundEffects = 1;
    // Game messages show their ids; the windows record what they are given.
    ProgramSwitches& switches = GetProgramSwitches();
    const bool developerWas = switches.developerMode;
    switches.developerMode = true;
    netreplay::RecordingWindowMgr chatWindows;
    netreplay::InstalledWindows installed(chatWindows);
    std::unique_ptr<TestServerRun> run = Load("zone-chat.script");
    ASSERT_TRUE(run);
    ASSERT_TRUE(run->Start());
    StartTheGame(*run);
    const std::vector<std::string> expected = {
        "chat 6 \"hi one\" from=\"Alice\" key=77",
        // Channel 5: the helper sound, the world message, then its announcement in yellow.
        "sound helper",
        "chat 10 \"world\"",
        "announce 0xffffff00 \"world\"",
        "chat 1 \"nine\" from=\"Nine\" key=79",
        // Nothing for channel 12.
        "chat 11 \"notice\" from=\"Chief\" key=81",
        "chat 12 \"psst\" from=\"Bob\" key=88",
        "chat 17 \"maintenance\"",
        // 4353: the dialog first, then the line; nothing for 4360.
        "dialog \"IDS_PARTY_ERR_OVER_MEMBER\"",
        "chat 3 \"IDS_PARTY_ERR_OVER_MEMBER\"",
        // The count says 2000: the 10 characters the packet holds.
        "chat 6 \"abcdefghij\" from=\"Alice\" key=77",
    };
    if (!HasFatalFailure()) {
        EXPECT_TRUE(RunUntil([&] { return chatWindows.record.lines.size() >= expected.size(); })) << run->Failure();
        // The ticks after the last packet show nothing more.
        for (int i = 0; i < 20; ++i) game.RunLogic();
        EXPECT_EQ(chatWindows.record.lines, expected);
        // The notice and the whisper carry the bytes of their packets.
        ASSERT_EQ(chatWindows.record.chats.size(), 8u);
        EXPECT_EQ(chatWindows.record.chats[3].value, 3);
        EXPECT_EQ(chatWindows.record.chats[3].lastValue, 4);
        EXPECT_EQ(chatWindows.record.chats[4].flag, 1);
    }
    game.DisconnectToMainServer(false);
    EXPECT_TRUE(run->Wait(60000));
    EXPECT_TRUE(run->Passed()) << run->Failure();
    switches.developerMode = developerWas;
}

struct ZoneRefusal {
    const char* script;
    // How far the lobby goes: 0 the server list, 2 the game-start request as well.
    int lobbySteps;
    std::vector<std::string> dialogs;
    std::string lobbyCall;
};

// Zone server A refuses on the way in: the client shows what the refusal says and sends
// nothing the script does not expect (the test's disconnect ends each run). Each case runs
// with a game of its own: a mismatch dialog ends that game.
class ZoneRefusals : public ZoneScript {
protected:
    void Refuse(const ZoneRefusal& c) {
        ProgramSwitches& switches = GetProgramSwitches();
        const bool developerWas = switches.developerMode;
        switches.developerMode = true;
        RunRefusal(c);
        switches.developerMode = developerWas;
    }

private:
    void RunRefusal(const ZoneRefusal& c) {
        std::unique_ptr<TestServerRun> run = Load(c.script);
        ASSERT_TRUE(run);
        ASSERT_TRUE(run->Start());
        game.InitNetwork();
        ASSERT_TRUE(game.ConnectToMainServer(u"127.0.0.1", run->Find("login")->Port()));
        ASSERT_TRUE(RunUntil([&] { return LobbyWasAsked("GotoSelectServer"); })) << run->Failure();
        QelRequestBuilder::Send(game.GetCltNet(), 12, 10, 12, [](QelRequestBuilder& r) { r.U32(4, 1); });
        if (c.lobbySteps >= 2) {
            ASSERT_TRUE(RunUntil([&] { return LobbyWasAsked("GotoSelectChar"); })) << run->Failure();
            lobby->m_bSelectionSent = 1;
            EXPECT_EQ(QelPacketSender::Instance()->SendGameStartRequest(1001, u"", nullptr), 1);
            ASSERT_TRUE(RunUntil([&] { return lobby->m_bSelectionSent == 0; })) << run->Failure();
        } else if (!c.dialogs.empty()) {
            ASSERT_TRUE(RunUntil([&] { return !windows.shown.empty(); })) << run->Failure();
        } else {
            ASSERT_TRUE(RunUntil([&] { return LobbyWasAsked(c.lobbyCall); })) << run->Failure();
        }
        // A little more for anything the refusal would still cause.
        for (int i = 0; i < 20; ++i) RunUntil([] { return false; }, 2);
        EXPECT_EQ(windows.shown, c.dialogs);
        if (!c.lobbyCall.empty()) {
            EXPECT_TRUE(LobbyWasAsked(c.lobbyCall));
        }
        EXPECT_FALSE(LobbyWasAsked("OnGameStartAccepted 1001"));
        game.DisconnectToMainServer(false);
        EXPECT_TRUE(run->Wait(60000));
        EXPECT_TRUE(run->Passed()) << run->Failure();
    }
};

TEST_F(ZoneRefusals, GameDataOfAnotherVersion) {
    Refuse({"refuse-zone-gbd.script", 0,
            {"Server GBD V.0x7041701, Client GBD V.0x7041700 " + Text(u"IDS_CLTNET_ERR_DIFVERSION") + " ExitCode 0"},
            ""});
}

TEST_F(ZoneRefusals, ARefusedJoin) { Refuse({"refuse-join.script", 0, {}, "ShowServerError 0x00000001"}); }

TEST_F(ZoneRefusals, AnErrorWithItsOwnText) {
    Refuse({"zone-error-310039.script", 0, {"IDS_USER_CHARPET_IS_REGISTERED"}, "SettingErrorMsgDlgCallBack"});
}

TEST_F(ZoneRefusals, AnErrorWithTheLobbysText) {
    Refuse({"zone-error-310020.script", 0, {}, "ShowServerError 0x00310020"});
}

TEST_F(ZoneRefusals, ARefusedCharacter) { Refuse({"refuse-charsel.script", 2, {}, ""}); }

}  // namespace
