// The client against the login road's script files (tools/testserver/scripts), as the
// testserver program runs them: the whole road to zone server A's join, the RSA and PC
// authentication logins, and one script per refusal with the state the client ends in.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "game/network/LoginTestSupport.h"
#include "game/network/QelRequestBuilder.h"
#include "support/ChildProcess.h"
#include "testserver/TestServerRun.h"

namespace {

using namespace logintest;

std::unique_ptr<TestServerRun> LoadRun(const char* name) {
    std::ifstream file(testsupport::ProgramFolder() / "testserver-scripts" / name);
    std::stringstream text;
    text << file.rdbuf();
    std::unique_ptr<TestServerRun> run;
    std::string error;
    EXPECT_TRUE(TestServerRun::Parse(text.str(), &run, &error)) << name << ": " << error;
    return run;
}

class LoginScripts : public ConnectionTest {
protected:
    // Connects to the run's login server.
    bool Connect(TestServerRun& run) {
        if (!run.Start()) return false;
        game.InitNetwork();
        return game.ConnectToMainServer(u"127.0.0.1", run.Find("login")->Port());
    }
    // The packets the login server received, as "CAT/SUB".
    static std::vector<std::string> Ids(ScriptedTestServer& server) {
        std::vector<std::string> ids;
        for (const TestServerPacket& p : server.Received())
            ids.push_back(std::to_string(p.category) + "/" + std::to_string(p.subId));
        return ids;
    }
};

TEST_F(LoginScripts, TheLoginRoadToZoneServerA) {
    std::unique_ptr<TestServerRun> run = LoadRun("login.script");
    ASSERT_TRUE(run);
    ASSERT_TRUE(Connect(*run));
    ASSERT_TRUE(RunUntil([&] { return LobbyWasAsked("GotoSelectServer"); })) << run->Failure();
    QelCltNet* net = game.GetCltNet();
    QelRequestBuilder::Send(net, 12, 10, 12, [](QelRequestBuilder& r) { r.U32(4, 1); });
    ASSERT_TRUE(RunUntil([&] { return net->m_ConnectState == 3; })) << run->Failure();
    game.DisconnectToMainServer(false);
    EXPECT_TRUE(run->Wait(60000));
    EXPECT_TRUE(run->Passed()) << run->Failure();
}

TEST_F(LoginScripts, TheOtherLoginForms) {
    struct FormCase {
        const char* script;
        const char* cipher;
        int32_t loginMode;
    };
    const FormCase cases[] = {{"login-rsa.script", "rsa", 1}, {"login-pcauth.script", "xor", 0}};
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.script);
        QeCipher::SetConfiguredName(c.cipher);
        lobby->loginMode = c.loginMode;
        lobby->loginInProgress = true;
        std::unique_ptr<TestServerRun> run = LoadRun(c.script);
        ASSERT_TRUE(run);
        ASSERT_TRUE(Connect(*run));
        ASSERT_TRUE(RunUntil([&] { return run->Wait(0); }));
        EXPECT_TRUE(run->Passed()) << run->Failure();
        EXPECT_TRUE(LobbyWasAsked("ShowServerError 0x00000001"));
        game.DisconnectToMainServer(false);
    }
}

struct RefusalCase {
    const char* script;
    // What ends the wait: a dialog, or the lobby's call.
    std::string dialog;
    std::string lobbyCall;
    // The client's requests the server got before the game dropped the connection.
    std::vector<std::string> received;
};

