// The login road end to end over loopback: the game object connects to a scripted login
// server, greets, changes keys, logs in, gets the server list, is forwarded to a scripted
// zone server and joins it; then the game drops the connection itself.
#include <gtest/gtest.h>

#include <cctype>

#include "game/network/LoginTestSupport.h"
#include "common/crypto/RsaCrypter.h"
#include "common/crypto/RsaKey.h"
#include "common/network/QeSocket.h"
#include "game/network/QelPacketView.h"
#include "game/network/QelRequestBuilder.h"

namespace {

using namespace logintest;

// These eight 0xFF bytes follow the four-byte key in every greeting 1/10 these scripts expect; the
// login greeting carries key 0 and the zone greeting the selected key 0x1234.
const Bytes kUnset = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// A server list entry: id 1, "Alpha" in a 160-byte UTF-16 field, display value, two bytes.
Bytes ServerEntry() {
    // The entry totals 4 + 160 + 4 + 2 = 170 bytes, which the lobby reports with the four header
    // bytes as 174.
    Bytes entry = U32(1);
    const std::u16string name = u"Alpha";
    Bytes field(160, 0);
    // ASCII characters are written as little-endian UTF-16: the low byte at the even position, the
    // high byte left zero.
    for (size_t i = 0; i < name.size(); ++i) field[2 * i] = uint8_t(name[i]);
    entry.insert(entry.end(), field.begin(), field.end());
    const Bytes tail = Cat({U32(0), {0, 0}});
    entry.insert(entry.end(), tail.begin(), tail.end());
    return entry;
}

// The login server up to the server list's end (xor), the login request of `loginLength`.
TestServerScript LoginUntilServerList(uint32_t loginLength) {
    TestServerScript s;
    // Each Expect must match the client's next request, and each Send is delivered in script
    // order. The order is: greeting and agreement; the key change 3/10 and 3/20; the adapter value
    // 11/20; the login 11/1 of the given length; then 11/11 and 12/1 before the list's messages.
    s.Accept()
        .Expect(1, 10, Cat({U32(0), kUnset}))
        .Send(1, 20, Agreement(0, 0x07151257, 0x01020000))
        .Expect(3, 10, U32(0))
        .Send(3, 20, {0x08, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17})
        .Expect(11, 20, U64(kAdapterValue))
        .ExpectLength(11, 1, loginLength)
        .Send(11, 2)
        .Expect(11, 11, U64(kAdapterValue))
        .Send(11, 12)
        .Expect(12, 1)
        .Send(12, 2)
        .Send(12, 3, ServerEntry())
        .Send(12, 4, Cat({U32(1), U32(10), {1}}))
        .Send(12, 6)
        .Send(12, 5);
    return s;
}

class LoginRoad : public ConnectionTest {};

TEST_F(LoginRoad, LogsInListsServersIsForwardedAndJoinsTheZoneServer) {
    TestServerScript zoneScript;
    // The zone server expects the greeting with the selected key, then the join 51/1, and at the
    // end the two exit requests 2/41 and 2/10, in that order, before the socket closes.
    zoneScript.Accept()
        .Expect(1, 10, Cat({U32(0x1234), kUnset}))
        .Send(1, 20, Agreement(2, 0x07151257, 0x01020002))
        .Expect(51, 1)
        .Expect(2, 41)
        .Expect(2, 10, {0})
        .ExpectClosed();
    ScriptedTestServer zone(zoneScript);
    ASSERT_TRUE(zone.Start());

    // xor: the 10 characters as 20 bytes and the check byte.
    TestServerScript loginScript = LoginUntilServerList(8 + 21);
    loginScript.Expect(12, 10, Cat({U32(1), U32(0)}))
        .Send(12, 11, U32(0x1234))
        .Send(1, 30, Cat({{0x7F, 0, 0, 1}, {uint8_t(zone.Port()), uint8_t(zone.Port() >> 8)}}))
        .ExpectClosed();
    ScriptedTestServer login(loginScript);
    ASSERT_TRUE(login.Start());

    game.InitNetwork();
    ASSERT_TRUE(game.ConnectToMainServer(u"127.0.0.1", login.Port()));
    // Waiting for GotoSelectServer means the whole list has been received; the failure text shows
    // which step of the script went wrong.
    ASSERT_TRUE(RunUntil([&] { return LobbyWasAsked("GotoSelectServer"); })) << login.Failure();
    QelCltNet* net = game.GetCltNet();
    ASSERT_NE(net, nullptr);
    // The lobby's server choice.
    EXPECT_EQ(QelRequestBuilder::Send(net, 12, 10, 12, [](QelRequestBuilder& r) { r.U32(4, 1); }), 1);
    QelCltSockEvt* sink = game.GetCltSockEvt();
    ASSERT_TRUE(RunUntil([&] { return net->m_ConnectState == 3; })) << zone.Failure();
    // The login server's script ends with the forward's close, so it is waited on only after the
    // zone connection is up.
    EXPECT_TRUE(login.Wait(60000));
    EXPECT_TRUE(login.Passed()) << login.Failure();
    // The forward from the login server reconnected socket 1, with the selected key.
    EXPECT_EQ(sink->CurrentSocket(), sink->GetSocket(QelCltSockEvt::kLoginForwardSocket));
    // The selected key is the one from 12/11, and one forward has been counted.
    EXPECT_EQ(net->GetSelectedServerKey(), 0x1234u);
    EXPECT_EQ(net->m_ForwardCount, 1u);
    EXPECT_EQ(sink->m_bPersistent, 0);

    const std::vector<std::string> expected = {
        "EnableLogin",
        "ShowNotice " + Text(u"IDS_LOBBY_GETTING_SERVER_LIST"),
        "OnServerListBegin",
        "ReceiveAddServerList 174",
        "ReceiveServerActiveList 13",
        "ReceiveLastConnectServer",
        "GotoSelectServer",
    };
    // Calls recorded before EnableLogin are dropped so only the order from the login on is
    // compared.
    std::vector<std::string> calls = LobbyCalls();
    calls.erase(calls.begin(), std::find(calls.begin(), calls.end(), "EnableLogin"));
    EXPECT_EQ(calls, expected);

    // The account and the password, enciphered from key index 0x13 and sealed.
    const std::vector<TestServerPacket> received = login.Received();
    const auto idpass = std::find_if(received.begin(), received.end(),
                                     [](const TestServerPacket& p) { return p.category == 11 && p.subId == 1; });
    ASSERT_NE(idpass, received.end());
    const Bytes& b = idpass->bytes;
    // 29 bytes: four header bytes, the block length 21 at byte 4, the account and password lengths
    // 4 and 6 at bytes 5 and 6, the byte 2 at 7, and the 21-byte block from byte 8.
    ASSERT_EQ(b.size(), 29u);
    EXPECT_EQ(b[4], 21);
    EXPECT_EQ(b[5], 4);
    EXPECT_EQ(b[6], 6);
    EXPECT_EQ(b[7], 2);
    const std::u16string text = u"usersecret";
    // Each block byte is XORed with the key table at 0x13 plus its position, wrapping at 256. The
    // first 20 bytes give "usersecret" in little-endian UTF-16; the last is a sum that starts at
    // 0x77 and adds the 20 plain bytes modulo 256.
    uint8_t sum = 0x77;
    for (size_t i = 0; i < 21; ++i) {
        const uint8_t plain = uint8_t(b[8 + i] ^ QeCipherKeyTable()[(0x13 + i) & 0xFF]);
        if (i < 20) {
            EXPECT_EQ(plain, uint8_t(text[i / 2] >> (i % 2 ? 8 : 0))) << i;
            sum = uint8_t(sum + plain);
        } else {
            EXPECT_EQ(plain, sum);
        }
    }

    // The game ends the connection itself: the exit requests leave before the close, and no
    // dialog reports it.
    game.DisconnectToMainServer(false);
    // The zone script's passing shows the exit requests arrived before the close.
    EXPECT_TRUE(zone.Wait(60000));
    EXPECT_TRUE(zone.Passed()) << zone.Failure();
    EXPECT_TRUE(windows.shown.empty());
    // The disconnect releases both the network object and the socket sink.
    EXPECT_EQ(game.GetCltNet(), nullptr);
    EXPECT_EQ(game.GetCltSockEvt(), nullptr);
}

TEST_F(LoginRoad, AVersionMismatchShowsItsTextAndSendsNothingMore) {
    // The agreement's build 0x07151258 differs from the client's 0x07151257; the dialog lists
    // both, and the script reads until the client closes.
    TestServerScript script;
    script.Accept()
        .Expect(1, 10, Cat({U32(0), kUnset}))
        .Send(1, 20, Agreement(0, 0x07151258, 0x01020000))
        .ReadUntilClosed();
    ScriptedTestServer login(script);
    ASSERT_TRUE(login.Start());
    game.InitNetwork();
    ASSERT_TRUE(game.ConnectToMainServer(u"127.0.0.1", login.Port()));
    ASSERT_TRUE(RunUntil([&] { return !windows.shown.empty(); })) << login.Failure();
    EXPECT_EQ(windows.shown[0],
              "[LOGIN:server] Nation:KOREA, Major:2, Minor:0, Build:0x07151258\n\n"
              "[LOGIN:client] Nation:KOREA, Major:2, Minor:0, Build:0x07151257\n, ExitCode 0");
    // Before the login succeeded the close is not the game's to report.
    game.DisconnectToMainServer(false);
    EXPECT_TRUE(login.Wait(60000));
    // No key-change request of category 3 follows the mismatch.
    for (const TestServerPacket& p : login.Received()) EXPECT_NE(p.category, 3) << int(p.subId);
}

TEST_F(LoginRoad, ARefusedLoginClosesTheConnectionAndGivesTheLoginBack) {
    // The login is refused by 11/3 with code 0x102, which the lobby shows as a server error. The
    // client then closes and gives the login back, with no dialog and no network object left on
    // the sink.
    TestServerScript refused;
    refused.Accept()
        .Expect(1, 10, Cat({U32(0), kUnset}))
        .Send(1, 20, Agreement(0, 0x07151257, 0x01020000))
        .Expect(3, 10, U32(0))
        .Send(3, 20, {0x08, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17})
        .Expect(11, 20, U64(kAdapterValue))
        .ExpectLength(11, 1, 29)
        .Send(11, 3, U32(0x102))
        .ExpectClosed();
    ScriptedTestServer login(refused);
    ASSERT_TRUE(login.Start());
    game.InitNetwork();
    ASSERT_TRUE(game.ConnectToMainServer(u"127.0.0.1", login.Port()));
    ASSERT_TRUE(RunUntil([&] { return login.Wait(0); }));
    EXPECT_TRUE(login.Passed()) << login.Failure();
    EXPECT_TRUE(LobbyWasAsked("ShowServerError 0x00000102"));
    EXPECT_TRUE(LobbyWasAsked("EnableLogin"));
    EXPECT_TRUE(windows.shown.empty());
    EXPECT_EQ(game.GetCltSockEvt()->m_pCltNet, nullptr);
}

struct BrokenStreamCase {
    const char* name;
    std::vector<Bytes> pieces;
    uint32_t reason;
};

// The first two stream bytes read as the little-endian length 0x1001. The whole case sends them
// with category and sub id 2 in one write; the halves case sends them one byte at a time, 100 ms
// apart.
TEST_F(LoginRoad, ABrokenStreamAfterTheLoginEndsInTheDisconnectDialog) {
    // A header length of 4097: whole, the split step refuses it; in two pieces, the header
    // is judged before the body is read.
    const BrokenStreamCase cases[] = {
        {"whole", {{0x01, 0x10, 0x02, 0x02}}, 228},
        {"halves", {{0x01}, {0x10}}, 230},
    };
    for (const BrokenStreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestServerScript script;
        script.Accept()
            .Expect(1, 10, Cat({U32(0), kUnset}))
            .Send(1, 20, Agreement(0, 0x07151257, 0x01020000))
            .Expect(3, 10, U32(0))
            .Send(3, 20, {0x08, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17})
            .Expect(11, 20, U64(kAdapterValue))
            .ExpectLength(11, 1, 29)
            .Send(11, 2)
            .Expect(11, 11, U64(kAdapterValue));
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            if (i > 0) script.Delay(100);
            script.SendStream(c.pieces[i]);
        }
        script.ExpectClosed();
        ScriptedTestServer login(script);
        ASSERT_TRUE(login.Start());
        windows.shown.clear();
        // Cleared each row so the loss flag of the previous row does not carry into this one.
        game.m_bConnectionLost = 0;
        game.InitNetwork();
        ASSERT_TRUE(game.ConnectToMainServer(u"127.0.0.1", login.Port()));
        ASSERT_TRUE(RunUntil([&] { return !windows.shown.empty(); })) << login.Failure();
        EXPECT_TRUE(login.Wait(60000));
        EXPECT_TRUE(login.Passed()) << login.Failure();
        EXPECT_EQ(game.m_nDisconnectReason, c.reason);
        // Reason 230 has its own text; any other reason, here 228, is shown with the general one.
        const std::string own = c.reason == 230 ? Text(u"IDS_GAME_DISCONNECT_230") : Text(u"IDS_GAME_DISCONNECT");
        EXPECT_EQ(windows.shown, std::vector<std::string>{own});
        // The next connection starts over.
        game.DisconnectToMainServer(false);
    }
}

