// Paragraphs laid out into lines by the view's formatting pass, compared with positions
// worked out from the faces' own advances.
#include <gtest/gtest.h>

#include <random>

#include "LayoutTestSupport.h"
#include "movieplayer/text/GmvTextFormatter.h"
#include "movieplayer/text/GmvTextImageDesc.h"
#include "movieplayer/text/GmvTextParaFormat.h"

namespace {

using layouttest::Dump;
using layouttest::LayoutTest;
using layouttest::LineDump;

// A one-line layout is checked glyph by glyph against the face's own advances: glyph i must sit at
// the sum of the advances of characters 0 to i-1, so 'e' sits at Advance('H') and the first 'l' at
// Advance('H') + Advance('e').
TEST_F(LayoutTest, PlacesGlyphsAtTheFaceAdvances) {
    view->SetText(u"Hello world");
    const auto lines = Dump(*view);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, 0);
    EXPECT_EQ(lines[0].count, 11);  // the stored NUL is no character
    // Eleven characters give twelve glyphs; the extra one closes the line for the stored
    // terminator and is left out of the loop below.
    ASSERT_EQ(lines[0].glyphs.size(), 12u);
    const std::u16string text = u"Hello world";
    int32_t pen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        EXPECT_EQ(lines[0].glyphs[i].pos, int32_t(i));
        EXPECT_EQ(lines[0].glyphs[i].x, pen) << i;
        EXPECT_EQ(lines[0].glyphs[i].advance, Advance(text[i])) << i;
        pen += Advance(text[i]);
    }
    // The width equals the pen after the eleventh character, so the closing glyph adds nothing to
    // it.
    EXPECT_EQ(lines[0].width, pen);
    EXPECT_EQ(lines[0].height, LineHeight());
    // The view reports the same width in float form.
    EXPECT_EQ(view->GetTextWidth(), float(pen));
}

TEST_F(LayoutTest, WrapsAtSpacesAndLeavesTheTrailingSpaceOutOfTheWidth) {
    const int32_t first = Width(u"Hello");
    // Fields are sized in pixels, so twip widths are divided by 20 for MakeView; this field holds
    // "Hello", a space and "wor", so "world" cannot follow on the first line.
    view = MakeView(float(first + Advance(' ') + Width(u"wor")) / 20.0f);
    view->SetText(u"Hello world");
    const auto lines = Dump(*view);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].first, 0);
    // The first line owns six characters, "Hello" and its space, yet its width is only that of
    // "Hello".
    EXPECT_EQ(lines[0].count, 6);
    EXPECT_EQ(lines[0].width, first);
    EXPECT_EQ(lines[1].first, 6);
    EXPECT_EQ(lines[1].count, 5);
    // Lines stack: the second starts at the first line's height plus its leading.
    EXPECT_EQ(lines[1].y, lines[0].height + lines[0].leading);
    // The wrapped word starts again at the left edge of its line.
    EXPECT_EQ(lines[1].glyphs[0].x, 0);
    // A word wider than the field breaks where it overflows.
    view = MakeView(float(Width(u"abc")) / 20.0f);
    view->SetText(u"abcdefg");
    const auto broken = Dump(*view);
    // "abcdefg" in a field three letters wide comes out as abc, def and g.
    ASSERT_EQ(broken.size(), 3u);
    EXPECT_EQ(broken[0].count, 3);
    EXPECT_EQ(broken[1].first, 3);
}

// Colour changes laid out past a break and then taken back by it: each line names the font
// and colour in force at its first glyph and at every change after it, and no more.
TEST_F(LayoutTest, ColourChangesTakenBackByABreakStartTheNextLineAfresh) {
    // The second word overflows at its third letter, after a colour change that the break
    // takes back; its letters change colour twice.
    view = MakeView(float(Width(u"aa bb")) / 20.0f);
    // Positions: "aa" 0-1, space 2, "bbbb" 3-6, space 7, "cc" 8-9; the second line starts at 3.
    view->SetText(u"aa bbbb cc");
    GmvTextCharFormat red, blue;
    red.SetColor(0xFFFF0000);
    blue.SetColor(0xFF0000FF);
    // The end of a format range is exclusive: red takes position 4 only and blue takes 5 and 6,
    // matching the expected colours worked out in the loop.
    view->SetTextFormat(red, 4, 5);
    view->SetTextFormat(blue, 5, 7);
    const auto lines = Dump(*view);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].first, 3);
    // Glyphs outside both ranges must carry the document's default colour.
    const uint32_t defaultColor = view->GetDocument()->GetDefaultCharFormat()->GetColor();
    for (size_t l = 0; l < lines.size(); ++l) {
        // The dumped lines and the line buffer are read side by side; the iterator's glyph index
        // picks the dumped glyph whose text position decides the expected colour.
        const GmvTextLine& line = *view->GetLineBuffer().GetLine(l);
        uint32_t previous = 0;
        for (GmvTextGlyphIterator it(line); !it.IsFinished(); it.Advance()) {
            const size_t k = it.GetGlyphIndexInLine();
            const int32_t pos = lines[l].glyphs[k].pos;
            const uint32_t expected = pos == 4 ? 0xFFFF0000u : (pos == 5 || pos == 6) ? 0xFF0000FFu : defaultColor;
            EXPECT_EQ(it.GetColor(), expected) << "line " << l << " glyph " << k;
            // A colour flag is expected on each line's first glyph and wherever the colour differs
            // from the glyph before; previous is reset for every line, so a colour in force across
            // a break is named again at the new line's start.
            EXPECT_EQ(it.GetGlyph().Has(GmvTextLineGlyph::Flag_NewColor), k == 0 || expected != previous)
                << "line " << l << " glyph " << k;
            // All glyphs share one font, so only each line's first glyph should name it.
            EXPECT_EQ(it.GetGlyph().Has(GmvTextLineGlyph::Flag_NewFont), k == 0) << "line " << l << " glyph " << k;
            EXPECT_NE(it.GetFont(), nullptr);
            previous = expected;
        }
    }
}

