// The quest manager's store: the entry map, the finished-quest set, the prayer icon and the
// walk to the first quest's NPC.
#include <iterator>

#include "common/gamedata/SfBDLink.h"
#include "common/gamedata/SfBDRecord.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfRowFields.h"
#include "common/log/QelLog.h"
#include "common/text/StringTable.h"
#include "engine/world/QelFlashMovie.h"
#include "game/gui/QelGuiChatWindowMgr.h"
#include "game/quest/QelQuestManager.h"
#include "game/quest/QelQuestRecord.h"
#include "game/quest/QelQuestServices.h"
#include "game/zone/QelGameZone.h"

namespace {

// A placement row's proto is this group ORed with a quest's 16-bit completion target; e.g. target
// 0x0012 gives proto 0x66000012.
constexpr uint32_t kPlacementGroup = 0x66000000;
constexpr int32_t kChatError = 3;

}  // namespace

void QelQuestManager::Clear() {
    QelLogPrintf(u"[QelQuestManager::Clear]");
    m_Entries.clear();
    m_Finished.clear();
}

void QelQuestManager::PurgeEmptyQuests() {
    // Drops each entry that has no object or no record.
    std::erase_if(m_Entries, [](const auto& item) { return !item.second || !item.second->m_pRecord; });
}

QelQuestEntry* QelQuestManager::FindQuest(uint32_t questKey) const {
    const auto it = m_Entries.find(questKey);
    return it == m_Entries.end() ? nullptr : it->second.get();
}

QelQuestEntry* QelQuestManager::FindQuestBySerial(uint32_t serial) const {
    // The scan runs in the map's iteration order, and the first entry with the serial wins, so a
    // duplicate serial hides any later entry.
    for (const auto& [key, entry] : m_Entries)
        if (entry->m_nSerial == serial) return entry.get();
    return nullptr;
}

QelQuestEntry* QelQuestManager::FindQuestByTitle(const MoString& title) const {
    for (const auto& [key, entry] : m_Entries)
        if (entry->m_strTitle == title) return entry.get();
    return nullptr;
}

QelQuestEntry* QelQuestManager::GetFirstQuest() const {
    // The front entry in iteration order; MoveToQuestNpc walks toward this quest's NPC.
    return m_Entries.empty() ? nullptr : m_Entries.begin()->second.get();
}

bool QelQuestManager::FindTargetQuestTitle(uint16_t targetKey, MoString& title) const {
    for (const auto& [key, entry] : m_Entries) {
        if (!entry->m_pRecord) continue;
        const QuestInfo::Record& record = *entry->m_pRecord;
        bool match = false;
        // An in-progress quest matches on its condition target or its second target. A completable
        // quest matches only when its completion type is 1 (NPC placement), by the key of the NPC
        // row that the placement places. Any other state never matches.
        if (entry->m_nState == queststate::kInProgress) {
            match = targetKey == questrec::U16(record, questrec::kConditionTarget) ||
                    targetKey == questrec::U16(record, questrec::kSecondTarget);
        } else if (entry->m_nState == queststate::kCanComplete &&
                   questrec::U32(record, questrec::kCompletionType) == 1) {
            // The completion target is a placement; the character is known by its NPC row.
            const SfBDRow* npc = questsvc::PlacementNpc(
                SfBaseCtrl::FindRowByProto(kPlacementGroup | questrec::U16(record, questrec::kCompletionTarget)));
            match = npc && npc->Key() == targetKey;
        }
        if (match) {
            title = entry->m_strTitle;
            return true;
        }
    }
    return false;
}

void QelQuestManager::SetQuestCount(uint32_t questKey, uint32_t count) {
    QelQuestEntry* entry = FindQuest(questKey);
    if (!entry || !entry->m_pRecord) return;
    entry->m_nCount = count;
    // The flag is set only when the count equals the required count exactly, and nothing here
    // clears it. A count that jumps past the requirement (e.g. 5 when 4 is required) does not set
    // it.
    if (count == questrec::U16(*entry->m_pRecord, questrec::kRequiredCount)) entry->m_bCountReached = 1;
    // The changed flag is set even when the count is the same as before.
    entry->m_bChanged = 1;
}