TEST_F(LoginRoad, ASilentServerIsGivenUpAfterTheWaitTime) {
    struct WatchCase {
        const char16_t* limit;
        uint32_t gaveUpAfter;
    };
    const WatchCase cases[] = {{u"10000", 10000}, {u"15000", 15000}};
    for (const WatchCase& c : cases) {
        SCOPED_TRACE(c.gaveUpAfter);
        // The limit is set through the variable table before connecting, so the greeting's watch
        // uses it.
        ASSERT_TRUE(ConsoleVarTable::Instance().Set(u"pv_LastRecvPacket_WaitTime", c.limit));
        TestServerScript script;
        script.Accept().Expect(1, 10, Cat({U32(0), kUnset})).ExpectClosed();
        ScriptedTestServer login(script);
        ASSERT_TRUE(login.Start());
        // The test clock starts at 50000 and moves only when advanced, so the waited time is
        // exact.
        plat::TestClock clock(50000);
        lobby->loginInProgress = true;
        flows.calls.clear();
        log.Reset();
        game.InitNetwork();
        ASSERT_TRUE(game.ConnectToMainServer(u"127.0.0.1", login.Port()));
        QelCltNet* net = game.GetCltNet();
        // The watch is non-empty once the greeting 1/10 has been sent; the script never answers
        // it.
        ASSERT_TRUE(RunUntil([&] { return !net->m_Watch.Empty(); }));
        // Advancing by exactly the limit does not expire the watch. One more millisecond does, and
        // the log reports the limit plus one, e.g. 10001 ms for 10000.
        clock.Advance(c.gaveUpAfter);
        game.RunLogic();
        EXPECT_FALSE(log.Has("No answer"));
        clock.Advance(1);
        game.RunLogic();
        EXPECT_TRUE(log.Has(plat::FormatA("[Clt Net] No answer to [Main = 1] [Sub = 10] after %u ms", c.gaveUpAfter + 1)));
        EXPECT_TRUE(login.Wait(60000));
        EXPECT_TRUE(login.Passed()) << login.Failure();
        // Giving up hands the login back to the lobby.
        EXPECT_TRUE(LobbyWasAsked("EnableLogin"));
        game.DisconnectToMainServer(false);
    }
}

