// The compact font block: its codes, the encoder, the compacted font over it, DefineCompactedFont
// and the compaction of DefineFont2 and DefineFont3 while a movie loads.
#include <cmath>

#include "FontTestSupport.h"
#include "movieplayer/font/GmvCompactFontEncoder.h"
#include "movieplayer/font/GmvCompactedFont.h"
#include "movieplayer/load/GmvLoadFlags.h"
#include "movieplayer/shape/GmvShape.h"

namespace {

using fonttest::DejaVuSubset;
using fonttest::LatinCodes;
using fonttest::LoadTags;
using fonttest::MovieFont;
using loadtest::LoadHarness;

// The fixture adds no state of its own; tests that load movies make their own LoadHarness.
class GmvCompactFontTest : public loadtest::LoadTest {};

// Copies through At one byte at a time, so it works on the paged store without reaching into its
// layout.
std::vector<uint8_t> BytesOf(const GmvCompactBytes& b) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i < b.Size(); ++i) v.push_back(b.At(i));
    return v;
}

// Replaces the store's contents and returns it, so the call can be passed straight to a reader.
GmvCompactBytes* FromBytes(GmvCompactBytes* b, const std::vector<uint8_t>& v) {
    b->Clear();
    b->Append(v.data(), v.size());
    return b;
}

