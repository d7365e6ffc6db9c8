/*
 * Writes the block's variable-length integers into a byte store that grows one 4096-byte page at a
 * time, and packs and unpacks edge records. Append allocates a page only when the size reaches the
 * capacity of the pages held, so bytes cut off by Truncate reuse their page. Encoding picks the
 * narrowest edge code that holds every value. Decoding takes the code from the low four bits of
 * the first byte and sign-extends each value of that code's width.
 */
#include "movieplayer/font/GmvCompactFontCodes.h"

#include "movieplayer/kernel/GMemoryHeap.h"

bool GmvCompactBytes::Append(uint8_t v) {
    // The store is full exactly when size_ equals the page count times 4096; after Truncate it is
    // below that, and the held page is written again.
    if (size_ == pages_.GetSize() * kPageSize) {
        auto* page = static_cast<uint8_t*>(GMemoryHeap::GetGlobalHeap()->Alloc(kPageSize));
        if (!page) return false;
        // The list could not take the page, so nothing else refers to it and it is freed here.
        if (!pages_.PushBack(page)) {
            GMemoryHeap::FreeBlock(page);
            return false;
        }
    }
    Set(size_++, v);
    return true;
}

bool GmvCompactBytes::Append(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (!Append(bytes[i])) return false;
    return true;
}

void GmvCompactBytes::Clear() {
    for (size_t i = 0; i < pages_.GetSize(); ++i) GMemoryHeap::FreeBlock(pages_[i]);
    pages_.Clear();
    size_ = 0;
}

void GmvCompactBytes::TakeFrom(GmvCompactBytes* other) {
    if (other == this) return;
    Clear();
    for (size_t i = 0; i < other->pages_.GetSize(); ++i) pages_.PushBack(other->pages_[i]);
    // A page the list could not take is still the other's to free.
    if (pages_.GetSize() != other->pages_.GetSize()) {
        pages_.Clear();
        return;
    }
    size_ = other->size_;
    other->pages_.Clear();
    other->size_ = 0;
}

bool Gmv_WriteSI15(GmvCompactBytes* out, int32_t v) {
    if (v < -16384 || v > 16383) return false;
    // For example, -3 becomes the single byte 0xFA, whose low bit 0 marks one byte. 200 becomes
    // 145 (its low seven bits doubled, plus the marker 1) and then 1; the reader adds 1 << 7 to
    // 145 >> 1 = 72.
    if (v >= -64 && v < 64) return out->Append(uint8_t(v * 2));
    return out->Append(uint8_t((v * 2 + 1) & 0xFF)) && out->Append(uint8_t(v >> 7));
}

bool Gmv_WriteUI15(GmvCompactBytes* out, uint32_t v) {
    if (v > 32767) return false;
    if (v < 128) return out->Append(uint8_t(v * 2));
    return out->Append(uint8_t((v * 2 + 1) & 0xFF)) && out->Append(uint8_t(v >> 7));
}

bool Gmv_WriteUI30(GmvCompactBytes* out, uint32_t v) {
    if (v >= (1u << 30)) return false;
    // The low two bits count the further bytes. For v = 100, more is 1, the first byte is (400 |
    // 1) & 255 = 145, and the second is 100 >> 6 = 1.
    const unsigned more = v < 64 ? 0 : v < 0x4000 ? 1 : v < 0x400000 ? 2 : 3;
    if (!out->Append(uint8_t(((v << 2) | more) & 0xFF))) return false;
    for (unsigned i = 0; i < more; ++i)
        if (!out->Append(uint8_t(v >> (6 + 8 * i)))) return false;
    return true;
}

