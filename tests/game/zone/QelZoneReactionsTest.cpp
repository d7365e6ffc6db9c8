// The zone's reactions to the world messages and the local player's statistics, fed with
// packets the zone tool writes: the lookup rule, each reaction's effect, the value dispatch of
// 52/61 and 52/62, the statistics table, and packets cut short or garbled.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/file/LogCapture.h"
#include "game/character/CharacterTestSupport.h"
#include "engine/light/QelLightMgr.h"
#include "game/character/QelPlayerCharacter.h"
#include "game/gui/GuiTestSupport.h"
#include "game/network/QelPacketView.h"
#include "game/shell/ProgramSwitches.h"
#include "game/shell/QelGame.h"
#include "game/zone/QelGameZone.h"
#include "game/zone/QelMyParty.h"
#include "game/zone/QelZoneWorldPackets.h"
#include "platform/text/Format.h"
#include "platform/text/Unicode.h"
#include "platform/time/Clock.h"
#include "zonetool/WorldPackets.h"

namespace {

using zonetool::WorldPacket;
using Vector3 = plat::d3dx::Vector3;

// The local player's key, used both for the fixture's character and as the key in the local
// player's own packets.
constexpr uint32_t kReactorKey = 0x2A;
constexpr uint32_t kPlayer = 0x50;
constexpr uint32_t kNpc = 0x60;
// No character in the zone has this key.
constexpr uint32_t kMissing = 0x99;

// %g prints 1.5 as "1.5" and 0 as "0", which the expected call strings below rely on.
std::string V(const Vector3& v) { return plat::FormatA("%g %g %g", v.x, v.y, v.z); }

// Records what the reactions call of a character.
template <class Base>
class Probe : public Base {
public:
    void RequestStay(bool immediate) override { calls.push_back(immediate ? "stay 1" : "stay 0"); }
    void MoveToward(const Vector3& target) override { calls.push_back("move " + V(target)); }
    void OnMsgBlink(Vector3 p) override { calls.push_back("blink " + V(p)); }
    void OnMsgPushBack(const Vector3& p) override { calls.push_back("push " + V(p)); }
    void SetCombatStance(bool on) override { calls.push_back(on ? "combat 1" : "combat 0"); }
    void OnMsgDie(bool knockback) override { calls.push_back(knockback ? "die 1" : "die 0"); }
    void SetCharPosition(const Vector3& p, bool place) override {
        calls.push_back("ground " + V(p) + (place ? " snap" : ""));
    }
    // The angle is printed to four decimals so the expected string matches without float noise.
    void ReceiveZonePacket(const uint32_t (&r)[3], float angle, uint8_t subId, uint32_t value) override {
        calls.push_back(plat::FormatA("zone %u %u %u %.4f %d %u", r[0], r[1], r[2], angle, int(subId), value));
    }
    std::vector<std::string> calls;
};

class PlayerProbe : public Probe<QelPlayerCharacter> {
public:
    explicit PlayerProbe(uint32_t key) { m_NetKey = key; }
    // Reports a player kind so the zone's lookup treats this probe as a player.
    uint8_t GetCharKind() override { return kCharKindPlayer; }
};

class NpcProbe : public Probe<chartest::TestCharacter> {
public:
    // Marked as a monster so the zone treats it as an NPC.
    explicit NpcProbe(uint32_t key) { m_NetKey = key; kind = kCharKindMonster; }
};

class MyProbe : public Probe<chartest::TestMyCharacter> {
public:
    explicit MyProbe(uint32_t key) { m_NetKey = key; }
    // Lets the speed ratio reaching the local player be seen in its calls.
    void UpdateSpeedRatio(uint8_t step) override { calls.push_back("speed " + std::to_string(step)); }
};

class ZoneReactions : public ::testing::Test {
protected:
    ZoneReactions() {
        // The game owns the local player; the zone takes ownership of the player and NPC probes,
        // and the fixture keeps raw pointers to all three.
        me = static_cast<MyProbe*>(game.SetMyCharacter(std::make_unique<MyProbe>(kReactorKey)));
        me->UpdateDisplayName(u"Hero");
        player = static_cast<PlayerProbe*>(zone.InsertPlayer(std::make_unique<PlayerProbe>(kPlayer)));
        npc = static_cast<NpcProbe*>(zone.InsertNonPlayer(std::make_unique<NpcProbe>(kNpc)));
        windows.m_pChatWindowMgr = &chat;
        // Chat output goes through the global window manager. The destructor clears it because the
        // manager is a member that dies with the fixture.
        g_spGuiWindowMgr = &windows;
    }
    ~ZoneReactions() override { g_spGuiWindowMgr = nullptr; }

