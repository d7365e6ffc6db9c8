// The skill object and skill use, against a recording zone and characters and a connected,
// ready packet sender whose requests a monitor reads as the socket is handed them (skilltool's
// scene).
#include <gtest/gtest.h>

#include <cstring>

#include "common/network/NextPacketBuffer.h"
#include "common/network/QeSocket.h"
#include "game/network/QelCltNet.h"
#include "game/network/QelCltNetMonitor.h"
#include "game/network/QelPacketSender.h"
#include "game/skill/SkillTestSupport.h"
#include "skilltool/SkillScene.h"
#include "testserver/ScriptedTestServer.h"

namespace skillusetest {

using namespace skilltest;

// Drives QelSkill::OnUse and the packet sender against skilltool's recording scene. Each step a
// use takes (stop, send, turn, walk, pending, chat) is appended to `effects`, and each test
// compares that list with a golden. The fixture writes four Strike-table skills and a range
// passive, learns the four skills, connects the scene's sender so requests reach its monitor, then
// clears what setup recorded. Use builds a fresh QelSkill for every call, and Select places the
// target. The last test sends requests over a loopback socket to a scripted server that checks the
// bytes.
constexpr uint16_t kStrikeKey = 1;
constexpr uint32_t kStrike = Proto(0x070a, kStrikeKey);  // enemy, range 40, area kind 0
constexpr uint32_t kSelf = Proto(0x070a, 2);             // myself only
constexpr uint32_t kGround = Proto(0x070a, 3);           // area kind 2, radius 12
constexpr uint32_t kNova = Proto(0x070a, 4);             // radius 0
constexpr uint32_t kReach = Proto(0x0768, 5);            // range + 10
constexpr uint32_t kTarget = 0x9000;

class SkillUse : public SkillTest {
protected:
    SkillUse() {
        std::vector<uint8_t>& strike = data.Skill(0x070a, kStrikeKey, "Strike", 10);
        skillfix::GameData::Put(strike, sfskill::kTargetFlags, uint32_t(0x80000000));
        skillfix::GameData::Put(strike, sfskill::LevelAt(sfskill::kRange, 2, 0), uint16_t(40));
        skillfix::GameData::Put(strike, sfskill::LevelAt(sfskill::kAreaRadius, 2, 0), uint16_t(5));
        std::vector<uint8_t>& self = data.Skill(0x070a, 2, "Self", 10);
        skillfix::GameData::Put(self, sfskill::kTargetFlags, uint32_t(0x400));
        skillfix::GameData::Put(self, sfskill::LevelAt(sfskill::kAreaRadius, 2, 0), uint16_t(5));
        std::vector<uint8_t>& ground = data.Skill(0x070a, 3, "Ground", 30);
        skillfix::GameData::Put(ground, sfskill::kTargetFlags, uint32_t(0x80200000));
        skillfix::GameData::Put(ground, sfskill::kAreaKind, uint8_t(2));
        skillfix::GameData::Put(ground, sfskill::LevelAt(sfskill::kAreaRadius, 2, 0), uint16_t(12));
        // Ground's radius is 12 at level index 0 and 30 at index 21.
        skillfix::GameData::Put(ground, sfskill::LevelAt(sfskill::kAreaRadius, 2, 21), uint16_t(30));
        data.Skill(0x070a, 4, "Nova", 10);
        // Reach adds 10 to Strike's range once it is learned; only the test that wants it learns
        // it.
        skillfix::GameData::Put(data.Skill(0x0768, 5, "Reach", 5), sfskill::PassiveAt(71, 0), int32_t(10));
        data.Link(0x0768, 5, sfskill::kPassiveTargetLink, kStrikeKey);
        Load();
        WithZone();
        WithWindows();
        zone.players[1] = &me;
        zone.npcs[kTarget] = &target;
        // The connection must succeed before any send can reach the monitor.
        EXPECT_TRUE(connection.Connect());
        for (const uint32_t proto : {kStrike, kSelf, kGround, kNova}) Skills().OnAddSkill(1, proto, 1, 0, 0);
        // Drops what setup recorded, so each golden starts from empty.
        effects.clear();
    }
    // A new QelSkill per call, so only the learned skills, the zone and the characters carry over
    // between uses.
    Effects Use(uint32_t proto) {
        effects.clear();
        QelSkill skill;
        skill.SetProto(proto);
        skill.OnUse();
        return effects;
    }
    // The target selected, at distance `centre` between the centres (sizes 3 and 4).
    void Select(float centre) {
        zone.m_nTargetKey = int32_t(kTarget);
        // Edge distance is the centre distance minus both sizes: 55 gives 55 - 3 - 4 = 48.
        me.m_nSize = 3;
        target.m_nSize = 4;
        target.SetNodePosition({centre, 0.0f, 0.0f});
        // Set apart from the node position; the turns in the goldens show this 6.
        target.m_Position.x = 6.0f;
    }

