#pragma once
// The one way handlers read a received packet: a bounded view of its own bytes (the 13-bit
// length of its header, never more than its buffer holds, and never the slack behind it).
// Reads at absolute offsets are little-endian and need no alignment; a read that does not
// lie wholly inside the packet yields zero, and Has() tells beforehand. Variable parts are
// read through a cursor (ByteReader) with its sticky failure. Every text reader stops at
// the field's end, the packet's end or the first zero, whichever comes first, and returns
// a string of its own.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/io/ByteReader.h"
#include "common/string/MoString.h"

struct QePacket;

class QelPacketView {
public:
    // The 8-bit code pages of text fields.
    enum class CodePage { Ansi, Cp949 };

    QelPacketView(const uint8_t* data, size_t bufferSize);
    explicit QelPacketView(const QePacket& packet);

    const uint8_t* Data() const { return data_; }
    // The header word (0 when the buffer holds less than two bytes).
    uint16_t HeaderWord() const { return header_; }
    // The smaller of the header's 13-bit length and the buffer's size.
    size_t Length() const { return length_; }
    // The header word's top 3 bits.
    uint8_t Flags() const { return uint8_t(header_ >> 13); }
    uint8_t Category() const { return U8(2); }
    uint8_t SubId() const { return U8(3); }

    // True when `bytes` bytes at `offset` lie inside the packet.
    bool Has(size_t offset, size_t bytes) const { return offset <= length_ && bytes <= length_ - offset; }

    uint8_t U8(size_t offset) const { return At<uint8_t>(offset); }
    uint16_t U16(size_t offset) const { return At<uint16_t>(offset); }
    uint32_t U32(size_t offset) const { return At<uint32_t>(offset); }
    uint64_t U64(size_t offset) const { return At<uint64_t>(offset); }
    int8_t I8(size_t offset) const { return At<int8_t>(offset); }
    int16_t I16(size_t offset) const { return At<int16_t>(offset); }
    int32_t I32(size_t offset) const { return At<int32_t>(offset); }
    int64_t I64(size_t offset) const { return At<int64_t>(offset); }
    float F32(size_t offset) const { return At<float>(offset); }
    double F64(size_t offset) const { return At<double>(offset); }

    // A cursor over the packet, at `offset` (failed when the offset lies past the end).
    ByteReader Cursor(size_t offset = 4) const;

    // A zero-terminated UTF-16 field of `units` characters at `offset`.
    MoString Utf16Field(size_t offset, size_t units) const;
    // A u16 character count at `offset` and that many UTF-16 characters after it, of which
    // at most `cap` are kept.
    MoString CountedUtf16(size_t offset, size_t cap) const;
    // UTF-16 characters from `offset` to the end of the packet.
    MoString Utf16ToEnd(size_t offset) const;
    // An 8-bit field of `bytes` bytes at `offset`, converted from the code page.
    MoString Text8Field(size_t offset, size_t bytes, CodePage codePage = CodePage::Ansi) const;

    // The same readers at a cursor, which moves past the whole field (and fails when the
    // field does not lie wholly inside the packet; the text then holds what was there).
    static MoString ReadUtf16Field(ByteReader& cursor, size_t units);
    static MoString ReadCountedUtf16(ByteReader& cursor, size_t cap);
    static MoString ReadUtf16ToEnd(ByteReader& cursor);
    static MoString ReadText8Field(ByteReader& cursor, size_t bytes, CodePage codePage = CodePage::Ansi);

private:
    template <class T>
    T At(size_t offset) const {
        T v{};
        if (Has(offset, sizeof(T))) std::memcpy(&v, data_ + offset, sizeof(T));
        return v;
    }

    const uint8_t* data_;
    size_t length_;
    uint16_t header_;
};
