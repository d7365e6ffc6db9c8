/*
 * Builds a compact font block in a fixed order of calls: StartFont; then, for each glyph,
 * StartGlyph, the outline calls and EndGlyph; then the per-glyph setters and kerning; and finally
 * FinishFont. The outline calls collect points into contours, which FinishContour normalises.
 * EndGlyph writes bounds, contours and edges straight into out_, and shares repeated contours and
 * glyphs through two hash tables. StartFont leaves zero placeholders for the glyph count and data
 * size, which EndGlyph patches in place. FinishFont appends the sorted glyph table and the kerning
 * table after the outlines.
 */
#include "movieplayer/font/GmvCompactFontEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kMinCoord = -16384;
constexpr int32_t kMaxCoord = 16383;

bool InInt16(int32_t v) { return v >= -32768 && v <= 32767; }

}  // namespace

GmvCompactFontEncoder::~GmvCompactFontEncoder() = default;

// Both the entry and the key are read from the key's store, so one table must keep to one store:
// contour entries use out_, glyph entries use canon_.
bool GmvCompactFontEncoder::StoredMatch::operator()(const Stored& s, const StoredKey& k) const {
    if (s.Hash != k.Hash || s.Length != k.Length || s.Edges != k.Edges) return false;
    for (uint32_t i = 0; i < k.Length; ++i)
        if (k.Bytes->At(s.Start + i) != k.Bytes->At(k.Start + i)) return false;
    return true;
}

uint32_t GmvCompactFontEncoder::CodeHash::operator()(uint16_t code) const {
    uint32_t h = 5381;
    h = uint32_t(code >> 8) + h * 65599;
    h = uint32_t(code & 0xFF) + h * 65599;
    return h;
}

uint32_t GmvCompactFontEncoder::HashBytes(const GmvCompactBytes& b, size_t at, size_t length) {
    uint32_t h = 0;
    for (size_t i = 0; i < length; ++i) h = (h * 33) ^ b.At(at + i);
    return h;
}

void GmvCompactFontEncoder::PutU16(size_t at, uint16_t v) {
    out_.Set(at, uint8_t(v));
    out_.Set(at + 1, uint8_t(v >> 8));
}

void GmvCompactFontEncoder::PutU32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.Set(at + size_t(i), uint8_t(v >> (8 * i)));
}

void GmvCompactFontEncoder::AppendU16(uint16_t v) {
    if (!out_.Append(uint8_t(v)) || !out_.Append(uint8_t(v >> 8))) failed_ = true;
}

void GmvCompactFontEncoder::AppendU32(uint32_t v) {
    AppendU16(uint16_t(v));
    AppendU16(uint16_t(v >> 16));
}

void GmvCompactFontEncoder::StartFont(const char* name, uint32_t flags, uint32_t nominalSize, int32_t ascent,
                                      int32_t descent, int32_t leading) {
    out_.Clear();
    canon_.Clear();
    points_.Clear();
    contours_.Clear();
    contourTable_.Clear();
    glyphTable_.Clear();
    codes_.Clear();
    glyphs_.Clear();
    kerning_.Clear();
    contourOpen_ = false;
    glyphCount_ = dataSize_ = 0;
    outOfRange_ = failed_ = false;
    const char* n = name ? name : "";
    // The name is stored with its NUL, and the header begins right after it, at headerAt_.
    if (!out_.Append(reinterpret_cast<const uint8_t*>(n), std::strlen(n) + 1)) failed_ = true;
    // Header from headerAt_: flags at +0, nominal size at +2, ascent, descent and leading at +4,
    // +6 and +8, glyph count at +10, glyph data size at +14.
    headerAt_ = out_.Size();
    AppendU16(uint16_t(flags));
    // An oversize value is flagged, and its low 16 bits are still written.
    Write(nominalSize <= 0xFFFF);
    AppendU16(uint16_t(nominalSize));
    for (int32_t v : {ascent, descent, leading}) {
        Write(InInt16(v));
        AppendU16(uint16_t(v));
    }
    AppendU32(0);
    AppendU32(0);
}

void GmvCompactFontEncoder::StartGlyph() {
    points_.Clear();
    contours_.Clear();
    contourOpen_ = false;
}

void GmvCompactFontEncoder::MoveTo(int32_t x, int32_t y) {
    // A MoveTo closes the previous contour, so only the last contour of a glyph is left for
    // EndGlyph to finish.
    if (contourOpen_) FinishContour();
    if (!contours_.PushBack(Contour{uint32_t(points_.GetSize()), 1}) || !points_.PushBack(Point{x, y, false})) {
        failed_ = true;
        return;
    }
    contourOpen_ = true;
}