    // The result is false when the zone drops a packet, as the test of cut packets expects.
    bool Send(const WorldPacket& p) { return zone.ReceiveWorldPacket(QelPacketView(p.Data(), p.Size())); }
    bool Send(const std::vector<uint8_t>& b) { return zone.ReceiveWorldPacket(QelPacketView(b.data(), b.size())); }
    // Every call the three characters recorded, tagged.
    std::vector<std::string> AllCalls() const {
        std::vector<std::string> out;
        for (const auto& c : me->calls) out.push_back("me " + c);
        for (const auto& c : player->calls) out.push_back("player " + c);
        for (const auto& c : npc->calls) out.push_back("npc " + c);
        return out;
    }

    LogCapture log;
    QelGame game;
    MyProbe* me = nullptr;
    QelGameZone zone;
    PlayerProbe* player = nullptr;
    NpcProbe* npc = nullptr;
    // Declared before the chat and the manager because both take its address when they are built.
    guitest::Calls chatLines;
    guitest::RecordingChat chat{&chatLines};
    guitest::TestMgr windows{&chatLines};
};

TEST_F(ZoneReactions, TheLookupFindsTheLocalPlayerFirstAndAnNpcBeforeAPetOfItsKey) {
    // The pet shares the NPC's key and belongs to the player, so a lookup by kNpc has two
    // candidates.
    auto* pet = static_cast<NpcProbe*>(zone.InsertSummonPet(kPlayer, std::make_unique<NpcProbe>(kNpc)));
    ASSERT_TRUE(pet);
    // A player of the local player's key in the map is never reached.
    zone.InsertPlayer(std::make_unique<PlayerProbe>(kReactorKey));
    // Message 52/9 carries the key at offset 4 and milliseconds at offset 12, so 2500 becomes an
    // action time of 2.5.
    EXPECT_TRUE(Send(WorldPacket(52, 9, 16).U32(4, kReactorKey).U32(12, 2500)));
    EXPECT_FLOAT_EQ(me->m_fActionTime, 2.5f);
    EXPECT_FLOAT_EQ(zone.FindPlayer(kReactorKey)->m_fActionTime, 2.5f);
    EXPECT_TRUE(Send(WorldPacket(52, 9, 16).U32(4, kNpc).U32(12, 1000)));
    EXPECT_FLOAT_EQ(npc->m_fActionTime, 1.0f);
    // The NPC takes 1000 ms as 1.0 while the pet of the same key keeps 0.
    EXPECT_FLOAT_EQ(pet->m_fActionTime, 0.0f);
    // A key found nowhere changes nothing.
    EXPECT_TRUE(Send(WorldPacket(52, 6, 8).U32(4, kMissing)));
    // AllCalls covers everything sent since the fixture was built, so this also shows that 52/9
    // records no probe call.
    EXPECT_TRUE(AllCalls().empty());
}

// One row per built reaction: the packet and what it leaves on the characters.
TEST_F(ZoneReactions, EachReactionCallsItsCharacterOperations) {
    // Each packet is built as category, sub-id and length, then fields are written at byte
    // offsets.
    struct Case {
        const char* what;
        WorldPacket packet;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"stop", WorldPacket(52, 6, 8).U32(4, kPlayer), {"player stay 1"}},
        {"nudge of a player: one stay, then the move",
         WorldPacket(52, 5, 16).U32(4, kPlayer).I16(12, 150).I16(14, -50),
         {"player stay 1", "player move 1.5 0 -0.5"}},
        {"nudge of an NPC", WorldPacket(52, 5, 16).U32(4, kNpc).I16(12, 100), {"npc move 1 0 0"}},
        {"battle begins", WorldPacket(52, 32, 13).U32(4, kNpc).U8(12, 0), {"npc combat 1"}},
        {"battle ends", WorldPacket(52, 32, 13).U32(4, kNpc).U8(12, 1), {"npc combat 0"}},
        {"another battle byte changes nothing", WorldPacket(52, 32, 13).U32(4, kNpc).U8(12, 2), {}},
        {"forced death", WorldPacket(52, 57, 12).U32(4, kPlayer).U32(8, 1), {"player die 1"}},
        {"category 200 of another character",
         zonetool::ZoneMessage(7, kNpc, 9, 1, 2, 3, 10000), {"npc zone 1 2 3 1.7509 7 9"}},
        {"category 200 of the local player is ignored", zonetool::ZoneMessage(7, kReactorKey, 9, 1, 2, 3, 0), {}},
        {"angle of the local player is ignored", WorldPacket(52, 230, 14).U32(4, kReactorKey).I16(12, 100), {}},
        {"blink of kind 0: every character re-grounded, then the blink",
         WorldPacket(52, 8, 19).U32(4, kNpc).Position(12, 10, 20, 30).U8(18, 0),
         {"me ground 0 0 0 snap", "player ground 0 0 0 snap", "npc ground 0 0 0 snap", "npc blink 10 20 30"}},
        {"blink of kind 1 pushes back",
         WorldPacket(52, 8, 19).U32(4, kPlayer).Position(12, 1, 2, 3).U8(18, 1),
         {"me ground 0 0 0 snap", "player ground 0 0 0 snap", "player push 1 2 3", "npc ground 0 0 0 snap"}},
    };
    // Every row starts from empty call lists and a cleared server-move flag, so a nudge row never
    // meets a player the server is already moving.
    for (const Case& c : cases) {
        me->calls.clear();
        player->calls.clear();
        npc->calls.clear();
        player->m_bServerMove = 0;
        EXPECT_TRUE(Send(c.packet)) << c.what;
        std::vector<std::string> got = AllCalls();
        std::vector<std::string> want = c.calls;
        // Each row's blink touches all three characters, so only the set of calls is compared.
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << c.what;
    }
    // The server moves the player: a second nudge does not stop it again.
    player->calls.clear();
    Send(WorldPacket(52, 5, 16).U32(4, kPlayer));
    Send(WorldPacket(52, 5, 16).U32(4, kPlayer));
    // The first nudge sets the server-move flag, so only it adds the stay; with no offsets written
    // each move goes to 0 0 0.
    EXPECT_EQ(player->calls, (std::vector<std::string>{"stay 1", "move 0 0 0", "move 0 0 0"}));
    EXPECT_EQ(zone.m_bWalkRequest, 0);
}

