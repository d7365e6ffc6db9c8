// Snapshots of a clip's static texts: counting, reading, searching, selecting, hitting and
// walking them, from native code and through the TextSnapshot class of scripts.
#include "movieplayer/text/GmvTextSnapshot.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "movieplayer/font/GmvFontHandle.h"
#include "movieplayer/text/GASTextSnapshotObject.h"
#include "movieplayer/text/GmvTextHighlighter.h"
#include "movieplayer/text/LineDisplayTestSupport.h"
#include "movieplayer/text/StaticTextTestSupport.h"

namespace {

using namespace statictext;

// Two texts of the root: "He" over "llo" (depth 1, at 1000, 0) and "eab" (depth 2, far
// below), 5 + 3 characters.
class TextSnapshotTest : public StaticTextTest {
protected:
    void SetUp() override {
        StaticTextTest::SetUp();
        // The "llo" record sets only its offsets and no font of its own, so it relies on the font
        // of the record before it.
        swf::TextRecord he = Spell("He");
        he.fontId = kFontId;
        he.xOffset = 0;
        he.yOffset = 300;
        swf::TextRecord llo = Spell("llo");
        llo.xOffset = 0;
        llo.yOffset = 600;
        swf::TextRecord eab = Spell("eab");
        eab.fontId = kFontId;
        eab.yOffset = 300;
        ASSERT_TRUE(PlayTags({swf::DefineText(Text(2, 2, {he, llo}, {0, 2000, 0, 1000})),
                              swf::DefineText(Text(3, 1, {eab}, {0, 2000, 0, 1000})),
                              swf::DefineSprite(5, {swf::ShowFrameTag()}), swf::PlaceObject2(Place(1, 2, 1000, 0), 8),
                              swf::PlaceObject2(Place(2, 3, 0, 20000), 8), swf::PlaceObject2(PlaceAt(3, 5, "mc"), 8)}));
        // The texts are added in depth order, so snapshot indices 0..4 belong to "Hello" and 5..7
        // to "eab".
        held = std::make_unique<GmvTextSnapshot>();
        held->AddStaticText(TextAt(1));
        held->AddStaticText(TextAt(2));
    }
    // The snapshot lets go of its texts before the movie goes.
    void TearDown() override {
        held.reset();
        StaticTextTest::TearDown();
    }
    // With breaks on, a newline goes between lines of one text but not between separate texts.
    std::string Read(uint32_t start, uint32_t end, bool breaks) const {
        return held->GetText(start, end, breaks).ToCStr();
    }

