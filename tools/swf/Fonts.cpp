/*
 * Writes font definition tags and builds font descriptions from FreeType faces. Each glyph shape
 * is serialized into its own buffer first, so its size can drive the offset table that comes
 * before it; any shape error is merged into the tag's writer. DefineFont2/3 and DefineFontInfo
 * share one rule for choosing 8- or 16-bit codes. LoadFontFace opens the face and scales its
 * metrics to the target em square. It walks each glyph outline through callbacks that turn
 * FreeType's absolute points into relative move, line and curve records, splitting cubic segments
 * into quadratics. It then collects kerning for every ordered pair of the requested codes.
 */
#include "swf/Fonts.h"

#include <algorithm>
#include <cmath>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

namespace swf {

namespace {

// An explicit setting wins. Otherwise DefineFont3 always uses wide codes, and other versions do
// only when some glyph or kerning code exceeds 255. A single code 256 switches every code and
// kerning pair to 16 bits.
bool UsesWideCodes(const FontTag& f) {
    if (f.wideCodes) return *f.wideCodes;
    if (f.version == 3) return true;
    for (const FontGlyph& g : f.glyphs)
        if (g.code > 255) return true;
    for (const KerningPair& k : f.kerning)
        if (k.left > 255 || k.right > 255) return true;
    return false;
}

std::vector<std::vector<uint8_t>> GlyphShapes(BitWriter& w, const FontTag& f) {
    std::vector<std::vector<uint8_t>> shapes;
    for (const FontGlyph& g : f.glyphs) {
        BitWriter s;
        // Each glyph goes into its own writer so its byte length is known for the offset table.
        // Take aligns the glyph's last byte.
        WriteShapeRecords(s, g.shape, 1, 1, 0);
        w.Merge(s);
        shapes.push_back(s.Take());
    }
    return shapes;
}

}  // namespace

Tag DefineFont2(const FontTag& f) {
    BitWriter w;
    if (f.version != 2 && f.version != 3) w.Fail("font version must be 2 or 3");
    const bool wideCodes = UsesWideCodes(f);
    const std::vector<std::vector<uint8_t>> shapes = GlyphShapes(w, f);
    const size_t n = f.glyphs.size();
    if (n > 0xFFFF) w.Fail("more than 65535 glyphs");
    size_t shapeBytes = 0;
    for (const auto& s : shapes) shapeBytes += s.size();
    // Offsets count from the start of the offset table: n glyph offsets and one code-table offset,
    // two bytes each, then all shapes. With 3 glyphs, 8 + 60000 shape bytes fits 16 bits; 8 +
    // 65600 needs 32-bit offsets.
    const bool wideOffsets = f.wideOffsets.value_or((n + 1) * 2 + shapeBytes > 0xFFFF);
    const size_t offsetSize = wideOffsets ? 4 : 2;

    w.U16(f.id);
    // These eight flags fill exactly one byte, so the language byte follows without padding.
    w.Flag(f.hasLayout);
    w.Flag(f.shiftJis);
    w.Flag(f.smallText);
    w.Flag(f.ansi);
    w.Flag(wideOffsets);
    w.Flag(wideCodes);
    w.Flag(f.italic);
    w.Flag(f.bold);
    w.U8(f.language);
    w.LengthString(f.name);
    w.U16(uint16_t(n));
    auto offset = [&](size_t v) {
        if (wideOffsets)
            w.U32(uint32_t(v));
        else
            w.U16(uint16_t(v));
    };
    // With 2 glyphs and 16-bit offsets, the first shape sits at (2 + 1) × 2 = 6.
    size_t at = (n + 1) * offsetSize;
    if (f.stripped) {
        // A stripped font writes a single first offset of 0 (only when there are glyphs) and then
        // the code-table offset. That offset points just past those one or two entries.
        at = n ? 2 * offsetSize : offsetSize;
        if (n) offset(0);
    } else {
        for (const auto& s : shapes) {
            offset(at);
            at += s.size();
        }
    }
    // An explicit code-table offset is written as given, whatever the real position.
    if (f.codeTableOffset)
        offset(*f.codeTableOffset);
    else
        offset(at);
    if (!f.stripped)
        for (const auto& s : shapes) w.Raw(s);
    for (const FontGlyph& g : f.glyphs) {
        if (wideCodes)
            w.U16(g.code);
        else
            w.U8(uint8_t(g.code));
    }
    if (f.hasLayout) {
        w.I16(f.ascent);
        w.I16(f.descent);
        w.I16(f.leading);
        // Advances are written as their low 16 bits.
        for (const FontGlyph& g : f.glyphs) w.U16(uint16_t(g.advance));
        for (const FontGlyph& g : f.glyphs) WriteRect(w, g.bounds);
        // An explicit kerning count is written as given; the pairs written are always all of
        // f.kerning.
        w.U16(f.kerningCount.value_or(uint16_t(f.kerning.size())));
        for (const KerningPair& k : f.kerning) {
            if (wideCodes) {
                w.U16(k.left);
                w.U16(k.right);
            } else {
                w.U8(uint8_t(k.left));
                w.U8(uint8_t(k.right));
            }
            w.I16(k.adjustment);
        }
    }
    Tag t;
    t.code = f.version == 3 ? code::DefineFont3 : code::DefineFont2;
    t.error = w.Error();
    t.body = w.Take();
    return t;
}

Tag DefineFont1(const FontTag& f) {
    BitWriter w;
    const std::vector<std::vector<uint8_t>> shapes = GlyphShapes(w, f);
    w.U16(f.id);
    // DefineFont offsets also count from the table start, but there is no code-table offset here.
    // Any offset above 0xFFFF is a failure, and its low 16 bits are written.
    size_t at = shapes.size() * 2;
    for (const auto& s : shapes) {
        if (at > 0xFFFF) w.Fail("glyph shapes beyond the 16-bit offsets");
        w.U16(uint16_t(at));
        at += s.size();
    }
    for (const auto& s : shapes) w.Raw(s);
    Tag t;
    t.code = code::DefineFont;
    t.error = w.Error();
    t.body = w.Take();
    return t;
}

Tag DefineFontInfo(const FontTag& f, int version) {
    BitWriter w;
    if (version != 1 && version != 2) w.Fail("font info version must be 1 or 2");
    const bool wideCodes = UsesWideCodes(f);
    w.U16(f.id);
    w.LengthString(f.name);
    // Flag bits from high to low: small text 0x20, Shift-JIS 0x10, ANSI 0x08, italic 0x04, bold
    // 0x02, wide codes 0x01.
    w.U8(uint8_t((f.smallText ? 0x20 : 0) | (f.shiftJis ? 0x10 : 0) | (f.ansi ? 0x08 : 0) |
                 (f.italic ? 0x04 : 0) | (f.bold ? 0x02 : 0) | (wideCodes ? 0x01 : 0)));
    // Only version 2 carries the language byte.
    if (version == 2) w.U8(f.language);
    for (const FontGlyph& g : f.glyphs) {
        if (wideCodes)
            w.U16(g.code);
        else
            w.U8(uint8_t(g.code));
    }
    Tag t;
    t.code = version == 2 ? code::DefineFontInfo2 : code::DefineFontInfo;
    t.error = w.Error();
    t.body = w.Take();
    return t;
}

namespace {

// Turns a FreeType outline into shape records. Points are scaled to the font's units and
// rounded once each, and every edge is the difference of two rounded points, so the pen never
// drifts from the outline.
struct OutlineSink {
    double scale = 1;
    std::vector<ShapeRecord>* records = nullptr;
    int32_t penX = 0, penY = 0;
    bool first = true;
    int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool any = false;