TEST_F(ZoneReactions, TheZonesOwnValuesAndTheLocalPlayersFlag) {
    // The flag is inverted: byte 0 stores 1 and byte 1 stores 0.
    Send(WorldPacket(52, 236, 13).U8(12, 0));
    EXPECT_EQ(me->m_bServerFlag, 1);
    Send(WorldPacket(52, 236, 13).U8(12, 1));
    EXPECT_EQ(me->m_bServerFlag, 0);

    Send(WorldPacket(62, 26, 23).U32(4, 77).U32(12, 5).Position(16, 1, 2, 3).U8(22, 4));
    // A second marker with key 77 replaces the first, and key 78 adds one more, giving two
    // entries.
    Send(WorldPacket(62, 26, 23).U32(4, 77).U32(12, 5).Position(16, 1, 2, 3).U8(22, 6));
    Send(WorldPacket(62, 26, 23).U32(4, 78).U8(22, 1));
    ASSERT_EQ(zone.m_MarkerMap.size(), 2u);
    EXPECT_EQ(zone.m_MarkerMap[77].kind, 6) << "a known key is replaced";
    EXPECT_EQ(zone.m_MarkerMap[77].shown, 1);

    zone.m_bWarpMode = 1;
    Send(WorldPacket(54, 168, 4));
    EXPECT_EQ(zone.m_bWarpMode, 0);
    Send(WorldPacket(143, 6, 4));
    EXPECT_EQ(zone.m_bRvREvent, 1);
    Send(WorldPacket(52, 2, 8).U32(4, 4242));
    EXPECT_EQ(zone.m_ServerTime.value, 4242u);

    // The byte 0x37 is expected to leave colour index 7.
    Send(WorldPacket(70, 105, 9).U32(4, kPlayer).U8(8, 0x37));
    EXPECT_EQ(player->m_nNameColorIndex, 7);
    Send(WorldPacket(70, 41, 8).U32(4, kPlayer).Utf16(8, u"Guild"));
    EXPECT_EQ(player->m_strNamePadLine1, u"Guild");
    // A text that runs to the packet's end without its zero is read within the packet.
    std::vector<uint8_t> cut = WorldPacket(70, 41, 8).U32(4, kPlayer).Utf16(8, u"Long").Bytes();
    // The UTF-16 text plus its zero unit end the packet. Dropping three bytes removes the zero and
    // half of the 'g', and byte 0 is rewritten to the new size.
    cut.resize(cut.size() - 3);
    cut[0] = uint8_t(cut.size());
    Send(cut);
    EXPECT_EQ(player->m_strNamePadLine1, u"Lon") << "the unit cut in half is left out";

    Send(WorldPacket(52, 225, 4));
    EXPECT_EQ(chatLines.back(), "chat-id 13 IDS_MOVE_CHANNEL_FAIL");
}

