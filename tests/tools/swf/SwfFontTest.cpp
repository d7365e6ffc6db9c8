/*
 * Builds DefineFont tags from a TrueType face loaded from disk and re-reads them with Parse. Parse
 * walks a DefineFont2/3 body field by field and checks that each glyph's shape records end exactly
 * where the offset table puts the next glyph, or the code table for the last one. It also collects
 * the codes, metrics and kerning count. The first test compares those tables with the requested
 * text and the loaded FontTag, then builds a one-frame movie for the walker. The second pins the
 * DefineFont1 offsets and DefineFontInfo bytes, and checks that a missing file is refused.
 */
#include <gtest/gtest.h>

#include "TestWalker.h"
#include "swf/Fonts.h"
#include "swf/Movie.h"

using namespace swf;

namespace {

// Both tests assert that this absolute path loads, so they fail on a machine without the font
// installed there.
const char* kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Copies the UTF-16 code units one by one, keeping their order and duplicates; sorting and
// deduplication are checked on the parsed tag, not done here.
std::vector<uint16_t> Codes(const std::u16string& s) { return {s.begin(), s.end()}; }

struct ParsedFont {
    std::vector<uint16_t> codes;
    std::vector<uint32_t> offsets;
    uint32_t codeTableOffset = 0;
    int16_t ascent = 0, descent = 0;
    std::vector<uint16_t> advances;
    uint16_t kerning = 0;
    bool endsAtBody = false;
    std::string error;
};

// Reads a DefineFont2/3 body on its own and checks every glyph shape ends at the next offset.
ParsedFont Parse(const std::vector<uint8_t>& body) {
    ParsedFont p;
    swftest::BitReader r(body);
    r.U16();
    const uint8_t flags = r.U8();
    const bool layout = flags & 0x80, wideOffsets = flags & 0x08, wideCodes = flags & 0x04;
    r.U8();
    r.Skip(r.U8());
    const uint16_t n = r.U16();
    // Glyph offsets and the code table offset are counted from here, the start of the offset
    // table, not from the body start.
    const size_t table = r.Pos();
    for (uint16_t i = 0; i < n; ++i) p.offsets.push_back(wideOffsets ? r.U32() : r.U16());
    p.codeTableOffset = wideOffsets ? r.U32() : r.U16();
    for (uint16_t i = 0; i < n; ++i) {
        if (r.Pos() != table + p.offsets[i]) {
            p.error = "glyph " + std::to_string(i) + " does not start at its offset";
            return p;
        }
        const swftest::ShapeWalk s = swftest::WalkShapeRecords(r, 1);
        if (!s.ok) {
            p.error = s.error;
            return p;
        }
        // The last glyph has no following offset, so its shapes must end at the code table offset
        // instead.
        const size_t end = table + (i + 1 < n ? p.offsets[i + 1] : p.codeTableOffset);
        if (s.end != end) {
            p.error = "glyph " + std::to_string(i) + " ends off its offset";
            return p;
        }
    }
    for (uint16_t i = 0; i < n; ++i) p.codes.push_back(wideCodes ? r.U16() : r.U8());
    if (layout) {
        p.ascent = int16_t(r.U16());
        p.descent = int16_t(r.U16());
        r.U16();
        for (uint16_t i = 0; i < n; ++i) p.advances.push_back(r.U16());
        for (uint16_t i = 0; i < n; ++i) swftest::ReadRect(r);
        p.kerning = r.U16();
        // Each kerning record is two codes (1 or 2 bytes each, per the wide-codes flag) and a
        // 2-byte adjustment, so 4 or 6 bytes are skipped per record.
        for (uint16_t i = 0; i < p.kerning; ++i) r.Skip(wideCodes ? 6 : 4);
    }
    // True only when the reader did not overrun and every body byte was consumed, which catches
    // both short and padded bodies.
    p.endsAtBody = r.Ok() && r.Pos() == body.size();
    return p;
}

}  // namespace

