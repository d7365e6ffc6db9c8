#include "common/network/QeKeyStream.h"

#include "common/util/XorShiftBytes.h"

namespace {

// The table this build ships with, regenerable from its seed. A deployment whose servers
// use another table puts that table here instead; the socket, the test server and the
// tests all read it from here.
constexpr auto kTable = XorShiftBytes<kQeKeyTableBytes>(0x5EC0DE01u);

}  // namespace

const uint8_t* QeSocketKeyTable() { return kTable.data(); }
