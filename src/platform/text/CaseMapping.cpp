/*
 * Maps UTF-16 units to upper or lower case: ASCII units by the inline rules, the others through
 * range tables searched by binary search. The string forms copy the text and map each unit on its
 * own, so surrogates and units in no range pass unchanged.
 */
#include "platform/text/CaseMapping.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace plat {
namespace {

// Code units first..last, every `step`-th one, map to themselves plus delta.
struct CaseRange {
    uint16_t first;
    uint16_t last;
    int32_t delta;
    uint8_t step;
};

#include "platform/text/CaseTable.inc"

template <size_t N>
char16_t Map(const CaseRange (&table)[N], char16_t c) {
    // The last range that starts at or before c is the only one that can hold it.
    const auto it = std::upper_bound(std::begin(table), std::end(table), c,
                                     [](char16_t v, const CaseRange& r) { return v < r.first; });
    // The table must be sorted by first; a unit below every range's first is returned unchanged.
    if (it == std::begin(table)) return c;
    const CaseRange& r = *std::prev(it);
    // Within a range only every step-th unit from first changes: for {0x0100, 0x012F, +1, 2},
    // 0x0102 becomes 0x0103 while 0x0103 stays.
    if (c > r.last || (c - r.first) % r.step != 0) return c;
    return char16_t(int32_t(c) + r.delta);
}

template <class F>
std::u16string MapAll(std::u16string_view text, F f) {
    std::u16string out(text);
    for (char16_t& c : out) c = f(c);
    return out;
}

}  // namespace

char16_t ToUpperUnicode(char16_t c) {
    // Units below 0x80 skip the table search.
    if (c < 0x80) return ToUpperAscii(c);
    return Map(kToUpper, c);
}

char16_t ToLowerUnicode(char16_t c) {
    if (c < 0x80) return ToLowerAscii(c);
    return Map(kToLower, c);
}

std::u16string ToUpperAscii(std::u16string_view text) {
    return MapAll(text, [](char16_t c) { return ToUpperAscii(c); });
}

std::u16string ToLowerAscii(std::u16string_view text) {
    return MapAll(text, [](char16_t c) { return ToLowerAscii(c); });
}

std::u16string ToUpperUnicode(std::u16string_view text) {
    return MapAll(text, [](char16_t c) { return ToUpperUnicode(c); });
}

std::u16string ToLowerUnicode(std::u16string_view text) {
    return MapAll(text, [](char16_t c) { return ToLowerUnicode(c); });
}

}  // namespace plat