TEST(SwfFonts, DefineFontFromDejaVuHasConsistentTables) {
    for (int version : {2, 3}) {
        FontTag f;
        f.id = 7;
        f.version = version;
        std::string error;
        // Duplicates (W, é, l, o, space) and non-ASCII codes test that the written code table is
        // sorted and unique.
        const std::u16string text = u"World, Hello! 0129 \u00e9\u20ac\u00e9W";
        ASSERT_TRUE(LoadFontFace(kFace, Codes(text), f, error)) << error;
        EXPECT_EQ(f.name, "DejaVu Sans");
        const Tag t = DefineFont2(f);
        ASSERT_EQ(t.error, "");
        EXPECT_EQ(t.code, version == 3 ? code::DefineFont3 : code::DefineFont2);
        const ParsedFont p = Parse(t.body);
        ASSERT_EQ(p.error, "") << version;
        EXPECT_TRUE(p.endsAtBody);
        // Codes sorted, each once, one glyph for each.
        std::vector<uint16_t> expected = Codes(text);
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        EXPECT_EQ(p.codes, expected);
        EXPECT_EQ(p.offsets.size(), expected.size());
        // With 16-bit offsets, the first glyph follows n offsets plus the code table offset, at 2
        // bytes each; this holds only if the writer chose narrow offsets.
        EXPECT_EQ(p.offsets[0], (expected.size() + 1) * 2);
        // DejaVu's em is 2048 units with an ascender of 1901: 950 (or 19008 in the finer units).
        const int scale = version == 3 ? 20 : 1;
        // A tolerance of one scaled unit accepts either rounding of 950.5.
        EXPECT_NEAR(p.ascent, 950.5 * scale, scale);
        // Descent is expected as a positive magnitude.
        EXPECT_GT(p.descent, 0);
        // 'W' is the widest glyph of the set; the space has no outline but an advance.
        const size_t w = size_t(std::find(p.codes.begin(), p.codes.end(), u'W') - p.codes.begin());
        const size_t space = size_t(std::find(p.codes.begin(), p.codes.end(), u' ') - p.codes.begin());
        EXPECT_EQ(*std::max_element(p.advances.begin(), p.advances.end()), p.advances[w]);
        EXPECT_GT(p.advances[space], 0);
        EXPECT_EQ(p.kerning, f.kerning.size());
        Movie m;
        m.Add(t);
        m.Add(DefineFontInfo(f, 2));
        m.Add(ShowFrameTag());
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(m.Build(bytes, error)) << error;
        EXPECT_TRUE(swftest::WalkMovie(bytes).ok);
    }
}

TEST(SwfFonts, DefineFontAndFontInfo) {
    FontTag f;
    f.id = 3;
    std::string error;
    ASSERT_TRUE(LoadFontFace(kFace, Codes(u"AB"), f, error)) << error;
    const Tag t = DefineFont1(f);
    ASSERT_EQ(t.error, "");
    // Offset table of two entries, then the first glyph at offset 4.
    EXPECT_EQ(t.body[2] | t.body[3] << 8, 4);
    f.name = "Sans";
    f.bold = true;
    const Tag info = DefineFontInfo(f, 1);
    // The bytes are the font id 3, the name length 4 and "Sans", one flags byte, then one 8-bit
    // code per glyph: 41 and 42 for A and B.
    EXPECT_EQ(swftest::ToHex(info.body), "03 00 04 53 61 6E 73 02 41 42");
    f.italic = true;
    f.language = 1;
    // Version 2 inserts the language byte 01 after the flags, and the flags byte changes from 02
    // to 06 once italic is added.
    EXPECT_EQ(swftest::ToHex(DefineFontInfo(f, 2).body), "03 00 04 53 61 6E 73 06 01 41 42");
    // A path that doesn't exist makes LoadFontFace return false.
    EXPECT_FALSE(LoadFontFace("/nonexistent.ttf", Codes(u"A"), f, error));
}
