// The client network object: construction, the dispatcher's category table, the receive
// loop and its drain, and the release of every packet on every road.
#include "game/network/QelCltNet.h"

#include <gtest/gtest.h>

#include "common/crypto/QeCipher.h"
#include "common/crypto/QePlainCipher.h"
#include "common/crypto/QeRsaCipher.h"
#include "common/crypto/QeTeaCipher.h"
#include "common/crypto/QeXorCipher.h"
#include "game/network/NetTestSupport.h"

namespace {

using namespace nettest;

// One net is built per configured cipher name. The match is exact, so capital "XOR" and the empty
// name both give the plain cipher.
TEST(QelCltNetObject, StartsWithUnsetGreetingVersionAndTheConfiguredCipher) {
    struct CipherCase {
        const char* name;
        bool (*isKind)(QeCipher*);
    };
    const CipherCase cases[] = {
        {"xor", [](QeCipher* c) { return dynamic_cast<QeXorCipher*>(c) != nullptr; }},
        {"tea", [](QeCipher* c) { return dynamic_cast<QeTeaCipher*>(c) != nullptr; }},
        {"rsa", [](QeCipher* c) { return dynamic_cast<QeRsaCipher*>(c) != nullptr; }},
        {"XOR", [](QeCipher* c) { return dynamic_cast<QePlainCipher*>(c) != nullptr; }},
        {"", [](QeCipher* c) { return dynamic_cast<QePlainCipher*>(c) != nullptr; }},
    };
    // The process-wide configured name is saved here and restored after the loop, so other tests
    // build their cipher as before.
    const std::string configured = QeCipher::ConfiguredName();
    for (const CipherCase& c : cases) {
        QeCipher::SetConfiguredName(c.name);
        QelCltNet net;
        EXPECT_TRUE(c.isKind(net.m_pCipher)) << c.name;
        EXPECT_EQ(net.GetHeloVersion(), 0xFFFFFFFFFFFFFFFFull);
        EXPECT_EQ(net.m_ForwardCount, 0u);
        EXPECT_EQ(net.m_ConnectState, 0u);
        EXPECT_EQ(net.GetSocket(), nullptr);
        ASSERT_NE(net.m_pActionQueueMgr, nullptr);
        // The greeting version stays all ones until SetHeloVersion fills it.
        net.SetHeloVersion();
        EXPECT_EQ(net.GetHeloVersion(), 0x0102000107151257ull);
    }
    QeCipher::SetConfiguredName(configured.c_str());
}

class Dispatch : public NetTest {};

// Category 1 reaches the recorder whether or not a zone is set, and 62 only inside a zone.
// Category 200 reaches the zone's own handler, and only inside a zone. Categories 5 and 52 reach
// nothing.
TEST_F(Dispatch, CategoriesReachTheirHandlerOrAreDroppedSilently) {
    // 1 and 62 stand for built handlers; 52 is a table category whose handler is not built.
    net.SetCategoryHandler(1, &RecordHandler);
    net.SetCategoryHandler(62, &RecordHandler);
    struct Case {
        uint8_t category;
        bool zone;
        bool handled;      // by the recording handler
        bool zoneHandled;  // by the zone's own handler
    };
    const Case cases[] = {
        {1, false, true, false},   {1, true, true, false},    {62, false, false, false}, {62, true, true, false},
        {200, false, false, false}, {200, true, false, true}, {5, false, false, false},   {5, true, false, false},
        {52, true, false, false},
    };
    for (const Case& c : cases) {
        HandledPackets().clear();
        zone.zonePackets.clear();
        g_pGameZone = c.zone ? &zone : nullptr;
        QePacket* p = NewPacket(MakePacket(c.category, 7, Bytes(40, 0)));
        // DispatchPacket returns 1 for any packet it is given, whether handled or dropped, and 0
        // only for null.
        EXPECT_EQ(net.DispatchPacket(p), 1);
        // DispatchPacket is called directly here, so the test releases each packet itself.
        QePacket::Release(p);
        EXPECT_EQ(HandledPackets().size(), c.handled ? 1u : 0u) << int(c.category) << " zone " << c.zone;
        EXPECT_EQ(zone.zonePackets.size(), c.zoneHandled ? 1u : 0u) << int(c.category) << " zone " << c.zone;
    }
    EXPECT_EQ(net.DispatchPacket(nullptr), 0);
    // Drops of these kinds write nothing.
    EXPECT_FALSE(log.Has("[Clt Net]"));
}

// An unlisted category 5 between two category 1 packets is dropped without ending ProcessRecv.
// Both neighbours are handled in order, and the socket ends empty.
TEST_F(Dispatch, AnUnlistedCategoryIsDroppedAndTheLoopGoesOn) {
    net.SetCategoryHandler(1, &RecordHandler);
    Receive(MakePacket(1, 1, {}));
    Receive(MakePacket(5, 1, {}));
    Receive(MakePacket(1, 2, {}));
    net.ProcessRecv();
    ASSERT_EQ(HandledPackets().size(), 2u);
    EXPECT_EQ(HandledPackets()[0].subId, 1);
    EXPECT_EQ(HandledPackets()[1].subId, 2);
    EXPECT_FALSE(socket.HasRecvPacket());
    // LeftOver counts packets not yet released, so 0 means the dropped packet was released too.
    EXPECT_EQ(LeftOver(), 0);
}

// The untimed packet is handled at once and stamped with the clock's tick. The timed one is held
// by the playback for a later frame.
TEST_F(Dispatch, StampsTheLastReceiveTimeForPacketsFromTheSocketAndFromThePlayback) {
    RecordAll();
    EnterZone();
    clock.SetTicks(200000);
    Receive(MakePacket(1, 1, {}));
    Receive(Timed(65, 2, 7, 5000));
    net.ProcessRecv();
    ASSERT_EQ(HandledPackets().size(), 1u);
    EXPECT_EQ(HandledPackets()[0].receivedAt, 200000u);
    EXPECT_EQ(g_LastRecvPacketTime, 200000u);

    // The newest tick leads by the latency: the queued packet plays in this frame.
    clock.SetTicks(200010);
    // The packet at tick 5500 puts the newest tick 500 ahead of the queued 5000. That lets 5000
    // play now, stamped with the current clock, 200010.
    Receive(Timed(65, 2, 7, 5500));
    net.ProcessRecv();
    ASSERT_EQ(HandledPackets().size(), 2u);
    EXPECT_EQ(HandledPackets()[1].tick, 5000u);
    EXPECT_EQ(HandledPackets()[1].receivedAt, 200010u);
    EXPECT_EQ(g_LastRecvPacketTime, 200010u);
}

// A handler that stops the loop the way the connection sequence does.
bool ClearSocketHandler(QelCltNet& net, const QelPacketView& p) {
    // Records the packet first, so the test can count that exactly one packet was handled before
    // the loop stopped.
    RecordHandler(net, p);
    net.ClearSocket();
    return true;
}

bool ShutDownHandler(QelCltNet& net, const QelPacketView& p) {
    RecordHandler(net, p);
    QelGame::Instance()->SetShuttingDown(true);
    return true;
}

TEST_F(Dispatch, AStoppedLoopReturnsAtOnceWithoutThePlaybackSteps) {
    // Both ways of stopping are checked: clearing the socket and shutting the game down. Each runs
    // on a fresh net and socket, leaving the fixture's net untouched.
    for (const QelCltNet::Handler stop : {&ClearSocketHandler, &ShutDownHandler}) {
        QeSocket fresh;
        QelCltNet other;
        other.SetSocket(&fresh);
        other.SetCategoryHandler(1, stop);
        other.SetCategoryHandler(2, &RecordHandler);
        HandledPackets().clear();
        // The shutting-down flag is set on the shared game, so it is cleared before each case and
        // again after the loop.
        game.SetShuttingDown(false);
        netreplay::ReplayStream feed;
        // Enough lead for the jitter buffer to start playing, were it stepped.
        ASSERT_TRUE(feed.Push(fresh, Timed(65, 2, 7, 5000)));
        ASSERT_TRUE(feed.Push(fresh, Timed(65, 2, 7, 6000)));
        ASSERT_TRUE(feed.Push(fresh, MakePacket(1, 1, {})));
        ASSERT_TRUE(feed.Push(fresh, MakePacket(2, 1, {})));
        // ProcessRecv still returns true. Only the category 1 packet was handled, the playback
        // never started, and the category 2 packet stays on the socket.
        EXPECT_TRUE(other.ProcessRecv());
        EXPECT_EQ(HandledPackets().size(), 1u);
        EXPECT_FALSE(other.m_pActionQueueMgr->IsPlaying());
        EXPECT_TRUE(fresh.HasRecvPacket());
        other.ClearSocket();
    }
    game.SetShuttingDown(false);
}

TEST_F(Dispatch, AnEmptyQueueRunsTheJitterBufferThenTheQueuesOnce) {
    RecordAll();
    EnterZone();
    Receive(Timed(65, 2, 7, 5000));
    net.ProcessRecv();  // the first frame only records the clock
    EXPECT_TRUE(HandledPackets().empty());
    // The buffer fills in this frame; the packet plays in the same frame only when the
    // queues run after the jitter buffer.
    clock.Advance(10);
    Receive(Timed(65, 2, 7, 5500));
    net.ProcessRecv();
    ASSERT_EQ(HandledPackets().size(), 1u);
    EXPECT_EQ(HandledPackets()[0].tick, 5000u);
    // A third frame with nothing new plays nothing more, so the queued packet plays only once.
    net.ProcessRecv();
    EXPECT_EQ(HandledPackets().size(), 1u);
}

// ProcessRecvLocked drains every queued packet in one call. The tick-base packet sets the
// playback's base tick to 0x03040000 instead of reaching a handler, so three of the four are
// handled.
TEST_F(Dispatch, TheDrainBeforeACloseDispatchesEveryQueuedPacketInOrder) {
    RecordAll();
    Receive(MakePacket(2, 12, Bytes(4, 0)));
    Receive(MakePacket(94, 1, {}));
    Receive(MakePacket(3, 4, Bytes(10, 0), 3));  // a tick base: consumed, never a category
    Receive(MakePacket(11, 255, Bytes(4, 0)));
    EXPECT_TRUE(net.ProcessRecvLocked());
    ASSERT_EQ(HandledPackets().size(), 3u);
    EXPECT_EQ(HandledPackets()[0].category, 2);
    EXPECT_EQ(HandledPackets()[0].subId, 12);
    EXPECT_EQ(HandledPackets()[1].category, 94);
    EXPECT_EQ(HandledPackets()[2].category, 11);
    EXPECT_EQ(Playback().BaseTick(), 0x03040000u);
    EXPECT_FALSE(socket.HasRecvPacket());
    EXPECT_EQ(LeftOver(), 0);
}

// Every road a packet can take ends with exactly one release.
TEST_F(Dispatch, EveryPacketIsReleasedExactlyOnceOnEveryRoad) {
    // Each road gives the packets fed in and the frames run. The clock advances 100 ticks after
    // each frame, so queued packets get their chance to play.
    struct Road {
        const char* name;
        std::vector<Bytes> packets;
        int frames;
    };
    Bytes walkStart(9, 0);
    walkStart[0] = 0;
    const Road roads[] = {
        {"dispatched", {MakePacket(1, 1, {})}, 1},
        {"dropped short", {Timed(52, 3, 7, 5000, Bytes(2, 0))}, 1},
        {"tick base", {MakePacket(0, 0, Bytes(4, 0), 3)}, 1},
        {"queued and played", {Timed(65, 2, 7, 5000), Timed(65, 2, 7, 5600)}, 8},
        {"compact expanded and played",
         {MakePacket(0, 0, {0xE8, 0x03}, 3), MakePacket(65, 2, {7, 0, 0, 0, 0xFF}, 2), Timed(65, 2, 7, 1600)},
         8},
        {"stop cancelled by a start", {Timed(52, 6, 7, 5000), Timed(52, 3, 7, 5000, walkStart)}, 1},
        {"left in a queue", {Timed(65, 2, 9, 9000)}, 1},
    };
    // RecordAll and EnterZone are applied once on the fixture and hold for every road.
    RecordAll();
    EnterZone();
    for (const Road& road : roads) {
        {
            // The socket and net live in an inner block and are destroyed before LeftOver is read.
            // Packets still queued at teardown must therefore have been released as well.
            QeSocket s;
            QelCltNet n;
            // Every category except 200 gets the recorder, so 200 keeps its route to the zone
            // while all others are recorded.
            for (int c = 0; c < 256; ++c)
                if (c != 200) n.SetCategoryHandler(uint8_t(c), &RecordHandler);
            n.SetSocket(&s);
            netreplay::ReplayStream feed;
            for (const Bytes& b : road.packets) ASSERT_TRUE(feed.Push(s, b)) << road.name;
            for (int f = 0; f < road.frames; ++f) {
                n.ProcessRecv();
                clock.Advance(100);
            }
            n.ClearSocket();
        }
        EXPECT_EQ(LeftOver(), 0) << road.name;
    }
}

}  // namespace
