// Font tags read into font data through the default tag table.
#include <cmath>

#include "FontTestSupport.h"
#include "movieplayer/font/GmvFontResource.h"
#include "movieplayer/font/GmvFontTableKey.h"
#include "movieplayer/font/GmvTextureGlyphData.h"
#include "movieplayer/shape/GmvShape.h"

namespace {

using fonttest::DejaVuSubset;
using fonttest::LatinCodes;
using fonttest::LoadTags;
using fonttest::MovieFont;
using loadtest::LoadHarness;

class GmvFontDataTest : public loadtest::LoadTest {};

// Loads one DejaVu subset twice through DefineFont2: as a version-2 font with id 1 and as a
// version-3 font with id 2. It then checks that every shared query gives the same answer for both.
TEST_F(GmvFontDataTest, DefineFont2AndDefineFont3AnswerAlike) {
    const std::vector<uint16_t> codes = LatinCodes();
    LoadHarness h;
    LoadTags(&h, {swf::DefineFont2(DejaVuSubset(2, 1, codes)), swf::DefineFont2(DejaVuSubset(3, 2, codes))});
    // An empty log means neither tag produced a message; All() prints every logged message when
    // the assertion fails.
    ASSERT_TRUE(h.log->messages.empty()) << h.log->All();
    GmvFont* f2 = MovieFont(h, 1);
    GmvFont* f3 = MovieFont(h, 2);
    ASSERT_TRUE(f2 && f3);
    EXPECT_STREQ(f2->GetName(), "DejaVu Sans");
    EXPECT_EQ(f2->GetFontFlags() & 0x2000u, 0x2000u);
    EXPECT_EQ(f3->GetFontFlags() & 0x4000u, 0x4000u);  // DefineFont3 codes are 16-bit
    EXPECT_EQ(f2->GetGlyphShapeCount(), codes.size());
    EXPECT_TRUE(f2->HasGlyphs());
    // DejaVu's 2048-unit em in 1024 units: 'A' advances 1401 / 2 units.
    const int a2 = f2->GetGlyphIndex('A');
    ASSERT_GE(a2, 0);
    // 1401 / 2 = 700.5. The 0.51 tolerance accepts a stored advance rounded to either 700 or 701.
    EXPECT_NEAR(f2->GetAdvance(a2), 700.5f, 0.51f);
    // DejaVu's ascent of 1901 units, halved in the same way, gives 950.5.
    EXPECT_NEAR(f2->GetAscent(), 1901 / 2.0f, 0.51f);
    for (uint16_t c : codes) {
        const int i2 = f2->GetGlyphIndex(c), i3 = f3->GetGlyphIndex(c);
        ASSERT_GE(i2, 0) << c;
        // Both fonts must map each code to the same glyph index, so the glyph order follows the
        // code list and not the tag version.
        ASSERT_EQ(i2, i3) << c;
        EXPECT_EQ(f2->GetCharCode(i2), c);
        // DefineFont3's twenty-times finer units come back as the same font units.
        EXPECT_NEAR(f2->GetAdvance(i2), f3->GetAdvance(i3), 0.51f) << c;
        const GRect<float> b2 = f2->GetGlyphBounds(i2), b3 = f3->GetGlyphBounds(i3);
        // The box edges get a tolerance of about one unit each, wider than the advance tolerance.
        EXPECT_NEAR(b2.left, b3.left, 1.1f) << c;
        EXPECT_NEAR(b2.right, b3.right, 1.1f) << c;
        EXPECT_NEAR(b2.top, b3.top, 1.1f) << c;
        EXPECT_NEAR(b2.bottom, b3.bottom, 1.1f) << c;
    }
    // 'A' followed by 'V' has a negative kerning pair in both fonts. 'Q','Q' has no pair, so the
    // answer is exactly zero.
    EXPECT_LT(f2->GetKerningAdjustment('A', 'V'), 0.0f);
    EXPECT_NEAR(f2->GetKerningAdjustment('A', 'V'), f3->GetKerningAdjustment('A', 'V'), 0.51f);
    EXPECT_EQ(f2->GetKerningAdjustment('Q', 'Q'), 0.0f);
    // 0xAC00 is outside the subset, so the lookup answers -1.
    EXPECT_EQ(f2->GetGlyphIndex(0xAC00), -1);
    GString r2, r3;
    f2->GetCharRanges(&r2);
    f3->GetCharRanges(&r3);
    // Consecutive codes merge into a "lo-hi" run. Codes are written in lower-case hex without
    // padding and joined by ", ".
    EXPECT_STREQ(r2.ToCStr(), "0x20, 0x2e, 0x41-0x5a, 0x61-0x7a");
    EXPECT_STREQ(r3.ToCStr(), r2.ToCStr());
    // Adopt takes over the reference GetGlyphShape returns. Asking for index codes.size(), one
    // past the last glyph, gives null.
    GCountedRef<GmvShape> shape = GCountedRef<GmvShape>::Adopt(f2->GetGlyphShape(a2, 0));
    ASSERT_TRUE(shape);
    EXPECT_EQ(f2->GetGlyphShape(int(codes.size()), 0), nullptr);
}

// Every version-3 metric is multiplied by 0.05: 19000 gives 950, 4000 gives 200 and 200 gives 10.
TEST_F(GmvFontDataTest, DefineFont3MetricsAreTwentyTimesFiner) {
    swf::FontTag f;
    f.id = 3;
    f.version = 3;
    f.name = "Fine";
    f.ascent = 19000;
    f.descent = 4000;
    f.leading = 200;
    swf::FontGlyph g;
    g.code = 'x';
    g.advance = 0xFFFF;  // unsigned: 65535, not -1
    f.glyphs.push_back(g);
    LoadHarness h;
    LoadTags(&h, {swf::DefineFont2(f)});
    GmvFont* font = MovieFont(h, 3);
    ASSERT_TRUE(font);
    EXPECT_FLOAT_EQ(font->GetAscent(), 950.0f);
    EXPECT_FLOAT_EQ(font->GetDescent(), 200.0f);
    EXPECT_FLOAT_EQ(font->GetLeading(), 10.0f);
    // 65535 * 0.05 = 3276.75, which holds only if the advance is read as unsigned.
    EXPECT_FLOAT_EQ(font->GetAdvance(0), 65535 * 0.05f);
    // A glyph without extent has a zero box, and its width is its advance.
    EXPECT_FLOAT_EQ(font->GetGlyphWidth(0), font->GetAdvance(0));
    EXPECT_FLOAT_EQ(font->GetGlyphHeight(0), 0.0f);
    // Index -1 has no glyph, so the font answers fixed fallbacks: 512 for the advance and 1024 for
    // the height.
    EXPECT_FLOAT_EQ(font->GetAdvance(-1), 512.0f);
    EXPECT_FLOAT_EQ(font->GetGlyphHeight(-1), 1024.0f);
}

// 2^29 is 536870912; the layout's Left and Top end at the 16-bit limits instead of wrapping. Top
// becomes -32768 because the outline moves to -(2^29) in y.
TEST_F(GmvFontDataTest, GlyphBoundsFarOutsideTheLayoutsRangeAreClamped) {
    // An outline moved 2^29 units out: twenty times that is past any 32-bit integer.
    swf::FontTag f;
    f.id = 3;
    f.version = 2;
    f.name = "Far";
    swf::FontGlyph g;
    g.code = 'x';
    // A style record picks fill 1 and a move places the pen. The three lines (100,0), (0,100) and
    // (-100,-100) sum to zero, so the triangle closes.
    g.shape = {swf::ShapeRecord::Style(std::nullopt, 1, std::nullopt), swf::ShapeRecord::Move(1 << 29, -(1 << 29)),
               swf::ShapeRecord::Line(100, 0), swf::ShapeRecord::Line(0, 100), swf::ShapeRecord::Line(-100, -100)};
    f.glyphs.push_back(g);
    LoadHarness h;
    LoadTags(&h, {swf::DefineFont2(f)});
    GmvFont* font = MovieFont(h, 3);
    ASSERT_TRUE(font);
    const GmvFontData::Layout* l = font->GetFontData()->GetLayout(0);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->Left, 32767);
    EXPECT_EQ(l->Top, -32768);
    EXPECT_GE(l->Width, 0);
    EXPECT_GE(l->Height, 0);
}

