/*
 * Packs shape paths into variable-length byte records inside a chain of heap blocks and reads them
 * back. GmvLinkedBlockList bump-allocates from blocks whose header holds the next block and a
 * length. GmvPathPacker collects one path as relative deltas, tracking the widest coordinate and
 * the style indices; PackPath then writes either a short record (byte styles, 16-bit coordinates,
 * up to four edges) or a general one with sized styles and per-run curve masks. GmvPathListInfo
 * remembers the first record, its offset in its block and the counts. GmvPathRecordWalker,
 * GmvPackedEdgeReader and the path iterators replay the records in write order as absolute, scaled
 * points.
 */
#include "movieplayer/shape/GmvPathStore.h"

#include <cstring>

#include "movieplayer/load/GmvLogSink.h"

#include "movieplayer/shape/GmvFlattenedShape.h"

namespace {

// Rounds v up to a multiple of a, which must be a power of two: AlignUp(5, 4) is 8.
uintptr_t AlignUp(uintptr_t v, uintptr_t a) { return (v + a - 1) & ~(a - 1); }

// Writes the low `size` bytes of v, least significant first; higher bytes are dropped, so -2 with
// size 2 becomes FE FF.
void Put(uint8_t* p, uint32_t size, int64_t v) {
    for (uint32_t i = 0; i < size; ++i) p[i] = uint8_t(uint64_t(v) >> (8 * i));
}

uint32_t GetUnsigned(const uint8_t* p, uint32_t size) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < size; ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}

// Sign-extends 1- and 2-byte values; any other size is taken as a full 32-bit value.
int32_t GetSigned(const uint8_t* p, uint32_t size) {
    const uint32_t v = GetUnsigned(p, size);
    return size == 2 ? int32_t(int16_t(v)) : size == 1 ? int32_t(int8_t(v)) : int32_t(v);
}

// Offset of the style fields and of the coordinate area from a header at `at`.
struct RecordLayout {
    uintptr_t styles, coords;
};
// Short form: three one-byte styles right after the header, coordinates at the next even address.
// Long form: styles aligned to their size, coordinates aligned to theirs after the three styles.
// Header at 0, 2-byte styles, 4-byte coordinates: styles at 2, coordinates at AlignUp(8, 4) = 8.
RecordLayout LayoutAt(uintptr_t at, uint32_t styleSize, uint32_t coordSize, bool shortForm) {
    RecordLayout l;
    l.styles = shortForm ? at + 1 : AlignUp(at + 1, styleSize);
    l.coords = shortForm ? AlignUp(at + 4, 2) : AlignUp(l.styles + 3 * styleSize, coordSize);
    return l;
}

}  // namespace

// ---- GmvLinkedBlockList ----

uint8_t* GmvLinkedBlockList::NextBlock(const uint8_t* block) {
    // The block header is a next-block pointer followed by a 32-bit length, read with memcpy so
    // the header needs no particular alignment.
    uint8_t* next;
    std::memcpy(&next, block, sizeof next);
    return next;
}

uint32_t GmvLinkedBlockList::BlockLength(const uint8_t* block) {
    uint32_t n;
    std::memcpy(&n, block + sizeof(uint8_t*), sizeof n);
    return n;
}

// The used part of the current block ends at its length minus free_. When `want` does not fit, a
// new block of at least `minimum` bytes (blockSize_ if larger) is opened and the old block's
// remaining space is given up.
uint8_t* GmvLinkedBlockList::Alloc(uint32_t want, uint32_t minimum) {
    if (current_ && free_ >= want) {
        uint8_t* p = BlockData(current_) + (BlockLength(current_) - free_);
        free_ -= want;
        return p;
    }
    const uint32_t capacity = minimum > blockSize_ ? minimum : blockSize_;
    GMemoryHeap* heap = GMemoryHeap::GetOwnerHeap(this);
    if (!heap) heap = GMemoryHeap::GetGlobalHeap();
    auto* block = heap ? static_cast<uint8_t*>(heap->Alloc(size_t(capacity) + kHeaderSize)) : nullptr;
    if (!block) return nullptr;
    // A zeroed header leaves the new block's next pointer null, which ends the chain.
    std::memset(block, 0, kHeaderSize);
    std::memcpy(block + sizeof(uint8_t*), &capacity, sizeof capacity);
    if (current_) {
        // The old block's length becomes what it holds, so walkers know where it ends.
        const uint32_t used = BlockLength(current_) - free_;
        std::memcpy(current_ + sizeof(uint8_t*), &used, sizeof used);
        std::memcpy(current_, &block, sizeof block);
    } else {
        first_ = block;
    }
    current_ = block;
    // A new block gives out `minimum` bytes, not `want`, because `want` counted padding measured
    // from the old block's end.
    free_ = capacity - minimum;
    return BlockData(block);
}

