// The statuses a character carries: records by key and proto, the activation rule, the
// callbacks, the sweep, the passive pairs, the stun and root kinds, and the local player's
// aura test.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/file/LogCapture.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfBDSkillFields.h"
#include "common/gamedata/records/SfBDStatusFields.h"
#include "game/character/CharacterTestSupport.h"
#include "game/character/QelCharStatus.h"
#include "game/character/QelMyCharacter.h"
#include "game/shell/QelGame.h"
#include "game/skill/QelSkillDataManager.h"
#include "platform/time/Clock.h"
#include "skilltool/SkillFixtures.h"

namespace {

using B = QelBaseCharacter;
using L = QelCharStateCtrl;
using skillfix::GameData;

constexpr uint32_t P(uint16_t table, uint16_t key) { return uint32_t(table) << 16 | key; }

constexpr uint32_t kStun = P(0x140b, 1);
constexpr uint32_t kRoot = P(0x1441, 2);
constexpr uint32_t kBurn = P(0x1433, 3);
constexpr uint32_t kBoon = P(0x1411, 4);
constexpr uint32_t kAura = P(0x143e, 5);
constexpr uint32_t kSkill = P(0x070a, 1);

// A status row with its value, flag byte and effect file.
void StatusRow(GameData& data, uint32_t proto, uint32_t value, uint8_t flags, const std::string& effect = "") {
    std::vector<uint8_t>& row = data.Row(uint16_t(proto >> 16), uint16_t(proto));
    GameData::Put(row, sfstatus::kValue, value);
    GameData::Put(row, sfstatus::kFlags, flags);
    for (size_t i = 0; i < effect.size(); ++i) row[sfstatus::kEffectFile + i] = uint8_t(effect[i]);
}

// A character that notes each callback before the base runs it.
class StatusCharacter : public chartest::TestCharacter {
public:
    void OnBeginStatus(QelStatusData* r, bool refresh) override {
        notes.push_back("begin " + std::to_string(r->key) + (refresh ? " refresh" : ""));
        TestCharacter::OnBeginStatus(r, refresh);
    }
    void OnEndStatus(QelStatusData* r, bool last) override {
        if (r) notes.push_back("end " + std::to_string(r->key) + (last ? " last" : ""));
        TestCharacter::OnEndStatus(r, last);
    }
    void OnRestoreStatus(QelStatusData* r) override {
        if (r) notes.push_back("restore " + std::to_string(r->key));
        TestCharacter::OnRestoreStatus(r);
    }
    std::vector<std::string> notes;
};

class CharStatusTest : public ::testing::Test {
protected:
    CharStatusTest() {
        StatusRow(data, kStun, 7, 0, "stun.cfx");
        StatusRow(data, kRoot, 8, 0);
        StatusRow(data, kBurn, 9, 0);
        StatusRow(data, kBoon, 10, sfstatus::kFlagBeneficial | sfstatus::kFlagNotExpiring);
        StatusRow(data, kAura, 0, sfstatus::kFlagNotExpiring);
        data.Skill(0x070a, 1, "Strike", 22);
        data.Link(0x070a, 1, uint8_t(sfskill::kLevelStatusLink + 1), 5);
    }
    ~CharStatusTest() override { SfBaseCtrl::DestroyCurrent(); }
    void Load() {
        SfBaseCtrl::DestroyCurrent();
        ASSERT_NE(SfBaseCtrl::LoadImage(data.Image(), SfBDLoadOptions{}), nullptr);
    }

