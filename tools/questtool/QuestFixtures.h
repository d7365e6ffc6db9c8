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

// The demo client folder's quests (demobuild writes them, questtool's demo step and tests
// read them): NPCs, placements in the demo zones 1 and 2, items, a status, a motion, a
// position and the demo player's class, with Korean name keys.
namespace demo {
constexpr uint16_t kGuard = 11, kWolf = 12, kBear = 13, kSpider = 14;  // NPC rows (0x0502)
constexpr uint16_t kGate = 101, kGuardPost = 102, kWell = 103;         // placements (0x6600)
constexpr uint16_t kSword = 51, kShield = 52, kHerb = 53;              // items (0x061e)
constexpr uint16_t kWard = 61, kBow = 71, kSquare = 81;                // status, motion, position
constexpr uint16_t kClass = 1;                                         // the player's class (0x1200)
constexpr uint32_t kHunt = 5001;    // level 12: the monsters of the player's level
constexpr uint32_t kVillage = 5002;  // completed in the village area of zone 1
constexpr uint32_t kHerbs = 5003;
constexpr uint32_t kPrayer = 5004;
constexpr uint32_t kHarvest = 5005;
constexpr uint32_t kEscort = 5006;
constexpr uint32_t kGrowUp = 5007;
constexpr uint32_t kVeteran = 5008;
constexpr uint32_t kTalk = 301;  // the talk text with markup and the four substitution words
}  // namespace demo

// The demo's rows and links (the player's row itself comes with the demo zone's characters;
// its class link is here).
GameData DemoQuestData();
// The transparent quest messages that `data` lacks, and the names (English and German) of
// the demo's Korean name keys and its translation key.
void AddDemoQuestTexts(cbdw::CbdData& data);
// "StringTable" (Korean and English blocks) and "QuestInfo" of the demo.
std::vector<uint8_t> DemoStringTable();
std::vector<uint8_t> DemoQuestInfo();

}  // namespace questfix