// Returns the header byte's address. The padding up to the aligned coordinate area depends on that
// address, so `want` is measured at the current end and `minimum` as if the record opened a fresh
// block.
uint8_t* GmvLinkedBlockList::AllocPathRecord(uint32_t payload, uint32_t styleSize, uint32_t coordSize) {
    const bool shortForm = coordSize == 2 && styleSize == 1;
    uintptr_t at = 0;
    if (current_) at = reinterpret_cast<uintptr_t>(BlockData(current_) + (BlockLength(current_) - free_));
    const RecordLayout here = LayoutAt(at, styleSize, coordSize, shortForm);
    const RecordLayout fresh = LayoutAt(0, styleSize, coordSize, shortForm);
    const uint32_t want = uint32_t(here.coords - at) + payload;
    const uint32_t minimum = uint32_t(fresh.coords) + payload;
    return Alloc(current_ ? want : minimum, minimum);
}

// Only the most recent allocation can shrink, and only when p plus oldSize is exactly the used
// end; no shrink happens if free_ would reach 65536 or more.
void GmvLinkedBlockList::ShrinkLast(uint8_t* p, uint32_t oldSize, uint32_t newSize) {
    if (!current_ || newSize >= oldSize) return;
    const uint8_t* end = BlockData(current_) + (BlockLength(current_) - free_);
    if (p + oldSize != end) return;
    if (uint64_t(free_) + (oldSize - newSize) >= 65536) return;
    free_ += oldSize - newSize;
}

// Frees every block; the list can then be filled again from empty.
void GmvLinkedBlockList::Clear() {
    uint8_t* b = first_;
    while (b) {
        uint8_t* next = NextBlock(b);
        GMemoryHeap::FreeBlock(b);
        b = next;
    }
    first_ = current_ = nullptr;
    free_ = 0;
}

size_t GmvLinkedBlockList::GetBlockCount() const {
    size_t n = 0;
    for (const uint8_t* b = first_; b; b = NextBlock(b)) ++n;
    return n;
}

// ---- GmvPathPacker ----

unsigned Gmv_SignedBitWidth(const int32_t* values, size_t count) {
    // Doubling each magnitude leaves room for a sign bit; the result is the highest set bit of the
    // OR. {3, -5} gives 6 | 10 = 14, so 4 bits. All zeros give 0, and 64-bit math keeps the
    // magnitude of INT32_MIN from overflowing.
    uint64_t bits = 0;
    for (size_t i = 0; i < count; ++i) {
        const int64_t v = values[i];
        bits |= uint64_t(v < 0 ? -v : v) * 2;
    }
    unsigned n = 0;
    while (bits) {
        ++n;
        bits >>= 1;
    }
    return n;
}

// Clears the per-path state but keeps the edge buffer, which Clear also frees.
void GmvPathPacker::Reset() {
    Fill0 = Fill1 = Line = 0;
    GroupMarker = 0;
    startX_ = startY_ = x_ = y_ = 0;
    edgeCount_ = curveCount_ = straightCount_ = 0;
    bitWidth_ = 0;
    edgeFailed_ = false;
}

void GmvPathPacker::Clear() {
    Reset();
    GMemoryHeap::FreeBlock(edges_);
    edges_ = nullptr;
    edgeCapacity_ = 0;
}

