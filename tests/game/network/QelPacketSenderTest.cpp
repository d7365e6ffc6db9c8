// SendToServer and the packet sender's builders over a connection to the scripted test
// server: every request is compared byte for byte, header word included, with bytes
// written here.
#include "game/network/QelPacketSender.h"

#include <gtest/gtest.h>

#include "common/crash/QelCrashHandler.h"
#include "common/network/NextPacketBuffer.h"
#include "game/gm/QelAdminCmd.h"
#include "game/network/NetTestSupport.h"
#include "game/network/QelRequestBuilder.h"
#include "game/network/SendToServer.h"
#include "testserver/ScriptedTestServer.h"

namespace {

using namespace nettest;

// Whole little-endian UTF-16 of a text.
Bytes Utf16(std::u16string_view text) {
    // Each character becomes two bytes through Put16 and no terminating zero is added, so u"Bob"
    // gives 6 bytes; callers append any field padding themselves.
    Bytes b;
    for (const char16_t c : text) Put16(b, c);
    return b;
}

// Joins the parts in the order given, so an expected request can be written as header bytes, then
// a padded name, then a count, then text.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

// Each test gets a scripted server that accepts one connection and reads until it closes; the
// client socket connects to it, the client uses that socket, and the sender sends through that
// client.
class Sender : public NetTest {
protected:
    // The server must be started before Connect, because Connect needs the port that Start opens.
    Sender() : server_(TestServerScript().Accept().ReadUntilClosed()) {
        EXPECT_TRUE(server_.Start());
        EXPECT_TRUE(wire.Connect(ScriptedTestServer::Address(), server_.Port()));
        net.SetSocket(&wire);
        sender.m_pCltNet = &net;
    }
    // Undoes the constructor's links in reverse order; CloseForce also covers tests that never
    // call Sent.
    ~Sender() override {
        net.ClearSocket();
        server_.Stop();
        wire.CloseForce(kQeCloseOrderly);
    }

    // Everything the server received, in order, once the client closes.
    std::vector<Bytes> Sent() {
        // Closing the client is what ends the server's ReadUntilClosed step, so Wait can return;
        // Sent is therefore called at most once per test, after all sends.
        wire.Close();
        EXPECT_TRUE(server_.Wait(60000));
        EXPECT_TRUE(server_.Passed()) << server_.Failure();
        std::vector<Bytes> out;
        for (const TestServerPacket& p : server_.Received()) out.push_back(p.bytes);
        return out;
    }