TEST_F(LayoutTest, JapaneseBreaksAnywhereButBeforeKinsokuCharacters) {
    const char* face = "IPAGothic";
    // cell is the advance of one kana in this face and serves as the unit of the field width.
    const int32_t cell = Advance(u'あ', face);
    // Room for three characters: the break would fall before '、', so it moves one back.
    view = MakeView(float(cell * 3 + cell / 2) / 20.0f, face);
    view->SetText(u"あいう、えお");
    auto lines = Dump(*view);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].count, 2);
    EXPECT_EQ(lines[1].first, 2);
    // Without that mark all three characters fit on the first line.
    view->SetText(u"あいうえおか");
    lines = Dump(*view);
    EXPECT_EQ(lines[0].count, 3);
    // The pair checks give the break rule directly: between kana yes, before the comma mark no,
    // after the opening bracket no, between two Hangul syllables no, after a space or hyphen yes,
    // and never after a zero character; the first argument is 7 in every call.
    EXPECT_TRUE(GmvTextIsBreakOpportunity(7, u'あ', u'い'));
    EXPECT_FALSE(GmvTextIsBreakOpportunity(7, u'う', u'、'));
    EXPECT_FALSE(GmvTextIsBreakOpportunity(7, u'「', u'あ'));
    EXPECT_FALSE(GmvTextIsBreakOpportunity(7, u'가', u'나'));
    EXPECT_TRUE(GmvTextIsBreakOpportunity(7, u' ', u'나'));
    EXPECT_TRUE(GmvTextIsBreakOpportunity(7, u'-', u'a'));
    EXPECT_FALSE(GmvTextIsBreakOpportunity(7, 0, u'a'));
}

TEST_F(LayoutTest, HangulBreaksOnlyAtSpaces) {
    const char* face = "NanumGothic";
    const std::u16string word = u"가나다라";
    // The field fits "가나다라" and " 마" but not the whole second word; since Hangul breaks only at
    // spaces, all of "마바사아" moves down.
    view = MakeView(float(Width(word, face) + Width(u" 마", face)) / 20.0f, face);
    view->SetText(u"가나다라 마바사아");
    const auto lines = Dump(*view);
    ASSERT_EQ(lines.size(), 2u);
    // The first line owns the word and its space, while its width leaves the space out.
    EXPECT_EQ(lines[0].count, 5);
    EXPECT_EQ(lines[0].width, Width(word, face));
    EXPECT_EQ(lines[1].first, 5);
}

TEST_F(LayoutTest, TabsRunToTheDefaultStepOrToTheParagraphStops) {
    struct Case {
        float size;
        int32_t step;
    };
    // Each case pairs a font size with the x expected for the glyph after the tab: 640 at size 12
    // and 1120 at size 24.
    for (const Case& c : {Case{12, 640}, Case{24, 1120}}) {
        view = MakeView(400, "DejaVu Sans", c.size);
        view->SetText(u"a\tb");
        const auto lines = Dump(*view);
        ASSERT_EQ(lines.size(), 1u);
        // The tab glyph itself starts right after 'a'.
        EXPECT_EQ(lines[0].glyphs[1].x, Advance('a', "DejaVu Sans", c.size)) << c.size;
        EXPECT_EQ(lines[0].glyphs[2].x, c.step) << c.size;
        // The tab glyph has index -1, so it takes no glyph from the face.
        EXPECT_EQ(lines[0].glyphs[1].index, -1);
    }
    view = MakeView();
    view->SetText(u"a\tb\tc");
    GmvTextParaFormat stops;
    const uint32_t at[] = {50, 70};
    // Stops of 50 and 70 put the glyphs after the two tabs at 1000 and 1400, twenty times the stop
    // values.
    stops.SetTabStops(at, 2);
    view->SetParagraphFormat(stops);
    const auto lines = Dump(*view);
    EXPECT_EQ(lines[0].glyphs[2].x, 1000);
    EXPECT_EQ(lines[0].glyphs[4].x, 1400);
}

TEST_F(LayoutTest, BulletParagraphHangsItsText) {
    view->SetText(u"Item");
    GmvTextParaFormat bullet;
    bullet.SetBullet(true);
    view->SetParagraphFormat(bullet);
    const auto lines = Dump(*view);
    ASSERT_EQ(lines.size(), 1u);
    // The bullet paragraph's line is placed at x 400, and its first glyph is the bullet, 300 wide,
    // at text position 0.
    EXPECT_EQ(lines[0].x, 400);
    EXPECT_EQ(lines[0].glyphs[0].advance, 300);
    EXPECT_EQ(lines[0].glyphs[0].pos, 0);
    EXPECT_EQ(lines[0].glyphs[1].x, 300);
    const GmvTextLineGlyph& g = view->GetLineBuffer().GetLine(0)->GetGlyphs()[0];
    // The bullet owns no character and is drawn at size 8, so the line still counts the four
    // characters of "Item".
    EXPECT_EQ(g.GetCharCount(), 0u);
    EXPECT_EQ(g.GetFontSize(), 8.0f);
    EXPECT_EQ(lines[0].count, 4);
}

TEST_F(LayoutTest, JustifiesEveryLineButTheLast) {
    // The field is the width of "aa bb cc" plus 5 pixels, so "dd" wraps to the next line.
    view = MakeView(float(Width(u"aa bb cc")) / 20.0f + 5);
    view->SetText(u"aa bb cc dd ee ff");
    GmvTextParaFormat justify;
    justify.SetAlignment(GmvTextParaFormat::Align_Justify);
    view->SetParagraphFormat(justify);
    const auto lines = Dump(*view);
    ASSERT_GE(lines.size(), 2u);
    const int32_t available = int32_t(view->GetLineBuffer().GetVisibleWidth());
    // The inner spaces of the first line take up the room; the last line keeps its advances.
    EXPECT_EQ(lines[0].width, Width(u"aa bb cc") + (int32_t(available - 30) - Width(u"aa bb cc")));
    // Glyph 2 is the space after "aa"; justification widens it past its own advance.
    EXPECT_GT(lines[0].glyphs[2].advance, Advance(' '));
    const LineDump& last = lines.back();
    // The last line is left unjustified, so its space keeps the face advance.
    EXPECT_EQ(last.glyphs[2].advance, Advance(' '));
}

TEST_F(LayoutTest, LongLinesGoWide) {
    struct Case {
        size_t count;
        bool compact;
    };
    // With 254 characters the line is stored compact and with 300 it is not; both keep every
    // character plus one closing glyph.
    for (const Case& c : {Case{254, true}, Case{300, false}}) {
        view = MakeView(400, "DejaVu Sans", 12, false, false);
        // The ellipsis is switched off so the overlong single line keeps all its characters.
        view->SetNoEllipsis(true);
        const std::u16string text(c.count, u'i');
        view->SetText(text.c_str());
        ASSERT_EQ(view->GetLinesCount(), 1u);
        const GmvTextLine& line = *view->GetLineBuffer().GetLine(0);
        EXPECT_EQ(line.IsCompact(), c.compact) << c.count;
        EXPECT_EQ(line.GetNumChars(), int32_t(c.count));
        EXPECT_EQ(line.GetNumGlyphs(), c.count + 1);
    }
}