TEST_F(ZoneReactions, ValueKindsReachTheLocalPlayerOrOnlyTheirOtherCharacterRows) {
    me->m_uBonusExp = 77;
    // CharValue puts a key, a value kind and one value into one packet.
    Send(zonetool::CharValue(kReactorKey, 202, 1000));
    EXPECT_EQ(me->m_uExp, 1000u);
    EXPECT_EQ(me->m_uBonusExp, 77u) << "kind 202 passes the stored bonus";
    Send(zonetool::CharValue(kPlayer, 201, 5000));
    EXPECT_EQ(me->m_uNeedExp, 0u) << "kind 201 for another key changes nothing";
    Send(zonetool::CharValue(kReactorKey, 201, 5000));
    EXPECT_EQ(me->m_uNeedExp, 5000u);
    Send(zonetool::CharValue(kPlayer, 208, 3));
    EXPECT_EQ(player->m_nKillPointClass, 3u) << "the kill-point class of any player";
    // The value 0x10002 is expected to leave alliance index 2.
    Send(zonetool::CharValue(kPlayer, 215, 0x10002));
    EXPECT_EQ(player->m_nAllianceIndex, 2);
    Send(zonetool::CharValue(kReactorKey, 214, 9));
    // A static field, so the value stays set for tests that run after this one.
    EXPECT_EQ(QelGameZone::s_nGameValue214, 9u);
    Send(zonetool::CharValue(kReactorKey, 211, 11));
    EXPECT_EQ(me->m_uValue211, 11u);

    // 52/62 kind 1 of a party member: the party's gauge alone, no character changed.
    me->GetMyParty()->AddPlayer(u"Ally", 10, 0, 0, 0, kPlayer, 0, 500, 0, 0, 0, 0);
    // Kind 1 for a party member's key feeds the party's gauge only, so the player's HP stays 0
    // while kind 5 below sets it.
    Send(zonetool::CharValuePair(kPlayer, 1, 10, 20));
    EXPECT_EQ(player->m_nHP, 0u);
    Send(zonetool::CharValuePair(kPlayer, 5, 10, 20));
    EXPECT_EQ(player->m_nHP, 10u);
    EXPECT_EQ(player->m_nMaxHP, 20u);
    Send(zonetool::CharValuePair(kNpc, 203, 3, 4));
    EXPECT_EQ(npc->m_nSP, 3u);
    // Each 32-bit value splits into two 16-bit halves, low half first: 0x00020001 and 0x00040003
    // give 1, 2, 3, 4.
    Send(zonetool::CharValuePair(kReactorKey, 202, 0x00020001, 0x00040003));
    EXPECT_EQ(me->m_QuadValues, (std::array<uint16_t, 4>{1, 2, 3, 4}));
}

