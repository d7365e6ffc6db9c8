#pragma once
// The compact font block: its byte store (4096-byte pages, so that it grows without
// copying) and the variable-length integers and edge records it is written in.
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

class GmvCompactBytes {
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
    bool ReadU8(size_t at, uint8_t* out) const;
    bool ReadU16(size_t at, uint16_t* out) const;
    bool ReadU32(size_t at, uint32_t* out) const;
    // Each answers the bytes read, 0 when the value runs past the block.
    unsigned ReadSI15(size_t at, int32_t* out) const { return Read15(at, true, out); }
    unsigned ReadUI15(size_t at, uint32_t* out) const {
        int32_t v = 0;
        const unsigned n = Read15(at, false, &v);
        *out = uint32_t(v);
        return n;
    }
    unsigned ReadUI30(size_t at, uint32_t* out) const;
    // Copies the edge record at `at` (its first byte and the bytes its code takes); the
    // count, 0 when it runs past the block.
    unsigned ReadEdge(size_t at, uint8_t out[10]) const;

private:
    unsigned Read15(size_t at, bool isSigned, int32_t* out) const;

    GmvArrayStorage<uint8_t*> pages_;
    size_t size_ = 0;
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
// Decodes the edge at `at`; the bytes read, 0 when it runs past the block.
unsigned Gmv_ReadCompactEdge(const GmvCompactBytes& bytes, size_t at, GmvCompactEdge* out);
// Encodes an edge with the smallest code that holds its values (a line with dx 0 as
// vertical, with dy 0 as horizontal); the byte count, 0 when a value needs more than the
// widest code has.
unsigned Gmv_EncodeCompactEdge(const GmvCompactEdge& edge, uint8_t out[10]);

// Walks the contours of one glyph outline. Each contour is a start point and its edges,
// stored after it or, when contours repeat, as a list elsewhere in the block that several
// contours share; every position is checked against the block.
class GmvCompactPathCursor {
public:
    // `at`: the outline's contour count (after its four bounds).
    GmvCompactPathCursor(const GmvCompactBytes& bytes, size_t at);
    // The next contour: 0 when none remains or its record runs past the block, else the
    // bytes of its start point and edge descriptor. The next contour follows the edges of
    // an inline one, so those must have been read with NextEdge first.
    unsigned NextPath();
    // The next edge of the contour; 0 when none remains or it runs past the block.
    unsigned NextEdge(GmvCompactEdge* out);

    int32_t StartX = 0, StartY = 0;
    size_t EdgeAt = 0;
    uint32_t EdgeCount = 0;
    bool Inline = false;

private:
    const GmvCompactBytes& bytes_;
    size_t at_;
    uint32_t pathsLeft_ = 0;
    uint32_t edgesLeft_ = 0;
};

// The glyph-table record of a character code in a table of `count` 8-byte records sorted by
// code, starting at `tableAt`; -1 when absent.
int Gmv_FindCompactCode(const GmvCompactBytes& bytes, size_t tableAt, uint32_t count, uint32_t code);
