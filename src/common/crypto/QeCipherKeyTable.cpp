#include "common/crypto/QeCipherKeyTable.h"

#include "common/util/XorShiftBytes.h"

namespace {

// The table this build ships with, regenerable from its seed. A deployment whose servers
// use another table puts that table here instead; the ciphers and the tests all read it
// from here.
constexpr auto kTable = XorShiftBytes<kQeCipherKeyTableBytes>(0xC1F4E125u);

}  // namespace

const uint8_t* QeCipherKeyTable() { return kTable.data(); }
