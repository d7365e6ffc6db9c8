// The skill tooltip: header, title, the body by skill kind, the description.
#include <algorithm>
#include <iterator>

#include "common/gamedata/SfBDHandle.h"
#include "common/gamedata/SfBDLink.h"
#include "common/gamedata/SfBDRecord.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfBDItemFields.h"
#include "common/gamedata/records/SfBDSkillFields.h"
#include "common/gamedata/records/SfBDStatusFields.h"
#include "common/log/QelLog.h"
#include "game/character/QelMyCharacter.h"
#include "game/item/QelItemManager.h"
#include "game/shell/QelGame.h"
#include "game/skill/QelSkill.h"
#include "game/skill/QelSkillData.h"
#include "game/skill/QelSkillDataManager.h"
#include "game/skill/QelSkillText.h"
#include "game/zone/QelGameZone.h"

using skilltext::Flash;
using skilltext::Fmt;
using skilltext::LocalName;
using skilltext::Msg;

namespace {

// A row with any of these flag bits takes the zone's cool-down reduce rate in GetCoolTimeTooltip.
constexpr uint32_t kCoolReduceFlags = 0x3a0;
// Guild bits tested in AppendBodyTooltip; the master-only bit matters only together with the guild
// bit.
constexpr uint32_t kGuildSkill = 0x20000;
constexpr uint32_t kGuildMasterOnly = 0x40000;
// Adds the raid-zone warning to the description.
constexpr uint32_t kNotInRaidZone = 0x40000000;

using skilltext::LocalPlayer;
// A stored value with its bonus; a bonus that would take it below 0 leaves 0.
uint32_t WithBonus(uint32_t stored, uint32_t proto, uint32_t type) {
    // The sum is taken in int64 so that a uint32 value plus a negative int32 bonus cannot wrap.
    // Example: 3000 with a bonus of -4000 gives -1000, clamped to 0.
    return uint32_t(std::max<int64_t>(0, int64_t(stored) + skilltext::SkillBonus(proto, type, int32_t(stored))));
}

MoString None() { return Msg(u"IDS_NONE"); }

}  // namespace

// Builds the tooltip in order: clear, optional header ("icon kind;" and "`L@N0;" and the title),
// body, description, each section ending in ";". Levels are 0-based here and shown as level + 1.
// kNoLevel counts as 0, a level above 21 logs and leaves the text empty, and an unknown proto also
// leaves it empty.
void QelSkill::GetSkillTooltip(uint32_t proto, uint16_t level, MoString& text, uint8_t skipWeaponCheck,
                               bool withHeader) {
    text.clear();
    if (level == kNoLevel) {
        level = 0;
    } else if (level > 21) {
        QelLogPrintf(u"QelSkill::GetSkillTooltip The skill level is higher than the maximum skill level!");
        return;
    }
    const SfBDRow* row = SfBaseCtrl::FindRowByProto(proto);
    if (!row) return;
    if (withHeader) {
        text = FormatString(u"%u;", GetItemIconKind(proto));
        text += u"`L@N0;";
        AppendTitleTooltip(proto, *row, text, level);
    }
    AppendBodyTooltip(*row, text, proto, level, skipWeaponCheck);
    AppendDescTooltip(*row, level, text);
}

void QelSkill::AppendTitleTooltip(uint32_t proto, const SfBDRow& row, MoString& text, uint32_t level) {
    // Active rows win first; otherwise the table in the proto's high 16 bits picks the conditional
    // title, and every other table gets the passive one.
    const char16_t* key = sfskill::IsActive(row)                        ? u"IDS_TOOLTIP_ACTIVE_SKILL_TITLE"
                          : (proto >> 16) == sfskill::kTableConditional ? u"IDS_TOOLTIP_CONDACTIVE_SKILL_TITLE"
                                                                        : u"IDS_TOOLTIP_PASSIVE_SKILL_TITLE";
    // The pattern comes from the message data, so it goes through Fmt, which tolerates a
    // translation with mismatched conversions.
    text += Fmt(Msg(key), LocalName(sfskill::NameKey(row)), level + 1);
    text += u";";
}

