/*
 * Implements a small set of GDI font calls on FreeType and fontconfig. CreateFontW resolves a face
 * name through fontconfig (the name first, then its alias) to a font file, opens it at a pixel em
 * size, and hands back a GdiFontObject pointer as the HFONT, with bold or oblique synthesized when
 * the matched file lacks that style. SelectObject records the font per device context, and the
 * metric, glyph and kerning queries find that font again through the same map, so a font must be
 * created and selected before it is queried. Glyph outlines are rewritten as polygon and curve
 * records, and kerning pairs are read lazily from the face's kern table. One mutex guards all of
 * this shared state.
 */
#include "platform/text/GdiFont.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/text/CaseMapping.h"
#include "platform/text/FaceAlias.h"
#include "platform/text/Unicode.h"

namespace plat {

// The object behind an HFONT: CreateFontW allocates it with new, and DeleteObject frees it
// together with its FreeType face.
struct GdiFontObject {
    FT_Face face = nullptr;
    // The em size in whole pixels that the face was set to; kerning scaling and the text metrics
    // derive from it.
    int32_t emPixels = 0;
    int32_t weight = FW_NORMAL;
    bool italic = false;
    bool embolden = false;
    // embolden and slant ask LoadGlyph to synthesize bold and oblique, because the matched file
    // lacks that style.
    bool slant = false;
    std::u16string faceName;
    // Set before the table is parsed, so a face with no usable kern table is not read again on
    // every call.
    bool kerningRead = false;
    std::vector<KERNINGPAIR> kerning;
};

namespace {

// FreeType's library and fontconfig's configuration are shared; every call holds this.
std::mutex& Lock() {
    static std::mutex m;
    return m;
}

// Initialized once on first use; a failed init leaves this null for the whole process, and
// CreateFontW refuses to create fonts then.
FT_Library Library() {
    static FT_Library library = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) return FT_Library(nullptr);
        return l;
    }();
    return library;
}

// Maps each device context to its selected object; DeleteObject nulls entries instead of erasing
// them.
std::map<HDC, HGDIOBJ>& Selections() {
    static std::map<HDC, HGDIOBJ> s;
    return s;
}

// fontconfig's configuration, loaded once and given back at exit (its caches are otherwise
// lost memory to the leak checker).
bool FontConfigReady() {
    static const bool ready = [] {
        if (FcInit() != FcTrue) return false;
        std::atexit([] { FcFini(); });
        return true;
    }();
    return ready;
}

// Compares case-insensitively after converting both names to UTF-16; a name that is not valid
// UTF-8 never matches.
bool SameFamily(const std::string& a, const std::string& b) {
    const auto wa = Utf8ToUtf16(a), wb = Utf8ToUtf16(b);
    if (!wa || !wb) return false;
    return ToLowerUnicode(*wa) == ToLowerUnicode(*wb);
}

// The file and face index fontconfig chose, and whether that face is itself bold or italic.
struct FaceFile {
    std::string path;
    int index = 0;
    bool bold = false;
    bool italic = false;
};

