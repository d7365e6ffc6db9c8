/*
 * Decodes a shape's packed record block one record at a time, keeping the current point, the
 * active fill and line style indices, and running counts of paths and layers. Init binds a block
 * and reads its header. ReadRecord then pulls bits most-significant first, applies each style
 * change to the decoder's state as soon as it is read, and leaves kind_ on the last record read.
 * ReadEdgeRaw and ReadEdge consume edge records, moving the point and reading on, while EnterPath,
 * SkipPath and NextPath move between paths. AddPathTo and GmvRecordPathIterator hand one path at a
 * time to a flattened shape or a path iterator.
 */
#include "movieplayer/shape/GmvShapeRecords.h"

#include "movieplayer/shape/GmvFlattenedShape.h"

namespace GmvShapeRecordData {

// Header 0 means a one-byte length and one-byte trailer counts. Length 6 puts end_ at 4, so the
// zero bytes decode as zero bit widths followed by an end record, with zero layers and paths in
// the trailer.
const uint8_t kEmptyRecord[6] = {0x00, 6, 0, 0, 0, 0};

// The length field holds 1 to 4 bytes, low byte first, sized by header bits 3-4. For example,
// header 0x08 gives a size of 2, and bytes 0x34 0x12 read as 0x1234.
uint32_t GetLength(const uint8_t* record) {
    const unsigned size = ((record[0] >> 3) & 3) + 1;
    uint32_t n = 0;
    for (unsigned i = 0; i < size; ++i) n |= uint32_t(record[1 + i]) << (8 * i);
    return n;
}

// The trailer is the last 2n bytes of the record, with n from header bits 5-6 plus one. It holds n
// bytes of layer count, then n bytes of path count, each low byte first.
void GetCounts(const uint8_t* record, uint32_t* layers, uint32_t* paths) {
    const unsigned n = ((record[0] >> 5) & 3) + 1;
    const uint32_t length = GetLength(record);
    const uint8_t* t = record + length - 2 * n;
    *layers = *paths = 0;
    for (unsigned i = 0; i < n; ++i) {
        *layers |= uint32_t(t[i]) << (8 * i);
        *paths |= uint32_t(t[n + i]) << (8 * i);
    }
}

}  // namespace GmvShapeRecordData

void GmvShapeRecordDecoder::Init(const uint8_t* record, bool unitsOf20) {
    *this = GmvShapeRecordDecoder();
    data_ = record ? record : GmvShapeRecordData::kEmptyRecord;
    flags_ = data_[0];
    // Only the decoder's copy of the header gets bit 7; the stored record is not written. Raw
    // coordinates stay integers, and scale_ turns them into output units when they are read out.
    if (unitsOf20) {
        flags_ |= 0x80;
        scale_ = 0.05f;
    }
    const unsigned lengthSize = ((flags_ >> 3) & 3) + 1;
    const unsigned trailer = ((flags_ >> 5) & 3) + 1;
    const uint32_t length = GmvShapeRecordData::GetLength(data_);
    // Bits returns zeros from end_ on, so the trailer is never read as records. A length no larger
    // than the trailer gives end_ 0, and the whole block then decodes as an immediate end record.
    end_ = length > 2 * trailer ? length - 2 * trailer : 0;
    pos_ = 1 + lengthSize;
    // Fifteen-bit count, low byte first, with the top bit of the second byte dropped: bytes 0xFF
    // 0xFF give 0x7FFF.
    auto count15 = [this]() {
        const uint32_t v = uint32_t(data_[pos_]) | uint32_t(data_[pos_ + 1] & 0x7F) << 8;
        pos_ += 2;
        return int32_t(v);
    };
    // These first-group counts seed fillTotal_ and lineTotal_. fillBase_ and lineBase_ stay 0, so
    // first-group style indices are used unshifted.
    if (flags_ & 1) fillTotal_ = count15();
    if (flags_ & 2) lineTotal_ = count15();
    fillBits_ = Bits(4);
    lineBits_ = Bits(4);
    // After Init the decoder stands on an edge, a new-styles record or the end, with any leading
    // style changes already applied.
    ReadRecord();
    while (kind_ == Kind_StyleChange) ReadRecord();
}

uint32_t GmvShapeRecordDecoder::Bits(unsigned n) {
    uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) {
        // Past the records the data reads as zeros, which is the end record.
        const uint32_t b = pos_ < end_ ? (data_[pos_] >> (7 - bit_)) & 1 : 0;
        v = v << 1 | b;
        if (++bit_ == 8) {
            bit_ = 0;
            ++pos_;
        }
    }
    return v;
}

int32_t GmvShapeRecordDecoder::SignedBits(unsigned n) {
    if (n == 0) return 0;
    const uint32_t v = Bits(n);
    // Sign extension from bit n-1, for example n = 3 and v = 0b101 = 5 give -3. At n = 32 the
    // value is already full width.
    if (n < 32 && (v & (1u << (n - 1)))) return int32_t(v | ~((1u << n) - 1));
    return int32_t(v);
}

