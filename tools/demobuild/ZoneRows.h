#pragma once
// Zone rows, their zone-map marks, warp points and character rows with their sight records,
// laid out at the positions the client reads (common/gamedata/records/SfRowFields.h), for
// the demo's game data and the tests' own. The text fields are code page 949; a field is
// cut at its size (its last byte stays zero) unless `raw` bytes are given.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gbdtool/GbdWriter.h"

namespace demobuild {

struct MarkRow {
    uint16_t key = 0;
    uint8_t index = 0;
    std::u16string name;
    // Written as they are in place of the name (cut code-page-949 text and the like).
    std::optional<std::string> rawName;
    uint32_t flags = 0;
    uint32_t value = 0;
};

struct ZoneRow {
    uint16_t key = 0;
    // The time-attack zone class (0x0302), whose kind test is the special-zone test.
    bool timeAttack = false;
    std::u16string nameKey;
    uint8_t loadingFlags = 0;
    uint32_t flags = 0;
    std::string terrainName;
    std::string dataFolder;
    std::vector<MarkRow> marks;
    // The zone kind: kind / 100 of 1 is a field zone.
    uint16_t kind = 0;
};

struct WarpRow {
    uint16_t key = 0;
    uint16_t x = 0, y = 0, z = 0;
    uint16_t zone = 0;
};

struct CharRow {
    uint16_t table = 0x0501;
    uint16_t key = 0;
    std::u16string name;
    uint32_t actionTime = 0;
    uint32_t sight = 0;
    uint16_t typeValue = 0;
    // The linked sight record (table 0x6f00) with its ten ranges, when set.
    std::optional<uint16_t> sightKey;
    std::array<uint16_t, 10> ranges{};
    // A player's gender (1 female) and class key.
    uint8_t gender = 0;
    uint16_t classKey = 0;
    // A player's model: its resource data row (table 0x1e01, keyed as the character) naming
    // the skeleton file, when set.
    std::string skeleton;
};

// A row of a player's looks naming one mesh: a face (table 0x6e00, keyed by the face index),
// a hair (table 0x6d00, keyed by the hair index; the hair under headgear when set) or a
// default part (table 0x7100, keyed by the low half of the default part's proto).
struct LookRow {
    uint16_t key = 0;
    std::string mesh;
    std::string helmetMesh;
};

// An NPC row (a table of group 0x05 other than 0x0501) with its level, its resource record
// (table 0x1e03, keyed as the NPC) naming the bone file and the name pad's height, its mesh
// entry (table 0x7000) naming the model and its option file, its movement record (table
// 0x6f00) when `movementKey` is set and, when `placementKey` is set, a placement (table
// 0x6600) at the position. The monster tables (0x0502, 0x0503) also carry the appear type
// and the appear effect's file.
struct NpcRow {
    uint16_t table = 0x0503;
    uint16_t key = 0;
    std::u16string name;
    uint32_t level = 0;
    std::string bone;
    std::string model;
    std::string option;
    uint32_t actionTime = 0;
    uint8_t height = 20;
    uint8_t moveClass = 0;
    uint16_t movementKey = 0;
    uint16_t distance = 0, time = 0;
    std::optional<uint16_t> placementKey;
    uint16_t x = 0, y = 0, z = 0;
    uint16_t zone = 0;
    uint32_t placementFlags = 0;
    uint32_t appearType = 0;
    std::string appearEffect;
};

struct ZoneGameData {
    std::vector<ZoneRow> zones;
    std::vector<WarpRow> warps;
    std::vector<CharRow> characters;
    std::vector<LookRow> faces;
    std::vector<LookRow> hairs;
    std::vector<LookRow> defaultParts;
    std::vector<NpcRow> npcs;
};

// Adds the rows and their links to a file that has a section for every table (sections
// missing for a table are made).
void AddZoneGameData(GbdFile& file, const ZoneGameData& data);
// The NPC rows with their resource records and mesh entries (added by AddZoneGameData).
void AddNpcRows(GbdFile& file, const std::vector<NpcRow>& npcs);
// A file with every table, holding only these rows.
GbdFile MakeZoneGameData(const ZoneGameData& data);

}  // namespace demobuild