// A given width above the current one is taken as is; a width of 0 means measure the values. A
// nonzero width not above the current one changes nothing.
void GmvPathPacker::Widen(const int32_t* values, size_t count, unsigned given) {
    if (given > bitWidth_) {
        bitWidth_ = given;
    } else if (given == 0) {
        const unsigned w = Gmv_SignedBitWidth(values, count);
        if (w > bitWidth_) bitWidth_ = w;
    }
}

// The start point is stored in the same coordinate size as the edges, so it counts toward the
// width.
void GmvPathPacker::MoveTo(int32_t x, int32_t y, unsigned bitWidth) {
    startX_ = x_ = x;
    startY_ = y_ = y;
    const int32_t v[2] = {x, y};
    Widen(v, 2, bitWidth);
}

GmvPathPacker::Edge* GmvPathPacker::NewEdge() {
    if (edgeCount_ == edgeCapacity_) {
        // Grows to 16 entries, then by a quarter: 16, 20, 25.
        const uint32_t capacity = edgeCapacity_ < 16 ? 16 : edgeCapacity_ + edgeCapacity_ / 4;
        GMemoryHeap* heap = GMemoryHeap::GetOwnerHeap(this);
        if (!heap) heap = GMemoryHeap::GetGlobalHeap();
        auto* grown = heap ? static_cast<Edge*>(heap->Alloc(size_t(capacity) * sizeof(Edge))) : nullptr;
        if (!grown) {
            // The flag makes PackPath drop the whole path instead of writing one that lacks an
            // edge.
            edgeFailed_ = true;
            return nullptr;
        }
        if (edges_) std::memcpy(grown, edges_, edgeCount_ * sizeof(Edge));
        GMemoryHeap::FreeBlock(edges_);
        edges_ = grown;
        edgeCapacity_ = capacity;
    }
    return &edges_[edgeCount_++];
}

void GmvPathPacker::LineToRel(int32_t dx, int32_t dy, unsigned bitWidth) {
    Edge* e = NewEdge();
    if (!e) return;
    *e = {dx, dy, dx, dy, 1};
    ++straightCount_;
    const int32_t v[2] = {dx, dy};
    Widen(v, 2, bitWidth);
    x_ += dx;
    y_ += dy;
}

void GmvPathPacker::CurveToRel(int32_t cdx, int32_t cdy, int32_t adx, int32_t ady, unsigned bitWidth) {
    Edge* e = NewEdge();
    if (!e) return;
    *e = {cdx, cdy, adx, ady, 0};
    ++curveCount_;
    const int32_t v[4] = {cdx, cdy, adx, ady};
    Widen(v, 4, bitWidth);
    x_ += cdx + adx;
    y_ += cdy + ady;
}

void GmvPathPacker::LineToAbs(int32_t x, int32_t y) { LineToRel(x - x_, y - y_, 0); }

void GmvPathPacker::CurveToAbs(int32_t cx, int32_t cy, int32_t ax, int32_t ay) {
    // The anchor delta is taken from the control point, matching CurveToRel.
    CurveToRel(cx - x_, cy - y_, ax - cx, ay - cy, 0);
}

void GmvPathPacker::ClosePath() {
    // Adds a closing straight edge only when the pen is away from the start.
    if (x_ != startX_ || y_ != startY_) LineToAbs(startX_, startY_);
}