void QelSkill::AppendWeaponTooltip(const SfBDRow& row, MoString& text) {
    const uint32_t mask = sfskill::WeaponMask(row);
    // Every name after the first gets a ", " separator; the first gets a leading space instead.
    // Example: mask 0x2 | 0x20 gives " one-hand sword, bow".
    auto add = [&](const char16_t* key) { text += FormatString(u"%s %s", text.empty() ? u"" : u",", Msg(key)); };
    // The all-weapons text is appended bare, with no separator before it.
    if (mask & 0x1) text += Msg(u"IDS_TOOLTIP_ALL_WEAPON");
    if (mask & 0x2) add(u"IDS_WEAPON_ONEHAND_SWORD");
    if (mask & 0x4) add(u"IDS_WEAPON_TWOHAND_SWORD");
    if (mask & 0x10) add(u"IDS_WEAPON_DAGGER");
    // 0x40 adds the dagger only when 0x10 has not, so the dagger is listed once.
    if ((mask & 0x40) && !(mask & 0x10)) add(u"IDS_WEAPON_DAGGER");
    if (mask & 0x20) add(u"IDS_WEAPON_BOW");
    if (mask & 0x80) add(u"IDS_WEAPON_WAND");
    if (mask & 0x100) add(u"IDS_WEAPON_STAFF");
    // 0x8 is listed last, as the sword-plus-shield pair.
    if (mask & 0x8)
        text += FormatString(u"%s %s + %s", text.empty() ? u"" : u",", Msg(u"IDS_WEAPON_ONEHAND_SWORD"),
                             Msg(u"IDS_DEFENCE_SHIELD"));
}

// Targets are joined by ", " in this fixed order; 0x800 counts only when 0x40000000 is also set.
void QelSkill::AppendTargetTooltip(uint32_t targetFlags, MoString& text) {
    auto add = [&](const char16_t* key) {
        if (!text.empty()) text += u", ";
        text += FormatString(u"%s", Msg(key));
    };
    if (targetFlags & 0x400) add(u"IDS_MYSELF");
    if ((targetFlags & 0x800) && (targetFlags & 0x40000000)) add(u"IDS_OURTEAM");
    if (targetFlags & 0x1000) add(u"IDS_PARTY");
    if (targetFlags & 0x2000) add(u"IDS_GUILD");
    if (targetFlags & 0x80000000) add(u"IDS_ENEMY");
}

// The bonus is added in int64. When a local player exists and a positive cost exceeds current MP,
// mpUsable is cleared and the text is replaced by the red marker "@R" before the number is
// appended. Without a player, mpUsable is left as the caller set it.
void QelSkill::GetSpellManaTooltip(const SfBDRow& row, MoString& text, uint32_t proto, uint32_t level, bool& mpUsable) {
    const int32_t stored = sfskill::ManaCost(row, level);
    const int64_t cost = int64_t(stored) + skilltext::SkillBonus(proto, 67, stored);
    // Only a positive cost is compared: one brought to 0 or below costs nothing.
    const QelMyCharacter* me = LocalPlayer();
    if (me && cost > 0 && cost > int64_t(me->m_nMP)) {
        mpUsable = false;
        text = u"@R";
    }
    if (cost > 0)
        text += FormatString(u"%d@N", cost);
    else
        text = None();
}

