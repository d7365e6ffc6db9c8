// The named field positions of skill, status, learn and item rows: the docs page lists the
// same positions as the constants, and a row written with values at every named position
// reads them back through the named readers.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/gamedata/SfBDLink.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfBDItemFields.h"
#include "common/gamedata/records/SfBDSkillFields.h"
#include "common/gamedata/records/SfBDStatusFields.h"
#include "common/gamedata/records/SfRowFields.h"
#include "common/gamedata/records/SfPremiumShopData.h"
#include "gbdtool/GbdWriter.h"

namespace gamedatafieldstest {

// One named position: the table id, the byte offset, the width in bytes of one value, the number
// of values and the name, in the same order as the columns of the docs table.
struct Field {
    uint32_t table, offset, width, count;
    std::string name;
};

// Every named position, in the order the docs page lists them; the test below compares the two
// index by index, so a new constant needs a row at the same place on the page.
const std::vector<Field>& Constants() {
    using namespace sfskill;
    // Widths of 1 with a count above 1 are byte runs such as names; per-level values use kLevels
    // as the count and passive values multiply it by the number of types.
    static const std::vector<Field> fields = {
        {0x0700, kNameKey, 1, kNameKeySize, "skill name key"},
        {0x0700, kFlags, 4, 1, "skill flags"},
        {0x0700, kMaxLevel, 1, 1, "maximum level"},
        {0x0702, kAggroRate, 4, kLevels, "aggro rate"},
        {0x0702, kManaCost, 4, kLevels, "mana cost"},
        {0x0702, kCastTime, 4, kLevels, "cast time"},
        {0x0702, kCoolTime, 4, kLevels, "cool time"},
        {0x0702, kWeaponMask, 4, 1, "weapon mask"},
        {0x0703, kTargetFlags, 4, 1, "target flags"},
        {0x0703, kRange, 2, kLevels, "range"},
        {0x0703, kAreaRadius, 2, kLevels, "area radius"},
        {0x0703, kChainCount, 1, kLevels, "chain count"},
        {0x0703, kAreaKind, 1, 1, "area kind"},
        {kTablePhysical, kWeaponDamageRate, 4, 1, "weapon-damage rate"},
        {kTablePhysical, kAddedDamage, 4, kLevels, "added damage"},
        {kTableResurrection, kResurrectHp, 2, kLevels, "HP restored"},
        {kTableResurrection, kResurrectMp, 2, kLevels, "MP restored"},
        {kTableResurrection, kResurrectExp, 2, kLevels, "EXP restored"},
        {kTableWarp, kWarpKind, 1, 1, "warp kind"},
        {kTableAreaEffect, kAreaEffectType, 4, 1, "area-effect type"},
        {kTableManaMine, kManaMineDuration, 4, 1, "mana-mine duration"},
        {kTablePassiveChar, kPassiveValues, 4, kPassiveCharTypes * kLevels, "passive values"},
        {kTablePassiveSkill, kPassiveValues, 4, kPassiveSkillTypes * kLevels, "passive values"},
        {kTablePassiveStatus, kPassiveValues, 4, kPassiveStatusTypes * kLevels, "passive values"},
        {kTableConditional, kCondKind, 1, 1, "condition kind"},
        {kTableConditional, kCondTargetKind, 1, 1, "condition target kind"},
        {kTableConditional, kCondValue, 2, 1, "condition value"},
        {0x1400, sfstatus::kNameKey, 1, sfstatus::kNameKeySize, "status name key"},
        {0x1400, sfstatus::kChance, 2, 1, "activation chance"},
        {0x1400, sfstatus::kFlags, 1, 1, "status flags"},
        {0x1400, sfstatus::kValue, 4, 1, "status value"},
        {0x1400, sfstatus::kNameCut, 2, 1, "status name cut"},
        {0x1400, sfstatus::kIconName, 1, sfstatus::kNameFieldSize, "status icon name"},
        {0x1400, sfstatus::kEffectFile, 1, sfstatus::kNameFieldSize, "status effect file"},
        {0x1401, sfstatus::kDuration, 4, 1, "duration"},
        {sfstatus::kTableDamageReflection, sfstatus::kReflectionRate, 2, 1, "reflection rate"},
        {sfstatus::kTableDot, sfstatus::kDotWeaponRate, 4, 1, "dot weapon-damage rate"},
        {sfstatus::kTableDot, sfstatus::kDotBaseDamage, 4, 1, "dot base damage"},
        {sfstatus::kTableDot, sfstatus::kDotInterval, 4, 1, "dot tick interval"},
        {sfstatus::kTableDot, sfstatus::kDotAttribute, 1, 1, "dot damage attribute"},
        {sfstatus::kTableStat, sfstatus::kStatEntries, 4, sfstatus::kStatEntryCount * 3, "stat entries"},
        {sfstatus::kTableManaBurn, sfstatus::kBurnValue, 2, 1, "burn value"},
        {sfstatus::kTableHealing, sfstatus::kHealBase, 4, 1, "base heal"},
        {sfstatus::kTableHealing, sfstatus::kHealWeaponRate, 4, 1, "heal weapon rate"},
        {sfstatus::kTableHealing, sfstatus::kHealAttribute, 1, 1, "heal attribute"},
        {sfstatus::kTableStealth, sfstatus::kStealthDegree, 1, 1, "stealth degree"},
        {sfstatus::kTableAura, sfstatus::kAuraStatKey, 2, 1, "aura stat key"},
        {sfstatus::kTableAura, sfstatus::kAuraRange, 4, 1, "aura range"},
        {sflearn::kTable, sflearn::kRequiredLevel, 2, 1, "required level"},
        {sflearn::kTable, sflearn::kSkillKey, 2, 1, "learn skill key"},
        {sflearn::kTable, sflearn::kSkillLevel, 2, 1, "learn skill level"},
        {0x0600, sfitem::kNameKey, 1, sfitem::kNameKeySize, "item name key"},
        {0x0600, sfitem::kFlags, 4, 1, "item flags"},
        {0x0601, sfitem::kEnchantModel, 1, sfitem::kEnchantModelSize, "enchant model name"},
        {0x0600, sfitem::kMinLevel, 1, 1, "item minimum level"},
        {0x0600, sfitem::kMaxLevel, 1, 1, "item maximum level"},
        {0x0601, sfitem::kGrade, 4, 1, "equipment grade"},
        {0x0601, sfitem::kEquipCellMask, 4, 1, "equipment cell mask"},
        {0x0601, sfitem::kPartMask, 4, 1, "equipment part mask"},
        {0x0601, sfitem::kWeaponKind, 1, 1, "weapon kind"},
        {0x0601, sfitem::kPartHideMask, 4, 1, "part-hide mask"},
        {0x0601, sfitem::kMeshName, 1, sfitem::kMeshNameSize, "equipment mesh name"},
        {0x0603, sfitem::kCoolGroup, 2, 1, "cool-down group"},
        {0x0603, sfitem::kCoolTime, 4, 1, "cool-down time"},
        {0x0674, sfitem::kFunctionType, 2, 1, "premium function type"},
        {0x0674, sfitem::kFunctionValue, 2, 1, "premium function value"},
        {0x0674, sfitem::kFunctionAmount, 4, 1, "premium function amount"},
        {0x0690, sfitem::kBoxKind, 1, 1, "random box kind"},
        {SfFaceRow::kTable, SfFaceRow::kMeshName, 1, SfFaceRow::kMeshNameBytes, "face mesh name"},
        {SfHairRow::kTable, SfHairRow::kMeshName, 1, SfHairRow::kMeshNameBytes, "hair mesh name"},
        {SfHairRow::kTable, SfHairRow::kHelmetMeshName, 1, SfHairRow::kMeshNameBytes, "helmet hair mesh name"},
        {SfLookPartRow::kTable, SfLookPartRow::kMeshName, 1, SfLookPartRow::kMeshNameBytes, "look part mesh name"},
        {SfModelSetRow::kTable, SfModelSetRow::kName, 1, SfModelSetRow::kNameBytes, "model-set name"},
        {SfDefaultLookRow::kTable, SfDefaultLookRow::kVariant, 2, 1, "default look variant"},
        {SfDefaultLookRow::kTable, SfDefaultLookRow::kClassKey, 2, 1, "default look class key"},
        {SfDefaultLookRow::kTable, SfDefaultLookRow::kSex, 1, 1, "default look sex"},
        {SfDefaultLookRow::kTable, SfDefaultLookRow::kKind, 1, 1, "default look kind"},
        {SfDefaultLookRow::kTable, SfDefaultLookRow::kSub, 1, 1, "default look sub"},
        {SfDefaultLookRow::kTable, SfDefaultLookRow::kValue, 4, 1, "default look value"},
        {sfpremium::kTable, sfpremium::kNameKey, 1, sfpremium::kNameKeySize, "goods name key"},
        {sfpremium::kTable, sfpremium::kLinkNumber, 1, 1, "goods link number"},
        {sfpremium::kContentTable, sfpremium::kContentItemKey, 2, 1, "content item key"},
        {SfWarpRow::kTable, SfWarpRow::kNameKey, 1, SfWarpRow::kNameKeyBytes, "placement name key"},
        {SfWarpRow::kTable, SfWarpRow::kX, 2, 1, "placement x"},
        {SfWarpRow::kTable, SfWarpRow::kY, 2, 1, "placement y"},
        {SfWarpRow::kTable, SfWarpRow::kZ, 2, 1, "placement z"},
        {SfWarpRow::kTable, SfWarpRow::kZone, 2, 1, "placement zone key"},
        {0x0500, SfCharRow::kNameKey, 1, SfCharRow::kNameKeyBytes, "NPC name key"},
        {0x0500, SfCharRow::kKind, 1, 1, "NPC kind"},
        {0x0500, SfCharRow::kLevel, 4, 1, "NPC level"},
        {0x6800, SfMarkRow::kIndex, 1, 1, "mask id"},
        {0x6800, SfMarkRow::kName, 1, SfMarkRow::kNameBytes, "mask name key"},
        {0x6900, SfNamedRow::kNameKey, 1, SfNamedRow::kNameKeyBytes, "position name key"},
        {0x0f00, SfNamedRow::kNameKey, 1, SfNamedRow::kNameKeyBytes, "motion name key"},
        {0x1200, SfClassRow::kJob, 2, 1, "class job value"},
    };
    // Built once on first call and shared by every later call.
    return fields;
}

// Removes leading and trailing spaces only; tabs and other blanks stay in the cell.
std::string Trim(std::string s) {
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Reads the docs page from the source tree and checks that its table rows match Constants() one
// for one, including order.
TEST(GameDataFields, TheDocsPageListsTheConstants) {
    std::ifstream page(std::string(QEL_SOURCE_DIR) + "/docs/game-data-fields.md");
    // A missing page fails here rather than yielding zero rows and a misleading count mismatch.
    ASSERT_TRUE(page.good());
    std::vector<Field> listed;
    std::string line;
    while (std::getline(page, line)) {
        // A prefix test: only table rows whose first cell starts with "0x" count, so headings,
        // header rows and separator lines are skipped.
        if (line.rfind("| 0x", 0) != 0) continue;
        std::vector<std::string> cells;
        // Dropping the leading pipe makes the table id the first cell; a row "| 0xA | 3 | 4 | 1 |
        // name |" splits into "0xA", "3", "4", "1" and "name", with no empty cell after the last
        // pipe.
        std::stringstream in(line.substr(1));
        std::string cell;
        while (std::getline(in, cell, '|')) cells.push_back(Trim(cell));
        // Fewer than five cells would make the indexing below run past the vector, so the row is
        // printed and the test stops.
        ASSERT_GE(cells.size(), 5u) << line;
        // The table id is read in base 16, where stoul accepts the "0x" prefix; the other three
        // cells are decimal. A non-numeric cell makes stoul throw.
        listed.push_back({uint32_t(std::stoul(cells[0], nullptr, 16)), uint32_t(std::stoul(cells[1])),
                          uint32_t(std::stoul(cells[2])), uint32_t(std::stoul(cells[3])), cells[4]});
    }
    // Counts must agree before the pairwise loop, which indexes both vectors with the same i.
    ASSERT_EQ(listed.size(), Constants().size());
    for (size_t i = 0; i < listed.size(); ++i) {
        const Field& a = listed[i];
        const Field& b = Constants()[i];
        // Names are reported by index, since a name mismatch means the rows are out of step; the
        // numeric checks report the row's name instead.
        EXPECT_EQ(a.name, b.name) << i;
        EXPECT_EQ(a.table, b.table) << a.name;
        EXPECT_EQ(a.offset, b.offset) << a.name;
        EXPECT_EQ(a.width, b.width) << a.name;
        EXPECT_EQ(a.count, b.count) << a.name;
    }
}

// Finds the class registered for a table id in the default type table, so packed rows get that
// class's size.
const SfBDClass& ClassOf(uint16_t table) { return *SfBDFindType(SfBDTypeTable(), table)->cls; }

// Loads hand-built rows into the current store; the destructor destroys that store, so each test
// starts without one.
class FieldRows : public ::testing::Test {
protected:
    ~FieldRows() override { SfBaseCtrl::DestroyCurrent(); }
    // Writes one section for every registered type, empty or not, and puts each given row in its
    // table's section before loading the image with default options. A row whose table is not
    // registered matches no section and is left out.
    void Load(const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& rows) {
        GbdFile file;
        for (const SfBDTypeEntry& e : SfBDTypeTable()) {
            GbdSection section;
            section.tableId = uint16_t(e.tableId);
            for (const auto& [table, row] : rows)
                if (table == e.tableId) section.rows.push_back({row, {}});
            file.sections.push_back(std::move(section));
        }
        // A failed load ends the test here, since every later Row lookup would dereference a
        // missing row.
        ASSERT_NE(SfBaseCtrl::LoadImage(WriteGbdImage(file), SfBDLoadOptions{}), nullptr);
    }
    // The proto id puts the table in the high 16 bits and the key in the low 16: table 0x0702 with
    // key 1 gives 0x07020001.
    static const SfBDRow& Row(uint16_t table, uint16_t key) {
        return *SfBaseCtrl::FindRowByProto(uint32_t(table) << 16 | key);
    }
};

TEST_F(FieldRows, EveryNamedPositionReadsBack) {
    using namespace sfskill;
    // A packed row of the class's size with the key filled in; GbdPut then writes each value at
    // its byte offset.
    std::vector<uint8_t> physical = GbdPackedRow(ClassOf(kTablePhysical), 1);
    GbdPut(physical, kFlags, uint32_t(0x12345678));
    GbdPut(physical, kMaxLevel, uint8_t(9));
    // LevelAt gives the offset of one level's value from the field's base and value width; levels
    // 0 and 21 are written so both ends of the per-level arrays are read back.
    GbdPut(physical, LevelAt(kAggroRate, 4, 21), int32_t(-3));
    GbdPut(physical, LevelAt(kManaCost, 4, 0), int32_t(-4));
    GbdPut(physical, LevelAt(kCastTime, 4, 5), uint32_t(5));
    GbdPut(physical, LevelAt(kCoolTime, 4, 6), uint32_t(6));
    GbdPut(physical, kWeaponMask, uint32_t(7));
    GbdPut(physical, kTargetFlags, uint32_t(8));
    GbdPut(physical, LevelAt(kRange, 2, 21), uint16_t(9));
    GbdPut(physical, LevelAt(kAreaRadius, 2, 20), uint16_t(10));
    GbdPut(physical, LevelAt(kChainCount, 1, 21), uint8_t(11));
    GbdPut(physical, kAreaKind, uint8_t(12));
    GbdPut(physical, kWeaponDamageRate, uint32_t(13));
    GbdPut(physical, LevelAt(kAddedDamage, 4, 21), int32_t(-14));
    std::vector<uint8_t> revive = GbdPackedRow(ClassOf(kTableResurrection), 2);
    GbdPut(revive, LevelAt(kResurrectHp, 2, 21), uint16_t(15));
    GbdPut(revive, LevelAt(kResurrectMp, 2, 0), uint16_t(16));
    GbdPut(revive, LevelAt(kResurrectExp, 2, 3), uint16_t(17));
    std::vector<uint8_t> warp = GbdPackedRow(ClassOf(kTableWarp), 3);
    GbdPut(warp, kWarpKind, uint8_t(2));
    std::vector<uint8_t> area = GbdPackedRow(ClassOf(kTableAreaEffect), 4);
    GbdPut(area, kAreaEffectType, uint32_t(18));
    std::vector<uint8_t> mine = GbdPackedRow(ClassOf(kTableManaMine), 5);
    GbdPut(mine, kManaMineDuration, uint32_t(19));
    std::vector<uint8_t> passive = GbdPackedRow(ClassOf(kTablePassiveSkill), 6);
    // PassiveAt gives the offset of one passive type's value at one level, here type 81 at level
    // 21.
    GbdPut(passive, PassiveAt(81, 21), int32_t(-20));
    std::vector<uint8_t> cond = GbdPackedRow(ClassOf(kTableConditional), 7);
    GbdPut(cond, kCondKind, uint8_t(21));
    GbdPut(cond, kCondTargetKind, uint8_t(22));
    GbdPut(cond, kCondValue, uint16_t(23));
    // Table 0x0729 is given no named values; its later checks show which readers answer 0 for a
    // row outside the targeted branch.
    std::vector<uint8_t> summon = GbdPackedRow(ClassOf(0x0729), 8);
    // Filling the row's bytes from 1116 onward with 0xFF makes a reader that looked there return
    // non-zero, so the zero checks below prove those bytes are not read for this table.
    for (size_t i = 1116; i < summon.size(); ++i) summon[i] = 0xFF;
    // All eight rows go into one image, so each lookup below also shows that rows of different
    // tables stay apart.
    Load({{kTablePhysical, physical},
          {kTableResurrection, revive},
          {kTableWarp, warp},
          {kTableAreaEffect, area},
          {kTableManaMine, mine},
          {kTablePassiveSkill, passive},
          {kTableConditional, cond},
          {0x0729, summon}});

    const SfBDRow& p = Row(kTablePhysical, 1);
    // A physical skill row counts as active and as having a target, which the target and area
    // readers need to answer.
    EXPECT_TRUE(IsActive(p));
    EXPECT_TRUE(HasTarget(p));
    EXPECT_EQ(Flags(p), 0x12345678u);
    EXPECT_EQ(MaxLevel(p), 9);
    EXPECT_EQ(AggroRate(p, 21), -3);
    EXPECT_EQ(ManaCost(p, 0), -4);
    EXPECT_EQ(CastTime(p, 5), 5u);
    EXPECT_EQ(CoolTime(p, 6), 6u);
    EXPECT_EQ(WeaponMask(p), 7u);
    EXPECT_EQ(TargetFlags(p), 8u);
    EXPECT_EQ(Range(p, 21), 9);
    // Level 22 lies past the last level, and the reader answers 0 there instead of reading beyond
    // the array.
    EXPECT_EQ(Range(p, 22), 0);
    EXPECT_EQ(AreaRadius(p, 20), 10);
    EXPECT_EQ(ChainCount(p, 21), 11);
    EXPECT_EQ(AreaKind(p), 12);
    EXPECT_EQ(WeaponDamageRate(p), 13u);
    EXPECT_EQ(AddedDamage(p, 21), -14);
    EXPECT_EQ(ResurrectValue(Row(kTableResurrection, 2), 0, 21), 15);
    EXPECT_EQ(ResurrectValue(Row(kTableResurrection, 2), 1, 0), 16);
    EXPECT_EQ(ResurrectValue(Row(kTableResurrection, 2), 2, 3), 17);
    EXPECT_EQ(WarpKind(Row(kTableWarp, 3)), 2);
    EXPECT_EQ(AreaEffectType(Row(kTableAreaEffect, 4)), 18u);
    EXPECT_EQ(ManaMineDuration(Row(kTableManaMine, 5)), 19u);
    EXPECT_EQ(PassiveValue(Row(kTablePassiveSkill, 6), 81, 21), -20);
    // A passive type and level that were never written read as 0.
    EXPECT_EQ(PassiveValue(Row(kTablePassiveSkill, 6), 82, 0), 0);
    EXPECT_TRUE(IsPassive(Row(kTablePassiveSkill, 6)));
    EXPECT_EQ(CondKind(Row(kTableConditional, 7)), 21);
    EXPECT_EQ(CondTargetKind(Row(kTableConditional, 7)), 22);
    EXPECT_EQ(CondValue(Row(kTableConditional, 7)), 23);
    // Outside the targeted branch and the kind's tables the fields read 0, whatever the bytes.
    const SfBDRow& s = Row(0x0729, 8);
    EXPECT_TRUE(IsActive(s));
    EXPECT_FALSE(HasTarget(s));
    EXPECT_EQ(TargetFlags(s), 0u);
    EXPECT_EQ(Range(s, 0), 0);
    EXPECT_EQ(AreaRadius(s, 0), 0);
    EXPECT_EQ(ChainCount(s, 0), 0);
    EXPECT_EQ(AreaKind(s), 0);
    EXPECT_EQ(WeaponDamageRate(s), 0u);
    // Readers of another kind's table give 0 on a row of the wrong table: a physical row has no
    // resurrection or warp values.
    EXPECT_EQ(ResurrectValue(p, 0, 0), 0);
    EXPECT_EQ(WarpKind(p), 0);
}

// The same write-and-read-back check for status rows, one row per status table.
TEST_F(FieldRows, StatusNamedPositionsReadBack) {
    using namespace sfstatus;
    std::vector<uint8_t> dot = GbdPackedRow(ClassOf(kTableDot), 1);
    GbdPut(dot, kChance, uint16_t(1));
    GbdPut(dot, kFlags, uint8_t(0x40));
    GbdPut(dot, kDuration, uint32_t(2));
    GbdPut(dot, kDotWeaponRate, uint32_t(3));
    GbdPut(dot, kDotBaseDamage, int32_t(-4));
    GbdPut(dot, kDotInterval, int32_t(5));
    GbdPut(dot, kDotAttribute, uint8_t(6));
    std::vector<uint8_t> stat = GbdPackedRow(ClassOf(kTableStat), 2);
    // StatEntryAt gives the offset of one part of one stat entry, here entry 38, part 2.
    GbdPut(stat, StatEntryAt(38, 2), int32_t(-7));
    std::vector<uint8_t> heal = GbdPackedRow(ClassOf(kTableHealing), 3);
    GbdPut(heal, kHealBase, int32_t(-8));
    GbdPut(heal, kHealWeaponRate, uint32_t(9));
    GbdPut(heal, kHealAttribute, uint8_t(10));
    std::vector<uint8_t> aura = GbdPackedRow(ClassOf(kTableAura), 4);
    GbdPut(aura, kAuraStatKey, uint16_t(11));
    GbdPut(aura, kAuraRange, uint32_t(12));
    std::vector<uint8_t> burn = GbdPackedRow(ClassOf(kTableManaBurn), 5);
    GbdPut(burn, kBurnValue, uint16_t(13));
    std::vector<uint8_t> reflect = GbdPackedRow(ClassOf(kTableDamageReflection), 6);
    GbdPut(reflect, kReflectionRate, uint16_t(14));
    std::vector<uint8_t> stealth = GbdPackedRow(ClassOf(kTableStealth), 7);
    GbdPut(stealth, kStealthDegree, uint8_t(15));
    Load({{kTableDot, dot},
          {kTableStat, stat},
          {kTableHealing, heal},
          {kTableAura, aura},
          {kTableManaBurn, burn},
          {kTableDamageReflection, reflect},
          {kTableStealth, stealth}});
    const SfBDRow& d = Row(kTableDot, 1);
    EXPECT_TRUE(IsActive(d));
    EXPECT_EQ(Chance(d), 1);
    EXPECT_EQ(Flags(d), 0x40);
    EXPECT_EQ(Duration(d), 2u);
    EXPECT_EQ(DotWeaponRate(d), 3u);
    EXPECT_EQ(DotBaseDamage(d), -4);
    EXPECT_EQ(DotInterval(d), 5);
    EXPECT_EQ(DotAttribute(d), 6);
    EXPECT_EQ(StatEntry(Row(kTableStat, 2), 38, 2), -7);
    EXPECT_EQ(HealBase(Row(kTableHealing, 3)), -8);
    EXPECT_EQ(HealWeaponRate(Row(kTableHealing, 3)), 9u);
    EXPECT_EQ(HealAttribute(Row(kTableHealing, 3)), 10);
    // A healing row is not active, and Duration answers 0 for it.
    EXPECT_FALSE(IsActive(Row(kTableHealing, 3)));
    EXPECT_EQ(Duration(Row(kTableHealing, 3)), 0u);
    EXPECT_EQ(AuraStatKey(Row(kTableAura, 4)), 11);
    EXPECT_EQ(AuraRange(Row(kTableAura, 4)), 12u);
    EXPECT_EQ(BurnValue(Row(kTableManaBurn, 5)), 13);
    EXPECT_EQ(ReflectionRate(Row(kTableDamageReflection, 6)), 14);
    EXPECT_EQ(StealthDegree(Row(kTableStealth, 7)), 15);
    // Reading a stat entry from a damage-over-time row gives 0.
    EXPECT_EQ(StatEntry(d, 0, 0), 0);
}

// Checks that FindLinkedGoods returns the first goods row with a given link number in the store's
// walk order, and that the goods' content link reaches the content row.
TEST_F(FieldRows, TheLinkNumberFindsTheFirstGoodsInTableOrder) {
    using namespace sfpremium;
    // Before anything is loaded there is no store, and the lookup answers null rather than
    // failing.
    EXPECT_EQ(FindLinkedGoods(9), nullptr) << "no store";
    // Builds a goods row with its link number and its name key; the name's bytes are copied
    // without a terminator.
    auto goods = [](uint16_t key, uint8_t link, const char* name) {
        std::vector<uint8_t> row = GbdPackedRow(ClassOf(kTable), key);
        GbdPut(row, kLinkNumber, link);
        std::memcpy(row.data() + kNameKey, name, std::strlen(name));
        return GbdRow{row, {}};
    };
    // The content row that goods 1 links to, with an item key to read back through the link.
    std::vector<uint8_t> content = GbdPackedRow(ClassOf(kContentTable), 5);
    GbdPut(content, kContentItemKey, uint16_t(0x1234));
    GbdFile file;
    for (const SfBDTypeEntry& e : SfBDTypeTable()) {
        GbdSection section;
        section.tableId = uint16_t(e.tableId);
        // Keys 16 apart fall into walk buckets one after the other: key 1 comes first.
        if (e.tableId == kTable)
            section.rows = {goods(20, 9, "goods_b"), goods(1, 9, "goods_a(30)"), goods(2, 10, "goods_c")};
        if (e.tableId == kContentTable) section.rows = {{content, {}}};
        file.sections.push_back(std::move(section));
    }
    // One link record: from goods key 1 to content key 5 through the content link index. Goods 2
    // and 20 get none.
    file.links = {{kTable, 1, 5, uint8_t(kContentLink)}};
    ASSERT_NE(SfBaseCtrl::LoadImage(WriteGbdImage(file), SfBDLoadOptions{}), nullptr);

    // Key 20 comes first in the section, yet key 1 is found first for link number 9.
    const SfBDRow* first = FindLinkedGoods(9);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GoodsId(*first), 1);
    EXPECT_EQ(NameKey(*first), "goods_a(30)");
    const SfBDLinkList* contents = Contents(*first);
    ASSERT_NE(contents, nullptr);
    ASSERT_EQ(contents->Count(), 1u);
    ASSERT_NE(contents->Entries()[0].row, nullptr);
    // The content row is reached through the link, and its item key reads back.
    EXPECT_EQ(contents->Entries()[0].row->U16(kContentItemKey), 0x1234);
    ASSERT_NE(FindLinkedGoods(10), nullptr);
    EXPECT_EQ(GoodsId(*FindLinkedGoods(10)), 2);
    // Goods 2 has no link records, so its contents list holds no entries.
    EXPECT_EQ(Contents(*FindLinkedGoods(10))->Count(), 0u);
    // No goods row carries link number 11.
    EXPECT_EQ(FindLinkedGoods(11), nullptr);
}

// Writes NPC, placement, mask, position and class rows and reads them back through the raw row
// readers with the row-layout constants.
TEST_F(FieldRows, TheQuestRowsPositionsReadBack) {
    std::vector<uint8_t> npc = GbdPackedRow(ClassOf(0x0502), 1);
    std::memcpy(npc.data() + SfCharRow::kNameKey, "wolf", 4);
    GbdPut(npc, SfCharRow::kKind, uint8_t(3));
    GbdPut(npc, SfCharRow::kLevel, uint32_t(12));
    std::vector<uint8_t> placement = GbdPackedRow(ClassOf(SfWarpRow::kTable), 2);
    std::memcpy(placement.data() + SfWarpRow::kNameKey, "gate", 4);
    GbdPut(placement, SfWarpRow::kX, uint16_t(100));
    GbdPut(placement, SfWarpRow::kY, uint16_t(200));
    GbdPut(placement, SfWarpRow::kZ, uint16_t(300));
    GbdPut(placement, SfWarpRow::kZone, uint16_t(7));
    std::vector<uint8_t> mask = GbdPackedRow(ClassOf(0x6800), 3);
    GbdPut(mask, SfMarkRow::kIndex, uint8_t(9));
    std::memcpy(mask.data() + SfMarkRow::kName, "meadow", 6);
    std::vector<uint8_t> position = GbdPackedRow(ClassOf(0x6900), 4);
    std::memcpy(position.data() + SfNamedRow::kNameKey, "well", 4);
    std::vector<uint8_t> cls = GbdPackedRow(ClassOf(0x1200), 5);
    GbdPut(cls, SfClassRow::kJob, uint16_t(3));
    Load({{0x0502, npc}, {SfWarpRow::kTable, placement}, {0x6800, mask}, {0x6900, position}, {0x1200, cls}});

    // TextField reads the name at the offset, bounded by the field's size, and gives back the
    // bytes written.
    EXPECT_EQ(Row(0x0502, 1).TextField(SfCharRow::kNameKey, SfCharRow::kNameKeyBytes), "wolf");
    EXPECT_EQ(Row(0x0502, 1).U8(SfCharRow::kKind), 3);
    EXPECT_EQ(Row(0x0502, 1).U32(SfCharRow::kLevel), 12u);
    const SfBDRow& p = Row(SfWarpRow::kTable, 2);
    EXPECT_EQ(p.TextField(SfWarpRow::kNameKey, SfWarpRow::kNameKeyBytes), "gate");
    EXPECT_EQ(p.U16(SfWarpRow::kX), 100);
    EXPECT_EQ(p.U16(SfWarpRow::kY), 200);
    EXPECT_EQ(p.U16(SfWarpRow::kZ), 300);
    EXPECT_EQ(p.U16(SfWarpRow::kZone), 7);
    EXPECT_EQ(Row(0x6800, 3).U8(SfMarkRow::kIndex), 9);
    EXPECT_EQ(Row(0x6800, 3).TextField(SfMarkRow::kName, SfMarkRow::kNameBytes), "meadow");
    EXPECT_EQ(Row(0x6900, 4).TextField(SfNamedRow::kNameKey, SfNamedRow::kNameKeyBytes), "well");
    EXPECT_EQ(Row(0x1200, 5).U16(SfClassRow::kJob), 3);
}

}  // namespace gamedatafieldstest