// The statistics members in their declared order: the packet for the local player's key
// stores the field; the same packet for another key stores nothing.
TEST_F(ZoneReactions, EveryStatisticIsStoredOnlyForTheLocalPlayersKey) {
    using Read = std::function<uint32_t(const QelMyCharacter&)>;
    // Each row names the handler, builds its packet for any key, reads the stored field back as
    // one number and gives the expected value.
    struct Member {
        const char* name;
        std::function<WorldPacket(uint32_t key)> packet;
        Read read;
        uint32_t want;
    };
    // Reads one cell of the stat lines, addressed by line and column.
    auto line = [](int l, int v) { return Read([l, v](const QelMyCharacter& m) { return m.m_StatLines[l][v]; }); };
    // Base and bonus are folded into one number, so kp(143, 5, 6) reads as 5006.
    auto primary = [](size_t i) {
        return Read([i](const QelMyCharacter& m) { return m.m_PrimaryStats[i].base * 1000 + m.m_PrimaryStats[i].bonus; });
    };
    auto kv = [](uint8_t sub, uint32_t v) { return [sub, v](uint32_t k) { return zonetool::KeyValue(52, sub, k, v); }; };
    auto kp = [](uint8_t sub, uint32_t a, uint32_t b) {
        return [sub, a, b](uint32_t k) { return zonetool::KeyPair(52, sub, k, a, b); };
    };
    auto cv = [](uint8_t kind, uint32_t v) { return [kind, v](uint32_t k) { return zonetool::CharValue(k, kind, v); }; };
    auto cp = [](uint8_t kind, uint32_t a, uint32_t b) {
        return [kind, a, b](uint32_t k) { return zonetool::CharValuePair(k, kind, a, b); };
    };
    // Rows run in order on one character, so state carries over: the later usable-kill-points row
    // finds the 500 left by ReceiveMyKillPoint, and the gold row starts from 0.
    const Member members[] = {
        {"ReceiveMyConstitution", kp(143, 5, 6), primary(0), 5006},
        {"ReceiveMyDexterity", kp(144, 7, 8), primary(1), 7008},
        {"ReceiveMyIntelligence", kp(145, 9, 1), primary(2), 9001},
        {"ReceiveMyPower", kp(146, 2, 3), primary(3), 2003},
        {"ReceiveMyWisdom", kp(147, 4, 5), primary(4), 4005},
        {"ReceiveMyMaxExp", kv(171, 900), [](auto& m) { return m.m_uNeedExp; }, 900},
        {"ReceiveMyExp", kp(170, 300, 40), [](auto& m) { return m.m_uExp * 1000 + m.m_uBonusExp; }, 300040},
        {"ReceiveMySkillPoint", kv(173, 0x10007), [](auto& m) { return m.m_nSkillPoint; }, 7},
        {"ReceiveMyStatPoint", kv(172, 0x20009), [](auto& m) { return uint32_t(m.m_nStatPoint); }, 9},
        {"ReceiveMyValue204", cv(204, 44), [](auto& m) { return m.m_uValue204; }, 44},
        {"ReceiveMyPhysicalAttack", kv(148, 61), line(6, 0), 61},
        {"ReceiveMyMagicAttack", kv(149, 62), line(11, 1), 62},
        {"ReceiveMyPhysicalDamageAmp", kv(150, 63), line(7, 0), 63},
        {"ReceiveMyMagicDamageAmp", kv(151, 64), line(12, 0), 64},
        {"ReceiveMyPhysicalDefence", kv(152, 65), line(16, 0), 65},
        {"ReceiveMyMagicDefence", kv(153, 66), line(20, 0), 66},
        {"ReceiveMyPhysicalAvoid", kv(155, 67), line(18, 0), 67},
        {"ReceiveMyPhysicalHit", kv(154, 68), line(8, 1), 68},
        {"ReceiveMyPhysicalCriticalHit", kv(156, 69), line(9, 0), 69},
        {"ReceiveMyPhysicalCriticalAvoid", kv(157, 70), line(19, 1), 70},
        {"ReceiveMyPhysicalCriticalDamage", kv(158, 71), line(10, 0), 71},
        {"ReceiveMyMagicCriticalHit", kv(159, 72), line(13, 0), 72},
        {"ReceiveMyMagicCriticalAvoid", kv(160, 73), line(21, 1), 73},
        {"ReceiveMyHeal", kv(161, 74), line(14, 0), 74},
        {"ReceiveMyShieldBlock", kv(162, 75), line(17, 1), 75},
        {"CharAttributeResist",
         [](uint32_t k) { return WorldPacket(52, 209, 13).U32(4, k).U8(8, 2).U32(9, 33); },
         [](auto& m) { return m.m_StatLines[24][0] + m.m_StatLines[24][1]; }, 66},
        {"ReceiveMySpeedRatio", cv(207, 1), [](auto&) { return 0u; }, 0},
        // 52/223 names no key: the handler passes the local player's own.
        {"ReceiveMyNextClass", [](uint32_t k) { return WorldPacket(52, 223, 8).U32(4, k == kReactorKey ? 123 : 0); },
         [](auto& m) { return m.m_nNextClassPoint; }, 123},
        {"ReceiveAngerPercent", cv(210, 55), [](auto& m) { return m.m_nAngerPercent; }, 55},
        {"ReceiveMyKillCount", cp(205, 3, 30), [](auto& m) { return m.m_nTodayKillCount * 1000 + m.m_nCumulateKillCount; }, 3030},
        {"ReceiveMyKillPointTotals", cp(204, 4, 40), [](auto& m) { return m.m_nTodayGetDP * 1000 + m.m_nCumulateDP; }, 4040},
        {"ReceiveMyKillPoint", cp(212, 500, 0), [](auto& m) { return m.m_nUsableDP; }, 500},
        {"ReceiveCharacterHP", [](uint32_t k) { return zonetool::Gauge(131, k, 80, 100, 90); },
         [](auto& m) { return m.m_nHP * 1000 + m.m_StatLines[1][0]; }, 90100},
        {"ReceiveCharacterMP", [](uint32_t k) { return zonetool::Gauge(132, k, 30, 50, 40); },
         [](auto& m) { return m.m_nMP * 1000 + m.m_StatLines[3][0]; }, 40050},
        {"ReceiveMyExtraStat", cv(216, 12), [](auto& m) { return m.m_nExtraStat; }, 12},
        {"ReceiveMoney", cp(207, 67, 1000), [](auto& m) { return m.m_nGold; }, 1000},
        {"ReceiveMyQuadValues", cp(202, 0x00020001, 0), [](auto& m) { return uint32_t(m.m_QuadValues[1]); }, 2},
        {"usable kill points", cv(212, 321), [](auto& m) { return m.m_nUsableDP; }, 321},
        {"mileage", cv(213, 17), [](auto& m) { return m.m_nMileage; }, 17},
    };
    // Each row is sent first for another player's key, which must leave the read value as it was,
    // then for the local key, which must store it.
    for (const Member& m : members) {
        // Taken before the other key's packet, so the check covers any change that packet makes.
        const uint32_t before = m.read(*me);
        EXPECT_TRUE(Send(m.packet(kPlayer))) << m.name;
        EXPECT_EQ(m.read(*me), before) << m.name << " stored for another key";
        EXPECT_TRUE(Send(m.packet(kReactorKey))) << m.name;
        EXPECT_EQ(m.read(*me), m.want) << m.name;
    }
    // The speed-ratio row reads back 0 for both sends; its effect is this single call, made only
    // for the local key.
    EXPECT_EQ(me->calls, std::vector<std::string>{"speed 1"}) << "the speed ratio of the local player alone";
    // These are the rows whose values rise above what was stored before.
    EXPECT_EQ(chatLines.size(), 4u) << "the kill count, the kill points, the gold and the mileage";
}

