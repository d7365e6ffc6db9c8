#include "common/gamedata/SfBDFormat.h"

#include <array>

namespace {

// The key table is part of the file format and nothing but this build's own files use it,
// so it is made here from a fixed seed (xorshift32) rather than written out by hand. It
// must never change: every game-data file written for this build depends on it.
constexpr std::array<uint8_t, kSfBDKeyTableSize> MakeKeyTable() {
    std::array<uint8_t, kSfBDKeyTableSize> table{};
    uint32_t x = 0x07041700u;
    for (uint8_t& b : table) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x >> 24);
    }
    return table;
}

constexpr std::array<uint8_t, kSfBDKeyTableSize> kKeyTable = MakeKeyTable();

}  // namespace

const uint8_t* SfBDKeyTable() { return kKeyTable.data(); }
