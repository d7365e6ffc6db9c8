#pragma once
// `gbdtool dump`: loads a game-data file through the game's own loader and lists each
// table id with its row count and the keys of its rows, in the store's walk order:
//
//     saldorine.gbd: 3 tables, 5 rows, 2 links
//     table 0x0100: 2 rows: 7 3
//     ...
//
// With `rows`, each table is followed by one line per row: its fields as its record class
// describes them, and what each of its links holds (rows as table/key, an unresolved list
// key as KEY?):
//
//     table 0x0f02: 2 rows: 9 8
//       9: bytes@2[40]=4f1a...+24 u32@108=7 ... | 0=S[0x0100/3] 1=S[]
//
// A file the loader refuses gives one line naming the fault.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/gamedata/SfBDClass.h"
#include "common/gamedata/SfBaseCtrl.h"

struct GbdDumpOptions {
    std::vector<uint8_t> keyTable;  // empty: the build's table
    std::optional<std::span<const SfBDTypeEntry>> types;  // none: the program's registry
    bool rows = false;  // a line for every row
};

// The line of one row (without the indent): its fields and its links.
std::string GbdDescribeRow(const SfBDRow& row);

// True with the listing in `out`; false with a one-line reason in `error`.
// The line that names why the game-data file at `path` did not load.
std::string GbdLoadFailure(const std::u16string& path, const SfBDLoadError& fault);
bool GbdDump(const std::u16string& path, const GbdDumpOptions& options, std::string& out, std::string& error);

// Reads a key table file of exactly 4096 bytes; false with the reason.
bool GbdReadKeyTable(const std::u16string& path, std::vector<uint8_t>& table, std::string& error);
