#pragma once
// Named positions of the item-group rows (group 0x06) that the skill code and the base-data
// queries read. docs/game-data-fields.md lists the same positions; a test keeps the two in
// step.
#include <cstdint>

namespace sflearn {

// The skill-learning rows of table 0x0671.
constexpr uint16_t kTable = 0x0671;
constexpr uint32_t kRequiredLevel = 144;
constexpr uint32_t kSkillKey = 146;
constexpr uint32_t kSkillLevel = 148;
// The link index of the classes that learn the skill: the item rows' class list.
constexpr uint32_t kClassLink = 2;

}  // namespace sflearn

namespace sfitem {

// Every item row (0x0600).
// The name: a key of the local-data texts, zero-terminated code page 949 within 40 bytes.
constexpr uint32_t kNameKey = 2;
constexpr uint32_t kNameKeySize = 40;
// The minimum and maximum level of the character that may use the item (0: no maximum).
constexpr uint32_t kMinLevel = 42;
constexpr uint32_t kMaxLevel = 43;
constexpr uint32_t kFlags = 48;
// Headgear whose wearer shows the hair worn under it.
constexpr uint32_t kHidesHairFlag = 0x200000;
// A full-body suit's flags: bit 2 covers the helmet, bit 30 hides the head piece and bit 31
// the hair.
constexpr uint32_t kSuitCoversHelmet = 0x4;
constexpr uint32_t kSuitHidesHead = 0x40000000;
constexpr uint32_t kSuitHidesHair = 0x80000000;
// The gender bits of the flag word: an item for one gender only, 0x1000000 naming which.
constexpr uint32_t kGenderBits = 0x3000000;
constexpr uint32_t kGenderValue = 0x1000000;
// The link index of the classes that may use the item (rows of 0x1200 keyed by class).
constexpr uint32_t kClassLink = 2;
// The link index of the sides (1 and 2) that may use the item (rows of 0x1000 keyed by side).
constexpr uint32_t kAllianceLink = 1;
// The equipment rows: the quality grade (the low 16 bits, all 32 for fixed-quality rows),
// the equipment-cell mask, the equipment-part mask and the weapon kind (a byte).
constexpr uint32_t kGrade = 144;
constexpr uint32_t kEquipCellMask = 148;
constexpr uint32_t kPartMask = 152;
constexpr uint32_t kWeaponKind = 156;
// The equipment rows' part-hide mask: a full-body suit hides the slots of its bits; bit 2
// lets the suit decide the head piece.
constexpr uint32_t kPartHideMask = 160;
constexpr uint32_t kHideMaskHeadPiece = 0x4;
// The equipment rows' mesh file, code page 949 in 64 bytes: the one name every model kind
// wears (the next 64 bytes hold the enchant model).
constexpr uint32_t kMeshName = 172;
constexpr uint32_t kMeshNameSize = 64;
// The link index of the equipment rows' option row (group 0x21).
constexpr uint32_t kOptionLink = 7;
// The non-equipment rows that declare a cool-down (0x0603 and below): the cool-down group
// and its time in milliseconds.
constexpr uint32_t kCoolGroup = 144;
constexpr uint32_t kCoolTime = 148;
// The premium rows (0x0674): function type, function value and function amount.
constexpr uint32_t kFunctionType = 152;
constexpr uint32_t kFunctionValue = 154;
constexpr uint32_t kFunctionAmount = 164;
// The random-box rows (0x0690): the box kind byte (5 and 6 gacha boxes).
constexpr uint32_t kBoxKind = 152;
// The item options (0x2100): the fixed flag, then 60 slot records of 16 bytes (stored value,
// 4 bytes, coefficient, base; each f32) from offset 8, and the value lists of slots 38 to 40
// from offset 976, 40 bytes apart (nine u32 each are read).
constexpr uint32_t kOptionFixed = 4;
constexpr uint32_t kOptionSlots = 8;
constexpr uint32_t kOptionSlotSize = 16;
constexpr uint32_t kOptionLists = 976;
constexpr uint32_t kOptionListStride = 40;
// The equipment rows (0x0601 and below): the enchant model ("sword_enchant.mmf"), whose
// ".mbf" skeleton and ".xml" enchant file a weapon part loads; code page 949 in 64 bytes.
constexpr uint32_t kEnchantModel = 236;
constexpr uint32_t kEnchantModelSize = 64;

}  // namespace sfitem
