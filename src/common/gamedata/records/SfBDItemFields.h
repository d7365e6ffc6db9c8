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
constexpr uint32_t kFlags = 48;
// The gender bits of the flag word: an item for one gender only, 0x1000000 naming which.
constexpr uint32_t kGenderBits = 0x3000000;
constexpr uint32_t kGenderValue = 0x1000000;
// The link index of the classes that may use the item (rows of 0x1200 keyed by class).
constexpr uint32_t kClassLink = 2;
// The equipment rows (0x0601 and below): the enchant model ("sword_enchant.mmf"), whose
// ".mbf" skeleton and ".xml" enchant file a weapon part loads; code page 949 in 64 bytes.
constexpr uint32_t kEnchantModel = 236;
constexpr uint32_t kEnchantModelSize = 64;

}  // namespace sfitem
