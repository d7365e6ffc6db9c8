#pragma once
// What the item code asks of an item's game-data row: the row's kind (equipment, weapon,
// fixed quality, cool-down, premium use, active halidom) and the option values of an option
// row. Every question of a missing row answers no.
#include <cstdint>

class SfBDRow;

namespace itemrows {

// The item sub-type of a proto (its second byte).
constexpr uint8_t SubType(uint32_t proto) { return uint8_t(proto >> 16); }
constexpr uint8_t Group(uint32_t proto) { return uint8_t(proto >> 24); }

// The item row of the proto (group 0x06 only), or null.
const SfBDRow* ItemRow(uint32_t proto);
// An equipment row (sub-types 11, 12, 30 and 50 and the halidoms).
bool IsEquipRow(const SfBDRow& row);
// A row of every item table but 11, 12, 30, 50, 140 and 141.
bool IsNonEquipRow(const SfBDRow& row);
// A weapon row (sub-types 11 and 12).
bool IsWeaponRow(const SfBDRow& row);
// Only halidom rows have a fixed quality.
bool HasFixedQuality(const SfBDRow& row);
// The non-equipment rows that declare a cool-down, and the second question the item
// cool-down asks of them (the cool-down time is not 0).
bool HasCoolDown(const SfBDRow& row);
bool HasCoolDownTime(const SfBDRow& row);
uint16_t CoolGroup(const SfBDRow& row);
uint32_t CoolTime(const SfBDRow& row);
// A premium row of sub-type 116 that may be used at once (function type 17).
bool IsPremiumUsable(const SfBDRow& row);
// The active byte of a halidom row.
bool IsActiveHalidom(const SfBDRow& row);
// Whether the row's link list at the index has an entry of the key.
bool ListHasKey(const SfBDRow& row, uint32_t linkIndex, uint16_t key);
// The quality grade: the low 16 bits, or all 32 for fixed-quality rows.
int32_t Grade(const SfBDRow& row);
// The value of option slot n (0 to 59) of an option row at a level.
int32_t OptionValue(const SfBDRow& option, uint32_t slot, uint32_t level);

}  // namespace itemrows