TEST_F(LoginRoad, AForwardToAnAddressThatDoesNotAnswerShowsTheExitDialog) {
    TestServerScript script;
    script.Accept()
        .Expect(1, 10, Cat({U32(0), kUnset}))
        .Send(1, 20, Agreement(0, 0x07151257, 0x01020000))
        .Expect(3, 10, U32(0))
        .Send(1, 30, Cat({{0x7F, 0, 0, 1}, {0, 0}}))
        .ExpectClosed();
    ScriptedTestServer login(script);
    ASSERT_TRUE(login.Start());
    game.InitNetwork();
    ASSERT_TRUE(game.ConnectToMainServer(u"127.0.0.1", login.Port()));
    ASSERT_TRUE(RunUntil([&] { return !windows.shown.empty(); })) << login.Failure();
    EXPECT_TRUE(log.Has("Open socket Failed"));
    EXPECT_EQ(windows.shown[0], Text(u"IDS_GAME_EXIT_GAME"));
    EXPECT_TRUE(login.Wait(60000));
    // Confirming it ends the game; the lobby is no longer logged in.
    ASSERT_NE(lobby, nullptr);
    // The lobby is marked logged in first so the callback's reset of it can be seen.
    lobby->m_bLoggedIn = 1;
    windows.Press(0);
    EXPECT_TRUE(log.Has("ExitOKCallback: on ok"));
    EXPECT_EQ(lobby->m_bLoggedIn, 0);
    EXPECT_EQ(game.m_bGameCleared, 1);
}