// The complete font keeps all three kerning records. The copy claims five records, so reading it
// must stop at the end of the tag.
TEST_F(GmvFontDataTest, KerningThatRunsPastTheTagIsCutWithAnError) {
    swf::FontTag f = DejaVuSubset(2, 4, {'A', 'V', 'T', 'o'});
    f.kerning = {{'A', 'V', -70}, {'T', 'o', -100}, {'A', 'V', -80}};  // the later record wins
    swf::FontTag longer = f;
    longer.id = 5;
    longer.kerningCount = 5;  // two records more than the tag holds
    LoadHarness h;
    LoadTags(&h, {swf::DefineFont2(f), swf::DefineFont2(longer)});
    // Id 4 is the complete table; id 5 is the copy whose count runs past the tag.
    GmvFont* whole = MovieFont(h, 4);
    GmvFont* cut = MovieFont(h, 5);
    ASSERT_TRUE(whole && cut);
    // The two 'A','V' records give -70 and then -80; the lookup answers -80.
    EXPECT_FLOAT_EQ(whole->GetKerningAdjustment('A', 'V'), -80.0f);
    EXPECT_FLOAT_EQ(whole->GetKerningAdjustment('T', 'o'), -100.0f);
    // Records read before the cut are kept: 'T','o' still answers -100.
    EXPECT_FLOAT_EQ(cut->GetKerningAdjustment('T', 'o'), -100.0f);
    EXPECT_TRUE(h.log->Has(16, "Error: Corrupted file movie.swf, kerning table of the font 'DejaVu Sans' is longer "
                               "than tagLength.\n"))
        << h.log->All();
    // Only the font with the overlong count logs an error at level 16.
    EXPECT_EQ(h.log->Count(16), 1u) << h.log->All();
}

