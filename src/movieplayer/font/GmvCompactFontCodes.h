#pragma once
// The compact font block: its byte store (4096-byte pages, so that it grows without
// copying, or one flat buffer that holds a finished block) and the variable-length integers
// and edge records it is written in.
//
//   SI15  one byte v*2 for -64..63, else (v*2+1) & 255 and v >> 7 (arithmetic);
//   UI15  the same, unsigned, up to 32767;
//   UI30  v*4 plus the count of further bytes (0..3) in the low two bits, little-endian;
//   edge  a little-endian bit string: the edge code in bits 0-3, then its values, all of
//         one width, in two's complement.
//
// Every read takes a byte position and checks it against the store's size: a read that
// would leave the block answers false and reads nothing.
#include <cstddef>
#include <cstdint>

#include "movieplayer/kernel/GmvArrayStorage.h"

// The reads of the block's codes over a store that answers Has(at, count) and At(i): the
// paged store, or one flat buffer of the block.
template <class Store>
class GmvCompactReads {
public:
    bool ReadU8(size_t at, uint8_t* out) const {
        if (!S().Has(at, 1)) return false;
        *out = S().At(at);
        return true;
    }
    bool ReadU16(size_t at, uint16_t* out) const {
        if (!S().Has(at, 2)) return false;
        *out = uint16_t(S().At(at) | S().At(at + 1) << 8);
        return true;
    }
    bool ReadU32(size_t at, uint32_t* out) const {
        if (!S().Has(at, 4)) return false;
        *out = uint32_t(S().At(at)) | uint32_t(S().At(at + 1)) << 8 | uint32_t(S().At(at + 2)) << 16 |
               uint32_t(S().At(at + 3)) << 24;
        return true;
    }
    // Each answers the bytes read, 0 when the value runs past the block.
    unsigned ReadSI15(size_t at, int32_t* out) const { return Read15(at, true, out); }
    unsigned ReadUI15(size_t at, uint32_t* out) const {
        int32_t v = 0;
        const unsigned n = Read15(at, false, &v);
        *out = uint32_t(v);
        return n;
    }
    unsigned ReadUI30(size_t at, uint32_t* out) const {
        if (!S().Has(at, 1)) return 0;
        const uint8_t b = S().At(at);
        const unsigned more = b & 3;
        if (!S().Has(at, 1 + size_t(more))) return 0;
        uint32_t v = 0;
        for (unsigned i = 0; i < more; ++i) v |= uint32_t(S().At(at + 1 + i)) << (8 * i);
        *out = v << 6 | (b >> 2);
        return 1 + more;
    }
    // Copies the edge record at `at` (its first byte and the bytes its code takes); the
    // count, 0 when it runs past the block.
    unsigned ReadEdge(size_t at, uint8_t out[10]) const;

private:
    const Store& S() const { return static_cast<const Store&>(*this); }
    unsigned Read15(size_t at, bool isSigned, int32_t* out) const {
        if (!S().Has(at, 1)) return 0;
        const uint8_t b = S().At(at);
        if (!(b & 1)) {
            *out = isSigned ? int8_t(b) >> 1 : b >> 1;
            return 1;
        }
        if (!S().Has(at, 2)) return 0;
        const int32_t high = isSigned ? int32_t(int8_t(S().At(at + 1))) : int32_t(S().At(at + 1));
        *out = int32_t(uint32_t(high) << 7) | (b >> 1);
        return 2;
    }
};

class GmvCompactBytes : public GmvCompactReads<GmvCompactBytes> {
public:
    static constexpr uint32_t kPageSize = 4096;

    GmvCompactBytes() = default;
    GmvCompactBytes(const GmvCompactBytes&) = delete;
    GmvCompactBytes& operator=(const GmvCompactBytes&) = delete;
    ~GmvCompactBytes() { Clear(); }

    size_t Size() const { return size_; }
    uint8_t At(size_t i) const { return pages_[i / kPageSize][i % kPageSize]; }
    void Set(size_t i, uint8_t v) { pages_[i / kPageSize][i % kPageSize] = v; }
    bool Append(uint8_t v);
    bool Append(const uint8_t* bytes, size_t count);
    // Cuts the store back to `size` bytes (pages stay for reuse).
    void Truncate(size_t size) {
        if (size < size_) size_ = size;
    }
    void Clear();
    // Takes over another store's pages.
    void TakeFrom(GmvCompactBytes* other);

    bool Has(size_t at, size_t count) const { return at <= size_ && count <= size_ - at; }

private:
    GmvArrayStorage<uint8_t*> pages_;
    size_t size_ = 0;
};

// A block held in one flat buffer (not owned), read like the paged store.
class GmvCompactFlatBytes : public GmvCompactReads<GmvCompactFlatBytes> {
public:
    GmvCompactFlatBytes(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}
    size_t Size() const { return size_; }
    uint8_t At(size_t i) const { return data_[i]; }
    bool Has(size_t at, size_t count) const { return at <= size_ && count <= size_ - at; }

private:
    const uint8_t* data_;
    size_t size_;
};

// Appends a value; false (nothing written) when the value is outside the encoding's range.
bool Gmv_WriteSI15(GmvCompactBytes* out, int32_t v);
bool Gmv_WriteUI15(GmvCompactBytes* out, uint32_t v);
bool Gmv_WriteUI30(GmvCompactBytes* out, uint32_t v);

