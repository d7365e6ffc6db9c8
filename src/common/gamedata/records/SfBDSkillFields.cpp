/*
 * Reads skill and status-effect fields out of game-data rows. Each accessor first checks that the
 * row belongs to the family, branch or table that owns the field, and returns 0 or an empty view
 * when it doesn't. Family comes from the high byte of the table id, branch from
 * SfBDRecord::KindTest, and a single table from an exact id match. Per-level fields also check
 * their index against kLevels before LevelAt turns it into an offset. Passive values check a
 * per-table type count.
 */
#include "common/gamedata/records/SfBDSkillFields.h"

#include "common/gamedata/SfBDRecord.h"
#include "common/gamedata/records/SfBDKindTests.h"
#include "common/gamedata/records/SfBDStatusFields.h"

namespace {

// The group check comes first because test numbers repeat across families: kSfSkillTest14 and
// kSfStatusTest14 are both 14. A row that isn't an SfBDRecord fails the cast and answers false.
bool Test(const SfBDRow& row, uint32_t group, uint32_t test) {
    if ((row.TableId() >> 8) != group) return false;
    const auto* record = dynamic_cast<const SfBDRecord*>(&row);
    return record && record->KindTest(test) != 0;
}

// Group is the high byte of the id, so 0x0731 >> 8 gives 0x07; Table needs the exact id.
bool IsSkill(const SfBDRow& row) { return (row.TableId() >> 8) == 0x07; }
bool IsStatus(const SfBDRow& row) { return (row.TableId() >> 8) == 0x14; }
bool Table(const SfBDRow& row, uint16_t table) { return row.TableId() == table; }

}  // namespace

namespace sfskill {

// Kind tests answer for whole branches, so tables derived from 0x0702 or 0x0703 count without
// being listed.
bool IsActive(const SfBDRow& row) { return Test(row, 0x07, kSfSkillTest14); }
bool IsPassive(const SfBDRow& row) { return Test(row, 0x07, kSfSkillTest15); }
bool HasTarget(const SfBDRow& row) { return Test(row, 0x07, kSfSkillTest16); }

// A non-skill row and a skill row with an empty name both give "".
std::string_view NameKey(const SfBDRow& row) { return IsSkill(row) ? row.TextField(kNameKey, kNameKeySize) : ""; }
uint32_t Flags(const SfBDRow& row) { return IsSkill(row) ? row.U32(kFlags) : 0; }
uint8_t MaxLevel(const SfBDRow& row) { return IsSkill(row) ? row.U8(kMaxLevel) : 0; }

// The width argument matches the read (4 for U32, 2 for U16, 1 for U8). The signed cast turns a
// stored 0xFFFFFFFF into -1.
int32_t AggroRate(const SfBDRow& row, uint32_t index) {
    return IsActive(row) && index < kLevels ? int32_t(row.U32(LevelAt(kAggroRate, 4, index))) : 0;
}
int32_t ManaCost(const SfBDRow& row, uint32_t index) {
    return IsActive(row) && index < kLevels ? int32_t(row.U32(LevelAt(kManaCost, 4, index))) : 0;
}
uint32_t CastTime(const SfBDRow& row, uint32_t index) {
    return IsActive(row) && index < kLevels ? row.U32(LevelAt(kCastTime, 4, index)) : 0;
}
uint32_t CoolTime(const SfBDRow& row, uint32_t index) {
    return IsActive(row) && index < kLevels ? row.U32(LevelAt(kCoolTime, 4, index)) : 0;
}
uint32_t WeaponMask(const SfBDRow& row) { return IsActive(row) ? row.U32(kWeaponMask) : 0; }

uint32_t TargetFlags(const SfBDRow& row) { return HasTarget(row) ? row.U32(kTargetFlags) : 0; }
uint16_t Range(const SfBDRow& row, uint32_t index) {
    return HasTarget(row) && index < kLevels ? row.U16(LevelAt(kRange, 2, index)) : 0;
}
uint16_t AreaRadius(const SfBDRow& row, uint32_t index) {
    return HasTarget(row) && index < kLevels ? row.U16(LevelAt(kAreaRadius, 2, index)) : 0;
}
uint8_t ChainCount(const SfBDRow& row, uint32_t index) {
    return HasTarget(row) && index < kLevels ? row.U8(LevelAt(kChainCount, 1, index)) : 0;
}
uint8_t AreaKind(const SfBDRow& row) { return HasTarget(row) ? row.U8(kAreaKind) : 0; }

// This is an exact id match, so unlike the kind tests it covers no derived tables.
uint32_t WeaponDamageRate(const SfBDRow& row) {
    return Table(row, kTablePhysical) || Table(row, kTableMagical) ? row.U32(kWeaponDamageRate) : 0;
}
int32_t AddedDamage(const SfBDRow& row, uint32_t index) {
    return (Table(row, kTablePhysical) || Table(row, kTableMagical)) && index < kLevels
               ? int32_t(row.U32(LevelAt(kAddedDamage, 4, index)))
               : 0;
}
// The && order rejects which ≥ 3 before kAt is indexed: 0 selects HP, 1 MP and 2 experience.
uint16_t ResurrectValue(const SfBDRow& row, uint32_t which, uint32_t index) {
    static constexpr uint32_t kAt[] = {kResurrectHp, kResurrectMp, kResurrectExp};
    return Table(row, kTableResurrection) && which < 3 && index < kLevels ? row.U16(LevelAt(kAt[which], 2, index)) : 0;
}
uint8_t WarpKind(const SfBDRow& row) { return Table(row, kTableWarp) ? row.U8(kWarpKind) : 0; }
uint32_t AreaEffectType(const SfBDRow& row) { return Table(row, kTableAreaEffect) ? row.U32(kAreaEffectType) : 0; }
uint32_t ManaMineDuration(const SfBDRow& row) { return Table(row, kTableManaMine) ? row.U32(kManaMineDuration) : 0; }

// Two tables share the character count. Any other table gives 0, so PassiveValue's type < 0 fails
// and every non-passive row reads 0.
uint32_t PassiveTypeCount(uint16_t tableId) {
    switch (tableId) {
        case kTablePassiveChar:
        case kTablePassivePc: return kPassiveCharTypes;
        case kTablePassiveSkill: return kPassiveSkillTypes;
        case kTablePassiveStatus: return kPassiveStatusTypes;
        default: return 0;
    }
}

int32_t PassiveValue(const SfBDRow& row, uint32_t type, uint32_t index) {
    return type < PassiveTypeCount(row.TableId()) && index < kLevels ? int32_t(row.U32(PassiveAt(type, index))) : 0;
}

uint8_t CondKind(const SfBDRow& row) { return Table(row, kTableConditional) ? row.U8(kCondKind) : 0; }
uint8_t CondTargetKind(const SfBDRow& row) { return Table(row, kTableConditional) ? row.U8(kCondTargetKind) : 0; }
uint16_t CondValue(const SfBDRow& row) { return Table(row, kTableConditional) ? row.U16(kCondValue) : 0; }

}  // namespace sfskill