// A stored time of 0 shows none. Example: 90000 ms with no bonus is 90 s; a reduce rate of 2500
// gives 0.25, so 67.5 s, which splits into 0 hours, 1 minute and a 7.5 s rest, followed by the
// note showing 25.0 %.
void QelSkill::GetCoolTimeTooltip(const SfBDRow& row, uint32_t proto, MoString& text, uint32_t level) {
    const uint32_t ms = sfskill::CoolTime(row, level);
    if (ms == 0) {
        text = None();
        return;
    }
    // Dividing after the bonus drops fractional seconds, so 1500 ms shows as 1 s before any
    // reduction.
    const uint32_t seconds = WithBonus(ms, proto, 70) / 1000;
    const float whole = float(seconds);
    float shown = whole;
    float rate = 0.0f;
    const uint32_t reduce = g_pGameZone ? g_pGameZone->m_SkillCoolReduceRate : 0;
    if ((sfskill::Flags(row) & kCoolReduceFlags) && reduce != 0) {
        // A rate above 100 % would make the time negative.
        rate = std::min(float(reduce) * 0.0001f, 1.0f);
        shown = whole * (1.0f - rate);
    }
    const int32_t hours = int32_t(shown * (1.0f / 3600.0f));
    const int32_t minutes = int32_t((shown - 3600.0f * float(hours)) * (1.0f / 60.0f));
    const float rest = shown - float(60 * hours + minutes) * 60.0f;
    text.clear();
    if (hours) text += FormatString(u"%d%s ", hours, Flash("hour"));
    if (minutes) text += FormatString(u"%d%s ", minutes, Flash("minute"));
    if (rest != 0.0f) text += FormatString(u"%.1f%s ", rest, Flash("second"));
    // The note appears only when the reduction actually changed the value, so a 0 s time or a 0
    // rate prints no note.
    if (shown != whole)
        text += FormatString(u"(%s: %.1f %%)", Msg(u"IDS_TOOLTIP_SKILLCOOL_REDUCERATE2"), rate * 100.0f);
    // Empty text comes from a time that the bonus or reduction brought below one second.
    if (text.empty()) text = None();
}

// The radius is kept in tenths of a metre. Example: 35 plus a bonus of 5 shows as 4.0m. Kinds 3
// and 4 show only their name, and a kind beyond the table gets an empty name.
void QelSkill::GetAreaTooltip(const SfBDRow& row, MoString& text, uint32_t proto, uint32_t level) {
    static constexpr const char16_t* kAreaKeys[] = {u"IDS_SKILL_AROUND_TARGET_DAMAGE", u"IDS_SKILL_AROUND_ME_DAMAGE",
                                                    u"IDS_SKILL_AROUND_GROUND_DAMAGE", u"IDS_SKILL_AROUND_ZONE",
                                                    u"IDS_SKILL_AROUND_SERVER"};
    const uint16_t radius = sfskill::AreaRadius(row, level);
    if (radius == 0) {
        text = None();
        return;
    }
    const int64_t total = int64_t(radius) + skilltext::SkillBonus(proto, 72, radius);
    const uint8_t kind = sfskill::AreaKind(row);
    const MoString name = kind < std::size(kAreaKeys) ? Msg(kAreaKeys[kind]) : MoString();
    if (kind == 3 || kind == 4)
        text = name;
    else
        text = FormatString(u"%s %.1fm", name, float(total) * 0.1f);
}

// Linear scan of the learn table for the row of this skill key at level + 2, which is the 1-based
// level after the shown one. Example: level 0, shown as 1, looks up the row for level 2. Returns
// -1 when the table or the row is missing.
int32_t QelSkill::GetLearnLevel(uint16_t skillKey, uint32_t level) {
    const SfBDHandle* table = SfBaseCtrl::TablePointer(sflearn::kTable);
    if (!table) return -1;
    SfBDHandle::Position pos = SfBDHandle::kBeforeStart;
    uint16_t key = 0;
    SfBDRow* row = nullptr;
    while (table->Next(pos, key, row))
        if (row && row->U16(sflearn::kSkillKey) == skillKey && row->U16(sflearn::kSkillLevel) == level + 2)
            return row->U16(sflearn::kRequiredLevel);
    return -1;
}

// With no local player the requirement counts as met. A right weapon with a shield in the left
// hand satisfies any mask with 0x8.
bool QelSkill::CheckWeaponRequirement(const SfBDRow& row) {
    QelMyCharacter* me = LocalPlayer();
    if (!me) return true;
    const uint32_t mask = sfskill::WeaponMask(row);
    if (me->GetRightWeaponProto() != 0 && me->HasShieldInLeftHand() && (mask & 0x8)) return true;
    const uint32_t kind = me->GetRightWeaponKind();
    // Otherwise the right weapon's kind selects one bit of the mask: kind 5 needs bit 0x20. Any
    // mask with 0x8 fails here, so such a skill needs the shield. Kinds of 32 or more never match.
    return kind < 32 && (mask >> kind & 1) && !(mask & 0x8);
}

