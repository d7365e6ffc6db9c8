#pragma once
// The record types of the game-data file, described by table group. Each group's list
// holds its types' registry entries with their registry indexes; SfBDTypeTable puts the
// 195 of them in registry order. Adding a type is adding its description and its line to
// its group's list.
#include <cstdint>
#include <span>

#include "common/gamedata/SfBDClass.h"

struct SfBDIndexedType {
    uint8_t index = 0;  // the position in SfBDTypeTable
    SfBDTypeEntry entry;
};

// Number of entries of the registry.
constexpr uint32_t kSfBDTypeCount = 195;

// Text rows, zones, tribes, NPC and character prototypes, alliances, castles, classes,
// character resources and the other tables of groups 0x01 to 0x1e that are neither items,
// skills, status effects nor group 0x16.
std::span<const SfBDIndexedType> SfBDCharTypes();
// Items: group 0x06.
std::span<const SfBDIndexedType> SfBDItemTypes();
// Skills: group 0x07, and the skill side tables 0x7800 and 0x7900.
std::span<const SfBDIndexedType> SfBDSkillTypes();
// Status effects: group 0x14, and table 0x8500.
std::span<const SfBDIndexedType> SfBDStatusTypes();
// Group 0x16.
std::span<const SfBDIndexedType> SfBDGroup16Types();
// Small tables of groups 0x09 to 0x29: guilds, motions, name lists, item options and
// sets, premium shop and event coupons.
std::span<const SfBDIndexedType> SfBDSmallTypes();
// Small tables of groups 0x63 to 0xb1 that are not zone, NPC-set or appearance tables.
std::span<const SfBDIndexedType> SfBDSmallHighTypes();
// Zone NPC sets, positions, masks, appearance pieces, the side tables that items and
// NPC sets link to and the text tables 0x7b00 and 0x9200 (groups 0x65 to 0xa7).
std::span<const SfBDIndexedType> SfBDZoneSetTypes();
