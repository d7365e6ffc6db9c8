/*
 * Fills two fixed arrays from the loaded game data so later lookups never touch the store. Each
 * Init function zeroes its array before walking rows, so calling it again after a new store is
 * loaded rebuilds it from scratch. Before any Init call, or when the class or table is absent,
 * every lookup returns 0.
 */
#include "common/gamedata/ShareValue.h"

#include <array>

#include "common/gamedata/SfBDRow.h"
#include "common/gamedata/SfBaseCtrl.h"

namespace {

constexpr uint16_t kMotionClass = 0x0f00;
constexpr uint32_t kMotionFlagOffset = 116;
constexpr uint16_t kSpecialValueTable = 0xa400;
constexpr uint32_t kSpecialValueOffset = 4;
constexpr uint16_t kSpecialValueKeys = 18;

// One slot per flag bit, 0 to 31.
std::array<uint32_t, 32> g_motionFlagTable{};
// Indexed by the key itself; slot 0 stays 0, so key k sits at [k].
std::array<uint32_t, kSpecialValueKeys + 1> g_specialValues{};

}  // namespace

void InitMotionFlagTable() {
    g_motionFlagTable.fill(0);
    const SfBDHandle* motions = SfBaseCtrl::ClassHandle(kMotionClass);
    if (!motions) return;
    motions->ForEach([](uint16_t, const SfBDRow* row) {
        const uint32_t flags = row->U32(kMotionFlagOffset);
        // A slot already nonzero is kept, so the first row in walk order wins; a row whose proto
        // id is 0 leaves the slot open for later rows.
        for (uint32_t bit = 0; bit < 32; ++bit)
            if ((flags >> bit & 1) && g_motionFlagTable[bit] == 0) g_motionFlagTable[bit] = row->ProtoId();
    });
}

uint32_t GetMotionProtoByFlag(uint32_t flags) {
    if (flags == 0) return 0;
    // The zero check above is required, as ctz of 0 is undefined; flags 0x28 gives ctz 3, so slot
    // 3 answers.
    return g_motionFlagTable[__builtin_ctz(flags)];
}

void InitSpecialValueTable() {
    g_specialValues.fill(0);
    const SfBDHandle* table = SfBaseCtrl::TablePointer(kSpecialValueTable);
    if (!table) return;
    table->ForEach([](uint16_t key, const SfBDRow* row) {
        if (key >= 1 && key <= kSpecialValueKeys) g_specialValues[key] = row->U32(kSpecialValueOffset);
    });
}

uint32_t GetSpecialValue(uint16_t key) { return key >= 1 && key <= kSpecialValueKeys ? g_specialValues[key] : 0; }