// Three branches, chosen by whether the row is active and by the table in the proto's high 16
// bits. The active branch builds each part in its own string and passes all eight in a fixed order
// to one pattern, so the pattern's conversions must keep that order. The max-level line and the
// closing ";" are added for every kind.
void QelSkill::AppendBodyTooltip(const SfBDRow& row, MoString& text, uint32_t proto, uint32_t level,
                                 uint8_t skipWeaponCheck) {
    const uint16_t table = uint16_t(proto >> 16);
    if (sfskill::IsActive(row)) {
        bool weaponUsable = true;
        bool mpUsable = true;
        // The weapon check is skipped when the caller asks or when there is no local player,
        // leaving the skill usable.
        if (skipWeaponCheck == 0 && LocalPlayer()) weaponUsable = CheckWeaponRequirement(row);
        MoString weapons;
        AppendWeaponTooltip(row, weapons);
        if (!weaponUsable) weapons = FormatString(u"@R%s", weapons);
        MoString mana;
        GetSpellManaTooltip(row, mana, proto, level, mpUsable);
        MoString cast;
        // Cast time in milliseconds with its bonus, shown in seconds: 1500 gives "1.5" and the
        // second label.
        if (const uint32_t ms = sfskill::CastTime(row, level); ms != 0)
            cast = FormatString(u"%.1f%s", float(WithBonus(ms, proto, 69)) * 0.001f, Flash("second"));
        else
            cast = None();
        MoString cool;
        GetCoolTimeTooltip(row, proto, cool, level);
        MoString targets;
        const bool hasTarget = sfskill::HasTarget(row);
        if (hasTarget) AppendTargetTooltip(sfskill::TargetFlags(row), targets);
        MoString range;
        // Tenths of a metre as for the area. A range is shown only when the row has a target.
        if (const uint16_t r = sfskill::Range(row, level); hasTarget && r > 0)
            range = FormatString(u"%.1fm", float(int64_t(r) + skilltext::SkillBonus(proto, 71, r)) * 0.1f);
        else
            range = None();
        MoString area;
        GetAreaTooltip(row, area, proto, level);
        MoString effects;
        AppendActiveSkillEffectTooltip(row, level, effects);
        AppendLevelStatusTooltip(level, row, effects);
        MoString warnings;
        if (!weaponUsable) warnings = FormatString(u"@R%s\n", Msg(u"IDS_SKILL_NOT_USABLE_WEAPON"));
        if (!mpUsable) warnings += FormatString(u"@R%s\n", Msg(u"IDS_SKILL_NOT_USABLE_MP"));
        // The warnings go under the weapon line, inside the weapons slot of the pattern.
        if (!warnings.empty()) weapons = FormatString(u"%s\n%s", weapons, warnings);
        // An empty effect list is replaced so the pattern's last slot is never blank.
        if (effects.empty()) effects = None() + u"\n";
        text += Fmt(Msg(u"IDS_TOOLTIP_ACTIVE_SKILL"), weapons, mana, cast, cool, targets, range, area, effects);
        // Without an item manager, or without a type group for the proto, the combo and silence
        // lines are left out.
        if (QelItemManager* items = g_pItemMgr) {
            if (const QelItemTypeIcon* group = items->FindTypeGroup(proto)) {
                // The enable flag carries the combo condition; condition 2 is the silence.
                if (!group->m_bEnabled) text += u"\n@R" + Msg(u"IDS_SKILL_NOT_USABLE_COMBO");
                if (!group->GetCondition(2)) text += u"\n@R" + Msg(u"IDS_SKILL_NOT_USABLE_SILENCE");
            }
        }
        if (const uint32_t flags = sfskill::Flags(row); flags & kGuildSkill)
            text += FormatString(u"\n%s", Msg((flags & kGuildMasterOnly) ? u"IDS_TOOLTIP_ONLY_GUILD_MASTER"
                                                                         : u"IDS_TOOLTIP_ONLY_GUILD_MEMBER"));
    } else if (table == sfskill::kTableConditional) {
        MoString targets;
        const uint8_t targetKind = sfskill::CondTargetKind(row);
        // Target kind 0 is self and 1 is enemy; any other kind leaves the slot empty.
        if (targetKind == 0) targets = FormatString(u"%s ", Msg(u"IDS_MYSELF"));
        if (targetKind == 1) targets = FormatString(u"%s ", Msg(u"IDS_ENEMY"));
        MoString condition;
        // Kinds 1 to 4 pick a numbered message, and the stored value is scaled by 0.01: 2500
        // prints as 25. Other kinds show none.
        if (const uint8_t kind = sfskill::CondKind(row); kind >= 1 && kind <= 4)
            condition =
                Fmt(Msg(FormatString(u"IDS_TOOLTIP_CONDSKILL_%d", kind)), float(sfskill::CondValue(row)) * 0.01f);
        else
            condition = None();
        MoString effects;
        AppendActiveSkillEffectTooltip(row, level, effects);
        // Level status lists exist only on records, so a row that is not a record gets no status
        // lines. Each level has its own list at the base link plus the level.
        const auto* record = dynamic_cast<const SfBDRecord*>(&row);
        if (const SfBDLinkList* list = record ? record->ListMember(sfskill::kLevelStatusLink + level) : nullptr)
            for (SfBDLinkPos pos = list->Begin(); pos != 0;)
                if (const SfBDRow* status = list->GetNext(&pos)) AppendStatusTooltip(status, effects);
        if (effects.empty()) effects = None() + u"\n";
        text += Fmt(Msg(u"IDS_TOOLTIP_CONDACTIVE_SKILL"), targets, condition, effects);
    } else {
        MoString effects;
        // A table that matches none of the passive tables yields no effects and shows none.
        if (table == sfskill::kTablePassiveSkill)
            AppendPassiveSkillTooltip(row, level, effects);
        else if (table == sfskill::kTablePassiveStatus)
            AppendPassiveStatusTooltip(row, level, effects);
        else if (table == sfskill::kTablePassivePc || table == sfskill::kTablePassiveChar)
            AppendPassiveCharTooltip(effects, row, level);
        if (effects.empty()) effects = None() + u"\n";
        text += Fmt(Msg(u"IDS_TOOLTIP_PASSIVE_SKILL"), effects);
    }
    // level + 1 is the shown level. Example: max 5 at level 4 adds the red max-level line.
    if (sfskill::MaxLevel(row) <= level + 1) text += FormatString(u"\n\n@R%s\n@N", Msg(u"IDS_MAX_LEVEL"));
    text += u";";
}

