/*
 * Drives a QeSocket against a scripted test server. Each test builds a TestServerScript of what
 * the server accepts, expects, sends, gates or closes, and wraps it with a recording sink in a
 * ScriptedConnection. It then connects and checks three things: the packets popped from the
 * receive queue, the close reasons the sink recorded, and whether the script passed. Received
 * bytes are compared with Framed, the framing before the key stream. Some tests feed ReceiveBytes
 * directly, or stop and restart the I/O engine. Tests that fill the send chain shrink the system
 * send buffer and hold the server at a gate so chunks pile up.
 */
#include "common/network/QeSocket.h"

#include <gtest/gtest.h>

#include "common/network/QeIoBase.h"
#include "common/network/QeKeyStream.h"
#include "common/network/SocketTestSupport.h"
#include "support/TestServers.h"

namespace {

using namespace sockettest;

// Flags ride in the top three bits of header byte 1. For the 300-byte reply with flags 5, the
// length 304 is 0x130, so byte 0 is 0x30 and byte 1 is 0x01 | (5 << 5) = 0xA1. The received packet
// must match that byte for byte.
TEST(QeSocket, ExchangesPacketsWithFlagsAndTheKeyStream) {
    const Bytes hello = {1, 2, 3, 4, 5};
    const Bytes reply = Pattern(300, 1);
    TestServerScript script;
    script.Accept()
        .Expect(3, 10, hello)
        .Expect(3, 11, {})
        .Send(3, 20, reply, 5)
        .Send(3, 21, {9})
        .ExpectClosed();
    ScriptedConnection c(std::move(script));
    ASSERT_TRUE(c.Connect());
    // IsAlarmConnect is true from a successful connect until the close has completed, as the false
    // check after WaitClosed shows.
    EXPECT_TRUE(c.socket.IsAlarmConnect());
    EXPECT_EQ(c.sink.Connects(), 1);
    EXPECT_TRUE(SendRequest(c.socket, 3, 10, hello));
    EXPECT_TRUE(SendRequest(c.socket, 3, 11, {}));

    // TakePackets polls for up to its default ten seconds, so fewer than two results means the
    // server's packets never arrived whole.
    const std::vector<Bytes> got = TakePackets(c.socket, 2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], Framed(3, 20, reply, 5)) << "flags travel unchanged";
    EXPECT_EQ(got[1], Framed(3, 21, {9}));
    // With both packets taken the queue is empty, and PopRecvPacket returns null rather than
    // waiting.
    EXPECT_FALSE(c.socket.HasRecvPacket());
    EXPECT_EQ(c.socket.PopRecvPacket(), nullptr);

    // Close is the owner's orderly close: the sink hears exactly one kQeCloseOrderly, and the
    // socket keeps it as its CloseReason.
    c.socket.Close();
    ASSERT_TRUE(c.sink.WaitClosed());
    EXPECT_EQ(c.sink.Reasons(), std::vector<uint16_t>{kQeCloseOrderly});
    EXPECT_EQ(c.socket.CloseReason(), kQeCloseOrderly);
    EXPECT_FALSE(c.socket.IsAlarmConnect());
    EXPECT_TRUE(c.ServerPassed());
}

TEST(QeSocket, AFourBytePacketHasAnEmptyPayload) {
    TestServerScript script;
    // Send with no payload frames only the 4-byte header, the smallest length a packet may have.
    script.Accept().Send(7, 1).ExpectClosed();
    ScriptedConnection c(std::move(script));
    ASSERT_TRUE(c.Connect());
    const std::vector<Bytes> got = TakePackets(c.socket, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], Framed(7, 1, {}));
    c.socket.CloseForce(kQeCloseOrderly);
    EXPECT_TRUE(c.ServerPassed());
}