TEST_F(LayoutTest, MissingFontAndGlyphAreLoggedOncePerFormatChange) {
    GmvTextCharFormat missing;
    missing.SetFontName("No Such Face");
    view->SetText(u"abc");
    // SetTextFormat with no range applies to the whole text; the face cannot be found, and one
    // error is logged on the forced format.
    view->SetTextFormat(missing);
    view->ForceFormat();
    EXPECT_EQ(log->Count(LogKind_Error), 1u);
    EXPECT_TRUE(log->Has(LogKind_Error, "Missing font \"No Such Face\" in \"\". Search log:\n"));
    // New text is formatted with the same format, and no second error follows.
    view->SetText(u"abcd");
    view->ForceFormat();
    EXPECT_EQ(log->Count(LogKind_Error), 1u);
    // Setting the format again logs the message anew, so the count goes by format changes, not by
    // passes.
    view->SetTextFormat(missing);
    view->ForceFormat();
    EXPECT_EQ(log->Count(LogKind_Error), 2u);

    // DejaVu Sans has no Hangul: the glyph is reported and still placed.
    log->messages.clear();
    view = MakeView();
    // The dump holds 'a', the Hangul glyph the face lacks and the closing glyph: the character is
    // reported once and still placed.
    view->SetText(u"a가");
    const auto lines = Dump(*view);
    EXPECT_EQ(lines[0].glyphs.size(), 3u);
    EXPECT_EQ(log->Count(LogKind_Error), 1u);
    EXPECT_TRUE(log->Has(LogKind_Error, "Missing \"DejaVu Sans\" glyph"));
}

class ChoosingListener : public GmvTextViewListener {
public:
    // Asks for a break three characters past the line start with a hyphen every time, and returns
    // true so the view takes that break; calls and lineStart record what the view asked.
    bool WrapLine(GmvTextView*, GmvTextWrapRequest* r) override {
        ++calls;
        lineStart = r->LineStart;
        r->BreakPosition = r->LineStart + 3;
        r->UseHyphen = true;
        return true;
    }
    int calls = 0;
    size_t lineStart = 0;
};

TEST_F(LayoutTest, CustomWrapChoosesTheBreakAndAddsAHyphen) {
    // The field holds "abcdef", yet the listener breaks after three characters.
    view = MakeView(float(Width(u"abcdef")) / 20.0f);
    auto listener = GCountedRef<ChoosingListener>::Adopt(new ChoosingListener);
    // With Flag_CustomWrap set the view is expected to ask WrapLine for its breaks, as the call
    // count checks.
    listener->SetListenerFlags(GmvTextViewListener::Flag_CustomWrap);
    view->SetListener(listener.Get());
    view->SetText(u"abcdefghijkl");
    const auto lines = Dump(*view);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_GT(listener->calls, 0);
    EXPECT_EQ(lines[0].count, 3);
    // The hyphen is an extra glyph at the width of "abc"; it owns no character, as the next line
    // starts at position 3.
    ASSERT_EQ(lines[0].glyphs.size(), 4u);  // a b c and the hyphen
    EXPECT_EQ(lines[0].glyphs[3].x, Width(u"abc"));
    EXPECT_EQ(lines[1].first, 3);
}

TEST_F(LayoutTest, ReformatsOnlyTheChangedParagraph) {
    // Three paragraphs, one line each; the first and third line objects are kept to check that
    // they survive the edit.
    view->SetText(u"first\nsecond\nthird");
    ASSERT_EQ(view->GetLinesCount(), 3u);
    GmvTextLine* a = view->GetLineBuffer().GetLine(0);
    GmvTextLine* c = view->GetLineBuffer().GetLine(2);
    const int32_t thirdPos = c->GetTextPos();
    // Positions 6 to 12 (end exclusive) cover "second"; "SECOND LINE" is five characters longer,
    // so the third line moves from thirdPos to thirdPos + 5 while the same object stays in place.
    view->ReplaceText(u"SECOND LINE", 6, 12);
    ASSERT_EQ(view->GetLinesCount(), 3u);
    EXPECT_EQ(view->GetLineBuffer().GetLine(0), a);
    EXPECT_EQ(view->GetLineBuffer().GetLine(2), c);
    EXPECT_EQ(c->GetTextPos(), thirdPos + 5);
    // The middle line now holds the eleven new characters and its newline.
    EXPECT_EQ(view->GetLineBuffer().GetLine(1)->GetNumChars(), 12);
    // A deleted last paragraph leaves no line behind.
    view->ReplaceText(u"", 17, 24);
    EXPECT_EQ(view->GetLinesCount(), 2u);
}

TEST_F(LayoutTest, AutoSizeKeepsItsAnchor) {
    struct Case {
        GmvTextView::Mode anchor;
        float left;
    };
    for (const Case& c : {Case{GmvTextView::Anchor_Left, 1000}, Case{GmvTextView::Anchor_Right, 0},
                          Case{GmvTextView::Anchor_Center, 0}}) {
        view = MakeView(100, "DejaVu Sans", 12, false, false);
        view->SetBounds({1000, 0, 3000, 400});
        view->SetAutoSizeWidth(true);
        view->SetAutoSizeAnchor(c.anchor);
        view->SetText(u"Hello");
        // Auto-size sets the width to the text width plus 80, the 40 inset on each side.
        const float width = float(Width(u"Hello")) + 80;
        const GRect<float> r = view->GetBounds();
        EXPECT_EQ(r.right - r.left, width);
        // Left keeps the left edge at 1000, right keeps 3000, and centre keeps the middle at 2000,
        // half-way between them.
        if (c.anchor == GmvTextView::Anchor_Left) {
            EXPECT_EQ(r.left, 1000);
        } else if (c.anchor == GmvTextView::Anchor_Right) {
            EXPECT_EQ(r.right, 3000);
        } else {
            EXPECT_EQ(r.left + width / 2, 2000);
        }
    }
}

TEST_F(LayoutTest, AutoSizeHeightKeepsTheAlignedEdge) {
    struct Case {
        GmvTextView::Mode align;
        float top;  // of the bounds, for text of two lines in a 0..4000 field
    };
    // Two lines plus 80 for the top and bottom insets.
    const float height = float(2 * LineHeight()) + 80;
    // Top keeps the top at 0, bottom keeps the bottom at 4000, and centre keeps the middle at
    // 2000.
    for (const Case& c : {Case{GmvTextView::VAlign_Top, 0}, Case{GmvTextView::VAlign_Bottom, 4000 - height},
                          Case{GmvTextView::VAlign_Center, 2000 - height / 2}}) {
        view = MakeView();
        view->SetBounds({0, 0, 8080, 4000});
        view->SetAutoSizeHeight(true);
        view->SetVAlignment(c.align);
        view->SetText(u"one\ntwo");
        const GRect<float> r = view->GetBounds();
        EXPECT_EQ(r.top, c.top) << int(c.align);
        EXPECT_EQ(r.bottom - r.top, height) << int(c.align);
    }
}

