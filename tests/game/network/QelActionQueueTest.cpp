// The received-action playback with a driven clock, recording handlers and the recording
// zone and characters of the replay tool.
#include "game/network/QelActionQueueMgr.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/QelDebugTrace.h"
#include "game/network/NetTestSupport.h"

namespace {

using namespace nettest;
using netreplay::RecordingCharacter;

// A function-local static, so the one list outlives each fixture and collects every trace line
// formatted while the hook is installed; the fixture clears it before each test, and some tests
// clear it again before the step they check.
std::vector<std::string>& Traces() {
    static std::vector<std::string> lines;
    return lines;
}

// Each trace call is formatted with its arguments by plat::VFormatToStringA and appended whole, so
// a test compares complete lines, newline included.
void TraceHook(const char* format, std::span<const plat::FormatArg> args) {
    Traces().push_back(plat::VFormatToStringA(format, args));
}

class ActionPlayback : public NetTest {
protected:
    // Zone entry runs before the trace list is cleared, so lines traced during setup are never
    // counted; the previous hook is kept for the destructor.
    ActionPlayback() {
        RecordAll();
        EnterZone();
        Traces().clear();
        previousTrace_ = SetQelDebugTraceHook(&TraceHook);
    }
    // Puts the earlier hook back so tests outside this fixture no longer write into the shared
    // list.
    ~ActionPlayback() override { SetQelDebugTraceHook(previousTrace_); }