// Each value is written, compared byte for byte, then read back from the paged store and from a
// flat buffer. Reads report the bytes consumed, and the same bytes minus one must read as 0.
// Writable ranges are −16384..16383 for SI15, 0..32767 for UI15 and below 1 << 30 for UI30.
TEST_F(GmvCompactFontTest, CodesAreWrittenByteForByte) {
    struct Case {
        char kind;  // 's' SI15, 'u' UI15, '3' UI30
        int32_t value;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {'s', 63, {0x7E}},       {'s', -64, {0x80}},       {'s', 64, {0x81, 0x00}}, {'s', 1, {0x02}},
        {'s', -1, {0xFE}},       {'s', 128, {0x01, 0x01}}, {'s', -128, {0x01, 0xFF}},
        {'s', 16383, {0xFF, 0x7F}}, {'s', -16384, {0x01, 0x80}},
        {'u', 127, {0xFE}},      {'u', 128, {0x01, 0x01}}, {'u', 32767, {0xFF, 0xFF}},
        {'3', 100, {0x91, 0x01}}, {'3', 63, {0xFC}},       {'3', 1, {0x04}},        {'3', 64, {0x01, 0x01}},
        {'3', 0x4000, {0x02, 0x00, 0x01}}, {'3', (1 << 30) - 1, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        GmvCompactBytes b;
        ASSERT_TRUE(c.kind == 's' ? Gmv_WriteSI15(&b, c.value)
                    : c.kind == 'u' ? Gmv_WriteUI15(&b, uint32_t(c.value))
                                    : Gmv_WriteUI30(&b, uint32_t(c.value)));
        EXPECT_EQ(BytesOf(b), c.bytes) << c.kind << c.value;
        int32_t s = 0;
        uint32_t u = 0;
        // The readers return how many bytes the code took, which must match the case's byte count.
        const unsigned n = c.kind == 's' ? b.ReadSI15(0, &s) : c.kind == 'u' ? b.ReadUI15(0, &u) : b.ReadUI30(0, &u);
        EXPECT_EQ(n, c.bytes.size());
        EXPECT_EQ(c.kind == 's' ? s : int32_t(u), c.value);
        // One byte short: nothing is read.
        GmvCompactBytes cut;
        // For one-byte codes this cut store is empty.
        cut.Append(c.bytes.data(), c.bytes.size() - 1);
        EXPECT_EQ(c.kind == 's' ? cut.ReadSI15(0, &s) : c.kind == 'u' ? cut.ReadUI15(0, &u) : cut.ReadUI30(0, &u), 0u);
        // A block in one flat buffer reads alike.
        const GmvCompactFlatBytes flat(c.bytes.data(), c.bytes.size()), flatCut(c.bytes.data(), c.bytes.size() - 1);
        // Reset so the flat reads are shown to set the outputs themselves.
        s = 0;
        u = 0;
        EXPECT_EQ(c.kind == 's' ? flat.ReadSI15(0, &s) : c.kind == 'u' ? flat.ReadUI15(0, &u) : flat.ReadUI30(0, &u),
                  c.bytes.size());
        EXPECT_EQ(c.kind == 's' ? s : int32_t(u), c.value);
        EXPECT_EQ(c.kind == 's'   ? flatCut.ReadSI15(0, &s)
                  : c.kind == 'u' ? flatCut.ReadUI15(0, &u)
                                  : flatCut.ReadUI30(0, &u),
                  0u);
    }
    // All four values lie just past their ranges. Each write is refused and appends nothing, so
    // the store stays empty.
    GmvCompactBytes b;
    EXPECT_FALSE(Gmv_WriteSI15(&b, 16384));
    EXPECT_FALSE(Gmv_WriteSI15(&b, -16385));
    EXPECT_FALSE(Gmv_WriteUI15(&b, 32768));
    EXPECT_FALSE(Gmv_WriteUI30(&b, 1u << 30));
    EXPECT_EQ(b.Size(), 0u);
}

// The encoder picks the shortest code that holds the edge and writes it in the low four bits of
// the first byte. The returned size must match kGmvEdgeSizes for that code, and every case must
// read back to the same five fields.
TEST_F(GmvCompactFontTest, EdgesTakeTheSmallestCode) {
    struct Case {
        GmvCompactEdge edge;
        std::vector<uint8_t> bytes;  // empty: only the code and size are checked
        unsigned code;
    };
    const Case cases[] = {
        {{false, 5, -3, 0, 0}, {0x54, 0xF4}, 4},
        {{false, 1, -1, 0, 0}, {0x14, 0xFC}, 4},
        {{false, 100, 0, 0, 0}, {}, 0},       // horizontal
        {{false, 0, -2000, 0, 0}, {}, 2},     // vertical
        {{false, 0, -3000, 0, 0}, {}, 3},
        {{false, 3000, 0, 0, 0}, {}, 1},
        {{false, 0, 524287, 0, 0}, {}, 3},
        {{false, 31, 32, 0, 0}, {}, 5},
        {{false, 8191, 1, 0, 0}, {}, 6},
        {{false, 131071, -131072, 0, 0}, {}, 7},
        {{true, 15, -16, 1, 0}, {}, 8},
        {{true, 63, 1, 1, 1}, {}, 9},
        {{true, 255, 1, 1, 1}, {}, 10},
        {{true, 1023, 1, 1, 1}, {}, 11},
        {{true, 4095, 1, 1, 1}, {}, 12},
        {{true, 16383, 1, 1, 1}, {}, 13},
        {{true, 65535, 1, 1, 1}, {}, 14},
        {{true, -262144, 262143, 1, 1}, {}, 15},
    };
    for (const Case& c : cases) {
        // Ten bytes is the longest record: code 15 takes 1 + 9.
        uint8_t out[10];
        const unsigned n = Gmv_EncodeCompactEdge(c.edge, out);
        ASSERT_EQ(n, kGmvEdgeSizes[c.code]) << c.code;
        EXPECT_EQ(out[0] & 0xF, c.code);
        if (!c.bytes.empty()) {
            EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.bytes);
        }
        GmvCompactBytes b;
        b.Append(out, n);
        GmvCompactEdge back;
        ASSERT_EQ(Gmv_ReadCompactEdge(b, 0, &back), n);
        EXPECT_EQ(back.Curve, c.edge.Curve);
        EXPECT_EQ(back.Dx, c.edge.Dx);
        EXPECT_EQ(back.Dy, c.edge.Dy);
        EXPECT_EQ(back.Ax, c.edge.Ax);
        EXPECT_EQ(back.Ay, c.edge.Ay);
    }
    // Deltas past the reach of the widest code are refused with size 0.
    uint8_t out[10];
    EXPECT_EQ(Gmv_EncodeCompactEdge({false, 1 << 19, 0, 0, 0}, out), 0u);   // beyond 20 bits
    EXPECT_EQ(Gmv_EncodeCompactEdge({false, 1 << 17, 1, 0, 0}, out), 0u);   // beyond 18 bits
    EXPECT_EQ(Gmv_EncodeCompactEdge({true, 1 << 18, 0, 0, 0}, out), 0u);    // beyond 19 bits
}

// Each record is filled with the byte values 1 to 11 after its code byte, so the copy shows
// exactly how many bytes were taken. The high nibble 0xA shows that only the low four bits choose
// the length.
TEST_F(GmvCompactFontTest, EdgeRecordsAreCopiedWithTheBytesTheirCodeTakes) {
    // Codes 0 to 15 are followed by 1, 2, 1, 2, 1, 2, 3, 4, 2, 3, 4, 5, 6, 7, 8, 9 bytes.
    const unsigned following[16] = {1, 2, 1, 2, 1, 2, 3, 4, 2, 3, 4, 5, 6, 7, 8, 9};
    for (unsigned code = 0; code < 16; ++code) {
        SCOPED_TRACE(code);
        std::vector<uint8_t> v(12, 0);
        v[0] = uint8_t(0xA0 | code);
        for (unsigned i = 1; i < v.size(); ++i) v[i] = uint8_t(i);
        GmvCompactBytes b;
        uint8_t out[10] = {};
        ASSERT_EQ(FromBytes(&b, v)->ReadEdge(0, out), 1 + following[code]);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 1 + following[code]),
                  std::vector<uint8_t>(v.begin(), v.begin() + 1 + following[code]));
        EXPECT_EQ(GmvCompactFlatBytes(v.data(), v.size()).ReadEdge(0, out), 1 + following[code]);
        // One byte short of the record: nothing.
        v.resize(following[code]);
        EXPECT_EQ(FromBytes(&b, v)->ReadEdge(0, out), 0u);
        EXPECT_EQ(GmvCompactFlatBytes(v.data(), v.size()).ReadEdge(0, out), 0u);
    }
}

