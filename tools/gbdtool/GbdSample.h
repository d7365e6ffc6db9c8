#pragma once
// A complete game-data file for a registry of record types, for tests, the benchmark and
// `gbdwrite --every-table`: a section for every type with `rowsPerTable` rows whose fields
// are filled from `seed`, and link records that give every collected link of every row its
// targets in the link's target group (two rows for a list, one for a single link). Besides,
// the first row of each table gets, on its first link, a key that no table of the target
// group holds, and one record names link index 0xff.
//
// Keys are unique within each group: the n-th table of a group (in registry order) holds
// keys n * rowsPerTable + 1 and on.
#include <cstdint>
#include <span>

#include "common/gamedata/SfBDClass.h"
#include "gbdtool/GbdWriter.h"

GbdFile GbdEveryTableFile(std::span<const SfBDTypeEntry> types, uint32_t rowsPerTable, uint32_t seed = 1);

// The key of row `row` of the table in such a file; 0 when the table is not in the registry.
uint16_t GbdEveryTableKey(std::span<const SfBDTypeEntry> types, uint32_t rowsPerTable, uint16_t tableId, uint32_t row);