TEST(QeSocket, PacketQueueKeepsArrivalOrderAndCopiesWithSlack) {
    TestServerScript script;
    script.Accept();
    // Payload sizes step by 37, from 0 up to 19 * 37 = 703 bytes, each with its own Pattern seed,
    // so a packet that is reordered, merged or cut shows up in the size or byte checks.
    for (int i = 0; i < 20; ++i) script.Send(9, uint8_t(i), Pattern(size_t(i * 37), uint32_t(i)));
    script.ExpectClosed();
    ScriptedConnection c(std::move(script));
    ASSERT_TRUE(c.Connect());
    for (int i = 0; i < 20; ++i) {
        QePacket* p = nullptr;
        testsupport::PollUntil([&] { return (p = c.socket.PopRecvPacket()) != nullptr; });
        ASSERT_NE(p, nullptr) << i;
        EXPECT_EQ(p->SubId(), i);
        EXPECT_EQ(p->Category(), 9);
        ASSERT_EQ(p->Size(), 4u + uint32_t(i * 37));
        EXPECT_EQ(Bytes(p->Data(), p->Data() + p->Size()), Framed(9, uint8_t(i), Pattern(size_t(i * 37), uint32_t(i))));
        // Each queued packet carries kQePacketSlackBytes past its data. Slack unpoisons that area
        // only to read it, and the test expects it all zero.
        EXPECT_EQ(Slack(p), Bytes(kQePacketSlackBytes, 0)) << "zeroed slack";
        QePacket::Release(p);
    }
    c.socket.CloseForce(kQeCloseOrderly);
    EXPECT_TRUE(c.ServerPassed());
}

TEST(QeSocket, AHeaderSplitAcrossTwoReadsIsJoined) {
    const Bytes packet = Framed(5, 6, Pattern(40, 3));
    TestServerScript script;
    // The header arrives as two bytes, then one byte, then the rest, with delays between. The
    // socket must therefore keep a partial header across reads before it knows the length.
    script.Accept()
        .SendStream(Bytes(packet.begin(), packet.begin() + 2))
        .Delay(30)
        .SendStream(Bytes(packet.begin() + 2, packet.begin() + 3))
        .Delay(30)
        .SendStream(Bytes(packet.begin() + 3, packet.end()))
        .Send(5, 7, {1})
        .ExpectClosed();
    ScriptedConnection c(std::move(script));
    ASSERT_TRUE(c.Connect());
    const std::vector<Bytes> got = TakePackets(c.socket, 2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], packet);
    EXPECT_EQ(got[1], Framed(5, 7, {1})) << "the key stream runs on across the split";
    c.socket.CloseForce(kQeCloseOrderly);
    EXPECT_TRUE(c.ServerPassed());
}

// Each case sends a header's two length bytes, alone or followed by two more, and names the close
// reason the test expects. Lengths 3, 4097 and 0 all fall outside 4 to 4096.
struct BadHeaderCase {
    uint16_t length;
    bool wholeHeader;  // all 4 header bytes arrive at once
    uint16_t reason;
};
// The expected reason depends on how much of the header arrived. With only the length bytes it is
// kQeCloseBadLength; with the whole header it is kQeCloseBrokenStream.
const BadHeaderCase kBadHeaders[] = {
    {3, false, kQeCloseBadLength},     {4097, false, kQeCloseBadLength}, {0, false, kQeCloseBadLength},
    {3, true, kQeCloseBrokenStream},   {4097, true, kQeCloseBrokenStream},
};

TEST(QeSocket, AHeaderLengthOutsideTheLimitsCloses) {
    for (const BadHeaderCase& bad : kBadHeaders) {
        // The length goes low byte first, as Framed writes it: 4097 is 0x1001, sent as 0x01 then
        // 0x10.
        Bytes header = {uint8_t(bad.length), uint8_t(bad.length >> 8)};
        if (bad.wholeHeader) header.insert(header.end(), {3, 4});
        TestServerScript script;
        script.Accept().SendStream(header).ExpectClosed();
        ScriptedConnection c(std::move(script));
        ASSERT_TRUE(c.Connect());
        ASSERT_TRUE(c.sink.WaitClosed()) << bad.length;
        EXPECT_EQ(c.sink.Reasons(), std::vector<uint16_t>{bad.reason}) << bad.length << " " << bad.wholeHeader;
        // A rejected header must leave nothing in the receive queue.
        EXPECT_EQ(c.socket.PopRecvPacket(), nullptr);
        EXPECT_TRUE(c.ServerPassed()) << bad.length;
    }
}