// At offset 0, a shared list of two edges (its head is the count shifted left by one). The outline
// follows: a UI15 contour count, then for each contour its start x and y and a UI30 descriptor. An
// odd descriptor points at a shared list at descriptor >> 1; an even one is followed inline by
// descriptor >> 1 edges.
TEST_F(GmvCompactFontTest, PathCursorFollowsInlineAndSharedEdgeLists) {
    GmvCompactBytes b;
    auto edge = [&](int32_t dx, int32_t dy) {
        uint8_t out[10];
        const unsigned n = Gmv_EncodeCompactEdge({false, dx, dy, 0, 0}, out);
        ASSERT_GT(n, 0u);
        b.Append(out, n);
    };
    auto path = [&](int32_t x, int32_t y, uint32_t descriptor) {
        Gmv_WriteSI15(&b, x);
        Gmv_WriteSI15(&b, y);
        Gmv_WriteUI30(&b, descriptor);
    };
    // A shared list of two edges at 0, then an outline of three contours.
    Gmv_WriteUI30(&b, 2 << 1);
    edge(5, -3);
    edge(-5, 3);
    const size_t outline = b.Size();
    Gmv_WriteUI15(&b, 3);
    path(1, 2, (0 << 1) | 1);
    path(10, 20, 1 << 1);
    edge(100, 0);
    path(-1, -2, (0 << 1) | 1);

    struct Contour {
        int32_t x, y;
        bool isInline;
        std::vector<std::pair<int32_t, int32_t>> edges;
    };
    const std::vector<Contour> expected = {
        {1, 2, false, {{5, -3}, {-5, 3}}},
        {10, 20, true, {{100, 0}}},
        {-1, -2, false, {{5, -3}, {-5, 3}}},
    };
    // Generic over both cursor types. EdgeCount must agree with the number of edges actually
    // walked for each contour.
    auto walk = [](auto cursor) {
        std::vector<Contour> seen;
        while (cursor.NextPath()) {
            Contour c{cursor.StartX, cursor.StartY, cursor.Inline, {}};
            GmvCompactEdge e;
            while (cursor.NextEdge(&e)) c.edges.push_back({e.Dx, e.Dy});
            EXPECT_EQ(c.edges.size(), cursor.EdgeCount);
            seen.push_back(c);
        }
        return seen;
    };
    // The paged store and the same block in one flat buffer.
    const std::vector<uint8_t> flatBytes = BytesOf(b);
    const GmvCompactFlatBytes flat(flatBytes.data(), flatBytes.size());
    for (const std::vector<Contour>& seen :
         {walk(GmvCompactPathCursor(b, outline)), walk(GmvCompactFlatPathCursor(flat, outline))}) {
        ASSERT_EQ(seen.size(), expected.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].x, expected[i].x) << i;
            EXPECT_EQ(seen[i].y, expected[i].y) << i;
            EXPECT_EQ(seen[i].isInline, expected[i].isInline) << i;
            EXPECT_EQ(seen[i].edges, expected[i].edges) << i;
        }
    }

    // Hostile outlines end the walk at the bad contour.
    struct Bad {
        const char* what;
        uint32_t count;
        uint32_t descriptor;
        size_t good;  // contours walked before it
    };
    const Bad bad[] = {
        {"shared list past the block", 1, (5000u << 1) | 1, 0},
        {"shared list pointing at an odd count", 1, (1 << 1) | 1, 0},  // the first edge's 0x54: 21
        {"inline edges past the block", 1, 400u << 1, 0},
        {"more contours than stored", 4, 1 << 1, 1},
    };
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.what);
        b.Truncate(outline);
        Gmv_WriteUI15(&b, c.count);
        path(0, 0, c.descriptor);
        if (!(c.descriptor & 1)) edge(1, 1);
        // good counts the contours walked before the bad one: the fourth case claims 4 contours
        // but stores 1, so the walk stops after 1.
        EXPECT_EQ(walk(GmvCompactPathCursor(b, outline)).size(), c.good);
        const std::vector<uint8_t> v = BytesOf(b);
        const GmvCompactFlatBytes f(v.data(), v.size());
        EXPECT_EQ(walk(GmvCompactFlatPathCursor(f, outline)).size(), c.good);
    }
}