TEST_F(ZoneReactions, TheStatisticsEdgeCases) {
    // Gold going down, or a kind other than 207, never tells of a gain.
    me->m_nGold = 100;
    // Kind 206 tells no gain whatever its value.
    Send(zonetool::CharValuePair(kReactorKey, 206, 67, 300));
    Send(zonetool::CharValuePair(kReactorKey, 207, 67, 200));
    EXPECT_TRUE(chatLines.empty());
    // Only kind 207 with more gold than before produces the gain line, and the gold ends at 250.
    Send(zonetool::CharValuePair(kReactorKey, 207, 67, 250));
    EXPECT_EQ(chatLines, std::vector<std::string>{"chat 4 IDS_ZONE_GETGOLD2"});
    EXPECT_EQ(me->m_nGold, 250u);
    // Another key's storage places tell the storage's gold; other places nothing.
    chatLines.clear();
    // For another key, place 64 gives no line and place 67 gives the storage's gold line.
    Send(zonetool::CharValuePair(kPlayer, 201, 64, 5));
    Send(zonetool::CharValuePair(kPlayer, 201, 67, 5));
    EXPECT_EQ(chatLines, std::vector<std::string>{"chat 13 IDS_STORAGE_GOLD"});

    // An unchanged cumulative kill count stores today's count without a line.
    chatLines.clear();
    me->m_nCumulateKillCount = 30;
    // The stored cumulative count already equals 30, so only today's count of 9 is taken and no
    // line is written.
    Send(zonetool::CharValuePair(kReactorKey, 205, 9, 30));
    EXPECT_TRUE(chatLines.empty());
    EXPECT_EQ(me->m_nTodayKillCount, 9u);

    // Resistance attribute 4 logs and changes nothing.
    Send(WorldPacket(52, 209, 13).U32(4, kReactorKey).U8(8, 4).U32(9, 33));
    EXPECT_TRUE(log.Has("QelGameZone::CharAttributeResist nAttributType Value awkward"));
    for (int l = 22; l <= 25; ++l) EXPECT_EQ(me->m_StatLines[l][0], 0u);

    // HP and MP of another player and of an NPC: MP only for players.
    Send(zonetool::Gauge(131, kNpc, 7, 9, 0));
    // Gauge 132 leaves the NPC's MP at 0, while the same gauge for the player stores 5.
    Send(zonetool::Gauge(132, kNpc, 7, 9, 0));
    Send(zonetool::Gauge(132, kPlayer, 5, 6, 0));
    EXPECT_EQ(npc->m_nHP, 7u);
    EXPECT_EQ(npc->m_nMP, 0u);
    EXPECT_EQ(player->m_nMP, 5u);
    // The HP display leaves the local player alone.
    Send(zonetool::CharValuePair(kReactorKey, 5, 1, 2));
    // Kind 5 sets HP for other characters, as the value test shows, but not for the local player.
    EXPECT_EQ(me->m_nHP, 0u);
}