void QelQuestManager::SetQuestState(uint32_t questKey, uint16_t state) {
    QelQuestEntry* entry = FindQuest(questKey);
    if (!entry || !entry->m_pRecord) return;
    const uint16_t previous = entry->m_nState;
    entry->m_nState = state;
    const QuestInfo::Record& record = *entry->m_pRecord;
    // Entering the failed state rebuilds the display title from the level and name in grey and red
    // font tags. Leaving it restores the normal title, and any other transition keeps the current
    // title.
    if (state == queststate::kFailed) {
        const MoString name = GetStringTable().GetString(questrec::U32(record, questrec::kNameId), true);
        entry->m_strDisplayTitle = FormatString(
            u"<font color='#919191' size = '10' >Lv.</font> <font color='#919191' size = '12' >%d </font> "
            u"<font color='#f70f0f' size = '14' >%s</font>",
            int32_t(questrec::U8(record, questrec::kLevel)), name.c_str());
    } else if (previous == queststate::kFailed) {
        // A quest that is no longer failed shows its normal title again.
        entry->m_strDisplayTitle = DisplayTitle(record, false);
    }
    entry->m_bChanged = 1;
}

void QelQuestManager::AddFinishedQuest(uint32_t questKey) {
    const QuestInfo::Record* record = GetQuestInfo().Find(questKey);
    // A key unknown to QuestInfo is ignored, and so is a key already in the set, so the first
    // stored name and description stay.
    if (!record || m_Finished.count(questKey)) return;
    const StringTable& table = GetStringTable();
    m_Finished.emplace(questKey,
                       QelFinishedQuest{questKey, record, table.GetString(questrec::U32(*record, questrec::kNameId), true),
                                        table.GetString(questrec::U32(*record, questrec::kDescriptionId), true)});
}

void QelQuestManager::ShowPrayQuestIcon(uint8_t kind) {
    // Kinds 5 and 6 give icon 1, kind 7 gives icon 2, and every other kind gives 0; e.g. kind 6
    // becomes 1. The value is kept even when no main movie exists to show it.
    const uint32_t icon = kind == 5 || kind == 6 ? 1 : kind == 7 ? 2 : 0;
    if (QelFlashMovie* main = questsvc::MainMovie()) main->InvokeArgs("SetPrayQuestIcon", "%d", int32_t(icon));
    m_nPrayQuestIcon = icon;
}

void QelQuestManager::MoveToQuestNpc() {
    const QelQuestEntry* first = GetFirstQuest();
    if (!first || !first->m_pRecord) return;
    // The first quest's completion target is looked up as a placement row, whatever its completion
    // type.
    const SfBDRow* placement =
        SfBaseCtrl::FindRowByProto(kPlacementGroup | questrec::U16(*first->m_pRecord, questrec::kCompletionTarget));
    const SfBDRow* npc = questsvc::PlacementNpc(placement);
    if (!npc) return;
    QelGameZoneReactions* zone = questsvc::Zone();
    if (!zone) return;
    // The placement's X and Y fields go to the zone's ground lookup, which supplies the point the
    // player walks to.
    const QelGameZone::Vector3 ground =
        g_pGameZone->GetGroundPos(float(placement->U16(SfWarpRow::kX)), float(placement->U16(SfWarpRow::kY)));
    // Only x and z are tested; when the point cannot be reached, the player gets an error line in
    // chat instead of moving.
    if (zone->CanMoveTo(ground.x, ground.z)) {
        zone->SetMoveTarget(npc->ProtoId(), ground);
    } else if (QelGuiChatWindowMgr* chat = questsvc::Chat()) {
        chat->AddChatById(u"IDS_CHARACTER_NOT_MOVALBE", kChatError);
    }
}

// Erasing a key that is not stored does nothing.
void QelQuestManager::RemoveQuest(uint32_t questKey) { m_Entries.erase(questKey); }