// Three glyphs: a square, the same square drawn from another corner, the square again; and
// a glyph shifted by (500, 0).
void EncodeSquares(GmvCompactFontEncoder* e, bool share) {
    e->StartFont("Squares", 0x2000, 1024, 900, 200, 10);
    // The corners run (x0,y0), (x0+100,y0), (x0+100,y0+100), (x0,y0+100). Starting at corner and
    // drawing four lines closes the square back at its start, so corner 2 draws the same square
    // from the opposite corner.
    auto square = [&](int32_t x0, int32_t y0, int corner) {
        const int32_t pts[4][2] = {{x0, y0}, {x0 + 100, y0}, {x0 + 100, y0 + 100}, {x0, y0 + 100}};
        e->StartGlyph();
        e->MoveTo(pts[corner][0], pts[corner][1]);
        for (int k = 1; k <= 4; ++k) e->LineTo(pts[(corner + k) % 4][0], pts[(corner + k) % 4][1]);
        e->EndGlyph(share);
    };
    square(0, -100, 0);
    square(0, -100, 2);
    square(0, -100, 0);
    square(500, -100, 0);
    // Glyph i gets code 'a' + i, giving codes 'a' to 'd', each with advance 600.
    for (uint32_t i = 0; i < 4; ++i) {
        e->SetGlyphCode(i, 'a' + i);
        e->SetAdvance(i, 600);
    }
    // The pairs are ordered: ('b','a') and ('a','b') have different values.
    e->AddKerning('b', 'a', -40);
    e->AddKerning('a', 'b', -20);
    e->AddKerning('a', 'z', -20);  // 'z' is no glyph of the font
    e->FinishFont();
}

// The same squares are encoded with sharing on and off; sharing must give less glyph data.
TEST_F(GmvCompactFontTest, RepeatedContoursAndGlyphsAreStoredOnce) {
    GCountedRef<GmvCompactFontEncoder> shared = loadtest::Own(new GmvCompactFontEncoder);
    GCountedRef<GmvCompactFontEncoder> plain = loadtest::Own(new GmvCompactFontEncoder);
    EncodeSquares(shared.Get(), true);
    EncodeSquares(plain.Get(), false);
    ASSERT_FALSE(shared->IsOutOfRange());
    EXPECT_EQ(shared->GetGlyphCount(), 4u);
    EXPECT_LT(shared->GetGlyphDataSize(), plain->GetGlyphDataSize());
    GmvCompactedFont f;
    ASSERT_TRUE(f.SetBlock(shared->TakeBytes()));
    const GmvCompactBytes& b = f.GetBlock();
    const size_t table = 8 + 18 + shared->GetGlyphDataSize();  // "Squares\0", the header, the glyph data
    // Glyph table records are 8 bytes long, and the U32 at +4 is the glyph's position: for glyph 3
    // it is read from table + 28.
    auto position = [&](int i) {
        uint32_t p = 0;
        b.ReadU32(table + size_t(i) * 8 + 4, &p);
        return p;
    };
    // Glyphs 0, 1 and 2 draw one square: one record; glyph 3 has its own, whose contour
    // points to glyph 0's edges (an odd edge descriptor).
    EXPECT_EQ(position(1), position(0));
    EXPECT_EQ(position(2), position(0));
    EXPECT_NE(position(3), position(0));
    size_t at = position(3);
    int32_t v;
    for (int i = 0; i < 6; ++i) at += b.ReadSI15(at, &v);  // bounds, then the start point
    uint32_t count = 0, descriptor = 0;
    b.ReadUI15(position(3) + 4, &count);
    b.ReadUI30(at + 1, &descriptor);  // after the one-byte contour count
    EXPECT_EQ(descriptor & 1u, 1u);
    // Every glyph must come out 100 units wide, spanning y from −100 to 0, and glyph 3 starts at x
    // 500 even though its edges come from glyph 0's list.
    for (int i = 0; i < 4; ++i) {
        GCountedRef<GmvShape> s = GCountedRef<GmvShape>::Adopt(f.GetGlyphShape(i, 0));
        ASSERT_TRUE(s) << i;
        GRect<float> box;
        s->ComputeBounds(&box);
        EXPECT_FLOAT_EQ(box.left, i == 3 ? 500.0f : 0.0f) << i;
        EXPECT_FLOAT_EQ(box.right - box.left, 100.0f) << i;
        EXPECT_FLOAT_EQ(box.top, -100.0f) << i;
        EXPECT_FLOAT_EQ(box.bottom, 0.0f) << i;
        const GRect<float> bounds = f.GetGlyphBounds(i);
        EXPECT_FLOAT_EQ(bounds.left, box.left);
        EXPECT_FLOAT_EQ(bounds.bottom, 0.0f);
    }
    // 'c' was given to glyph 2. The kerning pair ('a','z') gives 0, since 'z' is no glyph, and
    // ('a','c') gives 0 because no pair was added for it.
    EXPECT_EQ(f.GetGlyphIndex('c'), 2);
    EXPECT_EQ(f.GetGlyphIndex('z'), -1);
    EXPECT_FLOAT_EQ(f.GetAdvance(1), 600.0f);
    EXPECT_FLOAT_EQ(f.GetKerningAdjustment('a', 'b'), -20.0f);
    EXPECT_FLOAT_EQ(f.GetKerningAdjustment('b', 'a'), -40.0f);
    EXPECT_FLOAT_EQ(f.GetKerningAdjustment('a', 'z'), 0.0f);
    EXPECT_FLOAT_EQ(f.GetKerningAdjustment('a', 'c'), 0.0f);
    GString ranges;
    f.GetCharRanges(&ranges);
    // The four codes 'a' to 'd' are contiguous, so they form a single range.
    EXPECT_STREQ(ranges.ToCStr(), "0x61-0x64");
}

