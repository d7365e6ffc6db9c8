#pragma once
// Where the game reads the fields it needs of a few row kinds: packed offsets from the row's
// start (the key at 0), and the indexes of link members. docs/game-data-fields.md lists
// the same positions; the demo and test game data are written with them.
#include <cstdint>

// Zone rows (table 0x0301 and 0x0302 below it). The zone number is the row's key.
namespace SfZoneRow {
constexpr uint32_t kNameKey = 2;  // 40 bytes, code page 949: a key of the local-data texts
constexpr uint32_t kNameKeyBytes = 40;
constexpr uint32_t kFlags = 44;  // u32; bit 18 marks a raid zone
constexpr uint32_t kRaidFlag = 0x40000;
constexpr uint32_t kKind = 48;  // u16; kind / 100 of 1: a field zone
// u8: loading flags; 0x10 also keeps a field zone on its day folder (the quest areas)
constexpr uint32_t kFlagByte = 54;
constexpr uint32_t kTextBytes = 64;
constexpr uint32_t kTerrainName = 56;  // "zone001.ezo"
constexpr uint32_t kDataFolder = 120;  // "zone001.mvd": the zone's archive and tree set
// Link member of the zone-map marks (rows of table 0x6800).
constexpr uint32_t kMarkLinks = 2;
}  // namespace SfZoneRow

// Zone-map marks (table 0x6800).
namespace SfMarkRow {
constexpr uint32_t kIndex = 2;  // u8
constexpr uint32_t kName = 3;   // 64 bytes, code page 949
constexpr uint32_t kNameBytes = 64;
constexpr uint32_t kFlags = 68;  // u32
constexpr uint32_t kValue = 72;  // u32
}  // namespace SfMarkRow

// Character rows (the tables of group 0x05).
namespace SfCharRow {
constexpr uint32_t kNameKey = 2;  // 40 bytes, code page 949
constexpr uint32_t kNameKeyBytes = 40;
// u8: 3 for the monsters that quests count by level (the first of two bytes; chosen).
constexpr uint32_t kKind = 42;
// u32: the NPC's level, as the quests read it (the first of four; chosen). The same
// position as the action time of the player-character rows.
constexpr uint32_t kLevel = 48;
// Link member of a player-character row (0x0501): its class row (table 0x1200).
constexpr uint32_t kClassLink = 7;
constexpr uint32_t kActionTime = 48;  // u32, milliseconds
constexpr uint32_t kSight = 68;       // u32: below 10 an index into the sight ranges
constexpr uint32_t kTypeValue = 72;   // u16
// Link member of the row that carries the ten sight ranges.
constexpr uint32_t kSightLink = 2;
// u16: the key of the body value when the player's job is below 10 (chosen).
constexpr uint32_t kClassKey = 44;
// u8: the gender, 1 female (the second of two bytes; chosen).
constexpr uint32_t kGender = 43;
// u8: the model flag, which raises the placeholder's name pad (the first of two; chosen).
constexpr uint32_t kModelFlag = 64;
// u32: the character flags; 0x20: the character does not turn towards its target (chosen).
constexpr uint32_t kCharFlags = 76;
constexpr uint32_t kNoFaceTargetFlag = 0x20;
// Link member of a player-character row (0x0501): its resource data (table 0x1e01).
constexpr uint32_t kResourceLink = 8;
}  // namespace SfCharRow

// A player character's resource data (table 0x1e01, CharResPcData).
namespace SfCharResRow {
constexpr uint16_t kTable = 0x1e01;
// 64 bytes, code page 949: the skeleton file of the model ("pc_demo.mbf"; the first of five
// names; chosen).
constexpr uint32_t kSkeleton = 3;
constexpr uint32_t kSkeletonBytes = 64;
// Link member: the effect files of the character (table 0x7300).
constexpr uint32_t kEffectLink = 3;
}  // namespace SfCharResRow

// An effect file of a character resource set (table 0x7300): its effect id and file name.
namespace SfCharEffectRow {
constexpr uint16_t kTable = 0x7300;
constexpr uint32_t kId = 2;        // u16
constexpr uint32_t kFile = 4;      // 64 bytes, narrow
constexpr uint32_t kFileBytes = 64;
}  // namespace SfCharEffectRow

// The row a character row names through its sight link (table 0x6f00).
namespace SfSightRow {
constexpr uint32_t kRanges = 188;  // ten u16
constexpr uint32_t kRangeCount = 10;
}  // namespace SfSightRow

// Warp points (the NPC placements of table 0x6600).
namespace SfWarpRow {
constexpr uint16_t kTable = 0x6600;
constexpr uint32_t kX = 106;     // u16
constexpr uint32_t kY = 108;     // u16
constexpr uint32_t kZ = 110;     // u16
constexpr uint32_t kZone = 112;  // u16: the zone number
constexpr uint32_t kNameKey = 2;  // 40 bytes, code page 949; empty for a placement named by its NPC
constexpr uint32_t kNameKeyBytes = 40;
// Link member of the placed NPC row (group 0x05).
constexpr uint32_t kNpcLink = 0;
}  // namespace SfWarpRow

// Rows the quest texts name by their name key alone: positions (0x6900), motions (group
// 0x0F), items (group 0x06) and statuses (group 0x14).
namespace SfNamedRow {
constexpr uint32_t kNameKey = 2;  // 40 bytes, code page 949
constexpr uint32_t kNameKeyBytes = 40;
}  // namespace SfNamedRow

// Class rows (table 0x1200).
namespace SfClassRow {
// u16: 1 warrior, 2 wizard, 3 ranger, 4 priest (the low half of the first of fifteen u32;
// chosen).
constexpr uint32_t kJob = 428;
}  // namespace SfClassRow

// Face rows (table 0x6e00), keyed by a player's 16-bit face index.
namespace SfFaceRow {
constexpr uint16_t kTable = 0x6e00;
constexpr uint32_t kMeshName = 42;  // 64 bytes, code page 949: the face mesh ("pc_demo_face.mmf")
constexpr uint32_t kMeshNameBytes = 64;
}  // namespace SfFaceRow