void GmvCompactFontEncoder::LineTo(int32_t x, int32_t y) {
    if (!contourOpen_) return;
    const Point& last = points_[points_.GetSize() - 1];
    // A repeat of the last point would make a zero-length edge, so it is dropped.
    if (last.X == x && last.Y == y) return;
    if (!points_.PushBack(Point{x, y, false})) failed_ = true;
    ++contours_[contours_.GetSize() - 1].Count;
}

void GmvCompactFontEncoder::CurveTo(int32_t cx, int32_t cy, int32_t ax, int32_t ay) {
    if (!contourOpen_) return;
    const Point p = points_[points_.GetSize() - 1];
    // This is twice the area of the triangle formed by the current point, the control point and
    // the anchor. From (0,0) to anchor (10,0), control (5,0) gives 0 and becomes a line, while
    // control (5,1) gives -10 and stays a curve.
    const int64_t area = int64_t(cx - ax) * (ay - p.Y) - int64_t(cy - ay) * (ax - p.X);
    if (std::llabs(area) <= 5) {
        LineTo(ax, ay);
        return;
    }
    if (!points_.PushBack(Point{cx, cy, true}) || !points_.PushBack(Point{ax, ay, true})) {
        failed_ = true;
        return;
    }
    contours_[contours_.GetSize() - 1].Count += 2;
}

void GmvCompactFontEncoder::FinishContour() {
    contourOpen_ = false;
    Contour& c = contours_[contours_.GetSize() - 1];
    const Point first = points_[c.First];
    const Point last = points_[c.First + c.Count - 1];
    // A final plain point equal to the start is dropped, because the points are treated below as a
    // closed ring.
    if (c.Count > 1 && !last.Curve && last.X == first.X && last.Y == first.Y) --c.Count;
    // A start with at most one more point encloses nothing, so the contour and its points are
    // removed.
    if (c.Count <= 2) {
        points_.Resize(c.First);
        contours_.Resize(contours_.GetSize() - 1);
        return;
    }
    // Start at the lowest plain point (then the leftmost), so that equal outlines drawn from
    // other starting points store the same edges.
    uint32_t best = 0;
    for (uint32_t i = 1; i < c.Count; ++i) {
        const Point& p = points_[c.First + i];
        const Point& b = points_[c.First + best];
        if (!p.Curve && (p.Y < b.Y || (p.Y == b.Y && p.X < b.X))) best = i;
    }
    GmvArrayStorage<Point> rebuilt;
    if (!rebuilt.Resize(0)) return;
    // The ring is read from best onward; for example, (0,10), (10,0), (10,10) becomes (10,0),
    // (10,10), (0,10). A plain point equal to the one kept before it would be a zero-length edge,
    // so it is skipped.
    for (uint32_t k = 0; k < c.Count; ++k) {
        const Point& p = points_[c.First + (best + k) % c.Count];
        if (!p.Curve && rebuilt.GetSize() > 0) {
            const Point& before = rebuilt[rebuilt.GetSize() - 1];
            if (before.X == p.X && before.Y == p.Y) continue;
        }
        if (!rebuilt.PushBack(p)) {
            failed_ = true;
            return;
        }
    }
    for (size_t i = 0; i < rebuilt.GetSize(); ++i) points_[c.First + i] = rebuilt[i];
    c.Count = uint32_t(rebuilt.GetSize());
    // This contour is always the last in points_, so shrinking points_ moves no other contour's
    // points.
    points_.Resize(c.First + c.Count);
}

void GmvCompactFontEncoder::ComputeGlyphBounds(int32_t box[4]) const {
    // The box starts inverted so that the first point sets every side; a glyph with no contours
    // keeps min above max.
    box[0] = box[1] = 16383;
    box[2] = box[3] = -16383;
    auto include = [box](int32_t x, int32_t y) {
        box[0] = std::min(box[0], x);
        box[1] = std::min(box[1], y);
        box[2] = std::max(box[2], x);
        box[3] = std::max(box[3], y);
    };
    auto round = [](double v) { return int32_t(std::floor(v) + 0.5); };
    for (size_t ci = 0; ci < contours_.GetSize(); ++ci) {
        const Contour& c = contours_[ci];
        Point cur = points_[c.First];
        include(cur.X, cur.Y);
        for (uint32_t i = 1; i < c.Count;) {
            const Point& p = points_[c.First + i];
            if (p.Curve && i + 1 < c.Count) {
                const Point& a = points_[c.First + i + 1];
                include(a.X, a.Y);
                const double P[2] = {double(cur.X), double(cur.Y)}, C[2] = {double(p.X), double(p.Y)},
                             A[2] = {double(a.X), double(a.Y)};
                for (int axis = 0; axis < 2; ++axis) {
                    // A quadratic's coordinate peaks at t = (P - C) / (P - 2C + A). For P = 0, C =
                    // 10, A = 0 this gives t = 0.5 and a peak of 5. Only extremes strictly inside
                    // the curve are added, because the anchors are included already.
                    const double den = P[axis] - 2 * C[axis] + A[axis];
                    if (den == 0) continue;
                    const double t = (P[axis] - C[axis]) / den;
                    if (!(t > 0 && t < 1)) continue;
                    const double u = 1 - t;
                    include(round(u * u * P[0] + 2 * t * u * C[0] + t * t * A[0]),
                            round(u * u * P[1] + 2 * t * u * C[1] + t * t * A[1]));
                }
                cur = a;
                i += 2;
            } else {
                include(p.X, p.Y);
                cur = p;
                ++i;
            }
        }
    }
}