    std::unique_ptr<GmvTextSnapshot> held;
};

TEST_F(TextSnapshotTest, CountsAndReadsTheTextsInDisplayOrder) {
    ASSERT_EQ(held->GetEntryCount(), 2u);
    EXPECT_EQ(held->GetEntry(0).Count, 5u);
    EXPECT_EQ(held->GetEntry(1).Count, 3u);
    EXPECT_EQ(held->GetCount(), 8u);
    struct Case {
        uint32_t start, end;
        bool breaks;
        const char* text;
    };
    const Case cases[] = {
        {5, 8, false, "eab"},     {0, 8, false, "Helloeab"}, {0, 8, true, "He\nlloeab"},
        {1, 3, true, "e\nl"},     {2, 5, true, "llo"},       {0, 2, true, "He"},
        {6, 100, false, "ab"},    {3, 3, false, ""},
    };
    // An end past the last index is clipped (6..100 gives "ab"), and an empty range gives "".
    for (const Case& c : cases) EXPECT_EQ(Read(c.start, c.end, c.breaks), c.text) << c.start << "-" << c.end;
}

TEST_F(TextSnapshotTest, FindsTextAcrossLineBreaksAndAfterFailedPartialMatches) {
    struct Case {
        uint32_t start;
        const char* text;
        bool caseSensitive;
        int32_t found;
    };
    const Case cases[] = {
        {0, "el", true, 1},      // "e" ends the first line, "l" begins the second
        {0, "HELLO", false, 0},  {0, "HELLO", true, -1}, {2, "he", false, -1}, {0, "", true, -1},
        // "e" then "l" across the break fails for "ea"; the match in the second text keeps
        // its true position.
        {0, "ea", true, 5},      {6, "ab", true, 6},     {0, "abc", true, -1},
    };
    // "HELLO" matches only without case; "he" from 2 fails because the only later 'e' is followed
    // by 'a'; an empty search gives -1, and "abc" runs past the end of "eab".
    for (const Case& c : cases)
        EXPECT_EQ(held->FindText(c.start, c.text, c.caseSensitive), c.found) << c.text << " from " << c.start;
}

TEST_F(TextSnapshotTest, SelectionsGoToEachTextsHighlighter) {
    EXPECT_FALSE(TextAt(1)->FindHighlighter());
    held->SetSelected(5, 6, true);
    EXPECT_FALSE(TextAt(1)->FindHighlighter()) << "the first text is not touched";
    // GetSelected reports whether any character in the end-exclusive range is selected, so 0..5
    // misses index 5 but 0..6 includes it.
    EXPECT_FALSE(held->GetSelected(0, 5));
    EXPECT_TRUE(held->GetSelected(0, 6));
    held->SetSelected(2, 6, true);
    EXPECT_EQ(std::string(held->GetSelectedText(false).ToCStr()), "lloe");
    // Unselecting index 3 leaves 2, 4 and 5 selected, so the selected text skips the second 'l'
    // and reads "loe".
    held->SetSelected(3, 4, false);
    EXPECT_EQ(std::string(held->GetSelectedText(true).ToCStr()), "loe");
    EXPECT_FALSE(held->GetSelected(3, 4));
    EXPECT_TRUE(held->GetSelected(0, 3));
    held->SetSelected(0, 2, true);
    // Index 1 ends the first line and index 2 starts the second, so the selected text gets a
    // newline between them.
    EXPECT_EQ(std::string(held->GetSelectedText(true).ToCStr()), "He\nloe") << "l, o and e stay";
    ASSERT_TRUE(TextAt(1)->FindHighlighter());
    EXPECT_EQ(TextAt(1)->FindHighlighter()->GetAt(0).BackgroundColor, GmvTextSnapshot::kDefaultSelectColor);
}

TEST_F(TextSnapshotTest, HitsTheNearestCharacterWithinTheDistance) {
    // The first text's area is 0..2000 by 0..1000 at 1000, 0; "He" stands on 60..~300.
    EXPECT_EQ(held->HitTestTextNearPos(997, 200, 5), 0);
    // Point x 997 lies 3 units left of the text's origin at 1000, so it hits with distance 5 but
    // not with distance 2.
    EXPECT_EQ(held->HitTestTextNearPos(997, 200, 2), -1);
    // Just past the advance of 'H' lands on 'e' (index 1); at y 500 on the second line, just past
    // one 'l' lands on index 3.
    EXPECT_EQ(held->HitTestTextNearPos(1000 + float(AdvanceOf('H', 240)) + 1, 200, 0), 1);
    EXPECT_EQ(held->HitTestTextNearPos(1000 + float(AdvanceOf('l', 240)) + 1, 500, 0), 3);
    EXPECT_EQ(held->HitTestTextNearPos(1000 + 1, 20000 + 200, 0), -1) << "between the texts";
    EXPECT_EQ(held->HitTestTextNearPos(1, 20000 + 200, 0), 5) << "in the second text";
    // With distance 0, a point to the right of the "He" glyphs on that line hits nothing.
    EXPECT_EQ(held->HitTestTextNearPos(1900, 200, 0), -1) << "right of the line";
}

// The renderer's fill colours as the drawing sets them.
class FillSpy : public displaytest::SpyRenderer {
public:
    using SpyRenderer::SpyRenderer;
    // Records every fill colour in call order so that the test can count the highlight fills.
    void SetFillColor(uint32_t argb) override { Fills.push_back(argb); }
    std::vector<uint32_t> Fills;
};

TEST_F(TextSnapshotTest, SelectionsAreDrawnInTheSelectionColour) {
    displaytest::DisplayRig rig;
    // The spy is released at the end, not deleted, because it is reference counted.
    auto* spy = new FillSpy(rig.real);
    GmvDisplayContext context(spy, 0, 1.0f, displaytest::DisplayRig::Pixels(), nullptr);
    context.matrix = TextAt(1)->GetMatrix();
    // Each call clears the recorded fills, redraws the first text and counts how often the given
    // colour was filled.
    auto fills = [&](uint32_t color) {
        spy->Fills.clear();
        TextAt(1)->Display(&context);
        return std::count(spy->Fills.begin(), spy->Fills.end(), color);
    };
    EXPECT_EQ(fills(GmvTextSnapshot::kDefaultSelectColor), 0) << "nothing selected";
    // The quad and triangle counts come from the drawing done by the previous fills call, so
    // glyphs are drawn even when nothing is selected.
    EXPECT_GT(spy->QuadCount() + size_t(spy->TriangleDraws), 0u) << "the glyphs";
    held->SetSelected(0, 2, true);
    EXPECT_GT(fills(GmvTextSnapshot::kDefaultSelectColor), 0) << "opaque yellow";
    // A new selection colour repaints the existing selection with no new SetSelected call, and the
    // old colour no longer appears.
    held->SetSelectColor(0xFFFF0000u);
    EXPECT_GT(fills(0xFFFF0000u), 0);
    EXPECT_EQ(std::count(spy->Fills.begin(), spy->Fills.end(), GmvTextSnapshot::kDefaultSelectColor), 0);
    spy->Release();
}

struct RunRecord {
    GmvTextSnapshot::RunInfo info;
    std::string font;
};
class Collect : public GmvTextSnapshot::RunVisitor {
public:
    void Visit(const GmvTextSnapshot::RunInfo& info) override {
        // The font name is copied when the visitor is called, and an empty string stands for a run
        // with no font.
        runs.push_back({info, info.Font ? info.Font->GetName().ToCStr() : ""});
    }
    std::vector<RunRecord> runs;
};

TEST_F(TextSnapshotTest, WalksTheGlyphsOfARangeOnTheirBaselines) {
    Collect c;
    // Indices 1..3 are 'e', 'l', 'l', and each glyph arrives as its own run.
    held->GetTextRunInfo(&c, 1, 4);
    ASSERT_EQ(c.runs.size(), 3u);
    // "e" on the first line, then "l", "l" of the second, counted from each line's start.
    EXPECT_EQ(c.runs[0].info.IndexInRun, 0u);
    EXPECT_EQ(c.runs[1].info.IndexInRun, 0u);
    EXPECT_EQ(c.runs[2].info.IndexInRun, 1u);
    // The 'e' starts after the width of 'H', from the text's x origin of 1000.
    EXPECT_FLOAT_EQ(c.runs[0].info.Matrix.M[0][2], 1000 + float(AdvanceOf('H', 240)));
    EXPECT_FLOAT_EQ(c.runs[0].info.Matrix.M[1][2], 300) << "the baseline, not the line's top";
    // The second 'l' starts one 'l' advance into its line, because the first 'l' begins that line.
    EXPECT_FLOAT_EQ(c.runs[2].info.Matrix.M[0][2], 1000 + float(AdvanceOf('l', 240)));
    EXPECT_FLOAT_EQ(c.runs[2].info.Matrix.M[1][2], 600);
    for (const RunRecord& r : c.runs) {
        EXPECT_EQ(r.font, "StaticSans");
        // The height of 12 is the 240-twip size in pixels, and 0xFF000000 is opaque black.
        EXPECT_EQ(r.info.Height, 12.0f);
        EXPECT_EQ(r.info.Color, 0xFF000000u);
        EXPECT_FALSE(r.info.Selected);
    }
    held->SetSelected(2, 3, true);
    Collect again;
    // An end of 100 is clipped, so all 8 characters come back and only index 2 is marked selected.
    held->GetTextRunInfo(&again, 0, 100);
    ASSERT_EQ(again.runs.size(), 8u);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(again.runs[i].info.Selected, i == 2) << i;
}

TEST(ClosestPointOnRect, CornersEdgesAndInside) {
    const GRect<float> r{0, 0, 100, 50};
    struct Case {
        float x, y, ex, ey;
    };
    for (const Case& c : {Case{-10, -10, 0, 0}, Case{150, 80, 100, 50}, Case{40, -7, 40, 0}, Case{120, 20, 100, 20},
                          Case{30, 30, 30, 30}}) {
        // Each coordinate is clamped into the rectangle on its own, so a point inside stays where
        // it is.
        const GPoint<float> p = Gmv_ClosestPointOnRect(r, GPoint<float>{c.x, c.y});
        EXPECT_EQ(p.x, c.ex);
        EXPECT_EQ(p.y, c.ey);
    }
}

// ---- The script class ---------------------------------------------------------------------

TEST_F(TextSnapshotTest, ScriptsReadSearchAndSelectThroughGetTextSnapshot) {
    // The script's getText(1, 1) yields "e", and findText with only a start gives undefined;
    // setSelected(2, 2) selects just index 2, so getSelected(0, 2) is false.
    Run("var s = _root.getTextSnapshot();"
        "trace(s.getCount()); trace(s.getText(5, 8)); trace(s.getText(0, 8, true)); trace(s.getText(1, 1));"
        "trace(s.findText(0, 'el', true)); trace(s.findText(0, 'EA', false)); trace(s.findText(0));"
        "trace(s.getSelected(2)); s.setSelected(2, 2, true); trace(s.getSelected(2, 2));"
        "trace(s.getSelected(0, 2)); trace(s.getSelectedText());"
        "s.setSelected(5, 8, true); trace(s.getSelectedText(true)); s.setSelectColor(16711680);"
        "trace(s instanceof TextSnapshot);"
        // The methods are listed by for-in, and read-only.
        "var names = []; for (var k in TextSnapshot.prototype) names.push(k); names.sort(); trace(names.join(','));"
        "TextSnapshot.prototype.getCount = null; trace(s.getCount());");
    // "leab" has no newline because index 2 and indices 5..7 lie in different texts; the value
    // 16711680 (0xFF0000) is stored as opaque 0xFFFF0000.
    EXPECT_EQ(Traces(), (std::vector<std::string>{
                            "8", "eab", "He\nlloeab", "e", "1", "5", "undefined", "false", "true", "false", "l", "leab",
                            "true",
                            "findText,getCount,getSelected,getSelectedText,getText,getTextRunInfo,hitTestTextNearPos,"
                            "setSelectColor,setSelected",
                            "8"}));
    // The colour change from the script reaches the highlighter of the second text, which took the
    // 5..8 selection.
    ASSERT_TRUE(TextAt(2)->FindHighlighter());
    EXPECT_EQ(TextAt(2)->FindHighlighter()->GetAt(0).BackgroundColor, 0xFFFF0000u) << "opaque red";
}

TEST_F(TextSnapshotTest, ScriptRunInfoOfARotatedText) {
    // The snapshot from the fixture is dropped before the rotated text is placed.
    held.reset();
    // A text turned a quarter turn clockwise at 2000, 1000: its x axis points down the stage.
    swf::TextRecord ab = Spell("ab");
    ab.fontId = kFontId;
    ab.xOffset = 100;
    ab.yOffset = 300;
    swf::PlaceTag place = Place(4, 6);
    place.matrix = swf::Matrix{};
    place.matrix->hasScale = true;
    // Scale is zero and the rotate terms are ±0x10000 (1.0 in SWF 16.16 fixed point), giving a =
    // 0, b = 1, c = −1, d = 0.
    place.matrix->scaleX = place.matrix->scaleY = 0;
    place.matrix->hasRotate = true;
    place.matrix->rotateSkew0 = 0x10000;
    place.matrix->rotateSkew1 = -0x10000;
    place.matrix->translateX = 2000;
    place.matrix->translateY = 1000;
    ASSERT_TRUE(PlayTags({swf::DefineText(Text(6, 2, {ab}, {0, 2000, 0, 1000})), swf::PlaceObject2(place, 8)}));
    // Numbers are traced in thousandths so that the text of tiny rounding leftovers does not
    // matter.
    Run("function k(list) { var out = []; for (var j = 0; j < list.length; j++) out.push(Math.round(list[j] * 1000));"
        " return out.join(' '); }"
        "var all = _root.getTextSnapshot(); var r = all.getTextRunInfo(0, 2); trace(r.length);"
        "for (var i = 0; i < r.length; i++) { var o = r[i];"
        " trace([o.indexInRun, o.font, o.color, o.height, o.selected].join(' '));"
        " trace(k([o.matrix_a, o.matrix_b, o.matrix_c, o.matrix_d, o.matrix_tx, o.matrix_ty]));"
        " trace(k([o.corner0x, o.corner0y, o.corner1x, o.corner1y, o.corner2x, o.corner2y, o.corner3x, o.corner3y])); }");
    const std::vector<std::string> t = Traces();
    // One trace for the count, then three for each of the two runs, gives seven traces.
    ASSERT_EQ(t.size(), 7u) << TraceText();
    EXPECT_EQ(t[0], "2");
    // 4278190080 is 0xFF000000 in decimal.
    EXPECT_EQ(t[1], "0 StaticSans 4278190080 12 false");
    EXPECT_EQ(t[4], "1 StaticSans 4278190080 12 false");
    // The glyph origin (100 + pen, 300) in the text maps to (2000 - 300, 1000 + 100 + pen).
    for (int i = 0; i < 2; ++i) {
        const char c = "ab"[i];
        const float pen = i == 0 ? 0.0f : float(AdvanceOf('a', 240));
        // tx is 2000 − 300 (the y offset) and ty is 1000 + 100 (the x offset) plus the pen
        // advance.
        const float tx = 1700.0f, ty = 1100.0f + pen;
        auto k = [](std::initializer_list<float> values) {
            std::string out;
            // Values are divided by 20 to go from twips to pixels and then rounded in thousandths,
            // the same as the script's k.
            for (float v : values) out += (out.empty() ? "" : " ") + std::to_string(std::lround(double(v / 20.0f) * 1000));
            return out;
        };
        EXPECT_EQ(t[2 + 3 * i], k({0, 1, -1, 0, tx, ty})) << c;
        // The glyph's box in font units, scaled to 240 twips and turned: x' = tx - y, y' = ty + x.
        const swf::Rect& b = Font().glyphs[GlyphOf(c)].bounds;
        const float s = 240.0f / 1024.0f;
        const float left = tx - float(b.yMax) * s, right = tx - float(b.yMin) * s;
        const float top = ty + float(b.xMin) * s, bottom = ty + float(b.xMax) * s;
        // The corners come in the order left-bottom, right-bottom, right-top, left-top of the
        // turned box.
        EXPECT_EQ(t[3 + 3 * i], k({left, bottom, right, bottom, right, top, left, top})) << c;
    }
}

TEST_F(TextSnapshotTest, AClipWithoutStaticTextAndSnapshotsNotMadeByAClip) {
    // The clip "mc" has no static text, so its snapshot counts 0, has no runs, reads "" and finds
    // -1.
    Run("var s = mc.getTextSnapshot(); trace(s.getCount()); trace(s.getTextRunInfo(0, 10).length);"
        "trace(s.getText(0, 1)); trace(s.findText(0, 'a', false));"
        "trace(TextSnapshot()); var n = new TextSnapshot(); trace(n.getCount());"
        "var o = {}; o.f = s.getCount; trace(o.f());");
    // TextSnapshot called as a plain function and a snapshot made with new both give undefined,
    // and a method moved onto a plain object returns undefined and logs the 'this' error.
    EXPECT_EQ(Traces(), (std::vector<std::string>{"0", "0", "", "-1", "undefined", "undefined", "undefined"}));
    EXPECT_TRUE(log->Has(LogKind_ScriptError, "Error: Null or invalid 'this' is used for a method of TextSnapshot class.\n"))
        << log->All();
}

}  // namespace