TEST_F(LayoutTest, ShrinkStopsAtTheMinimumLineHeightAndFitGrows) {
    view = MakeView(100, "DejaVu Sans", 12, false, false);
    view->SetBounds({0, 0, 200, 400});
    view->SetTextAutoSize(GmvTextView::AutoSize_Shrink);
    view->SetText(u"A long line that cannot fit");
    view->ForceFormat();
    // Shrink mode reduces the size of the long text until the line buffer's minimum line height
    // reaches 120 and stops there.
    EXPECT_EQ(view->GetLineBuffer().GetMinLineHeight(), 120);

    view = MakeView(100, "DejaVu Sans", 12, false, false);
    view->SetBounds({0, 0, 2080, 2080});
    view->SetTextAutoSize(GmvTextView::AutoSize_Fit);
    view->SetText(u"Hi");
    // Fit grows "Hi" into the 2000 by 2000 area inside the insets by the smaller of 2000 over the
    // text width and 2000 over the line height; the result may be off by up to 2 twips.
    const float scale = 2000.0f / float(Width(u"Hi"));
    EXPECT_NEAR(view->GetTextWidth(), float(Width(u"Hi")) * std::min(scale, 2000.0f / float(LineHeight())), 2.0f);
    // After growing, lines are taller than at the starting size.
    EXPECT_GT(view->GetLineBuffer().GetMinLineHeight(), LineHeight());
}

TEST_F(LayoutTest, VerticalAlignmentMovesTheViewRectangle) {
    struct Case {
        GmvTextView::Mode align;
        float top;
    };
    const float h = float(LineHeight());
    // In bounds 2080 high the text area runs from 40 to 2040: top puts the line at 40, bottom at
    // 2040 - h, and centre at 1040 - h/2.
    for (const Case& c : {Case{GmvTextView::VAlign_Top, 40}, Case{GmvTextView::VAlign_Bottom, 2040 - h},
                          Case{GmvTextView::VAlign_Center, 40 + 1000 - h / 2}}) {
        view = MakeView();
        view->SetBounds({0, 0, 4000, 2080});
        view->SetVAlignment(c.align);
        view->SetText(u"x");
        view->ForceFormat();
        EXPECT_EQ(view->GetLineBuffer().GetVisibleRect().top, c.top) << int(c.align);
    }
}

// An editor link that reports the field as editable; the scroll limits below differ for such a
// field.
class Editable : public GmvTextEditorLink {
public:
    bool IsReadOnly() const override { return false; }
};

TEST_F(LayoutTest, HorizontalScrollLimitLeavesRoomForTheCaret) {
    view = MakeView(20, "DejaVu Sans", 12, false, false);
    view->SetNoEllipsis(true);
    view->SetText(u"A line much wider than the field");
    const uint32_t plain = view->GetMaxHScroll();
    // A read-only field's limit is the text width less 400.
    EXPECT_EQ(plain, uint32_t(Width(u"A line much wider than the field") - 400));
    view->SetEditor(GCountedRef<Editable>::Adopt(new Editable).Get());
    view->ForceFormat();
    // Being editable adds 1200 to the limit, room for the caret past the last character.
    EXPECT_EQ(view->GetMaxHScroll(), plain + 1200);
    // SetHScroll reports a change and clamps the far too large value to the limit.
    EXPECT_TRUE(view->SetHScroll(100000));
    EXPECT_EQ(view->GetHScroll(), plain + 1200);
    view->SetWordWrap();
    // Word wrap leaves nothing to scroll sideways.
    EXPECT_EQ(view->GetMaxHScroll(), 0u);
}

// Collects each horizontal and vertical scroll value reported, counts max-scroll changes and
// format passes, and supplies the movie name used in missing-font messages.
class Recorder : public GmvTextViewListener {
public:
    void OnHScrollChanged(GmvTextView*, uint32_t h) override { hscroll.push_back(h); }
    void OnVScrollChanged(GmvTextView*, uint32_t v) override { vscroll.push_back(v); }
    void OnMaxScrollChanged(GmvTextView*) override { ++maxChanges; }
    void OnFormatted(GmvTextView*) override { ++passes; }
    void GetMovieFileName(GString* name) override { *name = "ui.swf"; }
    std::vector<uint32_t> hscroll, vscroll;
    int maxChanges = 0, passes = 0;
};

TEST_F(LayoutTest, VerticalScrollLimitsOfReadOnlyAndEditableFields) {
    const float h = float(LineHeight());
    // The bounds hold two lines plus the 80 of the insets.
    view->SetBounds({0, 0, 8080, 2 * h + 80});
    // The trailing newline yields a fifth, empty line.
    view->SetText(u"a\nb\nc\nd\n");
    ASSERT_EQ(view->GetLinesCount(), 5u);
    // Read-only: the empty last line is left out, so the last text line ends at the bottom.
    EXPECT_EQ(view->GetMaxVScroll(), 2u);
    // At scroll 0 the bottom visible line is 1, since two lines fit.
    EXPECT_EQ(view->GetBottomVScroll(), 1u);
    EXPECT_TRUE(view->ScrollLineToBottom(3));
    EXPECT_EQ(view->GetVScroll(), 2u);
    EXPECT_EQ(view->GetBottomVScroll(), 3u);
    // Past the limit of 2 the call fails.
    EXPECT_FALSE(view->SetVScroll(9));
    view->SetEditor(GCountedRef<Editable>::Adopt(new Editable).Get());
    view->ForceFormat();
    // An editable field can scroll one line further, so the empty last line can be reached.
    EXPECT_EQ(view->GetMaxVScroll(), 3u);
}

TEST_F(LayoutTest, BoundsChangesAndListenerCalls) {
    auto recorder = GCountedRef<Recorder>::Adopt(new Recorder);
    // Only max-scroll and format reports are asked for; scroll changes still reach the recorder,
    // as its vscroll list fills below.
    recorder->SetListenerFlags(GmvTextViewListener::Flag_ReportMaxScroll | GmvTextViewListener::Flag_ReportFormat);
    view->SetListener(recorder.Get());
    const float h = float(LineHeight());
    view->SetBounds({0, 0, 8080, h + 80});
    view->SetText(u"one\ntwo\nthree");
    // One formatting pass and one max-scroll change follow the first text.
    view->ForceFormat();
    EXPECT_EQ(recorder->passes, 1);
    EXPECT_EQ(recorder->maxChanges, 1);
    EXPECT_TRUE(view->SetVScroll(2));
    EXPECT_EQ(recorder->vscroll, std::vector<uint32_t>{2});
    // The same rectangle raises nothing; a narrower one of a wrapped field lays out anew.
    view->SetBounds({0, 0, 8080, h + 80});
    // ForceFormat returns false when nothing needs formatting.
    EXPECT_FALSE(view->ForceFormat());
    view->SetBounds({0, 0, 4080, h + 80});
    // Narrower bounds only mark the view for a complete reformat; the pass waits for the next
    // ForceFormat.
    EXPECT_TRUE(view->GetStateFlags() & GmvTextView::State_CompleteReformatReq);
    // Dropping text clamps the scroll and tells the listener.
    view->SetText(u"one");
    view->ForceFormat();
    // One line cannot scroll, so the scroll drops from 2 to 0.
    EXPECT_EQ(view->GetVScroll(), 0u);
    EXPECT_EQ(recorder->vscroll.back(), 0u);
    EXPECT_EQ(recorder->passes, 2);  // the narrower bounds and the new text: one pass
}

