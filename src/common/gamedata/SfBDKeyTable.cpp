#include "common/gamedata/SfBDFormat.h"

#include "common/util/XorShiftBytes.h"

namespace {

// The key table is part of the file format and nothing but this build's own files use it,
// so it is made from a fixed seed rather than written out by hand. It must never change:
// every game-data file written for this build depends on it.
constexpr std::array<uint8_t, kSfBDKeyTableSize> kKeyTable = XorShiftBytes<kSfBDKeyTableSize>(0x07041700u);

}  // namespace

const uint8_t* SfBDKeyTable() { return kKeyTable.data(); }
