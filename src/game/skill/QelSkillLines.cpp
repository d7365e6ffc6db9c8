// Stat lines, passive skill bodies, status lines and the effect lines of active skills.
#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "common/gamedata/SfBDLink.h"
#include "common/gamedata/SfBDRecord.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfBDSkillFields.h"
#include "common/gamedata/records/SfBDStatusFields.h"
#include "common/log/QelLog.h"
#include "game/skill/QelSkill.h"
#include "game/skill/QelSkillData.h"
#include "game/skill/QelSkillDataManager.h"
#include "game/skill/QelSkillText.h"

using skilltext::Flash;
using skilltext::Fmt;
using skilltext::LocalName;
using skilltext::Msg;

namespace {

// There are two value slots per statistic, so the stat tooltip walks 66 slots: slot s is statistic
// s / 2, variant s % 2.
constexpr uint32_t kStatCount = 33;

// Label keys of the 33 statistics.
constexpr const char16_t* kStatLabels[kStatCount] = {
    u"IDS_TOOLTIP_ATTACK_SPEED",  u"IDS_TOOLTIP_ATTACK_RANGE",
    u"IDS_TOOLTIP_CON",           u"IDS_TOOLTIP_POW",
    u"IDS_TOOLTIP_DEX",           u"IDS_TOOLTIP_INT",
    u"IDS_TOOLTIP_WIS",           u"IDS_TOOLTIP_MAX_HP",
    u"IDS_TOOLTIP_MAX_MP",        u"IDS_TOOLTIP_PAP",
    u"IDS_TOOLTIP_PDEF",          u"IDS_TOOLTIP_PHITVALUE",
    u"IDS_TOOLTIP_PAVDVALUE",     u"IDS_TOOLTIP_CRIPHIT",
    u"IDS_TOOLTIP_CRIPAVD",       u"IDS_TOOLTIP_PCRIDAMAGE",
    u"IDS_TOOLTIP_MAP",           u"IDS_TOOLTIP_MDEF",
    u"IDS_TOOLTIP_CRIMHIT",       u"IDS_TOOLTIP_CRIMAVD",
    u"IDS_TOOLTIP_ATTACK_FIRE",   u"IDS_TOOLTIP_RES_FIRE",
    u"IDS_TOOLTIP_ATTACK_ICE",    u"IDS_TOOLTIP_RES_ICE",
    u"IDS_TOOLTIP_DURATION_ICE",  u"IDS_TOOLTIP_ATTACK_LIGHTNING",
    u"IDS_TOOLTIP_RES_LIGHTNING", u"IDS_TOOLTIP_ATTACK_POISON",
    u"IDS_TOOLTIP_RES_POISON",    u"IDS_TOOLTIP_DURATION_POISON",
    u"IDS_TOOLTIP_MOVESTEP",      u"IDS_TOOLTIP_PBLOCKRATE",
    u"IDS_TOOLTIP_MHEAL_AMP",
};

// The units in the static data: null is the "second" cell, which the first builder call
// completes with the Flash text.
enum Unit : uint8_t { kNone, kPercent, kSecond };
// Gives each statistic's two variants a unit: kPercent becomes "%", kSecond becomes the second
// text once Complete runs, and kNone stays empty.
constexpr Unit kUnitData[kStatCount][2] = {
    {kSecond, kPercent}, {kNone, kPercent}, {kNone, kPercent},    {kNone, kPercent}, {kNone, kPercent},
    {kNone, kPercent},   {kNone, kPercent}, {kNone, kPercent},    {kNone, kPercent}, {kNone, kPercent},
    {kNone, kPercent},   {kNone, kPercent}, {kNone, kPercent},    {kNone, kPercent}, {kNone, kPercent},
    {kPercent, kNone},   {kNone, kPercent}, {kNone, kPercent},    {kNone, kPercent}, {kNone, kPercent},
    {kNone, kNone},      {kPercent, kNone}, {kNone, kNone},       {kPercent, kNone}, {kSecond, kPercent},
    {kNone, kNone},      {kPercent, kNone}, {kNone, kNone},       {kPercent, kNone}, {kSecond, kPercent},
    {kNone, kPercent},   {kPercent, kNone}, {kPercent, kPercent},
};

struct StatUnits {
    MoString cells[kStatCount][2];
    // kSecond cells start empty and stay empty until Complete.
    StatUnits() {
        for (uint32_t k = 0; k < kStatCount; ++k)
            for (uint32_t v = 0; v < 2; ++v) cells[k][v] = kUnitData[k][v] == kPercent ? u"%" : u"";
    }
    // Gives the "second" cells their text; nothing once the first cell holds one.
    void Complete() {
        // Statistic 0's first variant is a kSecond cell, so a non-empty text there means Complete
        // has already run.
        if (!cells[0][0].empty()) return;
        const MoString second = Flash("second");
        for (uint32_t k = 0; k < kStatCount; ++k)
            if (kUnitData[k][0] == kSecond) cells[k][0] = second;
    }
};

// Skill and status lines use separate function-local caches, each built on first use and completed
// on its own.
StatUnits& SkillStatUnits() {
    static StatUnits units;
    return units;
}

StatUnits& StatusStatUnits() {
    static StatUnits units;
    return units;
}

// The texts every builder call looks up once.
struct Words {
    MoString inc = Msg(u"IDS_TOOLTIP_INC");
    MoString dec = Msg(u"IDS_TOOLTIP_DEC");
    MoString sec = Flash("second");
    // Only a positive value reads as an increase; callers skip zero before they get here.
    const MoString& Of(int64_t x) const { return x > 0 ? inc : dec; }
};

// |x| scaled by the unit: "%" x 0.01 and the "second" text x 0.001 (both tests made), and,
// where the builder allows it, "m" x 0.1.
float Scaled(int64_t x, const MoString& unit, const Words& words, bool metres) {
    // The magnitude is printed and the sign is carried by the increase or decrease word: -250 with
    // "%" shows 2.5 and the decrease word.
    float m = float(x < 0 ? -x : x);
    if (unit == u"%") m *= 0.01f;
    // 1500 with the second text shows as 1.5.
    if (unit == words.sec) m *= 0.001f;
    // 35 with "m" shows as 3.5, but only when the caller passes metres.
    if (metres && unit == u"m") m *= 0.1f;
    return m;
}

void StatLine(MoString& text, int64_t x, const MoString& label, const MoString& unit, const Words& words,
              bool metres = false) {
    // The value is printed with one decimal, then the unit, then the increase or decrease word.
    text += FormatString(u"@N%s @T%.1f%s %s\n", Msg(label), Scaled(x, unit, words, metres), unit, words.Of(x));
}

int32_t StatusBonus(const SfBDRow& row, uint32_t type, int32_t base) {
    return skilltext::StatusBonus(row.ProtoId(), type, base);
}

int32_t SkillBonus(const SfBDRow& row, uint32_t type, int32_t base) {
    return skilltext::SkillBonus(row.ProtoId(), type, base);
}

// Null when the row is not an SfBDRecord, and callers then skip the link walk.
const SfBDLinkList* ListOf(const SfBDRow& row, uint32_t link) {
    const auto* record = dynamic_cast<const SfBDRecord*>(&row);
    return record ? record->ListMember(link) : nullptr;
}

// Whether the upper-cased name ends in a level written " LV<digits>".
bool LevelSuffixAt(const MoString& upper, size_t* at) {
    // Uses the last " LV", needs at least one character after it, and that tail must be all
    // digits: "FIRE LV3" gives 4, "FIRE LV" fails.
    const size_t p = upper.rfind(u" LV");
    if (p == MoString::npos || p + 3 >= upper.size()) return false;
    for (size_t i = p + 3; i < upper.size(); ++i)
        if (upper[i] < u'0' || upper[i] > u'9') return false;
    *at = p;
    return true;
}

}  // namespace

