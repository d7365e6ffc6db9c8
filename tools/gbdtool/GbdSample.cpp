/*
 * Builds a synthetic description that covers every table of a type registry. Tables are grouped by
 * the high byte of their id, and a table's place in its group fixes its keys. As a result,
 * GbdEveryTableKey and the generator's keyOf give the same key for the same table and row. Rows
 * are generated first, then link records whose targets are computed by the same key rule.
 */
#include "gbdtool/GbdSample.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/gamedata/SfBDFormat.h"

namespace {

// The registry's tables of each group, in registry order.
std::map<uint8_t, std::vector<uint16_t>> TablesByGroup(std::span<const SfBDTypeEntry> types) {
    std::map<uint8_t, std::vector<uint16_t>> groups;
    // The group is the high byte of the id, so table 0x0f02 joins group 0x0f.
    for (const SfBDTypeEntry& e : types) groups[uint8_t(e.tableId >> 8)].push_back(uint16_t(e.tableId));
    return groups;
}

uint32_t OrdinalInGroup(const std::vector<uint16_t>& tables, uint16_t tableId) {
    // Returns the vector's size when the table is absent, and callers test for that value.
    return uint32_t(std::find(tables.begin(), tables.end(), tableId) - tables.begin());
}

// A group of 24 tables with 2,730 rows each still fits in 16-bit keys.
uint32_t ClampRows(uint32_t rows) { return std::clamp<uint32_t>(rows, 1, 2730); }

}  // namespace

uint16_t GbdEveryTableKey(std::span<const SfBDTypeEntry> types, uint32_t rowsPerTable, uint16_t tableId, uint32_t row) {
    const auto groups = TablesByGroup(types);
    const auto group = groups.find(uint8_t(tableId >> 8));
    if (group == groups.end()) return 0;
    const uint32_t ordinal = OrdinalInGroup(group->second, tableId);
    if (ordinal == group->second.size()) return 0;
    // With 3 rows per table, row 0 of the second table in its group (ordinal 1) gets key 1*3+0+1 =
    // 4. Keys start at 1.
    return uint16_t(ordinal * ClampRows(rowsPerTable) + row + 1);
}

GbdFile GbdEveryTableFile(std::span<const SfBDTypeEntry> types, uint32_t rowsPerTable, uint32_t seed) {
    const uint32_t rows = ClampRows(rowsPerTable);
    const auto groups = TablesByGroup(types);
    auto keyOf = [&](uint16_t tableId, uint32_t row) {
        return uint16_t(OrdinalInGroup(groups.at(uint8_t(tableId >> 8)), tableId) * rows + row + 1);
    };
    GbdFile file;
    file.textLine = "Lorvane game data, every table\n";
    file.seed = seed;
    for (const SfBDTypeEntry& e : types) {
        const uint16_t tableId = uint16_t(e.tableId);
        GbdSection section;
        section.tableId = tableId;
        for (uint32_t i = 0; i < rows; ++i) {
            const uint16_t key = keyOf(tableId, i);
            // Text tables get text rows that name their table and key; every other table gets a
            // packed row of its class with the fields filled.
            if (SfBDIsTextTable(tableId)) {
                section.rows.push_back(
                    {GbdTextRow(key, "text " + std::to_string(tableId) + "/" + std::to_string(key)), {}});
                continue;
            }
            std::vector<uint8_t> data = GbdPackedRow(*e.cls, key);
            // Mixes the seed, the table id and the row index, so each row of each table gets its
            // own values and a new seed changes all of them.
            GbdFillFields(*e.cls, data, seed * 7919u + tableId * 131u + i + 1);
            section.rows.push_back({std::move(data), {}});
        }
        file.sections.push_back(std::move(section));
    }

    for (const SfBDTypeEntry& e : types) {
        const uint16_t tableId = uint16_t(e.tableId);
        const std::vector<SfBDLinkDecl> links = SfBDCollectedLinks(*e.cls);
        for (uint32_t i = 0; i < rows; ++i) {
            const uint16_t key = keyOf(tableId, i);
            for (uint32_t j = 0; j < links.size(); ++j) {
                const auto group = groups.find(uint8_t(links[j].target >> 8));
                const uint32_t targets = links[j].kind == SfBDLinkKind::kList ? 2 : 1;
                // This link is added before the missing-group check, so it appears even when the
                // target group has no tables; in that case its key is 1.
                if (i == 0 && j == 0) {
                    // A key beyond every key the group holds.
                    const uint32_t groupRows = group == groups.end() ? 0 : uint32_t(group->second.size()) * rows;
                    file.links.push_back({tableId, key, uint16_t(groupRows + 1), uint8_t(j)});
                }
                if (group == groups.end()) continue;
                const std::vector<uint16_t>& tables = group->second;
                for (uint32_t t = 0; t < targets; ++t) {
                    // Targets rotate through the group's tables and rows. With 3 tables and 2
                    // rows, i=0, j=1, t=0 picks the second table and row 1, giving key 1*2+1+1 =
                    // 4.
                    const uint16_t targetTable = tables[(i + j + t) % tables.size()];
                    file.links.push_back({tableId, key, keyOf(targetTable, (i + j + t) % rows), uint8_t(j)});
                }
            }
        }
    }
    if (!types.empty()) {
        const uint16_t first = uint16_t(types.front().tableId);
        // The first table's first row links to itself with the no-link index.
        file.links.push_back({first, keyOf(first, 0), keyOf(first, 0), kSfBDNoLinkIndex});
    }
    return file;
}