namespace sfstatus {

bool IsActive(const SfBDRow& row) { return Test(row, 0x14, kSfStatusTest14); }

bool IsStatusRow(const SfBDRow& row) { return IsStatus(row); }
std::string_view NameKey(const SfBDRow& row) { return IsStatus(row) ? row.TextField(kNameKey, kNameKeySize) : ""; }
std::string_view IconName(const SfBDRow& row) { return IsStatus(row) ? row.TextField(kIconName, kNameFieldSize) : ""; }
std::string_view EffectFile(const SfBDRow& row) {
    return IsStatus(row) ? row.TextField(kEffectFile, kNameFieldSize) : "";
}
uint32_t Value(const SfBDRow& row) { return IsStatus(row) ? row.U32(kValue) : 0; }
uint16_t NameCut(const SfBDRow& row) { return IsStatus(row) ? row.U16(kNameCut) : 0; }
uint16_t Chance(const SfBDRow& row) { return IsStatus(row) ? row.U16(kChance) : 0; }
uint8_t Flags(const SfBDRow& row) { return IsStatus(row) ? row.U8(kFlags) : 0; }
// This uses the branch test, not IsStatus, so status rows outside the 0x1401 branch give 0.
uint32_t Duration(const SfBDRow& row) { return IsActive(row) ? row.U32(kDuration) : 0; }
uint16_t ReflectionRate(const SfBDRow& row) {
    return Table(row, kTableDamageReflection) ? row.U16(kReflectionRate) : 0;
}
uint32_t DotWeaponRate(const SfBDRow& row) { return Table(row, kTableDot) ? row.U32(kDotWeaponRate) : 0; }
int32_t DotBaseDamage(const SfBDRow& row) { return Table(row, kTableDot) ? int32_t(row.U32(kDotBaseDamage)) : 0; }
int32_t DotInterval(const SfBDRow& row) { return Table(row, kTableDot) ? int32_t(row.U32(kDotInterval)) : 0; }
uint8_t DotAttribute(const SfBDRow& row) { return Table(row, kTableDot) ? row.U8(kDotAttribute) : 0; }
// Each of the kStatEntryCount entries holds three values, selected by v.
int32_t StatEntry(const SfBDRow& row, uint32_t k, uint32_t v) {
    return Table(row, kTableStat) && k < kStatEntryCount && v < 3 ? int32_t(row.U32(StatEntryAt(k, v))) : 0;
}
uint16_t BurnValue(const SfBDRow& row) { return Table(row, kTableManaBurn) ? row.U16(kBurnValue) : 0; }
int32_t HealBase(const SfBDRow& row) { return Table(row, kTableHealing) ? int32_t(row.U32(kHealBase)) : 0; }
uint32_t HealWeaponRate(const SfBDRow& row) { return Table(row, kTableHealing) ? row.U32(kHealWeaponRate) : 0; }
uint8_t HealAttribute(const SfBDRow& row) { return Table(row, kTableHealing) ? row.U8(kHealAttribute) : 0; }
uint8_t StealthDegree(const SfBDRow& row) {
    return Table(row, kTableStealth) || Table(row, kTableDetectStealth) ? row.U8(kStealthDegree) : 0;
}
uint16_t AuraStatKey(const SfBDRow& row) { return Table(row, kTableAura) ? row.U16(kAuraStatKey) : 0; }
uint32_t AuraRange(const SfBDRow& row) { return Table(row, kTableAura) ? row.U32(kAuraRange) : 0; }

}  // namespace sfstatus