// ---- Stat lines and passive bodies ------------------------------------------------------

void QelSkill::AppendStatTooltip(const SfBDRow& row, uint32_t level, MoString& text) {
    StatUnits& units = SkillStatUnits();
    // The second cells must be filled before any unit is read.
    units.Complete();
    const Words words;
    for (uint32_t s = 0; s < 2 * kStatCount; ++s)
        if (const int32_t x = sfskill::PassiveValue(row, s, level); x != 0)
            StatLine(text, x, kStatLabels[s / 2], units.cells[s / 2][s % 2], words);
}

void QelSkill::AppendStatusStatTooltip(const SfBDRow* status, const MoString& suffix, MoString& text) {
    if (!status) return;
    StatUnits& units = StatusStatUnits();
    units.Complete();
    const Words words;
    // When status flag bit 0x40 is set, the suffix is left off every line.
    const MoString& tail = (sfstatus::Flags(*status) & 0x40) ? MoString() : suffix;
    for (uint32_t k = 0; k < kStatCount; ++k) {
        for (uint32_t v = 0; v < 2; ++v) {
            const int32_t stored = sfstatus::StatEntry(*status, k, v);
            if (stored == 0) continue;
            // The bonus type 2 * k + v matches the skill slot layout, and adding in 64 bits keeps
            // the sum from wrapping.
            const int64_t x = int64_t(stored) + StatusBonus(*status, 2 * k + v, stored);
            const MoString& unit = units.cells[k][v];
            text += FormatString(u"@N%s @T%.1f%s %s %s\n", Msg(kStatLabels[k]), Scaled(x, unit, words, false), unit,
                                 words.Of(x), tail);
        }
    }
}