// A stripped font keeps its codes and advances but has no outlines. Its copy points its code table
// 60000 bytes in, past the end of the tag.
TEST_F(GmvFontDataTest, StrippedFontsKeepCodesAndLayoutWithoutShapes) {
    swf::FontTag f = DejaVuSubset(2, 6, {'a', 'b', 'c'});
    f.stripped = true;
    swf::FontTag outside = f;
    outside.id = 7;
    outside.codeTableOffset = 60000;  // past the tag: nothing read from there
    LoadHarness h;
    LoadTags(&h, {swf::DefineFont2(f), swf::DefineFont2(outside)});
    GmvFont* s = MovieFont(h, 6);
    GmvFont* o = MovieFont(h, 7);
    ASSERT_TRUE(s && o);
    // Flag 0x1000 is set on the stripped font. Further down, the copy whose code table could not
    // be read lacks it.
    EXPECT_EQ(s->GetFontFlags() & 0x1000u, 0x1000u);
    EXPECT_EQ(s->GetGlyphShapeCount(), 3u);
    EXPECT_EQ(s->GetGlyphIndex('b'), 1);
    // The glyph index exists, but there is no outline behind it.
    EXPECT_EQ(s->GetGlyphShape(1, 0), nullptr);
    EXPECT_GT(s->GetAdvance(1), 500.0f);
    EXPECT_EQ(o->GetFontFlags() & 0x1000u, 0u);
    EXPECT_EQ(o->GetGlyphIndex('b'), -1);
    // With no layout, the advance falls back to the same 512 as index -1.
    EXPECT_FLOAT_EQ(o->GetAdvance(1), 512.0f);  // no layout
    // The class-level flag becomes true once some font is asked for an advance without a layout;
    // o->GetAdvance(1) has just done so.
    EXPECT_TRUE(GmvFontData::AdvanceAskedWithoutLayout());
    // Only the font whose file carried outlines can build glyph shapes.
    EXPECT_FALSE(s->HasGlyphShapes());
    EXPECT_TRUE(o->HasGlyphShapes());
    // A placeholder made from a name alone has no outlines to build from.
    GCountedRef<GmvFontData> placeholder = loadtest::Own(GmvFontData::MakePlaceholder("Imported"));
    EXPECT_FALSE(placeholder->HasGlyphShapes());
}

