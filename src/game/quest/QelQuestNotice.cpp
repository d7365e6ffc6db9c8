// The reactions to the server's quest reports: the entry map kept in step, the chat notices,
// the quest sounds, the zone told, the navigation refreshed. The quest list window, the
// minimap and the quest book are not built yet: their calls come with them, and until then
// no quest is selected, so the navigation refresh turns the navigation off.
#include "engine/world/QelFlashMovie.h"
#include "game/gui/QelGuiChatWindowMgr.h"
#include "game/quest/QelQuestManager.h"
#include "game/quest/QelQuestRecord.h"
#include "game/quest/QelQuestServices.h"
#include "game/zone/QelGameZone.h"

namespace {

constexpr int32_t kChatQuest = 18;
constexpr int32_t kChatQuestDone = 20;
constexpr uint16_t kFinishSound = 56;
constexpr uint16_t kCanCompleteSound = 57;

// The message of the key as a pattern for the quest's plain title.
void Notice(const QelQuestEntry* entry, const char16_t* key, int32_t chatType) {
    QelGuiChatWindowMgr* chat = questsvc::Chat();
    if (!entry || !chat) return;
    const auto args = plat::MakeFormatArgs(entry->m_strTitle.c_str());
    chat->AddChat(VFormatString(questsvc::GameMessage(key).c_str(), args), chatType);
}

}  // namespace

void QelQuestManager::NavigationOff() {
    if (QelGameZoneReactions* zone = questsvc::Zone()) zone->SetQuestNavigation(0);
}

void QelQuestManager::RefreshNavigation() {
    // The quest list window's selected quest leads the route; without the window none is.
    NavigationOff();
}

void QelQuestManager::ResetShortcut() {
    if (QelFlashMovie* main = questsvc::MainMovie()) main->InvokeArgs("mc_questshortcut.SelectQuest", "%d%d", 0, 1);
}

void QelQuestManager::OnNewQuestInfo(uint32_t questKey, uint16_t state, uint32_t count, uint32_t value) {
    if (state == queststate::kFailed || state == queststate::kInProgress || state == queststate::kCanComplete)
        AcceptQuest(questKey, state, count, value);
    else if (state == queststate::kFinished)
        AddFinishedQuest(questKey);
    RefreshNavigation();
}

void QelQuestManager::OnQuestStep(uint32_t questKey, uint16_t state) {
    const QelQuestEntry* entry = FindQuest(questKey);
    switch (state) {
        case queststate::kRemoved:
            RemoveQuest(questKey);
            ResetShortcut();
            if (m_Entries.empty()) NavigationOff();
            break;
        case queststate::kFinished:
            Notice(entry, u"IDS_QUEST_MSG_FINISH", kChatQuestDone);
            RemoveQuest(questKey);
            AddFinishedQuest(questKey);
            NavigationOff();
            ResetShortcut();
            questsvc::PlaySound(kFinishSound);
            break;
        case queststate::kCanComplete:
            Notice(entry, u"IDS_QUEST_CAN_COMPLETE", kChatQuestDone);
            SetQuestState(questKey, state);
            if (!questsvc::TalkEventRunning()) questsvc::PlaySound(kCanCompleteSound);
            break;
        case queststate::kFailed:
            Notice(entry, u"IDS_QUEST_FAILED_NOTICE", kChatQuest);
            SetQuestState(questKey, state);
            break;
        default:
            SetQuestState(questKey, state);
            break;
    }
    if (QelGameZoneReactions* zone = questsvc::Zone()) zone->OnQuestStateHint(questKey, state);
    RefreshNavigation();
}

void QelQuestManager::OnCollectionSetInfo(uint32_t count, uint32_t questKey) {
    const QelQuestEntry* entry = FindQuest(questKey);
    QelGuiChatWindowMgr* chat = questsvc::Chat();
    if (entry && entry->m_pRecord && chat && count > 0 &&
        count <= questrec::U16(*entry->m_pRecord, questrec::kRequiredCount))
        chat->AddChat(FormatString(u"[%s] %s : %d / %d", entry->m_strTitle.c_str(), entry->m_strCondition.c_str(),
                                   int32_t(count), int32_t(questrec::U16(*entry->m_pRecord, questrec::kRequiredCount))),
                      kChatQuest);
    SetQuestCount(questKey, count);
    RefreshNavigation();
}

void QelQuestManager::RefreshQuestWindows() {
    // Every call here is the quest list window's, which comes with that window.
}

void QelQuestManager::RefreshAfterLevelChange() {
    PurgeEmptyQuests();
    RefreshConditionTexts();
    RefreshQuestWindows();
}