    // The sender and the target record into the same list as the scene, so their steps interleave
    // in call order.
    skilltool::SceneConnection connection{&effects};
    QelPacketSender& sender = connection.Sender();
    Character target{&effects};
};

// Golden of the Strike request with a selected target, reused by several tests.
const std::string kUseStrike = "send 58/21 19 13003a1501000a0700ffffffff000000000000";

TEST_F(SkillUse, ASelfSkillIsSentAtOnceWithClearedPointWords) {
    Select(500.0f);
    uint8_t* ring[8];
    // Fills the request ring with 0xAA. The send golden shows zero point words, so stale ring
    // bytes do not reach the request.
    for (uint8_t*& p : ring) {
        p = NextPacketBuffer();
        std::memset(p, 0xAA, 32);
    }
    // Standing still it stops first (stopping a character that stands does nothing visible).
    EXPECT_EQ(Use(kSelf), (Effects{"stop", "send 58/21 19 13003a1502000a0700ffffffff000000000000",
                                   "pending 0x070a0002 0x00009000"}));
}

TEST_F(SkillUse, RangeWithItsPassiveBonus) {
    // Learning Reach raises Strike's limit from 40 to 50.
    Skills().OnAddSkill(9, kReach, 1, 0, 0);
    Select(55.0f);  // edge distance 48, limit 50
    // In range and standing, it sends first and then turns toward the target.
    EXPECT_EQ(Use(kStrike), (Effects{kUseStrike, "turn 6 0", "pending 0x070a0001 0x00009000"}));
    Select(57.5f);  // edge distance 50.5: walk
    EXPECT_EQ(Use(kStrike), (Effects{"walk 0x070a0001 0", "pending 0x070a0001 0x00009000"}));
    // When walking fails, nothing is left pending.
    zone.walkFails = true;
    EXPECT_EQ(Use(kStrike), (Effects{"walk 0x070a0001 0"}));
    // Moving by keyboard, it sends at once even out of range, and neither walks nor turns.
    me.SetMoving(skilltool::Moving::kKeyboard);
    EXPECT_EQ(Use(kStrike), (Effects{kUseStrike, "pending 0x070a0001 0x00009000"}));
    // The request time is the test clock's start value, 100000.
    EXPECT_EQ(zone.m_LastSkillRequestTime, 100000u);
}

TEST_F(SkillUse, TurnAfterTheRequestStandingAndBeforeItMoving) {
    Select(10.0f);
    // Standing still, the request comes before the turn.
    EXPECT_EQ(Use(kStrike), (Effects{kUseStrike, "turn 6 0", "pending 0x070a0001 0x00009000"}));
    me.SetMoving(skilltool::Moving::kPoint);  // cast time 0: may go on moving
    EXPECT_EQ(Use(kStrike), (Effects{kUseStrike, "pending 0x070a0001 0x00009000"}));
}

TEST_F(SkillUse, StopsWhenItMayNotCastWhileMoving) {
    // Cast time 900 at level index 0.
    skillfix::GameData::Put(data.Row(0x070a, kStrikeKey), sfskill::LevelAt(sfskill::kCastTime, 4, 0), uint32_t(900));
    Load();
    Select(10.0f);
    me.SetMoving(skilltool::Moving::kApproach);
    // Approaching with a nonzero cast time, it stops before sending.
    EXPECT_EQ(Use(kStrike), (Effects{"stop", kUseStrike, "pending 0x070a0001 0x00009000"}));
}

TEST_F(SkillUse, GroundSkills) {
    zone.marker = true;
    zone.m_bAutoRun = 1;
    // A ground skill sends nothing here; it places the marker and stops auto-run.
    EXPECT_EQ(Use(kGround), Effects{});
    EXPECT_TRUE(zone.markerPlaced);
    EXPECT_EQ(zone.m_bAutoRun, 0);
    EXPECT_EQ(zone.m_PendingGroundSkill, kGround);
    EXPECT_FLOAT_EQ(zone.m_fGroundTargetRadius, 12.0f);
    EXPECT_EQ(zone.m_GroundFlag31, 1);
    EXPECT_EQ(zone.m_GroundFlag21, 1);
    EXPECT_EQ(zone.m_bGroundMode, 1);
    // After learning level 25, the radius read is 50 rather than the 12 of level index 0.
    Skills().OnLearnSkill(kGround, 25, 0);
    Use(kGround);
    EXPECT_FLOAT_EQ(zone.m_fGroundTargetRadius, 50.0f);
}

TEST_F(SkillUse, WithoutATarget) {
    me.aura = true;
    // With the aura set, Nova sends the 58/74 request instead of a use.
    EXPECT_EQ(Use(kNova), (Effects{"send 58/74 8 08003a4a04000a07"}));
    me.aura = false;
    EXPECT_EQ(Use(kNova), (Effects{"send 58/21 19 13003a1504000a0700ffffffff000000000000"}));
    // Strike with no target: area kind 0 answers with the no-target chat line, and kind 1 stops
    // first. Kinds 3 and 4 send at once, with 0xffffffff as the pending target.
    for (const uint8_t kind : {0, 1, 3, 4}) {
        skillfix::GameData::Put(data.Row(0x070a, kStrikeKey), sfskill::kAreaKind, kind);
        Load();
        const Effects got = Use(kStrike);
        const Effects want = kind == 0   ? Effects{"chat 3 \"[IDS_SKILL_NO_TARGET]\""}
                             : kind == 1 ? Effects{"stop", kUseStrike, "pending 0x070a0001 0xffffffff"}
                                         : Effects{kUseStrike, "pending 0x070a0001 0xffffffff"};
        EXPECT_EQ(got, want) << int(kind);
    }
}

TEST_F(SkillUse, NoRecordADeadPlayerAndNoConnection) {
    Select(10.0f);
    // Without its record, Strike is still left pending, but no request is sent.
    Skills().OnDeleteSkill(kStrike);
    EXPECT_EQ(Use(kStrike), (Effects{"pending 0x070a0001 0x00009000"}));
    me.SetDead(true);
    // A dead player gives no steps at all.
    EXPECT_EQ(Use(kSelf), Effects{});
    me.SetDead(false);
    // With the sender not ready, it stops and leaves the skill pending, but sends nothing.
    sender.m_bReady = 0;
    EXPECT_EQ(Use(kSelf), (Effects{"stop", "pending 0x070a0002 0x00009000"}));
    sender.m_bReady = 1;
    // Without a client net, it behaves the same as when the sender is not ready.
    sender.m_pCltNet = nullptr;
    EXPECT_EQ(Use(kSelf), (Effects{"stop", "pending 0x070a0002 0x00009000"}));
}

TEST_F(SkillUse, LevelsAuraAndCopies) {
    std::vector<uint8_t>& strike = data.Row(0x070a, kStrikeKey);
    skillfix::GameData::Put(strike, sfskill::LevelAt(sfskill::kManaCost, 4, 0), int32_t(0x12345));
    skillfix::GameData::Put(strike, sfskill::LevelAt(sfskill::kCastTime, 4, 20), uint32_t(2500));
    data.Status(0x143e, 40, "Aura", 10000);
    // Linking the aura status through level status link 0 makes HasAura true.
    data.Link(0x070a, kStrikeKey, sfskill::kLevelStatusLink + 0, 40);
    Load();
    QelSkill skill;
    skill.SetProto(kStrike);
    skill.SetLevel(0);
    EXPECT_EQ(skill.GetManaCost(), 0x2345);
    EXPECT_TRUE(skill.HasAura());
    log.Reset();
    // 23 is above the maximum, so it is logged and clamped to 21. Level 21 reads the cast time at
    // index 20, which is 2500.
    skill.SetLevel(23);
    EXPECT_TRUE(log.Has("QelSkill::SetLevel The skill level is higher than the maximum skill level! "));
    EXPECT_EQ(skill.GetSkillLevel(), 21u);
    EXPECT_FLOAT_EQ(skill.GetCastTime(), 2500.0f);
    EXPECT_TRUE(skill.HasAura());  // kept
    QelSkill copy;
    // CopyFrom(nullptr) leaves the copy empty, with proto 0.
    copy.CopyFrom(nullptr);
    EXPECT_EQ(copy.GetProto(), 0u);
    // Copying carries the proto, level, cast time and aura.
    copy.CopyFrom(&skill);
    EXPECT_EQ(copy.GetProto(), kStrike);
    EXPECT_FLOAT_EQ(copy.GetCastTime(), 2500.0f);
    EXPECT_TRUE(copy.HasAura());
    EXPECT_EQ(copy.GetSkillLevel(), 21u);
    EXPECT_EQ(copy.GetItemClassId(), 2u);
    EXPECT_TRUE(copy.IsUsable());
    EXPECT_FALSE(copy.IsEquipmentKind());
}

// The requests over a real loopback connection: the scripted server checks the bytes it
// receives after the key stream.
TEST(SkillRequests, ReachTheScriptedServer) {
    // Four requests are expected in this order, then a closed connection.
    ScriptedTestServer server(
        TestServerScript()
            .Accept()
            .Expect(58, 21, {0x01, 0x00, 0x0a, 0x07, 0, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0})
            .Expect(58, 21, {0x01, 0x00, 0x0a, 0x07, 2, 0xff, 0xff, 0xff, 0xff, 1, 0, 0xfe, 0xff, 3, 0})
            .Expect(58, 21, {0x01, 0x00, 0x0a, 0x07, 3, 0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0})
            .Expect(58, 74, {0x01, 0x00, 0x0a, 0x07})
            .ExpectClosed());
    ASSERT_TRUE(server.Start());
    QeSocket wire;
    ASSERT_TRUE(wire.Connect(ScriptedTestServer::Address(), server.Port()));
    QelCltNet net;
    net.SetSocket(&wire);
    QelPacketSender sender(&net);
    // Old bytes in the request ring never reach the server.
    for (int i = 0; i < 8; ++i) std::memset(NextPacketBuffer(), 0xAA, 32);
    // Each send returns 1.
    EXPECT_EQ(sender.SendSkillUse(kStrike, QelPacketSender::kSkillTargetSelected, 0x1234, {5, 6, 7}), 1);
    EXPECT_EQ(sender.SendSkillUse(kStrike, QelPacketSender::kSkillTargetGround, 0x1234, {1, -2, 3}), 1);
    EXPECT_EQ(sender.SendSkillUse(kStrike, QelPacketSender::kSkillTargetGuildMember, 0x1234, {1, 2, 3}), 1);
    EXPECT_EQ(sender.SendSkillAura(kStrike), 1);
    // Closing the socket meets the script's ExpectClosed step; Wait then gives the server 60000 to
    // finish.
    wire.Close();
    EXPECT_TRUE(server.Wait(60000));
    EXPECT_TRUE(server.Passed()) << server.Failure();
    // After this, net no longer refers to wire.
    net.ClearSocket();
}

}  // namespace skillusetest
