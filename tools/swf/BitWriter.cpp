/*
 * Implements the bit writer. Bit fields collect most significant bit first in a one-byte
 * accumulator, which goes to the byte writer each time eight bits fill it. Every byte-level or
 * string write first flushes any partial byte, padded with zeros. Bad widths or lengths are
 * recorded as a failure and skip that write.
 */
#include "swf/BitWriter.h"

#include <cstring>

namespace swf {

int UnsignedBits(uint32_t v) {
    int n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

int SignedBits(int32_t v) {
    if (v == 0) return 0;
    // One sign bit plus the magnitude bits of the value or of its complement.
    const uint32_t m = v < 0 ? ~uint32_t(v) : uint32_t(v);
    // Examples: 1 needs one magnitude bit plus sign, giving 2. For -1 the complement is 0, giving
    // 1. For -4 the complement is 3, giving 2 + 1 = 3, and in three bits -4 is 100.
    return UnsignedBits(m) + 1;
}

void BitWriter::UB(int n, uint32_t v) {
    if (n < 0 || n > 32) {
        Fail("bit field width " + std::to_string(n) + " out of range");
        return;
    }
    for (int i = n - 1; i >= 0; --i) {
        // Bit i of v lands at position 7 - pending_. With pending_ = 3, writing v = 0b10 in two
        // bits sets bit 4 and leaves bit 3 clear. Bits of v above n are not written.
        acc_ = uint8_t(acc_ | (((v >> i) & 1u) << (7 - pending_)));
        if (++pending_ == 8) {
            out_.U8(acc_);
            acc_ = 0;
            pending_ = 0;
        }
    }
}

// Only the low n bits of the two's-complement pattern are written, so n must come from SignedBits
// or larger.
void BitWriter::SB(int n, int32_t v) { UB(n, uint32_t(v)); }

void BitWriter::Align() {
    if (pending_) {
        out_.U8(acc_);
        acc_ = 0;
        pending_ = 0;
    }
}

void BitWriter::U8(uint8_t v) {
    Align();
    out_.U8(v);
}
void BitWriter::U16(uint16_t v) {
    Align();
    out_.U16(v);
}
void BitWriter::U32(uint32_t v) {
    Align();
    out_.U32(v);
}
void BitWriter::F32(float v) {
    Align();
    out_.F32(v);
}
void BitWriter::Raw(std::span<const uint8_t> bytes) {
    Align();
    out_.Raw(bytes);
}
void BitWriter::Raw(std::string_view bytes) {
    Align();
    out_.Raw(bytes.data(), bytes.size());
}

void BitWriter::String(std::string_view s, bool terminate) {
    Raw(s);
    // The terminator goes straight to the byte writer, because Raw has already aligned.
    if (terminate) out_.U8(0);
}

void BitWriter::LengthString(std::string_view s) {
    if (s.size() > 255) {
        Fail("string of " + std::to_string(s.size()) + " bytes does not fit an 8-bit length");
        return;
    }
    U8(uint8_t(s.size()));
    Raw(s);
}

std::vector<uint8_t> BitWriter::Take() {
    Align();
    return out_.Take();
}

}  // namespace swf
