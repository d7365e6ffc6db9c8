// The handlers of the connection order, given packets directly: the agreement's checks and
// their dialog texts, the forward's socket choice, the login server's account answers and
// server list, and the packets too short or hostile to be read.
#include <gtest/gtest.h>

#include "common/network/QePacket.h"
#include "game/network/LoginTestSupport.h"
#include "netreplay/ReplayNeighbours.h"
#include "netreplay/ReplayStream.h"

namespace {

using namespace logintest;
using netreplay::MakePacket;

// Fixture for the handler tests. Each packet goes straight into this QelCltNet's DispatchPacket,
// so no socket or receive loop is involved. The lobby, windows and log come from ConnectionTest.
class LoginHandlers : public ConnectionTest {
protected:
    // Registers this net with the game, so handlers that reach the network through the game find
    // this object.
    LoginHandlers() { game.SetCltNet(&net); }
    // Undoes the registration and clears g_pGameZone. The forward test points g_pGameZone at a
    // zone that lives only inside its body.
    ~LoginHandlers() override {
        game.SetCltNet(nullptr);
        g_pGameZone = nullptr;
    }
    // Builds the bytes, copies them into an allocated QePacket, dispatches it and releases it
    // here. The test, not the handler, owns that one release.
    void Dispatch(uint8_t category, uint8_t subId, const Bytes& payload) {
        const Bytes bytes = MakePacket(category, subId, payload);
        QePacket* packet = QePacket::Alloc(bytes.data(), uint32_t(bytes.size()));
        net.DispatchPacket(packet);
        QePacket::Release(packet);
    }

