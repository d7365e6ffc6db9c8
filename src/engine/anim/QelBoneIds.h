#pragma once
// The fixed bone ids of the characters' skeletons: 35 lower-case bone names with the ids 1
// to 35. The skeleton instance files its bones under them; the effects' bone-tag slots 1 to
// 34 are these ids, and the appearance customization names its bones by them.
#include <cstdint>

#include "common/string/MoString.h"

constexpr uint8_t kQelBoneIdNone = 0;
constexpr uint8_t kQelBoneIdCount = 35;

// The id of a lower-case bone name, compared exactly; 0 for a name the table lacks.
uint8_t QelBoneIdOf(const MoString& lowerCaseName);
// The name of an id 1 to 35; null for any other.
const char16_t* QelBoneNameOf(uint8_t id);
