#include "common/network/QeKeyStream.h"

#include <array>

namespace {

// The table this build ships with: 256 bytes of a xorshift32 sequence from a fixed seed,
// so anyone can regenerate it. A deployment whose servers use another table puts that
// table here instead; the socket, the test server and the tests all read it from here.
constexpr std::array<uint8_t, kQeKeyTableBytes> MakeTable() {
    std::array<uint8_t, kQeKeyTableBytes> t{};
    uint32_t x = 0x5EC0DE01u;
    for (auto& b : t) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x >> 24);
    }
    return t;
}

constexpr std::array<uint8_t, kQeKeyTableBytes> kTable = MakeTable();

}  // namespace

const uint8_t* QeSocketKeyTable() { return kTable.data(); }