// Styles, the start point and bitWidth_ carry over to the next path; only Reset clears them. Only
// the edge counts and GroupMarker are reset here.
bool GmvPathPacker::PackPath(GmvLinkedBlockList* blocks, GmvPathListInfo* info, GmvLogSink* log) {
    // Records written before stay valid and counted; only the collected edges are dropped.
    auto fail = [&]() {
        if (log)
            log->LogError("Error: GmvPathPacker - no memory for a path of %d edges; the shape keeps the %d records before it\n",
                          int(edgeCount_), int(info->RecordCount));
        edgeCount_ = curveCount_ = straightCount_ = 0;
        edgeFailed_ = false;
        return false;
    };
    uint8_t* at;
    if (GroupMarker) {
        // A group marker is one zero byte with no alignment; edges collected with it are discarded
        // by the reset below.
        at = blocks->Alloc(1, 1);
        if (!at) return fail();
        *at = 0;
        ++info->MarkerCount;
    } else {
        // An edge was lost: the path would be wrong, so none is written.
        if (edgeFailed_) return fail();
        const uint32_t styleBits = uint32_t(Fill0) | uint32_t(Fill1) | uint32_t(Line);
        const uint32_t n = edgeCount_;
        if (styleBits <= 0xFF && bitWidth_ <= 16 && n <= 4) {
            // Start plus 4 bytes per straight edge and 8 per curve: two straight and one curve
            // give 4 * (2 + 2) + 4 = 20.
            const uint32_t payload = 4 * (straightCount_ + 2 * curveCount_) + 4;
            at = blocks->AllocPathRecord(payload, 1, 2);
            if (!at) return fail();
            // Bit 0 marks the short form, bits 1-2 hold the edge count minus one, bits 3-6 flag
            // curved edges. Three edges with the second curved: 1 | 4 | 16 = 21.
            uint8_t header = uint8_t(1 | (n - 1) << 1);
            for (uint32_t i = 0; i < n; ++i)
                if (!edges_[i].Straight) header |= uint8_t(1u << (3 + i));
            at[0] = header;
            at[1] = uint8_t(Fill0);
            at[2] = uint8_t(Fill1);
            at[3] = uint8_t(Line);
            // The coordinates start at the first even address after the header and three style
            // bytes, as LayoutAt computes.
            uint8_t* c = reinterpret_cast<uint8_t*>(AlignUp(reinterpret_cast<uintptr_t>(at) + 4, 2));
            Put(c, 2, startX_);
            Put(c + 2, 2, startY_);
            c += 4;
            for (uint32_t i = 0; i < n; ++i) {
                const Edge& e = edges_[i];
                Put(c, 2, e.Cx);
                Put(c + 2, 2, e.Cy);
                c += 4;
                if (!e.Straight) {
                    Put(c, 2, e.Ax);
                    Put(c + 2, 2, e.Ay);
                    c += 4;
                }
            }
        } else {
            // The smallest of 1, 2 or 4 bytes holding all three indices; coordinates widen to 4
            // bytes beyond 16 bits or beyond 65535 edges, because an explicit count is stored as a
            // coordinate.
            const uint32_t styleSize = styleBits <= 0xFF ? 1 : styleBits <= 0xFFFF ? 2 : 4;
            const uint32_t coordSize = (bitWidth_ > 16 || n > 65535) ? 4 : 2;
            // One mask word of coordSize bytes covers 16 edges with 2-byte coordinates, 32 with
            // 4-byte ones.
            const uint32_t run = coordSize * 8;
            const uint32_t maskBytes = ((n + run - 1) / run) * coordSize;
            // Masks, an explicit count above 15 edges, then two coordinates for the start and each
            // straight edge and four per curve. Twenty straight edges with 2-byte coordinates: 4 +
            // 2 + 84 = 90.
            const uint32_t payload =
                maskBytes + (n > 15 ? coordSize : 0) + coordSize * 2 * (straightCount_ + 2 * curveCount_ + 1);
            at = blocks->AllocPathRecord(payload, styleSize, coordSize);
            if (!at) return fail();
            const uint32_t code = styleSize == 1 ? 1 : styleSize == 2 ? 2 : 3;
            // Bit 0 stays clear, bits 1-2 hold style code 1, 2 or 3, bit 3 marks 4-byte
            // coordinates, bits 4-7 a count of 1 to 15 (0 means the count follows). The style code
            // is never 0, so a header never reads as a marker.
            at[0] = uint8_t(code << 1 | (coordSize == 4 ? 0x08 : 0) | (n <= 15 ? n << 4 : 0));
            const RecordLayout l = LayoutAt(reinterpret_cast<uintptr_t>(at), styleSize, coordSize, false);
            auto* s = reinterpret_cast<uint8_t*>(l.styles);
            // Padding bytes are left as zeros so that equal paths give equal bytes.
            std::memset(at + 1, 0, size_t(l.coords - reinterpret_cast<uintptr_t>(at) - 1));
            Put(s, styleSize, uint32_t(Fill0));
            Put(s + styleSize, styleSize, uint32_t(Fill1));
            Put(s + 2 * styleSize, styleSize, uint32_t(Line));
            auto* c = reinterpret_cast<uint8_t*>(l.coords);
            if (n > 15) {
                Put(c, coordSize, n);
                c += coordSize;
            }
            Put(c, coordSize, startX_);
            Put(c + coordSize, coordSize, startY_);
            c += 2 * coordSize;
            for (uint32_t i = 0; i < n; ++i) {
                // A mask word precedes each run of edges, bit k set when edge i + k is a curve, in
                // the order the reader consumes it.
                if (i % run == 0) {
                    uint32_t mask = 0;
                    for (uint32_t k = 0; k < run && i + k < n; ++k)
                        if (!edges_[i + k].Straight) mask |= 1u << k;
                    Put(c, coordSize, mask);
                    c += coordSize;
                }
                const Edge& e = edges_[i];
                Put(c, coordSize, e.Cx);
                Put(c + coordSize, coordSize, e.Cy);
                c += 2 * coordSize;
                if (!e.Straight) {
                    Put(c, coordSize, e.Ax);
                    Put(c + coordSize, coordSize, e.Ay);
                    c += 2 * coordSize;
                }
            }
        }
    }
    // For the first record the chain is scanned for its block, so walkers can start from a block
    // header. The current block's length is still its capacity here.
    if (!info->FirstRecord) {
        info->FirstRecord = at;
        uint8_t* b = blocks->GetFirstBlock();
        while (b && !(at >= b && at < b + GmvLinkedBlockList::kHeaderSize + GmvLinkedBlockList::BlockLength(b)))
            b = GmvLinkedBlockList::NextBlock(b);
        info->FirstOffset = b ? uint32_t(at - b) : 0;
    }
    // Markers count as records too, since the walker steps over them.
    ++info->RecordCount;
    edgeCount_ = curveCount_ = straightCount_ = 0;
    GroupMarker = 0;
    return true;
}