// The login server's RSA key pair, whose public half it sends in 11/13.
struct ServerKey {
    // The key pair is generated per instance and its public blob copied out at once; PublicKeyBlob
    // is read through the class, not this key, so the copy keeps this key's bytes.
    ServerKey() {
        key.SetCrypter(&RsaCrypter::Instance());
        EXPECT_TRUE(key.CreateKey());
        uint32_t length = kRsaPublicKeyBlobBytes;
        EXPECT_TRUE(key.ExportPublicKey(&length));
        blob.assign(RsaKey::PublicKeyBlob(), RsaKey::PublicKeyBlob() + length);
    }
    RsaKey key;
    Bytes blob;
};

// The login server up to the client's key change request.
TestServerScript UntilKeyChange() {
    TestServerScript s;
    s.Accept()
        .Expect(1, 10, Cat({U32(0), kUnset}))
        .Send(1, 20, Agreement(0, 0x07151257, 0x01020000))
        .Expect(3, 10, U32(0));
    return s;
}

// The login server up to the login request; then it refuses the login.
TestServerScript UntilLogin(const Bytes* publicKey, uint8_t loginSubId) {
    // With a key, 11/13 is sent before 3/20. The adapter value 11/20 is expected only ahead of the
    // login 11/1. Whatever login arrives is refused with 11/3, so the script ends in the client's
    // close.
    TestServerScript s = UntilKeyChange();
    if (publicKey) s.Send(11, 13, *publicKey);
    s.Send(3, 20, {0x08, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17});
    if (loginSubId == 1) s.Expect(11, 20, U64(kAdapterValue));
    s.ExpectAny(11, loginSubId).Send(11, 3, U32(1)).ExpectClosed();
    return s;
}

