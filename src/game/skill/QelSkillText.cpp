/*
 * Thin wrappers over the game object and the skill data manager that the tooltip builders share.
 * Each text lookup yields an empty string, LocalPlayer yields null and each bonus yields 0 when
 * its singleton is missing, so callers never test for them. DurationText splits milliseconds into
 * whole hours and minutes plus a fractional seconds rest.
 */
#include "game/skill/QelSkillText.h"

#include <string>

#include "game/shell/QelGame.h"
#include "game/skill/QelSkillDataManager.h"

namespace skilltext {

MoString Msg(const MoString& key) {
    const QelGame* game = QelGame::Instance();
    return game ? game->GetGameMessage(key) : MoString();
}

MoString Flash(const char* key) {
    const QelGame* game = QelGame::Instance();
    return game ? game->GetStringFlashText(key) : MoString();
}

MoString LocalName(std::string_view nameKey) {
    const QelGame* game = QelGame::Instance();
    // The key is copied into a std::string because the lookup takes a null-terminated pointer and
    // a string_view need not end in one.
    return game ? game->GetStringLocalData(std::string(nameKey).c_str(), false) : MoString();
}

QelMyCharacter* LocalPlayer() {
    const QelGame* game = QelGame::Instance();
    return game ? game->GetMyCharacter() : nullptr;
}

// Only the bonus is returned, not base plus bonus: total starts at 0 and the manager adds into it,
// so callers add the stored value themselves.
int32_t SkillBonus(uint32_t skillProto, uint32_t type, int32_t base) {
    int32_t total = 0;
    if (QelSkillDataManager* skills = QelSkillDataManager::GetInstance())
        skills->AccumulatePassiveValue(skillProto, type, base, total);
    return total;
}

int32_t StatusBonus(uint32_t statusProto, uint32_t type, int32_t base) {
    int32_t total = 0;
    if (QelSkillDataManager* skills = QelSkillDataManager::GetInstance())
        skills->AccumulateStatusPassiveValue(statusProto, type, base, total);
    return total;
}

MoString DurationText(uint32_t ms, const char16_t* secondPattern) {
    // Example: 3725500 ms gives 3725 s, 1 hour and 125 % 60... rather 125 / 60 = 2 minutes, then a
    // rest of 3725500 - 62 * 60000 = 5500 ms, shown as 5.5 through the caller's pattern.
    const uint32_t seconds = ms / 1000;
    const uint32_t hours = seconds / 3600;
    const uint32_t minutes = seconds % 3600 / 60;
    // Whole seconds leave no second part, whatever single precision makes of them.
    const float rest = float(ms - (60 * hours + minutes) * 60000) * 0.001f;
    MoString text;
    if (hours) text += FormatString(u"%d%s ", hours, Flash("hour"));
    if (minutes) text += FormatString(u"%d%s ", minutes, Flash("minute"));
    if (rest != 0.0f) text += FormatString(plat::RuntimeFormat(secondPattern), rest, Flash("second"));
    return text;
}

}  // namespace skilltext