    QeSocket wire;
    QelPacketSender sender;

private:
    ScriptedTestServer server_;
};

// With no socket and with a socket that never connected, SendToServer answers 0 and logs the same
// line; a null client also answers 0.
TEST_F(Sender, NoConnectedSocketSendsNothing) {
    for (const bool withSocket : {false, true}) {
        QeSocket unconnected;
        QelCltNet other;
        if (withSocket) other.SetSocket(&unconnected);
        log.Reset();
        // Bytes 2 and 3 are the category and sub-id; 51/3 goes through in the other tests, so any
        // refusal here comes from the connection alone.
        uint8_t* p = NextPacketBuffer();
        p[2] = 51;
        p[3] = 3;
        EXPECT_EQ(SendToServer(p, &other, 4), 0);
        EXPECT_TRUE(log.Has("[Clt Net] NetData is NULL."));
        other.ClearSocket();
    }
    EXPECT_EQ(SendToServer(NextPacketBuffer(), nullptr, 4), 0);
}

// The exit guard: a second exit request is held back while one is outstanding.
TEST_F(Sender, TheExitGuard) {
    // One exit-category request: its sub-id, the answer SendToServer should give, and whether the
    // server should receive it.
    struct Step {
        uint8_t subId;  // of category 2; 0 clears the guard
        int result;
        bool sent;
    };
    struct Case {
        const char* name;
        bool readyForCharList;
        std::vector<Step> steps;
    };
    // In "ask, ask" the second 10 still answers 1 but is never sent. Cancel (43) lets the next 10
    // through. 14 sets the guard like 10, and 41 neither waits for the guard nor releases it.
    const Case cases[] = {
        {"ask, ask", false, {{10, 1, true}, {10, 1, false}}},
        {"ask, cancel, ask", false, {{10, 1, true}, {43, 1, true}, {10, 1, true}}},
        {"ready for the character list", false, {}},
        {"14 is guarded, 41 is not", false, {{14, 1, true}, {41, 1, true}, {10, 1, false}, {41, 1, true}}},
        {"cleared", false, {{10, 1, true}, {0, 0, false}, {10, 1, true}}},
    };
    // Each case on a connection of its own.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTestServer server(TestServerScript().Accept().ReadUntilClosed());
        ASSERT_TRUE(server.Start());
        QeSocket s;
        ASSERT_TRUE(s.Connect(ScriptedTestServer::Address(), server.Port()));
        QelCltNet n;
        n.SetSocket(&s);
        std::vector<Step> steps = c.steps;
        // Once the game is ready for the character list, every exit request goes through,
        // including a repeated 10 and a 14 after it.
        if (std::string(c.name) == "ready for the character list") {
            game.SetReadyForCharList(true);
            steps = {{10, 1, true}, {10, 1, true}, {14, 1, true}};
        }
        std::vector<uint8_t> expected;
        log.Reset();
        for (const Step& step : steps) {
            if (step.subId == 0) {
                n.ClearExitGuard();
                continue;
            }
            uint8_t* p = NextPacketBuffer();
            p[2] = 2;
            p[3] = step.subId;
            EXPECT_EQ(SendToServer(p, &n, 4), step.result) << int(step.subId);
            if (step.sent) expected.push_back(step.subId);
        }
        // The flag belongs to the shared game object, so it is reset before the next case and the
        // next test.
        game.SetReadyForCharList(false);
        s.Close();
        ASSERT_TRUE(server.Wait(60000));
        std::vector<uint8_t> received;
        // Only sub-ids are compared, because every step is category 2.
        for (const TestServerPacket& p : server.Received()) received.push_back(p.subId);
        EXPECT_EQ(received, expected);
        const bool held = std::string(c.name) == "ask, ask" || std::string(c.name) == "14 is guarded, 41 is not";
        EXPECT_EQ(log.Has("SendToServer: Exit packet already sent [ 2, 10 ] before 0.000 sec."), held) << log.Lines();
        n.ClearSocket();
    }
}

// 300000 is the tick of the last accepted send. After 2500 more ticks, an accepted send would
// record 302500, so an unchanged 300000 shows the refused send did not touch it.
TEST_F(Sender, ARefusedSendAnswersZeroAndKeepsTheLastSendTime) {
    clock.SetTicks(300000);
    uint8_t* p = NextPacketBuffer();
    p[2] = 51;
    p[3] = 3;
    EXPECT_EQ(SendToServer(p, &net, 4), 1);
    EXPECT_EQ(net.m_LastSendTime, 300000u);
    clock.Advance(2500);
    // The socket takes no packet longer than 4096 bytes.
    EXPECT_EQ(SendToServer(NextPacketBuffer(), &net, 5000), 0);
    EXPECT_EQ(net.m_LastSendTime, 300000u);
    // An exit request the socket refused leaves no guard behind.
    uint8_t* ask = NextPacketBuffer();
    ask[2] = 2;
    ask[3] = 10;
    // The same exit request is refused for its length before the guard is set, so m_bExitSent
    // stays 0 and the request can be sent again with length 4.
    EXPECT_EQ(SendToServer(ask, &net, 5000), 0);
    EXPECT_EQ(net.m_bExitSent, 0u);
    EXPECT_EQ(SendToServer(ask, &net, 4), 1);
    // The server sees only the two accepted requests. Their header words read 4, 0 even though the
    // buffers' first two bytes were never written, because SendToServer writes the length it is
    // given.
    EXPECT_EQ(Sent(), (std::vector<Bytes>{{4, 0, 51, 3}, {4, 0, 2, 10}}));
}