TEST(QeSocket, PeerCloseAndResetHaveTheirReasons) {
    struct Case {
        bool reset;
        uint16_t reason;
    };
    // A peer close and a reset must each be reported once, with their own reason, and neither
    // counts as a close by the owner.
    for (const Case& k : {Case{false, kQeClosePeerClosed}, Case{true, kQeCloseReset}}) {
        TestServerScript script;
        script.Accept().Send(1, 1, {7});
        if (k.reset)
            script.Reset();
        else
            script.Close().ExpectClosed();
        ScriptedConnection c(std::move(script));
        ASSERT_TRUE(c.Connect());
        ASSERT_TRUE(c.sink.WaitClosed());
        EXPECT_EQ(c.sink.Reasons(), std::vector<uint16_t>{k.reason});
        EXPECT_EQ(c.socket.CloseReason(), k.reason);
        EXPECT_FALSE(c.socket.ClosedByOwner());
        // A reset may lose the packet sent before it, so only the peer-close case requires it.
        // TakePackets waits at most one second here.
        EXPECT_GE(TakePackets(c.socket, 1, 1000).size(), k.reset ? 0u : 1u) << "what came before the close stays";
        // Closing again reaches the sink no more.
        c.socket.CloseForce(kQeCloseOrderly);
        EXPECT_EQ(c.sink.Reasons().size(), 1u);
        EXPECT_TRUE(c.ServerPassed());
    }
}

// Each refusal is checked on a live connection: a send before connecting, a second Connect, a null
// buffer, and lengths 0, 3 and 4097 all return false. After CloseForce, sends are refused too.
TEST(QeSocket, RefusedRequestsReportFailure) {
    TestServerScript script;
    script.Accept().ExpectClosed();
    ScriptedConnection c(std::move(script));
    EXPECT_FALSE(SendRequest(c.socket, 1, 1, {})) << "not connected";
    ASSERT_TRUE(c.Connect());
    EXPECT_FALSE(c.socket.Connect()) << "already connected";
    EXPECT_FALSE(c.socket.SendNormal(nullptr, 4));
    // BuildRequest fills the thread's next request buffer. Because every length below is expected
    // to be refused, the same buffer serves all of them.
    uint8_t* p = BuildRequest(1, 1, {});
    EXPECT_FALSE(c.socket.SendNormal(p, 0));
    EXPECT_FALSE(c.socket.SendNormal(p, 3)) << "shorter than a header";
    EXPECT_FALSE(c.socket.SendNormal(p, 4097));
    c.socket.CloseForce(kQeCloseOrderly);
    EXPECT_FALSE(SendRequest(c.socket, 1, 1, {})) << "closed";
    EXPECT_TRUE(c.ServerPassed());
}

TEST(QeSocket, ConnectFailureLeavesTheSinkAlone) {
    // UnusedPort gives a port the test expects no server on, so Connect fails. A failed connect
    // must neither call OnConnected nor report a close.
    const uint16_t port = uint16_t(testsupport::UnusedPort());
    RecordingSink sink;
    QeSocket s;
    s.SetEventSink(&sink);
    EXPECT_FALSE(s.Connect(ScriptedTestServer::Address(), port));
    EXPECT_FALSE(s.IsConnected());
    EXPECT_EQ(sink.Connects(), 0);
    EXPECT_TRUE(sink.Reasons().empty());
}

