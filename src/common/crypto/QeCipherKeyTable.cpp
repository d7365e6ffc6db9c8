#include "common/crypto/QeCipherKeyTable.h"

#include <array>

namespace {

// The table this build ships with: 4096 bytes of a xorshift32 sequence from a fixed seed,
// so anyone can regenerate it. A deployment whose servers use another table puts that
// table here instead; the ciphers, the test server and the tests all read it from here.
constexpr std::array<uint8_t, kQeCipherKeyTableBytes> MakeTable() {
    std::array<uint8_t, kQeCipherKeyTableBytes> t{};
    uint32_t x = 0xC1F4E125u;
    for (auto& b : t) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x >> 24);
    }
    return t;
}

constexpr std::array<uint8_t, kQeCipherKeyTableBytes> kTable = MakeTable();

}  // namespace

const uint8_t* QeCipherKeyTable() { return kTable.data(); }
