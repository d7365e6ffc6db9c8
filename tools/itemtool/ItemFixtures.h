#pragma once
// The demo's item rows: one item of every branch of the item factory, a motion, an item set
// of two pieces, written with the skill tool's row writer (field positions in
// docs/game-data-fields.md).
#include <cstdint>

#include "skilltool/SkillFixtures.h"

namespace itemfix {

namespace demo {
constexpr uint32_t kSword = 0x060b0101;
constexpr uint32_t kShield = 0x061e0102;
constexpr uint32_t kRing = 0x06320103;
constexpr uint32_t kPotion = 0x063e0104;
constexpr uint32_t kBag = 0x06640105;
constexpr uint32_t kPremium = 0x06740106;
constexpr uint32_t kHalidom = 0x068c0107;
constexpr uint32_t kRecipe = 0x066f0108;
constexpr uint32_t kSkillBook = 0x06710109;
constexpr uint32_t kAdditive = 0x0691010a;
constexpr uint32_t kRandomBox = 0x0690010b;
constexpr uint32_t kMotion = 0x0f02010c;
constexpr uint16_t kSet = 1;
}  // namespace demo

skillfix::GameData DemoItemData();

}  // namespace itemfix