// Returns the first received packet with the given category and sub id, or nullptr when none
// matches.
const TestServerPacket* Find(const std::vector<TestServerPacket>& packets, uint8_t category, uint8_t subId) {
    for (const TestServerPacket& p : packets)
        if (p.category == category && p.subId == subId) return &p;
    return nullptr;
}

TEST_F(LoginRoad, EachCipherCarriesTheAccountAndPasswordTheServerCanRead) {
    struct CipherCase {
        const char* name;
        uint32_t blockBytes;
    };
    // xor and the plain kind add the check byte; tea pads to whole blocks first; rsa gives
    // one ciphertext.
    const CipherCase cases[] = {{"xor", 21}, {"tea", 25}, {"plain", 21}, {"rsa", 128}};
    const std::u16string text = u"usersecret";
    Bytes plain;
    for (char16_t ch : text) plain.insert(plain.end(), {uint8_t(ch), uint8_t(ch >> 8)});
    for (const CipherCase& c : cases) {
        SCOPED_TRACE(c.name);
        QeCipher::SetConfiguredName(c.name);
        ServerKey serverKey;
        // Only the rsa row sends the server's public key; the other ciphers are opened with a
        // cipher of the same name on decrypt key index 0x13.
        const bool rsa = std::string(c.name) == "rsa";
        ScriptedTestServer login(UntilLogin(rsa ? &serverKey.blob : nullptr, 1));
        ASSERT_TRUE(login.Start());
        lobby->loginInProgress = true;
        game.InitNetwork();
        ASSERT_TRUE(game.ConnectToMainServer(u"127.0.0.1", login.Port()));
        ASSERT_TRUE(RunUntil([&] { return login.Wait(0); }));
        EXPECT_TRUE(login.Passed()) << login.Failure();
        const std::vector<TestServerPacket> received = login.Received();
        const TestServerPacket* idpass = Find(received, 11, 1);
        ASSERT_NE(idpass, nullptr);
        const Bytes& b = idpass->bytes;
        // The packet is eight bytes before the block plus the block, whose length is also at byte
        // 4.
        ASSERT_EQ(b.size(), 8 + c.blockBytes);
        EXPECT_EQ(b[4], c.blockBytes);
        Bytes block(b.begin() + 8, b.end());
        Bytes opened;
        if (rsa) {
            uint32_t n = uint32_t(block.size());
            ASSERT_TRUE(serverKey.key.Decrypt(block.data(), &n));
            opened.assign(block.begin(), block.begin() + n);
        } else {
            std::unique_ptr<QeCipher> server(QeCipher::Create(c.name));
            server->SetDecryptKeyIndex(0x13);
            opened.resize(block.size());
            ASSERT_TRUE(server->Decrypt(block.data(), uint32_t(block.size()), opened.data()));
            // The decrypted bytes are cut to the 20 plain bytes, dropping the check byte or the
            // padding.
            opened.resize(plain.size());
        }
        EXPECT_EQ(opened, plain);
        game.DisconnectToMainServer(false);
    }
}