    // One frame of the receive loop after `ms` milliseconds, with these packets arriving.
    void Frame(uint32_t ms, const std::vector<Bytes>& packets = {}) {
        // The clock moves first, so the packets arrive at the new time, and only then does the
        // receive loop run over them.
        clock.Advance(ms);
        for (const Bytes& p : packets) Receive(p);
        net.ProcessRecv();
    }
    // Offers a packet made here directly; true when the playback took it.
    bool Offer(const Bytes& bytes) { return Playback().OfferPacket(NewPacket(bytes)); }
    // Ticks of the handled packets in the order they were handled, for comparing a whole playback
    // sequence at once.
    std::vector<uint32_t> HandledTicks() const {
        std::vector<uint32_t> ticks;
        for (const Handled& h : HandledPackets()) ticks.push_back(h.tick);
        return ticks;
    }

private:
    QelDebugTraceHook previousTrace_ = nullptr;
};

// A packet without playback flags is refused, and the caller keeps it and must release it. A
// flags-3 packet only sets the base tick: category 0x12 and sub-id 0x34 form the high half and the
// little-endian payload 0x5678 the low half, giving 0x12345678.
TEST_F(ActionPlayback, OrdinaryPacketsAreNeverQueuedAndTickBasesNeverDispatched) {
    QePacket* ordinary = NewPacket(MakePacket(65, 2, Bytes(8, 0)));
    EXPECT_FALSE(Playback().OfferPacket(ordinary));
    QePacket::Release(ordinary);
    EXPECT_TRUE(Offer(MakePacket(0x12, 0x34, {0x78, 0x56}, 3)));
    EXPECT_EQ(Playback().BaseTick(), 0x12345678u);
    EXPECT_EQ(Playback().QueueCount(), 0u);
    EXPECT_TRUE(Playback().IsFirstTickPending());
    EXPECT_TRUE(HandledPackets().empty());
    EXPECT_EQ(LeftOver(), 0);
}

// In flags 2 the one-byte field 0xFF becomes the four-byte tick 999 against base 1000, so the
// played copy is three bytes longer, has flags 1, and keeps key 7 and the trailing bytes 0xAB 0xCD
// at 12 and 13.
TEST_F(ActionPlayback, ACompactPacketBecomesATimedOneThreeBytesLongerInABufferOfItsOwn) {
    EXPECT_TRUE(Offer(MakePacket(0, 0, {0xE8, 0x03}, 3)));  // base 1000
    const Bytes compact = MakePacket(65, 2, {7, 0, 0, 0, 0xFF, 0xAB, 0xCD}, 2);
    QePacket* received = NewPacket(compact);
    // The extra reference keeps the packet alive after the playback lets go, so the count falling
    // back to 1 shows the playback released its own reference.
    received->AddRef();
    EXPECT_TRUE(Playback().OfferPacket(received));
    // The playback let go of the received packet and left its bytes as they were.
    EXPECT_EQ(received->m_nRef, 1);
    EXPECT_EQ(Bytes(received->Data(), received->Data() + received->Size()), compact);
    QePacket::Release(received);

    const QelActionQueue* queue = Playback().FindQueue(7);
    ASSERT_NE(queue, nullptr);
    ASSERT_EQ(queue->m_OtherQueue.size(), 1u);
    const QelPacketView played(*queue->m_OtherQueue.front().packet);
    EXPECT_EQ(played.Flags(), 1);
    EXPECT_EQ(played.Length(), compact.size() + 3);
    EXPECT_EQ(played.U32(4), 7u);
    EXPECT_EQ(played.U32(8), 999u);
    EXPECT_EQ(played.U8(12), 0xAB);
    EXPECT_EQ(played.U8(13), 0xCD);
    EXPECT_EQ(queue->m_OtherQueue.front().tick, 999u);
}

// The reset makes the playback buffer from scratch. A lead of 349 ms is not enough and a lead of
// 350 ms is, so buffering ends exactly when the newest tick is 350 ms past the first one; the
// start tick stays at that first tick, 5000.
TEST_F(ActionPlayback, BufferingEndsWhenTheNewestTickLeadsByTheLatency) {
    Playback().ResetJitterBuffer();
    Frame(10, {Timed(65, 2, 7, 5000)});
    EXPECT_EQ(Playback().StartTick(), 5000u);
    EXPECT_EQ(Playback().EndTick(), 5000u);
    Frame(10, {Timed(65, 2, 7, 5349)});
    EXPECT_FALSE(Playback().IsPlaying());
    Frame(10, {Timed(65, 2, 7, 5350)});
    EXPECT_TRUE(Playback().IsPlaying());
    EXPECT_EQ(Playback().StartTick(), 5000u);
    ASSERT_EQ(Traces().size(), 1u);
    EXPECT_EQ(Traces()[0], "BUFFERING.. Ok\n");
    // The clock then follows the platform clock from 5000.
    Frame(30);
    EXPECT_EQ(Playback().StartTick(), 5030u);
    // Restores the manager's static start values so the next test does not inherit this test's
    // buffering state.
    Playback().ResetJitterBuffer();
    QelActionQueueMgr::RestoreStartValues();
}

// After 300 ms the clock reads 10300, so the lead is the end tick minus 10300. A lead of 149 falls
// back to buffering; leads from 150 through 650 play on silently; a lead of 651 moves the start so
// that the lead becomes 350 (end 10951, start 10601).
TEST_F(ActionPlayback, UnderrunAndTooLongAtTheirBounds) {
    struct Case {
        uint32_t lead;  // end - start after the frame
        bool playing;
        uint32_t startAfter;  // from the end tick back
        const char* trace;
    };
    const Case cases[] = {
        {149, false, 149, "BUFFER UNDERRUN [B:149] Buffering Start\n"},
        {150, true, 150, nullptr},
        {650, true, 650, nullptr},
        {651, true, 350, "BUFFER TOO LONG [B:651] Skip Frame\n"},
    };
    for (const Case& c : cases) {
        // A fresh manager for each case keeps one bound's state out of the next; only the static
        // start values are shared, and they are restored after the loop.
        QelActionQueueMgr mgr(&net);
        mgr.ResetJitterBuffer();
        mgr.ExtendQueue(10000);
        mgr.ExtendQueue(10350);
        mgr.UpdateJitterBuffer();  // playing from 10000
        ASSERT_TRUE(mgr.IsPlaying());
        // 300 ms later the end tick leads the clock by `lead`.
        mgr.ExtendQueue(10000 + 300 + c.lead);
        clock.Advance(300);
        Traces().clear();
        mgr.UpdateJitterBuffer();
        EXPECT_EQ(mgr.IsPlaying(), c.playing) << c.lead;
        EXPECT_EQ(mgr.EndTick() - mgr.StartTick(), c.startAfter) << c.lead;
        if (c.trace)
            EXPECT_EQ(Traces(), std::vector<std::string>{c.trace}) << c.lead;
        else
            EXPECT_TRUE(Traces().empty()) << c.lead;
    }
    QelActionQueueMgr::RestoreStartValues();
}

// A 900 ms frame is traced as skipped. The clock at 10900 is 200 ms past the newest tick 10700,
// which is traced as a too-long buffer with lead -200, and the start lands at 10200, behind the
// newest tick.
TEST_F(ActionPlayback, AClockPastTheNewestTickIsPulledBack) {
    QelActionQueueMgr mgr(&net);
    mgr.ExtendQueue(10000);
    mgr.ExtendQueue(10500);
    mgr.UpdateJitterBuffer();
    mgr.ExtendQueue(10700);
    clock.Advance(900);  // the clock reads 10900, past the newest tick
    mgr.UpdateJitterBuffer();
    EXPECT_TRUE(mgr.IsPlaying());
    EXPECT_EQ(mgr.StartTick(), 10200u);
    EXPECT_EQ(Traces(), (std::vector<std::string>{"BUFFERING.. Ok\n", "Client Frame is skipped. (900)\n",
                                                   "BUFFER TOO LONG [B:-200] Skip Frame\n"}));
}

// A walk start (52/3) at the same tick as a queued walk stop (52/6) is not added, and the stop
// stays in the deque marked invalid. Nine zero bytes are the least a walk start may carry.
TEST_F(ActionPlayback, AWalkStartAtTheTickOfAQueuedStopRemovesBoth) {
    Bytes start(9, 0);
    EXPECT_TRUE(Offer(Timed(52, 6, 7, 5000)));
    EXPECT_TRUE(Offer(Timed(52, 3, 7, 5000, start)));
    const QelActionQueue* queue = Playback().FindQueue(7);
    ASSERT_EQ(queue->m_MoveQueue.size(), 1u);
    EXPECT_EQ(queue->m_MoveQueue.front().valid, 0u);
    // At another tick the start stays.
    EXPECT_TRUE(Offer(Timed(52, 6, 7, 5100)));
    EXPECT_TRUE(Offer(Timed(52, 3, 7, 5200, start)));
    EXPECT_EQ(queue->m_MoveQueue.size(), 3u);
    EXPECT_EQ(queue->m_MoveQueue.back().valid, 1u);

    // Nothing of the cancelled pair is played.
    Frame(10, {Timed(65, 2, 7, 6000)});
    for (int i = 0; i < 150; ++i) Frame(10);
    for (const Handled& h : HandledPackets()) EXPECT_NE(h.tick, 5000u);
}

// Ticks 4900 and 4950 arrive after 5000 and are queued at 5000, not at their own ticks, so arrival
// order is kept; subIds 1 to 4 therefore play in that order.
TEST_F(ActionPlayback, DecreasingTicksPlayInArrivalOrderAtTheHighestTickSoFar) {
    Frame(10, {Timed(65, 1, 7, 5000), Timed(65, 2, 7, 4900), Timed(65, 3, 7, 4950), Timed(65, 4, 7, 5020)});
    const QelActionQueue* queue = Playback().FindQueue(7);
    ASSERT_EQ(queue->m_OtherQueue.size(), 4u);
    EXPECT_EQ(queue->m_OtherQueue[1].tick, 5000u);
    EXPECT_EQ(queue->m_OtherQueue[2].tick, 5000u);
    Frame(10, {Timed(65, 9, 7, 5600)});  // playing from 5100
    Frame(10);
    ASSERT_EQ(HandledPackets().size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(HandledPackets()[i].subId, i + 1);
}

// The disappearance (52/55) and the action at 5200 both come due in the second frame, and the
// emptied queue of character 7 is removed; character 8's entries at 6000 and later keep its queue.
TEST_F(ActionPlayback, AQueueWhoseCharacterDisappearedGoesInTheFrameItDrains) {
    Frame(10, {Timed(52, 55, 7, 5000), Timed(65, 2, 7, 5200), Timed(65, 2, 8, 6000)});
    Frame(10, {Timed(65, 2, 8, 6100)});  // playing from 5510
    EXPECT_EQ(Playback().FindQueue(7), nullptr);
    EXPECT_NE(Playback().FindQueue(8), nullptr);
}

// The disappearance has played, so the character is marked gone, but its entry at 5700 keeps the
// queue. The loop stops as soon as the queue is removed, or after 60 frames.
TEST_F(ActionPlayback, AQueueStaysWhileEitherDequeHoldsEntries) {
    Frame(10, {Timed(52, 55, 7, 5000), Timed(65, 2, 7, 5700), Timed(65, 2, 8, 5600)});
    Frame(10);  // playing from 5100: the disappearance plays, 5700 waits
    ASSERT_NE(Playback().FindQueue(7), nullptr);
    EXPECT_EQ(Playback().FindQueue(7)->m_bAppeared, 0u);
    // Character 8's actions keep the buffer filled while 5700 comes due.
    for (uint32_t i = 0; i < 60 && Playback().FindQueue(7); ++i) Frame(10, {Timed(65, 2, 8, 5700 + 10 * i)});
    EXPECT_EQ(Playback().FindQueue(7), nullptr);
    bool played = false;
    for (const Handled& h : HandledPackets()) played |= h.key == 7 && h.tick == 5700;
    EXPECT_TRUE(played);
}

// The attack targeting kLocalKey is kept and played, while the attack on 99 and the plain action
// of character 7 are dropped; the local player's own action plays too. Queue 7 is removed, but the
// local queue stays, empty.
TEST_F(ActionPlayback, ClearingOtherQueuesKeepsOnlyAttacksOnTheLocalPlayer) {
    Bytes onMe;
    Put32(onMe, kLocalKey);
    Bytes onOther;
    Put32(onOther, 99);
    Frame(10, {Timed(52, 2, 7, 5000, onMe), Timed(52, 2, 7, 5001, onOther), Timed(65, 2, 7, 5002),
               Timed(65, 2, kLocalKey, 9000)});
    Playback().ClearOtherQueues(&net, kLocalKey);
    // The local player's queue comes first by key.
    ASSERT_EQ(HandledPackets().size(), 2u);
    EXPECT_EQ(HandledPackets()[0].key, kLocalKey);
    EXPECT_EQ(HandledPackets()[1].key, 7u);
    EXPECT_EQ(HandledPackets()[1].tick, 5000u);
    EXPECT_EQ(Playback().FindQueue(7), nullptr);
    ASSERT_NE(Playback().FindQueue(kLocalKey), nullptr);
    EXPECT_TRUE(Playback().FindQueue(kLocalKey)->IsEmpty());
    EXPECT_EQ(LeftOver(), 0);
}

// The frame in which buffering ends only starts the clock, so the due 4000 entry waits for the
// next frame.
TEST_F(ActionPlayback, TheFirstFramePlaysNothing) {
    Playback().ExtendQueue(4000);
    Playback().ExtendQueue(6000);
    Frame(10, {Timed(65, 2, 7, 4000)});
    EXPECT_TRUE(Playback().IsPlaying());
    EXPECT_TRUE(HandledPackets().empty());
    Frame(10);
    EXPECT_EQ(HandledPackets().size(), 1u);
}

// The all-ones tick is logged with its category and sub-id and queued at the current end tick,
// 5300, without moving the end tick.
TEST_F(ActionPlayback, AnInvalidTickIsLoggedAndQueuedAtTheEndTick) {
    Playback().ExtendQueue(5000);
    Playback().ExtendQueue(5300);
    EXPECT_TRUE(Offer(Timed(65, 9, 7, 0xFFFFFFFF)));
    EXPECT_TRUE(log.Has("Packet Main : 65, Sub : 9"));
    EXPECT_TRUE(log.Has("QelActionQueueMgr::QueueActionToCharacter"));
    EXPECT_TRUE(log.Has("Invalid Tick"));
    ASSERT_NE(Playback().FindQueue(7), nullptr);
    EXPECT_EQ(Playback().FindQueue(7)->m_OtherQueue.front().tick, 5300u);
    EXPECT_EQ(Playback().EndTick(), 5300u);
}

// Character 7 appears at map (100, 200) at 5000, starts walking there and steps by (10, 20)
// to arrive at 5200; at clock 5100 it stands halfway.
TEST_F(ActionPlayback, ThePoseIsInterpolatedBetweenSteps) {
    // The character is registered in the zone so that played packets for key 7 reach it and record
    // its poses.
    RecordingCharacter npc(7, QelBaseCharacter::kCharKindOther);
    zone.AddNonPlayer(&npc);
    npc.Face(1.0f, 0.0f);  // facing +x: atan2(1, 0) = pi/2
    Bytes appear;
    Put16(appear, 100);
    Put16(appear, 200);
    Bytes start{1};  // on the ground from the running position
    PutF32(start, 100.0f);
    PutF32(start, 200.0f);
    Bytes step;
    Put16(step, 1000);  // +10.00 in x
    Put16(step, 2000);  // +20.00 in y
    step.push_back(3);  // speed
    Frame(10, {Timed(52, 50, 7, 5000, appear), Timed(52, 3, 7, 5000, start), Timed(52, 5, 7, 5200, step)});
    // The clock starts at 5000 when the end tick reaches 5500; that frame spans nothing.
    Frame(10, {Timed(65, 2, 7, 5500)});
    EXPECT_TRUE(npc.record.poses.empty());
    // The clock moves from 5000 to 5100, halfway through the 5000 to 5200 step, so the position is
    // (105, 210) and not yet reached. Speed byte 3 reads back as 0.003.
    Frame(100);
    EXPECT_EQ(npc.m_ServerPos.x, 105.0f);  // the pose's position is the server position
    ASSERT_EQ(npc.record.poses.size(), 1u);
    const netreplay::Pose& half = npc.record.poses.back();
    EXPECT_FLOAT_EQ(half.x, 105.0f);
    EXPECT_FLOAT_EQ(half.z, 210.0f);
    EXPECT_FALSE(half.reached);
    // Facing 0 is the angle 3.141592; from pi/2 + 3.141592 the turn needs no wrap.
    EXPECT_FLOAT_EQ(half.angle, 3.141592f);
    EXPECT_FLOAT_EQ(npc.GetMoveSpeed(), 0.003f);
    EXPECT_EQ(npc.m_bNetMove, 1u);
    // At 5200 the step is complete and the pose sits on the target (110, 220).
    Frame(100);
    ASSERT_EQ(npc.record.poses.size(), 2u);
    EXPECT_TRUE(npc.record.poses.back().reached);
    EXPECT_FLOAT_EQ(npc.record.poses.back().x, 110.0f);
    EXPECT_FLOAT_EQ(npc.record.poses.back().z, 220.0f);
}

// Two zone moves of character 7: to (40, 50) at 5000, then to (60, 90) at 5200 facing
// -16000; at clock 5100 it stands halfway, turned the short way round.
TEST_F(ActionPlayback, AFacingDifferencePastPiWrapsByTwoPi) {
    RecordingCharacter npc(7, QelBaseCharacter::kCharKindOther);
    zone.AddNonPlayer(&npc);
    npc.Face(1.0f, 0.0f);
    // Each zone move (200/1) carries x, y and z as floats, then a 16-bit facing, 14 bytes in all.
    const auto move = [](float x, float z, int16_t facing) {
        Bytes b;
        PutF32(b, x);
        PutF32(b, 0.0f);
        PutF32(b, z);
        Put16(b, uint16_t(facing));
        return b;
    };
    const int16_t facing = -16000;
    Frame(10, {Timed(200, 1, 7, 5000, move(40.0f, 50.0f, 0)), Timed(200, 1, 7, 5200, move(60.0f, 90.0f, facing))});
    Frame(10, {Timed(65, 2, 7, 5500)});
    Frame(100);
    ASSERT_EQ(npc.record.poses.size(), 1u);
    EXPECT_FLOAT_EQ(npc.record.poses[0].x, 50.0f);
    EXPECT_FLOAT_EQ(npc.record.poses[0].z, 70.0f);
    // Facing -16000 gives about -2.80 rad plus pi, about 0.34. Against the current 4.71 the
    // difference is about -4.37, below -pi, so 2pi is added and the turn goes the short way.
    const float target = float(facing) * 0.00017508844f + 3.141592f;  // about 0.34
    const float current = 1.5707964f + 3.141592f;                     // about 4.71
    ASSERT_LT(target - current, -3.141592f);  // the case the wrap is for
    EXPECT_FLOAT_EQ(npc.record.poses[0].angle, target + 6.283184f);
    // Both zone moves were handed to the zone as they played.
    EXPECT_EQ(zone.zonePackets.size(), 2u);
}

TEST_F(ActionPlayback, LeadTimesByRule) {
    RecordingCharacter npc(7, QelBaseCharacter::kCharKindOther);
    RecordingCharacter player(8, QelBaseCharacter::kCharKindPlayer);
    zone.AddNonPlayer(&npc);
    zone.AddPlayer(&player);
    Bytes warp(7, 0);
    // The timed header takes 12 bytes, so payload index i lies at packet offset 12 + i.
    warp[6] = 1;  // byte 18
    Bytes hit(5 + 26, 0);  // from offset 12: the count at 16, one record from 17
    hit[4] = 1;
    hit[5 + 18] = 5;  // the record's flag value
    Bytes status(12, 0);
    // Bytes 0x0B and 0x14 read little-endian as 0x140B, which is 5131.
    status[10] = 0x0B;  // u16 5131 at 22
    status[11] = 0x14;
    struct Case {
        const char* name;
        Bytes packet;
        bool fast;
        uint8_t kind12;
        bool early;  // played a latency ahead of its tick
    };
    const Case cases[] = {
        {"warp with byte 18 on an NPC", Timed(52, 8, 7, 5400, warp), false, 0, true},
        {"warp with byte 18 on a player", Timed(52, 8, 8, 5400, warp), false, 0, false},
        {"local action in fast mode", Timed(65, 2, kLocalKey, 5400), true, 0, true},
        {"local action in fast mode under status 12", Timed(65, 2, kLocalKey, 5400), true, 1, false},
        {"local action without fast mode", Timed(65, 2, kLocalKey, 5400), false, 0, false},
        {"local hit with a flagged record", Timed(58, 52, kLocalKey, 5400, hit), true, 0, false},
        {"local status 5131", Timed(65, 1, kLocalKey, 5400, status), true, 0, false},
        {"character action 12", Timed(52, 12, 7, 5400), false, 0, true},
    };
    // The packet is due at 5400, and the clock reads 5110 in the second frame. An early packet
    // plays from 5400 minus the latency, so it is already due at 5110; any other packet still
    // waits.
    for (const Case& c : cases) {
        QelActionQueueMgr mgr(&net);
        // Fast mode and status 12 are read when the packet is queued, so they are set before the
        // offer.
        game.SetFastMode(c.fast);
        me.m_bStatusKind12 = c.kind12;
        HandledPackets().clear();
        mgr.ExtendQueue(5000);
        ASSERT_TRUE(mgr.OfferPacket(NewPacket(c.packet))) << c.name;
        mgr.ExtendQueue(5100 + QelActionQueueMgr::Latency());
        mgr.UpdateJitterBuffer();
        mgr.ProcessQueues(&net);  // the skipped first frame, at 5100
        clock.Advance(10);
        mgr.UpdateJitterBuffer();
        mgr.ProcessQueues(&net);  // clock 5110: only an early packet plays
        EXPECT_EQ(HandledPackets().size(), c.early ? 1u : 0u) << c.name;
    }
    // Leaves fast mode on and status 12 off for the tests that follow.
    game.SetFastMode(true);
    me.m_bStatusKind12 = 0;
}

// Flushing plays only the local player's and party member 8's actions, in that order; character
// 9's action is dropped, and every queue is removed.
TEST_F(ActionPlayback, FlushingPlaysTheLocalPlayersAndPartyMembersActionsAndEmptiesTheMap) {
    netreplay::AddPartyMember(me, 8);
    Frame(10, {Timed(65, 2, kLocalKey, 9000), Timed(65, 2, 8, 9100), Timed(65, 2, 9, 9200)});
    Playback().FlushAllQueues(&net, kLocalKey);
    ASSERT_EQ(HandledPackets().size(), 2u);
    EXPECT_EQ(HandledPackets()[0].key, kLocalKey);
    EXPECT_EQ(HandledPackets()[1].key, 8u);
    EXPECT_EQ(Playback().QueueCount(), 0u);
    EXPECT_EQ(LeftOver(), 0);
}

// Key 0xFFFFFFFF belongs to no character. Even the zone move and the walk step go to its other
// deque, and its move deque stays empty.
TEST_F(ActionPlayback, ActionsOfNoCharacterPlayFromTheOtherDeque) {
    Bytes zoneMove(14, 0);
    Frame(10, {Timed(200, 1, 0xFFFFFFFF, 5000, zoneMove), Timed(52, 5, 0xFFFFFFFF, 5010, Bytes(5, 0)),
               Timed(65, 2, 0xFFFFFFFF, 5020)});
    const QelActionQueue* queue = Playback().FindQueue(0xFFFFFFFF);
    ASSERT_NE(queue, nullptr);
    EXPECT_TRUE(queue->m_MoveQueue.empty());
    EXPECT_EQ(queue->m_OtherQueue.size(), 3u);
    Frame(10, {Timed(65, 2, 7, 5600)});
    Frame(10);
    // The zone move reaches the zone rather than the handlers, so only the 5010 and 5020 entries
    // are recorded as handled.
    EXPECT_EQ(zone.zonePackets.size(), 1u);
    EXPECT_EQ(HandledTicks(), (std::vector<uint32_t>{5010, 5020}));
    EXPECT_TRUE(Playback().FindQueue(0xFFFFFFFF)->IsEmpty());
}

// The ticks cross from 0xFFFFFF00 to 0x10. The end tick still becomes 0x100, so ordering must
// compare across the wrap.
TEST_F(ActionPlayback, TicksThatWrapPastTheTopStillPlayInOrder) {
    const uint32_t ticks[] = {0xFFFFFE00u, 0xFFFFFF00u, 0x00000010u, 0x00000100u};
    Frame(10, {Timed(65, 1, 7, ticks[0]), Timed(65, 2, 7, ticks[1]), Timed(65, 3, 7, ticks[2]),
               Timed(65, 4, 7, ticks[3])});
    EXPECT_EQ(Playback().EndTick(), 0x100u);
    // Character 8's actions keep the end tick leading the clock, so playback never underruns while
    // character 7's entries come due.
    for (int i = 0; i < 80; ++i) Frame(10, {Timed(65, 9, 8, 0x100u + 200 + 10 * uint32_t(i))});
    std::vector<uint32_t> seven;
    for (const Handled& h : HandledPackets())
        if (h.key == 7) seven.push_back(h.tick);
    EXPECT_EQ(seven, std::vector<uint32_t>(std::begin(ticks), std::end(ticks)));
}

// A timed packet needs 12 bytes, and 4 + 7 = 11 falls short whatever its flags. A compact one
// needs 9 before expansion (8 < 9). A base tick needs 6 (5 < 6). A compact walk start with 13
// bytes is 17, then 20 after expansion, still under the 21 a walk start needs. Every dropped
// packet leaves the playback untouched.
TEST_F(ActionPlayback, TimedPacketsTooShortForTheirFormOrTheirReadsAreDropped) {
    struct Case {
        Bytes packet;
        uint8_t category, subId;
        int length;  // as logged: a compact packet's after its expansion
        uint16_t minimum;
    };
    const Case cases[] = {
        {MakePacket(65, 2, Bytes(7, 0), 1), 65, 2, 11, 12},
        {MakePacket(65, 2, Bytes(7, 0), 5), 65, 2, 11, 12},
        {MakePacket(65, 2, Bytes(4, 0), 2), 65, 2, 8, 9},
        {MakePacket(0, 0, Bytes(1, 0), 3), 0, 0, 5, 6},
        {Timed(52, 3, 7, 5000, Bytes(8, 0)), 52, 3, 20, 21},
        {Timed(52, 5, 7, 5000, Bytes(4, 0)), 52, 5, 16, 17},
        {Timed(52, 8, 7, 5000, Bytes(6, 0)), 52, 8, 18, 19},
        {Timed(52, 14, 7, 5000, Bytes(7, 0)), 52, 14, 19, 20},
        {Timed(52, 50, 7, 5000, Bytes(3, 0)), 52, 50, 15, 16},
        {Timed(52, 54, 7, 5000, Bytes(8, 0)), 52, 54, 20, 21},
        {Timed(200, 7, 7, 5000, Bytes(13, 0)), 200, 7, 25, 26},
        {MakePacket(52, 3, {7, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 2), 52, 3, 20, 21},
    };
    for (const Case& c : cases) {
        log.Reset();
        EXPECT_TRUE(Offer(c.packet));
        EXPECT_TRUE(log.Has(plat::FormatA("[Clt Net] Dropped short packet [Main = %d] [Sub = %d] length %d < %d",
                                          c.category, c.subId, c.length, c.minimum)))
            << log.Lines();
        net.ReportDroppedPackets();
    }
    EXPECT_EQ(Playback().QueueCount(), 0u);
    EXPECT_TRUE(Playback().IsFirstTickPending());
    EXPECT_EQ(Playback().BaseTick(), 0u);
    EXPECT_TRUE(HandledPackets().empty());
    EXPECT_EQ(LeftOver(), 0);
}

// For sub-ids 52 and 62 the count byte is at 16 and 26-byte records start at 17, with the flag at
// 18 in each record. Sub-id 10 has a 16-bit count at 18 and 27-byte records from 24, with the flag
// at 19. The walk covers the lesser of the count and the records that fit; sub-id 7 is never
// walked.
TEST_F(ActionPlayback, HitRecordsAreWalkedOnlyWhereTheyLieInThePacket) {
    struct Case {
        uint8_t subId;
        uint32_t count;
        size_t records;  // records that fit
        size_t flagged;  // the record holding the flag; records: none
        bool expected;
    };
    const Case cases[] = {
        {52, 3, 3, 2, true},       {52, 200, 2, 1, true},  {52, 200, 2, 2, false},
        {62, 1, 1, 0, true},       {10, 60000, 3, 2, true}, {10, 60000, 3, 3, false},
        {10, 2, 3, 2, false},      {7, 1, 1, 0, false},
    };
    for (const Case& c : cases) {
        const bool wide = c.subId == 10;
        const size_t first = wide ? 24 : 17;
        const size_t size = wide ? 27 : 26;
        const size_t flag = wide ? 19 : 18;
        Bytes p(first + c.records * size, 0);
        p[2] = 58;
        p[3] = c.subId;
        if (wide) {
            p[18] = uint8_t(c.count);
            p[19] = uint8_t(c.count >> 8);
        } else {
            p[16] = uint8_t(c.count);
        }
        // The buffer goes on past the packet: a walk by the count alone would find a flag
        // value set beyond the packet's end.
        const uint16_t word = uint16_t(p.size());
        p[0] = uint8_t(word);
        p[1] = uint8_t(word >> 8);
        p.resize(p.size() + 2 * size, 0);
        p[first + c.flagged * size + flag] = 1;
        EXPECT_EQ(QelActionQueue::HasFlaggedHitRecord(QelPacketView(p.data(), p.size())), c.expected)
            << int(c.subId) << " count " << c.count;
    }
}

}  // namespace
