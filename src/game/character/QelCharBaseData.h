#pragma once
// The local character's base data as the zone server sends it (51/24), read field by field
// from the packet; the local character applies it in the order of its fields.
#include <array>
#include <cstdint>

#include "common/string/MoString.h"

class QelPacketView;

struct QelCharBaseData {
    // The packet's length: every field lies inside it.
    static constexpr uint16_t kPacketBytes = 335;
    static constexpr size_t kNameUnits = 40;
    static constexpr size_t kStatLines = 19;

    uint32_t key = 0;
    uint32_t accountValue = 0;
    uint32_t proto = 0;
    uint32_t classValue = 0;
    MoString name;
    uint16_t value100 = 0, value102 = 0;
    // Appearance: the first two as sent, the last two within 0..10.
    std::array<uint32_t, 4> appearance{};
    std::array<uint32_t, 4> values120{};
    uint32_t value136 = 0;
    std::array<uint16_t, 3> position{};
    uint16_t baseClass = 0;
    uint8_t kind = 0;
    uint32_t value155 = 0, value159 = 0;
    uint32_t level = 0;
    uint16_t value167 = 0, value169 = 0;
    uint32_t value171 = 0;
    // At 176, 180, 188 and 192.
    std::array<uint32_t, 4> values176{};
    uint8_t value184 = 0;
    uint32_t statusFlags = 0;
    uint32_t hp = 0, hpMax = 0, hpThird = 0;
    uint32_t mp = 0, mpMax = 0, mpThird = 0;
    uint32_t statLine2 = 0, statLine4 = 0;
    std::array<uint64_t, 5> counters{};
    // Stat line numbers and values from 252 to 324.
    std::array<uint8_t, kStatLines> statLine{};
    std::array<uint32_t, kStatLines> statValue{};
    uint8_t flag332 = 0;
    uint16_t title = 0;

    // The character's class flag: class 2 or 4.
    bool ClassFlag() const { return classValue == 2 || classValue == 4; }

    // Reads every field; a packet shorter than kPacketBytes reads zeros where it ends.
    static QelCharBaseData Read(const QelPacketView& packet);
};