TEST_F(LoginRoad, PcAuthenticationSendsTheMachineDigestAndTheAdapterText) {
    // Login mode 0 makes the client send 11/4 instead of 11/1, so the script expects that sub id
    // and no adapter value.
    lobby->loginMode = 0;
    ScriptedTestServer login(UntilLogin(nullptr, 4));
    ASSERT_TRUE(login.Start());
    game.InitNetwork();
    ASSERT_TRUE(game.ConnectToMainServer(u"127.0.0.1", login.Port()));
    ASSERT_TRUE(RunUntil([&] { return login.Wait(0); }));
    EXPECT_TRUE(login.Passed()) << login.Failure();
    const std::vector<TestServerPacket> received = login.Received();
    const TestServerPacket* auth = Find(received, 11, 4);
    ASSERT_NE(auth, nullptr);
    const Bytes& b = auth->bytes;
    // 84 bytes: 32 upper-case hex digits at 4 to 35, zeros to 67, 12 upper-case hex digits at 68
    // to 79, and four zero bytes to the end.
    ASSERT_EQ(b.size(), 84u);
    for (size_t i = 4; i < 36; ++i) EXPECT_TRUE(std::isxdigit(b[i]) && !std::islower(b[i])) << i;
    for (size_t i = 36; i < 68; ++i) EXPECT_EQ(b[i], 0) << i;
    for (size_t i = 68; i < 80; ++i) EXPECT_TRUE(std::isxdigit(b[i]) && !std::islower(b[i])) << i;
    for (size_t i = 80; i < 84; ++i) EXPECT_EQ(b[i], 0) << i;
    EXPECT_TRUE(log.Has("Send SPKUL_ACCOUNT_RQ_PCAUTH: ComputerID "));
}

TEST_F(LoginRoad, CredentialsThatCannotBeSentCloseTheConnectionAndGiveTheLoginBack) {
    struct RefusalCase {
        const char* cipher;
        std::u16string account;
        std::u16string password;
    };
    // 256 units do not fit a length byte, whose top is 255. 100 units each fit, but 200 units as
    // 400 bytes plus the check byte make a block of 401. 50 and 10 units make 120 bytes, over 117.
    const RefusalCase cases[] = {
        // One length byte each.
        {"xor", std::u16string(256, u'a'), u"pw"},
        {"xor", u"user", std::u16string(256, u'p')},
        // The enciphered block's length byte.
        {"xor", std::u16string(100, u'a'), std::u16string(100, u'p')},
        // No key received.
        {"rsa", u"user", u"secret"},
        // More than 117 bytes for one ciphertext.
        {"rsa", std::u16string(50, u'a'), std::u16string(10, u'p')},
    };
    ServerKey serverKey;
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(plat::Utf16ToUtf8Lossy(c.account).size());
        QeCipher::SetConfiguredName(c.cipher);
        // Only the rsa row with the long account gets the server's key; the short rsa row runs
        // with none, which is the case it checks.
        const bool withKey = std::string(c.cipher) == "rsa" && c.account.size() > 10;
        TestServerScript script = UntilKeyChange();
        if (withKey) script.Send(11, 13, serverKey.blob);
        script.Send(3, 20, {0x08, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17})
            .Expect(11, 20, U64(kAdapterValue))
            .ExpectClosed();
        ScriptedTestServer login(script);
        ASSERT_TRUE(login.Start());
        lobby->account = c.account;
        lobby->password = c.password;
        lobby->loginInProgress = true;
        flows.calls.clear();
        log.Reset();
        game.InitNetwork();
        ASSERT_TRUE(game.ConnectToMainServer(u"127.0.0.1", login.Port()));
        ASSERT_TRUE(RunUntil([&] { return login.Wait(0); }));
        EXPECT_TRUE(login.Passed()) << login.Failure();
        // Every row ends the same way: the login is not sent, the connection closes, the login is
        // given back and no dialog is shown.
        EXPECT_TRUE(log.Has("[Clt Net] SPKUL_ACCOUNT_RQ_IDPASS not sent"));
        EXPECT_TRUE(LobbyWasAsked("EnableLogin"));
        EXPECT_TRUE(windows.shown.empty());
        game.DisconnectToMainServer(false);
    }
}