bool GmvCompactFontEncoder::WriteEdges(const Contour& c) {
    // Edges are relative. A line stores its delta from the current point; a curve stores control
    // minus current point, then anchor minus control. A curve point with no partner after it is
    // written as a line.
    Point cur = points_[c.First];
    uint8_t bytes[10];
    for (uint32_t i = 1; i < c.Count;) {
        const Point& p = points_[c.First + i];
        GmvCompactEdge e;
        if (p.Curve && i + 1 < c.Count) {
            const Point& a = points_[c.First + i + 1];
            e.Curve = true;
            e.Dx = p.X - cur.X;
            e.Dy = p.Y - cur.Y;
            e.Ax = a.X - p.X;
            e.Ay = a.Y - p.Y;
            cur = a;
            i += 2;
        } else {
            e.Dx = p.X - cur.X;
            e.Dy = p.Y - cur.Y;
            cur = p;
            ++i;
        }
        const unsigned n = Gmv_EncodeCompactEdge(e, bytes);
        // Stops at the first edge that no code can hold, leaving the earlier edges written;
        // EndGlyph records this as out of range.
        if (n == 0) return false;
        if (!out_.Append(bytes, n)) failed_ = true;
    }
    return true;
}

void GmvCompactFontEncoder::EndGlyph(bool share) {
    if (contourOpen_) FinishContour();
    const size_t b = out_.Size();
    const size_t canonStart = canon_.Size();
    int32_t box[4];
    ComputeGlyphBounds(box);
    for (int32_t v : box) {
        Write(Gmv_WriteSI15(&out_, v));
        if (share) Gmv_WriteSI15(&canon_, v);
    }
    Write(Gmv_WriteUI15(&out_, uint32_t(contours_.GetSize())));
    if (share) Gmv_WriteUI15(&canon_, uint32_t(contours_.GetSize()));
    for (size_t ci = 0; ci < contours_.GetSize(); ++ci) {
        const Contour& c = contours_[ci];
        const Point& s = points_[c.First];
        Write(s.X >= kMinCoord && s.X <= kMaxCoord && s.Y >= kMinCoord && s.Y <= kMaxCoord);
        Write(Gmv_WriteSI15(&out_, s.X));
        Write(Gmv_WriteSI15(&out_, s.Y));
        uint32_t edges = 0;
        // Uses the same steps as WriteEdges, so the count written ahead of the edges matches them.
        for (uint32_t i = 1; i < c.Count;) {
            i += (points_[c.First + i].Curve && i + 1 < c.Count) ? 2 : 1;
            ++edges;
        }
        // m is the position of this contour's edge-count field. A later equal contour points here
        // with m * 2 + 1 (m = 500 gives 1001), and the reader finds the count at m and the edges
        // after it.
        const size_t m = out_.Size();
        Write(Gmv_WriteUI30(&out_, edges * 2));
        const size_t start = out_.Size();
        Write(WriteEdges(c));
        if (!share) continue;
        const StoredKey key{HashBytes(out_, start, out_.Size() - start), &out_, uint32_t(start),
                            uint32_t(out_.Size() - start), edges};
        uint32_t edgesAt = uint32_t(m);
        if (const Stored* earlier = contourTable_.Find(key)) {
            edgesAt = earlier->Position;
            // Drops the count and edges just written and puts the odd reference in their place.
            out_.Truncate(m);
            Write(Gmv_WriteUI30(&out_, edgesAt * 2 + 1));
        } else if (!contourTable_.Add(Stored{key.Hash, uint32_t(m), key.Start, key.Length, edges})) {
            failed_ = true;
        }
        // The glyph as it reads once its contours point to their stored edges: equal glyphs
        // compare equal whichever of them stored the edges.
        Gmv_WriteSI15(&canon_, s.X);
        Gmv_WriteSI15(&canon_, s.Y);
        Gmv_WriteUI30(&canon_, edgesAt * 2 + 1);
    }
    ++glyphCount_;
    uint32_t position = uint32_t(b);
    if (share) {
        const size_t length = canon_.Size() - canonStart;
        const StoredKey key{HashBytes(canon_, canonStart, length), &canon_, uint32_t(canonStart), uint32_t(length), 0};
        // A match needs every contour to have been a reference. A newly stored contour's position
        // lies at or after b, and no earlier glyph's canonical bytes can hold it, so cutting out_
        // back to b drops no stored edges.
        if (const Stored* earlier = glyphTable_.Find(key)) {
            out_.Truncate(b);
            canon_.Truncate(canonStart);
            position = earlier->Position;
        } else if (!glyphTable_.Add(Stored{key.Hash, uint32_t(b), key.Start, key.Length, 0})) {
            failed_ = true;
        }
    }
    // Adds zero for a glyph already stored, so dataSize_ counts only the bytes kept.
    dataSize_ += uint32_t(out_.Size() - b);
    PutU32(headerAt_ + 10, glyphCount_);
    PutU32(headerAt_ + 14, dataSize_);
    // The entry's code starts as the glyph index until SetGlyphCode replaces it; glyphIndex in the
    // setters is the order of EndGlyph calls.
    if (!glyphs_.PushBack(GlyphEntry{uint16_t(glyphCount_ - 1), 0, position})) failed_ = true;
}