// FindCode gives a record index, or −1. 0x10061 shares its low 16 bits with 'a', so a −1 there
// shows the whole code is compared.
TEST_F(GmvCompactFontTest, FindCodeSearchesTheSortedCodeTable) {
    GCountedRef<GmvCompactFontEncoder> squares = loadtest::Own(new GmvCompactFontEncoder);
    EncodeSquares(squares.Get(), true);
    GmvCompactedFont f;
    ASSERT_TRUE(f.SetBlock(squares->TakeBytes()));
    const struct {
        uint32_t code;
        int record;
    } cases[] = {{'a', 0}, {'b', 1}, {'c', 2}, {'d', 3}, {'a' - 1, -1}, {'e', -1}, {0x10061, -1}, {0, -1}};
    for (const auto& c : cases) EXPECT_EQ(f.FindCode(c.code), c.record) << c.code;

    // A font with no glyphs has an empty code table, and every lookup gives −1.
    GCountedRef<GmvCompactFontEncoder> empty = loadtest::Own(new GmvCompactFontEncoder);
    empty->StartFont("Empty", 0, 1024, 900, 200, 10);
    empty->FinishFont();
    GmvCompactedFont none;
    ASSERT_TRUE(none.SetBlock(empty->TakeBytes()));
    EXPECT_EQ(none.FindCode('a'), -1);
}

TEST_F(GmvCompactFontTest, CurvesNearTheChordAreLines) {
    GCountedRef<GmvCompactFontEncoder> e = loadtest::Own(new GmvCompactFontEncoder);
    e->StartFont("C", 0, 1024);
    e->StartGlyph();
    e->MoveTo(0, 0);
    e->CurveTo(50, 1, 100, 0);    // |(-50)(0) - (1)(100)| = 100: a curve
    e->CurveTo(150, 0, 200, 0);   // on the chord: a line
    e->LineTo(0, 100);
    e->EndGlyph(false);
    e->FinishFont();
    GmvCompactedFont f;
    ASSERT_TRUE(f.SetBlock(e->TakeBytes()));
    GCountedRef<GmvShape> s = GCountedRef<GmvShape>::Adopt(f.GetGlyphShape(0, 0));
    ASSERT_TRUE(s);
    GCountedRef<GmvPathIterator> it = GCountedRef<GmvPathIterator>::Adopt(s->CreatePathIterator());
    GmvPathElement el;
    std::vector<int> curves;
    while (it->Next(&el))
        if (el.Type == GmvPathElement::Kind_Edge) curves.push_back(el.Curve);
    // Rotated to start at the lowest point, then the leftmost: (0, 0) stays first.
    EXPECT_EQ(curves, (std::vector<int>{1, 0, 0, 0}));
}