// The description key is built from the row key; without the game object the description is empty
// but the heading is still written. Below the max level, the next level's required character level
// follows, green when the local player reaches it and red otherwise. The line is skipped when
// GetLearnLevel finds no row.
void QelSkill::AppendDescTooltip(const SfBDRow& row, uint32_t level, MoString& text) {
    const QelGame* game = QelGame::Instance();
    MoString desc = game ? game->GetDescText(FormatString(u"IDS_SKILLDESC_%d", row.Key())) : MoString();
    if (sfskill::Flags(row) & kNotInRaidZone)
        desc += FormatString(u"\n@R%s", Msg(u"IDS_SKILL_NOT_USABLE_IN_THE_RAIDZONE"));
    text += FormatString(u"`L@N%s: \n@N%s", Msg(u"IDS_TOOLTIP_SKILL_DESC"), desc);
    const uint32_t maxLevel = sfskill::MaxLevel(row);
    if (level + 1 < maxLevel) {
        if (const int32_t required = GetLearnLevel(row.Key(), level); required >= 0) {
            // Outside the zone (no local player) the requirement shows as unmet.
            const QelMyCharacter* me = LocalPlayer();
            const bool met = me && me->m_nLevel >= int64_t(required);
            // The pattern is chosen at run time, so it goes through the runtime format wrapper.
            text += FormatString(plat::RuntimeFormat(met ? u"\n@G(%s:%d)" : u"\n@R(%s:%d)"),
                                 Msg(u"IDS_NEXT_LEARNSKILL_INFO_01"), required);
        }
    } else {
        // At or above the max level, a green max-level line replaces the requirement.
        text += FormatString(u"\n@G(%s)", Msg(u"IDS_MAX_LEVEL"));
    }
    text += u";";
}
