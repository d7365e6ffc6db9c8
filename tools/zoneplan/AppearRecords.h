#pragma once
// The appear records of the zone server in the game's layout: writers for the tests, the
// fuzz runs and the replay scripts (each field placed at its offset of the record tables,
// the header word's low 13 bits the length), and `zonetool record player|npc|info|appear-cache
// FILE`, which prints a record file through the game's own bounded readers:
//
//   NAME VALUE        one line per field the file holds whole, in offset order; integers in
//                     decimal, keys and flags as 0x and 8 hexadecimal digits, texts in
//                     double quotes (UTF-8)
//
// Exit codes: 0 printed, 1 the file cannot be read, 2 the record is shorter than its fixed
// part (one line on the error stream after the fields it holds), 3 bad arguments.
#include <string>
#include <vector>

#include "game/zone/QelAppearRecords.h"

namespace zoneplan {

// Each writer lays out the record's fields; the names follow the length bytes as the record
// gives them (units beyond the text are zero). `category` and `subId` come from the record.
std::string PlayerAppearBytes(const QelPlayerAppearRecord& record);
std::string NpcAppearBytes(const QelNpcAppearRecord& record);
std::string CharInfoBytes(const QelCharInfoRecord& record);
// A short cached appear (52/50 or 52/51): the head alone, `size` bytes long (at least 24).
std::string CachedAppearBytes(const QelCachedAppearHead& head, size_t size = QelCachedAppearHead::kFixedSize);

int RunRecord(const std::vector<std::string>& args, std::string& out, std::string& err);

}  // namespace zoneplan
