#include "common/crypto/QeCipherKeyTable.h"

#include <atomic>
#include <cstring>

#include "common/util/XorShiftBytes.h"

namespace {

// The table this build ships with, regenerable from its seed. A deployment whose servers
// use another table puts that table here instead; the ciphers and the tests all read it
// from here.
constexpr auto kTable = XorShiftBytes<kQeCipherKeyTableBytes>(0xC1F4E125u);

uint8_t g_runTable[kQeCipherKeyTableBytes];
std::atomic<const uint8_t*> g_table{nullptr};

}  // namespace

const uint8_t* QeCipherKeyTable() {
    const uint8_t* table = g_table.load();
    return table ? table : kTable.data();
}

void QeUseCipherKeyTable(const uint8_t* table) {
    if (!table) {
        g_table.store(nullptr);
        return;
    }
    std::memcpy(g_runTable, table, kQeCipherKeyTableBytes);
    g_table.store(g_runTable);
}
