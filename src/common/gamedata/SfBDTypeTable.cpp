#include "common/gamedata/SfBDClass.h"
#include "common/gamedata/SfBDRecord.h"
#include "common/gamedata/SfBDTextRow.h"

namespace {

// The registry of record types, in registry order. The loader expects exactly one table
// section for every entry and nothing else.
const SfBDTypeEntry kTypeTable[] = {
    SfBDType<kSfBDText0100, SfBDTextRow>(),  // 0
    SfBDType<kSfBDText7b00, SfBDTextRow>(),  // 1
    SfBDType<kSfBDText9200, SfBDTextRow>(),  // 2
};

}  // namespace

std::span<const SfBDTypeEntry> SfBDTypeTable() { return kTypeTable; }