// ---- GmvPathRecordWalker ----

void GmvPathRecordWalker::Init(const GmvPathListInfo& info, float scale) {
    record_ = info.FirstRecord;
    // The first record's block is recovered from the stored offset; with no records the walker has
    // no record at all.
    block_ = info.FirstRecord ? const_cast<uint8_t*>(info.FirstRecord - info.FirstOffset) : nullptr;
    count_ = info.RecordCount;
    visited_ = 0;
    scale_ = scale;
}

void GmvPathRecordWalker::GetStyles(uint32_t* fill0, uint32_t* fill1, uint32_t* line) const {
    *fill0 = *fill1 = *line = 0;
    // The end of the walk and markers give zero styles. The short form always has 1-byte styles,
    // since its bits 1-2 hold the edge count.
    if (!record_ || record_[0] == 0) return;
    const uint8_t h = record_[0];
    const bool shortForm = (h & 1) != 0;
    const uint32_t size = GmvPackedEdgeReader::StyleSize(h);
    const RecordLayout l = LayoutAt(reinterpret_cast<uintptr_t>(record_), size, (h & 0x08) ? 4 : 2, shortForm);
    const auto* s = reinterpret_cast<const uint8_t*>(l.styles);
    *fill0 = GetUnsigned(s, size);
    *fill1 = GetUnsigned(s + size, size);
    *line = GetUnsigned(s + 2 * size, size);
}

void GmvPathRecordWalker::NextRecord(const uint8_t* end) {
    ++visited_;
    // After count_ records the walk ends with no record.
    if (visited_ >= count_) {
        record_ = nullptr;
        return;
    }
    // `end` is just past the current record. Reaching the block's recorded length means the next
    // record opens the next block's data; the length rewrite in Alloc makes this hold for blocks
    // left partly empty.
    if (end >= GmvLinkedBlockList::BlockData(block_) + GmvLinkedBlockList::BlockLength(block_)) {
        block_ = GmvLinkedBlockList::NextBlock(block_);
        end = block_ ? GmvLinkedBlockList::BlockData(block_) : nullptr;
    }
    record_ = end;
}