TEST_F(LayoutTest, MissingFontMessageNamesTheMovie) {
    auto recorder = GCountedRef<Recorder>::Adopt(new Recorder);
    // The recorder supplies "ui.swf" as the movie name, which the message then names.
    view->SetListener(recorder.Get());
    GmvTextCharFormat missing;
    missing.SetFontName("Nowhere");
    view->SetText(u"x");
    view->SetTextFormat(missing);
    view->ForceFormat();
    EXPECT_TRUE(log->Has(LogKind_Error, "Missing font \"Nowhere\" in \"ui.swf\". Search log:\n")) << log->messages.size();
    // The text is still laid out with the empty font, whose line takes the fallback ascent
    // 960 and descent 64 of a 1024-unit em.
    EXPECT_EQ(view->GetLinesCount(), 1u);
    // The fallback metrics give the 240-twip line: 240 × (960 + 64) / 1024 = 240, and the baseline
    // 240 × 960 / 1024 = 225.
    EXPECT_EQ(view->GetLineBuffer().GetLine(0)->GetHeight(), 240);
    EXPECT_EQ(view->GetLineBuffer().GetLine(0)->GetBaseline(), 225);
}

TEST_F(LayoutTest, ThreeDotsOnlyWhenAtLeastThreeCharactersGo) {
    struct Case {
        const char* text;
        float widthPx;  // 0: the width of the text less one character
        bool truncated;
        uint8_t autoSize;
    };
    // almost is the width of "Hello worl" and half of 'd', in pixels, so only the 'd' overflows.
    const float almost = float(Width(u"Hello worl") + Advance('d') / 2) / 20.0f;
    for (const Case& c : {Case{"Hello world", 0, false, GmvTextView::AutoSize_Shrink},
                          Case{"img://pic and more text here", 20, false, GmvTextView::AutoSize_None},
                          Case{"a <b> tag in a narrow field", 20, false, GmvTextView::AutoSize_None},
                          Case{"Hello world", 20, true, GmvTextView::AutoSize_None},
                          Case{nullptr, 20, false, GmvTextView::AutoSize_None}}) {
        // A single line longer than 1023 characters is left whole.
        const std::string longLine(1100, 'w');
        // A null text selects the long line built above.
        const char* text = c.text ? c.text : longLine.c_str();
        view = MakeView(c.widthPx ? c.widthPx : almost, "DejaVu Sans", 12, false, false);
        view->SetText(text);
        view->ForceFormat();
        EXPECT_EQ((view->GetStateFlags() & GmvTextView::State_Truncated) != 0, c.truncated) << text;
        EXPECT_EQ(view->GetTextAutoSize(), c.autoSize) << text;
        GString kept;
        view->GetText(&kept);
        // Shortened or not, GetText gives back the text as set.
        EXPECT_STREQ(kept.ToCStr(), text);
    }
}

TEST_F(LayoutTest, RightAlignmentLeavesTheTrailingSpaceOut) {
    view = MakeView(float(Width(u"ab c")) / 20.0f);
    // "ab cd" in a field the width of "ab c" breaks after "ab ".
    view->SetText(u"ab cd");
    GmvTextParaFormat right;
    right.SetAlignment(GmvTextParaFormat::Align_Right);
    view->SetParagraphFormat(right);
    const auto lines = Dump(*view);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].width, Width(u"ab"));
    // The line is placed so that "ab" ends at the right edge; the trailing space counts in neither
    // width nor offset.
    EXPECT_EQ(lines[0].x, int32_t(view->GetLineBuffer().GetVisibleWidth()) - Width(u"ab"));
    EXPECT_EQ(view->GetLineBuffer().GetLine(0)->GetAlignment(), GmvTextLine::Align_Right);
}

TEST_F(LayoutTest, EmptyParagraphsAndHtml) {
    view->SetText(u"");
    auto lines = Dump(*view);
    ASSERT_EQ(lines.size(), 1u);
    // The empty text still has one line of the default height.
    EXPECT_EQ(lines[0].height, LineHeight());
    EXPECT_EQ(lines[0].count, 0);
    EXPECT_EQ(view->GetTextHeight(), 0.0f);  // an empty read-only text has no height

    // "one" and its paragraph break make four characters; the appended paragraph at size 24 gets
    // that size's line height and sits below the first line.
    view->SetHtml("<p>one</p>");
    view->AppendHtml(u"<p><font size=\"24\">two</font></p>");
    lines = Dump(*view);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].count, 4);
    EXPECT_EQ(lines[1].first, 4);
    EXPECT_EQ(lines[1].height, LineHeight("DejaVu Sans", 24));
    EXPECT_EQ(lines[1].y, lines[0].height + lines[0].leading);
}

TEST_F(LayoutTest, PointsToCharacters) {
    view->SetText(u"abc\ndef");
    const float h = float(LineHeight());
    const float a = float(Advance('a')), b = float(Advance('b'));
    struct Case {
        float x, y;
        int32_t at, nearest;
    };
    // Points are in the field's coordinates: the 40-twip inset comes off.
    for (const Case& c : {Case{40 + a / 4, 50, 0, 0}, Case{40 + a * 3 / 4, 50, 0, 1}, Case{40 + a + b / 2 + 2, 50, 1, 2},
                          Case{40 + 5000, 50, -1, 3}, Case{40 + a / 4, 50 + h, 4, 4}, Case{40, 100000, -1, 4}}) {
        // A quarter into 'a' is on character 0 and nearest 0; three quarters in is still on 0 but
        // nearest 1; past the middle of 'b' is on 1, nearest 2; far right hits nothing but is
        // nearest 3, the end of "abc"; one line down lands on 4, 'd'; far below hits nothing and
        // is nearest 4.
        EXPECT_EQ(view->GetCharIndexAtPoint(c.x, c.y), c.at) << c.x << "," << c.y;
        EXPECT_EQ(view->GetNearestCharIndexAtPoint(c.x, c.y), c.nearest) << c.x << "," << c.y;
    }
    bool newline = false;
    // The first line's length counts its newline, and the flag reports it.
    EXPECT_EQ(view->GetLineLength(0, &newline), 4);
    EXPECT_TRUE(newline);
    EXPECT_EQ(view->GetLineIndexOfChar(3), 0);
    EXPECT_EQ(view->GetLineIndexOfChar(7), 1);
    EXPECT_EQ(view->GetLineOffset(1), 4);
    EXPECT_EQ(view->GetLineOffset(5), -1);
    GmvTextView::LineMetrics m;
    ASSERT_TRUE(view->GetLineMetrics(1, &m));
    // Ascent and descent add up to the line height.
    EXPECT_EQ(m.Ascent + m.Descent, m.Height);
    GRect<float> r;
    EXPECT_FALSE(view->GetCharBoundaries(3, &r));  // the newline glyph
}

