#pragma once
// The text lookups and formatting the skill tooltip builders share. Every text of the data
// used as a pattern goes through the typed formatter, so a translation with wrong, missing or
// extra conversions prints safely.
#include <string_view>

#include "common/string/MoString.h"

class QelMyCharacter;

namespace skilltext {

// The game message of the key; empty without the game object.
MoString Msg(const MoString& key);
// The Flash text of the key.
MoString Flash(const char* key);
// The local name of a narrow name key in the text language.
MoString LocalName(std::string_view nameKey);

template <class... Args>
MoString Fmt(const MoString& pattern, const Args&... args) {
    return FormatString(plat::RuntimeFormat(pattern.c_str()), args...);
}

// The local player; null outside the zone.
QelMyCharacter* LocalPlayer();
// The passive bonuses of the known skills for a skill (PASSIVE_SKILL) or a status
// (PASSIVE_STATUS) proto, a value type and a base; 0 without the manager.
int32_t SkillBonus(uint32_t skillProto, uint32_t type, int32_t base);
int32_t StatusBonus(uint32_t statusProto, uint32_t type, int32_t base);

// The duration text of `ms` milliseconds: the hour and minute parts ("%d%s ") when not 0,
// then the second part with the pattern given, when not 0.
MoString DurationText(uint32_t ms, const char16_t* secondPattern);

}  // namespace skilltext