TEST_F(LoginScripts, EachRefusalEndsInItsKnownState) {
    const std::vector<std::string> loginSent = {"1/10", "3/10", "11/20", "11/1"};
    auto with = [](std::vector<std::string> a, std::initializer_list<std::string> b) {
        a.insert(a.end(), b);
        return a;
    };
    const RefusalCase cases[] = {
        {"refuse-version.script",
         "[LOGIN:server] Nation:KOREA, Major:2, Minor:0, Build:0x07151258\n\n"
         "[LOGIN:client] Nation:KOREA, Major:2, Minor:0, Build:0x07151257\n, ExitCode 0",
         "",
         {"1/10", "2/41", "2/10"}},
        {"refuse-type1.script", "", "", {"1/10", "2/41", "2/10"}},
        {"refuse-login.script", "", "ShowServerError 0x00000102", loginSent},
        {"refuse-penalty-term.script", "blocked for Cheating until 2010-3-4 5:6/2", "",
         with(loginSent, {"2/41", "2/10"})},
        {"refuse-penalty-perm.script", "IDS_ACCOUNT_UNLIMITED_BLOCKED_MSG/2", "", with(loginSent, {"2/41", "2/10"})},
        {"refuse-penalty-none.script", "", "", with(loginSent, {"2/41", "2/10"})},
        {"account-error.script", "", "ShowServerError 0x00000205", with(loginSent, {"2/41", "2/10"})},
        {"server-error-0.script", "", "", with(loginSent, {"11/11", "12/1", "2/41", "2/10"})},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.script);
        windows.shown.clear();
        flows.calls.clear();
        log.Reset();
        lobby->loginInProgress = true;
        std::unique_ptr<TestServerRun> run = LoadRun(c.script);
        ASSERT_TRUE(run);
        ASSERT_TRUE(Connect(*run));
        ScriptedTestServer& login = *run->Find("login");
        // The last request of the script arrived, or the script ended.
        const size_t before = c.received.size() - (c.received.back() == "2/10" ? 2 : 0);
        ASSERT_TRUE(RunUntil([&] { return login.Received().size() >= before || run->Wait(0); })) << run->Failure();
        // A little more for the reply's handling.
        for (int i = 0; i < 50; ++i) RunUntil([] { return false; }, 2);
        if (!c.dialog.empty()) {
            EXPECT_EQ(windows.shown, std::vector<std::string>{c.dialog});
        } else {
            EXPECT_TRUE(windows.shown.empty());
        }
        if (!c.lobbyCall.empty()) {
            EXPECT_TRUE(LobbyWasAsked(c.lobbyCall));
        }
        game.DisconnectToMainServer(false);
        EXPECT_TRUE(run->Wait(60000));
        EXPECT_TRUE(run->Passed()) << run->Failure();
        EXPECT_EQ(Ids(login), c.received);
    }
    EXPECT_TRUE(log.Has("[Clt Net] Received DPKUL_SERVER_RS_ERROR\n"));
}

TEST_F(LoginScripts, ASilentServerIsGivenUp) {
    std::unique_ptr<TestServerRun> run = LoadRun("silent.script");
    ASSERT_TRUE(run);
    plat::TestClock clock(1000);
    ASSERT_TRUE(Connect(*run));
    QelCltNet* net = game.GetCltNet();
    ASSERT_TRUE(RunUntil([&] { return !net->m_Watch.Empty(); }));
    clock.Advance(10001);
    game.RunLogic();
    EXPECT_TRUE(run->Wait(60000));
    EXPECT_TRUE(run->Passed()) << run->Failure();
    EXPECT_TRUE(LobbyWasAsked("EnableLogin"));
}

// A reply shorter than its row is dropped, so the greeting it should have answered stays
// unanswered: the watch gives up and the login comes back.
TEST_F(LoginScripts, AShortAgreementIsDroppedAndTheWatchGivesUp) {
    std::unique_ptr<TestServerRun> run = LoadRun("hostile-short.script");
    ASSERT_TRUE(run);
    plat::TestClock clock(1000);
    ASSERT_TRUE(Connect(*run));
    ASSERT_TRUE(RunUntil([&] { return log.Has("[Clt Net] Dropped short packet [Main = 1] [Sub = 20] length 9 < 17"); }))
        << run->Failure();
    QelCltNet* net = game.GetCltNet();
    ASSERT_NE(net, nullptr);
    EXPECT_FALSE(net->m_Watch.Empty());
    EXPECT_FALSE(LobbyWasAsked("EnableLogin"));
    clock.Advance(10001);
    game.RunLogic();
    EXPECT_TRUE(log.Has("[Clt Net] No answer to [Main = 1] [Sub = 10] after 10001 ms"));
    EXPECT_TRUE(run->Wait(60000));
    EXPECT_TRUE(run->Passed()) << run->Failure();
    EXPECT_TRUE(LobbyWasAsked("EnableLogin"));
    EXPECT_TRUE(windows.shown.empty());
}