void GmvShapeRecordDecoder::ClosePath() {
    // Only a path that received at least one edge record is counted, so back-to-back style changes
    // do not add empty paths.
    if (pathEdges_) {
        ++pathCount_;
        ++groupPaths_;
        pathEdges_ = 0;
    }
}

void GmvShapeRecordDecoder::ReadRecord() {
    if (kind_ == Kind_End) return;
    if (Bits(1)) {
        ++pathEdges_;
        if (Bits(1)) {
            // Each delta is 2 to 17 bits wide: a 4-bit field plus 2.
            const unsigned n = Bits(4) + 2;
            // The first flag means both deltas are present. Otherwise the second flag chooses a
            // vertical edge (dy only) or a horizontal one (dx only).
            if (Bits(1)) {
                dx_ = SignedBits(n);
                dy_ = SignedBits(n);
            } else if (Bits(1)) {
                dx_ = 0;
                dy_ = SignedBits(n);
            } else {
                dx_ = SignedBits(n);
                dy_ = 0;
            }
            kind_ = Kind_Straight;
        } else {
            // A curve carries the control delta from the current point, then the anchor delta from
            // the control.
            const unsigned n = Bits(4) + 2;
            cdx_ = SignedBits(n);
            cdy_ = SignedBits(n);
            adx_ = SignedBits(n);
            ady_ = SignedBits(n);
            kind_ = Kind_Curve;
        }
        return;
    }
    const uint32_t f = Bits(5);
    // All five flags clear marks the end record. It closes the last path and counts the last style
    // group as a layer if that group holds any paths.
    if (f == 0) {
        ClosePath();
        if (groupPaths_) {
            ++layerCount_;
            groupPaths_ = 0;
        }
        kind_ = Kind_End;
        return;
    }
    kind_ = Kind_StyleChange;
    // A move-to sets an absolute point with a 5-bit width for both coordinates.
    if (f & 0x01) {
        ClosePath();
        const unsigned n = Bits(5);
        x_ = SignedBits(n);
        y_ = SignedBits(n);
    }
    // Index 0 means no style. Other indices are shifted by the group's base so that they stay
    // distinct across style groups. A zero bit width means the field is absent even when its flag
    // is set.
    if ((f & 0x02) && fillBits_) {
        ClosePath();
        const int32_t v = int32_t(Bits(fillBits_));
        fill0_ = v ? v + fillBase_ : 0;
    }
    if ((f & 0x04) && fillBits_) {
        ClosePath();
        const int32_t v = int32_t(Bits(fillBits_));
        fill1_ = v ? v + fillBase_ : 0;
    }
    if ((f & 0x08) && lineBits_) {
        ClosePath();
        const int32_t v = int32_t(Bits(lineBits_));
        line_ = v ? v + lineBase_ : 0;
    }
    if (f & 0x10) {
        kind_ = Kind_NewStyles;
        if (groupPaths_) {
            ++layerCount_;
            groupPaths_ = 0;
        }
        ClosePath();
        fill0_ = fill1_ = line_ = 0;
        // The fill and line counts of a new-styles record start on a byte boundary, so any partly
        // read byte is skipped.
        if (bit_) {
            bit_ = 0;
            ++pos_;
        }
        auto u16 = [this]() {
            const uint32_t lo = Bits(8);
            return int32_t(lo | Bits(8) << 8);
        };
        int32_t fills = int32_t(Bits(8));
        // 0xFF escapes to a 16-bit count: always for lines, but for fills only when header bit 2
        // is set.
        if (fills == 0xFF && (flags_ & 0x04)) fills = u16();
        int32_t lines = int32_t(Bits(8));
        if (lines == 0xFF) lines = u16();
        // For example, a first group of 3 fills followed by a group of 2 gives base 3 and total 5,
        // so index 1 in the new group becomes 4.
        fillBase_ = fillTotal_;
        lineBase_ = lineTotal_;
        fillTotal_ += fills;
        lineTotal_ += lines;
        fillBits_ = Bits(4);
        lineBits_ = Bits(4);
    }
}

void GmvShapeRecordDecoder::SkipStyleChanges() {
    if (kind_ == Kind_End) return;
    ReadRecord();
    while (kind_ == Kind_StyleChange) ReadRecord();
}

void GmvShapeRecordDecoder::EnterPath() {
    // The styles and points passed over are already applied by ReadRecord, so stopping on the
    // first edge leaves the path's start state in place.
    if (IsEdge() || kind_ == Kind_End) return;
    ReadRecord();
    while (kind_ == Kind_StyleChange) ReadRecord();
}

void GmvShapeRecordDecoder::SkipPath() {
    EnterPath();
    int32_t d[4];
    while (IsEdge()) ReadEdgeRaw(d);
}