TEST(QeSocket, SmallPacketsShareChunksAndArriveInOrder) {
    constexpr int kCount = 600;
    TestServerScript script;
    script.Accept().Gate(1);
    // Six hundred requests with payloads of 0 to 28 bytes are sent while the server waits at gate
    // 1. After the gate opens, the server expects them in order.
    for (int i = 0; i < kCount; ++i) script.Expect(4, uint8_t(i), Pattern(size_t(i % 29), uint32_t(i)));
    script.ExpectClosed();
    TestServerOptions options;
    // A small server receive buffer limits how much the gated server can take in, so the requests
    // queue up on the socket's side, where their chunks are counted.
    options.receiveBufferBytes = 4096;
    ScriptedConnection c(std::move(script), options);
    ASSERT_TRUE(c.Connect());
    for (int i = 0; i < kCount; ++i) ASSERT_TRUE(SendRequest(c.socket, 4, uint8_t(i), Pattern(size_t(i % 29), uint32_t(i))));
    // About 10 KB of small packets fit in 3072-byte batches: a handful of chunks, far
    // from one per packet.
    EXPECT_LE(c.socket.SendChunkCount(), 6u);
    c.server.OpenGate(1);
    // Close with data still queued must deliver every request before the orderly close, which the
    // script's expectations confirm.
    c.socket.Close();
    ASSERT_TRUE(c.sink.WaitClosed());
    EXPECT_EQ(c.sink.Reasons(), std::vector<uint16_t>{kQeCloseOrderly});
    EXPECT_TRUE(c.ServerPassed());
}

// Sends 4096-byte packets until the chain holds `chunks` chunks (the peer does not read),
// or until a send is refused; returns the packets taken. The system's own send buffer is
// made small first, so the chain backs up after a few packets.
int FillChain(QeSocket& s, uint32_t chunks, bool stopAtRefusal) {
    plat::SetSockOpt(s.Handle(), plat::kSolSocket, plat::kSoSndBuf, 4096);
    int sent = 0;
    // The 100000 cap bounds the loop in case neither stop condition is ever reached.
    for (int i = 0; i < 100000; ++i) {
        // With stopAtRefusal the chunk count is ignored, and sending runs until SendNormal
        // refuses.
        if (!stopAtRefusal && s.SendChunkCount() >= chunks) break;
        // Each packet is 4 + 4092 = 4096 bytes, the largest allowed. The first three payload bytes
        // carry i, so the server's copies can be matched one by one.
        Bytes payload = Pattern(4092, uint32_t(i));
        payload[0] = uint8_t(i);
        payload[1] = uint8_t(i >> 8);
        payload[2] = uint8_t(i >> 16);
        if (!SendRequest(s, 6, 1, payload)) break;
        ++sent;
    }
    return sent;
}

TEST(QeSocket, TheSixtyFifthChunkCloses) {
    TestServerScript script;
    script.Accept().Gate(1);
    TestServerOptions options;
    options.receiveBufferBytes = 4096;
    ScriptedConnection c(std::move(script), options);
    ASSERT_TRUE(c.Connect());
    // Passing 0 chunks with stopAtRefusal sends until a send is refused. The test expects that
    // refusal to come from the socket closing itself with kQeCloseTooManyChunks, after which sends
    // stay refused.
    FillChain(c.socket, 0, true);
    ASSERT_TRUE(c.sink.WaitClosed());
    EXPECT_EQ(c.sink.Reasons(), std::vector<uint16_t>{kQeCloseTooManyChunks});
    EXPECT_FALSE(SendRequest(c.socket, 6, 1, {}));
    c.server.OpenGate(1);
    EXPECT_TRUE(c.ServerPassed());
}

