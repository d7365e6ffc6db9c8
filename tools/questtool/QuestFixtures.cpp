#include "questtool/QuestFixtures.h"

#include "common/gamedata/records/SfRowFields.h"
#include "game/quest/QelQuestRecord.h"

namespace questfix {
namespace {

void PutName(std::vector<uint8_t>& row, uint32_t offset, uint32_t bytes, const std::string& name) {
    if (row.size() < offset + bytes) row.resize(offset + bytes);
    for (uint32_t i = 0; i + 1 < bytes; ++i) row[offset + i] = i < name.size() ? uint8_t(name[i]) : 0;
}

cbdw::KeyedTexts Both(const std::u16string& key, const std::u16string& text) {
    cbdw::KeyedTexts t;
    t.key = key;
    for (auto& language : t.texts) language = text;
    return t;
}

}  // namespace

void Named(GameData& data, uint16_t table, uint16_t key, const std::string& nameKey) {
    PutName(data.Row(table, key), SfNamedRow::kNameKey, SfNamedRow::kNameKeyBytes, nameKey);
}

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
    if (npcKey) data.Link(kPlacementTable, key, uint8_t(SfWarpRow::kNpcLink), *npcKey);
}

void Zone(GameData& data, uint16_t key) { data.Row(kZoneTable, key); }

void Mask(GameData& data, uint16_t zoneKey, uint16_t key, uint8_t maskId, const std::string& nameKey) {
    std::vector<uint8_t>& row = data.Row(kMaskTable, key);
    GameData::Put(row, SfMarkRow::kIndex, maskId);
    PutName(row, SfMarkRow::kName, SfMarkRow::kNameBytes, nameKey);
    data.Link(kZoneTable, zoneKey, uint8_t(SfZoneRow::kMarkLinks), key);
}

void PlayerClass(GameData& data, uint16_t playerKey, uint16_t classKey, uint16_t job) {
    data.Row(kPlayerTable, playerKey);
    GameData::Put(data.Row(kClassTable, classKey), SfClassRow::kJob, job);
    data.Link(kPlayerTable, playerKey, uint8_t(SfCharRow::kClassLink), classKey);
}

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

}  // namespace questfix
