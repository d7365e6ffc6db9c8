// The bounded readers of the appear records: each field only when all its bytes are there,
// the texts cut where the record ends.
#include "game/zone/QelAppearRecords.h"

#include <algorithm>

#include "common/io/ByteReader.h"

namespace {

// Each read starts a fresh reader at the record's start, so fields do not depend on read order. A
// seek past the end leaves out untouched, which stays zero after the record reset.
template <class T>
void At(std::span<const uint8_t> bytes, size_t offset, T& out) {
    ByteReader in(bytes);
    if (in.Seek(offset)) in.Whole(out);
}

// Each element has its own offset, so the array's fields need not be contiguous in the record.
template <class T, size_t N>
void At(std::span<const uint8_t> bytes, const size_t (&offsets)[N], std::array<T, N>& out) {
    for (size_t i = 0; i < N; ++i) At(bytes, offsets[i], out[i]);
}

// `units` UTF-16 units at `offset`, as many as the record holds; the read moves `offset`
// past the units the record says are there.
MoString Text(std::span<const uint8_t> bytes, size_t& offset, size_t units, size_t used) {
    MoString text;
    // Counts only the whole UTF-16 units left; an odd trailing byte is dropped. Example: 13 bytes
    // left give 6 units, and a claimed length of 10 then takes 6.
    const size_t there = offset < bytes.size() ? (bytes.size() - offset) / 2 : 0;
    const size_t take = std::min({units, used, there});
    for (size_t i = 0; i < take; ++i)
        text += char16_t(bytes[offset + 2 * i] | (bytes[offset + 2 * i + 1] << 8));
    // A text ends at its first zero unit.
    if (const size_t end = text.find(u'\0'); end != MoString::npos) text.resize(end);
    // The offset moves by the claimed length, not by the units taken, so the second text starts
    // where the record says even when the first was cut or capped at the limit.
    offset += 2 * units;
    return text;
}

// The header word, category and sub-id share offsets 0, 2 and 3 in every record type.
template <class R>
void Head(std::span<const uint8_t> bytes, R& r) {
    At(bytes, 0, r.header);
    At(bytes, 2, r.category);
    At(bytes, 3, r.subId);
}

}  // namespace

// The reset comes first, so a short packet leaves zeros, not values from an earlier read. Every
// fixed field that fits is read before the size check; a packet shorter than 103 bytes returns
// false with both texts empty.
bool QelPlayerAppearRecord::Read(std::span<const uint8_t> bytes) {
    *this = QelPlayerAppearRecord();
    Head(bytes, *this);
    At(bytes, 4, netKey);
    At(bytes, 12, cellX);
    At(bytes, 14, cellZ);
    At(bytes, 24, flags);
    At(bytes, 25, actionTime);
    At(bytes, 27, level);
    At(bytes, 28, partItem);
    At(bytes, 30, partRow1546);
    At(bytes, 32, partRow1536);
    static constexpr size_t kParts[6] = {34, 36, 38, 40, 42, 44};
    At(bytes, kParts, partItems);
    At(bytes, 46, partValue);
    At(bytes, 47, partSetValue);
    At(bytes, 48, flags48);
    At(bytes, 49, partData);
    static constexpr size_t kExtra[6] = {53, 55, 57, 59, 61, 63};
    At(bytes, kExtra, extraPartItems);
    At(bytes, 65, classValue);
    At(bytes, 67, nameColorIndex);
    At(bytes, 70, proto);
    At(bytes, 74, baseClass);
    At(bytes, 76, nameLength);
    At(bytes, 77, secondLength);
    At(bytes, 78, value78);
    At(bytes, 79, mark79);
    At(bytes, 83, mark83);
    At(bytes, 87, value87);
    At(bytes, 89, value89);
    At(bytes, 91, value91);
    At(bytes, 92, value92);
    static constexpr size_t kTitles[4] = {93, 95, 97, 99};
    At(bytes, kTitles, titles);
    At(bytes, 101, value101);
    At(bytes, 102, statueRank);
    if (bytes.size() < kFixedSize) return false;
    size_t at = kFixedSize;
    // The name and the second text follow the fixed part back to back, each cut to 39 units and to
    // the bytes present.
    name = Text(bytes, at, nameLength, kMaxNameUnits);
    secondText = Text(bytes, at, secondLength, kMaxNameUnits);
    return true;
}

// The NPC record has no texts, so the result only tells whether all 29 fixed bytes were present.
bool QelNpcAppearRecord::Read(std::span<const uint8_t> bytes) {
    *this = QelNpcAppearRecord();
    Head(bytes, *this);
    At(bytes, 4, netKey);
    At(bytes, 12, proto);
    At(bytes, 16, baseClass);
    At(bytes, 17, cellX);
    At(bytes, 19, cellZ);
    At(bytes, 21, formKey);
    At(bytes, 23, facing);
    At(bytes, 25, flags);
    At(bytes, 26, actionTime);
    At(bytes, 28, eliteFlags);
    return bytes.size() >= kFixedSize;
}

bool QelCharInfoRecord::Read(std::span<const uint8_t> bytes) {
    *this = QelCharInfoRecord();
    Head(bytes, *this);
    At(bytes, 4, proto);
    At(bytes, 8, baseClass);
    At(bytes, 10, nameLength);
    At(bytes, 11, secondLength);
    At(bytes, 12, value12);
    static constexpr size_t kTitles[4] = {27, 29, 31, 33};
    At(bytes, kTitles, titles);
    At(bytes, 35, value35);
    At(bytes, kPartOffsets, partItems);
    At(bytes, 39, weaponRow);
    At(bytes, 41, leftWeaponRow);
    static constexpr size_t kValues[12] = {61, 65, 69, 73, 77, 81, 85, 89, 93, 97, 101, 105};
    At(bytes, kValues, partValues);
    At(bytes, 109, value109);
    At(bytes, 110, leftHandFlag);
    At(bytes, 112, appearance);
    {
        ByteReader in(bytes);
        // The appearance blocks are copied only when the whole block fits; otherwise they stay
        // zero.
        if (in.Seek(116) && in.Has(appearanceBlock1.size())) in.Bytes(appearanceBlock1.data(), appearanceBlock1.size());
    }
    {
        ByteReader in(bytes);
        if (in.Seek(128) && in.Has(appearanceBlock2.size())) in.Bytes(appearanceBlock2.data(), appearanceBlock2.size());
    }
    if (bytes.size() < kFixedSize) return false;
    size_t at = kFixedSize;
    name = Text(bytes, at, nameLength, kMaxNameUnits);
    secondText = Text(bytes, at, secondLength, kMaxNameUnits);
    return true;
}

// 24 bytes cover the net key at 4, the direction at 18 and the clear key at 20; the cache refuses
// shorter packets.
bool QelCachedAppearHead::Read(std::span<const uint8_t> bytes) {
    *this = QelCachedAppearHead();
    Head(bytes, *this);
    At(bytes, 4, netKey);
    At(bytes, 18, direction);
    At(bytes, 20, clearKey);
    return bytes.size() >= kFixedSize;
}