    QelCltNet net;
};

// One agreement packet, the connect state it must leave, and the single dialog text it must show.
struct AgreementCase {
    const char* name;
    Bytes agreement;
    uint32_t connectState;
    std::string dialog;  // "" for none
};

TEST_F(LoginHandlers, TheAgreementChecksVersionsAndGameDataAndShowsTheMismatch) {
    const std::string difVersion = "IDS_CLTNET_ERR_DIFVERSION/2";
    const AgreementCase cases[] = {
        // A login server's game data is not checked.
        {"login", Agreement(0, 0x07151257, 0x01020000, 0x07041701), 1, ""},
        {"login nation 2", Agreement(0, 0x07151257, 0x02020000), 0,
         "[LOGIN:server] Nation:JAPAN, Major:2, Minor:0, Build:0x07151257\n\n"
         "[LOGIN:client] Nation:KOREA, Major:2, Minor:0, Build:0x07151257\n, ExitCode 0"},
        {"login build", Agreement(0, 0x07151258, 0x01020000), 0,
         "[LOGIN:server] Nation:KOREA, Major:2, Minor:0, Build:0x07151258\n\n"
         "[LOGIN:client] Nation:KOREA, Major:2, Minor:0, Build:0x07151257\n, ExitCode 0"},
        {"zone", Agreement(2, 0x07151257, 0x01020002), 3, ""},
        {"zone game data", Agreement(2, 0x07151257, 0x01020002, 0x07041701), 0,
         "Server GBD V.0x7041701, Client GBD V.0x7041700 " + difVersion + " ExitCode 0"},
        {"zone version", Agreement(2, 0x07151257, 0x06030102), 0,
         "[ZONE:server] Nation:DEFAULT, Major:3, Minor:1, Build:0x07151257\n\n"
         "[LOGIN:client] Nation:KOREA, Major:2, Minor:0, Build:0x07151257\n, ExitCode 0"},
        // Another server type passes both checks and sends nothing.
        {"type 1", Agreement(1, 1, 2), 0, ""},
    };
    // Each case starts from connect state 0, no shown windows and an empty log, so no result can
    // carry over from the case before.
    for (const AgreementCase& c : cases) {
        SCOPED_TRACE(c.name);
        windows.shown.clear();
        net.m_ConnectState = 0;
        log.Reset();
        Dispatch(1, 20, c.agreement);
        EXPECT_EQ(net.m_ConnectState, c.connectState);
        if (c.dialog.empty())
            EXPECT_TRUE(windows.shown.empty());
        else
            EXPECT_EQ(windows.shown, std::vector<std::string>{c.dialog});
    }
    // The log is reset at the start of every case, so this line can only come from the last case,
    // the type 1 agreement.
    EXPECT_TRUE(log.Has("[Clt Net] Undefined Packet : [Sub = 1]"));
}

// Only the zone game-data mismatch is sent here, so whether its log line appears depends on the
// two flags alone.
TEST_F(LoginHandlers, TheGameDataMismatchIsLoggedForDevelopersAndGms) {
    QelGame* game = QelGame::Instance();
    ASSERT_NE(game, nullptr);
    struct FlagCase {
        uint8_t developer;
        uint8_t gm;
        bool logged;
    };
    for (const FlagCase& c : {FlagCase{0, 0, false}, FlagCase{1, 0, true}, FlagCase{0, 1, true}}) {
        // The trace number is developer * 2 + gm, so the three cases read 0, 2 and 1.
        SCOPED_TRACE(int(c.developer) * 2 + c.gm);
        game->m_bDeveloperFlag = c.developer;
        game->m_bGmFlag = c.gm;
        log.Reset();
        Dispatch(1, 20, Agreement(2, 0x07151257, 0x01020002, 0x07041701));
        // The logged numbers are decimal forms of the game-data values: 117708545 is 0x07041701
        // from the agreement, and 117708544 is 0x07041700.
        EXPECT_EQ(log.Has("[Invalid GBD: Server: 117708545, Client: 117708544"), c.logged);
    }
    // The flags live on the shared game instance, so they are put back for later tests.
    game->m_bDeveloperFlag = 0;
    game->m_bGmFlag = 0;
}

// Without the ConnectionTest fixture there is no lobby. The same login agreement that moves the
// fixture's net to state 1 leaves this one at 0 and logs no key-change request.
TEST(LoginHandlersWithoutLobby, ALoginServerAgreementSendsNothing) {
    LogCapture log;
    QelGame game;
    QelCltNet net;
    const Bytes bytes = MakePacket(1, 20, Agreement(0, 0x07151257, 0x01020000));
    QePacket* packet = QePacket::Alloc(bytes.data(), uint32_t(bytes.size()));
    net.DispatchPacket(packet);
    QePacket::Release(packet);
    EXPECT_EQ(net.m_ConnectState, 0u);
    EXPECT_FALSE(log.Has("SPK_CRYPT_RQ_CHANGE"));
}

// Connect state 1 takes socket 1 and state 3 takes socket 2. Being in a zone only decides whether
// the zone's server-change flag is raised.
TEST_F(LoginHandlers, AForwardChoosesItsSocketByTheServerItComesFrom) {
    netreplay::RecordingZone zone;
    struct ForwardCase {
        uint32_t connectState;
        bool inZone;
        uint32_t socket;
    };
    const ForwardCase cases[] = {{1, false, 1}, {3, false, 2}, {3, true, 2}};
    for (const ForwardCase& c : cases) {
        SCOPED_TRACE(c.connectState);
        net.m_ConnectState = c.connectState;
        zone.m_bServerChange = 0;
        g_pGameZone = c.inZone ? &zone : nullptr;
        // The first four bytes read little-endian give address 0x0100000A. The last two, 0x39
        // 0x30, give port 0x3039 = 12345.
        Dispatch(1, 30, {10, 0, 0, 1, 0x39, 0x30});
        EXPECT_EQ(net.GetForwardSocketIndex(), c.socket);
        EXPECT_EQ(net.GetForwardAddress(), 0x0100000Au);
        EXPECT_EQ(net.GetForwardPort(), 12345);
        EXPECT_EQ(net.GetForwardPending(), 1u);
        EXPECT_EQ(zone.m_bServerChange, c.inZone ? 1 : 0);
        // Clearing the pending forward lets each case see a pending count of 1, while
        // m_ForwardCount keeps adding up to 3.
        net.ClearForwardPending();
    }
    EXPECT_EQ(net.m_ForwardCount, 3u);
    // An unknown sub-ID in category 1 is logged with both its category and its sub-ID.
    Dispatch(1, 99, {});
    EXPECT_TRUE(log.Has("[Clt Net] Undefined Packet : [Main = 1] [Sub = 99]"));
}

// Builds a penalty payload: eight bytes of flags, then eight 16-bit little-endian date values (16
// bytes), then the reason in UTF-16LE with an optional zero terminator.
Bytes Penalty(uint64_t flags, const std::u16string& reason, bool terminated) {
    Bytes b = U64(flags);
    const uint16_t date[8] = {2010, 3, 4, 4, 5, 6, 7, 8};
    for (uint16_t v : date) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    }
    for (char16_t ch : reason) {
        b.push_back(uint8_t(ch));
        b.push_back(uint8_t(ch >> 8));
    }
    if (terminated) b.insert(b.end(), {0, 0});
    return b;
}