TEST_F(LoginRoad, AKeyBlobThatDoesNotImportClosesTheConnectionBeforeAnyLogin) {
    QeCipher::SetConfiguredName("rsa");
    ServerKey serverKey;
    // A first connection leaves a good key in the shared key store.
    ScriptedTestServer first(UntilLogin(&serverKey.blob, 1));
    ASSERT_TRUE(first.Start());
    lobby->loginInProgress = true;
    game.InitNetwork();
    ASSERT_TRUE(game.ConnectToMainServer(u"127.0.0.1", first.Port()));
    ASSERT_TRUE(RunUntil([&] { return first.Wait(0); }));
    EXPECT_TRUE(first.Passed()) << first.Failure();
    game.DisconnectToMainServer(false);

    // The next login server's blob is garbled: nothing is enciphered with the old key.
    Bytes garbled = serverKey.blob;
    // Flipping the first byte makes the blob fail to import; the client refuses it and closes
    // before any login, leaving no key marked as received.
    garbled[0] ^= 0xFF;
    TestServerScript script = UntilKeyChange();
    script.Send(11, 13, garbled).ExpectClosed();
    ScriptedTestServer second(script);
    ASSERT_TRUE(second.Start());
    log.Reset();
    lobby->loginInProgress = true;
    game.InitNetwork();
    ASSERT_TRUE(game.ConnectToMainServer(u"127.0.0.1", second.Port()));
    ASSERT_TRUE(RunUntil([&] { return second.Wait(0); }));
    EXPECT_TRUE(second.Passed()) << second.Failure();
    EXPECT_TRUE(log.Has("[Clt Net] DPKUL_ACCOUNT_RS_PUBLICKEY refused: the key does not import"));
    EXPECT_EQ(game.GetCltNet()->m_bPublicKeyReceived, 0);
    game.DisconnectToMainServer(false);
}

// The exit code message as the exit handler applies it: the game's and the socket's close
// reason; 235 and 236 make the end reported.
bool ApplyExitCode(QelCltNet& net, const QelPacketView& packet) {
    // Only sub 12 is handled. Its first word becomes the game's disconnect reason and, when a
    // socket is attached, that socket's close reason; true is returned for every packet.
    if (packet.SubId() != 12) return true;
    QelGame::Instance()->m_nDisconnectReason = packet.U32(4);
    // The socket pointer is loaded once, so the null check and the use see the same value.
    if (QeSocket* socket = net.m_pSocket.load()) socket->SetCloseReason(packet.U32(4));
    return true;
}

TEST_F(LoginRoad, AnExitCodeJustBeforeTheServersCloseIsStillApplied) {
    TestServerScript script;
    script.Accept()
        .Expect(1, 10, Cat({U32(0), kUnset}))
        .Send(1, 20, Agreement(0, 0x07151257, 0x01020000))
        .Expect(3, 10, U32(0))
        .Send(3, 20, {0x08, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17})
        .Expect(11, 20, U64(kAdapterValue))
        .ExpectLength(11, 1, 29)
        .Send(11, 2)
        .Expect(11, 11, U64(kAdapterValue))
        .Gate(1)
        .Send(2, 12, U32(236))
        .Close();
    ScriptedTestServer login(script);
    ASSERT_TRUE(login.Start());
    game.InitNetwork();
    ASSERT_TRUE(game.ConnectToMainServer(u"127.0.0.1", login.Port()));
    // The handler is installed only once the sink is no longer persistent after the login, and the
    // gate holds 2/12 back until then.
    ASSERT_TRUE(RunUntil([&] { return game.GetCltSockEvt()->m_bPersistent == 0; })) << login.Failure();
    game.GetCltNet()->SetCategoryHandler(2, &ApplyExitCode);
    QelCltSockEvt* sink = game.GetCltSockEvt();
    login.OpenGate(1);
    // The close reaches the sink on a worker: it waits for the game thread.
    ASSERT_TRUE(login.Wait(60000));
    // The close is queued by a worker thread. Until the game thread runs its logic no dialog is
    // shown; after that, reason 236 produces the unknown-error text.
    ASSERT_TRUE(testsupport::PollUntil([&] { return sink->HasPendingCloses(); }));
    EXPECT_TRUE(windows.shown.empty());
    game.RunLogic();
    EXPECT_EQ(game.m_nDisconnectReason, 236u);
    EXPECT_EQ(windows.shown, std::vector<std::string>{Text(u"IDS_LOBBY_ERR_UNKNOWN")});
}