TEST_F(Sender, BuildersWriteTheirRequestsByteForByte) {
    EnterZone();
    me.m_PendingTarget[0] = 5;
    me.m_PendingTarget[2] = 6;
    // A tick value with four different bytes shows that the focus request and the ready time copy
    // the whole word.
    clock.SetTicks(0x01020304);
    EXPECT_NE(sender.SendExitAsk(), 0);
    // SendExitAsk set the exit guard; clearing it keeps the later category-2 requests from being
    // held.
    net.ClearExitGuard();
    EXPECT_NE(sender.SendLeaveZone(), 0);
    EXPECT_NE(sender.SendCancelExit(), 0);
    EXPECT_NE(sender.SendExitPossible(), 0);
    EXPECT_NE(sender.SendGameReady(), 0);
    EXPECT_NE(sender.SendChannelChat(u"hello", 3), 0);
    EXPECT_NE(sender.SendWhisper(u"Bob", u"hi you"), 0);
    // The name field holds 40 UTF-16 units (80 bytes), so this 45-character name is cut to 39
    // units followed by one zero unit.
    const std::u16string longName = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrs";  // 45
    EXPECT_NE(sender.SendWhisper(longName, u"x"), 0);
    EXPECT_NE(sender.SendFocusTarget(0x0A0B0C0D, 2), 0);
    Bytes raw = MakePacket(57, 11, {9});
    raw[0] = 5;
    // With length 0, the packet is sent at the length its own header word gives, 5 here.
    EXPECT_NE(sender.SendPacket(raw.data(), 0), 0);

    EXPECT_EQ(me.m_PendingTarget[0], 0u);
    EXPECT_EQ(me.m_PendingTarget[2], 0u);
    EXPECT_EQ(zone.m_FocusRequest.targetKey, 0x0A0B0C0Du);
    EXPECT_EQ(zone.m_FocusRequest.requestTime, 0x01020304u);
    EXPECT_EQ(zone.m_FocusRequest.timeOut, 2000u);
    EXPECT_EQ(zone.m_ReadyTime, 0x01020304u);
    EXPECT_TRUE(log.Has("[SPK_EXIT_RQ_ASK] Termination request"));
    EXPECT_TRUE(log.Has("[SKP_EXIT_RQ_CANCEL_EXIT] request exit cancel"));
    EXPECT_EQ(CapturedCount(log.Lines(), "[SPK_EXIT_RQ_POSSIBLE] request can be terminated"), 2u);

    // "Bob" is 3 units plus 37 zero units, 40 units in all. The whisper is then 4 + 80 + 2 + 12 =
    // 98 bytes for "hi you", and 88 bytes for "x".
    const Bytes whisperName = Cat({Utf16(u"Bob"), Bytes(37 * 2, 0)});
    const Bytes longField = Cat({Utf16(longName.substr(0, 39)), Bytes(2, 0)});
    // Channel chat is header, then the channel as 16 bits, then the unit count, then the text: 4 +
    // 2 + 2 + 10 = 18 for "hello". The focus request carries the key little-endian, then the mode
    // byte.
    const std::vector<Bytes> expected = {
        {5, 0, 2, 10, 0},
        {4, 0, 2, 41},
        {4, 0, 2, 43},
        {4, 0, 2, 45},
        {4, 0, 51, 3},
        Cat({{18, 0, 94, 21, 3, 0, 5, 0}, Utf16(u"hello")}),
        Cat({{98, 0, 94, 23}, whisperName, {6, 0}, Utf16(u"hi you")}),
        Cat({{88, 0, 94, 23}, longField, {1, 0}, Utf16(u"x")}),
        {9, 0, 53, 1, 0x0D, 0x0C, 0x0B, 0x0A, 2},
        {5, 0, 57, 11, 9},
    };
    ASSERT_EQ(whisperName.size(), 80u);
    EXPECT_EQ(Sent(), expected);
}

// 4 header bytes + 80 name bytes + 2 count bytes + 10 text bytes = 96.
TEST_F(Sender, AWhisperOfFiveCharactersToAThreeLetterNameIs96Bytes) {
    EXPECT_NE(sender.SendWhisper(u"Bob", u"hello"), 0);
    const std::vector<Bytes> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), 96u);
}