// The same DejaVu subset is compacted on load (once from a version-2 tag, once from a version-3
// tag) and also stored as a raw DefineCompactedFont block. Every answer of all three is checked
// against the plainly loaded font.
TEST_F(GmvCompactFontTest, PlainCompactedOnLoadAndDefineCompactedFontAnswerAlike) {
    const std::vector<uint16_t> codes = LatinCodes();
    // First compacted on load, at the em's own size so that every value stays whole.
    LoadHarness h;
    h.core->AssignState(State_FontCompactorParams, loadtest::Own(new GmvFontCompactorParams(1024, true)).Get());
    LoadTags(&h, {swf::DefineFont2(DejaVuSubset(2, 1, codes)), swf::DefineFont2(DejaVuSubset(3, 2, codes))});
    ASSERT_TRUE(h.log->messages.empty()) << h.log->All();
    GmvFont* onLoad = MovieFont(h, 1);
    GmvFont* onLoad3 = MovieFont(h, 2);
    ASSERT_TRUE(onLoad && onLoad3);
    ASSERT_EQ(onLoad->GetFontData(), nullptr);  // compacted
    const GmvCompactBytes& block = static_cast<GmvCompactedFont*>(onLoad)->GetBlock();
    // The raw tag body starts with a two-byte font id, low byte first, then the block copied from
    // the font compacted on load. Here the id is 3, which is looked up again below.
    std::vector<uint8_t> body = {3, 0};
    for (size_t i = 0; i < block.Size(); ++i) body.push_back(block.At(i));

    LoadHarness p;
    LoadTags(&p, {swf::DefineFont2(DejaVuSubset(2, 1, codes)), swf::RawTag(1005, body)});
    ASSERT_TRUE(p.log->messages.empty()) << p.log->All();
    GmvFont* plain = MovieFont(p, 1);
    GmvFont* tag1005 = MovieFont(p, 3);
    ASSERT_TRUE(plain && tag1005);
    ASSERT_NE(plain->GetFontData(), nullptr);
    EXPECT_EQ(tag1005->GetFontFlags(), plain->GetFontFlags());
    // The version-3 font may be one unit off in advances and kerning, while the others must match
    // exactly. Glyph bounds may be off by up to 1.5 units, and only the space has no shape.
    for (GmvFont* f : {onLoad, onLoad3, tag1005}) {
        EXPECT_STREQ(f->GetName(), "DejaVu Sans");
        EXPECT_EQ(f->GetGlyphShapeCount(), plain->GetGlyphShapeCount());
        EXPECT_NEAR(f->GetAscent(), plain->GetAscent(), 1.0f);
        EXPECT_NEAR(f->GetDescent(), plain->GetDescent(), 1.0f);
        for (uint16_t c : codes) {
            SCOPED_TRACE(c);
            const int i = plain->GetGlyphIndex(c);
            ASSERT_EQ(f->GetGlyphIndex(c), i);
            EXPECT_EQ(f->GetCharCode(i), c);
            EXPECT_NEAR(f->GetAdvance(i), plain->GetAdvance(i), f == onLoad3 ? 1.0f : 0.0f);
            const GRect<float> a = plain->GetGlyphBounds(i), b = f->GetGlyphBounds(i);
            EXPECT_NEAR(b.left, a.left, 1.5f);
            EXPECT_NEAR(b.top, a.top, 1.5f);
            EXPECT_NEAR(b.right, a.right, 1.5f);
            EXPECT_NEAR(b.bottom, a.bottom, 1.5f);
            GCountedRef<GmvShape> shape = GCountedRef<GmvShape>::Adopt(f->GetGlyphShape(i, 0));
            EXPECT_EQ(bool(shape), c != ' ');
        }
        for (uint16_t a : {'A', 'T', 'V', 'L'})
            for (uint16_t b : {'V', 'o', 'y', 'A'})
                EXPECT_NEAR(f->GetKerningAdjustment(a, b), plain->GetKerningAdjustment(a, b), f == onLoad3 ? 1.0f : 0.0f)
                    << char(a) << char(b);
        GString ra, rb;
        plain->GetCharRanges(&ra);
        f->GetCharRanges(&rb);
        EXPECT_STREQ(rb.ToCStr(), ra.ToCStr());
        // Indices outside the glyphs, −1 and 54 (26 + 26 + 2 codes), answer with default metrics:
        // advance 512, width 512, height 1024.
        EXPECT_FLOAT_EQ(f->GetAdvance(-1), 512.0f);
        EXPECT_FLOAT_EQ(f->GetGlyphWidth(-1), 512.0f);
        EXPECT_FLOAT_EQ(f->GetGlyphHeight(-1), 1024.0f);
        EXPECT_FLOAT_EQ(f->GetAdvance(int(codes.size())), 512.0f);
    }
}

