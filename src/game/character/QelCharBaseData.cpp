/*
 * Builds QelCharBaseData from one packet view by fixed byte offsets, in a read order that does not
 * follow the offsets (hp at 200, hpMax at 216, hpThird at 208). Two appearance values are clamped.
 * The five counters are read as 32-bit values at 4-byte steps. Each stat line pairs a number from
 * a constant table with the value at 252 + 4i.
 */
#include "game/character/QelCharBaseData.h"

#include <algorithm>

#include "game/network/QelPacketView.h"

namespace {

// Where each stat line's value stands.
constexpr uint8_t kStatLineAt252[QelCharBaseData::kStatLines] = {6,  11, 7,  12, 16, 20, 8,  18, 9, 19,
                                                                   10, 13, 21, 14, 17, 22, 23, 24, 25};
constexpr uint32_t kAppearanceMax = 10;

}  // namespace

QelCharBaseData QelCharBaseData::Read(const QelPacketView& p) {
    QelCharBaseData d;
    d.key = p.U32(4);
    d.accountValue = p.U32(8);
    d.proto = p.U32(12);
    d.classValue = p.U32(16);
    d.name = p.Utf16Field(20, kNameUnits);
    d.value100 = p.U16(100);
    d.value102 = p.U16(102);
    for (size_t i = 0; i < 4; ++i) d.appearance[i] = p.U32(104 + 4 * i);
    // Clamp example: a sent 25 becomes 10, and a sent 7 stays 7.
    d.appearance[2] = std::min(d.appearance[2], kAppearanceMax);
    d.appearance[3] = std::min(d.appearance[3], kAppearanceMax);
    for (size_t i = 0; i < 4; ++i) d.values120[i] = p.U32(120 + 4 * i);
    d.value136 = p.U32(136);
    for (size_t i = 0; i < 3; ++i) d.position[i] = p.U16(140 + 2 * i);
    d.baseClass = p.U16(150);
    d.kind = p.U8(154);
    d.value155 = p.U32(155);
    d.value159 = p.U32(159);
    d.level = p.U32(163);
    d.value167 = p.U16(167);
    d.value169 = p.U16(169);
    d.value171 = p.U32(171);
    // The byte at 184 is read on its own as value184, so these four values skip it.
    d.values176 = {p.U32(176), p.U32(180), p.U32(188), p.U32(192)};
    d.value184 = p.U8(184);
    d.statusFlags = p.U32(196);
    d.hp = p.U32(200);
    d.hpMax = p.U32(216);
    d.hpThird = p.U32(208);
    d.mp = p.U32(204);
    d.mpMax = p.U32(220);
    d.mpThird = p.U32(212);
    d.statLine2 = p.U32(224);
    d.statLine4 = p.U32(228);
    // The counters are 64-bit but each is read with U32, from 232 through 248.
    for (size_t i = 0; i < d.counters.size(); ++i) d.counters[i] = p.U32(232 + 4 * i);
    // Line i takes its number from the table and its value from 252 + 4i; the nineteenth, i = 18,
    // reads its value at 324.
    for (size_t i = 0; i < kStatLines; ++i) {
        d.statLine[i] = kStatLineAt252[i];
        d.statValue[i] = p.U32(252 + 4 * i);
    }
    d.flag332 = p.U8(332);
    d.title = p.U16(333);
    return d;
}