void GmvShapeRecordDecoder::NextPath() {
    if (kind_ == Kind_End) return;
    // On a new-styles record, this only moves into the following path without consuming its edges.
    // From any other position it enters a path and reads through all of its edges.
    if (kind_ == Kind_NewStyles) {
        ReadRecord();
        while (kind_ == Kind_StyleChange) ReadRecord();
        return;
    }
    SkipPath();
}

uint32_t GmvShapeRecordDecoder::CountEdges() const {
    // The walk runs on a copy, so this decoder's position, point and counts do not change.
    GmvShapeRecordDecoder copy = *this;
    copy.EnterPath();
    uint32_t n = 0;
    int32_t d[4];
    while (copy.IsEdge()) {
        copy.ReadEdgeRaw(d);
        ++n;
    }
    return n;
}

unsigned GmvShapeRecordDecoder::ReadEdgeRaw(int32_t out[4]) {
    unsigned words = 0;
    // When the decoder is not on an edge, this returns 0 without touching out, moving the point or
    // reading on.
    if (kind_ == Kind_Straight) {
        out[0] = dx_;
        out[1] = dy_;
        x_ += dx_;
        y_ += dy_;
        words = 2;
    } else if (kind_ == Kind_Curve) {
        out[0] = cdx_;
        out[1] = cdy_;
        out[2] = adx_;
        out[3] = ady_;
        // A curve ends at the current point plus the control delta plus the anchor delta.
        x_ += cdx_ + adx_;
        y_ += cdy_ + ady_;
        words = 4;
    } else {
        return 0;
    }
    ReadRecord();
    return words;
}

void GmvShapeRecordDecoder::ReadEdge(GmvPathEdge* out, bool wantControl) {
    // The start point is taken before ReadEdgeRaw moves the decoder to the anchor.
    const float px = float(x_), py = float(y_);
    int32_t d[4];
    const unsigned words = ReadEdgeRaw(d);
    if (words == 4) {
        // For example, start (0,0), control delta (20,0), anchor delta (0,40) and scale 0.05 give
        // control (1,0) and anchor (1,2).
        const float cx = px + float(d[0]), cy = py + float(d[1]);
        *out = {cx * scale_, cy * scale_, (cx + float(d[2])) * scale_, (cy + float(d[3])) * scale_, true};
        return;
    }
    // With no edge, the output degenerates to the current point.
    if (words == 0) d[0] = d[1] = 0;
    out->Ax = (px + float(d[0])) * scale_;
    out->Ay = (py + float(d[1])) * scale_;
    // A straight edge can be written as a quadratic with its control at the midpoint. For example,
    // start (0,0), delta (40,20) and scale 0.05 give anchor (2,1) and control (1,0.5).
    if (wantControl) {
        out->Cx = (px + float(d[0]) * 0.5f) * scale_;
        out->Cy = (py + float(d[1]) * 0.5f) * scale_;
        out->Curve = true;
    } else {
        out->Cx = out->Ax;
        out->Cy = out->Ay;
        out->Curve = false;
    }
}

uint8_t GmvShapeRecordDecoder::AddPathTo(GmvFlattenedShape* out) {
    EnterPath();
    // Subtracting one turns "no style" (0) into -1 and the group-shifted 1-based indices into
    // 0-based ones.
    out->BeginPathAt(fill0_ - 1, fill1_ - 1, line_ - 1, GetX(), GetY());
    GmvPathEdge e;
    while (IsEdge()) {
        ReadEdge(&e, false);
        if (e.Curve) {
            out->CurveTo(e.Cx, e.Cy, e.Ax, e.Ay);
        } else {
            out->LineTo(e.Ax, e.Ay);
        }
    }
    return kind_;
}

// ---- GmvRecordPathIterator ----

GmvRecordPathIterator::GmvRecordPathIterator(const uint8_t* record, bool unitsOf20) {
    decoder_.Init(record, unitsOf20);
    PrepareStart();
}

void GmvRecordPathIterator::PrepareStart() {
    decoder_.EnterPath();
    if (decoder_.GetKind() == GmvShapeRecordDecoder::Kind_End) {
        current_ = GmvPathElement::Of(GmvPathElement::Kind_EndShape);
        return;
    }
    // Unlike AddPathTo, the start element gets the decoder's style indices as stored, with 0 for
    // none.
    current_ = GmvPathElement::Start(decoder_.GetX(), decoder_.GetY(), decoder_.GetFill0(), decoder_.GetFill1(),
                                     decoder_.GetLine());
}

bool GmvRecordPathIterator::NextEdge(GmvPathEdge* e) {
    if (!decoder_.IsEdge()) return false;
    // No midpoint control is made up here, so straight edges come out with Curve false.
    decoder_.ReadEdge(e, false);
    return true;
}