// DefineFont1 carries outlines only; a later DefineFontInfo tag with the same id supplies the name
// and the codes. Loading the info tag twice leaves 11 glyphs.
TEST_F(GmvFontDataTest, DefineFontTakesItsCodesFromFontInfo) {
    swf::FontTag f = DejaVuSubset(2, 8, {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A'});
    f.name = "Digits";
    swf::FontTag info2 = f;
    info2.shiftJis = info2.italic = info2.bold = true;
    info2.wideCodes = true;
    LoadHarness h;
    LoadTags(&h, {swf::DefineFont1(f), swf::DefineFontInfo(f, 1), swf::DefineFontInfo(f, 1)});
    GmvFont* font = MovieFont(h, 8);
    ASSERT_TRUE(font);
    EXPECT_STREQ(font->GetName(), "Digits");
    EXPECT_EQ(font->GetGlyphShapeCount(), 11u);
    // 'A' is the eleventh code in the list, so it gets index 10.
    EXPECT_EQ(font->GetGlyphIndex('A'), 10);
    GCountedRef<GmvShape> shape = GCountedRef<GmvShape>::Adopt(font->GetGlyphShape(10, 0));
    EXPECT_TRUE(shape);
    GString ranges;
    font->GetCharRanges(&ranges);
    EXPECT_STREQ(ranges.ToCStr(), "0x30-0x39, 0x41");

    LoadHarness h2;
    swf::FontTag unknown = f;
    unknown.id = 99;
    // The third tag names id 99, which no DefineFont defined. It is logged at level 16 and
    // skipped, and font 8 keeps its data.
    LoadTags(&h2, {swf::DefineFont1(f), swf::DefineFontInfo(info2, 2), swf::DefineFontInfo(unknown, 2)});
    GmvFont* styled = MovieFont(h2, 8);
    ASSERT_TRUE(styled);
    // The mask also checks bit 0x100, which has to stay clear.
    EXPECT_EQ(styled->GetFontFlags() & 0x4303u, 0x4203u);  // Shift-JIS, italic, bold, wide codes
    EXPECT_EQ(styled->GetGlyphIndex('5'), 5);
    EXPECT_TRUE(h2.log->Has(16, "Gmv_DefineFontInfoLoader: can't find GmvFontResource w/ id 99\n")) << h2.log->All();
}

// Gmv_WriteCharRanges sorts the codes, joins consecutive ones into runs and writes at most five
// entries. It appends " (truncated)" only when more remain.
TEST_F(GmvFontDataTest, CharRangesAreAtMostFiveThenTruncated) {
    struct Case {
        std::vector<uint16_t> codes;
        const char* text;
    };
    const Case cases[] = {
        {{0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x41}, "0x30-0x39, 0x41"},
        {{0x41, 0x30, 0x31}, "0x30-0x31, 0x41"},
        {{0x31, 0x30}, "0x30-0x31"},  // runs are joined after sorting
        {{1, 3, 5, 7, 9, 11, 13}, "0x1, 0x3, 0x5, 0x7, 0x9 (truncated)"},
        {{1, 3, 5, 7, 9}, "0x1, 0x3, 0x5, 0x7, 0x9"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        GString out;
        Gmv_WriteCharRanges(c.codes.data(), c.codes.size(), &out);
        EXPECT_STREQ(out.ToCStr(), c.text);
    }
}

// Each pair in a font's list maps a glyph index to a texture-glyph index within that tag's glyph
// table. Pair {0,1} gives glyph 0 the record with left 0.25 and origin x 0.3. Pair {2,0} gives
// glyph 2 the record with right 0.25.
TEST_F(GmvFontDataTest, FontTextureInfoFillsTheFontsTextureGlyphs) {
    swf::FontTag f = DejaVuSubset(2, 9, {'a', 'b', 'c'});
    swf::FontTextureInfoTag t;
    t.textureId = 40;
    t.fileName = "font_0.dds";
    t.textureWidth = 256;
    t.textureHeight = 128;
    t.padPixels = 2;
    t.nominalGlyphSize = 32;
    t.glyphs = {{0.0f, 0.0f, 0.25f, 0.5f, 0.1f, 0.4f}, {0.25f, 0.0f, 0.5f, 0.5f, 0.3f, 0.4f}};
    // Glyph 7 and texture glyph 5 do not exist: their pairs are ignored.
    t.fonts = {{9, {{0, 1}, {2, 0}, {7, 0}, {1, 5}}}, {77, {{0, 0}}}};
    swf::FontTextureInfoTag second = t;
    second.textureId = 41;
    second.textureWidth = 512;
    // The second tag maps glyph 1 to its own texture glyph 0, and brings texture 41.
    second.fonts = {{9, {{1, 0}}}};
    LoadHarness h;
    LoadTags(&h, {swf::DefineFont2(f), swf::FontTextureInfo(t), swf::FontTextureInfo(second)});
    GmvFont* font = MovieFont(h, 9);
    ASSERT_TRUE(font);
    auto* data = static_cast<GmvTextureGlyphData*>(font->GetTextureGlyphData());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->NominalSize, 32u);
    EXPECT_EQ(data->PadPixels, 2u);
    EXPECT_EQ(data->TextureWidth, 256u);  // the second tag keeps the table's sizes
    EXPECT_EQ(data->TextureHeight, 128u);
    // Textures 40 and 41 each count once, one from each tag.
    EXPECT_EQ(data->GetTextureCount(), 2u);
    ASSERT_NE(data->GetTexture(41), nullptr);
    // The texture images are image files each binding loads: the glyphs name them by index.
    EXPECT_TRUE(data->GetTexture(40)->IsIndex());
    EXPECT_NE(data->GetTexture(40)->GetBindIndex(), data->GetTexture(41)->GetBindIndex());
    EXPECT_TRUE(data->GetTextureGlyph(0).Image.IsIndex());
    EXPECT_FLOAT_EQ(data->GetTextureGlyph(0).UvBounds.left, 0.25f);
    EXPECT_FLOAT_EQ(data->GetTextureGlyph(0).UvOriginX, 0.3f);
    EXPECT_FLOAT_EQ(data->GetTextureGlyph(2).UvBounds.right, 0.25f);
    EXPECT_FLOAT_EQ(data->GetTextureGlyph(1).UvBounds.right, 0.25f);  // from the second tag
    // An index past the table answers a reference to the shared empty record, whose bounds are
    // zero.
    EXPECT_EQ(&data->GetTextureGlyph(10), &GmvTextureGlyphData::EmptyGlyph());
    EXPECT_FLOAT_EQ(GmvTextureGlyphData::EmptyGlyph().UvBounds.right, 0.0f);
    // Neither the unknown font 77 nor the dropped pairs logs anything.
    EXPECT_TRUE(h.log->messages.empty()) << h.log->All();

    // The font hands out its glyphs' records, none past its own glyphs.
    EXPECT_EQ(font->GetTextureGlyph(0), &data->GetTextureGlyph(0));
    EXPECT_EQ(font->GetTextureGlyph(2), &data->GetTextureGlyph(2));
    // Index 3 equals the font's glyph count, so it and -1 answer null.
    EXPECT_EQ(font->GetTextureGlyph(3), nullptr);
    EXPECT_EQ(font->GetTextureGlyph(-1), nullptr);
}

// A bare GmvFontData reports a nominal size of 512 and has no texture glyph data.
TEST_F(GmvFontDataTest, FontHelpersAnswerTheirDefaults) {
    GCountedRef<GmvFontData> font = loadtest::Own(new GmvFontData("Plain", 0));
    EXPECT_EQ(font->GetNominalSize(), 512u);
    EXPECT_EQ(font->GetTextureGlyph(0), nullptr);  // no prerendered glyphs

    // Prerendered glyphs are scaled by 1536 over the size they were made at.
    const std::pair<uint32_t, float> scales[] = {{48, 32.0f}, {1536, 1.0f}, {32, 48.0f}, {0, 0.0f}};
    for (const auto& [size, scale] : scales) {
        GmvTextureGlyphData data;
        data.NominalSize = size;
        EXPECT_FLOAT_EQ(data.GetGlyphScale(), scale) << size;
    }
}

// Equality needs an exact name, flags and value. The hash folds the case of the name, so "arial"
// collides with "Arial" without being equal. A trailing space changes both.
TEST_F(GmvFontDataTest, FontTableKeys) {
    const GmvFontTableKey key{"Arial", 0x12, 20};
    struct Case {
        GmvFontTableKey other;
        bool equal;
        bool sameHash;
    };
    const Case cases[] = {
        {{"Arial", 0x12, 20}, true, true},
        {{"arial", 0x12, 20}, false, true},  // the hash ignores case, equality does not
        {{"Arial", 0x02, 20}, false, false},
        {{"Arial", 0x12, 21}, false, false},
        {{"Arial ", 0x12, 20}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.other.Name) + " " + std::to_string(c.other.Flags) + " " + std::to_string(c.other.Value));
        EXPECT_EQ(key == c.other, c.equal);
        EXPECT_EQ(key.Hash() == c.other.Hash(), c.sameHash);
    }
    // The name's hash, then the flags, the flags shifted by seven and the value.
    const uint32_t flags = 0x1300;
    const GmvFontTableKey shifted{"Arial", flags, 7};
    EXPECT_EQ(shifted.Hash(), GString::HashCaseInsensitive("ARIAL", 5) ^ flags ^ (flags >> 7) ^ 7u);
    // A null name compares equal to an empty one.
    EXPECT_EQ((GmvFontTableKey{nullptr, 0, 0}), (GmvFontTableKey{"", 0, 0}));
}

TEST_F(GmvFontDataTest, TextureGlyphDataGrowsWithEmptyRecordsAndReplacesTextures) {
    GmvTextureGlyphData data;
    GmvTextureGlyph g;
    g.UvBounds = {1, 2, 3, 4};
    // Adding at index 5 to an empty table grows it to six records. Indices 0 to 4 are filled with
    // empty records whose bounds are zero.
    ASSERT_TRUE(data.AddTextureGlyph(5, g));
    EXPECT_EQ(data.GetTextureGlyphCount(), 6u);
    EXPECT_FLOAT_EQ(data.GetTextureGlyph(4).UvBounds.right, 0.0f);
    EXPECT_FLOAT_EQ(data.GetTextureGlyph(5).UvBounds.right, 3.0f);
    EXPECT_TRUE(data.AddTexture(7, GmvResourceHandle::FromIndex(1)));
    // A second texture under id 7 replaces the first: the count stays 1 and the bind index becomes
    // 2.
    EXPECT_TRUE(data.AddTexture(7, GmvResourceHandle::FromIndex(2)));
    EXPECT_EQ(data.GetTextureCount(), 1u);
    EXPECT_EQ(data.GetTexture(7)->GetBindIndex(), 2u);
}

}  // namespace