void QelSkill::AppendPassiveCharTooltip(MoString& text, const SfBDRow& row, uint32_t level) {
    AppendStatTooltip(row, level, text);
    const Words words;
    // A non-zero slot 66 adds the no-delay line without a value, and slot 67 adds it as a
    // percentage: 2500 shows 25.0%.
    if (sfskill::PassiveValue(row, 66, level) != 0) text += FormatString(u"@N%s\n", Msg(u"IDS_TOOLTIP_NODELAY"));
    if (const int32_t x = sfskill::PassiveValue(row, 67, level); x != 0)
        text +=
            FormatString(u"@N%s @T%.1f%% %s\n", Msg(u"IDS_TOOLTIP_NODELAY"), float(std::llabs(x)) * 0.01f, words.Of(x));
}

void QelSkill::AppendPassiveSkillTooltip(const SfBDRow& row, uint32_t level, MoString& text) {
    // Modifier i reads slot 66 + i, right after the 66 statistic slots.
    static constexpr struct {
        const char16_t* label;
        const char16_t* unit;  // null: the "second" text
    } kModifiers[] = {
        {u"IDS_TOOLTIP_AGGRO_RATE", u"%"},
        {u"IDS_TOOLTIP_SPELLMANA", u""},
        {u"IDS_TOOLTIP_SPELLMANA_RATE", u"%"},
        {u"IDS_TOOLTIP_CASTING_DELAY", nullptr},
        {u"IDS_TOOLTIP_COOLTIME", nullptr},
        {u"IDS_TOOLTIP_SPELL_RANGE", u"m"},
        {u"IDS_TOOLTIP_RANGE", u"m"},
        {u"IDS_TOOLTIP_PAMP_VALUE", u"%"},
        {u"IDS_TOOLTIP_PREV_VALUE", u""},
        {u"IDS_TOOLTIP_MAMP_VALUE", u"%"},
        {u"IDS_TOOLTIP_MREV_VALUE", u""},
        {u"IDS_TOOLTIP_ATTACK_MIN_REVISION", u""},
        {u"IDS_TOOLTIP_ATTACK_MAX_REVISION", u""},
        {u"IDS_TOOLTIP_HPRATE", u"%"},
        {u"IDS_TOOLTIP_MPRATE", u"%"},
        {u"IDS_TOOLTIP_LOOSE_EXPRATE", u"%"},
    };
    MoString names;
    if (const SfBDLinkList* list = ListOf(row, sfskill::kPassiveTargetLink))
        for (SfBDLinkPos pos = list->Begin(); pos != 0;)
            if (const SfBDRow* target = list->GetNext(&pos))
                names += FormatString(u"[%s]", LocalName(sfskill::NameKey(*target)));
    // With no named targets nothing at all is appended, not even the stat lines.
    if (names.empty()) return;
    text += names;
    AppendStatTooltip(row, level, text);
    const Words words;
    for (uint32_t i = 0; i < std::size(kModifiers); ++i)
        if (const int32_t x = sfskill::PassiveValue(row, 66 + i, level); x != 0)
            StatLine(text, x, kModifiers[i].label, kModifiers[i].unit ? MoString(kModifiers[i].unit) : words.sec, words,
                     true);
}

