#pragma once
// A quest the local player holds (the quest manager's entry map owns it) and a quest the
// server reported finished. An entry's texts are made when it is created; the condition text
// is rebuilt by the refresh and the display title by a change of state.
#include <cstdint>

#include "common/string/MoString.h"
#include "common/text/QuestInfo.h"

// Quest states as the server sends them.
namespace queststate {
constexpr uint16_t kRemoved = 0;
constexpr uint16_t kFailed = 2;
constexpr uint16_t kFinished = 3;
constexpr uint16_t kInProgress = 4;
constexpr uint16_t kCanComplete = 7;
}  // namespace queststate

struct QelQuestEntry {
    uint32_t m_nQuestKey = 0;
    // Never null for an entry the map keeps after a purge.
    const QuestInfo::Record* m_pRecord = nullptr;
    uint16_t m_nState = 0;
    uint32_t m_nCount = 0;
    // The value that follows the progress count in the new-quest report.
    uint32_t m_nValue = 0;
    uint8_t m_bChanged = 0;
    uint8_t m_bCountReached = 0;
    // "Lv.%d %s"
    MoString m_strTitle;
    // The same in the interface's font markup.
    MoString m_strDisplayTitle;
    MoString m_strDescription;
    MoString m_strStartTarget;
    MoString m_strCompletionTarget;
    MoString m_strCondition;
    MoString m_strReward[2];
    uint8_t m_bKind = 0;
    uint8_t m_bPrayer = 0;
    uint8_t m_bTimeLimit = 0;
    // Until the quest list has shown the quest.
    uint8_t m_bNew = 0;
    // The number the quest windows and the interface movie know the quest by.
    uint32_t m_nSerial = 0;
};

struct QelFinishedQuest {
    uint32_t m_nQuestKey = 0;
    const QuestInfo::Record* m_pRecord = nullptr;
    MoString m_strName;
    MoString m_strDescription;
};