TEST_F(LayoutTest, EditCommandsKeepTheMaximumLength) {
    view->SetText(u"abc");
    view->SetMaxLength(5);
    GmvTextView::EditArgs a;
    a.Position = 3;
    a.Char = u'd';
    // "abc" becomes "abcd".
    EXPECT_EQ(view->EditCommand(GmvTextView::Edit_InsertChar, a), 1u);
    a.Text = u"xyz";
    a.Length = 3;
    // Only one of "xyz" fits under the limit of 5, giving "abcxd".
    EXPECT_EQ(view->EditCommand(GmvTextView::Edit_InsertText, a), 1u);
    // The text is full, so no character goes in.
    EXPECT_EQ(view->EditCommand(GmvTextView::Edit_InsertChar, a), 0u);
    a.Begin = 4;
    a.End = 1;
    // The swapped range 4..1 is taken as 1..4, deleting "bcx" and leaving "ad".
    EXPECT_EQ(view->EditCommand(GmvTextView::Edit_DeleteRange, a), 3u);
    a.Position = 2;
    // Backspace at 2 removes 'd', leaving "a".
    EXPECT_EQ(view->EditCommand(GmvTextView::Edit_BackspaceChar, a), 1u);
    GString text;
    view->GetText(&text);
    EXPECT_STREQ(text.ToCStr(), "a");
    EXPECT_EQ(view->GetLinesCount(), 1u);
    EXPECT_EQ(view->GetLineLength(0), 1);

    // Backspace at a paragraph start takes the bullet off first, then the margin and
    // indent, and only then a character.
    view->SetMaxLength(0);
    view->SetText(u"x\ny");
    GmvTextParaFormat bulleted;
    bulleted.SetBullet(true);
    bulleted.SetLeftMargin(10);
    // The range 2..3 is the paragraph "y".
    view->SetParagraphFormat(bulleted, 2, 3);
    a.Position = 2;
    // The first backspace at its start removes the bullet and no character; the margin of 10 still
    // puts the line at 200.
    EXPECT_EQ(view->EditCommand(GmvTextView::Edit_BackspaceChar, a), 0u);
    EXPECT_EQ(Dump(*view)[1].x, 200);
    // The second removes margin and indent, again with no character.
    EXPECT_EQ(view->EditCommand(GmvTextView::Edit_BackspaceChar, a), 0u);
    EXPECT_EQ(Dump(*view)[1].x, 0);
    // The third deletes the newline, joining "x" and "y".
    EXPECT_EQ(view->EditCommand(GmvTextView::Edit_BackspaceChar, a), 1u);
    view->GetText(&text);
    EXPECT_STREQ(text.ToCStr(), "xy");
    // Ranges may come swapped; a replacement that would pass the limit is refused.
    view->SetMaxLength(2);
    a.Begin = 2;
    a.End = 0;
    a.Char = u'z';
    // The swapped range 2..0 covers "xy"; replacing it with 'z' leaves one character, within the
    // limit of 2.
    EXPECT_EQ(view->EditCommand(GmvTextView::Edit_ReplaceWithChar, a), 1u);
    view->SetMaxLength(1);
    a.Begin = a.End = 1;
    // An empty range at 1 would add 'z' for a length of 2 past the limit of 1, so nothing changes.
    EXPECT_EQ(view->EditCommand(GmvTextView::Edit_ReplaceWithChar, a), 0u);
    view->GetText(&text);
    EXPECT_STREQ(text.ToCStr(), "z");
}

TEST_F(LayoutTest, ShortensAnOverflowingSingleLineWithThreeDots) {
    // The field fits "Hello wor"; the sentence overflows its single line and is shortened.
    view = MakeView(float(Width(u"Hello wor")) / 20.0f, "DejaVu Sans", 12, false, false);
    view->SetText("Hello wonderful world");
    view->ForceFormat();
    EXPECT_TRUE(view->GetStateFlags() & GmvTextView::State_Truncated);
    size_t n = 0;
    const char16_t* shown = view->GetLineText(0, &n);
    ASSERT_TRUE(shown);
    const std::u16string s(shown, n);
    EXPECT_EQ(s.substr(s.size() - 3), u"...");
    // The shown line ends with three dots and stays within the field width.
    EXPECT_LE(view->GetLineBuffer().GetLine(0)->GetWidth(), int32_t(Width(u"Hello wor")));
    GString text;
    view->GetText(&text);
    // The stored text is untouched by the shortening.
    EXPECT_STREQ(text.ToCStr(), "Hello wonderful world");
    // New text through the wide form is answered, not the old saved text.
    view->SetText(u"new");
    view->GetText(&text);
    EXPECT_STREQ(text.ToCStr(), "new");
    // With the no-ellipsis bit the text stays whole.
    view = MakeView(float(Width(u"Hello wor")) / 20.0f, "DejaVu Sans", 12, false, false);
    view->SetNoEllipsis(true);
    view->SetText("Hello wonderful world");
    view->ForceFormat();
    EXPECT_FALSE(view->GetStateFlags() & GmvTextView::State_Truncated);
}