void QelSkill::AppendPassiveStatusTooltip(const SfBDRow& row, uint32_t level, MoString& text) {
    static constexpr struct {
        const char16_t* label;
        const char16_t* unit;  // null: the "second" text
    } kModifiers[] = {
        {u"IDS_TOOLTIP_ACTIVE_RATE", u"%"},
        {u"IDS_TOOLTIP_DURATION", nullptr},
        {u"", u"%"},
        {u"IDS_TOOLTIP_REFLRECTION_RATE", u"%"},
        {u"IDS_TOOLTIP_STEALTH_DEGREE", u""},
        {u"IDS_TOOLTIP_DETECT_DEGREE", u""},
        {u"", u"%"},
        {u"IDS_TOOLTIP_DRAINRATE", u""},
        {u"IDS_TOOLTIP_MANABURN_VALUE", u"%"},
    };
    MoString names;
    // Holds the last name appended, so that only consecutive repeats are dropped.
    MoString previous;
    if (const SfBDLinkList* list = ListOf(row, sfskill::kPassiveTargetLink)) {
        for (SfBDLinkPos pos = list->Begin(); pos != 0;) {
            const SfBDRow* target = list->GetNext(&pos);
            if (!target) continue;
            MoString name = LocalName(sfstatus::NameKey(*target));
            const MoString upper = ToUpperString(name);
            // Drops a level suffix: a space and a parenthesised level, or " LV" and digits.
            if (const size_t p = upper.rfind(u'('); p != MoString::npos) {
                if (p >= 2) name.resize(p - 1);
            } else if (size_t at = 0; LevelSuffixAt(upper, &at)) {
                name.resize(at);
            }
            if (name == previous) continue;
            previous = name;
            names += FormatString(u"[%s]", name);
        }
    }
    // Unlike passive skills, the stat and modifier lines follow even when no target name was
    // found.
    text += names;
    AppendStatTooltip(row, level, text);
    const Words words;
    for (uint32_t i = 0; i < std::size(kModifiers); ++i)
        if (const int32_t x = sfskill::PassiveValue(row, 66 + i, level); x != 0)
            StatLine(text, x, kModifiers[i].label, kModifiers[i].unit ? MoString(kModifiers[i].unit) : words.sec,
                     words);
}

// ---- Status lines -------------------------------------------------------------------------

void QelSkill::AttributeTooltip(uint8_t type, MoString& text, int32_t value) {
    MoString key;
    // Types 0 to 4 map to DOTTYPE keys 1 to 5; type 255 uses the premium key only for a positive
    // value; everything else falls back to key 0.
    if (type <= 4) {
        key = FormatString(u"IDS_TOOLTIP_STATUS_DOTTYPE_%d", type + 1);
    } else if (type == 255) {
        key = value > 0 ? MoString(u"IDS_PREMIUM_FIRST_CATEGORY6") : FormatString(u"IDS_TOOLTIP_STATUS_DOTTYPE_%d", 0);
    } else {
        QelLogPrintf(u"QelSkill::AttributeTooltip  value of nType wrong. ");
        key = FormatString(u"IDS_TOOLTIP_STATUS_DOTTYPE_%d", 0);
    }
    text = Msg(key);
}

