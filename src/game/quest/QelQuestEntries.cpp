// Quest entries: made from the quest records when the server reports a quest taken.
#include "common/gamedata/SfBDLink.h"
#include "common/gamedata/SfBDRecord.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfRowFields.h"
#include "common/text/StringTable.h"
#include "game/gui/QelGuiChatWindowMgr.h"
#include "game/quest/QelQuestManager.h"
#include "game/quest/QelQuestRecord.h"
#include "game/quest/QelQuestServices.h"

namespace {

// kItemTable, kNpcTable and kZoneTable name the table FindRow searches; kPlacementGroup is ORed
// into a completion target to make the key FindRowByProto looks up.
constexpr uint16_t kItemTable = 0x0600;
constexpr uint16_t kNpcTable = 0x0500;
constexpr uint16_t kZoneTable = 0x0301;
constexpr uint32_t kPlacementGroup = 0x66000000;
// kChatQuest is the chat channel of the acceptance line; kAcceptSound plays on acceptance only
// while a talk event runs.
constexpr int32_t kChatQuest = 18;
constexpr uint16_t kAcceptSound = 54;

// The row is looked up by key in the item table and named through its SfNamedRow name key.
MoString ItemName(uint16_t key) { return questsvc::RowName(SfBaseCtrl::FindRow(key, kItemTable), SfNamedRow::kNameKey); }

// Start type 0 names an item and 1 an NPC, through the character row's name key; type 2, which
// marks a prayer quest, and any other type give an empty text.
MoString StartTargetName(const QuestInfo::Record& record) {
    const uint16_t target = questrec::U16(record, questrec::kStartTarget);
    switch (questrec::U32(record, questrec::kStartType)) {
        case 0: return ItemName(target);
        case 1: return questsvc::RowName(SfBaseCtrl::FindRow(target, kNpcTable), SfCharRow::kNameKey);
        default: return MoString();
    }
}

// The last mask area linked to the zone whose mask id is the condition target.
MoString MaskAreaName(uint16_t zoneKey, uint16_t maskId) {
    // Only a zone row that is an SfBDRecord can list its mark links; a missing row or another row
    // kind gives an empty name.
    const auto* zone = dynamic_cast<const SfBDRecord*>(SfBaseCtrl::FindRow(zoneKey, kZoneTable));
    const SfBDLinkList* marks = zone ? zone->ListMember(SfZoneRow::kMarkLinks) : nullptr;
    MoString name;
    if (!marks) return name;
    // The loop does not stop at a match, so a later matching entry overwrites an earlier one;
    // entries with no row are skipped.
    for (const SfBDLinkList::Entry& entry : marks->Entries())
        if (entry.row && entry.row->U8(SfMarkRow::kIndex) == maskId)
            name = questsvc::LocalName(entry.row->TextField(SfMarkRow::kName, SfMarkRow::kNameBytes));
    return name;
}

// Type 0 names an item; type 1 names a warp row found by proto key, e.g. target 0x0012 looks up
// 0x66000012; type 3 names a mask area of zone `target`; type 2 and the rest give an empty text.
MoString CompletionTargetName(const QuestInfo::Record& record) {
    const uint16_t target = questrec::U16(record, questrec::kCompletionTarget);
    switch (questrec::U32(record, questrec::kCompletionType)) {
        case 0: return ItemName(target);
        case 1: return questsvc::RowName(SfBaseCtrl::FindRowByProto(kPlacementGroup | target), SfWarpRow::kNameKey);
        case 3: return MaskAreaName(target, questrec::U16(record, questrec::kConditionTarget));
        default: return MoString();
    }
}

}  // namespace

MoString QelQuestManager::TitleText(const QuestInfo::Record& record) {
    // The title text is converted in place, the string being both source and destination of the
    // tag conversion.
    MoString title = GetStringTable().GetString(questrec::U32(record, questrec::kNameId), true);
    ConvertQuestTextTags(title, title, false);
    return title;
}

// The level is written small in dark brown and the title larger in red for a failed quest or blue
// otherwise; e.g. level 12 gives "Lv.12 " before the coloured title.
MoString QelQuestManager::DisplayTitle(const QuestInfo::Record& record, bool failed) {
    const int32_t level = questrec::U8(record, questrec::kLevel);
    const MoString title = TitleText(record);
    return failed ? FormatString(u"<font color='#3a1300' size = '13' >Lv.%d </font> "
                                 u"<font color='#920606' size = '16' >%s</font>",
                                 level, title.c_str())
                  : FormatString(u"<font color='#3a1300' size = '13' >Lv.%d </font> "
                                 u"<font color='#093142' size = '16' >%s</font>",
                                 level, title.c_str());
}

void QelQuestManager::AddQuestEntry(uint32_t questKey, uint16_t state, uint32_t count, uint32_t value) {
    auto entry = std::make_unique<QelQuestEntry>();
    entry->m_nQuestKey = questKey;
    entry->m_nState = state;
    entry->m_nCount = count;
    entry->m_nValue = value;
    // An unknown quest key drops the new entry: nothing is added and no serial number is used.
    const QuestInfo::Record* record = GetQuestInfo().Find(questKey);
    if (!record) return;
    entry->m_pRecord = record;
    const int32_t level = questrec::U8(*record, questrec::kLevel);
    entry->m_strTitle = FormatString(u"Lv.%d %s", level, TitleText(*record).c_str());
    entry->m_strDisplayTitle = DisplayTitle(*record, state == queststate::kFailed);
    entry->m_strDescription = GetStringTable().GetString(questrec::U32(*record, questrec::kDescriptionId), true);
    entry->m_strStartTarget = StartTargetName(*record);
    entry->m_strCompletionTarget = CompletionTargetName(*record);
    MakeConditionText(entry->m_strCondition, *record, 0);
    entry->m_strReward[0] = ItemName(questrec::U16(*record, questrec::kReward1));
    entry->m_strReward[1] = ItemName(questrec::U16(*record, questrec::kReward2));
    entry->m_bChanged = 1;
    entry->m_bCountReached = 0;
    // Post-increment: the entry takes the current counter and the next entry the one after, so
    // serials stay distinct.
    entry->m_nSerial = m_nSerial++;
    entry->m_bKind = questrec::U8(*record, questrec::kKindFlag) == 1;
    // A start or completion type of 2 is exactly the case the target-name helpers leave empty.
    entry->m_bPrayer = questrec::U32(*record, questrec::kStartType) == 2 ||
                       questrec::U32(*record, questrec::kCompletionType) == 2;
    entry->m_bTimeLimit = questrec::U32(*record, questrec::kTimeLimit) != 0;
    entry->m_bNew = 1;
    // When the map already holds this key the old entry stays and the new one is destroyed here,
    // although its serial was already used.
    m_Entries.try_emplace(questKey, std::move(entry));
}

void QelQuestManager::AcceptQuest(uint32_t questKey, uint16_t state, uint32_t count, uint32_t value) {
    AddQuestEntry(questKey, state, count, value);
    // The line is built from the entry found after the add, so for a key held before it shows the
    // older entry's title.
    if (QelGuiChatWindowMgr* chat = questsvc::Chat())
        if (const QelQuestEntry* entry = FindQuest(questKey))
            chat->AddChatByIdArgs(u"IDS_QUEST_ACCEPTANCE", kChatQuest, entry->m_strTitle.c_str());
    if (questsvc::TalkEventRunning()) questsvc::PlaySound(kAcceptSound);
}