// The face of `family` closest to the style; false when fontconfig's match is not that
// family (its generic fallback).
bool MatchFamily(const std::string& family, bool bold, bool italic, FaceFile* out) {
    // Callers already hold Lock(); fontconfig's default configuration is shared.
    if (!FontConfigReady()) return false;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    // Both substitution passes must run before FcFontMatch, or the config's aliases and the
    // default properties are not applied.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;
    bool same = false;
    FcChar8* name = nullptr;
    // A match can carry several family names; it counts as the requested family if any one equals
    // it.
    for (int i = 0; !same && FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        same = SameFamily(reinterpret_cast<const char*>(name), family);
    FcChar8* file = nullptr;
    if (same && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        out->path = reinterpret_cast<const char*>(file);
        int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(match, FC_SLANT, 0, &slant);
        out->index = index;
        // Any slant other than roman, oblique included, counts as italic; the caller uses these
        // flags to decide whether to synthesize.
        out->bold = weight >= FC_WEIGHT_DEMIBOLD;
        out->italic = slant != FC_SLANT_ROMAN;
    } else {
        // A match that lacks a file path is treated like a fallback match.
        same = false;
    }
    FcPatternDestroy(match);
    return same;
}

// The requested name itself, else the family its alias names.
bool FindFace(const std::u16string& faceName, bool bold, bool italic, FaceFile* out) {
    // An empty name, or one whose UTF-8 form is empty, finds nothing, and the alias lookup is
    // never tried for it.
    const std::string name = Utf16ToUtf8Lossy(faceName);
    if (name.empty()) return false;
    if (MatchFamily(name, bold, italic, out)) return true;
    const char* alias = FaceAliasFor(name);
    return alias && MatchFamily(alias, bold, italic, out);
}

std::u16string FaceNameOf(const WCHAR* name) {
    std::u16string s;
    // Reads at most LF_FACESIZE units and stops at the first zero; a null name gives an empty
    // string.
    for (int i = 0; name && i < LF_FACESIZE && name[i]; ++i) s.push_back(name[i]);
    return s;
}

// Null when nothing is selected into dc, or when the selected font was deleted.
GdiFontObject* Selected(HDC dc) {
    auto it = Selections().find(dc);
    return it == Selections().end() ? nullptr : static_cast<GdiFontObject*>(it->second);
}

// Converts 26.6 fixed point to whole pixels: Floor64(-1) is -1 and Ceil64(65) is 2, so a box
// rounded this way always covers the outline.
int32_t Floor64(FT_Pos v) { return int32_t(std::floor(double(v) / 64.0)); }
int32_t Ceil64(FT_Pos v) { return int32_t(std::ceil(double(v) / 64.0)); }

// Glyph index 0 means the face has no glyph for the character, so it fails rather than drawing the
// missing-glyph box.
bool LoadGlyph(GdiFontObject* f, uint32_t character, FT_Int32 flags) {
    const FT_UInt index = FT_Get_Char_Index(f->face, character);
    if (index == 0 || FT_Load_Glyph(f->face, index, flags) != 0) return false;
    // Embedded bitmaps are returned as they are, since embolden and oblique only work on outlines.
    if (f->face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return true;
    if (f->embolden) FT_GlyphSlot_Embolden(f->face->glyph);
    if (f->slant) FT_GlyphSlot_Oblique(f->face->glyph);
    return true;
}

// Without an outline (or with no points) the box stays zero, so an empty glyph such as a space
// reports a 1 by 1 box at the origin.
void OutlineMetrics(const FT_GlyphSlot g, GLYPHMETRICS* m) {
    FT_BBox box{0, 0, 0, 0};
    if (g->format == FT_GLYPH_FORMAT_OUTLINE && g->outline.n_points > 0) FT_Outline_Get_CBox(&g->outline, &box);
    const int32_t x0 = Floor64(box.xMin), x1 = Ceil64(box.xMax), y0 = Floor64(box.yMin), y1 = Ceil64(box.yMax);
    m->gmBlackBoxX = uint32_t(std::max(1, x1 - x0));
    m->gmBlackBoxY = uint32_t(std::max(1, y1 - y0));
    // The origin is the box's top-left corner in y-up coordinates: the leftmost x and the top y.
    m->gmptGlyphOrigin = POINT{x0, y1};
    m->gmCellIncX = int16_t(std::lround(double(g->advance.x) / 64.0));
    m->gmCellIncY = 0;
}

// The native outline: per contour a polygon header and line or quadratic spline records,
// 16.16 fixed point, y up.
class NativeWriter {
public:
    // Appends one contour, first..last inclusive in the face's point arrays; the index lambdas
    // wrap modulo n so a walk can start anywhere in the contour.
    void Contour(const FT_Vector* pts, const char* tags, int first, int last) {
        const int n = last - first + 1;
        if (n < 2) return;
        auto tag = [&](int i) { return FT_CURVE_TAG(tags[first + (i % n)]); };
        auto pt = [&](int i) { return pts[first + (i % n)]; };
        // Start on a point on the curve: the first, else the last, else the midpoint of both.
        int startIndex = 0;
        FT_Vector start = pt(0);
        // For n 4 with point 0 off the curve and point 3 on it, the walk starts at 3 and then
        // visits points 0, 1 and 2 before closing back at 3.
        if (tag(0) != FT_CURVE_TAG_ON) {
            if (tag(n - 1) == FT_CURVE_TAG_ON) {
                startIndex = n - 1;
                start = pt(n - 1);
            } else if (tag(0) == FT_CURVE_TAG_CONIC && tag(n - 1) == FT_CURVE_TAG_CONIC) {
                start = FT_Vector{(pt(0).x + pt(n - 1).x) / 2, (pt(0).y + pt(n - 1).y) / 2};
                startIndex = -1;  // every point is still to come
            }
        }
        // Space for the header is reserved now and filled in at the end, once the contour's byte
        // size is known.
        header_ = bytes_.size();
        bytes_.resize(bytes_.size() + sizeof(TTPOLYGONHEADER));
        TTPOLYGONHEADER h{0, TT_POLYGON_TYPE, Fx(start)};
        prev_ = start;
        // With a real start point its successor comes first and n minus 1 points remain; with a
        // midpoint start all n points remain.
        const int begin = startIndex < 0 ? 0 : startIndex + 1;
        const int count = startIndex < 0 ? n : n - 1;
        std::vector<FT_Vector> conics;
        for (int k = 0; k <= count; ++k) {
            // The last step comes back to the start point.
            const bool closing = k == count;
            const FT_Vector p = closing ? start : pt(begin + k);
            const char t = closing ? char(FT_CURVE_TAG_ON) : tag(begin + k);
            if (t == FT_CURVE_TAG_CONIC) {
                conics.push_back(p);
            } else if (t == FT_CURVE_TAG_CUBIC) {
                conics.push_back(p);  // kept until the cubic's end point comes
                cubic_ = true;
            } else {
                // Two pending cubic control points followed by an on-curve point make one cubic
                // segment; otherwise the pending off-curve points and this point form one
                // quadratic record.
                if (cubic_ && conics.size() == 2) {
                    Cubic(conics[0], conics[1], p);
                } else if (!conics.empty()) {
                    conics.push_back(p);
                    Record(TT_PRIM_QSPLINE, conics);
                } else {
                    Line(p);
                }
                conics.clear();
                cubic_ = false;
                // Every record starts implicitly at the previous on-curve point, which Cubic reads
                // through prev_.
                prev_ = p;
            }
        }
        // Consecutive line points are gathered into one record, so any still pending must be
        // written before the size is taken.
        FlushLines();
        // cb counts the header together with every record that follows it.
        h.cb = uint32_t(bytes_.size() - header_);
        std::memcpy(bytes_.data() + header_, &h, sizeof h);
    }

    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    // FreeType positions are 26.6; multiplying by 1024 gives 16.16, so 64 (one pixel) becomes
    // 65536.
    static FIXED Fx1(FT_Pos v) { return ToFixed(FIXED_VALUE(v * 1024)); }
    static POINTFX Fx(FT_Vector v) { return POINTFX{Fx1(v.x), Fx1(v.y)}; }

    void Line(FT_Vector p) { lines_.push_back(p); }
    // Called before each curve record, so lines collected so far are written ahead of it and the
    // records keep the outline's order.
    void FlushLines() {
        if (!lines_.empty()) Write(TT_PRIM_LINE, lines_);
        lines_.clear();
    }
    void Record(uint16_t type, const std::vector<FT_Vector>& points) {
        FlushLines();
        Write(type, points);
    }
    // A record is a 2-byte type, a 2-byte point count, and then one POINTFX per point, appended at
    // the end of the buffer.
    void Write(uint16_t type, const std::vector<FT_Vector>& points) {
        const uint16_t count = uint16_t(points.size());
        const size_t at = bytes_.size();
        bytes_.resize(at + 4 + size_t(count) * sizeof(POINTFX));
        std::memcpy(bytes_.data() + at, &type, 2);
        std::memcpy(bytes_.data() + at + 2, &count, 2);
        for (uint16_t i = 0; i < count; ++i) {
            const POINTFX f = Fx(points[i]);
            std::memcpy(bytes_.data() + at + 4 + size_t(i) * sizeof(POINTFX), &f, sizeof f);
        }
    }
    // Cubic outlines (CFF faces) become quadratics: the cubic is cut in four and each piece
    // takes the quadratic through its ends whose control point averages the two tangents'.
    void Cubic(FT_Vector c1, FT_Vector c2, FT_Vector end) {
        // The cubic starts at prev_, the last on-curve point reached before its two control
        // points.
        const double p0x = double(prev_.x), p0y = double(prev_.y);
        auto at = [&](double t, int axis) {
            const double a = axis ? p0y : p0x, b = axis ? double(c1.y) : double(c1.x);
            const double c = axis ? double(c2.y) : double(c2.x), d = axis ? double(end.y) : double(end.x);
            const double u = 1 - t;
            return u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * c + t * t * t * d;
        };
        auto slope = [&](double t, int axis) {
            const double a = axis ? p0y : p0x, b = axis ? double(c1.y) : double(c1.x);
            const double c = axis ? double(c2.y) : double(c2.x), d = axis ? double(end.y) : double(end.x);
            const double u = 1 - t;
            return 3 * u * u * (b - a) + 6 * u * t * (c - b) + 3 * t * t * (d - c);
        };
        constexpr int kPieces = 4;
        for (int i = 0; i < kPieces; ++i) {
            // Each piece spans a quarter of the parameter: piece 1 covers t from 0.25 to 0.5, so h
            // is 0.25.
            const double t0 = double(i) / kPieces, t1 = double(i + 1) / kPieces, h = t1 - t0;
            double q[2], e[2];
            for (int axis = 0; axis < 2; ++axis) {
                const double s = at(t0, axis), f = at(t1, axis);
                // Each end is moved half a step along its own tangent, and the quadratic's control
                // point is the mean of the two estimates.
                const double fromStart = s + slope(t0, axis) * h / 2, fromEnd = f - slope(t1, axis) * h / 2;
                q[axis] = (fromStart + fromEnd) / 2;
                e[axis] = f;
            }
            const FT_Vector control{FT_Pos(std::lround(q[0])), FT_Pos(std::lround(q[1]))};
            // The last piece ends exactly on the cubic's given end point instead of a rounded
            // evaluation, so the next record begins where this one ends.
            const FT_Vector stop = i + 1 == kPieces ? end : FT_Vector{FT_Pos(std::lround(e[0])), FT_Pos(std::lround(e[1]))};
            Record(TT_PRIM_QSPLINE, {control, stop});
        }
    }

    std::vector<uint8_t> bytes_;
    std::vector<FT_Vector> lines_;
    size_t header_ = 0;
    FT_Vector prev_{0, 0};
    bool cubic_ = false;
};

// Reads a version-0 kern table: a 4-byte header holding the subtable count at offset 2, then
// subtables that each give their own length at offset 2 and coverage at offset 4. Pairs are turned
// from glyph indices into characters.
void ReadKerning(GdiFontObject* f) {
    f->kerningRead = true;
    FT_ULong length = 0;
    // The first call only asks for the table's length; a missing table or one shorter than its
    // header leaves the pair list empty.
    if (FT_Load_Sfnt_Table(f->face, TTAG_kern, 0, nullptr, &length) != 0 || length < 4) return;
    std::vector<uint8_t> t(length);
    if (FT_Load_Sfnt_Table(f->face, TTAG_kern, 0, t.data(), &length) != 0) return;
    auto u16 = [&](size_t at) -> uint32_t { return at + 2 <= t.size() ? uint32_t(t[at] << 8 | t[at + 1]) : 0u; };
    // The glyphs' first characters (Basic Multilingual Plane only, as the pairs are 16-bit).
    std::vector<uint32_t> firstCode(size_t(f->face->num_glyphs), 0);
    FT_UInt gi = 0;
    // Characters arrive in ascending order, so each glyph keeps its lowest code, and the walk
    // stops at the first character above U+FFFF.
    for (FT_ULong c = FT_Get_First_Char(f->face, &gi); gi != 0 && c <= 0xFFFF; c = FT_Get_Next_Char(f->face, c, &gi))
        if (gi < firstCode.size() && firstCode[gi] == 0) firstCode[gi] = uint32_t(c);
    const uint32_t tables = u16(2);
    size_t at = 4;
    // Converts font units to pixels: with a 16-pixel em and 2048 units per em, a value of -128
    // becomes -1. A zero units_per_EM is taken as 1.
    const double scale = double(f->emPixels) / double(f->face->units_per_EM ? f->face->units_per_EM : 1);
    for (uint32_t k = 0; k < tables && at + 6 <= t.size(); ++k) {
        // Format 0 keeps its pair count at offset 6 and its pairs from offset 14 on, six bytes
        // each: left glyph, right glyph and a signed value.
        const uint32_t subLength = u16(at + 2), coverage = u16(at + 4);
        // Format 0, horizontal, not cross-stream or minimum values.
        if ((coverage >> 8) == 0 && (coverage & 0x7) == 0x1 && at + 14 <= t.size()) {
            const uint32_t pairs = u16(at + 6);
            for (uint32_t i = 0; i < pairs; ++i) {
                const size_t p = at + 14 + size_t(i) * 6;
                if (p + 6 > t.size()) break;
                const uint32_t left = u16(p), right = u16(p + 2);
                const int16_t value = int16_t(u16(p + 4));
                // Pairs whose glyphs lie outside the face or have no BMP character cannot be
                // expressed as character pairs and are dropped.
                if (left >= firstCode.size() || right >= firstCode.size()) continue;
                if (!firstCode[left] || !firstCode[right]) continue;
                // Pairs that round to zero pixels are not kept.
                const int32_t amount = int32_t(std::lround(value * scale));
                if (amount != 0) f->kerning.push_back(KERNINGPAIR{WCHAR(firstCode[left]), WCHAR(firstCode[right]), amount});
            }
        }
        // A subtable length below its own header size would stall or misplace the walk, so parsing
        // stops there.
        if (subLength < 6) break;
        at += subLength;
    }
}

}  // namespace

// The identity transform, 1 and 0 in 16.16.
MAT2 IdentityMat2() { return MAT2{ToFixed(0x10000), ToFixed(0), ToFixed(0), ToFixed(0x10000)}; }

// Splits 16.16 into the unsigned low half (fract) and the signed high half (value): 0x18000 gives
// value 1 and fract 0x8000, and -0x8000 gives value -1 and fract 0x8000.
FIXED ToFixed(FIXED_VALUE v) { return FIXED{uint16_t(uint32_t(v) & 0xFFFF), int16_t(v >> 16)}; }

// Joins the two halves back into 16.16, the inverse of ToFixed.
FIXED_VALUE FromFixed(FIXED f) { return FIXED_VALUE(uint32_t(uint16_t(f.value)) << 16 | f.fract); }

// Only height, weight, italic and the face name are used; the other parameters are ignored.
// Returns null when no installed face matches the name or its alias.
HFONT CreateFontW(int32_t height, int32_t, int32_t, int32_t, int32_t weight, uint32_t italic, uint32_t, uint32_t,
                  uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const WCHAR* faceName) {
    std::lock_guard lock(Lock());
    const std::u16string name = FaceNameOf(faceName);
    // A weight of 600 or more asks for a bold face; everything below is treated as normal.
    const bool bold = weight >= 600;
    FaceFile file;
    if (!Library() || !FindFace(name, bold, italic != 0, &file)) return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(Library(), file.path.c_str(), file.index, &face) != 0) return nullptr;
    // A negative height is the em's, a positive one the cell's (ascent plus descent).
    int32_t em = height < 0 ? -height : height;
    // A positive height is scaled from ascent-plus-descent to the em: 20 pixels with 2048 units
    // per em, ascender 1900 and descender -500 gives 20 * 2048 / 2400, about 17.
    if (height > 0 && face->ascender - face->descender > 0)
        em = int32_t(std::lround(double(height) * face->units_per_EM / double(face->ascender - face->descender)));
    // A zero height gets a 16-pixel em.
    if (em == 0) em = 16;
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(em)) != 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    auto* f = new GdiFontObject;
    f->face = face;
    f->emPixels = em;
    f->weight = bold ? FW_BOLD : FW_NORMAL;
    f->italic = italic != 0;
    // Synthesis is used only when bold or italic was requested and the matched file does not
    // already have that style.
    f->embolden = bold && !file.bold;
    f->slant = italic && !file.italic;
    f->faceName = name;
    return f;
}