void QelSkill::AppendStatusTooltip(const SfBDRow* status, MoString& text) {
    using namespace sfstatus;
    if (!status) return;
    const SfBDRow& row = *status;
    const uint16_t chance = Chance(row);
    // A zero activation chance produces no text at all.
    if (chance == 0) return;
    const uint16_t table = row.TableId();
    int64_t duration = 0;
    if (IsActive(row)) {
        const uint32_t stored = Duration(row);
        // Only active statuses have a duration; its bonus is type 67, and a negative total is
        // floored at 0.
        duration = std::max<int64_t>(0, int64_t(stored) + StatusBonus(row, 67, int32_t(stored)));
    }
    // Without a duration only healing and mana burn still produce a line.
    if (duration == 0 && table != kTableHealing && table != kTableManaBurn) return;
    MoString when;
    if (duration != 0) when = u"(" + skilltext::DurationText(uint32_t(duration), u"%.1f%s") + u")";

    switch (table) {
        case kTableStun:
        case kTableRegenBlock:
        case kTableAbsoluteDefence:
        case kTableSilence:
        case kTableDamageReflection:
        case kTableDot:
        case kTableStat:
        case kTableManaBurn:
        case kTableHealing:
        case kTableStealth:
        case kTableDetectStealth:
        case kTableAura:
        case kTableImmune:
        case kTableCondition:
        case kTableFear: break;
        // Listed tables get a full line, and any other table adds just a newline.
        default: text += u"\n"; return;
    }
    text += FormatString(u"@N%s - @T", LocalName(NameKey(row)));
    // 10000 means certain and shows no chance; otherwise the value times 0.01 is shown, so 5000
    // gives 50.0.
    if (chance != 10000)
        text += Fmt(Msg(u"IDS_TOOLTIP_STATUS_ACTIVATE_PROB"),
                    float(int64_t(chance) + StatusBonus(row, 66, chance)) * 0.01f);

    switch (table) {
        case kTableDamageReflection: {
            const uint16_t rate = ReflectionRate(row);
            text += Fmt(Msg(u"IDS_TOOLTIP_STATUS_DAMAGE_REFLECTION"),
                        float(int64_t(rate) + StatusBonus(row, 69, rate)) * 0.01f, when);
            break;
        }
        case kTableDot: {
            const float weaponRate = float(DotWeaponRate(row)) * 0.01f;
            const int32_t base = DotBaseDamage(row);
            // Damage is base times (1 + bonus * 0.0001): base 100 with bonus 2000 gives 120,
            // saturated to int32.
            const int32_t damage = SaturateToInt32((1.0f + float(StatusBonus(row, 68, base)) * 0.0001f) * float(base));
            MoString weapon;
            if (weaponRate > 0.0f) weapon = Fmt(Msg(u"IDS_TOOLTIP_INC_WEAPON_DAMAGE"), weaponRate) + u" + ";
            MoString attribute;
            AttributeTooltip(DotAttribute(row), attribute, damage);
            // The interval is divided as an integer, so 2500 shows as 2.
            text += Fmt(Msg(u"IDS_TOOLTIP_STATUS_DOT_DAMAGE"), DotInterval(row) / 1000, weapon,
                        std::llabs(int64_t(damage)), attribute, when);
            break;
        }
        case kTableStat: AppendStatusStatTooltip(&row, when, text); break;
        case kTableAura: {
            const MoString range = Fmt(Msg(u"IDS_TOOLTIP_STATUS_DOT_RANGE"), float(AuraRange(row)) * 0.1f);
            // The aura's stat row proto is the stat table id in the upper 16 bits joined with the
            // aura's stat key; the range text becomes each line's suffix.
            if (const SfBDRow* stat = SfBaseCtrl::FindRowByProto(uint32_t(kTableStat) << 16 | AuraStatKey(row)))
                AppendStatusStatTooltip(stat, range, text);
            break;
        }
        case kTableManaBurn: {
            const uint16_t burn = BurnValue(row);
            // The integer division by 100 drops the fraction: 250 shows as 2.
            text += Fmt(Msg(u"IDS_TOOLTIP_STATUS_MP_BURN"), (int64_t(burn) + StatusBonus(row, 74, burn)) / 100);
            break;
        }
        case kTableHealing: {
            const float weaponRate = float(HealWeaponRate(row)) * 0.01f;
            const int32_t base = HealBase(row);
            const float bonus = float(StatusBonus(row, 72, base));
            // The heal is base plus base * bonus * 0.0001, and the same factor scales the weapon
            // rate; a negative heal is shown as attribute damage.
            const int32_t heal = SaturateToInt32(float(base) + float(base) * bonus * 0.0001f);
            const float rate = (1.0f + bonus * 0.0001f) * weaponRate;
            MoString weapon;
            if (rate > 0.0f) weapon = Fmt(Msg(u"IDS_TOOLTIP_INC_WEAPON_DAMAGE"), rate) + u" + ";
            if (heal < 0) {
                MoString attribute;
                AttributeTooltip(HealAttribute(row), attribute, heal);
                text += FormatString(u"%s%d %s", weapon, std::llabs(int64_t(heal)), attribute);
            } else {
                text += Fmt(Msg(u"IDS_TOOLTIP_STATUS_HP_HEAL"), weapon, heal);
            }
            break;
        }
        case kTableCondition:
            text += Fmt(Msg(u"IDS_TOOLTIP_STATUS_CONDITION"), LocalName(NameKey(row)), int64_t(duration), when);
            break;
        case kTableStealth: {
            const uint8_t degree = StealthDegree(row);
            text += FormatString(u"%s %d %s", Msg(u"IDS_TOOLTIP_STEALTH_DEGREE"),
                                 int64_t(degree) + StatusBonus(row, 70, degree), when);
            break;
        }
        case kTableDetectStealth: {
            const uint8_t degree = StealthDegree(row);
            text += FormatString(u"%s %d %s", Msg(u"IDS_TOOLTIP_DETECT_DEGREE"),
                                 int64_t(degree) + StatusBonus(row, 71, degree), when);
            break;
        }
        default: text += when; break;
    }
    text += u"\n";
}

