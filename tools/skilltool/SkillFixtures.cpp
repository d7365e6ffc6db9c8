/*
 * Builds the fixtures the skill tools feed to the game code. The first part is the transparent
 * message tables, where every text is its own key plus its conversions. The second is an in-memory
 * game-data store that keeps packed rows in maps by table and key, together with a list of links,
 * which File turns into one section per known record type. The demo part fills that store through
 * Row, Put, PerLevel and Passive with a fixed set of skills, statuses and learn rows, naming each
 * from kDemoNames in code page 949. It also adds matching English names and description keys to
 * the text data. Rows are created lazily by Row, so every writer goes through it before putting
 * fields.
 */
#include "skilltool/SkillFixtures.h"

#include "common/gamedata/SfBDClass.h"
#include "common/gamedata/records/SfBDItemFields.h"
#include "common/gamedata/records/SfBDSkillFields.h"
#include "common/gamedata/records/SfBDStatusFields.h"
#include "platform/text/CodePage.h"
#include "platform/text/Unicode.h"

#include <tuple>

namespace skillfix {
namespace {

// One message that takes arguments: its key and its conversions, already joined by '|', copied
// verbatim into the transparent text.
struct Message {
    const char16_t* key;
    const char16_t* conversions;  // "" for none, else e.g. u"%s|%d"
};

// Every entry here has at least one conversion, so each yields "[KEY|...]"; e.g.
// IDS_TOOLTIP_STATUS_MP_BURN becomes "[IDS_TOOLTIP_STATUS_MP_BURN|%d]".
constexpr Message kMessages[] = {
    {u"IDS_TOOLTIP_ACTIVE_SKILL_TITLE", u"%s|%d"},  {u"IDS_TOOLTIP_CONDACTIVE_SKILL_TITLE", u"%s|%d"},
    {u"IDS_TOOLTIP_PASSIVE_SKILL_TITLE", u"%s|%d"}, {u"IDS_TOOLTIP_ACTIVE_SKILL", u"%s|%s|%s|%s|%s|%s|%s|%s"},
    {u"IDS_TOOLTIP_CONDACTIVE_SKILL", u"%s|%s|%s"}, {u"IDS_TOOLTIP_PASSIVE_SKILL", u"%s"},
    {u"IDS_TOOLTIP_CONDSKILL_1", u"%.1f"},          {u"IDS_TOOLTIP_CONDSKILL_2", u"%.1f"},
    {u"IDS_TOOLTIP_CONDSKILL_3", u"%.1f"},          {u"IDS_TOOLTIP_CONDSKILL_4", u"%.1f"},
    {u"IDS_TOOLTIP_STATUS_ACTIVATE_PROB", u"%.1f"}, {u"IDS_TOOLTIP_STATUS_DAMAGE_REFLECTION", u"%.1f|%s"},
    {u"IDS_TOOLTIP_INC_WEAPON_DAMAGE", u"%.1f"},    {u"IDS_TOOLTIP_STATUS_DOT_DAMAGE", u"%d|%s|%d|%s|%s"},
    {u"IDS_TOOLTIP_STATUS_DOT_RANGE", u"%.1f"},     {u"IDS_TOOLTIP_STATUS_MP_BURN", u"%d"},
    {u"IDS_TOOLTIP_STATUS_HP_HEAL", u"%s|%d"},      {u"IDS_TOOLTIP_STATUS_CONDITION", u"%s|%d|%s"},
    {u"IDS_TOOLTIP_RESURRECTION_HP", u"%d"},        {u"IDS_TOOLTIP_RESURRECTION_MP", u"%d"},
    {u"IDS_TOOLTIP_RESURRECTION_EXP", u"%d"},       {u"IDS_TOOLTIP_CHAIN_REACTION", u"%d"},
    {u"IDS_SKILLTOOLTIP_COOPERATE", u"%s"},
};

// The keys without arguments.
constexpr const char16_t* kPlainKeys[] = {
    u"IDS_NONE",
    u"IDS_MAX_LEVEL",
    u"IDS_TOOLTIP_SKILL_DESC",
    u"IDS_NEXT_LEARNSKILL_INFO_01",
    u"IDS_SKILL_NOT_USABLE_WEAPON",
    u"IDS_SKILL_NOT_USABLE_MP",
    u"IDS_SKILL_NOT_USABLE_COMBO",
    u"IDS_SKILL_NOT_USABLE_SILENCE",
    u"IDS_SKILL_NOT_USABLE_IN_THE_RAIDZONE",
    u"IDS_TOOLTIP_ONLY_GUILD_MASTER",
    u"IDS_TOOLTIP_ONLY_GUILD_MEMBER",
    u"IDS_TOOLTIP_SKILLCOOL_REDUCERATE2",
    u"IDS_TOOLTIP_ALL_WEAPON",
    u"IDS_WEAPON_ONEHAND_SWORD",
    u"IDS_WEAPON_TWOHAND_SWORD",
    u"IDS_WEAPON_DAGGER",
    u"IDS_WEAPON_BOW",
    u"IDS_WEAPON_WAND",
    u"IDS_WEAPON_STAFF",
    u"IDS_DEFENCE_SHIELD",
    u"IDS_MYSELF",
    u"IDS_OURTEAM",
    u"IDS_PARTY",
    u"IDS_GUILD",
    u"IDS_ENEMY",
    u"IDS_SKILL_AROUND_TARGET_DAMAGE",
    u"IDS_SKILL_AROUND_ME_DAMAGE",
    u"IDS_SKILL_AROUND_GROUND_DAMAGE",
    u"IDS_SKILL_AROUND_ZONE",
    u"IDS_SKILL_AROUND_SERVER",
    u"IDS_SKILL_NO_TARGET",
    u"IDS_TOOLTIP_INC",
    u"IDS_TOOLTIP_DEC",
    u"IDS_TOOLTIP_NODELAY",
    u"IDS_TOOLTIP_PAP",
    u"IDS_TOOLTIP_MAP",
    u"DISPELL",
    u"CURE",
    u"WARP",
    u"RESURRECT",
    u"IDS_SKILLTOOLTIP_AREA_EFFECT",
    u"IDS_AREA_EFFECT_TYPE_0",
    u"IDS_SKILLTOOLTIP_MANAMINE",
    u"IDS_TOOLTIP_DURATION",
    u"IDS_TOOLTIP_AGGRO_PROVOCATION",
    u"IDS_TOOLTIP_AGGRO_RATE",
    u"IDS_TOOLTIP_STEALTH_DEGREE",
    u"IDS_TOOLTIP_DETECT_DEGREE",
    u"IDS_TOOLTIP_STATUS_DOTTYPE_0",
    u"IDS_TOOLTIP_STATUS_DOTTYPE_1",
    u"IDS_TOOLTIP_STATUS_DOTTYPE_2",
    u"IDS_TOOLTIP_STATUS_DOTTYPE_3",
    u"IDS_TOOLTIP_STATUS_DOTTYPE_4",
    u"IDS_TOOLTIP_STATUS_DOTTYPE_5",
    u"IDS_PREMIUM_FIRST_CATEGORY6",
    u"IDS_TOOLTIP_ATTACK_SPEED",
    u"IDS_TOOLTIP_ATTACK_RANGE",
    u"IDS_TOOLTIP_CON",
    u"IDS_TOOLTIP_POW",
    u"IDS_TOOLTIP_DEX",
    u"IDS_TOOLTIP_INT",
    u"IDS_TOOLTIP_WIS",
    u"IDS_TOOLTIP_MAX_HP",
    u"IDS_TOOLTIP_MAX_MP",
    u"IDS_TOOLTIP_PDEF",
    u"IDS_TOOLTIP_PHITVALUE",
    u"IDS_TOOLTIP_PAVDVALUE",
    u"IDS_TOOLTIP_CRIPHIT",
    u"IDS_TOOLTIP_CRIPAVD",
    u"IDS_TOOLTIP_PCRIDAMAGE",
    u"IDS_TOOLTIP_MDEF",
    u"IDS_TOOLTIP_CRIMHIT",
    u"IDS_TOOLTIP_CRIMAVD",
    u"IDS_TOOLTIP_ATTACK_FIRE",
    u"IDS_TOOLTIP_RES_FIRE",
    u"IDS_TOOLTIP_ATTACK_ICE",
    u"IDS_TOOLTIP_RES_ICE",
    u"IDS_TOOLTIP_DURATION_ICE",
    u"IDS_TOOLTIP_ATTACK_LIGHTNING",
    u"IDS_TOOLTIP_RES_LIGHTNING",
    u"IDS_TOOLTIP_ATTACK_POISON",
    u"IDS_TOOLTIP_RES_POISON",
    u"IDS_TOOLTIP_DURATION_POISON",
    u"IDS_TOOLTIP_MOVESTEP",
    u"IDS_TOOLTIP_PBLOCKRATE",
    u"IDS_TOOLTIP_MHEAL_AMP",
    u"IDS_TOOLTIP_SPELLMANA",
    u"IDS_TOOLTIP_SPELLMANA_RATE",
    u"IDS_TOOLTIP_CASTING_DELAY",
    u"IDS_TOOLTIP_COOLTIME",
    u"IDS_TOOLTIP_SPELL_RANGE",
    u"IDS_TOOLTIP_RANGE",
    u"IDS_TOOLTIP_PAMP_VALUE",
    u"IDS_TOOLTIP_PREV_VALUE",
    u"IDS_TOOLTIP_MAMP_VALUE",
    u"IDS_TOOLTIP_MREV_VALUE",
    u"IDS_TOOLTIP_ATTACK_MIN_REVISION",
    u"IDS_TOOLTIP_ATTACK_MAX_REVISION",
    u"IDS_TOOLTIP_HPRATE",
    u"IDS_TOOLTIP_MPRATE",
    u"IDS_TOOLTIP_LOOSE_EXPRATE",
    u"IDS_TOOLTIP_ACTIVE_RATE",
    u"IDS_TOOLTIP_REFLRECTION_RATE",
    u"IDS_TOOLTIP_DRAINRATE",
    u"IDS_TOOLTIP_MANABURN_VALUE",
};

// Puts the same text in slots 0, 2 and 9 of one keyed entry; the other slots keep what a default
// KeyedTexts holds.
cbdw::KeyedTexts Both(const std::u16string& key, const std::u16string& text) {
    cbdw::KeyedTexts entry;
    entry.key = key;
    entry.texts[0] = text;
    entry.texts[2] = text;
    entry.texts[9] = text;
    return entry;
}

// Looks the table up in the record type table and returns its class; the table must be one the
// type table lists, since the found entry is dereferenced directly.
const SfBDClass& ClassOf(uint16_t table) {
    const SfBDTypeEntry* entry = SfBDFindType(SfBDTypeTable(), table);
    return *entry->cls;
}

}  // namespace

// Messages with arguments come first in kMessages order, then the plain keys as "[KEY]"; nothing
// is deduplicated.
std::vector<cbdw::KeyedTexts> TransparentMessages() {
    std::vector<cbdw::KeyedTexts> out;
    for (const Message& m : kMessages)
        out.push_back(Both(m.key, u"[" + std::u16string(m.key) + u"|" + m.conversions + u"]"));
    for (const char16_t* key : kPlainKeys) out.push_back(Both(key, u"[" + std::u16string(key) + u"]"));
    return out;
}

std::vector<cbdw::KeyedTexts> TransparentFlashTexts() {
    return {Both(u"second", u"sec"), Both(u"minute", u"min"), Both(u"hour", u"hr")};
}

// Appends rather than replaces, so calling this twice on the same data doubles every entry; the
// texts are moved out of the temporary vectors.
void AddTransparentTexts(cbdw::CbdData& data) {
    for (cbdw::KeyedTexts& m : TransparentMessages()) data.gameMessages.push_back(std::move(m));
    for (cbdw::KeyedTexts& m : TransparentFlashTexts()) data.flashTexts.push_back(std::move(m));
}

// operator[] inserts an empty row on first access, which is then replaced by the class's packed
// default for that key; later calls return the same vector with whatever was put into it.
// References stay valid while other rows are added because std::map never moves its nodes.
std::vector<uint8_t>& GameData::Row(uint16_t table, uint16_t key) {
    std::vector<uint8_t>& row = rows_[table][key];
    if (row.empty()) row = GbdPackedRow(ClassOf(table), key);
    return row;
}

// Writes the name byte by byte, zero-padding short names and cutting long ones at kNameKeySize - 1
// bytes; the field's last byte is never written. E.g. with a size of 4, "ab" gives 'a', 'b', 0 and
// "abcdef" gives 'a', 'b', 'c'.
void GameData::Name(std::vector<uint8_t>& row, const std::string& name) {
    for (size_t i = 0; i < sfskill::kNameKeySize - 1; ++i)
        row[sfskill::kNameKey + i] = i < name.size() ? uint8_t(name[i]) : 0;
}

// Row comes first, so the name and maximum level land on the packed default (or an existing row)
// rather than on an empty vector.
std::vector<uint8_t>& GameData::Skill(uint16_t table, uint16_t key, const std::string& name, uint8_t maxLevel) {
    std::vector<uint8_t>& row = Row(table, key);
    Name(row, name);
    Put(row, sfskill::kMaxLevel, maxLevel);
    return row;
}

// Same order as Skill, with the chance written as a 16-bit field.
std::vector<uint8_t>& GameData::Status(uint16_t table, uint16_t key, const std::string& name, uint16_t chance) {
    std::vector<uint8_t>& row = Row(table, key);
    Name(row, name);
    Put(row, sfstatus::kChance, chance);
    return row;
}

// Links are only appended, never checked, so the same link added twice is kept twice; the GbdLink
// takes table, key, target key and then index.
void GameData::Link(uint16_t table, uint16_t key, uint8_t index, uint16_t targetKey) {
    links_.push_back({table, key, targetKey, index});
}

// Walks the type table in its own order and gives every type a section, empty when no row was made
// for it. Rows come out in ascending key order because they sit in a std::map, each paired with an
// empty second member.
GbdFile GameData::File() const {
    GbdFile file;
    for (const SfBDTypeEntry& e : SfBDTypeTable()) {
        GbdSection section;
        section.tableId = uint16_t(e.tableId);
        if (const auto at = rows_.find(section.tableId); at != rows_.end())
            for (const auto& [key, row] : at->second) section.rows.push_back({row, {}});
        file.sections.push_back(std::move(section));
    }
    file.links = links_;
    return file;
}

}  // namespace skillfix