void GmvCompactFontEncoder::SetMetrics(int32_t ascent, int32_t descent, int32_t leading) {
    int i = 0;
    for (int32_t v : {ascent, descent, leading}) {
        Write(InInt16(v));
        PutU16(headerAt_ + 4 + size_t(i++) * 2, uint16_t(v));
    }
}

void GmvCompactFontEncoder::SetGlyphCode(uint32_t glyphIndex, uint32_t code) {
    if (glyphIndex >= glyphs_.GetSize() || code > 0xFFFF) return;
    glyphs_[glyphIndex].Code = uint16_t(code);
    // Only codes set here are known to AddKerning; a glyph still coded by its index is not in
    // codes_.
    if (!codes_.Find(uint16_t(code)) && !codes_.Add(uint16_t(code))) failed_ = true;
}

void GmvCompactFontEncoder::SetAdvance(uint32_t glyphIndex, int32_t advance) {
    if (glyphIndex >= glyphs_.GetSize()) return;
    Write(InInt16(advance));
    glyphs_[glyphIndex].Advance = int16_t(advance);
}

void GmvCompactFontEncoder::AddKerning(uint32_t firstCode, uint32_t secondCode, int32_t adjustment) {
    if (firstCode > 0xFFFF || secondCode > 0xFFFF) return;
    if (!codes_.Find(uint16_t(firstCode)) || !codes_.Find(uint16_t(secondCode))) return;
    Write(InInt16(adjustment));
    if (!kerning_.PushBack(KernPair{uint16_t(firstCode), uint16_t(secondCode), adjustment})) failed_ = true;
}

void GmvCompactFontEncoder::FinishFont() {
    GlyphEntry* g = glyphs_.GetData();
    // Lookups search the table by code: a font whose codes are out of order is stored sorted.
    if (g) std::stable_sort(g, g + glyphs_.GetSize(), [](const GlyphEntry& a, const GlyphEntry& b) { return a.Code < b.Code; });
    // Each entry takes 8 bytes: code, advance, and the glyph's absolute position in the block,
    // which several entries may share.
    for (size_t i = 0; i < glyphs_.GetSize(); ++i) {
        AppendU16(glyphs_[i].Code);
        AppendU16(uint16_t(glyphs_[i].Advance));
        AppendU32(glyphs_[i].Position);
    }
    KernPair* k = kerning_.GetData();
    if (k)
        std::stable_sort(k, k + kerning_.GetSize(), [](const KernPair& a, const KernPair& b) {
            return a.First != b.First ? a.First < b.First : a.Second < b.Second;
        });
    Write(Gmv_WriteUI30(&out_, uint32_t(kerning_.GetSize())));
    for (size_t i = 0; i < kerning_.GetSize(); ++i) {
        AppendU16(kerning_[i].First);
        AppendU16(kerning_[i].Second);
        AppendU16(uint16_t(int16_t(kerning_[i].Adjustment)));
    }
}