// The bytes of an edge record of each code (the first byte included).
inline constexpr uint8_t kGmvEdgeSizes[16] = {2, 3, 2, 3, 2, 3, 4, 5, 3, 4, 5, 6, 7, 8, 9, 10};
// The width of an edge code's values.
inline constexpr uint8_t kGmvEdgeBits[16] = {12, 20, 12, 20, 6, 10, 14, 18, 5, 7, 9, 11, 13, 15, 17, 19};

// One decoded edge: a line by (Dx, Dy), or a curve whose control point is the current point
// plus (Dx, Dy) and whose end is the control point plus (Ax, Ay).
struct GmvCompactEdge {
    bool Curve = false;
    int32_t Dx = 0, Dy = 0, Ax = 0, Ay = 0;
};
// Decodes an edge record whose bytes ReadEdge copied.
void Gmv_DecodeCompactEdge(const uint8_t raw[10], GmvCompactEdge* out);
// Decodes the edge at `at`; the bytes read, 0 when it runs past the block.
template <class Store>
unsigned Gmv_ReadCompactEdge(const GmvCompactReads<Store>& bytes, size_t at, GmvCompactEdge* out) {
    uint8_t raw[10];
    const unsigned size = bytes.ReadEdge(at, raw);
    if (size) Gmv_DecodeCompactEdge(raw, out);
    return size;
}

template <class Store>
unsigned GmvCompactReads<Store>::ReadEdge(size_t at, uint8_t out[10]) const {
    if (!S().Has(at, 1)) return 0;
    const unsigned size = kGmvEdgeSizes[S().At(at) & 0xF];
    if (!S().Has(at, size)) return 0;
    for (unsigned i = 0; i < size; ++i) out[i] = S().At(at + i);
    return size;
}
// Encodes an edge with the smallest code that holds its values (a line with dx 0 as
// vertical, with dy 0 as horizontal); the byte count, 0 when a value needs more than the
// widest code has.
unsigned Gmv_EncodeCompactEdge(const GmvCompactEdge& edge, uint8_t out[10]);

// Walks the contours of one glyph outline. Each contour is a start point and its edges,
// stored after it or, when contours repeat, as a list elsewhere in the block that several
// contours share; every position is checked against the block.
template <class Store>
class GmvCompactPathCursorOf {
public:
    // `at`: the outline's contour count (after its four bounds).
    GmvCompactPathCursorOf(const Store& bytes, size_t at) : bytes_(bytes), at_(at) {
        uint32_t count = 0;
        const unsigned n = bytes_.ReadUI15(at_, &count);
        at_ += n;
        pathsLeft_ = n ? count : 0;
    }
    // The next contour: 0 when none remains or its record runs past the block, else the
    // bytes of its start point and edge descriptor. The next contour follows the edges of
    // an inline one, so those must have been read with NextEdge first.
    unsigned NextPath();
    // The next edge of the contour; 0 when none remains or it runs past the block.
    unsigned NextEdge(GmvCompactEdge* out) {
        const unsigned n = edgesLeft_ ? Gmv_ReadCompactEdge(bytes_, EdgeAt, out) : 0;
        if (!n) {
            if (edgesLeft_) pathsLeft_ = 0;
            edgesLeft_ = 0;
            return 0;
        }
        EdgeAt += n;
        --edgesLeft_;
        return n;
    }

    int32_t StartX = 0, StartY = 0;
    size_t EdgeAt = 0;
    uint32_t EdgeCount = 0;
    bool Inline = false;

private:
    const Store& bytes_;
    size_t at_;
    uint32_t pathsLeft_ = 0;
    uint32_t edgesLeft_ = 0;
};

template <class Store>
unsigned GmvCompactPathCursorOf<Store>::NextPath() {
    if (pathsLeft_ == 0) return 0;
    if (Inline) at_ = EdgeAt;
    uint32_t descriptor = 0;
    const unsigned nx = bytes_.ReadSI15(at_, &StartX);
    const unsigned ny = nx ? bytes_.ReadSI15(at_ + nx, &StartY) : 0;
    const unsigned nd = ny ? bytes_.ReadUI30(at_ + nx + ny, &descriptor) : 0;
    if (!nd) {
        pathsLeft_ = 0;
        return 0;
    }
    --pathsLeft_;
    at_ += nx + ny + nd;
    EdgeAt = at_;
    Inline = true;
    uint32_t edges = descriptor >> 1;
    if (descriptor & 1) {
        // A shared list holds its own count, doubled; an odd one would point on again.
        uint32_t shared = 0;
        const unsigned ns = bytes_.ReadUI30(descriptor >> 1, &shared);
        if (!ns || (shared & 1)) {
            pathsLeft_ = 0;
            return 0;
        }
        EdgeAt = (descriptor >> 1) + ns;
        Inline = false;
        edges = shared >> 1;
    }
    // Every edge takes two bytes at least.
    if (EdgeAt > bytes_.Size() || edges > (bytes_.Size() - EdgeAt) / 2) {
        pathsLeft_ = 0;
        return 0;
    }
    EdgeCount = edgesLeft_ = edges;
    return nx + ny + nd;
}

using GmvCompactPathCursor = GmvCompactPathCursorOf<GmvCompactBytes>;
using GmvCompactFlatPathCursor = GmvCompactPathCursorOf<GmvCompactFlatBytes>;

