// Line records, glyph records and the line buffer's storage and lookups.
#include <gtest/gtest.h>

#include "TextTestSupport.h"
#include "movieplayer/text/GmvTextLine.h"
#include "movieplayer/text/GmvTextLineBuffer.h"

namespace {

using GmvTextLineTest = texttest::TextTest;

// The buffer gets 255 glyphs with the last argument false and 256 with it true, and only the first
// line reads back as compact; an empty compact record takes 32 bytes, an empty wide one 44, and
// three glyphs add 24 to the wide one.
TEST_F(GmvTextLineTest, CompactAndWideRecords) {
    auto* buffer = new GmvTextLineBuffer;
    GmvTextLine* compact = buffer->InsertLine(0, 255, 2, false);
    GmvTextLine* wide = buffer->InsertLine(1, 256, 2, true);
    ASSERT_TRUE(compact && wide);
    EXPECT_TRUE(compact->IsCompact());
    EXPECT_FALSE(wide->IsCompact());
    EXPECT_EQ(compact->GetNumGlyphs(), 255u);
    EXPECT_EQ(wide->GetNumGlyphs(), 256u);
    EXPECT_EQ(compact->GetRecordSize(), GmvTextLine::RecordSize(255, 2, false));
    EXPECT_EQ(GmvTextLine::RecordSize(0, 0, false), 32u);
    EXPECT_EQ(GmvTextLine::RecordSize(0, 0, true), 44u);
    EXPECT_EQ(GmvTextLine::RecordSize(3, 0, true), 44u + 24u);

    // The compact form's 24-bit position with every bit set reads as none.
    compact->SetTextPos(0xFFFFFF);
    // The position moves back to a real value right after, so the later reads also show that the
    // none value is not sticky.
    EXPECT_EQ(compact->GetTextPos(), -1);
    compact->SetTextPos(1234);
    compact->SetNumChars(200);
    EXPECT_EQ(compact->GetTextPos(), 1234);
    EXPECT_EQ(compact->GetNumChars(), 200);
    // 20000000 is above 16777215, the largest 24-bit value, so this exercises the wide record's
    // larger position field.
    wide->SetTextPos(20000000);
    wide->SetNumChars(300);
    EXPECT_EQ(wide->GetTextPos(), 20000000);
    EXPECT_EQ(wide->GetNumChars(), 300);
    compact->SetLeading(-5);
    EXPECT_EQ(compact->GetLeading(), -5);
    // The raw leading keeps its sign and only the non-negative getter clamps it, here from -5 to
    // 0.
    EXPECT_EQ(compact->GetNonNegLeading(), 0);
    compact->SetHeight(300);
    compact->SetBaseline(240.4f);
    // Descent comes out as height minus baseline: 300 − 240.4 gives a whole 60.
    EXPECT_EQ(compact->GetDescent(), 60);
    compact->SetAlignment(GmvTextLine::Align_Center);
    EXPECT_EQ(compact->GetAlignment(), GmvTextLine::Align_Center);
    // None of the setters change the record's size, which still matches the size computed for its
    // glyph count.
    EXPECT_EQ(compact->GetRecordSize(), GmvTextLine::RecordSize(255, 2, false));
    // Only the buffer is deleted; the two line pointers came from it and are not freed on their
    // own.
    delete buffer;
}

TEST_F(GmvTextLineTest, GlyphSizesAndAdvances) {
    GmvTextLineGlyph g;
    // A negative advance sets Flag_NegativeAdvance and still reads back with its sign.
    g.SetAdvance(-120);
    EXPECT_EQ(g.GetAdvance(), -120);
    EXPECT_TRUE(g.Has(GmvTextLineGlyph::Flag_NegativeAdvance));
    g.SetAdvance(80);
    EXPECT_EQ(g.GetAdvance(), 80);
    g.SetCharCount(5);
    struct Case {
        float size;
        uint16_t stored;
        bool fractional;
    };
    // A whole 12 is stored as 12 with no flag, 6.5 is stored as 104 with the fractional flag, and
    // 300.5 is stored as 300 with no flag.
    for (const Case& c : {Case{12, 12, false}, Case{6.5f, 104, true}, Case{300.5f, 300, false}}) {
        g.SetFontSize(c.size);
        EXPECT_EQ(g.SizeAndCount & 0x0FFF, c.stored) << c.size;
        EXPECT_EQ(g.Has(GmvTextLineGlyph::Flag_FractionalSize), c.fractional) << c.size;
        // The character count set earlier survives every size change, so it lives outside the low
        // 12 bits that the size takes.
        EXPECT_EQ(g.GetCharCount(), 5u);
    }
}

class LineBufferTest : public texttest::TextTest {
protected:
    void SetUp() override {
        texttest::TextTest::SetUp();
        buffer = new GmvTextLineBuffer;
    }
    void TearDown() override {
        delete buffer;
        texttest::TextTest::TearDown();
    }
    GmvTextLine* Add(int32_t pos, int32_t chars, int32_t x, int32_t y, int32_t w, int32_t h, int glyphs = 1) {
        // Each call appends at the current count, so lines stay in the order they were added and
        // are compact records.
        GmvTextLine* l = buffer->InsertLine(buffer->GetCount(), size_t(glyphs), 0, false);
        l->SetTextPos(pos);
        l->SetNumChars(chars);
        l->SetOffsetX(x);
        l->SetOffsetY(y);
        l->SetWidth(w);
        l->SetHeight(h);
        return l;
    }
    GmvTextLineBuffer* buffer = nullptr;
};

// Text spans are [0,5), [5,9), [9,12) and [12,14); the last two lines share y 400 and cover x
// 0..500 and 600..900.
TEST_F(LineBufferTest, FindsLinesByPositionYAndPoint) {
    Add(0, 5, 0, 0, 1000, 200);
    Add(5, 4, 0, 200, 800, 200);
    Add(9, 3, 0, 400, 500, 200);
    Add(12, 2, 600, 400, 300, 200);  // side by side with the line before
    struct PosCase {
        int32_t pos;
        int index;
    };
    // The end of a line belongs to it; past the last line nothing.
    for (const PosCase& c : {PosCase{0, 0}, PosCase{4, 0}, PosCase{5, 1}, PosCase{8, 1}, PosCase{12, 3}, PosCase{14, 3}, PosCase{15, -1}}) {
        auto it = buffer->FindLineByTextPos(c.pos);
        EXPECT_EQ(it.IsValid() ? int(it.Index) : -1, c.index) << c.pos;
    }
    // At y 450 two lines overlap and index 2, the first of them, is found; lines end at y 600, so
    // 600 finds nothing.
    for (const PosCase& c : {PosCase{0, 0}, PosCase{199, 0}, PosCase{200, 1}, PosCase{450, 2}, PosCase{600, -1}}) {
        auto it = buffer->FindLineAtY(c.pos);
        EXPECT_EQ(it.IsValid() ? int(it.Index) : -1, c.index) << c.pos;
    }
    auto right = buffer->FindLineAtPoint(700, 450);
    ASSERT_TRUE(right.IsValid());
    EXPECT_EQ(right.Index, 3u);
    // x 550 falls in the gap between x 500 and x 600, so neither line on that row is hit.
    EXPECT_FALSE(buffer->FindLineAtPoint(550, 450).IsValid());
    EXPECT_EQ(buffer->GetMinLineHeight(), 200);
    // The count of 100 runs past the end, yet only the two lines from index 2 go.
    buffer->RemoveLines(2, 100);
    EXPECT_EQ(buffer->GetCount(), 2u);
    buffer->RemoveAllLines();
    EXPECT_EQ(buffer->GetMinLineHeight(), 0);
    EXPECT_FALSE(buffer->FindLineByTextPos(0).IsValid());
}

TEST_F(LineBufferTest, ScaleHalvesMetricsAndSizes) {
    GmvTextLine* l = Add(0, 2, 100, 300, 1000, 260, 2);
    l->SetBaseline(200);
    l->SetLeading(40);
    l->GetGlyphs()[0].SetFontSize(12);
    l->GetGlyphs()[0].SetAdvance(-30);
    l->GetGlyphs()[1].SetFontSize(13);
    // After halving, 155 reads back as 77 and 13 is stored as 104 with the fractional flag, the
    // same as a direct 6.5.
    l->GetGlyphs()[1].SetAdvance(155);
    buffer->Scale(0.5f);
    EXPECT_EQ(l->GetOffsetX(), 50);
    EXPECT_EQ(l->GetOffsetY(), 150);
    EXPECT_EQ(l->GetWidth(), 500);
    EXPECT_EQ(l->GetHeight(), 130);
    EXPECT_EQ(l->GetBaseline(), 100);
    EXPECT_EQ(l->GetLeading(), 20);
    EXPECT_EQ(l->GetGlyphs()[0].GetFontSize(), 6.0f);
    EXPECT_FALSE(l->GetGlyphs()[0].Has(GmvTextLineGlyph::Flag_FractionalSize));
    EXPECT_EQ(l->GetGlyphs()[0].GetAdvance(), -15);
    EXPECT_EQ(l->GetGlyphs()[1].SizeAndCount & 0x0FFF, 104);
    EXPECT_TRUE(l->GetGlyphs()[1].Has(GmvTextLineGlyph::Flag_FractionalSize));
    EXPECT_EQ(l->GetGlyphs()[1].GetAdvance(), 77);
    // Scaling also marks the whole buffer as invalidated.
    EXPECT_TRUE(buffer->GetFlags() & GmvTextLineBuffer::Flag_Invalidated);
}

TEST(GmvSkipWhitespace, SkipsBlanksThenOneLineFeed) {
    const char16_t text[] = u" \t\r\nx\n\n";
    // Space, tab, CR and LF are skipped, giving index 4 ('x'); starting at 'x' returns it
    // unchanged, and a range of only blanks gives -1.
    EXPECT_EQ(Gmv_SkipWhitespace(text, 0, 6), 4);
    EXPECT_EQ(Gmv_SkipWhitespace(text, 4, 6), 4);
    EXPECT_EQ(Gmv_SkipWhitespace(text, 0, 2), -1);
}

}  // namespace
