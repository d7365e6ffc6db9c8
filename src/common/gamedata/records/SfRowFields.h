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
// Link members of the appearance tables the create screen offers: the hairs (table 0x6d00),
// the faces (table 0x6e00, decorated faces named "base_de_NN.mmf") and four part lists
// (table 0x7100) of the part kinds 4, 5, 7 and 9, in that order (chosen).
constexpr uint32_t kHairLink = 4;
constexpr uint32_t kFaceLink = 5;
constexpr uint32_t kPartLink = 6;
}  // namespace SfCharResRow

// A hair of a player's appearance tables (table 0x6d00): its mesh file at 42 (the first of
// two names; chosen).
namespace SfHairRow {
constexpr uint16_t kTable = 0x6d00;
constexpr uint32_t kMeshName = 42;
constexpr uint32_t kMeshNameBytes = 64;
// The hair worn under headgear that hides the hair (64 bytes, code page 949).
constexpr uint32_t kHelmetMeshName = 106;
}  // namespace SfHairRow

// A part of a player's appearance tables (table 0x7100): its mesh file at 2 (the first of
// two names; chosen).
namespace SfLookPartRow {
constexpr uint16_t kTable = 0x7100;
constexpr uint32_t kMeshName = 2;
constexpr uint32_t kMeshNameBytes = 64;
}  // namespace SfLookPartRow

// The default looks of the class models (table 0xa200).
namespace SfDefaultLookRow {
constexpr uint16_t kTable = 0xa200;
constexpr uint32_t kVariant = 2;   // u16: 1 or 2
constexpr uint32_t kClassKey = 4;  // u16
constexpr uint32_t kSex = 6;       // u8, not 0: true
constexpr uint32_t kKind = 7;      // u8: 0 part proto, 1 colour, 2 body value, 3 choice index
constexpr uint32_t kSub = 8;       // u8
constexpr uint32_t kValue = 12;    // u32
}  // namespace SfDefaultLookRow

// Whether the default looks of the class models are loaded with a row (their table's handle
// exists once its first row registers).
bool HasCharCreateDefaults();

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
// u32: the placement's flags; 0x100 and 0x200 keep the NPC from being a default target
// (chosen: the u32 at 140).
constexpr uint32_t kFlags = 140;
constexpr uint32_t kFlagNoTarget = 0x100;
constexpr uint32_t kFlagNoTarget2 = 0x200;
// u8: not 0 when the zone builds the placed NPC once on arriving, to have its model and
// effects loaded (chosen: the byte at 144).
constexpr uint32_t kPreload = 144;
// The same byte as the placement's priority: a marked NPC keeps its model loaded.
constexpr uint32_t kPriority = kPreload;
// 0x800: the placed NPC leaves no death model.
constexpr uint32_t kFlagNoDeathModel = 0x800;
// The placement's text (the 64 bytes at 42) and its head effect's file (the 64 bytes at
// 145), code page 949 (chosen).
constexpr uint32_t kText = 42;
constexpr uint32_t kHeadEffectFile = 145;
constexpr uint32_t kTextBytes = 64;
}  // namespace SfWarpRow

// NPC rows (tables 0x0502 to 0x050a, all below 0x0533).
namespace SfNpcRow {
// u32: the flag word: bit 24 hides the life bar, 0x08 attacks first, 0x20 a tall effect body
// (chosen: the u32 at 180).
constexpr uint32_t kFlags = 180;
constexpr uint32_t kFlagFirstAttack = 0x08;
constexpr uint32_t kFlagTallEffect = 0x20;
constexpr uint32_t kFlagNoLifeBar = 0x1000000;
// u8: the movement class, an index into the movement record's pairs (chosen: the u8 at 184).
constexpr uint32_t kMoveClass = 184;
// Link members: the projectile record (table 0x8200) and the resource record (0x1e02 and the
// tables below it).
constexpr uint32_t kProjectileLink = 6;
constexpr uint32_t kResourceLink = 8;
// The sub-table of loot objects.
constexpr uint32_t kLootTable = 0x0509;
// The appear data of the monster rows (tables 0x0502 and 0x0503, the rows of 332 bytes; the
// other NPC tables have none): a u32 appear type and the appear effect's file, 64 bytes of
// code page 949, that appear types 2 and 3 play where the NPC enters view (chosen: the two
// fields these tables add at 264 and 268).
constexpr uint32_t kAppearType = 264;
constexpr uint32_t kAppearEffect = 268;
constexpr uint32_t kAppearEffectBytes = 64;
}  // namespace SfNpcRow

// The movement record of a character row (its link 2, table 0x6f00): per movement class a
// u16 distance and a u16 time (chosen: the two arrays of 36 u16 at 24 and 96).
namespace SfMoveRow {
constexpr uint32_t kDistances = 24;
constexpr uint32_t kTimes = 96;
constexpr uint32_t kClassCount = 36;
}  // namespace SfMoveRow

// An NPC's resource record (table 0x1e02; rows of 0x1e03 to 0x1e06).
namespace SfNpcResRow {
constexpr uint16_t kTable = 0x1e03;
constexpr uint32_t kHeight = 2;  // u8: the name pad's height
// 64 bytes, code page 949: the bone file ("no" or empty: none; the first of five names).
constexpr uint32_t kBone = 3;
constexpr uint32_t kNameBytes = 64;
// Link members: the mesh list (table 0x7000) and the effect links (table 0x7300).
constexpr uint32_t kMeshLink = 1;
constexpr uint32_t kEffectLink = 3;
}  // namespace SfNpcResRow

// A mesh entry of an NPC's resource record (table 0x7000).
namespace SfNpcMeshRow {
constexpr uint16_t kTable = 0x7000;
constexpr uint32_t kModel = 2;    // 64 bytes, code page 949: the model file
constexpr uint32_t kOption = 66;  // 64 bytes: the option file of "vdisk root\character\"
constexpr uint32_t kNameBytes = 64;
}  // namespace SfNpcMeshRow

// An effect link of an NPC's resource record (table 0x7300).
namespace SfNpcEffectRow {
constexpr uint16_t kTable = 0x7300;
constexpr uint32_t kId = 2;    // u16: the named effect's id
constexpr uint32_t kFile = 4;  // 64 bytes, code page 949: the effect file
constexpr uint32_t kFileBytes = 64;
}  // namespace SfNpcEffectRow

// The projectile record of an NPC row (table 0x8200).
namespace SfNpcProjectileRow {
constexpr uint16_t kTable = 0x8200;
constexpr uint32_t kEffect = 2;  // 64 bytes, code page 949: the projectile's effect file
constexpr uint32_t kEffectBytes = 64;
}  // namespace SfNpcProjectileRow

// Rows the quest texts name by their name key alone: positions (0x6900), motions (group
// 0x0F), items (group 0x06) and statuses (group 0x14).
namespace SfNamedRow {
constexpr uint32_t kNameKey = 2;  // 40 bytes, code page 949
constexpr uint32_t kNameKeyBytes = 40;
}  // namespace SfNamedRow

// The sides' rows (table 0x1000), keyed by a character's base class: the side's model-set name.
// Their link lists are the relations between sides.
namespace SfModelSetRow {
constexpr uint16_t kTable = 0x1000;
constexpr uint32_t kName = 2;  // 64 bytes, code page 949
constexpr uint32_t kNameBytes = 64;
}  // namespace SfModelSetRow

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
