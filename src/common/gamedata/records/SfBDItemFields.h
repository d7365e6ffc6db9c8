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
// The link index of the classes that learn the skill.
constexpr uint32_t kClassLink = 2;

}  // namespace sflearn

namespace sfitem {

// Every item row (0x0600).
constexpr uint32_t kFlags = 48;

}  // namespace sfitem