TEST(QeSocket, CloseWithQueuedDataFlushesThenReportsOrderly) {
    TestServerScript script;
    script.Accept().Gate(1).ReadUntilClosed();
    TestServerOptions options;
    options.receiveBufferBytes = 4096;
    ScriptedConnection c(std::move(script), options);
    ASSERT_TRUE(c.Connect());
    // Sending stops once at least 8 chunks are queued. The number of packets taken is kept so the
    // server's received list can be checked against it.
    const int sent = FillChain(c.socket, 8, false);
    ASSERT_GE(c.socket.SendChunkCount(), 8u);
    // After Close with data queued, the connection keeps draining: sends are refused, but the sink
    // hears nothing until the gate opens and the chain empties.
    c.socket.Close();
    EXPECT_FALSE(SendRequest(c.socket, 6, 2, {})) << "closing: refused";
    EXPECT_TRUE(c.socket.IsAlarmConnect()) << "still draining";
    EXPECT_TRUE(c.sink.Reasons().empty());
    c.server.OpenGate(1);
    ASSERT_TRUE(c.sink.WaitClosed());
    EXPECT_EQ(c.sink.Reasons(), std::vector<uint16_t>{kQeCloseOrderly});
    ASSERT_TRUE(c.ServerPassed());
    const std::vector<TestServerPacket> got = c.server.Received();
    ASSERT_EQ(int(got.size()), sent);
    // The payloads are rebuilt exactly as FillChain made them, index in the first three bytes, so
    // both order and content are checked.
    for (int i = 0; i < sent; ++i) {
        Bytes payload = Pattern(4092, uint32_t(i));
        payload[0] = uint8_t(i);
        payload[1] = uint8_t(i >> 8);
        payload[2] = uint8_t(i >> 16);
        ASSERT_EQ(got[size_t(i)].bytes, Framed(6, 1, payload)) << i;
    }
}

TEST(QeSocket, ReconnectStartsFromClearedState) {
    // The first connection ends with half a header received, chunks queued and a close
    // after sending asked for.
    TestServerScript script;
    // The server resets after the gate instead of reading, so the queued chunks never go out, and
    // the close reason is kQeCloseReset rather than orderly.
    script.Accept().SendStream({10, 0}).Gate(1).Reset();
    script.Accept().Expect(2, 1, {0x55}).Send(2, 2, {0x66}).ExpectClosed();
    TestServerOptions options;
    options.receiveBufferBytes = 4096;
    ScriptedConnection c(std::move(script), options);
    ASSERT_TRUE(c.Connect());
    FillChain(c.socket, 8, false);
    c.socket.Close();  // closing after the queued data, which never goes
    c.server.OpenGate(1);
    ASSERT_TRUE(c.sink.WaitClosed());
    EXPECT_EQ(c.sink.Reasons(), std::vector<uint16_t>{kQeCloseReset});
    // Rearm resets the sink's closed event so that the later WaitClosed waits for the second
    // close. The recorded reasons are not cleared, hence the two-entry list at the end.
    c.sink.Rearm();

    // A fresh Connect must clear the stored close reason, the send chain, the pending close and
    // the half-read header. The second connection's packets are expected to show no trace of them.
    ASSERT_TRUE(c.Connect());
    EXPECT_EQ(c.socket.CloseReason(), kQeCloseReasonNone);
    EXPECT_EQ(c.socket.SendChunkCount(), 0u);
    EXPECT_TRUE(SendRequest(c.socket, 2, 1, {0x55})) << "close-after-send of the old connection is gone";
    const std::vector<Bytes> got = TakePackets(c.socket, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], Framed(2, 2, {0x66})) << "both key positions restart at 200";
    c.socket.Close();
    ASSERT_TRUE(c.sink.WaitClosed());
    EXPECT_EQ(c.sink.Reasons(), (std::vector<uint16_t>{kQeCloseReset, kQeCloseOrderly}));
    EXPECT_EQ(c.sink.Connects(), 2);
    EXPECT_TRUE(c.ServerPassed());
}