namespace {

// Counts the OnDispose calls it receives, so the test can tell which handlers a released resource
// notified.
class CountingHandler : public GmvFontResourceHandler {
public:
    void OnDispose(GmvFontResource*) override { ++disposed; }
    int disposed = 0;
};

// DejaVu's heights are halved to 1024 units: 1493 / 2 = 746.5 and 1120 / 2 = 560.
TEST_F(GmvFontDataTest, HintingHeightsAndResourceHandlers) {
    LoadHarness h;
    swf::FontTag latin = DejaVuSubset(2, 1, {'H', 'x', 'o'});
    swf::FontTag none = DejaVuSubset(2, 2, {'o', '1'});
    none.name = "Digits";
    none.bold = true;
    LoadTags(&h, {swf::DefineFont2(latin), swf::DefineFont2(none)});
    // The resource is built on the loaded font with a null movie binding.
    auto hinted = loadtest::Own(new GmvFontResource(MovieFont(h, 1), static_cast<GmvMovieBinding*>(nullptr)));
    // DejaVu's capitals stand 1493 of 2048 units high, its x-height 1120.
    EXPECT_NEAR(hinted->GetCapHeight(h.log.Get()), 746, 1);
    EXPECT_NEAR(hinted->GetXHeight(h.log.Get()), 560, 1);
    auto plain = loadtest::Own(new GmvFontResource(MovieFont(h, 2), static_cast<GmvMovieBinding*>(nullptr)));
    // Font 2 holds only 'o' and '1', so neither height can be measured and both are 0.
    EXPECT_EQ(plain->GetXHeight(h.log.Get()), 0);
    EXPECT_EQ(plain->GetCapHeight(h.log.Get()), 0);  // looked for once
    // The font is asked twice, but the warning appears once; the bold flag adds " Bold" to the
    // name the warning shows.
    EXPECT_EQ(h.log->Count(17), 1u);
    EXPECT_TRUE(h.log->Has(17, "Warning: Font 'Digits Bold': No hinting chars (any of 'HEFTUVWXZ' and 'zxvwy'). "
                               "Auto-Hinting is disabled\n"))
        << h.log->All();

    CountingHandler a, b, c;
    EXPECT_TRUE(plain->AddFontHandler(&a));
    EXPECT_TRUE(plain->AddFontHandler(&b));
    EXPECT_TRUE(plain->AddFontHandler(&c));
    plain->RemoveFontHandler(&b);
    EXPECT_EQ(plain->GetFontHandlerCount(), 2u);
    // Releasing the resource notifies each handler still registered once; the removed handler b
    // hears nothing.
    plain.Clear();
    EXPECT_EQ(a.disposed, 1);
    EXPECT_EQ(b.disposed, 0);
    EXPECT_EQ(c.disposed, 1);
}

}  // namespace
