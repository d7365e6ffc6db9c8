/*
 * Builds quest data for tests and the demo. Helpers write name keys, kinds, levels, positions and
 * links into GameData rows at the Sf*Row field offsets. Record copies a Quest into a text-table
 * quest record one field at a time. AddTransparentTexts adds game messages whose text shows their
 * own key. The demo functions combine these: DemoQuestData fills rows and links for the demo's
 * NPCs, placements, items and class. AddDemoQuestTexts merges messages and name translations into
 * existing CbdData and keeps any key it already has. DemoStringTable and DemoQuestInfo return the
 * byte images of the string table and the quest records.
 */
#include "questtool/QuestFixtures.h"

#include "common/gamedata/records/SfRowFields.h"
#include "game/quest/QelQuestRecord.h"
#include "platform/text/CodePage.h"

namespace questfix {
namespace {

// Writes a name into a fixed field of `bytes` bytes at offset, first growing the row with zeros if
// it is too short. Only bytes-1 characters are written: a longer name is cut, and a shorter one is
// padded with zeros. The field's last byte is left as it was, so a row grown here ends the name
// with a zero. Example: bytes 4 and name "AB" write 'A', 'B', 0 and leave the fourth byte alone.
void PutName(std::vector<uint8_t>& row, uint32_t offset, uint32_t bytes, const std::string& name) {
    if (row.size() < offset + bytes) row.resize(offset + bytes);
    for (uint32_t i = 0; i + 1 < bytes; ++i) row[offset + i] = i < name.size() ? uint8_t(name[i]) : 0;
}

// Puts the same text in every language slot, so a lookup in any language gives it.
cbdw::KeyedTexts Both(const std::u16string& key, const std::u16string& text) {
    cbdw::KeyedTexts t;
    t.key = key;
    for (auto& language : t.texts) language = text;
    return t;
}

}  // namespace

// Writes only the name key. Character, placement and mask rows keep theirs at other offsets, which
// Npc, Placement and Mask use.
void Named(GameData& data, uint16_t table, uint16_t key, const std::string& nameKey) {
    PutName(data.Row(table, key), SfNamedRow::kNameKey, SfNamedRow::kNameKeyBytes, nameKey);
}

// Writes the name key, kind and level at the character-row offsets. Other character tables can
// share this layout through the table argument.
void Npc(GameData& data, uint16_t key, const std::string& nameKey, uint8_t kind, uint32_t level, uint16_t table) {
    std::vector<uint8_t>& row = data.Row(table, key);
    PutName(row, SfCharRow::kNameKey, SfCharRow::kNameKeyBytes, nameKey);
    GameData::Put(row, SfCharRow::kKind, kind);
    GameData::Put(row, SfCharRow::kLevel, level);
}

void Placement(GameData& data, uint16_t key, const std::string& nameKey, uint16_t x, uint16_t y, uint16_t z,
               uint16_t zone, std::optional<uint16_t> npcKey) {
    std::vector<uint8_t>& row = data.Row(kPlacementTable, key);
    PutName(row, SfWarpRow::kNameKey, SfWarpRow::kNameKeyBytes, nameKey);
    GameData::Put(row, SfWarpRow::kX, x);
    GameData::Put(row, SfWarpRow::kY, y);
    GameData::Put(row, SfWarpRow::kZ, z);
    GameData::Put(row, SfWarpRow::kZone, zone);
    // A link from the kNpcLink field to the NPC's key is added only when an NPC is given, so the
    // demo's well gets none.
    if (npcKey) data.Link(kPlacementTable, key, uint8_t(SfWarpRow::kNpcLink), *npcKey);
}

// Calls Row only for its effect on data and ignores the returned row, so no field is written.
void Zone(GameData& data, uint16_t key) { data.Row(kZoneTable, key); }

// maskId is the value stored in the row, not its key. The link goes from the zone row's kMarkLinks
// field to the mask key.
void Mask(GameData& data, uint16_t zoneKey, uint16_t key, uint8_t maskId, const std::string& nameKey) {
    std::vector<uint8_t>& row = data.Row(kMaskTable, key);
    GameData::Put(row, SfMarkRow::kIndex, maskId);
    PutName(row, SfMarkRow::kName, SfMarkRow::kNameBytes, nameKey);
    data.Link(kZoneTable, zoneKey, uint8_t(SfZoneRow::kMarkLinks), key);
}

void PlayerClass(GameData& data, uint16_t playerKey, uint16_t classKey, uint16_t job) {
    // The player row is requested with no fields written. The job goes into the class row before
    // the player row is linked to the class key.
    data.Row(kPlayerTable, playerKey);
    GameData::Put(data.Row(kClassTable, classKey), SfClassRow::kJob, job);
    data.Link(kPlayerTable, playerKey, uint8_t(SfCharRow::kClassLink), classKey);
}

// Starts a record keyed by q.key with no fields, then sets every field by its questrec offset.
// Fields left at the Quest defaults are written too, so startType, completionType and
// conditionKind stay 0xFFFFFFFF unless set.
texttables::QuestRecord Record(const Quest& q) {
    texttables::QuestRecord r{q.key, {}};
    using texttables::PutField;
    PutField(r, questrec::kKey, q.key);
    PutField(r, questrec::kNameId, q.nameId);
    PutField(r, questrec::kDescriptionId, q.descriptionId);
    PutField(r, questrec::kKindFlag, q.kind);
    PutField(r, questrec::kLevel, q.level);
    PutField(r, questrec::kStartType, q.startType);
    PutField(r, questrec::kStartTarget, q.startTarget);
    PutField(r, questrec::kCompletionType, q.completionType);
    PutField(r, questrec::kCompletionTarget, q.completionTarget);
    PutField(r, questrec::kConditionKind, q.conditionKind);
    PutField(r, questrec::kConditionTarget, q.conditionTarget);
    PutField(r, questrec::kRequiredCount, q.required);
    PutField(r, questrec::kSecondTarget, q.secondTarget);
    PutField(r, questrec::kReward1, q.reward1);
    PutField(r, questrec::kReward2, q.reward2);
    PutField(r, questrec::kTimeLimit, q.timeLimit);
    return r;
}

// Each text shows its key in brackets. Keys the quest code formats also show the conversion they
// expect, so output reveals the message used and the argument passed. Example:
// IDS_QUEST_CONDITION_LEVEL becomes "[IDS_QUEST_CONDITION_LEVEL|%d]" in every language, and
// IDS_JOB_WARRIOR becomes "[IDS_JOB_WARRIOR]". Nothing here checks for duplicates;
// AddDemoQuestTexts does that.
void AddTransparentTexts(cbdw::CbdData& data) {
    struct Message {
        const char16_t* key;
        const char16_t* conversions;
    };
    static constexpr Message kMessages[] = {
        {u"IDS_QUEST_ACCEPTANCE", u"%s"},
        {u"IDS_QUEST_FAILED_NOTICE", u"%s"},
        {u"IDS_QUEST_MSG_FINISH", u"%s"},
        {u"IDS_QUEST_CAN_COMPLETE", u"%s"},
        {u"IDS_QUEST_CONDITION_KILL_NPC_LEVEL", u"%d"},
        {u"IDS_QUEST_CONDITION_LEVEL", u"%d"},
    };
    static constexpr const char16_t* kPlain[] = {
        u"IDS_QUEST_CONDITION_PVP",    u"IDS_QUEST_CONDITION_HALIDOM_GAUGE", u"IDS_QUEST_CONDITION_GATHER",
        u"IDS_QUEST_CONDITION_JOIN_RVR", u"IDS_QUEST_CONDITION_ENCHANT",    u"IDS_QUEST_CONDITION_RECIPE",
        u"IDS_QUEST_CONDITION_LEVELUP", u"IDS_CHARACTER_NOT_MOVALBE",       u"IDS_JOB_WARRIOR",
        u"IDS_JOB_WIZARD",             u"IDS_JOB_RANGER",                   u"IDS_JOB_PRIEST",
        u"IDS_SUPERION_GUARDIAN",      u"IDS_TEMPLE_KNIGHT",                u"IDS_BATTLE_INFORM_PLAY",
    };
    for (const Message& m : kMessages)
        data.gameMessages.push_back(Both(m.key, u"[" + std::u16string(m.key) + u"|" + m.conversions + u"]"));
    for (const char16_t* key : kPlain) data.gameMessages.push_back(Both(key, u"[" + std::u16string(key) + u"]"));
}

namespace {

// One name key and the two translations AddDemoQuestTexts gives it. The korean text is the key
// itself; DemoQuestData converts it to code page 949 for the rows.
struct DemoName {
    const char16_t* korean;
    const char16_t* english;
    const char16_t* german;
};
// The demo's names; the wolf's and the guard's keys are also the base data's own.
constexpr DemoName kGuardName{u"\uD30C\uC218\uAFBC", u"Guard", u"Wache"};
constexpr DemoName kWolfName{u"\uB291\uB300", u"Wolf", u"Wolf"};
// DemoQuestData reads entries 0 to 9 by position, so their order must hold. The last two go into
// no row but still get translations. The guard and wolf names are not in this array, so
// AddDemoQuestTexts adds nothing for them.
constexpr DemoName kDemoNames[] = {
    {u"\uACF0", u"Bear", u"B\u00E4r"},
    {u"\uAC70\uBBF8", u"Spider", u"Spinne"},
    {u"\uC131\uBB38", u"Gate", u"Tor"},
    {u"\uC6B0\uBB3C", u"Well", u"Brunnen"},
    {u"\uAC80", u"Sword", u"Schwert"},
    {u"\uBC29\uD328", u"Shield", u"Schild"},
    {u"\uC57D\uCD08", u"Herb", u"Kraut"},
    {u"\uC218\uD638", u"Ward", u"Schutz"},
    {u"\uC778\uC0AC", u"Bow", u"Verbeugung"},
    {u"\uAD11\uC7A5", u"Square", u"Platz"},
    // The village, mask 1 of demo zone 1.
    {u"\uB9C8\uC744", u"Village", u"Dorf"},
    // The translation key of a quest name ("{HARVEST}").
    {u"HARVEST", u"Harvest Festival", u"Erntefest"},
};

// If the conversion fails, the result is an empty string, which the name helpers write as an
// all-zero field.
std::string Korean(const char16_t* name) { return plat::WideToMultiByte(plat::kCp949, name).value_or(std::string()); }

}  // namespace

GameData DemoQuestData() {
    using namespace demo;
    GameData d;
    // The guard is kind 2 at level 30. The three monsters are kind 3 at levels 12, 12 and 20.
    Npc(d, kGuard, Korean(kGuardName.korean), 2, 30);
    Npc(d, kWolf, Korean(kWolfName.korean), 3, 12);
    Npc(d, kBear, Korean(kDemoNames[0].korean), 3, 12);
    Npc(d, kSpider, Korean(kDemoNames[1].korean), 3, 20);
    // Zone 1: the gate (named, the guard), the well (named, no NPC), a wolf and a spider;
    // zone 2: the guard again (unnamed), a bear and another wolf.
    Placement(d, kGate, Korean(kDemoNames[2].korean), 120, 0, 340, 1, kGuard);
    // The guard post and placements 104 to 107 have empty names, so their name fields are all
    // zeros and only the linked NPC, position and zone tell them apart.
    Placement(d, kGuardPost, "", 60, 0, 80, 2, kGuard);
    Placement(d, kWell, Korean(kDemoNames[3].korean), 200, 0, 210, 1, std::nullopt);
    Placement(d, 104, "", 300, 0, 300, 1, kWolf);
    Placement(d, 105, "", 90, 0, 90, 2, kBear);
    Placement(d, 106, "", 310, 0, 320, 1, kSpider);
    Placement(d, 107, "", 100, 0, 120, 2, kWolf);
    // Items, the status, the motion and the position get only a name key at the common offset.
    Named(d, kItemTable, kSword, Korean(kDemoNames[4].korean));
    Named(d, kItemTable, kShield, Korean(kDemoNames[5].korean));
    Named(d, kItemTable, kHerb, Korean(kDemoNames[6].korean));
    Named(d, kStatusTable, kWard, Korean(kDemoNames[7].korean));
    Named(d, kMotionTable, kBow, Korean(kDemoNames[8].korean));
    Named(d, kPositionTable, kSquare, Korean(kDemoNames[9].korean));
    // The demo player (0x0501, key 1) is a warrior.
    PlayerClass(d, 1, kClass, 1);
    return d;
}

// Builds the full message list in a scratch CbdData, then moves over only the messages whose key
// data lacks, so existing messages keep their text. Each check scans data's whole list.
void AddDemoQuestTexts(cbdw::CbdData& data) {
    cbdw::CbdData quest;
    AddTransparentTexts(quest);
    for (cbdw::KeyedTexts& message : quest.gameMessages) {
        bool known = false;
        for (const cbdw::KeyedTexts& t : data.gameMessages) known = known || t.key == message.key;
        if (!known) data.gameMessages.push_back(std::move(message));
    }
    for (const DemoName& n : kDemoNames) {
        // A name the base data already has (the skills' ward) keeps its translation.
        bool known = false;
        for (const cbdw::NameEntry& e : data.npcNames) known = known || e.key == n.korean;
        if (known) continue;
        // Only the first slot of groups 1, 4 and 8 is filled; the other groups stay as NameEntry
        // default-constructs them.
        cbdw::NameEntry entry;
        entry.key = n.korean;
        entry.groups[1][0] = n.english;  // English (language 2)
        entry.groups[4][0] = n.german;   // German (language 5)
        entry.groups[8][0] = n.english;  // American English (language 9)
        data.npcNames.push_back(std::move(entry));
    }
}

// Ids 0x20001 to 0x50001 hold the four substitution patterns. 101 to 108 are the quest names
// DemoQuestInfo points to by nameId, 201 to 208 their descriptions, and kTalk (301) the talk text.
std::vector<uint8_t> DemoStringTable() {
    const texttables::Block texts = {
        // The substitution patterns of the player's name, job, realm and level.
        {0x20001, u"$NAME"},
        {0x30001, u"$JOB"},
        {0x40001, u"$REALM"},
        {0x50001, u"$LEVEL"},
        // Quest names: a tag of every kind and a translation key.
        {101, u"Wolves at the {NPC_101}"},
        {102, u"Water for the {MASK_1}"},
        {103, u"{ITEM_53} for the {BUFF_61}"},
        {104, u"A {MOTION_71} at the {POSITION_81}"},
        {105, u"{HARVEST}"},
        {106, u"Escort the {MONPROTO_11}"},
        {107, u"Growing up"},
        {108, u"The veteran"},
        {201, u"Wolves prowl around the {NPC_101}."},
        {202, u"Bring water from the {NPC_103} to the village."},
        {203, u"Gather herbs for the guard."},
        {204, u"Pray at the shrine."},
        {205, u"Help with the festival."},
        {206, u"Walk with the guard."},
        {207, u"Grow one level."},
        {208, u"Reach level 15."},
        // Talk texts: markup letters, a CR LF after a letter, two spaces, a full stop, a line
        // break followed by spaces and the four patterns.
        {demo::kTalk, u"(N)$NAME(/N), $JOB of the $REALM, level $LEVEL.\r\nThe  wolves came\r\nto (B)the gate(/B).\n   "
                      u"Bring (I){ITEM_51}(/I), (P)please(/P), (M)now(/M)."},
        {302, u"Will you help us?"},
        {303, u"I will help."},
        {304, u"Tell me more."},
        {305, u"Thank you, $NAME."},
        {306, u"I am ready."},
        {10022, u"(Accept the quest)"},
    };
    // The same block is passed first and third with an empty block between them, so both filled
    // blocks carry identical texts.
    return texttables::StringTableImage({texts, {}, texts});
}

std::vector<uint8_t> DemoQuestInfo() {
    using namespace demo;
    // A field a quest leaves out keeps the Quest default. For example, kHarvest sets no startType
    // or completionType, so both stay 0xFFFFFFFF while its startTarget stays 0.
    const std::vector<Quest> quests = {
        {.key = kHunt, .nameId = 101, .descriptionId = 201, .kind = 1, .level = 12, .startType = 1,
         .startTarget = kGuard, .completionType = 1, .completionTarget = kGate, .conditionKind = 5,
         .conditionTarget = 0, .required = 5, .reward1 = kSword, .reward2 = kShield},
        {.key = kVillage, .nameId = 102, .descriptionId = 202, .level = 5, .startType = 1, .startTarget = kGate,
         .completionType = 3, .completionTarget = 1, .conditionKind = 7, .conditionTarget = 1, .required = 1,
         .reward1 = kHerb, .timeLimit = 3600},
        {.key = kHerbs, .nameId = 103, .descriptionId = 203, .level = 8, .startType = 0, .startTarget = kHerb,
         .completionType = 1, .completionTarget = kWell, .conditionKind = 1, .conditionTarget = kBear,
         .required = 3, .reward1 = kShield},
        {.key = kPrayer, .nameId = 104, .descriptionId = 204, .level = 20, .startType = 2, .startTarget = kGate,
         .completionType = 2, .completionTarget = kGuardPost, .conditionKind = 2, .conditionTarget = kHerb,
         .required = 2, .secondTarget = kSpider},
        {.key = kHarvest, .nameId = 105, .descriptionId = 205, .level = 10, .completionTarget = kWolf,
         .conditionKind = 10, .conditionTarget = kWolf, .required = 4},
        {.key = kEscort, .nameId = 106, .descriptionId = 206, .level = 10, .completionTarget = kGuard,
         .conditionKind = 11, .conditionTarget = kGuard, .required = 1},
        {.key = kGrowUp, .nameId = 107, .descriptionId = 207, .level = 1, .conditionKind = 12, .conditionTarget = 0},
        {.key = kVeteran, .nameId = 108, .descriptionId = 208, .level = 1, .conditionKind = 12,
         .conditionTarget = 15},
    };
    std::vector<texttables::QuestRecord> records;
    // Records keep the order of this list; QuestInfoImage gets an empty second argument.
    for (const Quest& q : quests) records.push_back(Record(q));
    return texttables::QuestInfoImage(records, {});
}

}  // namespace questfix