// Nominal size 2048 halves every stored value to the 1024 scale: advance 1024 becomes 512 and
// ascent 1900 becomes 950. The glyph is ended without any drawing, so it has no outline.
TEST_F(GmvCompactFontTest, NominalSizeScalesEveryValue) {
    GCountedRef<GmvCompactFontEncoder> e = loadtest::Own(new GmvCompactFontEncoder);
    e->StartFont("Big", 0, 2048, 1900, 400, 0);
    e->StartGlyph();
    e->EndGlyph(true);
    e->SetGlyphCode(0, ' ');
    e->SetAdvance(0, 1024);
    e->FinishFont();
    std::vector<uint8_t> body = {4, 0};
    for (uint8_t byte : BytesOf(e->GetBytes())) body.push_back(byte);
    LoadHarness h;
    LoadTags(&h, {swf::RawTag(1005, body)});
    GmvFont* f = MovieFont(h, 4);
    ASSERT_TRUE(f);
    EXPECT_FLOAT_EQ(f->GetAdvance(0), 512.0f);
    EXPECT_FLOAT_EQ(f->GetAscent(), 950.0f);
    // No outline: width is the advance, height 0, and bounds (0, 0, advance, 0).
    EXPECT_FLOAT_EQ(f->GetGlyphWidth(0), 512.0f);
    EXPECT_FLOAT_EQ(f->GetGlyphHeight(0), 0.0f);
    const GRect<float> b = f->GetGlyphBounds(0);
    EXPECT_FLOAT_EQ(b.right, 512.0f);
    EXPECT_FLOAT_EQ(b.bottom, 0.0f);
    EXPECT_EQ(f->GetGlyphShape(0, 0), nullptr);
}

// Each case corrupts one field of a valid block. Offsets in the 18-byte header after the 8-byte
// name: nominal size at +2, glyph count at +10, glyph data size at +14. put32 writes the low byte
// first.
TEST_F(GmvCompactFontTest, BadOffsetsAndNominalSizeZeroAreRefused) {
    GCountedRef<GmvCompactFontEncoder> e = loadtest::Own(new GmvCompactFontEncoder);
    EncodeSquares(e.Get(), true);
    const std::vector<uint8_t> good = BytesOf(e->GetBytes());
    const size_t header = 8;  // "Squares\0"
    const size_t table = header + 18 + e->GetGlyphDataSize();
    auto put32 = [](std::vector<uint8_t>* v, size_t at, uint32_t x) {
        for (int i = 0; i < 4; ++i) (*v)[at + size_t(i)] = uint8_t(x >> (8 * i));
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        int badGlyph;  // a glyph that answers as the missing glyph, -1 none
        uint32_t glyphs;
    };
    std::vector<Case> cases;
    {
        // table + 8 + 4 is glyph 1's position field. Pointed far past the block, glyph 1 answers
        // as the missing glyph while the font still has 4 glyphs.
        Case c{"glyph outline past the block", good, 1, 4};
        put32(&c.block, table + 8 + 4, 0x7FFFFFF0u);
        cases.push_back(c);
    }
    {
        Case c{"glyph count past the block", good, -1, 0};
        put32(&c.block, header + 10, 1000000);
        cases.push_back(c);
    }
    {
        Case c{"glyph data size past the block", good, -1, 0};
        put32(&c.block, header + 14, 0xFFFFFF00u);
        cases.push_back(c);
    }
    {
        // Glyph 3's contour points to a shared list far outside the block.
        Case c{"shared list past the block", good, -1, 4};
        uint32_t p3 = 0;
        // Glyph 3's position, read low byte first from its table record at table + 28.
        for (int i = 0; i < 4; ++i) p3 |= uint32_t(good[table + 24 + 4 + size_t(i)]) << (8 * i);
        c.block[p3 + 4 + 1 + 1 + 1] = 0xFF;  // bounds (4 one-byte values), count, start x, start y: the descriptor
        cases.push_back(c);
    }
    {
        // Cut 10 bytes into the glyph table, partway through glyph record 1, so no glyphs are
        // read.
        Case c{"block cut inside the glyph table", std::vector<uint8_t>(good.begin(), good.begin() + long(table + 10)), -1, 0};
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GmvCompactedFont f;
        GmvCompactBytes b;
        f.SetBlock(FromBytes(&b, c.block));
        EXPECT_EQ(f.GetGlyphShapeCount(), c.glyphs);
        // Every query runs over indices −1 to 5, past the 4 glyphs, on each broken block. Only the
        // bad glyph's answers are compared; the other calls only have to return.
        for (int i = -1; i < 6; ++i) {
            GCountedRef<GmvShape> s = GCountedRef<GmvShape>::Adopt(f.GetGlyphShape(i, 0));
            const GRect<float> box = f.GetGlyphBounds(i);
            f.GetAdvance(i);
            f.GetGlyphWidth(i);
            f.GetGlyphHeight(i);
            if (i == c.badGlyph) {
                EXPECT_FALSE(s);
                EXPECT_FLOAT_EQ(box.right, 512.0f);
                EXPECT_FLOAT_EQ(box.bottom, 1024.0f);
            }
        }
        f.GetKerningAdjustment('a', 'b');
        GString ranges;
        f.GetCharRanges(&ranges);
    }

    // Nominal size 0: the default metrics, no glyphs, and the error.
    std::vector<uint8_t> zero = good;
    // Zeroes both bytes of the nominal size. The font is still made, with default ascent 960 and
    // descent 64 and no glyphs.
    zero[header + 2] = zero[header + 3] = 0;
    std::vector<uint8_t> body = {5, 0};
    body.insert(body.end(), zero.begin(), zero.end());
    LoadHarness h;
    // The second tag's body has id 6 and a single byte, 'x'. That font is still made, and together
    // with the zero-size font it brings the count of level-16 messages to two.
    LoadTags(&h, {swf::RawTag(1005, body), swf::RawTag(1005, {6, 0, 'x'})});
    GmvFont* f = MovieFont(h, 5);
    ASSERT_TRUE(f);
    EXPECT_FLOAT_EQ(f->GetAscent(), 960.0f);
    EXPECT_FLOAT_EQ(f->GetDescent(), 64.0f);
    EXPECT_EQ(f->GetGlyphIndex('a'), -1);
    EXPECT_FLOAT_EQ(f->GetAdvance(0), 512.0f);
    EXPECT_EQ(f->GetGlyphShape(0, 0), nullptr);
    EXPECT_TRUE(h.log->Has(16, "Invalid nominal size for DefineCompactedFont, font Squares. Broken gfx file.\n"))
        << h.log->All();
    ASSERT_TRUE(MovieFont(h, 6));
    EXPECT_EQ(h.log->Count(16), 2u) << h.log->All();
}