HFONT CreateFontIndirectW(const LOGFONTW* l) {
    if (!l) return nullptr;
    return CreateFontW(l->lfHeight, l->lfWidth, l->lfEscapement, l->lfOrientation, l->lfWeight, l->lfItalic,
                       l->lfUnderline, l->lfStrikeOut, l->lfCharSet, l->lfOutPrecision, l->lfClipPrecision,
                       l->lfQuality, l->lfPitchAndFamily, l->lfFaceName);
}

// Treats every object as a font. Selections that hold it are cleared first, so Selected never
// hands out the freed pointer.
bool DeleteObject(HGDIOBJ object) {
    if (!object) return false;
    std::lock_guard lock(Lock());
    // Entries for other objects are left alone.
    for (auto& [dc, selected] : Selections())
        if (selected == object) selected = nullptr;
    auto* f = static_cast<GdiFontObject*>(object);
    FT_Done_Face(f->face);
    delete f;
    return true;
}

// The object is stored as it is; the previous selection is returned, or null the first time for
// this dc.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    if (!dc) return nullptr;
    std::lock_guard lock(Lock());
    HGDIOBJ& slot = Selections()[dc];
    HGDIOBJ old = slot;
    slot = object;
    return old;
}

// Fails when no font is selected or m is null; fields not set below stay zero.
bool GetTextMetricsW(HDC dc, TEXTMETRICW* m) {
    std::lock_guard lock(Lock());
    GdiFontObject* f = Selected(dc);
    if (!f || !m) return false;
    const FT_Size_Metrics& s = f->face->size->metrics;
    *m = TEXTMETRICW{};
    m->tmAscent = Ceil64(s.ascender);
    m->tmDescent = std::max(0, -Floor64(s.descender));
    m->tmHeight = m->tmAscent + m->tmDescent;
    // Internal leading is the cell height beyond the em, and external leading is the face's line
    // spacing beyond the cell.
    m->tmInternalLeading = std::max(0, m->tmHeight - f->emPixels);
    m->tmExternalLeading = std::max(0, Ceil64(s.height) - m->tmHeight);
    m->tmMaxCharWidth = Ceil64(s.max_advance);
    // The average width is taken as half the em rounded up: a 17-pixel em gives 9.
    m->tmAveCharWidth = (f->emPixels + 1) / 2;
    m->tmWeight = f->weight;
    m->tmItalic = f->italic ? 1 : 0;
    m->tmCharSet = DEFAULT_CHARSET;
    return true;
}