void QelSkill::AppendLevelStatusTooltip(uint32_t level, const SfBDRow& row, MoString& text) {
    // Levels past the per-level links produce nothing; the link id is the base link plus the
    // level.
    if (level >= kSkillLevelEntries) return;
    if (const SfBDLinkList* list = ListOf(row, sfskill::kLevelStatusLink + level))
        for (SfBDLinkPos pos = list->Begin(); pos != 0;) AppendStatusTooltip(list->GetNext(&pos), text);
}

// ---- Effect lines of active skills -----------------------------------------------------------

void QelSkill::AppendActiveSkillEffectTooltip(const SfBDRow& row, uint32_t level, MoString& text) {
    using namespace sfskill;
    // An out-of-range level is logged and clamped to the last level.
    if (level >= kLevels) {
        QelLogWriteError(u"QelSkill::AppendActiveSkillEffectTooltip", 1040, u"Buffer Over Run !!!!!!!!!!!");
        level = kLevels - 1;
    }
    const uint16_t table = row.TableId();
    const uint32_t flags = Flags(row);
    if (table == kTablePhysical || table == kTableMagical) {
        const bool physical = table == kTablePhysical;
        const uint32_t stored = WeaponDamageRate(row);
        const int64_t rate = int64_t(int32_t(stored)) + SkillBonus(row, physical ? 73 : 75, int32_t(stored));
        const int32_t added = AddedDamage(row, level);
        const int64_t damage = int64_t(added) + SkillBonus(row, physical ? 74 : 76, added);
        MoString part;
        // rate / 100 is an integer division before the conversion, so 150 shows as 1.
        if (rate != 0) part += Fmt(Msg(u"IDS_TOOLTIP_INC_WEAPON_DAMAGE"), double(rate / 100));
        if (damage != 0) part += FormatString(u" + %d ", damage);
        text += FormatString(u"@N%s - @T%s\n", Msg(physical ? u"IDS_TOOLTIP_PAP" : u"IDS_TOOLTIP_MAP"), part);
    } else if (table == 0x072c || table == 0x072d || table == kTableWarp) {
        const char16_t* key = table == 0x072c ? u"DISPELL" : table == 0x072d ? u"CURE" : u"WARP";
        text += FormatString(u"@T%s\n", Msg(key));
    } else if (table == kTableResurrection) {
        // Slots 0, 1 and 2 are HP, MP and experience, with bonus types 79 to 81; each total is
        // divided by 100 and floored at 0.
        int32_t restored[3];
        for (uint32_t which = 0; which < 3; ++which) {
            const uint16_t stored = ResurrectValue(row, which, level);
            restored[which] =
                int32_t(std::max<int64_t>(0, (int64_t(stored) + SkillBonus(row, 79 + which, stored)) / 100));
        }
        MoString part;
        if (restored[0] != 0) part += Fmt(Msg(u"IDS_TOOLTIP_RESURRECTION_HP"), restored[0]);
        // The experience part appears only together with a non-zero MP part.
        if (restored[1] != 0) {
            part += u" " + Fmt(Msg(u"IDS_TOOLTIP_RESURRECTION_MP"), restored[1]);
            part += u" " + Fmt(Msg(u"IDS_TOOLTIP_RESURRECTION_EXP"), restored[2]);
        }
        text += FormatString(u"@N%s - @T%s\n", Msg(u"RESURRECT"), part);
    } else if (table == 0x0730) {
        if (HasTarget(row)) text += Fmt(Msg(u"IDS_TOOLTIP_CHAIN_REACTION"), ChainCount(row, level)) + u"\n";
    } else if (table == kTableAreaEffect) {
        // An area-effect line is written only when the type is 0.
        if (const uint32_t type = AreaEffectType(row); type == 0)
            text += FormatString(u"@N%s - @T%s@N\n", Msg(u"IDS_SKILLTOOLTIP_AREA_EFFECT"),
                                 Msg(FormatString(u"IDS_AREA_EFFECT_TYPE_%d", type)));
    } else if (table == 0x0733) {
        const uint32_t targets = TargetFlags(row);
        MoString names;
        auto add = [&](const char16_t* key) {
            if (!names.empty()) names += u", ";
            names += FormatString(u"%s", Msg(key));
        };
        if (targets & 0x400) add(u"IDS_MYSELF");
        // The team entry needs both bits; the other entries need one bit each.
        if ((targets & 0x800) && (targets & 0x40000000)) add(u"IDS_OURTEAM");
        if (targets & 0x1000) add(u"IDS_PARTY");
        if (targets & 0x80000000) add(u"IDS_ENEMY");
        text += Fmt(Msg(u"IDS_SKILLTOOLTIP_COOPERATE"), names) + u"\n";
    } else if (table == kTableManaMine) {
        text += FormatString(u"@N%s - @T%s %s@N\n", Msg(u"IDS_SKILLTOOLTIP_MANAMINE"), Msg(u"IDS_TOOLTIP_DURATION"),
                             skilltext::DurationText(ManaMineDuration(row), u"%.1f%s "));
    }
    // The provocation flag wins, and the aggro-rate line is then skipped.
    if (flags & 0x200000) {
        text += FormatString(u"@T%s\n", Msg(u"IDS_TOOLTIP_AGGRO_PROVOCATION"));
    } else if (flags & 0x400000) {
        const int32_t aggro = AggroRate(row, level);
        // The bonus is subtracted, and only a positive result is shown, divided by 100, as a
        // decrease.
        const int64_t value = int64_t(aggro) - SkillBonus(row, 66, aggro);
        if (value > 0)
            text += FormatString(u"@N%s - @T%u%%\n",
                                 FormatString(u"%s %s", Msg(u"IDS_TOOLTIP_AGGRO_RATE"), Msg(u"IDS_TOOLTIP_DEC")),
                                 uint32_t(value / 100));
    }
}
