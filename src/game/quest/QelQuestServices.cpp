/*
 * Lets the quest code reach other parts of the game through free functions that each fetch a
 * singleton or global first. When that object is absent, each function returns an empty string,
 * null, 0 or false, or does nothing. Name lookups chain together: RowName reads a 40-byte key from
 * a row and hands it to LocalName. LocalName copies the view into a std::string so that the game's
 * text lookup gets a terminated C string.
 */
#include "game/quest/QelQuestServices.h"

#include <string>

#include "common/gamedata/SfBDLink.h"
#include "common/gamedata/SfBDRecord.h"
#include "common/gamedata/SfBDRow.h"
#include "common/gamedata/records/SfRowFields.h"
#include "game/character/QelMyCharacter.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/options/QelClientProperty.h"
#include "game/quest/QelQuestEventMgr.h"
#include "game/shell/QelGame.h"
#include "game/sound/QelGameSoundMgr.h"
#include "game/zone/QelGameZone.h"

namespace questsvc {

MoString LocalName(std::string_view nameKey) {
    const QelGame* game = QelGame::Instance();
    return game ? game->GetStringLocalData(std::string(nameKey).c_str(), false) : MoString();
}

MoString RowName(const SfBDRow* row, uint32_t offset) {
    return row ? LocalName(row->TextField(offset, 40)) : MoString();
}

SfBDRow* PlacementNpc(const SfBDRow* placement) {
    // A row that is not a record with links gives null here, so the result is null too.
    const auto* record = dynamic_cast<const SfBDRecord*>(placement);
    const SfBDSingleLink* link = record ? record->SingleMember(SfWarpRow::kNpcLink) : nullptr;
    return link ? link->GetData() : nullptr;
}

MoString GameMessage(const MoString& key) {
    const QelGame* game = QelGame::Instance();
    return game ? game->GetGameMessage(key) : MoString();
}

QelGuiChatWindowMgr* Chat() {
    return QelGame::Instance() && g_spGuiWindowMgr ? g_spGuiWindowMgr->GetChatWindowMgr() : nullptr;
}

QelFlashMovie* MainMovie() { return g_spGuiWindowMgr ? g_spGuiWindowMgr->GetMainMovie() : nullptr; }

void PlaySound(uint16_t soundId) {
    if (g_pGameSound) g_pGameSound->PlaySoundW(soundId);
}

QelMyCharacter* MyCharacter() {
    const QelGame* game = QelGame::Instance();
    return game ? game->GetMyCharacter() : nullptr;
}

QelGameZoneReactions* Zone() { return g_pGameZone ? g_pGameZone->m_pReactions : nullptr; }

int32_t ClientLanguage() {
    const QelClientProperty* properties = QelClientProperty::Instance();
    return properties ? properties->textLanguage : 0;
}

bool TalkEventRunning() {
    const QelQuestEventMgr* events = QelQuestEventMgr::GetInstance();
    // State 0 counts as idle; any other state means a talk event is running.
    return events && events->GetState() != 0;
}

}  // namespace questsvc