// The transform argument is ignored. Only GGO_BITMAP, GGO_METRICS and GGO_NATIVE are handled; any
// other format gives GDI_ERROR.
uint32_t GetGlyphOutlineW(HDC dc, uint32_t character, uint32_t format, GLYPHMETRICS* metrics, uint32_t bufferSize,
                          void* buffer, const MAT2*) {
    std::lock_guard lock(Lock());
    GdiFontObject* f = Selected(dc);
    if (!f || !metrics) return GDI_ERROR;
    // Monochrome rendering with hinting; embedded bitmaps may be returned unrendered.
    if (format == GGO_BITMAP) {
        if (!LoadGlyph(f, character, FT_LOAD_TARGET_MONO)) return GDI_ERROR;
        FT_GlyphSlot g = f->face->glyph;
        if (g->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(g, FT_RENDER_MODE_MONO) != 0) return GDI_ERROR;
        const FT_Bitmap& b = g->bitmap;
        if (b.width == 0 || b.rows == 0) {
            OutlineMetrics(g, metrics);
            return 0;
        }
        metrics->gmBlackBoxX = b.width;
        metrics->gmBlackBoxY = b.rows;
        metrics->gmptGlyphOrigin = POINT{g->bitmap_left, g->bitmap_top};
        metrics->gmCellIncX = int16_t(std::lround(double(g->advance.x) / 64.0));
        metrics->gmCellIncY = 0;
        // Rows are padded to 4-byte boundaries: a glyph 33 pixels wide takes 8 bytes per row.
        const uint32_t pitch = (b.width + 31) / 32 * 4;
        const uint32_t size = pitch * b.rows;
        // A null buffer or zero size asks only for the byte count, as with the outline format
        // below.
        if (!buffer || bufferSize == 0) return size;
        if (bufferSize < size) return GDI_ERROR;
        auto* out = static_cast<uint8_t*>(buffer);
        std::memset(out, 0, size);
        for (uint32_t y = 0; y < b.rows; ++y) {
            for (uint32_t x = 0; x < b.width; ++x) {
                bool on = false;
                const uint8_t* row = b.buffer + ptrdiff_t(y) * b.pitch;
                // Monochrome source bits are copied; a gray source counts a pixel as set at 128 or
                // above. Bits fill from the most significant end.
                if (b.pixel_mode == FT_PIXEL_MODE_MONO)
                    on = (row[x / 8] >> (7 - x % 8)) & 1;
                else if (b.pixel_mode == FT_PIXEL_MODE_GRAY)
                    on = row[x] >= 128;
                if (on) out[y * pitch + x / 8] |= uint8_t(0x80 >> (x % 8));
            }
        }
        return size;
    }
    // The outline is loaded unhinted and without embedded bitmaps, so its points are the scaled
    // design outline.
    if (!LoadGlyph(f, character, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING)) return GDI_ERROR;
    FT_GlyphSlot g = f->face->glyph;
    OutlineMetrics(g, metrics);
    // For GGO_METRICS only the metrics above are filled in, and 0 is returned.
    if (format == GGO_METRICS) return 0;
    if (format != GGO_NATIVE || g->format != FT_GLYPH_FORMAT_OUTLINE) return GDI_ERROR;
    NativeWriter w;
    const FT_Outline& o = g->outline;
    int first = 0;
    for (int c = 0; c < o.n_contours; ++c) {
        const int last = o.contours[c];
        // A contour end index out of order or out of range stops the walk; the contours already
        // written are kept.
        if (last < first || last >= o.n_points) break;
        w.Contour(o.points, o.tags, first, last);
        first = last + 1;
    }
    const uint32_t size = uint32_t(w.Bytes().size());
    if (!buffer || bufferSize == 0) return size;
    if (bufferSize < size) return GDI_ERROR;
    if (size) std::memcpy(buffer, w.Bytes().data(), size);
    return size;
}

