// Skill tooltips, status lines, stat lines and effect lines, built from a client base data
// whose messages show their keys and arguments in order, so each golden shows which argument
// went where.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "game/skill/SkillTestSupport.h"

namespace skilltooltiptest {

using namespace skilltest;
using skillfix::GameData;

// Checks the text QelSkill builds for skill tooltips and for status, attribute and effect lines,
// comparing it with goldens written in the fixtures' transparent messages. Each test writes skill
// rows into `data`, then calls Load so SfBaseCtrl holds an image of them, and only then asks for
// text, so a Put with no Load after it is not seen. Player state (MP, level, weapon) lives in `me`
// and is read at each Tooltip call, so it can change between calls without a reload. The last test
// feeds message patterns with odd conversions and random rows, and only requires every builder to
// return.
constexpr uint32_t kStrike = Proto(0x070a, 1);
constexpr uint32_t kSummon = Proto(0x0729, 2);
constexpr uint32_t kQuake = Proto(0x070a, 3);

// Writes Strike with its cost, times and range at level index 0 only, plus a learn row for its
// next level, and Summon with no entries at all. The player starts with 100 MP, level 12 and
// weapon kind 1, which fit Strike's weapons and cost.
class SkillTooltip : public SkillTest {
protected:
    SkillTooltip() {
        std::vector<uint8_t>& strike = data.Skill(0x070a, 1, "Strike", 3);
        GameData::Put(strike, sfskill::kWeaponMask, uint32_t(0x12));
        GameData::Put(strike, sfskill::LevelAt(sfskill::kManaCost, 4, 0), int32_t(30));
        // 1500 shows as 1.5sec in the cast time field.
        GameData::Put(strike, sfskill::LevelAt(sfskill::kCastTime, 4, 0), uint32_t(1500));
        GameData::Put(strike, sfskill::LevelAt(sfskill::kCoolTime, 4, 0), uint32_t(1500));
        GameData::Put(strike, sfskill::kTargetFlags, uint32_t(0x80000400));
        // Range 50 shows as 5.0m.
        GameData::Put(strike, sfskill::LevelAt(sfskill::kRange, 2, 0), uint16_t(50));
        // Shows as 125.0: the rate divided by 100, with one decimal.
        GameData::Put(strike, sfskill::kWeaponDamageRate, uint32_t(12550));
        // The learn row says the next level of skill key 1 needs character level 10. The line is
        // green while me is level 12 and red once the level drops to 9.
        GameData::Put(data.Row(0x0671, 1), sflearn::kRequiredLevel, uint16_t(10));
        GameData::Put(data.Row(0x0671, 1), sflearn::kSkillKey, uint16_t(1));
        GameData::Put(data.Row(0x0671, 1), sflearn::kSkillLevel, uint16_t(2));
        data.Skill(0x0729, 2, "Summon", 5);
        me.m_nMP = 100;
        me.m_nLevel = 12;
        me.weaponKind = 1;
    }
};

// Body at level index 0 with a fitting weapon and enough MP. The fields run weapons, mana cost,
// cast time, cool time, targets, range, area, then effect lines.
const std::string kStrikeBody =
    "[IDS_TOOLTIP_ACTIVE_SKILL| [IDS_WEAPON_ONEHAND_SWORD], [IDS_WEAPON_DAGGER]|30@N|1.5sec|1.0sec |[IDS_MYSELF], "
    "[IDS_ENEMY]|5.0m|[IDS_NONE]|@N[IDS_TOOLTIP_PAP] - @T[IDS_TOOLTIP_INC_WEAPON_DAMAGE|125.0]\n];";
const std::string kStrikeDesc = "`L@N[IDS_TOOLTIP_SKILL_DESC]: \n@N[IDS_SKILLDESC_1]";

TEST_F(SkillTooltip, HeaderTitleBodyAndDescription) {
    Load();
    // With header true, the text starts with a prefix and a title carrying the name and the
    // displayed level 1 for level index 0.
    EXPECT_EQ(Tooltip(kStrike, 0, true), "4;`L@N0;[IDS_TOOLTIP_ACTIVE_SKILL_TITLE|Strike|1];" + kStrikeBody +
                                             kStrikeDesc + "\n@G([IDS_NEXT_LEARNSKILL_INFO_01]:10);");
    // kNoLevel gives the same body as level index 0, with no header.
    EXPECT_EQ(Tooltip(kStrike, QelSkill::kNoLevel),
              kStrikeBody + kStrikeDesc + "\n@G([IDS_NEXT_LEARNSKILL_INFO_01]:10);");
    me.m_nLevel = 9;
    // Level 9 is below the learn row's 10, so the requirement turns red.
    EXPECT_EQ(Tooltip(kStrike, 0), kStrikeBody + kStrikeDesc + "\n@R([IDS_NEXT_LEARNSKILL_INFO_01]:10);");
    // Level index 1: no entries, and no learn row for it.
    EXPECT_EQ(Tooltip(kStrike, 1),
              "[IDS_TOOLTIP_ACTIVE_SKILL| [IDS_WEAPON_ONEHAND_SWORD], [IDS_WEAPON_DAGGER]|[IDS_NONE]|[IDS_NONE]|"
              "[IDS_NONE]|[IDS_MYSELF], [IDS_ENEMY]|[IDS_NONE]|[IDS_NONE]|@N[IDS_TOOLTIP_PAP] - "
              "@T[IDS_TOOLTIP_INC_WEAPON_DAMAGE|125.0]\n];" +
                  kStrikeDesc + ";");
    // The maximum level.
    EXPECT_EQ(Tooltip(kStrike, 2).substr(Tooltip(kStrike, 2).find("\n]") + 2),
              "\n\n@R[IDS_MAX_LEVEL]\n@N;" + kStrikeDesc + "\n@G([IDS_MAX_LEVEL]);");
    // Reset so the log check below sees only the message from the next call.
    log.Reset();
    // Level index 22 is past the maximum: the text is empty and a message is logged.
    EXPECT_EQ(Tooltip(kStrike, 22), "");
    EXPECT_TRUE(log.Has("QelSkill::GetSkillTooltip The skill level is higher than the maximum skill level!"));
    // A key with no row gives empty text.
    EXPECT_EQ(Tooltip(Proto(0x070a, 77), 0), "");
    // Without a local player: the cost shown plainly, the requirement unmet.
    me.m_nMP = 0;
    // kept holds the player taken out of the game, so `me` still refers to a live object. Even at
    // level 12, the requirement now shows red.
    const auto kept = WithoutPlayer();
    EXPECT_EQ(Tooltip(kStrike, 0), kStrikeBody + kStrikeDesc + "\n@R([IDS_NEXT_LEARNSKILL_INFO_01]:10);");
}

TEST_F(SkillTooltip, WeaponsThatDoNotFitAndMana) {
    Load();
    me.weaponKind = 2;
    me.m_nMP = 10;
    const std::string text = Tooltip(kStrike, 0);
    // Weapon kind 2 is not among Strike's weapons, and 10 MP is below the cost of 30. So the
    // weapon list, both warnings and the cost all turn red.
    EXPECT_NE(text.find("|@R [IDS_WEAPON_ONEHAND_SWORD], [IDS_WEAPON_DAGGER]\n@R[IDS_SKILL_NOT_USABLE_WEAPON]\n"
                        "@R[IDS_SKILL_NOT_USABLE_MP]\n|@R30@N|"),
              std::string::npos)
        << text;
    // With skip 1, the weapon part stays uncoloured and loses its warning, while the MP warning
    // stays.
    EXPECT_NE(Tooltip(kStrike, 0, false, 1)
                  .find("| [IDS_WEAPON_ONEHAND_SWORD], [IDS_WEAPON_DAGGER]\n@R[IDS_SKILL_NOT_USABLE_MP]"),
              std::string::npos);
    // Each case rewrites Strike's weapon mask and reloads, then sets what the player holds. A held
    // shield adds the "+ shield" pairing. The third case holds no weapon, so its weapon line is
    // red.
    struct Case {
        uint32_t mask;
        uint32_t weaponProto, kind;
        bool shield;
        std::string want;
    } cases[] = {
        {0x50, 1, 4, false, "| [IDS_WEAPON_DAGGER]|"},
        {0x0a, 1, 0, true, "| [IDS_WEAPON_ONEHAND_SWORD], [IDS_WEAPON_ONEHAND_SWORD] + [IDS_DEFENCE_SHIELD]|"},
        {0x08, 0, 0, true, "|@R [IDS_WEAPON_ONEHAND_SWORD] + [IDS_DEFENCE_SHIELD]\n@R[IDS_SKILL_NOT_USABLE_WEAPON]"},
    };
    // MP is set back to 100 so only the weapon can turn a case red.
    me.m_nMP = 100;
    for (const Case& c : cases) {
        GameData::Put(data.Row(0x070a, 1), sfskill::kWeaponMask, c.mask);
        Load();
        me.weaponProto = c.weaponProto;
        me.weaponKind = c.kind;
        me.shield = c.shield;
        EXPECT_NE(Tooltip(kStrike, 0).find(c.want), std::string::npos) << c.mask << "\n" << Tooltip(kStrike, 0);
    }
}

TEST_F(SkillTooltip, CostsTimesAndBonuses) {
    // A passive skill lowering the cost below 0, the cast time below 0 and the cool time.
    std::vector<uint8_t>& trim = data.Skill(0x0768, 5, "Trim", 5);
    GameData::Put(trim, sfskill::PassiveAt(67, 0), int32_t(-50));
    GameData::Put(trim, sfskill::PassiveAt(69, 0), int32_t(-2000));
    // Links Trim's passive bonuses to skill key 1, which is Strike.
    data.Link(0x0768, 5, sfskill::kPassiveTargetLink, 1);
    Load();
    // Learning Trim is what makes its bonuses count for Strike's tooltip.
    Skills().OnAddSkill(1, Proto(0x0768, 5), 1, 0, 0);
    me.m_nMP = 0;
    const std::string text = Tooltip(kStrike, 0);
    // The cost 30 - 50 and the cast time 1500 - 2000 both fall below zero. The cost shows
    // [IDS_NONE] and the cast time shows 0.0sec.
    EXPECT_NE(text.find("|[IDS_NONE]|0.0sec|1.0sec |"), std::string::npos) << text;
    // With no cost left, MP 0 raises no warning.
    EXPECT_EQ(text.find("NOT_USABLE_MP"), std::string::npos);

    // A cool time of 3600000 shows only whole units, as 1hr. Flag 0x20 with a zone reduce rate of
    // 1000 takes 10.0 % off 10000, giving 9.0sec. A cool time of 0 shows [IDS_NONE].
    struct Case {
        uint32_t cool, flags, rate;
        std::string want;
    } cases[] = {
        {3600000, 0, 0, "|1hr |"},
        {10000, 0x20, 1000, "|9.0sec ([IDS_TOOLTIP_SKILLCOOL_REDUCERATE2]: 10.0 %)|"},
        {0, 0, 0, "|1.5sec|[IDS_NONE]|"},
    };
    // The reduce rate is read from the zone, so the zone is installed before the loop.
    WithZone();
    for (const Case& c : cases) {
        GameData::Put(data.Row(0x070a, 1), sfskill::LevelAt(sfskill::kCoolTime, 4, 0), c.cool);
        GameData::Put(data.Row(0x070a, 1), sfskill::kFlags, c.flags);
        // Clearing every set drops the learned Trim, so the last case's cast time is back to
        // 1.5sec.
        Skills().Clear(QelSkillDataManager::kAllSets);
        Load();
        zone.m_SkillCoolReduceRate = c.rate;
        EXPECT_NE(Tooltip(kStrike, 0).find(c.want), std::string::npos) << c.cool << "\n" << Tooltip(kStrike, 0);
    }
}

TEST_F(SkillTooltip, TargetsRangeAndArea) {
    std::vector<uint8_t>& quake = data.Skill(0x070a, 3, "Quake", 5);
    GameData::Put(quake, sfskill::LevelAt(sfskill::kAreaRadius, 2, 0), uint16_t(50));
    Load();
    // Summon has no target flags or entries. With skip 1 its weapon and target fields are empty,
    // and the rest show [IDS_NONE].
    EXPECT_NE(
        Tooltip(kSummon, 0, false, 1).find("||[IDS_NONE]|[IDS_NONE]|[IDS_NONE]||[IDS_NONE]|[IDS_NONE]|[IDS_NONE]\n]"),
        std::string::npos)
        << Tooltip(kSummon, 0, false, 1);
    // Area radius 50 shows as 5.0m around the target.
    EXPECT_NE(Tooltip(kQuake, 0).find("|[IDS_SKILL_AROUND_TARGET_DAMAGE] 5.0m|"), std::string::npos);
    GameData::Put(data.Row(0x070a, 3), sfskill::kAreaKind, uint8_t(4));
    Load();
    // Area kind 4 replaces the radius text with the AROUND_SERVER message.
    EXPECT_NE(Tooltip(kQuake, 0).find("|[IDS_SKILL_AROUND_SERVER]|"), std::string::npos);
}

TEST_F(SkillTooltip, ComboSilenceGuildAndRaidLines) {
    // These flags, together with the item group state set below, bring in the combo, silence,
    // guild master and raid lines of the golden.
    GameData::Put(data.Row(0x070a, 1), sfskill::kFlags, uint32_t(0x40060000));
    Load();
    // The item manager is made global so the tooltip can find Strike's type group.
    g_pItemMgr = &items;
    items.InsertItem(QelItemFactory::Create(kStrike, 1), kStrike);
    QelItemTypeIcon* group = items.FindTypeGroup(kStrike);
    ASSERT_NE(group, nullptr);
    // A disabled group with condition slot 2 cleared leaves the combo and silence requirements
    // unmet.
    group->m_bEnabled = 0;
    group->m_abCondition[2] = 0;
    const std::string text = Tooltip(kStrike, 0);
    EXPECT_NE(text.find("\n]\n@R[IDS_SKILL_NOT_USABLE_COMBO]\n@R[IDS_SKILL_NOT_USABLE_SILENCE]\n"
                        "[IDS_TOOLTIP_ONLY_GUILD_MASTER];"),
              std::string::npos)
        << text;
    // The raid line comes after the description, not inside the body.
    EXPECT_NE(text.find("[IDS_SKILLDESC_1]\n@R[IDS_SKILL_NOT_USABLE_IN_THE_RAIDZONE]"), std::string::npos);
}

TEST_F(SkillTooltip, ConditionalAndPassiveBodies) {
    std::vector<uint8_t>& cond = data.Skill(0x076e, 6, "Cond", 5);
    GameData::Put(cond, sfskill::kCondKind, uint8_t(2));
    GameData::Put(cond, sfskill::kCondTargetKind, uint8_t(1));
    // 2550 shows as 25.5 inside CONDSKILL_2, with the kind 2 choosing that message.
    GameData::Put(cond, sfskill::kCondValue, uint16_t(2550));
    std::vector<uint8_t>& vigour = data.Skill(0x0767, 7, "Vigour", 5);
    // Index 0 shows as a time (1500 as 1.5sec) and index 1 as a percent (250 as 2.5%). A negative
    // shows as a decrease (-7 as 7.0 DEC), and index 66 with value 1 gives a bare NODELAY line.
    GameData::Put(vigour, sfskill::PassiveAt(0, 0), int32_t(1500));
    GameData::Put(vigour, sfskill::PassiveAt(1, 0), int32_t(250));
    GameData::Put(vigour, sfskill::PassiveAt(43, 0), int32_t(-7));
    GameData::Put(vigour, sfskill::PassiveAt(66, 0), int32_t(1));
    GameData::Put(vigour, sfskill::PassiveAt(67, 0), int32_t(150));
    GameData::Put(data.Skill(0x0768, 8, "Focus", 5), sfskill::PassiveAt(71, 0), int32_t(35));
    data.Link(0x0768, 8, sfskill::kPassiveTargetLink, 1);
    // Key 99 has no row, so only [Strike] is listed before Focus's range bonus of 35, shown as
    // 3.5m.
    data.Link(0x0768, 8, sfskill::kPassiveTargetLink, 99);
    // Lonely has no linked skill, and its body shows [IDS_NONE].
    GameData::Put(data.Skill(0x0768, 9, "Lonely", 5), sfskill::PassiveAt(71, 0), int32_t(35));
    Load();
    EXPECT_EQ(Tooltip(Proto(0x076e, 6), 0, true),
              "3;`L@N0;[IDS_TOOLTIP_CONDACTIVE_SKILL_TITLE|Cond|1];[IDS_TOOLTIP_CONDACTIVE_SKILL|[IDS_ENEMY] |"
              "[IDS_TOOLTIP_CONDSKILL_2|25.5]|[IDS_NONE]\n];`L@N[IDS_TOOLTIP_SKILL_DESC]: \n@N[IDS_SKILLDESC_6];");
    EXPECT_EQ(Tooltip(Proto(0x0767, 7), 0),
              "[IDS_TOOLTIP_PASSIVE_SKILL|@N[IDS_TOOLTIP_ATTACK_SPEED] @T1.5sec [IDS_TOOLTIP_INC]\n"
              "@N[IDS_TOOLTIP_ATTACK_SPEED] @T2.5% [IDS_TOOLTIP_INC]\n"
              "@N[IDS_TOOLTIP_RES_FIRE] @T7.0 [IDS_TOOLTIP_DEC]\n"
              "@N[IDS_TOOLTIP_NODELAY]\n@N[IDS_TOOLTIP_NODELAY] @T1.5% [IDS_TOOLTIP_INC]\n];"
              "`L@N[IDS_TOOLTIP_SKILL_DESC]: \n@N[IDS_SKILLDESC_7];");
    EXPECT_NE(Tooltip(Proto(0x0768, 8), 0).find("|[Strike]@N[IDS_TOOLTIP_SPELL_RANGE] @T3.5m [IDS_TOOLTIP_INC]\n]"),
              std::string::npos)
        << Tooltip(Proto(0x0768, 8), 0);
    EXPECT_NE(Tooltip(Proto(0x0768, 9), 0).find("[IDS_TOOLTIP_PASSIVE_SKILL|[IDS_NONE]\n]"), std::string::npos);
}

TEST_F(SkillTooltip, PassiveStatusNames) {
    struct Status {
        uint16_t key;
        const char* name;
    } statuses[] = {{21, "Burn (3)"},   {22, "Burn (4)"}, {23, "Chill LV3"},
                    {24, "Frost Lv12"}, {25, "Evil Eye"}, {26, "Evil Eye"}};
    // Six statuses are linked to Ward's passive target list, in key order.
    for (const Status& s : statuses) {
        data.Status(0x140b, s.key, s.name, 10000);
        data.Link(0x0769, 11, sfskill::kPassiveTargetLink, s.key);
    }
    data.Skill(0x0769, 11, "Ward", 5);
    Load();
    // Level suffixes go, consecutive equal names count once, a name without a suffix stays whole.
    EXPECT_EQ(Tooltip(Proto(0x0769, 11), 0),
              "[IDS_TOOLTIP_PASSIVE_SKILL|[Burn][Chill][Frost][Evil Eye]];`L@N[IDS_TOOLTIP_SKILL_DESC]: \n@N"
              "[IDS_SKILLDESC_11];");
}

TEST_F(SkillTooltip, StatusLines) {
    // table picks the status kind, fill writes its row, and chance is the activation chance passed
    // to Status.
    struct Case {
        uint16_t table;
        std::function<void(std::vector<uint8_t>&)> fill;
        uint16_t chance;
        std::string want;
    } cases[] = {
        {0x140b, [](auto& r) { GameData::Put(r, sfstatus::kDuration, uint32_t(3725500)); }, 10000,
         "@NS - @T(1hr 2min 5.5sec)\n"},
        {0x140b, [](auto& r) { GameData::Put(r, sfstatus::kDuration, uint32_t(60000)); }, 5000,
         "@NS - @T[IDS_TOOLTIP_STATUS_ACTIVATE_PROB|50.0](1min )\n"},
        {0x140b, [](auto& r) { GameData::Put(r, sfstatus::kDuration, uint32_t(60000)); }, 0, ""},
        {0x140b, [](auto&) {}, 10000, ""},
        {0x1410,
         [](auto& r) {
             // Duration 2000 shows as (2.0sec). The DoT shows 40, the magnitude of -40, and
             // attribute 1 shows as DOTTYPE_2.
             GameData::Put(r, sfstatus::kDuration, uint32_t(2000));
             GameData::Put(r, sfstatus::kDotBaseDamage, int32_t(-40));
             GameData::Put(r, sfstatus::kDotInterval, int32_t(1500));
             GameData::Put(r, sfstatus::kDotAttribute, uint8_t(1));
         },
         10000, "@NS - @T[IDS_TOOLTIP_STATUS_DOT_DAMAGE|1||40|[IDS_TOOLTIP_STATUS_DOTTYPE_2]|(2.0sec)]\n"},
        {0x1435,
         [](auto& r) {
             // A negative heal base shows as 30, and attribute 255 with it gives DOTTYPE_0.
             GameData::Put(r, sfstatus::kHealBase, int32_t(-30));
             GameData::Put(r, sfstatus::kHealAttribute, uint8_t(255));
         },
         10000, "@NS - @T30 [IDS_TOOLTIP_STATUS_DOTTYPE_0]\n"},
        {0x1435,
         [](auto& r) {
             // Weapon rate 250 shows as 2.5 inside the weapon damage message, followed by the base
             // of 30.
             GameData::Put(r, sfstatus::kHealBase, int32_t(30));
             GameData::Put(r, sfstatus::kHealWeaponRate, uint32_t(250));
         },
         10000, "@NS - @T[IDS_TOOLTIP_STATUS_HP_HEAL|[IDS_TOOLTIP_INC_WEAPON_DAMAGE|2.5] + |30]\n"},
        {0x1433, [](auto& r) { GameData::Put(r, sfstatus::kBurnValue, uint16_t(250)); }, 10000,
         "@NS - @T[IDS_TOOLTIP_STATUS_MP_BURN|2]\n"},
        {0x143a, [](auto& r) { GameData::Put(r, sfstatus::kDuration, uint32_t(5000)); }, 10000, "\n"},
        {0x143e,
         [](auto& r) {
             // Aura stat key 999 adds nothing after @T.
             GameData::Put(r, sfstatus::kDuration, uint32_t(5000));
             GameData::Put(r, sfstatus::kAuraStatKey, uint16_t(999));
         },
         10000, "@NS - @T\n"},
        {0x1411,
         [](auto& r) {
             // Two stat entries with flags 0x40: 1500 as a 1.5sec increase and -250 as a 2.5%
             // decrease, each ending in a space and a newline.
             GameData::Put(r, sfstatus::kDuration, uint32_t(5000));
             GameData::Put(r, sfstatus::StatEntryAt(0, 0), int32_t(1500));
             GameData::Put(r, sfstatus::StatEntryAt(1, 1), int32_t(-250));
             GameData::Put(r, sfstatus::kFlags, uint8_t(0x40));
         },
         10000,
         "@NS - @T@N[IDS_TOOLTIP_ATTACK_SPEED] @T1.5sec [IDS_TOOLTIP_INC] \n"
         "@N[IDS_TOOLTIP_ATTACK_RANGE] @T2.5% [IDS_TOOLTIP_DEC] \n\n"},
    };
    // Each case gets its own GameData, so no rows from earlier cases leak in. For example, 3725500
    // ms shows as 1hr 2min 5.5sec (3600000 + 120000 + 5500). Chance 5000 shows as 50.0, and chance
    // 0 or no duration gives empty text.
    for (const Case& c : cases) {
        skillfix::GameData fresh;
        c.fill(fresh.Status(c.table, 1, "S", c.chance));
        data = fresh;
        Load();
        MoString text;
        QelSkill::AppendStatusTooltip(SfBaseCtrl::FindRowByProto(Proto(c.table, 1)), text);
        EXPECT_EQ(U8(text), c.want) << std::hex << c.table;
    }
}

TEST_F(SkillTooltip, AttributeTypes) {
    struct Case {
        uint8_t type;
        int32_t value;
        std::string want;
    } cases[] = {{0, 1, "[IDS_TOOLTIP_STATUS_DOTTYPE_1]"},
                 {4, 1, "[IDS_TOOLTIP_STATUS_DOTTYPE_5]"},
                 {255, 5, "[IDS_PREMIUM_FIRST_CATEGORY6]"},
                 {255, -5, "[IDS_TOOLTIP_STATUS_DOTTYPE_0]"},
                 {7, 5, "[IDS_TOOLTIP_STATUS_DOTTYPE_0]"}};
    // Types 0 and 4 give DOTTYPE_1 and DOTTYPE_5, and type 255 depends on the sign of value. Type
    // 7 falls back to DOTTYPE_0 and logs the line checked after the loop.
    for (const Case& c : cases) {
        MoString text;
        QelSkill::AttributeTooltip(c.type, text, c.value);
        EXPECT_EQ(U8(text), c.want) << int(c.type);
    }
    EXPECT_TRUE(log.Has("QelSkill::AttributeTooltip  value of nType wrong. "));
}

TEST_F(SkillTooltip, EffectLines) {
    struct Case {
        uint16_t table;
        std::function<void(std::vector<uint8_t>&)> fill;
        std::string want;
    } cases[] = {
        {0x070a, [](auto&) {}, "@N[IDS_TOOLTIP_PAP] - @T\n"},
        {0x072e,
         [](auto& r) {
             // Resurrection HP 5000 shows as 50; the exp rate alone adds nothing.
             GameData::Put(r, sfskill::LevelAt(sfskill::kResurrectHp, 2, 0), uint16_t(5000));
             GameData::Put(r, sfskill::LevelAt(sfskill::kResurrectExp, 2, 0), uint16_t(3000));
         },
         "@N[RESURRECT] - @T[IDS_TOOLTIP_RESURRECTION_HP|50]\n"},
        {0x072e,
         [](auto& r) {
             // Once an MP rate is set, MP shows as 20 and EXP is added even at 0.
             GameData::Put(r, sfskill::LevelAt(sfskill::kResurrectHp, 2, 0), uint16_t(5000));
             GameData::Put(r, sfskill::LevelAt(sfskill::kResurrectMp, 2, 0), uint16_t(2000));
         },
         "@N[RESURRECT] - @T[IDS_TOOLTIP_RESURRECTION_HP|50] [IDS_TOOLTIP_RESURRECTION_MP|20] "
         "[IDS_TOOLTIP_RESURRECTION_EXP|0]\n"},
        {0x0732, [](auto& r) { GameData::Put(r, sfskill::kAreaEffectType, uint32_t(2)); }, ""},
        {0x0732, [](auto&) {}, "@N[IDS_SKILLTOOLTIP_AREA_EFFECT] - @T[IDS_AREA_EFFECT_TYPE_0]@N\n"},
        {0x0733, [](auto& r) { GameData::Put(r, sfskill::kTargetFlags, uint32_t(0x800)); },
         "[IDS_SKILLTOOLTIP_COOPERATE|]\n"},
        {0x0734, [](auto& r) { GameData::Put(r, sfskill::kManaMineDuration, uint32_t(90000)); },
         "@N[IDS_SKILLTOOLTIP_MANAMINE] - @T[IDS_TOOLTIP_DURATION] 1min 30.0sec @N\n"},
        {0x072d, [](auto& r) { GameData::Put(r, sfskill::kFlags, uint32_t(0x600000)); },
         "@T[CURE]\n@T[IDS_TOOLTIP_AGGRO_PROVOCATION]\n"},
        {0x072d,
         [](auto& r) {
             // Aggro rate 2550 shows as 25% under a decrease.
             GameData::Put(r, sfskill::kFlags, uint32_t(0x400000));
             GameData::Put(r, sfskill::LevelAt(sfskill::kAggroRate, 4, 0), int32_t(2550));
         },
         "@T[CURE]\n@N[IDS_TOOLTIP_AGGRO_RATE] [IDS_TOOLTIP_DEC] - @T25%\n"},
    };
    // Each case starts from its own GameData with a single row, so only that row's entries shape
    // the line.
    for (const Case& c : cases) {
        skillfix::GameData fresh;
        c.fill(fresh.Skill(c.table, 1, "E", 5));
        data = fresh;
        Load();
        MoString text;
        QelSkill::AppendActiveSkillEffectTooltip(*SfBaseCtrl::FindRowByProto(Proto(c.table, 1)), 0, text);
        EXPECT_EQ(U8(text), c.want) << std::hex << c.table;
    }
    MoString text;
    // Level index 22 is past the level entries, and the builder logs the message checked below.
    QelSkill::AppendActiveSkillEffectTooltip(*SfBaseCtrl::FindRowByProto(Proto(0x072d, 1)), 22, text);
    EXPECT_TRUE(log.Has("Buffer Over Run !!!!!!!!!!!"));
}

TEST_F(SkillTooltip, IconKinds) {
    // Flag 0x40 gives item key 1 kind 5, while the plain key 2 gives kind 1.
    GameData::Put(data.Row(0x060b, 1), sfitem::kFlags, uint32_t(0x40));
    data.Row(0x060b, 2);
    Load();
    struct Case {
        uint32_t proto;
        uint16_t want;
    } cases[] = {{Proto(0x060b, 1), 5}, {Proto(0x060b, 2), 1}, {Proto(0x061e, 3), 2}, {Proto(0x0632, 3), 6},
                 {Proto(0x0671, 3), 4}, {Proto(0x068c, 3), 3}, {Proto(0x0601, 3), 0}, {Proto(0x076e, 3), 3},
                 {kStrike, 4},          {Proto(0x0501, 1), 0}};
    // Apart from the two item rows, the cases differ only by table; the player's own table 0x0501
    // gives 0.
    for (const Case& c : cases) EXPECT_EQ(GetItemIconKind(c.proto), c.want) << std::hex << c.proto;
}

// A message table with wrong, missing and extra conversions, "%n" and long texts: every
// builder stays safe.
TEST_F(SkillTooltip, HostileMessagesAndRandomRows) {
    cbdw::CbdData hostile;
    const std::u16string patterns[] = {u"%d%d%d%s%s%n%f", u"%s", u"%99999d", std::u16string(5000, u'x') + u"%s%s",
                                       u"%.1f%d%s%s%s%s%s%s%s%s%s"};
    size_t i = 0;
    for (cbdw::KeyedTexts m : skillfix::TransparentMessages()) {
        // The patterns cycle over the messages and fill the three text slots that the fixtures
        // fill.
        m.texts[0] = m.texts[2] = m.texts[9] = patterns[i++ % std::size(patterns)];
        hostile.gameMessages.push_back(m);
    }
    for (cbdw::KeyedTexts m : skillfix::TransparentFlashTexts()) hostile.flashTexts.push_back(m);
    game.GetExcelData()->LoadCBD(cbdw::WriteCbdImage(hostile));

    // A fixed seed, so a failing round can be replayed.
    std::mt19937 random(84);
    std::vector<uint16_t> tables;
    for (const SfBDTypeEntry& e : SfBDTypeTable())
        if ((e.tableId >> 8) == 0x07 || (e.tableId >> 8) == 0x14) tables.push_back(uint16_t(e.tableId));
    for (int round = 0; round < 3; ++round) {
        skillfix::GameData fresh;
        uint16_t key = 1;
        for (const uint16_t table : tables) {
            std::vector<uint8_t>& row = fresh.Row(table, key);
            // From index 2 on, about one byte in four is random and the rest are zero.
            for (size_t b = 2; b < row.size(); ++b) row[b] = uint8_t(random() % 4 == 0 ? random() : 0);
            // The max level byte stays below 40. Rows too short to hold it get the value at index
            // 2 instead.
            row[sfskill::kMaxLevel < row.size() ? sfskill::kMaxLevel : 2] = uint8_t(random() % 40);
            // Four links per row, with a link index below 26 and a key from 1 to 200.
            for (int l = 0; l < 4; ++l) fresh.Link(table, key, uint8_t(random() % 26), uint16_t(1 + random() % 200));
            ++key;
        }
        data = fresh;
        Load();
        WithZone();
        zone.m_SkillCoolReduceRate = random();
        key = 1;
        for (const uint16_t table : tables) {
            const uint32_t proto = Proto(table, key++);
            // Levels 0 to 22, with skip alternating between 0 and 1 and the header on every third
            // level. The text is not checked.
            for (uint16_t level = 0; level < 23; ++level) {
                MoString text;
                QelSkill::GetSkillTooltip(proto, level, text, uint8_t(level % 2), level % 3 == 0);
            }
            MoString text;
            QelSkill::AppendStatusTooltip(SfBaseCtrl::FindRowByProto(proto), text);
        }
    }
}

}  // namespace skilltooltiptest