TEST_F(ZoneReactions, KillPointTextsForGainsWithAndWithoutAddedPoints) {
    // Without game data the texts are their keys ("IDS_ADD_DP" as a pattern without
    // conversions); a pattern of the data would take the added points grouped.
    GetProgramSwitches().developerMode = true;
    // Without added points the total is grouped with commas; -1000 below comes out ungrouped.
    EXPECT_EQ(QelGameZone::KillPointText(2500, 0), u"2,500");
    // With added points the pattern's key is appended after the grouped total.
    EXPECT_EQ(QelGameZone::KillPointText(2500, 500), u"2,500IDS_ADD_DP");
    EXPECT_EQ(QelGameZone::KillPointText(-1000, 0), u"-1000");
    EXPECT_EQ(QelGameZone::KillPointText(0, 7), u"0IDS_ADD_DP");
    // Switched back before the packet so the handler below runs with the default switches.
    GetProgramSwitches().Reset();
    // The extra is what the packet adds beyond the old points and the added ones.
    me->m_nUsableDP = 1000;
    // The extra is 3500 - 1000 - 500 = 2000, and a positive extra gives the second gain line.
    Send(zonetool::CharValuePair(kReactorKey, 212, 3500, 500));
    EXPECT_EQ(me->m_nUsableDP, 3500u);
    EXPECT_EQ(chatLines, std::vector<std::string>{"chat 4 IDS_ZONE_GETKILLPOINT2"});
}