// The move to x 20000 puts the glyph outside what a compacted block holds. Its font is loaded
// plainly with the full shape (right edge 20000 + 100) and one level-17 message.
TEST_F(GmvCompactFontTest, AGlyphTheBlockCannotHoldKeepsItsFontUncompacted) {
    swf::FontTag f;
    f.id = 7;
    f.name = "Wide";
    swf::FontGlyph g;
    g.code = 'w';
    g.advance = 500;
    g.shape = {swf::ShapeRecord::Style(1, std::nullopt, std::nullopt), swf::ShapeRecord::Move(20000, 0),
               swf::ShapeRecord::Line(100, 0), swf::ShapeRecord::Line(0, -100), swf::ShapeRecord::Line(-100, 100)};
    g.shape[1].fill1 = 1;
    f.glyphs.push_back(g);
    LoadHarness h;
    h.core->AssignState(State_FontCompactorParams, loadtest::Own(new GmvFontCompactorParams(1024, true)).Get());
    LoadTags(&h, {swf::DefineFont2(f)});
    GmvFont* font = MovieFont(h, 7);
    ASSERT_TRUE(font);
    EXPECT_NE(font->GetFontData(), nullptr);  // read plainly
    EXPECT_EQ(font->GetGlyphIndex('w'), 0);
    GCountedRef<GmvShape> shape = GCountedRef<GmvShape>::Adopt(font->GetGlyphShape(0, 0));
    ASSERT_TRUE(shape);
    GRect<float> box;
    shape->ComputeBounds(&box);
    EXPECT_FLOAT_EQ(box.right, 20100.0f);
    EXPECT_EQ(h.log->Count(17), 1u) << h.log->All();
    EXPECT_TRUE(h.log->Has(17, "font 'Wide' does not fit a compacted font")) << h.log->All();
}

// The load run is built by hand instead of through LoadTags so that LoadFlag_KeepFonts can be
// passed. Even with compactor parameters assigned, the font keeps its plain font data.
TEST_F(GmvCompactFontTest, KeepFontsLoadsFontsPlainly) {
    LoadHarness h;
    h.core->AssignState(State_FontCompactorParams, loadtest::Own(new GmvFontCompactorParams(1024, true)).Get());
    h.file = loadtest::Own(new loadtest::MemoryFile(
        loadtest::Build(loadtest::MovieOf(swf::Signature::FWS, {swf::DefineFont2(DejaVuSubset(2, 1, {'a'})),
                                                                swf::ShowFrameTag()})),
        "movie.swf"));
    h.states = loadtest::Own(new GmvLoadStateSet(h.core.Get()));
    h.definition = loadtest::Own(new GmvMovieDefinition(GmvIndirectRef(), GmvMovieDefinition::Kind_TagFile, "movie.swf"));
    h.run = loadtest::Own(new GmvLoadRun(h.definition.Get(), h.states.Get(), LoadFlag_KeepFonts));
    ASSERT_TRUE(h.run->ReadHeader(h.file.Get()));
    h.run->Execute();
    // The run is dropped after Execute; the font is then looked up through the harness's
    // definition.
    h.run.Clear();
    GmvFont* font = MovieFont(h, 1);
    ASSERT_TRUE(font);
    EXPECT_NE(font->GetFontData(), nullptr);
}

}  // namespace
