#pragma once
// Named positions of the status-effect rows (group 0x14) that the skill tooltips read, with
// small typed readers that answer 0 on a row of a table that does not carry the field.
// docs/game-data-fields.md lists the same positions; a test keeps the two in step.
#include <cstdint>
#include <string_view>

#include "common/gamedata/SfBDRow.h"

namespace sfstatus {

// Every status row (0x1400).
constexpr uint32_t kNameKey = 2;
constexpr uint32_t kNameKeySize = 40;
// Four narrow names of 64 bytes from 42: the icon the own status list shows, the icon of the
// target and party frames, the effect file.
constexpr uint32_t kIconName = 42;
constexpr uint32_t kNameFieldSize = 64;
constexpr uint32_t kEffectFile = 170;
constexpr uint32_t kChance = 298;
constexpr uint32_t kFlags = 300;  // the low byte of the u32
constexpr uint32_t kValue = 304;
// Not 0: the apply notice shows the name without its bracketed part.
constexpr uint32_t kNameCut = 308;
// Bits of the flag byte.
constexpr uint8_t kFlagBeneficial = 0x01;
constexpr uint8_t kFlagNotExpiring = 0x40;
// Lasting statuses (0x1401 branch).
constexpr uint32_t kDuration = 320;
// Kind-specific fields.
constexpr uint32_t kReflectionRate = 332;  // 0x140f
constexpr uint32_t kDotWeaponRate = 336;   // 0x1410
constexpr uint32_t kDotBaseDamage = 340;
constexpr uint32_t kDotInterval = 344;
constexpr uint32_t kDotAttribute = 354;
constexpr uint32_t kStatEntries = 332;  // 0x1411: 39 x 3 x i32, entry k value v at 332 + 12 k + 4 v
constexpr uint32_t kStatEntryCount = 39;
constexpr uint32_t kBurnValue = 312;  // 0x1433
constexpr uint32_t kHealBase = 312;   // 0x1435
constexpr uint32_t kHealWeaponRate = 316;
constexpr uint32_t kHealAttribute = 320;
constexpr uint32_t kStealthDegree = 332;  // 0x1438, 0x1439
constexpr uint32_t kAuraStatKey = 332;    // 0x143e
constexpr uint32_t kAuraRange = 336;

constexpr uint16_t kTableStun = 0x140b;
constexpr uint16_t kTableRegenBlock = 0x140c;
constexpr uint16_t kTableAbsoluteDefence = 0x140d;
constexpr uint16_t kTableSilence = 0x140e;
constexpr uint16_t kTableDamageReflection = 0x140f;
constexpr uint16_t kTableDot = 0x1410;
constexpr uint16_t kTableStat = 0x1411;
constexpr uint16_t kTableManaBurn = 0x1433;
constexpr uint16_t kTableOnce = 0x1434;
constexpr uint16_t kTableHealing = 0x1435;
constexpr uint16_t kTableDrainHp = 0x1436;
constexpr uint16_t kTableStealth = 0x1438;
constexpr uint16_t kTableDetectStealth = 0x1439;
constexpr uint16_t kTableBonusExp = 0x143a;
constexpr uint16_t kTableAura = 0x143e;
constexpr uint16_t kTableImmune = 0x143f;
constexpr uint16_t kTableCondition = 0x1440;
constexpr uint16_t kTableFear = 0x1441;

// Lasting statuses: the kind test of the 0x1401 branch; false for a row of another family.
bool IsActive(const SfBDRow& row);

// Whether the row is a status row (group 0x14).
bool IsStatusRow(const SfBDRow& row);
std::string_view NameKey(const SfBDRow& row);
std::string_view IconName(const SfBDRow& row);
std::string_view EffectFile(const SfBDRow& row);
uint32_t Value(const SfBDRow& row);
uint16_t NameCut(const SfBDRow& row);
uint16_t Chance(const SfBDRow& row);
uint8_t Flags(const SfBDRow& row);
uint32_t Duration(const SfBDRow& row);
uint16_t ReflectionRate(const SfBDRow& row);
uint32_t DotWeaponRate(const SfBDRow& row);
int32_t DotBaseDamage(const SfBDRow& row);
int32_t DotInterval(const SfBDRow& row);
uint8_t DotAttribute(const SfBDRow& row);
// Entry k (0 to 38), value v (0 absolute, 1 rate, 2 the third value).
int32_t StatEntry(const SfBDRow& row, uint32_t k, uint32_t v);
uint16_t BurnValue(const SfBDRow& row);
int32_t HealBase(const SfBDRow& row);
uint32_t HealWeaponRate(const SfBDRow& row);
uint8_t HealAttribute(const SfBDRow& row);
uint8_t StealthDegree(const SfBDRow& row);
uint16_t AuraStatKey(const SfBDRow& row);
uint32_t AuraRange(const SfBDRow& row);

constexpr uint32_t StatEntryAt(uint32_t k, uint32_t v) { return kStatEntries + 12 * k + 4 * v; }

}  // namespace sfstatus