void GmvPathRecordWalker::SkipRecord() {
    if (!record_) return;
    // Markers are one byte; other records store no length, so their edges are decoded to find the
    // end.
    if (record_[0] == 0) {
        NextRecord(record_ + 1);
        return;
    }
    GmvPackedEdgeReader r;
    r.Init(*this);
    NextRecord(r.SkipRest());
}

void GmvPathRecordWalker::SkipMarkersAndRecord() {
    // At most one marker is skipped before the record.
    if (IsMarker()) NextRecord(record_ + 1);
    if (!IsDone()) SkipRecord();
}

void GmvPathRecordWalker::AddPathTo(GmvFlattenedShape* out) {
    uint32_t f0, f1, ln;
    GetStyles(&f0, &f1, &ln);
    GmvPackedEdgeReader r;
    r.Init(*this);
    // Stored style indices are shifted down by one, so a stored 0 arrives as -1.
    out->BeginPathAt(int32_t(f0) - 1, int32_t(f1) - 1, int32_t(ln) - 1, r.GetStartX(), r.GetStartY());
    GmvPathEdge e;
    while (r.HasEdge()) {
        r.ReadEdge(&e, false);
        if (e.Curve) {
            out->CurveTo(e.Cx, e.Cy, e.Ax, e.Ay);
        } else {
            out->LineTo(e.Ax, e.Ay);
        }
    }
    NextRecord(r.SkipRest());
}

// ---- GmvPackedEdgeReader ----

uint32_t GmvPackedEdgeReader::StyleSize(uint8_t header) {
    // Codes 1 and 2 mean 1 and 2 bytes; code 3 means 4.
    if (header & 1) return 1;
    const uint32_t code = (header >> 1) & 3;
    return code == 1 ? 1 : code == 2 ? 2 : 4;
}

void GmvPackedEdgeReader::Init(const GmvPathRecordWalker& walker) {
    const uint8_t* rec = walker.GetRecord();
    scale_ = walker.GetScale();
    index_ = 0;
    const uint8_t h = rec[0];
    shortForm_ = (h & 1) != 0;
    // A short record has four curve bits in its header; a long one loads mask words lazily, and a
    // header count of 0 means the count precedes the start point.
    coordSize_ = shortForm_ ? 2 : ((h & 0x08) ? 4 : 2);
    runLength_ = coordSize_ * 8;
    const RecordLayout l = LayoutAt(reinterpret_cast<uintptr_t>(rec), StyleSize(h), coordSize_, shortForm_);
    p_ = reinterpret_cast<const uint8_t*>(l.coords);
    if (shortForm_) {
        count_ = ((h >> 1) & 3) + 1;
        mask_ = (h >> 3) & 0x0F;
        maskLeft_ = 4;
    } else {
        count_ = h >> 4;
        if (count_ == 0) count_ = GetUnsigned(p_, coordSize_), p_ += coordSize_;
        maskLeft_ = 0;
    }
    startX_ = x_ = Coord();
    // Leaves p_ at the first edge, or at its mask word in the long form.
    startY_ = y_ = Coord();
}

int32_t GmvPackedEdgeReader::Coord() {
    // Sign-extended to 32 bits, then p_ moves past it.
    const int32_t v = GetSigned(p_, coordSize_);
    p_ += coordSize_;
    return v;
}

bool GmvPackedEdgeReader::NextIsCurve() {
    // The long form loads a new mask word every runLength_ edges; bits are used low first, as the
    // packer wrote them.
    if (!shortForm_ && maskLeft_ == 0) {
        mask_ = GetUnsigned(p_, coordSize_);
        p_ += coordSize_;
        maskLeft_ = runLength_;
    }
    const bool curve = (mask_ & 1) != 0;
    mask_ >>= 1;
    --maskLeft_;
    return curve;
}