// The engine is stopped while a connection has a receive pending. A new connection must then start
// it again and exchange packets normally.
TEST(QeSocket, EngineShutsDownWithIoPendingAndStartsAgain) {
    QeIoBase::Shutdown();
    QeIoBase::Shutdown();  // nothing runs: nothing to do
    EXPECT_FALSE(QeIoBase::IsStarted());
    {
        TestServerScript script;
        script.Accept().Gate(1);
        ScriptedConnection c(std::move(script));
        ASSERT_TRUE(c.Connect());
        EXPECT_TRUE(QeIoBase::IsStarted());
        for (int i = 0; i < 5; ++i) QeIoBase::PostWakeUp();
        QeIoBase::Shutdown();  // a receive is pending on the connection
        EXPECT_FALSE(QeIoBase::IsStarted());
        // Even with the engine stopped, CloseForce still reaches the sink once with
        // kQeCloseOrderly.
        c.socket.CloseForce(kQeCloseOrderly);
        EXPECT_EQ(c.sink.Reasons(), std::vector<uint16_t>{kQeCloseOrderly});
        c.server.OpenGate(1);
        EXPECT_TRUE(c.ServerPassed());
    }
    TestServerScript script;
    script.Accept().Expect(1, 2, {3}).Send(1, 3, {4}).ExpectClosed();
    ScriptedConnection c(std::move(script));
    ASSERT_TRUE(c.Connect()) << "the next bind starts the engine again";
    for (int i = 0; i < 5; ++i) QeIoBase::PostWakeUp();  // wake-ups end no worker
    EXPECT_TRUE(SendRequest(c.socket, 1, 2, {3}));
    EXPECT_EQ(TakePackets(c.socket, 1).size(), 1u);
    c.socket.Close();
    EXPECT_TRUE(c.ServerPassed());
}

TEST(QeSocket, DeletingASocketWithIoPendingIsSafe) {
    for (int round = 0; round < 20; ++round) {
        TestServerScript script;
        script.Accept();
        for (int i = 0; i < 50; ++i) script.Send(1, 1, Pattern(1000, uint32_t(i)));
        ScriptedTestServer server(std::move(script));
        ASSERT_TRUE(server.Start());
        auto* s = new QeSocket;
        ASSERT_TRUE(s->Connect(ScriptedTestServer::Address(), server.Port()));
        // Send results are ignored on purpose: the aim is to leave these sends and the server's 50
        // packets in flight when the socket is deleted, twenty rounds over.
        for (int i = 0; i < 20; ++i) SendRequest(*s, 1, 1, Pattern(2000, uint32_t(i)));
        delete s;  // completions still on their way find no socket
        server.Stop();
    }
}

TEST(QeSocket, NamesAndReasonsAreTheOwners) {
    QeSocket s;
    s.SetName(std::string(100, 'n').c_str());
    // A 100-character name comes back cut to 63 characters.
    EXPECT_EQ(std::string(s.Name()), std::string(63, 'n'));
    EXPECT_EQ(s.CloseReason(), kQeCloseReasonNone);
    // SetCloseReason stores a value outside the named reasons. CloseForce on an unconnected socket
    // leaves that value unchanged.
    s.SetCloseReason(235);
    EXPECT_EQ(s.CloseReason(), 235u);
    s.CloseForce(kQeCloseOrderly);  // not connected: nothing
    EXPECT_EQ(s.CloseReason(), 235u);
}

TEST(QeSocket, TheOwnersCloseIsMarkedWhateverReasonWasStored) {
    TestServerScript script;
    script.Accept().ExpectClosed();
    ScriptedConnection c(std::move(script));
    ASSERT_TRUE(c.Connect());
    EXPECT_FALSE(c.socket.ClosedByOwner());
    // An exit code stored before the owner closes stays the recorded reason.
    c.socket.SetCloseReason(236);
    // CloseForce passes kQeCloseOrderly, yet the sink receives the stored 236, and ClosedByOwner
    // becomes true either way.
    c.socket.CloseForce(kQeCloseOrderly);
    EXPECT_EQ(c.sink.Reasons(), std::vector<uint16_t>{236});
    EXPECT_TRUE(c.socket.ClosedByOwner());
    EXPECT_TRUE(c.ServerPassed());
}