// SendStartGame sends 51/25 and then 51/3. In between, the action queues are emptied: the action
// keyed by the local player's net key is played out and the one keyed 7 is dropped.
TEST_F(Sender, StartGameFlushesTheQueuesBetweenItsTwoRequests) {
    RecordAll();
    EnterZone();
    clock.SetTicks(0x00ABCDEF);
    me.m_NetKey = 0x11223344;
    // The connection's socket is the server's: actions are offered straight to the playback.
    ASSERT_TRUE(Playback().OfferPacket(NewPacket(Timed(65, 2, 0x11223344, 9000))));
    ASSERT_TRUE(Playback().OfferPacket(NewPacket(Timed(65, 2, 7, 9000))));
    ASSERT_EQ(Playback().QueueCount(), 2u);
    EXPECT_NE(sender.SendStartGame(), 0);
    EXPECT_EQ(Playback().QueueCount(), 0u);
    // The local player's action was played out, the other's dropped.
    ASSERT_EQ(HandledPackets().size(), 1u);
    EXPECT_EQ(HandledPackets()[0].key, 0x11223344u);
    const size_t request = log.Lines().find("[Clt Net] Request Start Game");
    const size_t sync = log.Lines().find("[Clt Net] Character Server Sync");
    EXPECT_NE(request, std::string::npos);
    EXPECT_NE(sync, std::string::npos);
    EXPECT_LT(request, sync);
    // 51/25 carries the net key and then the tick count, both little-endian: 4 + 4 + 4 = 12 bytes.
    EXPECT_EQ(Sent(), (std::vector<Bytes>{{12, 0, 51, 25, 0x44, 0x33, 0x22, 0x11, 0xEF, 0xCD, 0xAB, 0x00},
                                          {4, 0, 51, 3}}));
    // Restores the fixture's key so later code sees the local player it expects.
    me.m_NetKey = kLocalKey;
}

TEST_F(Sender, NothingIsSentWithoutTextNetObjectOrReadiness) {
    EnterZone();
    EXPECT_EQ(sender.SendChannelChat(u"", 1), 0);
    EXPECT_EQ(sender.SendWhisper(u"Bob", u""), 0);
    EXPECT_EQ(sender.SendAdminCommand(u""), 0);
    // With m_bReady at 0, every builder below answers 0, and so does SendPacket given an explicit
    // length.
    sender.m_bReady = 0;
    EXPECT_EQ(sender.SendChannelChat(u"hi", 1), 0);
    EXPECT_EQ(sender.SendWhisper(u"Bob", u"hi"), 0);
    EXPECT_EQ(sender.SendFocusTarget(1, 1), 0);
    EXPECT_EQ(sender.SendGameReady(), 0);
    EXPECT_EQ(sender.SendStartGame(), 0);
    uint8_t packet[4] = {4, 0, 51, 3};
    EXPECT_EQ(sender.SendPacket(packet, 4), 0);
    EXPECT_TRUE(log.Has("[Clt Net] Request Start Game not sent"));
    sender.m_bReady = 1;
    sender.m_pCltNet = nullptr;
    EXPECT_EQ(sender.SendExitAsk(), 0);
    EXPECT_EQ(sender.SendCancelExit(), 0);
    EXPECT_EQ(sender.SendStartGame(), 0);
    EXPECT_EQ(sender.SendChannelChat(u"hi", 1), 0);
    sender.m_pCltNet = &net;
    // Without a game zone, only the focus request is refused.
    g_pGameZone = nullptr;
    EXPECT_EQ(sender.SendFocusTarget(1, 1), 0);  // only inside the game zone
    EXPECT_TRUE(Sent().empty());
}

TEST_F(Sender, AnOverLongRequestIsRefusedBeforeItTakesABuffer) {
    // Learn the ring's order, then see that the refused request took no buffer from it.
    uint8_t* ring[3] = {NextPacketBuffer(), NextPacketBuffer(), NextPacketBuffer()};
    // 8 header and field bytes + 2045 × 2 = 4098, two over the 4096 limit.
    EXPECT_EQ(sender.SendChannelChat(std::u16string(2045, u'x'), 1), 0);  // 8 + 4090 bytes
    EXPECT_TRUE(log.Has("[Clt Net] Request [Main = 94] [Sub = 21] refused: length 4098 outside 4..4096"));
    EXPECT_EQ(NextPacketBuffer(), ring[0]);
    // 8 + 2044 × 2 = 4096, the largest request the socket takes.
    EXPECT_NE(sender.SendChannelChat(std::u16string(2044, u'x'), 1), 0);  // exactly 4096
    const std::vector<Bytes> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), 4096u);
}