namespace skillfix {

// A name that cannot be converted to code page 949 becomes the empty string, so Name then zeroes
// the whole field.
void GameData::KoreanName(std::vector<uint8_t>& row, const std::u16string& name) {
    Name(row, plat::WideToMultiByte(plat::kCp949, name).value_or(std::string()));
}

// Row by row, so other's rows replace same-keyed ones here while rows only this store has stay;
// links are appended after the existing ones, duplicates included.
void GameData::Merge(const GameData& other) {
    for (const auto& [table, rows] : other.rows_)
        for (const auto& [key, row] : rows) rows_[table][key] = row;
    links_.insert(links_.end(), other.links_.begin(), other.links_.end());
}

namespace {

// One demo entry: the prototype number (table in the high 16 bits, key in the low 16) with its
// Korean name key and English name.
struct DemoName {
    uint32_t proto;
    const char16_t* korean;
    const char16_t* english;
};

constexpr DemoName kDemoNames[] = {
    {demo::kPhysical, u"강타", u"Heavy Strike"},  {demo::kMagical, u"화염", u"Flame"},
    {demo::kSummon, u"소환", u"Summon Wolf"},     {demo::kGround, u"지진", u"Earthquake"},
    {demo::kResurrection, u"부활", u"Revive"},    {demo::kCooperate, u"협력", u"Joined Strength"},
    {demo::kManaMine, u"마나광산", u"Mana Mine"}, {demo::kWarp, u"귀환", u"Guild Gate"},
    {demo::kProvoke, u"도발", u"Taunt"},          {demo::kConditional, u"반격", u"Riposte"},
    {demo::kPassiveSkill, u"집중", u"Focus"},     {demo::kPassiveStatus, u"저항", u"Venom Mastery"},
    {demo::kPassivePc, u"활력", u"Vigour"},       {demo::kDot, u"독", u"Poison"},
    {demo::kStat, u"축복", u"Blessing"},          {demo::kAuraStat, u"수호", u"Warding"},
    {demo::kHeal, u"치유", u"Mending"},           {demo::kCurse, u"저주", u"Blight"},
    {demo::kManaBurn, u"마나연소", u"Mana Burn"}, {demo::kReflection, u"반사", u"Thorns"},
    {demo::kStealth, u"은신", u"Shade"},          {demo::kAura, u"수호오라", u"Warding Aura"},
    {demo::kBonusExp, u"경험", u"Insight"},       {demo::kStun, u"기절", u"Stun"},
};

// Linear search; an unknown prototype silently gets the first entry's names.
const DemoName& NameOf(uint32_t proto) {
    for (const DemoName& n : kDemoNames)
        if (n.proto == proto) return n;
    return kDemoNames[0];
}

// E.g. kPhysical 0x070a0001 gives table 0x070a and key 1.
uint16_t Table(uint32_t proto) { return uint16_t(proto >> 16); }
uint16_t Key(uint32_t proto) { return uint16_t(proto); }

// Like GameData::Skill, but the table, key and code page 949 name all come from the prototype.
std::vector<uint8_t>& DemoSkill(GameData& d, uint32_t proto, uint8_t maxLevel) {
    std::vector<uint8_t>& row = d.Row(Table(proto), Key(proto));
    GameData::KoreanName(row, NameOf(proto).korean);
    GameData::Put(row, sfskill::kMaxLevel, maxLevel);
    return row;
}

// A zero duration leaves the duration field at the packed row's value, as for the heal, curse and
// mana burn statuses.
std::vector<uint8_t>& DemoStatus(GameData& d, uint32_t proto, uint16_t chance, uint32_t duration) {
    std::vector<uint8_t>& row = d.Row(Table(proto), Key(proto));
    GameData::KoreanName(row, NameOf(proto).korean);
    GameData::Put(row, sfstatus::kChance, chance);
    if (duration) GameData::Put(row, sfstatus::kDuration, duration);
    return row;
}

// Writes values to levels 0, 1, 2, ... of a per-level field, each sizeof(T) wide; the explicit T
// picks the width, so PerLevel<uint16_t>(row, kRange, {40, 45, 50}) writes three 16-bit values.
// Levels beyond the list keep their packed values, as with the five-level magical skill given one
// value.
template <class T>
void PerLevel(std::vector<uint8_t>& row, uint32_t offset, std::initializer_list<T> values) {
    uint32_t i = 0;
    for (const T v : values) GameData::Put(row, sfskill::LevelAt(offset, sizeof(T), i++), v);
}

// Like PerLevel, but for the passive entry of the given type, each value a 32-bit signed integer
// at position i.
void Passive(std::vector<uint8_t>& row, uint32_t type, std::initializer_list<int32_t> values) {
    uint32_t i = 0;
    for (const int32_t v : values) GameData::Put(row, sfskill::PassiveAt(type, i++), v);
}

}  // namespace

// Builds every demo row in one store. The row references held below stay usable across later Row
// calls because the rows live in std::map nodes.
GameData DemoSkillData() {
    using namespace sfskill;
    GameData d;
    // Creates the player's row (kPlayer, 0x05010001) with only its packed defaults.
    d.Row(0x0501, 1);

    std::vector<uint8_t>& physical = DemoSkill(d, demo::kPhysical, 3);
    GameData::Put(physical, kFlags, uint32_t(0x20));
    GameData::Put(physical, kWeaponMask, uint32_t(0x12));
    PerLevel<int32_t>(physical, kManaCost, {30, 35, 40});
    PerLevel<uint32_t>(physical, kCastTime, {1500, 1400, 1300});
    PerLevel<uint32_t>(physical, kCoolTime, {10000, 10000, 10000});
    GameData::Put(physical, kTargetFlags, uint32_t(0x80000000));
    PerLevel<uint16_t>(physical, kRange, {40, 45, 50});
    GameData::Put(physical, kWeaponDamageRate, uint32_t(12550));
    PerLevel<int32_t>(physical, kAddedDamage, {20, 30, 40});
    // One link per level of the three-level skill, at indices kLevelStatusLink, +1 and +2, all to
    // the poison status.
    for (uint8_t level = 0; level < 3; ++level)
        d.Link(Table(demo::kPhysical), Key(demo::kPhysical), uint8_t(kLevelStatusLink + level), Key(demo::kDot));

    std::vector<uint8_t>& magical = DemoSkill(d, demo::kMagical, 5);
    PerLevel<int32_t>(magical, kManaCost, {50});
    PerLevel<uint32_t>(magical, kCastTime, {2000});
    PerLevel<uint32_t>(magical, kCoolTime, {3600000});
    GameData::Put(magical, kTargetFlags, uint32_t(0x80000000));
    PerLevel<uint16_t>(magical, kRange, {150});
    GameData::Put(magical, kWeaponDamageRate, uint32_t(5000));
    // Two links at the same index, so the magical skill's first level carries both the poison and
    // the blessing status.
    d.Link(Table(demo::kMagical), Key(demo::kMagical), uint8_t(kLevelStatusLink), Key(demo::kDot));
    d.Link(Table(demo::kMagical), Key(demo::kMagical), uint8_t(kLevelStatusLink), Key(demo::kStat));

    std::vector<uint8_t>& summon = DemoSkill(d, demo::kSummon, 1);
    PerLevel<int32_t>(summon, kManaCost, {80});
    PerLevel<uint32_t>(summon, kCastTime, {3000});

    std::vector<uint8_t>& ground = DemoSkill(d, demo::kGround, 5);
    PerLevel<int32_t>(ground, kManaCost, {60});
    PerLevel<uint32_t>(ground, kCoolTime, {20000});
    GameData::Put(ground, kTargetFlags, uint32_t(0x80200000));
    PerLevel<uint16_t>(ground, kRange, {200});
    PerLevel<uint16_t>(ground, kAreaRadius, {60});
    GameData::Put(ground, kAreaKind, uint8_t(2));

    std::vector<uint8_t>& revive = DemoSkill(d, demo::kResurrection, 2);
    GameData::Put(revive, kTargetFlags, uint32_t(0x40001800));
    PerLevel<uint16_t>(revive, kRange, {50});
    PerLevel<uint16_t>(revive, kResurrectHp, {5000});
    PerLevel<uint16_t>(revive, kResurrectMp, {2000});
    PerLevel<uint16_t>(revive, kResurrectExp, {3000});

    std::vector<uint8_t>& cooperate = DemoSkill(d, demo::kCooperate, 1);
    GameData::Put(cooperate, kTargetFlags, uint32_t(0x40001C00));
    std::vector<uint8_t>& mine = DemoSkill(d, demo::kManaMine, 1);
    GameData::Put(mine, kManaMineDuration, uint32_t(90000));
    std::vector<uint8_t>& warp = DemoSkill(d, demo::kWarp, 1);
    GameData::Put(warp, kFlags, uint32_t(0x20000));
    GameData::Put(warp, kWarpKind, uint8_t(2));
    std::vector<uint8_t>& provoke = DemoSkill(d, demo::kProvoke, 1);
    GameData::Put(provoke, kFlags, uint32_t(0x200000));

    std::vector<uint8_t>& riposte = DemoSkill(d, demo::kConditional, 3);
    GameData::Put(riposte, kCondKind, uint8_t(2));
    GameData::Put(riposte, kCondTargetKind, uint8_t(1));
    GameData::Put(riposte, kCondValue, uint16_t(2550));
    d.Link(Table(demo::kConditional), Key(demo::kConditional), uint8_t(kLevelStatusLink), Key(demo::kStun));

    std::vector<uint8_t>& focus = DemoSkill(d, demo::kPassiveSkill, 3);
    Passive(focus, 67, {-5, -10, -15});
    Passive(focus, 70, {-1000, -2000, -3000});
    Passive(focus, 71, {10, 20, 30});
    // The passive's target link points at the physical skill's key.
    d.Link(Table(demo::kPassiveSkill), Key(demo::kPassiveSkill), uint8_t(kPassiveTargetLink), Key(demo::kPhysical));

    std::vector<uint8_t>& venom = DemoSkill(d, demo::kPassiveStatus, 3);
    Passive(venom, 66, {500, 1000, 1500});
    Passive(venom, 67, {2000, 4000, 6000});
    d.Link(Table(demo::kPassiveStatus), Key(demo::kPassiveStatus), uint8_t(kPassiveTargetLink), Key(demo::kDot));

    std::vector<uint8_t>& vigour = DemoSkill(d, demo::kPassivePc, 3);
    Passive(vigour, 6, {500, 600, 700});
    Passive(vigour, 7, {10, 20, 30});
    Passive(vigour, 4, {0, 5, 10});

    using namespace sfstatus;
    std::vector<uint8_t>& poison = DemoStatus(d, demo::kDot, 8000, 6000);
    GameData::Put(poison, kDotWeaponRate, uint32_t(500));
    GameData::Put(poison, kDotBaseDamage, int32_t(40));
    GameData::Put(poison, kDotInterval, int32_t(2000));
    GameData::Put(poison, kDotAttribute, uint8_t(3));
    std::vector<uint8_t>& blessing = DemoStatus(d, demo::kStat, 10000, 60000);
    GameData::Put(blessing, StatEntryAt(3, 0), int32_t(15));
    GameData::Put(blessing, StatEntryAt(9, 1), int32_t(250));
    std::vector<uint8_t>& warding = DemoStatus(d, demo::kAuraStat, 10000, 60000);
    GameData::Put(warding, sfstatus::kFlags, uint8_t(0x40));
    GameData::Put(warding, StatEntryAt(10, 0), int32_t(30));
    std::vector<uint8_t>& mending = DemoStatus(d, demo::kHeal, 10000, 0);
    GameData::Put(mending, kHealBase, int32_t(120));
    GameData::Put(mending, kHealWeaponRate, uint32_t(300));
    std::vector<uint8_t>& blight = DemoStatus(d, demo::kCurse, 10000, 0);
    GameData::Put(blight, kHealBase, int32_t(-80));
    GameData::Put(blight, kHealAttribute, uint8_t(255));
    // DemoStatus returns the row, so a single field can be put straight on it.
    GameData::Put(DemoStatus(d, demo::kManaBurn, 10000, 0), kBurnValue, uint16_t(250));
    GameData::Put(DemoStatus(d, demo::kReflection, 10000, 30000), kReflectionRate, uint16_t(1500));
    GameData::Put(DemoStatus(d, demo::kStealth, 10000, 20000), kStealthDegree, uint8_t(3));
    std::vector<uint8_t>& aura = DemoStatus(d, demo::kAura, 10000, 3600000);
    // The aura refers to the warding status by its 16-bit key only, without a table.
    GameData::Put(aura, kAuraStatKey, Key(demo::kAuraStat));
    GameData::Put(aura, kAuraRange, uint32_t(150));
    DemoStatus(d, demo::kBonusExp, 10000, 3725500);
    DemoStatus(d, demo::kStun, 10000, 3000);

    // The next levels of the physical skill: shown level 2 at character level 10, 3 at 20.
    for (const auto& [key, skillLevel, required] : {std::tuple{1, 2, 10}, std::tuple{2, 3, 20}}) {
        // Learn rows 1 and 2 both point at the physical skill's key, with rising skill and
        // character levels.
        std::vector<uint8_t>& learn = d.Row(sflearn::kTable, uint16_t(key));
        GameData::Put(learn, sflearn::kRequiredLevel, uint16_t(required));
        GameData::Put(learn, sflearn::kSkillKey, Key(demo::kPhysical));
        GameData::Put(learn, sflearn::kSkillLevel, uint16_t(skillLevel));
    }
    return d;
}

// One entry per demo name, keyed by the Korean name, in kDemoNames order.
std::vector<cbdw::NameEntry> DemoSkillNames() {
    std::vector<cbdw::NameEntry> names;
    for (const DemoName& n : kDemoNames) {
        cbdw::NameEntry entry;
        entry.key = n.korean;
        entry.groups[1][0] = n.english;  // English (language 2)
        entry.groups[8][0] = n.english;  // American English (language 9)
        names.push_back(entry);
    }
    return names;
}

// Adds the transparent texts, then the names to npcNames, then one description key per skill.
void AddDemoSkillTexts(cbdw::CbdData& data) {
    AddTransparentTexts(data);
    for (cbdw::NameEntry& entry : DemoSkillNames()) data.npcNames.push_back(std::move(entry));
    for (const DemoName& n : kDemoNames) {
        // Only prototypes whose top byte is 0x07 get a description, so the 0x14 statuses are
        // skipped, and the summon is skipped explicitly.
        if ((n.proto >> 24) != 0x07 || n.proto == demo::kSummon) continue;
        // The key uses the decimal low 16 bits: kConditional 0x076e000a gives IDS_SKILLDESC_10.
        const std::u16string key =
            u"IDS_SKILLDESC_" + plat::Utf8ToUtf16(std::to_string(n.proto & 0xFFFF)).value_or(u"");
        // A description the base data already has stays.
        bool known = false;
        // Scans all tooltips for each skill; keys added earlier in this loop are seen too.
        for (const cbdw::KeyedTexts& t : data.toolTips) known = known || t.key == key;
        if (!known) data.toolTips.push_back(Both(key, u"[" + key + u"]"));
    }
}

}  // namespace skillfix
