// Category 51 from the zone server: the join, the character list, the console variable,
// the character's data and the switch to the zone flow, the start, the character keys and
// the greeting they make, the lobby's messages, the adapter question, the errors, and the
// hostile packets of each row.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/crypto/RsaCrypter.h"
#include "common/crypto/RsaKey.h"
#include "game/character/QelCharBaseData.h"
#include "game/character/QelMyCharacter.h"
#include "game/network/QelAdapterAddress.h"
#include "game/network/QelGameStartRequest.h"
#include "game/network/QelPacketMinLength.h"
#include "game/network/ZoneTestSupport.h"
#include "game/shell/ConsoleVar.h"

namespace {

using namespace zonetest;

// Each test starts in the lobby flow, and the lobby's call record is emptied after the switch so
// calls made while switching never appear in a test's expected list.
class ZoneUser : public ZoneNet {
protected:
    ZoneUser() {
        SwitchFlow(QelGame::kFlowLobby);
        LobbyCalls().clear();
    }
};

TEST_F(ZoneUser, AJoinAsksForTheCharacterListAndARefusalGoesToTheLobby) {
    // The lobby flag marks the join as expected; with it set, a code of 0 counts as success and
    // any other code goes to the lobby as a server error.
    game.m_bLobbyFlag = 1;
    Dispatch(51, 2, U32s({0}));
    EXPECT_TRUE(log.Has("[Clt] Succeeded connecting community server"));
    EXPECT_FALSE(log.Has("Invlaid Flow"));
    // A non-zero code is shown by the lobby in eight hex digits, so 0x310003 appears as
    // 0x00310003.
    Dispatch(51, 2, U32s({0x310003}));
    EXPECT_EQ(LobbyCalls(), std::vector<std::string>{"ShowServerError 0x00310003"});
    // Without the lobby's mark the join is logged as out of its flow, and still answered.
    game.m_bLobbyFlag = 0;
    Dispatch(51, 2, U32s({0}));
    EXPECT_TRUE(log.Has("[DPKUZ_USER_RS_JOIN] Invlaid Flow"));
    const std::vector<Bytes> sent = Sent();
    // Three joins were dispatched but only the two with code 0 answered. Each answer is the bare
    // request 51/11: four bytes, the first two the little-endian length 4 and the last two the
    // category and sub id. The refusal sent nothing.
    ASSERT_EQ(sent.size(), 2u);
    for (const Bytes& b : sent) EXPECT_EQ(b, (Bytes{4, 0, 51, 11}));
}

// The list arrives as three messages: 12 opens it, each 13 adds one character whose id sits at
// byte 4, and 14 closes it, which sends the lobby to character selection only while the ready mark
// is off.
TEST_F(ZoneUser, TheCharacterListEndsInTheListOrBackInTheLobbyAfterAGame) {
    Dispatch(51, 12);
    // Payload offsets count from the packet's first byte, so the four header bytes are part of the
    // 304 and the id 1001 is written right after them.
    Dispatch(MakePacket(51, 13, Payload(304).U32(4, 1001).b));
    Dispatch(51, 14);
    EXPECT_EQ(LobbyCalls(), (std::vector<std::string>{"OnCharListBegin", "AddCharacter 1001", "GotoSelectChar"}));
    EXPECT_TRUE(log.Has("readyforcharlist 0"));

    // Back from the game: flow 3 instead of the list, and the mark is cleared.
    LobbyCalls().clear();
    // Setting the mark sends the closing 14 down the other path: flow kFlowLobbyBack is entered,
    // the mark is cleared and no GotoSelectChar is issued, while the log shows the value it found.
    game.SetReadyForCharList(true);
    Dispatch(51, 14);
    EXPECT_EQ(game.GetCurrentFlowId(), QelGame::kFlowLobbyBack);
    EXPECT_FALSE(game.IsReadyForCharList());
    EXPECT_EQ(std::count(LobbyCalls().begin(), LobbyCalls().end(), "GotoSelectChar"), 0);
    EXPECT_TRUE(log.Has("readyforcharlist 1"));
}

// The name field spans bytes 4 to 35 and the value text starts at 36; a payload of 37 plus the
// value's length leaves one byte for the value's terminator, e.g. 42 bytes for "15000".
TEST_F(ZoneUser, TheServerSetsAConsoleVariableByName) {
    ConsoleVar& wait = LastRecvPacketWaitTimeVar();
    const int32_t saved = wait.Int32();
    struct Case {
        const char* name;
        const char* value;
        int32_t expected;
    };
    // The rows run in order and each expectation depends on the row before: the rejected text and
    // the unknown name both leave the 15000 from the first row, and only the last row moves it to
    // 12000.
    const Case cases[] = {
        {"pv_LastRecvPacket_WaitTime", "15000", 15000},
        {"pv_LastRecvPacket_WaitTime", "abc", 15000},  // not a number: the old value stays
        {"pv_Unknown", "20000", 15000},
        {"pv_LastRecvPacket_WaitTime", "12000", 12000},
    };
    for (const Case& c : cases) {
        Dispatch(MakePacket(51, 17, Payload(37 + std::strlen(c.value)).Text8(4, c.name).Text8(36, c.value).b));
        EXPECT_EQ(wait.Int32(), c.expected) << c.name << " " << c.value;
    }
    // A name that fills its 32 bytes without a terminator is read within them.
    Dispatch(MakePacket(51, 17, Payload(37 + 5).Text8(4, std::string(32, 'p')).Text8(36, "99999").b));
    EXPECT_EQ(wait.Int32(), 12000);
    // The variable outlives this test, so its saved value is put back for the tests that follow.
    wait.SetInt32(saved);
}

TEST_F(ZoneUser, TheBaseDataGoesToTheGameAndTheLocalCharacter) {
    Payload data(335);
    // Each setter writes at a packet offset: the key 0x2A at 4 reaches the local character as 42,
    // the level 10 at 163 is reported with it, the zone prototype 5 sits at 136, and the byte 9 at
    // 332 turns into the admin-move flag 1.
    data.U32(4, 0x2A).U32(8, 77).U32(136, 5).U8(332, 9).U32(163, 10).U16(333, 3).Utf16(20, u"Hero");
    // The values at 112 and 116 come back as appearance entries 2 and 3, the hp pair sits at 200
    // and 216, and the stat values at 252 and 324 are the first and the nineteenth entries.
    data.U32(112, 50).U32(116, 7).U32(200, 120).U32(216, 150).U32(252, 33).U32(324, 44);
    Dispatch(MakePacket(51, 24, data.b));
    EXPECT_EQ(game.m_nAccountValue, 77u);
    EXPECT_EQ(game.m_nCurrentZoneProto, 5u);
    EXPECT_EQ(game.m_bAdminMoveFlag, 1);
    EXPECT_EQ(me.calls, std::vector<std::string>{"ApplyBaseData 42 level 10"});

    // Reading the same bytes directly checks fields the dispatch path does not expose, with the
    // view limited to the 335 bytes of the packet.
    const QelCharBaseData read = QelCharBaseData::Read(QelPacketView(MakePacket(51, 24, data.b).data(), 335));
    EXPECT_EQ(read.name, u"Hero");
    EXPECT_EQ(read.appearance[2], 10u);  // clamped
    EXPECT_EQ(read.appearance[3], 7u);
    EXPECT_EQ(read.hp, 120u);
    EXPECT_EQ(read.hpMax, 150u);
    EXPECT_EQ(read.statLine[0], 6);
    EXPECT_EQ(read.statValue[0], 33u);
    EXPECT_EQ(read.statLine[18], 25);
    EXPECT_EQ(read.statValue[18], 44u);
    EXPECT_EQ(read.title, 3);
    // A name without a terminator ends with its field.
    data.Utf16(20, std::u16string(40, u'x')).U16(100, u'y');
    EXPECT_EQ(QelCharBaseData::Read(QelPacketView(MakePacket(51, 24, data.b).data(), 335)).name, std::u16string(40, u'x'));
}

TEST_F(ZoneUser, TheEndOfTheInformationSetsTheAuthorityAndEntersTheZone) {
    struct Case {
        uint8_t authority;
        uint8_t gm, developer, third;
        bool gmWindow;
    };
    // 0xFF and 0x80 set both the GM and developer flags and trigger the GM window update; 5 sets
    // only the third flag; 3 and 0 set nothing. In every row the byte itself is stored as the
    // authority level.
    const Case cases[] = {
        {0xFF, 1, 1, 0, true}, {0x80, 1, 1, 0, true}, {5, 0, 0, 1, false}, {3, 0, 0, 0, false}, {0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        gui.calls.clear();
        // The flags are zeroed before each row so a value left by the previous row cannot satisfy
        // the expectation.
        game.m_bGmFlag = game.m_bDeveloperFlag = game.m_bThirdGmFlag = 0;
        Dispatch(51, 23, {c.authority});
        EXPECT_EQ(me.m_AuthorityLevel, c.authority);
        EXPECT_EQ(game.m_bGmFlag, c.gm) << int(c.authority);
        EXPECT_EQ(game.m_bDeveloperFlag, c.developer) << int(c.authority);
        EXPECT_EQ(game.m_bThirdGmFlag, c.third) << int(c.authority);
        EXPECT_EQ(gui.calls == std::vector<std::string>{"gm mode update"}, c.gmWindow) << int(c.authority);
    }
    // The first one switched the lobby to the zone; in the zone the zone moves.
    EXPECT_EQ(game.GetCurrentFlowId(), QelGame::kFlowZone);
    // Once the zone is entered, the same message moves between zones with its byte as the target
    // and leaves the flow where it is.
    EnterZone();
    Dispatch(51, 23, {5});
    EXPECT_EQ(zone.calls, std::vector<std::string>{"MoveZone 5"});
    EXPECT_EQ(game.GetCurrentFlowId(), QelGame::kFlowZone);
}

TEST_F(ZoneUser, TheStartResetsThePlaybackStartsTheZoneAndAnswersOnce) {
    EnterZone();
    // Sub 35 only grants the start permission. The start itself is sub 26, whose two words go to
    // the game clock in the order they arrive.
    Dispatch(51, 35);
    EXPECT_EQ(zone.m_bStartPermission, 1);
    Dispatch(51, 26, U32s({7, 123456}));
    EXPECT_EQ(zone.calls, (std::vector<std::string>{"ReceiveStartGame", "ReceiveGameClock 7 123456"}));
    EXPECT_EQ(game.m_bGameStarted, 1);
    EXPECT_EQ(game.m_bKeepAlive, 1);
    // The ready time equals the clock's current reading, which the test clock keeps fixed between
    // dispatch and check.
    EXPECT_EQ(zone.m_ReadyTime, plat::TimeGetTime());
    // While sending is stopped the answer stays back.
    sender.m_bReady = 0;
    // With the sender stopped, the second start still runs but its answer is held, so only the
    // first start's 51/3 was sent.
    Dispatch(51, 26, U32s({0, 1}));
    EXPECT_EQ(SentIds(), std::vector<std::string>{"51/3"});
}

// The real local player's start asks for 52/248 of 5 bytes: 1 when the start option it copied
// is 1, else 0.
TEST_F(ZoneUser, TheLocalPlayersStartCarriesItsStartOption) {
    // The entry under kLocalKey is removed and a QelMyCharacter installed, so OnMsgStart runs its
    // own request code instead of recording a call.
    zone.Remove(kLocalKey);
    QelMyCharacter* real = game.SetMyCharacter(std::make_unique<QelMyCharacter>(0));
    // The option 2 is sent as 0, like 0 itself: only the exact value 1 puts a 1 in the fifth byte.
    for (const uint8_t option : {1, 0, 2}) {
        real->m_bGameStartOption = option;
        real->OnMsgStart();
    }
    EXPECT_EQ(Sent(), (std::vector<Bytes>{{5, 0, 52, 248, 1}, {5, 0, 52, 248, 0}, {5, 0, 52, 248, 0}}));
}

TEST_F(ZoneUser, TheSelectionNamesTheCharacterInTheNextGreeting) {
    Lobby()->m_bSelectionSent = 1;
    // The selection answer holds a result byte at 4, the character id at 5 and a key at 9. Result
    // 0 is a refusal, yet its key still becomes the greeting key.
    Dispatch(MakePacket(51, 32, Payload(13).U8(4, 0).U32(5, 1001).U32(9, 0x2A).b));
    // Refused: the player may choose again; the lobby hears nothing else.
    EXPECT_EQ(Lobby()->m_bSelectionSent, 0);
    EXPECT_TRUE(LobbyCalls().empty());
    EXPECT_EQ(net.GetHeloKey(), 0x2Au);

    // Result 1 is an acceptance: the lobby learns the id, and the key 0x2B becomes both the local
    // character's network key and the next greeting's key.
    Dispatch(MakePacket(51, 32, Payload(13).U8(4, 1).U32(5, 1001).U32(9, 0x2B).b));
    EXPECT_EQ(LobbyCalls(), std::vector<std::string>{"OnGameStartAccepted 1001"});
    EXPECT_EQ(me.m_NetKey, 0x2Bu);
    EXPECT_EQ(net.GetHeloKey(), 0x2Bu);
    EXPECT_EQ(net.GetHeloVersion(), 0x0102000107151257ull);

    // 28 and 49 give a new key; 49 lets the lobby read its result first.
    EnterZone();
    // Sub 28 and sub 49 each carry a new key in their first word, 0x30 and 0x31, which the zone
    // reports in decimal as 48 and 49.
    Dispatch(51, 28, U32s({0x30}));
    EXPECT_EQ(net.GetHeloKey(), 0x30u);
    LobbyCalls().clear();
    Dispatch(51, 49, U32s({0x31}));
    EXPECT_EQ(LobbyCalls(), std::vector<std::string>{"ReceiveClearPasswordResult 0x00000031"});
    EXPECT_EQ(net.GetHeloKey(), 0x31u);
    EXPECT_EQ(zone.calls, (std::vector<std::string>{"ReceiveMyCharacterKey 48", "ReceiveMyCharacterKey 49"}));
}

TEST_F(ZoneUser, LobbyMessagesReachTheLobbyAndNothingWithoutIt) {
    struct Case {
        uint8_t subId;
        Bytes payload;
        std::string call;
    };
    // Several rows derive their numbers. The 152-byte password-key packet is reported as 148, four
    // less. A non-zero byte at 8 of sub 51 is reported as 1 and a missing one as 0. The second
    // word 5 of sub 53 is reported as 1.
    const Case cases[] = {
        {34, U32s({1001}), "ReceiveDeleteCharacter 1001"},
        {43, U32s({1}), "ReceiveSetPasswordResult 0x00000001"},
        {45, U32s({2}), "ReceiveChangePasswordResult 0x00000002"},
        {46, {}, "OpenCharPassword 1 0"},
        {47, Payload(152).U8(4, 0x06).b, "ReceivePasswordKey 148 6"},
        {51, Payload(9).U32(4, 1001).U8(8, 3).b, "ReceiveDeleteCancel 1001 1"},
        {51, Payload(9).U32(4, 1002).b, "ReceiveDeleteCancel 1002 0"},
        {52, Payload(10).U32(4, 1001).U16(8, 1440).b, "StartDeleteWait 1001 1440"},
        {53, U32s({2, 5}), "ReceiveAllianceLimit 2 1"},
        {36, Payload(38).b, "ReceivePenalty 38"},
    };
    for (const Case& c : cases) {
        LobbyCalls().clear();
        Dispatch(51, c.subId, c.payload);
        EXPECT_EQ(LobbyCalls(), std::vector<std::string>{c.call}) << int(c.subId);
    }
    // In the zone a penalty is the local character's, by its selector at 32.
    SwitchFlow(QelGame::kFlowZone);
    EnterZone();
    LobbyCalls().clear();
    // A non-zero word at 32 gives the targeted penalty and zero gives the plain one; the 27 that
    // follows changes the speed ratio and logs the step it set.
    Dispatch(51, 36, Payload(38).U32(32, 1).b);
    Dispatch(51, 36, Payload(38).b);
    Dispatch(51, 27, {3});
    EXPECT_EQ(me.calls, (std::vector<std::string>{"AddPenaltyWithTarget", "AddPenalty", "UpdateSpeedRatio 3"}));
    EXPECT_TRUE(log.Has("Set Curent Step EXT_DTA : 3 "));
}

uint32_t ZoneNoAdapters(plat::IpAdapterInfo*, uint32_t*) { return plat::kErrorNoData; }
// Follows the size-probing convention: a call with too small a size gets the needed size and an
// overflow result, and the call after it fills one record.
uint32_t ZoneOneAdapter(plat::IpAdapterInfo* info, uint32_t* size) {
    if (*size < sizeof(plat::IpAdapterInfo)) {
        *size = sizeof(plat::IpAdapterInfo);
        return plat::kErrorBufferOverflow;
    }
    // The record is zeroed whole, so only its address length and six address bytes carry values.
    std::memset(info, 0, sizeof *info);
    info->addressLength = 6;
    const uint8_t mac[6] = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    std::memcpy(info->address, mac, 6);
    return plat::kErrorSuccess;
}

TEST_F(ZoneUser, TheAdapterQuestionIsAnsweredWithOrWithoutAdapterInformation) {
    // With one adapter the answer 51/252 is twelve bytes, its six address bytes followed by two
    // zeros; with none, a fixed 0x11111111 takes their place and the rest is zero.
    QelSetAdapterListFunction(&ZoneOneAdapter);
    Dispatch(51, 251);
    EXPECT_TRUE(log.Has("[Clt Net] Send SPKUL_ACCOUNT_RQ_MACADDRESS\n"));
    QelSetAdapterListFunction(&ZoneNoAdapters);
    Dispatch(51, 251);
    EXPECT_TRUE(log.Has("[Clt Net] No PIP_ADAPTER_INFO, Send SPKUL_ACCOUNT_RQ_MACADDRESS(0x11111111)\n"));
    // The function is cleared so later tests do not run against these stubs.
    QelSetAdapterListFunction(nullptr);
    const std::vector<Bytes> sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (Bytes{12, 0, 51, 252, 0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0, 0}));
    EXPECT_EQ(sent[1], (Bytes{12, 0, 51, 252, 0x11, 0x11, 0x11, 0x11, 0, 0, 0, 0}));
}

TEST_F(ZoneUser, ErrorsShowTheirTextOrTheLobbysOwn) {
    struct Case {
        int32_t flow;
        uint32_t code;
        std::vector<std::string> lobby;
        std::vector<std::string> gui;
    };
    // Flows 2 and 4 handle the same code differently: 0x310019 is a lobby server error in one and
    // a nickname dialog in the other. A code with no text of its own, such as 0x12345, falls back
    // to the lobby in flow 4.
    const Case cases[] = {
        {2, 0x310039, {"SettingErrorMsgDlgCallBack"}, {"dialog 0 IDS_USER_CHARPET_IS_REGISTERED"}},
        {2, 0x310020, {"ShowServerError 0x00310020"}, {}},
        {2, 0x310019, {"ShowServerError 0x00310019"}, {}},
        {4, 0x310019, {}, {"dialog 0 IDS_USER_CREATE_INVALID_NICKNAME"}},
        {4, 0x510002, {}, {"dialog 0 IDS_ZONEUSER_ERR_DENY_ADDRESS"}},
        {4, 0x12345, {"ShowServerError 0x00012345"}, {}},
    };
    for (const Case& c : cases) {
        SwitchFlow(c.flow);
        LobbyCalls().clear();
        gui.calls.clear();
        // The selection mark is set before each row because every error clears it, and the last
        // check must see that happen each time.
        Lobby()->m_bSelectionSent = 1;
        Dispatch(51, 255, U32s({c.code}));
        std::vector<std::string> lobby;
        // The lobby's leave and enter entries come from the flow switch itself; they are filtered
        // out so only the error's own calls are compared.
        for (const std::string& call : LobbyCalls())
            if (call != "leave" && call != "enter") lobby.push_back(call);
        EXPECT_EQ(lobby, c.lobby) << std::hex << c.code;
        EXPECT_EQ(gui.calls, c.gui) << std::hex << c.code;
        EXPECT_EQ(Lobby()->m_bSelectionSent, 0);
    }
}

// Each row of the table: one byte short and nothing is read or called.
TEST_F(ZoneUser, ShortPacketsAreDroppedBeforeAnythingReadsThem) {
    EnterZone();
    int rows = 0;
    for (const QelPacketMinLengthRow& row : QelPacketMinLength::Rows()) {
        if (row.category != 51) continue;
        ++rows;
        LobbyCalls().clear();
        zone.calls.clear();
        me.calls.clear();
        // The greeting key is captured because subs 28, 32 and 49 would change it if a short
        // packet got through.
        const uint32_t key = net.GetHeloKey();
        // A body of minLength minus 5 plus the four header bytes gives a packet one byte short,
        // e.g. 334 for sub 24's 335, as the log line below checks; the non-zero filler makes any
        // field read from it non-zero.
        Dispatch(MakePacket(51, uint8_t(row.subId), Bytes(row.minLength - 5, 0x7F)));
        EXPECT_TRUE(LobbyCalls().empty()) << row.subId;
        EXPECT_TRUE(zone.calls.empty()) << row.subId;
        EXPECT_TRUE(me.calls.empty()) << row.subId;
        EXPECT_EQ(net.GetHeloKey(), key) << row.subId;
    }
    // Nineteen rows of category 51 are in the table; a change to that count fails here.
    EXPECT_EQ(rows, 19);
    EXPECT_TRUE(log.Has("[Clt Net] Dropped short packet [Main = 51] [Sub = 24] length 334 < 335"));
    EXPECT_TRUE(SentIds().empty());
}

// The requests of the zone entry are watched: an answer stops the watch; without one the
// client gives the connection up after "pv_LastRecvPacket_WaitTime", which the server may set.
TEST_F(ZoneUser, TheEntrysRequestsAreWatchedForTheirAnswers) {
    ConsoleVar& wait = LastRecvPacketWaitTimeVar();
    const int32_t saved = wait.Int32();
    // The answer that stops this watch is 51/12; before it arrives, 9000 ms pass without the limit
    // running out.
    Dispatch(51, 2, U32s({0}));  // sends 51/11
    clock.Advance(9000);
    EXPECT_FALSE(net.CheckHandshakeWatch());
    Dispatch(51, 12);
    clock.Advance(20000);
    // After the answer no watch is left, so even 20000 more milliseconds expire nothing.
    EXPECT_FALSE(net.CheckHandshakeWatch());

    // From here the server has set the limit to 15000. The 14000 ms stay within it; one more
    // millisecond after that (15001 in all) passes it, logs the request and closes the connection.
    Dispatch(MakePacket(51, 17, Payload(42).Text8(4, "pv_LastRecvPacket_WaitTime").Text8(36, "15000").b));
    Dispatch(51, 2, U32s({0}));
    clock.Advance(14000);
    EXPECT_FALSE(net.CheckHandshakeWatch());
    clock.Advance(1001);
    EXPECT_TRUE(net.CheckHandshakeWatch());
    EXPECT_TRUE(log.Has("[Clt Net] No answer to [Main = 51] [Sub = 11] after 15001 ms"));
    EXPECT_FALSE(wire.IsConnected());
    wait.SetInt32(saved);

    // 51/31 is the game-start request's default pair, the one the sends in the next test use
    // before its numbers are changed.
    EXPECT_TRUE(QelHandshakeWatch::IsWatched({51, 1}));
    EXPECT_TRUE(QelHandshakeWatch::IsWatched({51, 21}));
    EXPECT_TRUE(QelHandshakeWatch::IsWatched({51, 31}));
    // The game-start request's watch follows its numbers.
    QelGameStartRequest::SetNumbers(51, 40);
    EXPECT_FALSE(QelHandshakeWatch::IsWatched({51, 31}));
    EXPECT_TRUE(QelHandshakeWatch::IsWatched({51, 40}));
    QelGameStartRequest::SetNumbers(QelGameStartRequest::kCategory, QelGameStartRequest::kSubId);
    EXPECT_TRUE(QelHandshakeWatch::IsWatched({51, 31}));
    EXPECT_FALSE(QelHandshakeWatch::IsWatched({51, 40}));
}

class GameStartRequest : public ZoneNet {};

TEST_F(GameStartRequest, CarriesTheIdAndTheEncryptedPasswordOrZeros) {
    // The zone server's key pair; the client holds its public half.
    RsaKey server;
    server.SetCrypter(&RsaCrypter::Instance());
    ASSERT_TRUE(server.CreateKey());
    uint32_t blobLength = kRsaPublicKeyBlobBytes;
    ASSERT_TRUE(server.ExportPublicKey(&blobLength));
    RsaKey client;
    client.SetCrypter(&RsaCrypter::Instance());
    ASSERT_TRUE(client.ImportPublicKey(RsaKey::PublicKeyBlob(), blobLength));

    // An empty password with no key is still sent, with its block left as zeros.
    EXPECT_EQ(sender.SendGameStartRequest(1001, u"", nullptr), 1);
    // The client's key holds only the imported public half; the block it makes is opened below
    // with the server's pair.
    EXPECT_EQ(sender.SendGameStartRequest(1002, u"secret", &client), 1);
    // Never sent: no key, too long for one block.
    RsaKey none;
    // A key that was never created or imported refuses the send. 117 characters plus a terminator
    // need 118 bytes, one more than a single block takes.
    EXPECT_EQ(sender.SendGameStartRequest(1003, u"secret", &none), 0);
    EXPECT_EQ(sender.SendGameStartRequest(1004, std::u16string(117, u'a'), &client), 0);
    EXPECT_TRUE(log.Has("no key for the character password: not sent"));
    EXPECT_TRUE(log.Has("character password too long: not sent"));
    // Other numbers for a run; the layout stays.
    QelGameStartRequest::SetNumbers(51, 40);
    EXPECT_EQ(sender.SendGameStartRequest(1005, u"", nullptr), 1);
    QelGameStartRequest::SetNumbers(QelGameStartRequest::kCategory, QelGameStartRequest::kSubId);

    const std::vector<Bytes> sent = Sent();
    ASSERT_EQ(sent.size(), 3u);
    // The plain request is 136 bytes: the header, the id 1001 at byte 4 and zeros to the end.
    Bytes plain = {136, 0, 51, 31};
    Put32(plain, 1001);
    plain.resize(136, 0);
    EXPECT_EQ(sent[0], plain);
    ASSERT_EQ(sent[1].size(), 136u);
    // The id 1002 is written little-endian, 0x03EA as EA 03 00 00, and the 128 bytes after byte 8
    // form the ciphertext.
    EXPECT_EQ(Bytes(sent[1].begin(), sent[1].begin() + 8), (Bytes{136, 0, 51, 31, 0xEA, 0x03, 0, 0}));
    Bytes block(sent[1].begin() + 8, sent[1].end());
    uint32_t length = 128;
    ASSERT_TRUE(server.Decrypt(block.data(), &length));
    // The decrypted text is "secret" with its terminator, 7 bytes.
    EXPECT_EQ(length, 7u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data()), 7), std::string("secret\0", 7));
    // The changed numbers show only in the sub id byte; the length stays 136.
    EXPECT_EQ(sent[2][3], 40);
    EXPECT_EQ(sent[2].size(), 136u);
}

}  // namespace