namespace {

// For bits = 6 and v = 0x3F, sign is 32, v ^ 32 = 31, and 31 - 32 = -1.
int32_t SignExtend(uint32_t v, unsigned bits) {
    const uint32_t sign = uint32_t(1) << (bits - 1);
    v &= (uint32_t(1) << bits) - 1;
    return int32_t(v ^ sign) - int32_t(sign);
}

// Edge records run up to 80 bits: their fields are read and written bit by bit position.
uint32_t GetBits(const uint8_t* bytes, unsigned first, unsigned count) {
    uint32_t v = 0;
    for (unsigned i = 0; i < count; ++i) v |= uint32_t((bytes[(first + i) / 8] >> ((first + i) % 8)) & 1) << i;
    return v;
}

// Only sets bits, so the buffer must be zeroed first; bits of v above count are dropped, which
// stores a negative value as its low two's complement bits.
void PutBits(uint8_t* bytes, unsigned first, unsigned count, uint32_t v) {
    for (unsigned i = 0; i < count; ++i)
        if ((v >> i) & 1) bytes[(first + i) / 8] |= uint8_t(1 << ((first + i) % 8));
}

bool Fits(int32_t v, unsigned bits) {
    const int32_t limit = int32_t(1) << (bits - 1);
    return v >= -limit && v < limit;
}

}  // namespace

void Gmv_DecodeCompactEdge(const uint8_t raw[10], GmvCompactEdge* out) {
    // Codes 0-1 hold Dx, 2-3 hold Dy, 4-7 hold Dx then Dy, and 8-15 hold a curve's four values;
    // the values start at bit 4, each n bits wide.
    const unsigned code = raw[0] & 0xF;
    const unsigned n = kGmvEdgeBits[code];
    auto value = [&](unsigned k) { return SignExtend(GetBits(raw, 4 + n * k, n), n); };
    *out = GmvCompactEdge{};
    if (code < 2) {
        out->Dx = value(0);
    } else if (code < 4) {
        out->Dy = value(0);
    } else if (code < 8) {
        out->Dx = value(0);
        out->Dy = value(1);
    } else {
        out->Curve = true;
        out->Dx = value(0);
        out->Dy = value(1);
        out->Ax = value(2);
        out->Ay = value(3);
    }
}

unsigned Gmv_EncodeCompactEdge(const GmvCompactEdge& e, uint8_t out[10]) {
    int32_t values[4];
    unsigned count = 0, code = 0;
    // Tries the codes of the edge's kind in turn, narrowest first (widths rise within each range),
    // and answers the first that holds every value, or -1.
    auto pick = [&](unsigned first, unsigned last) {
        for (unsigned c = first; c <= last; ++c) {
            bool ok = true;
            for (unsigned i = 0; i < count; ++i) ok = ok && Fits(values[i], kGmvEdgeBits[c]);
            if (ok) return int(c);
        }
        return -1;
    };
    int chosen;
    if (e.Curve) {
        values[0] = e.Dx;
        values[1] = e.Dy;
        values[2] = e.Ax;
        values[3] = e.Ay;
        count = 4;
        chosen = pick(8, 15);
    } else if (e.Dy == 0) {
        values[0] = e.Dx;
        count = 1;
        chosen = pick(0, 1);
    } else if (e.Dx == 0) {
        values[0] = e.Dy;
        count = 1;
        chosen = pick(2, 3);
    } else {
        // For example, a line of (3, -5) fits code 4 (6 bits, -32..31), which takes 4 + 12 = 16
        // bits, two bytes.
        values[0] = e.Dx;
        values[1] = e.Dy;
        count = 2;
        chosen = pick(4, 7);
    }
    if (chosen < 0) return 0;
    code = unsigned(chosen);
    const unsigned n = kGmvEdgeBits[code];
    const unsigned size = kGmvEdgeSizes[code];
    // PutBits only sets bits, so the record's bytes are zeroed first; the code fills the low
    // nibble of the first byte.
    for (unsigned i = 0; i < size; ++i) out[i] = 0;
    out[0] = uint8_t(code);
    for (unsigned i = 0; i < count; ++i) PutBits(out, 4 + n * i, n, uint32_t(values[i]));
    return size;
}
