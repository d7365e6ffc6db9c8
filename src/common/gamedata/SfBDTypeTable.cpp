#include <array>

#include "common/gamedata/SfBDClass.h"
#include "common/gamedata/records/SfBDRecordTypes.h"
#include "common/log/WriteLibLog.h"

namespace {

using TypeTable = std::array<SfBDTypeEntry, kSfBDTypeCount>;

// The groups' entries put in registry order. Every index is given once; an entry whose
// index is out of range or already taken would be a mistake in a group's list, which the
// registry's tests catch, so it is only logged here.
TypeTable BuildTypeTable() {
    TypeTable table{};
    std::array<bool, kSfBDTypeCount> placed{};
    using Group = std::span<const SfBDIndexedType> (*)();
    const Group groups[] = {SfBDCharTypes,       SfBDItemTypes,    SfBDSkillTypes,    SfBDStatusTypes,
                            SfBDGroup16Types,    SfBDSmallTypes,   SfBDSmallHighTypes, SfBDZoneSetTypes};
    for (Group group : groups) {
        for (const SfBDIndexedType& t : group()) {
            if (t.index >= kSfBDTypeCount || placed[t.index]) {
                WriteLibLog(u"[ERROR][SfBDTypeTable] table 0x%04x: registry index %d is taken\n", t.entry.tableId, t.index);
                continue;
            }
            placed[t.index] = true;
            table[t.index] = t.entry;
        }
    }
    return table;
}

}  // namespace

std::span<const SfBDTypeEntry> SfBDTypeTable() {
    static const TypeTable table = BuildTypeTable();
    return table;
}
