#pragma once
// The quest fixtures: game-data rows at the positions the quest code reads (NPC, placement,
// mask, zone, item and other named rows), quest records, and the transparent game messages
// of the quest notices ("[KEY]" or "[KEY|%s]": the conversions a caller passes show).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cbdtool/CbdWriter.h"
#include "skilltool/SkillFixtures.h"
#include "texttables/TextTableWriter.h"

namespace questfix {

using GameData = skillfix::GameData;

constexpr uint16_t kNpcTable = 0x0502;
constexpr uint16_t kPlacementTable = 0x6600;
constexpr uint16_t kZoneTable = 0x0301;
constexpr uint16_t kMaskTable = 0x6800;
constexpr uint16_t kItemTable = 0x061e;
constexpr uint16_t kPositionTable = 0x6900;
constexpr uint16_t kMotionTable = 0x0f01;
constexpr uint16_t kStatusTable = 0x1411;
constexpr uint16_t kClassTable = 0x1200;
constexpr uint16_t kPlayerTable = 0x0501;

// A row of a table whose name key the quests read at offset 2.
void Named(GameData& data, uint16_t table, uint16_t key, const std::string& nameKey);
// An NPC row (group 0x05) with its name key, kind and level.
void Npc(GameData& data, uint16_t key, const std::string& nameKey, uint8_t kind, uint32_t level,
         uint16_t table = kNpcTable);
// An NPC placement with its own name (may be empty), position, zone and placed NPC.
void Placement(GameData& data, uint16_t key, const std::string& nameKey, uint16_t x, uint16_t y, uint16_t z,
               uint16_t zone, std::optional<uint16_t> npcKey);
// A zone row and a mask row linked to it.
void Zone(GameData& data, uint16_t key);
void Mask(GameData& data, uint16_t zoneKey, uint16_t key, uint8_t maskId, const std::string& nameKey);
// The player-character row linked to a class row with the job value.
void PlayerClass(GameData& data, uint16_t playerKey, uint16_t classKey, uint16_t job);

struct Quest {
    uint32_t key = 0;
    uint32_t nameId = 0, descriptionId = 0;
    uint8_t kind = 0, level = 0;
    uint32_t startType = 0xFFFFFFFF;
    uint16_t startTarget = 0;
    uint32_t completionType = 0xFFFFFFFF;
    uint16_t completionTarget = 0;
    uint32_t conditionKind = 0xFFFFFFFF;
    uint16_t conditionTarget = 0, required = 0, secondTarget = 0;
    uint16_t reward1 = 0, reward2 = 0;
    uint32_t timeLimit = 0;
};
texttables::QuestRecord Record(const Quest& quest);

// The transparent game messages the quest code formats or shows.
void AddTransparentTexts(cbdw::CbdData& data);

}  // namespace questfix