// With a null pairs pointer it returns the total pair count; otherwise it copies at most count
// pairs and returns how many were copied.
uint32_t GetKerningPairsW(HDC dc, uint32_t count, KERNINGPAIR* pairs) {
    std::lock_guard lock(Lock());
    GdiFontObject* f = Selected(dc);
    if (!f) return 0;
    // The table is parsed on the first call for this font, and the pairs are kept for later calls.
    if (!f->kerningRead) ReadKerning(f);
    if (!pairs) return uint32_t(f->kerning.size());
    const uint32_t n = std::min<uint32_t>(count, uint32_t(f->kerning.size()));
    std::copy_n(f->kerning.begin(), n, pairs);
    return n;
}

// The lock is held only while collecting, and callbacks run after it is released, so a callback
// may call back into these functions without deadlocking.
int EnumFontFamiliesExW(HDC, const LOGFONTW* font, FONTENUMPROCW proc, LPARAM param, uint32_t) {
    if (!font || !proc) return 0;
    struct Found {
        std::u16string family, full, style;
        bool bold, italic;
    };
    std::vector<Found> found;
    {
        std::lock_guard lock(Lock());
        const std::u16string name = FaceNameOf(font->lfFaceName);
        if (!name.empty()) {
            FaceFile file;
            // A named request yields at most one entry, which carries the requested name as both
            // its family and full name and the style "Regular".
            if (FindFace(name, false, false, &file)) found.push_back({name, name, u"Regular", file.bold, file.italic});
        } else if (FontConfigReady()) {
            FcPattern* all = FcPatternCreate();
            FcObjectSet* fields = FcObjectSetBuild(FC_FAMILY, FC_FULLNAME, FC_STYLE, FC_WEIGHT, FC_SLANT, nullptr);
            FcFontSet* set = all && fields ? FcFontList(nullptr, all, fields) : nullptr;
            for (int i = 0; set && i < set->nfont; ++i) {
                FcChar8 *family = nullptr, *full = nullptr, *style = nullptr;
                if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch) continue;
                if (FcPatternGetString(set->fonts[i], FC_FULLNAME, 0, &full) != FcResultMatch) full = family;
                if (FcPatternGetString(set->fonts[i], FC_STYLE, 0, &style) != FcResultMatch) style = nullptr;
                int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
                FcPatternGetInteger(set->fonts[i], FC_WEIGHT, 0, &weight);
                FcPatternGetInteger(set->fonts[i], FC_SLANT, 0, &slant);
                auto wide = [](const FcChar8* s) {
                    return s ? Utf8ToUtf16(reinterpret_cast<const char*>(s)).value_or(u"") : std::u16string();
                };
                found.push_back({wide(family), wide(full), wide(style), weight >= FC_WEIGHT_DEMIBOLD, slant != FC_SLANT_ROMAN});
            }
            if (set) FcFontSetDestroy(set);
            if (fields) FcObjectSetDestroy(fields);
            if (all) FcPatternDestroy(all);
        }
    }
    // Returns 1 when nothing was enumerated, otherwise the last callback's result; a callback
    // returning 0 stops the enumeration.
    int result = 1;
    for (const Found& f : found) {
        ENUMLOGFONTEXW e{};
        e.elfLogFont.lfWeight = f.bold ? FW_BOLD : FW_NORMAL;
        e.elfLogFont.lfItalic = f.italic ? 1 : 0;
        e.elfLogFont.lfCharSet = DEFAULT_CHARSET;
        auto copy = [](const std::u16string& s, WCHAR* to, size_t room) {
            // Truncates to room minus 1 units so the terminator always fits.
            const size_t n = std::min(s.size(), room - 1);
            std::copy_n(s.begin(), n, to);
            to[n] = 0;
        };
        copy(f.family, e.elfLogFont.lfFaceName, LF_FACESIZE);
        copy(f.full, e.elfFullName, LF_FULLFACESIZE);
        copy(f.style, e.elfStyle, LF_FACESIZE);
        TEXTMETRICW m{};
        m.tmWeight = e.elfLogFont.lfWeight;
        m.tmItalic = e.elfLogFont.lfItalic;
        // Only the weight and italic of the text metrics are filled in; everything else is zero.
        result = proc(&e.elfLogFont, &m, TRUETYPE_FONTTYPE, param);
        if (result == 0) break;
    }
    return result;
}

// The regular-style file fontconfig picks for the family, or empty when its match is a fallback.
std::string NativeFontFileOfFamily(std::string_view family) {
    std::lock_guard guard(Lock());
    FaceFile face;
    if (!MatchFamily(std::string(family), false, false, &face)) return {};
    return face.path;
}

// An empty string when no family is known for the file.
std::string NativeFontFileFor(std::string_view windowsFontFile) {
    const char* family = FontFileFamilyFor(windowsFontFile);
    return family ? NativeFontFileOfFamily(family) : std::string();
}

}  // namespace plat
