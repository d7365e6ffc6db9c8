#pragma once
// What the quest code asks of its neighbours, each where it may be missing: the game's texts,
// the chat window manager, the main interface movie, the game sounds, the local player and
// the zone's later parts. Every helper does nothing (or answers empty) without its object.
#include <cstdint>
#include <string_view>

#include "common/string/MoString.h"

class QelFlashMovie;
class QelGameZoneReactions;
class QelGuiChatWindowMgr;
class QelMyCharacter;
class SfBDRow;

namespace questsvc {

// The display text of a narrow name key in the client language.
MoString LocalName(std::string_view nameKey);
// The display name of a row's name key at `offset` (40 bytes); empty without a row.
MoString RowName(const SfBDRow* row, uint32_t offset);
// The NPC row an NPC placement (table 0x6600) places, or null.
SfBDRow* PlacementNpc(const SfBDRow* placement);
MoString GameMessage(const MoString& key);
QelGuiChatWindowMgr* Chat();
QelFlashMovie* MainMovie();
void PlaySound(uint16_t soundId);
QelMyCharacter* MyCharacter();
// The zone's later parts while the zone exists.
QelGameZoneReactions* Zone();
// The client language index (5: German).
int32_t ClientLanguage();
// Whether a quest talk event runs (the event manager's state is not 0).
bool TalkEventRunning();

}  // namespace questsvc
