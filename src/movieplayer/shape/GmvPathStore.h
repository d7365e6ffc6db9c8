#pragma once
// Packed path records: the outline store of shapes built at run time (drawings, glyphs of
// system fonts, image rectangles). One record per path holds its three style indices, its
// start point and its edges as integer deltas in the smallest of a few layouts; records go
// into a linked list of blocks owned by the shape and are walked back by the readers below.
//
// Record forms (first byte):
//   0x00                group marker, one byte;
//   bit 0 set           short form: bits 1-2 edge count - 1, bits 3-6 curve flags, 8-bit
//                       styles, 16-bit coordinates from the first even address 4 bytes on;
//   otherwise           long form: bits 1-2 style size code (1, 2, 4 bytes), bit 3 32-bit
//                       coordinates, bits 4-7 edge count 1..15 (else a count field), and a
//                       curve mask word before every 16 (32) edges.
#include <cstddef>
#include <cstdint>

#include "movieplayer/kernel/GRefCount.h"

class GmvFlattenedShape;
class GmvLogSink;

// The memory behind one shape's records. A block is a header (next block, length) and its
// data; a record never spans two blocks.
class GmvLinkedBlockList {
public:
    // Next pointer and 32-bit length, padded so that the data start suits every record field.
    static constexpr uint32_t kHeaderSize = 16;

    explicit GmvLinkedBlockList(uint32_t blockSize) : blockSize_(blockSize) {}
    GmvLinkedBlockList(const GmvLinkedBlockList&) = delete;
    GmvLinkedBlockList& operator=(const GmvLinkedBlockList&) = delete;
    ~GmvLinkedBlockList() { Clear(); }

    // `want` bytes from the current block when it has them, else `minimum` bytes from a new
    // block of max(block size, minimum); null when the block cannot be had.
    uint8_t* Alloc(uint32_t want, uint32_t minimum);
    // Header byte, three style fields of `styleSize` and `payload` coordinate bytes, with the
    // record format's alignment padding.
    uint8_t* AllocPathRecord(uint32_t payload, uint32_t styleSize, uint32_t coordSize);
    // Gives the tail of the last allocation back to the current block.
    void ShrinkLast(uint8_t* p, uint32_t oldSize, uint32_t newSize);
    void Clear();

    bool IsEmpty() const { return first_ == nullptr; }
    uint8_t* GetFirstBlock() const { return first_; }
    uint32_t GetBlockSize() const { return blockSize_; }
    void SetBlockSize(uint32_t size) { blockSize_ = size; }
    size_t GetBlockCount() const;

    // Block header access for the walkers.
    static uint8_t* NextBlock(const uint8_t* block);
    static uint32_t BlockLength(const uint8_t* block);
    static uint8_t* BlockData(uint8_t* block) { return block + kHeaderSize; }

private:
    uint8_t* first_ = nullptr;
    uint8_t* current_ = nullptr;
    uint32_t free_ = 0;
    uint32_t blockSize_;
};

// Where a shape's records start and how many there are.
struct GmvPathListInfo {
    uint8_t* FirstRecord = nullptr;
    uint32_t RecordCount = 0;  // paths and group markers
    uint32_t MarkerCount = 0;
    uint32_t FirstOffset = 0;  // from the start of its block, header included
};

// The signed bit width of values: significant bits of the OR of the doubled magnitudes.
unsigned Gmv_SignedBitWidth(const int32_t* values, size_t count);

// The path being built.
class GmvPathPacker {
public:
    struct Edge {
        int32_t Cx, Cy, Ax, Ay;
        uint8_t Straight;
    };

    GmvPathPacker() = default;
    GmvPathPacker(const GmvPathPacker&) = delete;
    GmvPathPacker& operator=(const GmvPathPacker&) = delete;
    ~GmvPathPacker() { GMemoryHeap::FreeBlock(edges_); }

    void Reset();
    // As Reset, and the edge array is given up.
    void Clear();
    void MoveTo(int32_t x, int32_t y, unsigned bitWidth = 0);
    void LineToRel(int32_t dx, int32_t dy, unsigned bitWidth = 0);
    void CurveToRel(int32_t cdx, int32_t cdy, int32_t adx, int32_t ady, unsigned bitWidth = 0);
    void LineToAbs(int32_t x, int32_t y);
    void CurveToAbs(int32_t cx, int32_t cy, int32_t ax, int32_t ay);
    void ClosePath();
    // Writes the path (or a group marker while the flag is set) as one record. False, with an
    // error on `log` when one is given, when the block cannot be had or the edge array could
    // not grow: nothing is written then, so the list keeps only whole records.
    bool PackPath(GmvLinkedBlockList* blocks, GmvPathListInfo* info, GmvLogSink* log = nullptr);

    int32_t Fill0 = 0, Fill1 = 0, Line = 0;
    uint8_t GroupMarker = 0;

    uint32_t GetEdgeCount() const { return edgeCount_; }
    uint32_t GetCurveCount() const { return curveCount_; }
    unsigned GetBitWidth() const { return bitWidth_; }
    int32_t GetCurrentX() const { return x_; }
    int32_t GetCurrentY() const { return y_; }

private:
    void Widen(const int32_t* values, size_t count, unsigned given);
    Edge* NewEdge();