TEST(QeSocket, BytesFromElsewhereAreSplitLikeReceivedOnes) {
    // Four packets make a 14 + 6 + 4096 + 7 = 4123-byte stream, enciphered once from
    // kQeKeyStreamStart. They include an empty one with flags 2 and one at the 4096-byte maximum.
    const std::vector<Bytes> packets = {Framed(1, 2, Pattern(10, 1)), Framed(3, 4, {}, 2), Framed(5, 6, Pattern(4092, 2)),
                                        Framed(7, 8, Pattern(3, 3))};
    Bytes stream;
    for (const Bytes& p : packets) stream.insert(stream.end(), p.begin(), p.end());
    uint8_t position = kQeKeyStreamStart;
    QeApplyKeyStream(stream.data(), stream.size(), QeSocketKeyTable(), &position);
    // Chunks of 1 and 3 bytes split every header, while 5000 exceeds the 4123-byte stream and
    // delivers it in one call. Each pass uses a new socket, so deciphering starts over.
    for (const size_t chunk : {size_t(1), size_t(3), size_t(5000)}) {
        QeSocket s;
        for (size_t at = 0; at < stream.size(); at += chunk)
            ASSERT_TRUE(s.ReceiveBytes(stream.data() + at, uint32_t(std::min(chunk, stream.size() - at)))) << chunk;
        for (const Bytes& expected : packets) {
            QePacket* p = s.PopRecvPacket();
            ASSERT_NE(p, nullptr) << chunk;
            EXPECT_EQ(Bytes(p->Data(), p->Data() + p->Size()), expected) << chunk;
            QePacket::Release(p);
        }
        EXPECT_FALSE(s.HasRecvPacket());
    }
    // A header length below 4 breaks the stream.
    QeSocket s;
    // Length 2 is below the 4-byte minimum, so ReceiveBytes must return false and queue nothing.
    Bytes broken = {2, 0, 1, 1};
    position = kQeKeyStreamStart;
    QeApplyKeyStream(broken.data(), broken.size(), QeSocketKeyTable(), &position);
    EXPECT_FALSE(s.ReceiveBytes(broken.data(), uint32_t(broken.size())));
    EXPECT_FALSE(s.HasRecvPacket());
}

TEST(QeSocket, ASendNowGoesOutInOrderBetweenQueuedPackets) {
    TestServerScript script;
    script.Accept().Expect(9, 1, {1}).Expect(67, 32).Expect(9, 2, {2}).ExpectClosed();
    ScriptedConnection c(std::move(script));
    ASSERT_TRUE(c.Connect());
    ASSERT_TRUE(SendRequest(c.socket, 9, 1, {1}));
    // Once the chain has drained the packet goes straight out.
    ASSERT_TRUE(testsupport::PollUntil([&] { return c.socket.SendChunkCount() == 0; }));
    // The notice is laid out like BuildRequest's output: header word 0, then category 67 and
    // sub-id 32. This matches the script's Expect(67, 32) between the two queued packets.
    const uint8_t notice[4] = {0, 0, 67, 32};
    // The worker that emptied the chain may still hold the send lock for a moment, and the
    // send for fault handlers waits for no lock: it is tried until it goes.
    EXPECT_TRUE(testsupport::PollUntil([&] { return c.socket.TrySendNow(notice, 4); }));
    ASSERT_TRUE(SendRequest(c.socket, 9, 2, {2}));
    // Too long for it, or on a closed socket: refused.
    const Bytes big(QeSocket::kTrySendNowMaxBytes + 1, 0);
    EXPECT_FALSE(c.socket.TrySendNow(big.data(), uint16_t(big.size())));
    c.socket.Close();
    ASSERT_TRUE(c.sink.WaitClosed());
    EXPECT_FALSE(c.socket.TrySendNow(notice, 4));
    EXPECT_TRUE(c.ServerPassed());
}

}  // namespace