TEST_F(LoginHandlers, APenaltyShowsTheTermTextFirstThenThePermanentOne) {
    struct PenaltyCase {
        uint64_t flags;
        bool terminated;
        std::string shown;
        const char* logLine;
    };
    // Flags 0x3000 carry both bits tested here and still show the term text, so the term check
    // comes first. Flags 0 show nothing and log the invalid type.
    const PenaltyCase cases[] = {
        {0x3000, true, "blocked for Cheating until 2010-3-4 5:6/2", "PENALTY_BAN_ACC_TERM"},
        // A reason without its terminator ends with the packet.
        {0x2000, false, "blocked for Cheating until 2010-3-4 5:6/2", "PENALTY_BAN_ACC_TERM"},
        {0x1000, true, "IDS_ACCOUNT_UNLIMITED_BLOCKED_MSG/2", "PENALTY_BAN_ACC_PERM"},
        {0, true, "", "INVAILD_PENALTY_TYPE"},
    };
    for (const PenaltyCase& c : cases) {
        SCOPED_TRACE(c.logLine);
        windows.shown.clear();
        log.Reset();
        Dispatch(11, 5, Penalty(c.flags, u"Cheating", c.terminated));
        if (c.shown.empty())
            EXPECT_TRUE(windows.shown.empty());
        else
            EXPECT_EQ(windows.shown, std::vector<std::string>{c.shown});
        EXPECT_TRUE(log.Has(std::string("DPKUL_ACCOUNT_RS_PENALTY : ") + c.logLine));
    }
    // Too short for its date: dropped before anything reads it.
    windows.shown.clear();
    // With an empty reason and no terminator, the payload is 8 + 16 = 24 bytes. Popping one leaves
    // 23, which with the four header bytes is 27 against the minimum of 28.
    Bytes shortPenalty = Penalty(0x2000, u"", false);
    shortPenalty.pop_back();
    Dispatch(11, 5, shortPenalty);
    EXPECT_TRUE(windows.shown.empty());
    EXPECT_TRUE(log.Has("[Clt Net] Dropped short packet [Main = 11] [Sub = 5] length 27 < 28"));
}