    int32_t startX_ = 0, startY_ = 0, x_ = 0, y_ = 0;
    Edge* edges_ = nullptr;
    uint32_t edgeCapacity_ = 0;
    uint32_t edgeCount_ = 0, curveCount_ = 0, straightCount_ = 0;
    unsigned bitWidth_ = 0;
    bool edgeFailed_ = false;
};

// Walks the records of one shape.
class GmvPathRecordWalker {
public:
    void Init(const GmvPathListInfo& info, float scale);

    bool IsDone() const { return visited_ >= count_ || !record_; }
    bool IsMarker() const { return record_ && record_[0] == 0; }
    const uint8_t* GetRecord() const { return record_; }
    void GetStyles(uint32_t* fill0, uint32_t* fill1, uint32_t* line) const;
    // Continues at `end` (the byte after the current record).
    void NextRecord(const uint8_t* end);
    void SkipRecord();
    // Skips a group marker, if one stands here, then one record.
    void SkipMarkersAndRecord();
    void AddPathTo(GmvFlattenedShape* out);
    float GetScale() const { return scale_; }
    uint32_t GetVisited() const { return visited_; }

private:
    const uint8_t* record_ = nullptr;
    uint8_t* block_ = nullptr;
    uint32_t count_ = 0;
    uint32_t visited_ = 0;
    float scale_ = 1.0f;
};

// One edge in absolute, scaled coordinates.
struct GmvPathEdge {
    float Cx, Cy, Ax, Ay;
    bool Curve;
};

// Decodes the edges of the walker's current record.
class GmvPackedEdgeReader {
public:
    // Decodes the header of the walker's current record (which must not be a marker).
    void Init(const GmvPathRecordWalker& walker);
    bool HasEdge() const { return index_ < count_; }
    uint32_t GetIndex() const { return index_; }
    uint32_t GetEdgeCount() const { return count_; }
    float GetStartX() const { return float(startX_) * scale_; }
    float GetStartY() const { return float(startY_) * scale_; }
    // With `wantControl` a straight edge comes back as a curve through its midpoint.
    void ReadEdge(GmvPathEdge* out, bool wantControl);
    // Raw deltas; the word count (2 straight, 4 curve).
    unsigned ReadEdgeRaw(int32_t out[4]);
    // The byte after the record (valid once every edge was read, or at once via Skip).
    const uint8_t* SkipRest();
    static uint32_t StyleSize(uint8_t header);

private:
    int32_t Coord();
    bool NextIsCurve();

    const uint8_t* p_ = nullptr;
    uint32_t count_ = 0, index_ = 0;
    uint32_t coordSize_ = 2;
    uint32_t runLength_ = 16;
    uint32_t mask_ = 0;
    uint32_t maskLeft_ = 0;
    bool shortForm_ = false;
    int32_t startX_ = 0, startY_ = 0, x_ = 0, y_ = 0;
    float scale_ = 1.0f;
};

// An element of a path walk: a path start (kind 0) with its point and 1-based styles as
// stored, an edge (3), an end of path (2), the end of the shape (4).
struct GmvPathElement {
    enum Kind : int32_t { Kind_Start = 0, Kind_EndPath = 2, Kind_Edge = 3, Kind_EndShape = 4 };
    int32_t Type = Kind_EndShape;
    float Cx = 0, Cy = 0, Ax = 0, Ay = 0;  // path start: (Cx, Cy) is the point
    int32_t Fill0 = 0, Fill1 = 0, Line = 0;
    int32_t Curve = 0;

    static GmvPathElement Start(float x, float y, int32_t fill0, int32_t fill1, int32_t line) {
        GmvPathElement e;
        e.Type = Kind_Start;
        e.Cx = x;
        e.Cy = y;
        e.Fill0 = fill0;
        e.Fill1 = fill1;
        e.Line = line;
        return e;
    }
    static GmvPathElement Edge(const GmvPathEdge& edge) {
        GmvPathElement e;
        e.Type = Kind_Edge;
        e.Cx = edge.Cx;
        e.Cy = edge.Cy;
        e.Ax = edge.Ax;
        e.Ay = edge.Ay;
        e.Curve = edge.Curve ? 1 : 0;
        return e;
    }
    static GmvPathElement Of(int32_t type) {
        GmvPathElement e;
        e.Type = type;
        return e;
    }
};

// Hands out a shape's elements one at a time. The kinds of store give the next edge and
// the next path start; the element protocol is the same for both.
class GmvPathIterator : public GRefCountNTSImpl {
public:
    // True while elements remain (the end of shape is the last one handed out).
    virtual bool Next(GmvPathElement* out);

protected:
    // The current path's next edge; false when it has none left (the walk then moves past it).
    virtual bool NextEdge(GmvPathEdge* e) = 0;
    // The next path start, or the end of shape, into the current element.
    virtual void PrepareStart() = 0;

    GmvPathElement current_;
    bool done_ = false;
};

class GmvPackedPathIterator : public GmvPathIterator {
public:
    GmvPackedPathIterator(const GmvPathListInfo& info, float scale);

protected:
    bool NextEdge(GmvPathEdge* e) override;
    void PrepareStart() override;

private:
    GmvPathRecordWalker walker_;
    GmvPackedEdgeReader edges_;
};