unsigned GmvPackedEdgeReader::ReadEdgeRaw(int32_t out[4]) {
    // Returns 0 after the last edge, 2 for a straight edge and 4 for a curve, keeping the pen as
    // absolute integer units.
    if (index_ >= count_) return 0;
    ++index_;
    const bool curve = NextIsCurve();
    out[0] = Coord();
    out[1] = Coord();
    if (curve) {
        out[2] = Coord();
        out[3] = Coord();
        x_ += out[0] + out[2];
        y_ += out[1] + out[3];
        return 4;
    }
    x_ += out[0];
    y_ += out[1];
    return 2;
}

// Deltas become absolute points, then scale is applied.
void GmvPackedEdgeReader::ReadEdge(GmvPathEdge* out, bool wantControl) {
    const int32_t px = x_, py = y_;
    int32_t d[4];
    if (ReadEdgeRaw(d) == 4) {
        const int32_t cx = px + d[0], cy = py + d[1];
        *out = {float(cx) * scale_, float(cy) * scale_, float(cx + d[2]) * scale_, float(cy + d[3]) * scale_, true};
        return;
    }
    out->Ax = float(px + d[0]) * scale_;
    out->Ay = float(py + d[1]) * scale_;
    // With wantControl a straight edge gets its control at the midpoint, so it can pass as a
    // curve: pen (0, 0) and delta (10, 4) give control (5, 2) and anchor (10, 4) before scaling.
    if (wantControl) {
        out->Cx = (float(px) + float(d[0]) * 0.5f) * scale_;
        out->Cy = (float(py) + float(d[1]) * 0.5f) * scale_;
        out->Curve = true;
    } else {
        out->Cx = out->Ax;
        out->Cy = out->Ay;
        out->Curve = false;
    }
}

const uint8_t* GmvPackedEdgeReader::SkipRest() {
    int32_t d[4];
    while (index_ < count_) ReadEdgeRaw(d);
    return p_;
}

// ---- Path iterators ----

bool GmvPathIterator::Next(GmvPathElement* out) {
    // Returns the element prepared by the previous call and prepares the next: an edge or EndPath
    // after a start or edge, the next path's start after EndPath. EndShape is returned once; later
    // calls return false.
    if (done_) return false;
    *out = current_;
    switch (current_.Type) {
        case GmvPathElement::Kind_Start:
        case GmvPathElement::Kind_Edge: {
            GmvPathEdge e;
            current_ = NextEdge(&e) ? GmvPathElement::Edge(e) : GmvPathElement::Of(GmvPathElement::Kind_EndPath);
            break;
        }
        case GmvPathElement::Kind_EndPath:
            PrepareStart();
            break;
        default:
            done_ = true;
            break;
    }
    return true;
}

GmvPackedPathIterator::GmvPackedPathIterator(const GmvPathListInfo& info, float scale) {
    walker_.Init(info, scale);
    // The first element is ready as soon as the iterator is built.
    PrepareStart();
}

void GmvPackedPathIterator::PrepareStart() {
    // Skips one marker; styles pass through as stored, unlike AddPathTo, which subtracts one.
    if (walker_.IsMarker()) walker_.NextRecord(walker_.GetRecord() + 1);
    if (walker_.IsDone()) {
        current_ = GmvPathElement::Of(GmvPathElement::Kind_EndShape);
        return;
    }
    uint32_t f0, f1, ln;
    walker_.GetStyles(&f0, &f1, &ln);
    edges_.Init(walker_);
    current_ = GmvPathElement::Start(edges_.GetStartX(), edges_.GetStartY(), int32_t(f0), int32_t(f1), int32_t(ln));
}

bool GmvPackedPathIterator::NextEdge(GmvPathEdge* e) {
    if (edges_.HasEdge()) {
        edges_.ReadEdge(e, false);
        return true;
    }
    // When the record's edges run out the walker moves past it, so the next PrepareStart sees the
    // following record.
    walker_.NextRecord(edges_.SkipRest());
    return false;
}