TEST_F(LayoutTest, PinnedQuirksOfTheQueries) {
    view->SetText(u"abc");
    GmvTextParaFormat centre;
    centre.SetAlignment(GmvTextParaFormat::Align_Center);
    view->SetParagraphFormat(centre);
    GRect<float> r;
    ASSERT_TRUE(view->GetCharBoundaries(1, &r));
    // The line's x offset is not added.
    EXPECT_GT(view->GetLineBuffer().GetLine(0)->GetOffsetX(), 0);
    // Left is the inset plus 'a', whatever the centring offset.
    EXPECT_EQ(r.left, float(40 + Advance('a')));
    EXPECT_EQ(r.right, float(40 + Advance('a') + Advance('b')));
    EXPECT_EQ(r.top, 40.0f);
    // The line at a point does not take the inset off: y just below the line still finds
    // none, although the inset would put the point on it.
    const float h = float(LineHeight());
    EXPECT_EQ(view->GetLineIndexAtPoint(0, h - 1), 0);
    EXPECT_EQ(view->GetLineIndexAtPoint(0, h + 10), -1);
    // x 0 lies in the inset, left of the first glyph: no character is hit, yet the nearest is 0.
    EXPECT_EQ(view->GetCharIndexAtPoint(0, 50), -1);
    EXPECT_EQ(view->GetNearestCharIndexAtPoint(0, 50), 0);
    bool newline = true;
    // Without a newline the length is 3, and the out flag is cleared from true to false.
    EXPECT_EQ(view->GetLineLength(0, &newline), 3);
    EXPECT_FALSE(newline);
}

TEST_F(LayoutTest, InlineImagesAndSubstitutions) {
    auto image = GCountedRef<GmvTextImageDesc>::Adopt(new GmvTextImageDesc);
    image->ScreenWidth = 300;
    image->ScreenHeight = 400;
    auto table = GCountedRef<GmvTextImageSubstitutions>::Adopt(new GmvTextImageSubstitutions);
    // A second entry with the same key is refused.
    EXPECT_TRUE(table->Add(u":)", 2, image.Get()));
    EXPECT_FALSE(table->Add(u":)", 2, image.Get()));
    view->SetImageSubstitutions(table.Get());
    // The two characters of ":)" become one image glyph.
    view->SetText(u"a:)b");
    const auto lines = Dump(*view);
    ASSERT_EQ(lines.size(), 1u);
    // Four glyphs: 'a', the image, 'b' and the closing glyph.
    ASSERT_EQ(lines[0].glyphs.size(), 4u);
    // The 300-wide image advances 340 and has no face glyph index.
    EXPECT_EQ(lines[0].glyphs[1].advance, 340);
    EXPECT_EQ(lines[0].glyphs[1].index, -1);
    // 'b' is at text position 3, after both replaced characters, and sits past the image's
    // advance.
    EXPECT_EQ(lines[0].glyphs[2].pos, 3);
    EXPECT_EQ(lines[0].glyphs[2].x, Advance('a') + 340);
    // The line grows to at least the image's height.
    EXPECT_GE(lines[0].height, 400);
    const GmvTextLineGlyph& g = view->GetLineBuffer().GetLine(0)->GetGlyphs()[1];
    EXPECT_TRUE(g.Has(GmvTextLineGlyph::Flag_Image));
    // The image glyph owns both replaced characters.
    EXPECT_EQ(g.GetCharCount(), 2u);
    GmvTextGlyphIterator it(*view->GetLineBuffer().GetLine(0));
    // One step from 'a' reaches the image glyph.
    it.Advance();
    EXPECT_EQ(it.GetImage(), image.Get());

    // An image carried by the character format stands for its one character.
    view = MakeView();
    view->SetText(u"xy");
    GmvTextCharFormat withImage;
    withImage.SetImageDesc(image.Get());
    // Here the image covers position 1, 'y', alone and advances 340 as before.
    view->SetTextFormat(withImage, 1, 2);
    const auto formatted = Dump(*view);
    EXPECT_EQ(formatted[0].glyphs[1].advance, 340);
}

TEST_F(LayoutTest, LetterSpacingKerningAndPasswords) {
    GmvFont* face = Face("DejaVu Sans");
    // scale turns face units into twips at size 12 on a 1024-unit em: 12 × 20 / 1024.
    const float scale = 12 * 20.0f / 1024.0f;
    auto raw = [&](char16_t c) { return face->GetAdvance(face->GetGlyphIndex(c)) * scale; };
    const float kern = face->GetKerningAdjustment('A', 'V') * scale;
    ASSERT_NE(kern, 0.0f);
    struct Case {
        float spacingPt;
        bool kerning;
        int32_t expectedX;  // of the second glyph
    };
    // No spacing puts 'V' at the rounded advance of 'A'; 2 points of spacing add 40 twips, 2 × 20;
    // kerning adds the face's A-V adjustment.
    for (const Case& c : {Case{0, false, int32_t(std::lround(raw('A')))}, Case{2, false, int32_t(std::lround(raw('A') + 40))},
                          Case{0, true, int32_t(std::lround(raw('A') + kern))}}) {
        view = MakeView();
        view->SetText(u"AV");
        GmvTextCharFormat f;
        f.SetLetterSpacing(c.spacingPt);
        f.SetKerning(c.kerning);
        view->SetTextFormat(f);
        EXPECT_EQ(Dump(*view)[0].glyphs[1].x, c.expectedX) << c.spacingPt << " " << c.kerning;
    }
    view = MakeView();
    view->SetPassword(true);
    view->SetText(u"ab");
    const auto lines = Dump(*view);
    // In password mode each character is drawn as '*': both glyphs share its index and advance.
    EXPECT_EQ(lines[0].glyphs[0].advance, Advance('*'));
    EXPECT_EQ(lines[0].glyphs[1].index, lines[0].glyphs[0].index);
}

// An editable link whose composition string is "XY", two characters at position 1.
class Composing : public GmvTextEditorLink {
public:
    bool IsReadOnly() const override { return false; }
    const char16_t* GetCompositionString(size_t* length, size_t* position) const override {
        *length = 2;
        *position = 1;
        return u"XY";
    }
};

TEST_F(LayoutTest, CompositionStringIsLaidOutInPlace) {
    view->SetText(u"abc\ndef");
    view->SetEditor(GCountedRef<Composing>::Adopt(new Composing).Get());
    const auto lines = Dump(*view);
    ASSERT_EQ(lines.size(), 2u);
    // The first line becomes "aXYbc" and its newline: six characters.
    EXPECT_EQ(lines[0].count, 6);
    EXPECT_EQ(lines[0].glyphs[1].x, Advance('a'));
    // 'b' sits after 'a' and the composition's width.
    EXPECT_EQ(lines[0].glyphs[3].x, Advance('a') + Width(u"XY"));
    const GmvTextLineGlyph* g = view->GetLineBuffer().GetLine(0)->GetGlyphs();
    // Only the composition's glyphs carry the flag.
    EXPECT_FALSE(g[0].Has(GmvTextLineGlyph::Flag_Composition));
    EXPECT_TRUE(g[1].Has(GmvTextLineGlyph::Flag_Composition));
    EXPECT_TRUE(g[2].Has(GmvTextLineGlyph::Flag_Composition));
    // Later positions shift by the composition's length.
    EXPECT_EQ(lines[1].first, 6);
}