// Each lobby sub-ID maps to one call, or one pair of calls, on the lobby flow. The numbers in the
// list and wait calls are the payload plus four header bytes: 9 + 4 = 13 and 4 + 4 = 8.
TEST_F(LoginHandlers, TheServerListDrivesTheLobby) {
    struct ListCase {
        uint8_t subId;
        Bytes payload;
        std::vector<std::string> calls;
    };
    const ListCase cases[] = {
        {2, {}, {"OnServerListBegin"}},
        {4, Cat({U32(1), U32(10), {1}}), {"ReceiveServerActiveList 13"}},
        {5, {}, {"GotoSelectServer"}},
        {7, {}, {"GotoSelectServer"}},
        {6, {}, {"ReceiveLastConnectServer"}},
        {12, U32(3), {"ReceiveConnectWait 8"}},
        {14, {}, {"ClearServerSelectionSent", "CloseConnectWait"}},
        {255, U32(0x102), {"ShowServerError 0x00000102"}},
        // Code 0 is only logged.
        {255, U32(0), {}},
        {99, {}, {}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(int(c.subId));
        flows.calls.clear();
        Dispatch(12, c.subId, c.payload);
        EXPECT_EQ(LobbyCalls(), c.calls);
    }
    // The error sub-ID logs its receipt even for code 0, which shows nothing.
    EXPECT_TRUE(log.Has("[Clt Net] Received DPKUL_SERVER_RS_ERROR\n"));
}

// One key packet sets both the greeting key and the selected server's key to the same value.
TEST_F(LoginHandlers, TheSelectedServersKeyGoesIntoTheNextGreeting) {
    Dispatch(12, 11, U32(0x1234));
    EXPECT_EQ(net.GetHeloKey(), 0x1234u);
    EXPECT_EQ(net.GetSelectedServerKey(), 0x1234u);
    // Build and version stay unset until a zone server's character selection.
    EXPECT_EQ(net.GetHeloVersion(), 0xFFFFFFFFFFFFFFFFull);
}

// The order depends on the sub-ID. Answer 255 enables login before showing the error; the failed
// answer (sub-ID 3) shows the error first.
TEST_F(LoginHandlers, AccountAnswersGiveTheLoginBack) {
    flows.calls.clear();
    Dispatch(11, 255, U32(0x205));
    EXPECT_EQ(LobbyCalls(), (std::vector<std::string>{"EnableLogin", "ShowServerError 0x00000205"}));
    flows.calls.clear();
    Dispatch(11, 3, U32(0x102));
    EXPECT_EQ(LobbyCalls(), (std::vector<std::string>{"ShowServerError 0x00000102", "EnableLogin"}));
    EXPECT_TRUE(log.Has("[Clt Net] Received DPKUL_ACCOUNT_RS_FAILED\n"));
}

TEST_F(LoginHandlers, AKeyChangeOutsideItsPacketIsDropped) {
    struct CryptCase {
        Bytes payload;
        bool taken;
    };
    // PC authentication: no login text moves the encrypt index on.
    lobby->loginMode = 0;
    // Only a leading byte of 4 followed by four key bytes is taken. A leading 3, a leading 9 with
    // eight bytes after it, and a leading 0xFF are all dropped.
    const CryptCase cases[] = {
        {{4, 0x10, 0x21, 0x12, 0x33}, true},
        {{3, 0x10, 0x21, 0x12, 0x33}, false},
        {{9, 0x10, 0x21, 0x12, 0x33, 0, 0, 0, 0}, false},
        {{0xFF, 0x10, 0x21, 0x12, 0x33}, false},
    };
    for (const CryptCase& c : cases) {
        SCOPED_TRACE(int(c.payload[0]));
        // Both indexes are zeroed before each case, so a dropped change shows as both still 0.
        net.m_pCipher->SetEncryptKeyIndex(0);
        net.m_pCipher->SetDecryptKeyIndex(0);
        Dispatch(3, 20, c.payload);
        // When taken, the encrypt index comes from the fourth key byte, 0x33, and the decrypt
        // index from the second, 0x21.
        EXPECT_EQ(net.m_pCipher->EncryptKeyIndex(), c.taken ? 0x33 : 0);
        EXPECT_EQ(net.m_pCipher->DecryptKeyIndex(), c.taken ? 0x21 : 0);
    }
}

// Each list function is installed in turn. Only the empty list reports not found and logs the
// missing device.
TEST_F(LoginHandlers, TheAdapterValueOfTheFirstAdapterOrTheStandIns) {
    struct AdapterCase {
        AdapterInfoQuery::ListFunction list;
        bool found;
        uint64_t value;
    };
    const AdapterCase cases[] = {
        {&OneAdapter, true, kAdapterValue},
        {&ZeroAdapter, true, 0x7087},
        {&NoAdapter, false, 0x11111111},
    };
    for (const AdapterCase& c : cases) {
        QelSetAdapterListFunction(c.list);
        uint64_t value = 0;
        EXPECT_EQ(QelReadAdapterAddress(&value), c.found);
        EXPECT_EQ(value, c.value);
    }
    EXPECT_TRUE(log.Has("No net device information!"));
}

}  // namespace
