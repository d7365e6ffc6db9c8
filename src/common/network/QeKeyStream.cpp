#include "common/network/QeKeyStream.h"

#include <atomic>
#include <cstring>

#include "common/util/XorShiftBytes.h"

namespace {

// The table this build ships with, regenerable from its seed. A deployment whose servers
// use another table puts that table here instead; the socket, the test server and the
// tests all read it from here.
constexpr auto kTable = XorShiftBytes<kQeKeyTableBytes>(0x5EC0DE01u);

// The run's own table, when one was given.
uint8_t g_runTable[kQeKeyTableBytes];
std::atomic<const uint8_t*> g_table{nullptr};

}  // namespace

const uint8_t* QeSocketKeyTable() {
    const uint8_t* table = g_table.load();
    return table ? table : kTable.data();
}

void QeUseSocketKeyTable(const uint8_t* table) {
    if (!table) {
        g_table.store(nullptr);
        return;
    }
    std::memcpy(g_runTable, table, kQeKeyTableBytes);
    g_table.store(g_runTable);
}