    plat::TestClock clock{100000};
    LogCapture log;
    GameData data;
};

struct InitCase {
    uint32_t proto;
    bool made;
    uint8_t type;
    uint32_t value;
    uint8_t beneficial;
};

TEST_F(CharStatusTest, RecordsTakeTheirKindAndValueFromTheRow) {
    Load();
    const InitCase cases[] = {
        {kStun, true, QelStatusData::kTypeStun, 7, 0},
        {kRoot, true, QelStatusData::kTypeRoot, 8, 0},
        {kBurn, true, 4, 0, 0},  // this group's records start at 0
        {kBoon, true, 3, 10, 1},
        {kAura, true, QelStatusData::kTypeOther, 0, 0},
        {kSkill, false, 0, 0, 0},       // a row, but no status row
        {P(0x140b, 99), false, 0, 0, 0},  // no row
    };
    StatusCharacter c;
    for (const InitCase& k : cases) {
        QelStatusData* r = c.GetCharStatus()->FindOrCreate(3, k.proto);
        ASSERT_EQ(r != nullptr, k.made) << std::hex << k.proto;
        if (!r) continue;
        EXPECT_EQ(r->type, k.type) << std::hex << k.proto;
        EXPECT_EQ(r->value, k.value) << std::hex << k.proto;
        EXPECT_EQ(r->beneficial, k.beneficial) << std::hex << k.proto;
        EXPECT_EQ(r->name, plat::FormatW(u"%d", k.proto));
    }
    EXPECT_TRUE(log.Has("[QelStatusData::Initialize] Data is NULL"));
    EXPECT_EQ(c.GetCharStatus()->FindOrCreate(3, kStun)->effectFile, u"stun.cfx");
    // One record per (key, proto): the same pair again is the same record.
    const size_t made = c.GetCharStatus()->GetRecordCount();
    EXPECT_EQ(c.GetCharStatus()->FindOrCreate(3, kBurn), c.GetCharStatus()->FindOrCreate(3, kBurn));
    EXPECT_NE(c.GetCharStatus()->FindOrCreate(4, kBurn), c.GetCharStatus()->FindOrCreate(3, kBurn));
    EXPECT_EQ(c.GetCharStatus()->GetRecordCount(), made + 1);
    EXPECT_TRUE(c.notes.empty()) << "finding makes no callback";
}

TEST_F(CharStatusTest, TheActivationRuleAndTheEnds) {
    Load();
    StatusCharacter c;
    QelCharStatus& s = *c.GetCharStatus();
    // An expiring status with no value left plays its begin but is not in force.
    c.BeginStatus(1, kBurn, 0);
    EXPECT_FALSE(s.IsActive(1));
    // A status that does not expire is in force without a value.
    c.BeginStatus(2, kAura, 0);
    EXPECT_TRUE(s.IsActive(2));
    EXPECT_TRUE(s.HasActiveProto(kAura));
    // Two instances of one proto: only the end of the last one is the last.
    c.BeginStatusWithMessage(5, kBoon, 0, 0, 30);
    c.BeginFlaggedStatus(6, kBoon, 40);
    EXPECT_EQ(s.FindByKey(6)->listFlag, 1);
    c.BeginStatusWithMessage(6, kBoon, 0, 0, 40);
    EXPECT_EQ(s.FindByKey(6)->listFlag, 0);
    c.UpdateStatus(6, 0, 41);
    EXPECT_EQ(s.FindByKey(6)->value, 41u);
    c.EndStatus(0, 5);
    c.EndStatus(0, 6);
    EXPECT_FALSE(s.HasActiveProto(kBoon));
    // A key that is not in force ends nothing.
    c.EndStatus(0, 77);
    c.UpdateStatus(77, 0, 1);
    EXPECT_EQ(c.notes, (std::vector<std::string>{"begin 1", "begin 2", "begin 5", "begin 6", "begin 6",
                                                 "begin 6 refresh", "end 5", "end 6 last"}));
    // Ended records stay until the sweep.
    EXPECT_NE(s.FindByKey(5), nullptr);
    // A begin for a proto without a row makes nothing.
    c.BeginStatus(9, P(0x140b, 99), 1);
    EXPECT_EQ(s.FindByKey(9), nullptr);
}

TEST_F(CharStatusTest, TheSweepDeletesEndedRecordsAfterAMinute) {
    Load();
    StatusCharacter c;
    QelCharStatus& s = *c.GetCharStatus();
    c.BeginStatus(1, kStun, 5);
    c.BeginStatus(2, kRoot, 5);
    c.EndStatus(0, 1);
    // Records made just now are not aged by the time before the container existed.
    clock.Advance(1000);
    s.Sweep();
    EXPECT_EQ(s.GetRecordCount(), 2u);
    clock.Advance(59000);
    s.Sweep();
    EXPECT_EQ(s.GetRecordCount(), 2u) << "60 s is not more than a minute";
    clock.Advance(500);
    s.Sweep();
    EXPECT_EQ(s.GetRecordCount(), 2u) << "less than a second since the last sweep";
    clock.Advance(500);
    s.Sweep();
    EXPECT_EQ(s.GetRecordCount(), 1u);
    EXPECT_EQ(s.FindByKey(1), nullptr);
    EXPECT_NE(s.FindByKey(2), nullptr) << "a status in force is never deleted";
    c.EndStatus(0, 2);
    clock.Advance(1000);
    s.Sweep();
    EXPECT_EQ(s.GetRecordCount(), 0u) << "deleted at the first sweep after its end";
}

TEST_F(CharStatusTest, KindsForceStunAndRootAndTheRestorePlaysThemAgain) {
    Load();
    StatusCharacter c;
    // The base takes one request at a time, kept in the first slot.
    const auto pending = [&c] { return c.GetPendingState(L::kLayerMove); };
    c.BeginStatus(1, kStun, 5);
    EXPECT_EQ(pending(), &c.GetState(B::kStateStun));
    c.EndStatus(0, 1);
    EXPECT_EQ(pending(), &c.GetState(B::kStateActionNone));
    c.BeginStatus(2, kRoot, 5);
    EXPECT_EQ(c.m_bStatusKind12, 1);
    EXPECT_EQ(pending(), &c.GetState(B::kStateStay));
    c.BeginStatus(3, kBoon, 5);
    c.notes.clear();
    c.GetCharStatus()->RestoreAllEffects();
    EXPECT_EQ(c.notes, (std::vector<std::string>{"restore 2", "restore 3"})) << "in key order, in force only";
    c.EndStatus(0, 2);
    EXPECT_EQ(c.m_bStatusKind12, 0);
    c.OnEndStatus(nullptr, true);
    EXPECT_TRUE(log.Has("NULL pointer"));
    c.OnRestoreStatus(nullptr);
    EXPECT_TRUE(log.Has("Invaild Pointer !!"));
    c.GetCharStatus()->Clear();
    EXPECT_EQ(c.GetCharStatus()->GetRecordCount(), 0u);
    EXPECT_FALSE(c.GetCharStatus()->IsActive(3));
}

struct PassiveCase {
    uint8_t type;
    int32_t value;
    size_t pairs;
};

TEST(QelStatusData, PassivePairsKeepTheFirstNonZeroValueOfAType) {
    LogCapture log;
    QelStatusData r;
    const PassiveCase cases[] = {
        {1, 0, 1},  // a pair with 0
        {1, 5, 2},  // ...is followed, not replaced
        {1, 6, 2},  // a value is held: kept and logged
        {2, 7, 3},
    };
    for (const PassiveCase& k : cases) {
        r.AddSkillPassiveData(k.type, k.value);
        EXPECT_EQ(r.passiveValues.size(), k.pairs) << int(k.type) << " " << k.value;
    }
    EXPECT_TRUE(log.Has("Already have value -> arg nType[1] nVal[6] exist value[5]"));
    EXPECT_EQ(r.passiveValues[1], (std::pair<uint8_t, int32_t>{1, 5}));
}

TEST_F(CharStatusTest, TheLocalPlayersAuraTestFollowsTheLevelsLinkedAura) {
    // Skill data is made only for the game's local player whose own row exists.
    data.Row(0x0501, 1);
    Load();
    QelGame game;
    QelMyCharacter& me = *game.SetMyCharacter(std::make_unique<QelMyCharacter>());
    me.m_nProto = 0x05010001;
    QelSkillDataManager& skills = *QelSkillDataManager::GetInstance();
    EXPECT_FALSE(me.HasSkillAura(kSkill)) << "no record";
    skills.OnLearnSkill(11, kSkill, 1, 0);
    EXPECT_FALSE(me.HasSkillAura(kSkill)) << "level 1 links no aura";
    skills.OnLearnSkill(kSkill, 2, 0);
    EXPECT_FALSE(me.HasSkillAura(kSkill)) << "the aura is not carried";
    me.BeginStatus(20, kAura, 0);
    EXPECT_TRUE(me.HasSkillAura(kSkill));
    me.EndStatus(0, 20);
    EXPECT_FALSE(me.HasSkillAura(kSkill)) << "an ended aura is no longer carried";
    me.BeginStatus(21, kBoon, 0);
    EXPECT_FALSE(me.HasSkillAura(kSkill)) << "a status that is no aura";
    EXPECT_FALSE(me.HasSkillAura(P(0x070a, 9))) << "no row";
}

}  // namespace
