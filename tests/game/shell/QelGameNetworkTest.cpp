// The game object's main connection objects and what it shows when the connection ends.
#include <gtest/gtest.h>

#include "common/crypto/QePlainCipher.h"
#include "game/network/LoginTestSupport.h"
#include "game/network/QelPacketSender.h"

namespace {

using namespace logintest;

class GameConnection : public ConnectionTest {};

// Deleting the client object: the packet sender (whose pointer the crash notice reads)
// no longer holds it while it is freed.
TEST_F(GameConnection, TheClientObjectIsDetachedFromTheSenderBeforeItIsFreed) {
    struct WatchingCipher : QePlainCipher {
        // Replacing the client's cipher with this one puts a probe inside the client's deletion.
        // Its destructor writes whatever the sender holds at that moment into `seen`.
        ~WatchingCipher() override { *seen = QelPacketSender::Instance()->m_pCltNet.load(); }
        QelCltNet** seen = nullptr;
    };
    game.InitNetwork();
    game.CreateMainCltNet();
    QelCltNet* net = game.GetCltNet();
    ASSERT_NE(net, nullptr);
    ASSERT_EQ(QelPacketSender::Instance()->m_pCltNet.load(), net);
    // `seen` starts as the live client, so the check below fails both when the sender still holds
    // it and when the destructor never ran.
    QelCltNet* seen = net;
    auto* cipher = new WatchingCipher;
    cipher->seen = &seen;
    // The client's first cipher is freed here, before the swap, so the client owns only the probe
    // when it is deleted.
    delete net->m_pCipher;
    net->m_pCipher = cipher;
    game.DeleteMainCltNet();
    EXPECT_EQ(seen, nullptr) << "the sender still held the client while it was freed";
    EXPECT_EQ(game.GetCltNet(), nullptr);
}

TEST_F(GameConnection, ALostConnectionShowsTheTextOfItsReason) {
    struct ReasonCase {
        uint32_t reason;
        const char16_t* shown;
    };
    // A reason maps either to a text of its own or to the general disconnect text. 230 has its own
    // game message; 228 and 224 have none and fall back to IDS_GAME_DISCONNECT.
    const ReasonCase cases[] = {
        {6, u"IDS_ERROR_EXIT_BY_DETECT_SAME_ACCOUNT_LOGIN"},
        {234, u"IDS_LOGIN_WAITTIME_LONG"},
        {235, u"IDS_YD_SECOND_PWD_BLOCK"},
        {236, u"IDS_LOBBY_ERR_UNKNOWN"},
        {238, u"IDS_CLOSED_CHAR_LIST_ERROR"},
        // Its own text when the game messages have one, else the general one.
        {230, u"IDS_GAME_DISCONNECT_230"},
        {228, u"IDS_GAME_DISCONNECT"},
        {224, u"IDS_GAME_DISCONNECT"},
    };
    QelCltNet net;
    game.SetCltNet(&net);
    for (const ReasonCase& c : cases) {
        SCOPED_TRACE(c.reason);
        windows.shown.clear();
        // The lost flag is cleared each round because the dialog is shown only once per loss.
        // Without the reset, every case after the first would show nothing.
        game.m_bConnectionLost = 0;
        game.m_nDisconnectReason = c.reason;
        game.Disconnected();
        // Exactly one window is shown per loss, and its text is the reason's id run through the
        // fixture's `Text`.
        EXPECT_EQ(windows.shown, std::vector<std::string>{Text(c.shown)});
        EXPECT_NE(game.GetDisconnectDialog(), nullptr);
        // Once per loss.
        game.Disconnected();
        EXPECT_EQ(windows.shown.size(), 1u);
    }
    // Some reasons also ask the lobby for something. Only the three requests over the whole loop
    // are checked, not which case asked for each.
    EXPECT_TRUE(LobbyWasAsked("character list closed"));
    EXPECT_TRUE(LobbyWasAsked("select off"));
    EXPECT_TRUE(LobbyWasAsked("password off"));
    // The client lives on the stack, so it is detached before it goes out of scope. Otherwise the
    // fixture's game would keep a dangling pointer.
    game.SetCltNet(nullptr);
}

TEST_F(GameConnection, ConfirmingTheDisconnectDialogEndsTheGame) {
    QelCltNet net;
    game.SetCltNet(&net);
    game.m_nDisconnectReason = 229;
    game.Disconnected();
    ASSERT_EQ(windows.shown.size(), 1u);
    EXPECT_EQ(game.m_bGameCleared, 0);
    // Button 0 confirms the dialog. The game stays uncleared until this press, then ends, and the
    // dialog pointer is dropped.
    windows.Press(0);
    EXPECT_EQ(game.m_bGameCleared, 1);
    EXPECT_EQ(game.GetDisconnectDialog(), nullptr);
    game.SetCltNet(nullptr);
}

TEST_F(GameConnection, TheClientsOwnDisconnectShowsNoDialog) {
    struct OwnCase {
        uint32_t reason;
        uint8_t disconnectRequested;
    };
    // The own disconnect comes two ways: the self-closed reason with no request flag, or an
    // ordinary reason (224, which shows the general text above) with the request flag set.
    const OwnCase cases[] = {{QelGame::kSelfClosedReason, 0}, {224, 1}};
    for (const OwnCase& c : cases) {
        QelCltNet net;
        // Each case uses a fresh game so that the fixture's game keeps its state. Each case
        // expects the game to be cleared, which a reused game would already be.
        QelGame own;
        own.SetCltNet(&net);
        own.m_nDisconnectReason = c.reason;
        own.m_bDisconnectRequested = c.disconnectRequested;
        windows.shown.clear();
        own.Disconnected();
        EXPECT_TRUE(windows.shown.empty());
        EXPECT_EQ(own.m_bGameCleared, 1);
        own.SetCltNet(nullptr);
    }
}

TEST_F(GameConnection, DisconnectKeepsOrDeletesTheConnectionObjects) {
    game.InitNetwork();
    QelPacketSender* sender = QelPacketSender::Instance();
    ASSERT_NE(sender, nullptr);
    EXPECT_NE(game.GetCltSockEvt(), nullptr);
    EXPECT_EQ(game.GetCltNet(), nullptr);
    game.CreateMainCltNet();
    QelCltNet* net = game.GetCltNet();
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(sender->m_pCltNet.load(), net);
    EXPECT_EQ(game.GetCltSockEvt()->GetCltNet(), net);
    EXPECT_EQ(game.m_bDisconnectRequested, 0);

    // Non-zero values make the reset to zero visible.
    net->m_ForwardCount = 2;
    net->m_ConnectState = 3;
    // Passing `true` keeps the client and the socket event but zeroes the counters and marks the
    // disconnect as requested. Passing `false` below deletes both and clears the sender's pointer.
    game.DisconnectToMainServer(true);
    EXPECT_EQ(game.GetCltNet(), net);
    EXPECT_NE(game.GetCltSockEvt(), nullptr);
    EXPECT_EQ(net->m_ForwardCount, 0u);
    EXPECT_EQ(net->m_ConnectState, 0u);
    EXPECT_EQ(game.m_bDisconnectRequested, 1);
    EXPECT_TRUE(log.Has("[QelGame::DisconnectToMainServer] Force Close Socket "));

    game.DisconnectToMainServer(false);
    EXPECT_EQ(game.GetCltNet(), nullptr);
    EXPECT_EQ(game.GetCltSockEvt(), nullptr);
    EXPECT_EQ(sender->m_pCltNet.load(), nullptr);
    EXPECT_TRUE(log.Has("[Clt Net] Qel Net Client Deleted"));
    // The next connect makes both again.
    game.RestoreNetwork();
    EXPECT_NE(game.GetCltSockEvt(), nullptr);
    game.CreateMainCltNet();
    EXPECT_EQ(game.m_bDisconnectRequested, 0);
}

TEST_F(GameConnection, ExitRequestsWithoutAClientSendNothing) {
    game.InitNetwork();
    // No client exists after `InitNetwork` alone, so both codes are only logged and no termination
    // request is sent.
    game.RequestExitGame(3);
    game.RequestExitGame(0);
    EXPECT_TRUE(log.Has("RequestExitGame: exitCode 3\n"));
    EXPECT_TRUE(log.Has("RequestExitGame: done\n"));
    EXPECT_FALSE(log.Has("Termination request"));
}

TEST_F(GameConnection, AnAddressThatIsNotDottedIPv4IsNeverConnected) {
    game.InitNetwork();
    // A host name is refused before any connection. The failure is logged with host and port, and
    // a client object is still left in place.
    EXPECT_FALSE(game.ConnectToMainServer(u"login.example", 10000));
    EXPECT_TRUE(log.Has("[QelCltSockEvt::ConnectToLoginServer] Open login socket Failed (login.example:10000)"));
    EXPECT_NE(game.GetCltNet(), nullptr);
}

}  // namespace