Bytes ForwardTo(const ScriptedTestServer& server) {
    return Cat({{0x7F, 0, 0, 1}, {uint8_t(server.Port()), uint8_t(server.Port() >> 8)}});
}

TEST_F(LoginRoad, ForwardsBetweenZoneServersReuseTheirSocketAndKeepTheKey) {
    // The login server forwards to zone A (socket 1); A forwards to B and B to C, both on
    // socket 2, which reconnects each time; every greeting carries the selected key.
    auto zoneScript = [](bool forwards) {
        TestServerScript s;
        s.Accept()
            .Expect(1, 10, Cat({U32(0x1234), kUnset}))
            .Send(1, 20, Agreement(2, 0x07151257, 0x01020002))
            .Expect(51, 1);
        if (forwards) s.Gate(1);
        return s;
    };
    // Zone C ends the chain: after its join it expects the exit requests at the disconnect.
    TestServerScript lastScript = zoneScript(false);
    lastScript.Expect(2, 41).Expect(2, 10, {0}).ExpectClosed();
    ScriptedTestServer zoneC(lastScript);
    ASSERT_TRUE(zoneC.Start());
    TestServerScript bScript = zoneScript(true);
    // A packet the client must not take for zone C's: it arrives with the forward.
    bScript.Send(1, 30, ForwardTo(zoneC)).Send(12, 11, U32(0x9999)).ExpectClosed();
    ScriptedTestServer zoneB(bScript);
    ASSERT_TRUE(zoneB.Start());
    TestServerScript aScript = zoneScript(true);
    aScript.Send(1, 30, ForwardTo(zoneB)).ExpectClosed();
    ScriptedTestServer zoneA(aScript);
    ASSERT_TRUE(zoneA.Start());
    TestServerScript loginScript;
    loginScript.Accept()
        .Expect(1, 10, Cat({U32(0), kUnset}))
        .Send(1, 20, Agreement(0, 0x07151257, 0x01020000))
        .Expect(3, 10, U32(0))
        .Send(12, 11, U32(0x1234))
        .Send(1, 30, ForwardTo(zoneA))
        .ExpectClosed();
    ScriptedTestServer login(loginScript);
    ASSERT_TRUE(login.Start());

    game.InitNetwork();
    ASSERT_TRUE(game.ConnectToMainServer(u"127.0.0.1", login.Port()));
    QelCltNet* net = game.GetCltNet();
    QelCltSockEvt* sink = game.GetCltSockEvt();
    ASSERT_TRUE(RunUntil([&] { return net->m_ConnectState == 3; })) << zoneA.Failure();
    EXPECT_EQ(sink->CurrentSocket(), sink->GetSocket(QelCltSockEvt::kLoginForwardSocket));
    zoneA.OpenGate(1);
    // Two packets at zone B mean its greeting and join arrived over the reconnected zone-forward
    // socket.
    ASSERT_TRUE(RunUntil([&] { return zoneB.Received().size() >= 2; })) << zoneB.Failure();
    EXPECT_EQ(sink->CurrentSocket(), sink->GetSocket(QelCltSockEvt::kZoneForwardSocket));
    zoneB.OpenGate(1);
    ASSERT_TRUE(RunUntil([&] { return zoneC.Received().size() >= 2; })) << zoneC.Failure();
    EXPECT_EQ(sink->CurrentSocket(), sink->GetSocket(QelCltSockEvt::kZoneForwardSocket));
    // The login server's forward and the two zone forwards give three.
    EXPECT_EQ(net->m_ForwardCount, 3u);
    // Logic is run so any packet still pending would be handled before the key is checked.
    game.RunLogic();
    // Zone B's late packet died with its connection.
    EXPECT_EQ(net->GetHeloKey(), 0x1234u);
    game.DisconnectToMainServer(false);
    // Each of the four servers must have run its script to the end.
    for (ScriptedTestServer* server : {&login, &zoneA, &zoneB, &zoneC}) {
        EXPECT_TRUE(server->Wait(60000));
        EXPECT_TRUE(server->Passed()) << server->Failure();
    }
}

}  // namespace
