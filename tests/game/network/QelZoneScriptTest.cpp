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
#include "netreplay/ReplayNeighbours.h"
#include "support/ChildProcess.h"
#include "testserver/TestServerRun.h"

namespace {

class ZoneScript : public logintest::ConnectionTest {
protected:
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
    netreplay::RecordingMyCharacter me{0};
    netreplay::RecordingZone zone;
};

TEST_F(ZoneScript, TheZoneRoadFromTheLoginToTheExit) {
    std::unique_ptr<TestServerRun> run = Load("zone.script");
    ASSERT_TRUE(run);
    ASSERT_TRUE(run->Start());
    game.InitNetwork();
    ASSERT_TRUE(game.ConnectToMainServer(u"127.0.0.1", run->Find("login")->Port()));
    ASSERT_TRUE(RunUntil([&] { return LobbyWasAsked("GotoSelectServer"); })) << run->Failure();
    // The lobby's choices: the server, then the character.
    QelRequestBuilder::Send(game.GetCltNet(), 12, 10, 12, [](QelRequestBuilder& r) { r.U32(4, 1); });
    ASSERT_TRUE(RunUntil([&] { return LobbyWasAsked("GotoSelectChar"); })) << run->Failure();
    QelPacketSender* sender = QelPacketSender::Instance();
    ASSERT_NE(sender, nullptr);
    EXPECT_EQ(sender->SendGameStartRequest(1001, u"", nullptr), 1);
    ASSERT_TRUE(RunUntil([&] { return LobbyWasAsked("OnGameStartAccepted 1001"); })) << run->Failure();
    // The lobby makes the local character and asks for its information.
    game.SetMyCharacter(&me);
    zone.AddPlayer(&me);
    QelRequestBuilder::Send(game.GetCltNet(), 51, 21, 4, [](QelRequestBuilder&) {});
    ASSERT_TRUE(RunUntil([&] { return game.GetCurrentFlowId() == QelGame::kFlowZone; })) << run->Failure();
    EXPECT_EQ(me.m_NetKey, 0x2Au);
    // The zone, once entered, starts.
    g_pGameZone = &zone;
    sender->SendStartGame();
    ASSERT_TRUE(RunUntil([&] { return game.m_bGameStarted != 0; })) << run->Failure();
    game.RequestLogout();
    ASSERT_TRUE(RunUntil([&] { return game.m_bGameCleared != 0; }, 15000)) << run->Failure();
    EXPECT_TRUE(windows.shown.empty());
    game.DisconnectToMainServer(false);
    EXPECT_TRUE(run->Wait(5000));
    EXPECT_TRUE(run->Passed()) << run->Failure();
}

}  // namespace