struct HostileCase {
    const char* script;
    // The disconnect dialog once the login has succeeded; "" for the login back, no dialog.
    std::string dialog;
    uint32_t reason;
};

// The server breaks the connection: before the login succeeded the lobby's login comes
// back; after, the disconnect dialog with the reason's text or the general one.
TEST_F(LoginScripts, EachBrokenConnectionEndsInItsKnownState) {
    const HostileCase cases[] = {
        {"hostile-peer-close.script", "", 224},
        {"hostile-reset.script", Text(u"IDS_GAME_DISCONNECT"), 229},
        {"hostile-length-3.script", Text(u"IDS_GAME_DISCONNECT_230"), 230},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.script);
        windows.shown.clear();
        flows.calls.clear();
        game.m_bConnectionLost = 0;
        game.m_nDisconnectReason = 0;
        lobby->loginInProgress = true;
        std::unique_ptr<TestServerRun> run = LoadRun(c.script);
        ASSERT_TRUE(run);
        ASSERT_TRUE(Connect(*run));
        ASSERT_TRUE(RunUntil([&] { return game.GetCltSockEvt() && !game.GetCltSockEvt()->GetCltNet(); }))
            << run->Failure();
        EXPECT_TRUE(run->Wait(60000));
        EXPECT_TRUE(run->Passed()) << run->Failure();
        EXPECT_EQ(game.m_nDisconnectReason, c.reason);
        if (c.dialog.empty()) {
            EXPECT_TRUE(windows.shown.empty());
            EXPECT_TRUE(LobbyWasAsked("EnableLogin"));
        } else {
            EXPECT_EQ(windows.shown, std::vector<std::string>{c.dialog});
        }
        game.DisconnectToMainServer(false);
    }
}

// Packets no handler takes are dropped as the dispatcher says, and the login goes on.
TEST_F(LoginScripts, UnknownPacketsLeaveTheLoginGoingOn) {
    std::unique_ptr<TestServerRun> run = LoadRun("hostile-unknown.script");
    ASSERT_TRUE(run);
    ASSERT_TRUE(Connect(*run));
    ScriptedTestServer& login = *run->Find("login");
    ASSERT_TRUE(RunUntil([&] { return login.Received().size() >= 4; })) << run->Failure();
    EXPECT_TRUE(log.Has("[Clt Net] Undefined Packet : [Main = 1] [Sub = 99]"));
    EXPECT_TRUE(windows.shown.empty());
    game.DisconnectToMainServer(false);
    EXPECT_TRUE(run->Wait(60000));
    EXPECT_TRUE(run->Passed()) << run->Failure();
    EXPECT_EQ(Ids(login), (std::vector<std::string>{"1/10", "3/10", "11/20", "11/1", "2/41", "2/10"}));
}

// The login server closes right after the forward: the packets received before the close
// are dispatched first, so the forward still takes the client to zone server A.
TEST_F(LoginScripts, ACloseRightAfterAForwardStillForwards) {
    std::unique_ptr<TestServerRun> run = LoadRun("hostile-close-after-forward.script");
    ASSERT_TRUE(run);
    ASSERT_TRUE(Connect(*run));
    ASSERT_TRUE(RunUntil([&] { return LobbyWasAsked("GotoSelectServer"); })) << run->Failure();
    QelCltNet* net = game.GetCltNet();
    QelRequestBuilder::Send(net, 12, 10, 12, [](QelRequestBuilder& r) { r.U32(4, 1); });
    ASSERT_TRUE(RunUntil([&] { return net->m_ConnectState == 3; })) << run->Failure();
    ScriptedTestServer& zoneA = *run->Find("zoneA");
    ASSERT_TRUE(RunUntil([&] { return zoneA.Received().size() >= 2; })) << run->Failure();
    EXPECT_TRUE(windows.shown.empty());
    EXPECT_EQ(game.GetCltSockEvt()->CurrentSocket(), game.GetCltSockEvt()->GetSocket(QelCltSockEvt::kLoginForwardSocket));
    game.DisconnectToMainServer(false);
    EXPECT_TRUE(run->Wait(60000));
    EXPECT_TRUE(run->Passed()) << run->Failure();
    EXPECT_EQ(Ids(zoneA), (std::vector<std::string>{"1/10", "51/1", "2/41", "2/10"}));
}

}  // namespace
