/*
 * Gives the three text tables their class descriptions and lets a text row carry its text after
 * the two-byte key, which the record base imports and exports.
 */
#include "common/gamedata/SfBDTextRow.h"

#include <algorithm>
#include <cstring>

#include "common/gamedata/SfBDFormat.h"

constexpr SfBDClass kSfBDText0100{.tableId = 0x0100, .packedSize = 2};
constexpr SfBDClass kSfBDText7b00{.tableId = 0x7b00, .packedSize = 2};
constexpr SfBDClass kSfBDText9200{.tableId = 0x9200, .packedSize = 2};

bool SfBDTextRow::Import(std::span<const uint8_t> packed) {
    if (!SfBDRecord::Import(packed)) return false;
    // The base import succeeded, so at least two bytes are there; a 9-byte block holding key,
    // "abc", zero and three more bytes gives room 7 and text "abc".
    const size_t room = std::min(packed.size() - 2, kSfBDTextRowMaxText);
    const char* text = reinterpret_cast<const char*>(packed.data() + 2);
    const void* zero = std::memchr(text, 0, room);
    text_.assign(text, zero ? static_cast<const char*>(zero) - text : room);
    return true;
}

bool SfBDTextRow::Export(std::span<uint8_t> out, uint32_t* length) const {
    // Two key bytes plus the terminating zero: "abc" needs 6 bytes.
    const size_t size = text_.size() + 3;
    if (out.size() < size) return false;
    uint32_t keyLength = 0;
    if (!SfBDRecord::Export(out, &keyLength)) return false;
    std::memcpy(out.data() + 2, text_.data(), text_.size());
    out[2 + text_.size()] = 0;
    *length = uint32_t(size);
    return true;
}