    // Each coordinate is scaled and rounded once. Y is negated because FreeType's y grows upward,
    // while glyph space grows downward.
    int32_t X(FT_Pos v) const { return int32_t(std::lround(double(v) * scale)); }
    int32_t Y(FT_Pos v) const { return int32_t(-std::lround(double(v) * scale)); }
    void Extend(int32_t x, int32_t y) {
        if (!any) {
            minX = maxX = x;
            minY = maxY = y;
            any = true;
        }
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
};

int MoveTo(const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    const int32_t x = s->X(to->x), y = s->Y(to->y);
    // Moves are absolute, unlike lines and curves. Only the first move of the glyph sets fill
    // style 1; later moves leave the fill unset.
    ShapeRecord r = ShapeRecord::Move(x, y);
    if (s->first) {
        r.fill1 = 1;
        s->first = false;
    }
    s->records->push_back(r);
    s->penX = x;
    s->penY = y;
    s->Extend(x, y);
    return 0;
}

int LineTo(const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    const int32_t x = s->X(to->x), y = s->Y(to->y);
    // A line that rounds to zero length is dropped, but the pen and bounds still update.
    if (x != s->penX || y != s->penY) s->records->push_back(ShapeRecord::Line(x - s->penX, y - s->penY));
    s->penX = x;
    s->penY = y;
    s->Extend(x, y);
    return 0;
}

int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    const int32_t cx = s->X(control->x), cy = s->Y(control->y);
    const int32_t x = s->X(to->x), y = s->Y(to->y);
    // Curve deltas are control minus pen, then end minus control. The control point also extends
    // the bounds, so the bounds cover the control points, not just the curve.
    s->records->push_back(ShapeRecord::Curve(cx - s->penX, cy - s->penY, x - cx, y - cy));
    s->penX = x;
    s->penY = y;
    s->Extend(cx, cy);
    s->Extend(x, y);
    return 0;
}

// Cubic segments (PostScript outlines) are split at their middle; each half becomes the
// quadratic whose control point is (3 (c1 + c2) - (p0 + p3)) / 4.
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    struct P {
        double x, y;
    };
    auto mid = [](P a, P b) { return P{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
    // The pen is mapped back to FreeType units by undoing the scale and the y flip, because c1, c2
    // and to arrive unscaled.
    const P p0{s->penX / s->scale, -s->penY / s->scale};
    const P p1{double(c1->x), double(c1->y)}, p2{double(c2->x), double(c2->y)};
    const P p3{double(to->x), double(to->y)};
    const P p01 = mid(p0, p1), p12 = mid(p1, p2), p23 = mid(p2, p3);
    // Splits the cubic at t = 1/2. m is the cubic's midpoint, and the halves are (p0, p01, p012,
    // m) and (m, p123, p23, p3).
    const P p012 = mid(p01, p12), p123 = mid(p12, p23), m = mid(p012, p123);
    auto control = [](P a, P b, P c, P d) {
        return FT_Vector{FT_Pos(std::lround((3 * (b.x + c.x) - (a.x + d.x)) / 4)),
                         FT_Pos(std::lround((3 * (b.y + c.y) - (a.y + d.y)) / 4))};
    };
    const FT_Vector q1 = control(p0, p01, p012, m), q2 = control(m, p123, p23, p3);
    // The midpoint is rounded to FreeType units, and ConicTo scales it again like any other point.
    const FT_Vector qm{FT_Pos(std::lround(m.x)), FT_Pos(std::lround(m.y))};
    ConicTo(&q1, &qm, user);
    return ConicTo(&q2, to, user);
}

}  // namespace

bool LoadFontFace(const std::string& path, std::vector<uint16_t> codes, FontTag& out, std::string& error) {
    // Sorting and removing duplicates gives one glyph per code in ascending order. `indexes` stays
    // parallel to `codes` for the kerning loop.
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib)) {
        error = "FreeType could not start";
        return false;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(lib, path.c_str(), 0, &face)) {
        error = "cannot open font face " + path;
        FT_Done_FreeType(lib);
        return false;
    }
    const double units = out.version == 3 ? 20480.0 : 1024.0;
    // For a face with 2048 units per em, the scale is 0.5 for version 2 and 10 for version 3. A
    // zero units_per_EM falls back to 1024.
    const double scale = units / double(face->units_per_EM ? face->units_per_EM : 1024);
    // Results are clamped to the int16 range before narrowing, so large metrics saturate instead
    // of wrapping.
    auto clamp16 = [](double v) { return int16_t(std::clamp(std::lround(v), -32768L, 32767L)); };
    out.ascent = clamp16(double(face->ascender) * scale);
    // FreeType's descender is negative below the baseline, so it is negated into a positive
    // descent.
    out.descent = clamp16(-double(face->descender) * scale);
    // Leading is line height minus ascender and descender depth. Height 2400, ascender 1900 and
    // descender -500 give 0; negative results become 0 below.
    out.leading = clamp16(double(face->height - face->ascender + face->descender) * scale);
    if (out.leading < 0) out.leading = 0;
    if (out.name.empty() && face->family_name) out.name = face->family_name;
    out.glyphs.clear();
    out.kerning.clear();

