/*
 * Bounds every read of a received packet to the smaller of the length its header declares and the
 * buffer's size, and decodes its text fields. The constructor fixes that length once. Cursor hands
 * out a ByteReader limited to it, and the offset readers wrap the static cursor readers, which
 * share ReadUnits for UTF-16. Cursor readers fail the cursor when a field runs past the packet,
 * yet return the characters that were there.
 */
#include "game/network/QelPacketView.h"

#include <string>

#include "common/network/QePacket.h"

namespace {

// Up to `units` characters at the cursor, stopping at a zero; the cursor moves past the
// characters that lie in the packet.
MoString ReadUnits(ByteReader& cursor, size_t units) {
    MoString text;
    // A failed cursor reads nothing; the division drops an odd trailing byte.
    const size_t there = cursor.Ok() ? cursor.Remaining() / 2 : 0;
    const size_t n = units < there ? units : there;
    bool ended = false;
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = char16_t(cursor.U16());
        // Reading continues past a zero so the cursor passes the whole field: a 4-unit field
        // "ab\0x" yields "ab" and advances 8 bytes.
        if (c == 0) ended = true;
        if (!ended) text += c;
    }
    return text;
}

}  // namespace

QelPacketView::QelPacketView(const uint8_t* data, size_t bufferSize)
    : data_(data), length_(0), header_(0) {
    // Under two bytes the length stays 0, so every Has fails and every read yields zero.
    if (!data_ || bufferSize < 2) return;
    header_ = uint16_t(data_[0] | data_[1] << 8);
    const size_t declared = header_ & kQePacketLengthMask;
    // A header word of 0x2064 declares 100 bytes with flag bits 1; in an 80-byte buffer the length
    // is 80.
    length_ = declared < bufferSize ? declared : bufferSize;
}

QelPacketView::QelPacketView(const QePacket& packet) : QelPacketView(packet.Data(), packet.Size()) {}

ByteReader QelPacketView::Cursor(size_t offset) const {
    ByteReader r(data_, length_);
    r.Seek(offset);
    return r;
}

MoString QelPacketView::Utf16Field(size_t offset, size_t units) const {
    ByteReader r = Cursor(offset);
    return ReadUtf16Field(r, units);
}

MoString QelPacketView::CountedUtf16(size_t offset, size_t cap) const {
    ByteReader r = Cursor(offset);
    return ReadCountedUtf16(r, cap);
}

MoString QelPacketView::Utf16ToEnd(size_t offset) const {
    ByteReader r = Cursor(offset);
    return ReadUtf16ToEnd(r);
}

MoString QelPacketView::Text8Field(size_t offset, size_t bytes, CodePage codePage) const {
    ByteReader r = Cursor(offset);
    return ReadText8Field(r, bytes, codePage);
}

MoString QelPacketView::ReadUtf16Field(ByteReader& cursor, size_t units) {
    // Checked before reading, because ReadUnits moves the cursor.
    const bool whole = cursor.Ok() && units <= cursor.Remaining() / 2;
    MoString text = ReadUnits(cursor, units);
    if (!whole) cursor.Fail();
    return text;
}

MoString QelPacketView::ReadCountedUtf16(ByteReader& cursor, size_t cap) {
    const uint16_t count = cursor.U16();
    // A count that cannot be read gives an empty string.
    if (!cursor.Ok()) return MoString();
    const bool whole = count <= cursor.Remaining() / 2;
    MoString text = ReadUnits(cursor, count);
    // The cap is applied after reading, so the cursor still passes all counted characters.
    if (text.size() > cap) text.resize(cap);
    if (!whole) cursor.Fail();
    return text;
}

MoString QelPacketView::ReadUtf16ToEnd(ByteReader& cursor) {
    if (!cursor.Ok()) return MoString();
    MoString text = ReadUnits(cursor, cursor.Remaining() / 2);
    // An odd byte at the end belongs to no character.
    cursor.Skip(cursor.Remaining());
    return text;
}

MoString QelPacketView::ReadText8Field(ByteReader& cursor, size_t bytes, CodePage codePage) {
    const bool whole = cursor.Ok() && bytes <= cursor.Remaining();
    // A short field takes what remains and then fails the cursor.
    const size_t n = !cursor.Ok() ? 0 : whole ? bytes : cursor.Remaining();
    std::span<const uint8_t> field = cursor.Span(n);
    size_t used = 0;
    while (used < field.size() && field[used] != 0) ++used;
    const std::string narrow(reinterpret_cast<const char*>(field.data()), used);
    if (!whole) cursor.Fail();
    return codePage == CodePage::Cp949 ? Cp949ToWide(narrow.c_str()) : AnsiToWide(narrow.c_str());
}