TEST_F(LayoutTest, HugeSizesStayInRange) {
    auto image = GCountedRef<GmvTextImageDesc>::Adopt(new GmvTextImageDesc);
    // An image of the largest int32 sizes and a 3000-point font over 3000 'W's push widths far
    // past normal range.
    image->ScreenWidth = INT32_MAX;
    image->ScreenHeight = INT32_MAX;
    view = MakeView(400, "DejaVu Sans", 3000, false, true);
    view->SetNoEllipsis(true);
    view->SetText(std::u16string(3000, u'W').c_str());
    GmvTextCharFormat withImage;
    withImage.SetImageDesc(image.Get());
    // The image format covers positions 5 to 7.
    view->SetTextFormat(withImage, 5, 8);
    ASSERT_EQ(view->GetLinesCount(), 1u);
    const GmvTextLine& line = *view->GetLineBuffer().GetLine(0);
    // A line this long is not compact; its width and scroll limit must still come out positive.
    EXPECT_FALSE(line.IsCompact());
    EXPECT_GT(line.GetWidth(), 0);
    EXPECT_GT(view->GetMaxHScroll(), 0u);
    // Fit mode with huge bounds must still leave one line.
    view->SetTextAutoSize(GmvTextView::AutoSize_Fit);
    view->SetBounds({0, 0, 100000000, 100000000});
    EXPECT_EQ(view->GetLinesCount(), 1u);
}

TEST_F(LayoutTest, RandomDocumentsAlwaysLayOut) {
    // A fixed seed gives the same 60 documents on every run.
    std::mt19937 rng(1234);
    // Characters drawn into each random text, including tab, CR, LF, hyphen, space and ":)" so the
    // substitution can fire.
    const char16_t pool[] = u"ab cd\t\r\n-\xAC00\x3042\x3001\xD800\xDC00 .:)\xA0";
    // One name has no face, so the missing-font path is exercised too.
    const char* faces[] = {"DejaVu Sans", "NanumGothic", "No Such", "IPAGothic", "WenQuanYi Micro Hei"};
    auto image = GCountedRef<GmvTextImageDesc>::Adopt(new GmvTextImageDesc);
    image->ScreenWidth = 200;
    image->ScreenHeight = 3000;
    auto table = GCountedRef<GmvTextImageSubstitutions>::Adopt(new GmvTextImageSubstitutions);
    table->Add(u":)", 2, image.Get());
    for (int round = 0; round < 60; ++round) {
        // A random width of 0 to 299 pixels, a random face and random values for MakeView's two
        // flags.
        view = MakeView(float(rng() % 300), faces[rng() % 5], 12, rng() % 2 == 0, rng() % 3 != 0);
        if (rng() % 2) view->SetImageSubstitutions(table.Get());
        std::u16string text;
        const size_t length = rng() % 400;
        // The divisor less one keeps the literal's terminating zero out of the draw.
        for (size_t i = 0; i < length; ++i) text += pool[rng() % (sizeof pool / sizeof pool[0] - 1)];
        // Every fifth round appends 600 'w's, a long run with no break opportunity.
        if (round % 5 == 0) text += std::u16string(600, u'w');
        view->SetText(text.c_str(), ptrdiff_t(text.size()));
        for (int k = 0; k < 3; ++k) {
            const size_t len = view->GetLength();
            // a lies in [0, len) and b in [0, len]; an empty text gives 0 for both and avoids a
            // modulo by zero; the range passed is then sorted.
            const size_t a = len ? rng() % len : 0, b = len ? rng() % (len + 1) : 0;
            GmvTextCharFormat f;
            // Sizes include 0 and 3000 to reach both ends of the range.
            const unsigned sizes[] = {0, 1, 7, 12, 40, 3000};
            f.SetFontSize(float(sizes[rng() % 6]));
            f.SetLetterSpacing(float(int(rng() % 40) - 20));
            f.SetKerning(rng() % 2 == 0);
            f.SetUnderline(rng() % 2 == 0);
            if (rng() % 4 == 0) f.SetImageDesc(image.Get());
            if (rng() % 4 == 0) f.SetUrl("asfunction:x");
            if (rng() % 3 == 0) f.SetFontName(faces[rng() % 5]);
            view->SetTextFormat(f, std::min(a, b), std::max(a, b));
        }
        GmvTextParaFormat p;
        p.SetAlignment(GmvTextParaFormat::Align(rng() % 4));
        p.SetBullet(rng() % 3 == 0);
        p.SetIndent(int16_t(int(rng() % 100) - 50));
        p.SetLeftMargin(uint16_t(rng() % 400));
        p.SetRightMargin(uint16_t(rng() % 400));
        p.SetLeading(int16_t(int(rng() % 200) - 100));
        const uint32_t stops[] = {uint32_t(rng() % 500), uint32_t(rng() % 500)};
        p.SetTabStops(stops, 2);
        view->SetParagraphFormat(p);
        // Mode(rng() % 3) picks one of three auto-size values.
        view->SetTextAutoSize(GmvTextView::Mode(rng() % 3));
        view->SetAutoSizeWidth(rng() % 4 == 0);
        view->SetFontScale(rng() % 3 == 0 ? 0.37f : 1.0f);
        // The checks run twice, the second time after an 'x' is inserted in the middle, so
        // formatting after an edit is covered too.
        for (int pass = 0; pass < 2; ++pass) {
            const size_t lines = view->GetLinesCount();
            int32_t covered = 0;
            for (size_t i = 0; i < lines; ++i) {
                const GmvTextLine& l = *view->GetLineBuffer().GetLine(i);
                EXPECT_GE(l.GetTextPos(), 0);
                // Each line must lie within the text plus its closing position.
                EXPECT_LE(l.GetTextPos() + l.GetNumChars(), int32_t(view->GetLength()) + 1);
                covered += l.GetNumChars();
                // Every glyph must have either a font or an image.
                for (GmvTextGlyphIterator it(l); !it.IsFinished(); it.Advance()) EXPECT_TRUE(it.GetFont() || it.GetImage());
            }
            // The lines together never claim more characters than the text holds plus one.
            EXPECT_LE(covered, int32_t(view->GetLength()) + 1);
            GmvTextView::EditArgs edit;
            edit.Position = view->GetLength() / 2;
            edit.Char = u'x';
            view->EditCommand(GmvTextView::Edit_InsertChar, edit);
        }
        // Point and boundary queries run on random input; only that they return is checked.
        view->GetNearestCharIndexAtPoint(float(rng() % 4000), float(rng() % 4000));
        GRect<float> r;
        view->GetCharBoundaries(rng() % (view->GetLength() + 1), &r);
    }
}

}  // namespace