// Every row's packet cut at every length below its least is dropped with its line and
// changes nothing; garbled packets of every row never read outside their bytes.
TEST_F(ZoneReactions, PacketsCutOrGarbledAreDroppedOrReadWithinTheirBytes) {
    // Every row's packet is tried at each length from the 4-byte header up to one below its least
    // length.
    for (const QelZoneWorldPacket& row : QelZoneWorldPackets()) {
        // A row that takes any sub-id is tried with 3.
        const uint8_t sub = row.subId == QelZoneWorldPacket::kAnySubId ? 3 : uint8_t(row.subId);
        for (size_t length = 4; length < row.minLength; ++length) {
            std::vector<uint8_t> bytes = WorldPacket(row.category, sub, length).U32(4, kReactorKey).Bytes();
            const size_t before = log.Lines().size();
            EXPECT_FALSE(Send(bytes)) << row.reaction << " " << length;
            // Every dropped packet must add at least one log line.
            EXPECT_GT(log.Lines().size(), before);
        }
    }
    EXPECT_TRUE(AllCalls().empty());
    // None of the cut packets reached any character or the local player's experience.
    EXPECT_EQ(me->m_uExp, 0u);
    EXPECT_TRUE(log.Has("[QelGameZone::ReceiveWorldPacket] 52/61 dropped: 16 bytes, at least 17"));

    // A fixed seed makes the 4000 rounds the same on every run.
    std::mt19937 rng(90);
    const uint32_t keys[] = {kReactorKey, kPlayer, kNpc, kMissing};
    for (int round = 0; round < 4000; ++round) {
        const auto rows = QelZoneWorldPackets();
        const QelZoneWorldPacket& row = rows[rng() % rows.size()];
        const uint8_t sub = row.subId == QelZoneWorldPacket::kAnySubId ? uint8_t(rng()) : uint8_t(row.subId);
        // Exact buffers (the sanitizer sees a read past them), sometimes far longer.
        const size_t length = row.minLength + (rng() % 4 == 0 ? rng() % 4000 : rng() % 8);
        // Only bytes from offset 4 are copied; the header comes from the WorldPacket constructor.
        std::vector<uint8_t> bytes(length);
        for (uint8_t& b : bytes) b = uint8_t(rng());
        WorldPacket p(row.category, sub, length);
        for (size_t i = 4; i < length; ++i) p.U8(i, bytes[i]);
        // The key at offset 4 is drawn from the local player, the player, the NPC and the missing
        // key, so found and unfound lookups are both reached.
        p.U32(4, keys[rng() % 4]);
        std::vector<uint8_t> garbled = p.Bytes();
        // Up to five single-bit flips land in the body after the header; a 4-byte packet has no
        // body to flip.
        for (int flips = rng() % 6; flips > 0 && length > 4; --flips)
            garbled[4 + rng() % (length - 4)] ^= uint8_t(1u << (rng() % 8));
        // The result is ignored: a garbled packet may be taken or dropped, but it must only read
        // its own bytes.
        Send(garbled);
    }
}

TEST_F(ZoneReactions, TheGameClockNeedsTheDayCycleAndTheKeyGoesToTheLocalPlayer) {
    // No light manager exists yet, so the clock value stays 0.
    zone.ReceiveGameClock(1234, 99);
    EXPECT_EQ(zone.m_GameClock.value, 0u) << "without the light manager nothing is kept";
    {
        plat::TestClock clock(50000);
        // The light manager only has to exist while the clock arrives; it goes out of scope at the
        // block's end.
        QelLightMgr sun;
        zone.ReceiveGameClock(3600000 + 1234, 99);
        EXPECT_EQ(sun.m_nCycleLength, QelGameZone::kGameClockPeriodMs);
        // With the tick count at 50000, a clock ending in 1234 ms puts the cycle start at 48766.
        EXPECT_EQ(plat::GetTickCount() - sun.m_nCycleStart, 1234u);
        EXPECT_EQ(zone.m_GameClock.value, 99u);
        // The arrival is the tick count when the clock came in.
        EXPECT_EQ(zone.m_GameClock.arrival, 50000u);
        const uint32_t start = sun.m_nCycleStart;
        clock.Advance(10);
        // A zero clock value keeps the earlier cycle start but still stores the new value.
        zone.ReceiveGameClock(0, 5);
        EXPECT_EQ(sun.m_nCycleStart, start) << "a zero clock leaves the cycle";
        EXPECT_EQ(zone.m_GameClock.value, 5u);
    }
    zone.ReceiveMyCharacterKey(0x77);
    // The key passed to the zone becomes the local player's network key.
    EXPECT_EQ(me->m_NetKey, 0x77u);
}

}  // namespace