TEST_F(Sender, ARingFullOfOldBytesLeaksNoneIntoARequest) {
    for (int i = 0; i < 3; ++i) std::memset(NextPacketBuffer(), 0xAA, kPacketBufferBytes);
    // NextPacketBuffer zeroes what it hands out; fill the buffers again behind its back.
    uint8_t* ring[3] = {NextPacketBuffer(), NextPacketBuffer(), NextPacketBuffer()};
    // The whisper's name padding and the exit request's trailing byte must still arrive as zeros.
    // 90 = 4 + 80 + 2 + 4 for "Al" and "ok".
    for (uint8_t* b : ring) std::memset(b, 0xAA, kPacketBufferBytes);
    EXPECT_NE(sender.SendWhisper(u"Al", u"ok"), 0);
    EXPECT_NE(sender.SendExitAsk(), 0);
    const Bytes name = Cat({Utf16(u"Al"), Bytes(38 * 2, 0)});
    EXPECT_EQ(Sent(), (std::vector<Bytes>{Cat({{90, 0, 94, 23}, name, {2, 0}, Utf16(u"ok")}), {5, 0, 2, 10, 0}}));
}

// Records each command it is handed and reports success.
class RecordingAdmin : public QelAdminCmd {
public:
    int SendCommand(const MoString& text) override {
        commands.push_back(text);
        return 1;
    }
    std::vector<MoString> commands;
};

TEST_F(Sender, AdminCommandsGoThroughTheGmCommandObject) {
    // Without an installed command object the command is not sent and the answer is 0.
    EXPECT_EQ(sender.SendAdminCommand(u"/level 10"), 0);
    RecordingAdmin admin;
    QelAdminCmd::SetInstance(&admin);
    EXPECT_EQ(sender.SendAdminCommand(u"/level 10"), 1);
    // Uninstalled before the recorder leaves scope, so the global never points at a destroyed
    // object.
    QelAdminCmd::SetInstance(nullptr);
    EXPECT_EQ(admin.commands, std::vector<MoString>{u"/level 10"});
}

TEST_F(Sender, ClearingOtherActionQueuesNeedsTheLocalPlayer) {
    // Takes the local character away so the method meets a null player; it is restored afterwards
    // for the rest of the fixture.
    std::unique_ptr<QelMyCharacter> kept = game.TakeMyCharacter();
    sender.ClearOtherActionQueue();
    EXPECT_TRUE(log.Has("Null Pointer "));
    EXPECT_TRUE(log.Has("QelPacketSender::ClearOtherActionQueue"));
    EXPECT_TRUE(log.Has("79"));
    game.SetMyCharacter(std::move(kept));
    log.Reset();
    RecordAll();
    // An action keyed 7, not the local player's key, is one the method removes.
    ASSERT_TRUE(Playback().OfferPacket(NewPacket(Timed(65, 2, 7, 9000))));
    ASSERT_EQ(Playback().QueueCount(), 1u);
    sender.ClearOtherActionQueue();
    EXPECT_FALSE(log.Has("Null Pointer "));
    EXPECT_EQ(Playback().QueueCount(), 0u);
}

// Constructing a sender makes it the global instance, installs a crash notice and starts it ready;
// destroying it clears both globals.
TEST(QelPacketSenderInstance, IsTheGlobalSenderAndTheCrashNoticeWhileItLives) {
    EXPECT_EQ(QelPacketSender::Instance(), nullptr);
    {
        QelPacketSender sender;
        EXPECT_EQ(QelPacketSender::Instance(), &sender);
        EXPECT_NE(QelCrashHandler::GetCrashNotice(), nullptr);
        EXPECT_EQ(sender.m_bReady, 1);
    }
    EXPECT_EQ(QelPacketSender::Instance(), nullptr);
    EXPECT_EQ(QelCrashHandler::GetCrashNotice(), nullptr);
}

}  // namespace