    FT_Outline_Funcs funcs{};
    funcs.move_to = MoveTo;
    funcs.line_to = LineTo;
    funcs.conic_to = ConicTo;
    funcs.cubic_to = CubicTo;
    std::vector<FT_UInt> indexes;
    bool ok = true;
    for (uint16_t c : codes) {
        FontGlyph g;
        g.code = c;
        const FT_UInt index = FT_Get_Char_Index(face, c);
        indexes.push_back(index);
        // FT_LOAD_NO_SCALE keeps the outline and advance in font units, which is why both go
        // through `scale`. A load failure stops the loop, keeps the glyphs loaded so far, skips
        // kerning and returns false.
        if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP)) {
            error = "cannot load the glyph of code " + std::to_string(c);
            ok = false;
            break;
        }
        g.advance = int32_t(std::lround(double(face->glyph->advance.x) * scale));
        if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
            OutlineSink sink;
            sink.scale = scale;
            sink.records = &g.shape;
            // The callbacks append records to g.shape and track bounds in the sink.
            FT_Outline_Decompose(&face->glyph->outline, &funcs, &sink);
            // Rect takes minX, maxX, minY, maxY in that order. A glyph with no outline points
            // keeps default bounds.
            if (sink.any) g.bounds = Rect{sink.minX, sink.maxX, sink.minY, sink.maxY};
        }
        out.glyphs.push_back(std::move(g));
    }
    if (ok && FT_HAS_KERNING(face)) {
        // Every ordered pair is queried, including a code with itself, so n codes cost n² lookups.
        // Only nonzero horizontal adjustments are kept.
        for (size_t a = 0; a < codes.size(); ++a)
            for (size_t b = 0; b < codes.size(); ++b) {
                FT_Vector k{};
                if (FT_Get_Kerning(face, indexes[a], indexes[b], FT_KERNING_UNSCALED, &k) == 0 && k.x != 0)
                    out.kerning.push_back({codes[a], codes[b], clamp16(double(k.x) * scale)});
            }
    }
    // The face and library are released whether or not every glyph loaded.
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return ok;
}

}  // namespace swf
