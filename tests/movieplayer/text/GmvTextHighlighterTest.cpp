/*
 * Tests the highlight list: ranges keep sorted, unique ids, Highlight widens touching ranges,
 * Unhighlight trims or splits them, and AdjustToComposition shifts the adjusted positions around
 * composed text. The run iterator folds overlapping ranges into runs with combined attributes. The
 * background joiner stretches neighbouring line rectangles and clips them before passing them to a
 * callback. The last tests cover the composition style defaults and the range-overlap and
 * alignment helpers.
 */
#include "movieplayer/text/GmvTextHighlighter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TextTestSupport.h"
#include "movieplayer/text/GmvTextCompositionStyles.h"
#include "movieplayer/text/GmvTextFieldSupport.h"

namespace {

using texttest::TextTest;

// The adjusted fields start equal to Start and Length, so an unadjusted range reads the same
// either way.
GmvTextHighlightRange Range(uint32_t start, uint32_t length, uint8_t flags = 0, uint32_t background = 0) {
    GmvTextHighlightRange r;
    r.Start = r.AdjustedStart = start;
    r.Length = r.AdjustedLength = length;
    r.Flags = flags;
    r.BackgroundColor = background;
    return r;
}

// "id:[start,end)" of every range in list order.
std::string Show(const GmvTextHighlighter& list) {
    std::string s;
    for (size_t i = 0; i < list.GetCount(); ++i) {
        const GmvTextHighlightRange& r = list.GetAt(i);
        if (i) s += ' ';
        // End() is printed as the exclusive end of the range.
        s += std::to_string(r.Id) + ":[" + std::to_string(r.Start) + "," + std::to_string(r.End()) + ")";
    }
    return s;
}

TEST_F(TextTest, HighlightIdsStaySortedAndUnique) {
    GmvTextHighlighter list;
    for (uint32_t id : {1u, 2u, 3u}) {
        GmvTextHighlightRange r = Range(0, 1);
        r.Id = id;
        ASSERT_NE(list.Add(r), nullptr);
    }
    // An id already in the list is refused with nullptr.
    EXPECT_EQ(list.Add(list.GetAt(1)), nullptr);
    // CreateNew assigns the next id: 4 after 1, 2 and 3.
    EXPECT_EQ(list.CreateNew(Range(5, 1))->Id, 4u);
    GmvTextHighlightRange top = Range(7, 1);
    top.Id = 0x7FFFFFFF;
    list.Add(top);
    EXPECT_EQ(list.GetById(0x7FFFFFFF)->Start, 7u);
    EXPECT_EQ(list.GetById(99), nullptr);
    EXPECT_TRUE(list.Remove(2));
    EXPECT_FALSE(list.Remove(2));
    // Removing id 2 leaves the rest in ascending id order.
    EXPECT_EQ(Show(list), "1:[0,1) 3:[0,1) 4:[5,6) 2147483647:[7,8)");
}

TEST_F(TextTest, HighlightAddWidensTouchingRangesAndCutSplits) {
    struct Case {
        std::vector<std::pair<uint32_t, uint32_t>> before;  // start, length
        bool cut;
        uint32_t start, length;
        const char* after;
    };
    // A new range that touches or covers an existing one widens it, one lying inside another is
    // added under its own id, and a distant one is added separately. A cut inside a range splits
    // it, with the right part taking a new id; a cut over either end trims the range, and one
    // covering it removes it. With a length of 0xFFFFFFFF the end would pass 2^32, so it is held
    // at 4294967295; cutting [8,10) then leaves [5,8) and [10,4294967295).
    const Case cases[] = {
        {{{0, 5}}, false, 5, 5, "1:[0,10)"},
        {{{0, 5}}, false, 20, 5, "1:[0,5) 2:[20,25)"},
        {{{3, 3}}, false, 0, 10, "1:[0,10)"},
        {{{0, 10}}, false, 2, 2, "1:[0,10) 2:[2,4)"},
        {{{0, 3}, {4, 2}}, false, 2, 3, "1:[0,5) 2:[2,6)"},
        {{{0, 10}}, true, 3, 3, "1:[0,3) 2:[6,10)"},
        {{{2, 6}}, true, 0, 10, ""},
        {{{0, 10}}, true, 0, 4, "1:[4,10)"},
        {{{0, 10}}, true, 6, 10, "1:[0,6)"},
        {{{4, 2}}, true, 0, 4, "1:[4,6)"},
        // "To the end": the end saturates instead of wrapping to a tiny range.
        {{{5, 0xFFFFFFFFu}}, true, 8, 2, "1:[5,8) 2:[10,4294967295)"},
        {{{5, 3}}, false, 6, 0xFFFFFFFFu, "1:[5,4294967295)"},
    };
    for (const Case& c : cases) {
        GmvTextHighlighter list;
        // Ranges get ids 1, 2, … in creation order.
        for (auto [s, n] : c.before) list.CreateNew(Range(s, n));
        if (c.cut)
            list.Unhighlight(Range(c.start, c.length));
        else
            list.Highlight(Range(c.start, c.length));
        EXPECT_EQ(Show(list), c.after) << c.start << "+" << c.length << (c.cut ? " cut" : " add");
    }
}

TEST_F(TextTest, HighlightCompositionShiftsAndMergesAttributes) {
    using R = GmvTextHighlightRange;
    GmvTextHighlighter list;
    list.CreateNew(Range(2, 4, R::Flag_Background, 0xFF000000));   // grows over the composition
    list.CreateNew(Range(10, 2, R::Underline_Single));             // after it: moves
    GmvTextHighlightRange clause = Range(3, 1, R::Underline_Thick);
    clause.Offset = 1;                                                   // a clause: shown at position + offset
    list.CreateNew(clause);
    list.CreateNew(Range(0, 0, R::Flag_TextColor));                // length 0 marks nothing
    // A composition of length 3 at 3 lies inside [2,6), which grows from 4 to 7. The range at 10
    // moves to 13, and the clause is placed at 3 + 1 = 4.
    list.AdjustToComposition(3, 3);
    EXPECT_EQ(list.GetAt(0).AdjustedLength, 7u);
    EXPECT_EQ(list.GetAt(1).AdjustedStart, 13u);
    EXPECT_EQ(list.GetAt(2).AdjustedStart, 4u);
    EXPECT_TRUE(list.HasUnderline());

    // At 4 the grown background and the clause's thick underline both apply, so their flags
    // combine.
    const GmvTextHighlightAttributes at4 = list.GetAttributesAt(4);
    EXPECT_EQ(at4.Flags, R::Flag_Background | R::Underline_Thick);
    EXPECT_EQ(list.GetAttributesAt(0).Flags, 0);
    // 8 is still inside the grown [2,9), 9 is past it, and 13 is where the single underline moved.
    EXPECT_EQ(list.GetAttributesAt(8).Flags, R::Flag_Background);
    EXPECT_EQ(list.GetAttributesAt(9).Flags, 0);
    EXPECT_EQ(list.GetAttributesAt(13).Flags, R::Underline_Single);
    // These expectations fit the unadjusted positions: 11..12 meets [10,12), and nothing
    // unadjusted covers 7..10, though the grown background would.
    EXPECT_TRUE(list.Intersects(11, 12));
    EXPECT_FALSE(list.Intersects(7, 10));

    // A zero-length composition puts the adjusted fields back to the stored start and length.
    list.AdjustToComposition(0, 0);
    EXPECT_EQ(list.GetAt(0).AdjustedLength, 4u);
    EXPECT_EQ(list.GetAt(1).AdjustedStart, 10u);
}

TEST_F(TextTest, HighlightRunsMergeOverlapsAndSkipGaps) {
    using R = GmvTextHighlightRange;
    GmvTextHighlighter list;
    list.CreateNew(Range(0, 10, R::Flag_Background, 0xFF112233));
    list.CreateNew(Range(5, 10, R::Underline_Single));
    list.CreateNew(Range(20, 2, R::Flag_TextColor));
    list.CreateNew(Range(30, 0, R::Flag_TextColor));  // marks nothing
    std::vector<std::string> runs;
    // Mask 0xFF takes every range. Overlapping [0,10) and [5,15) give three runs, with both flags
    // combined over [5,10). The gap from 15 to 20 gives no run, and neither does the zero-length
    // range.
    for (GmvTextHighlightRunIterator it(list, 0, 0xFF); !it.AtEnd(); it.Advance()) {
        const auto& r = it.GetRun();
        runs.push_back(std::to_string(r.Start) + "+" + std::to_string(r.Length) + ":" + std::to_string(r.Attributes.Flags));
    }
    EXPECT_EQ(runs, (std::vector<std::string>{"0+5:8", "5+5:9", "10+5:1", "20+2:16"}));
    // Only the ranges the mask names.
    GmvTextHighlightRunIterator underlined(list, 0, R::Underline_Mask);
    ASSERT_FALSE(underlined.AtEnd());
    EXPECT_EQ(underlined.GetRun().Start, 5u);
    // The underline range comes back as one run of its full length; the background overlap does
    // not split it.
    EXPECT_EQ(underlined.GetRun().Length, 10u);
    underlined.Advance();
    EXPECT_TRUE(underlined.AtEnd());
    GmvTextHighlighter empty;
    // An empty list starts at its end.
    EXPECT_TRUE(GmvTextHighlightRunIterator(empty, 0, 0xFF).AtEnd());
}

TEST_F(TextTest, HighlightBackgroundsOfNeighbouringLinesJoinWithinTwentyTwips) {
    using Rect = GmvTextHighlightBackgroundJoiner::Rect;
    struct Case {
        float gap;
        float firstBottom;  // after joining
    };
    // Lines whose vertical gap is at most 20 twips are joined by stretching the first rectangle's
    // bottom to the next line's top. A gap of 15 gives 115 and a gap of 20 gives 120, while a gap
    // of 25 leaves it at 100. The second line keeps its own top.
    for (const Case& c : {Case{15, 115}, Case{25, 100}, Case{20, 120}}) {
        std::vector<Rect> drawn;
        GmvTextHighlightBackgroundJoiner joiner(Rect{0, 0, 1000, 1000},
                                                [](void* user, const Rect& r) {
                                                    static_cast<std::vector<Rect>*>(user)->push_back(r);
                                                },
                                                &drawn);
        joiner.AddLine(Rect{10, 40, 200, 100});
        joiner.AddLine(Rect{50, 100 + c.gap, 300, 160 + c.gap});
        joiner.AddLine(Rect{2000, 400, 2100, 450});  // wholly outside: dropped
        joiner.Finish();
        ASSERT_EQ(drawn.size(), 2u) << c.gap;
        EXPECT_EQ(drawn[0].Bottom, c.firstBottom) << c.gap;
        EXPECT_EQ(drawn[1].Top, 100 + c.gap);
    }
    std::vector<Rect> drawn;
    GmvTextHighlightBackgroundJoiner clip(Rect{0, 0, 100, 100},
                                          [](void* user, const Rect& r) {
                                              static_cast<std::vector<Rect>*>(user)->push_back(r);
                                          },
                                          &drawn);
    // A line crossing the clip is cut to it: left −10 becomes 0, right 150 becomes 100 and bottom
    // 130 becomes 100.
    clip.AddLine(Rect{-10, 90, 150, 130});
    clip.Finish();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].Left, 0);
    EXPECT_EQ(drawn[0].Right, 100);
    EXPECT_EQ(drawn[0].Bottom, 100);
}

TEST_F(TextTest, CompositionStylesDefaultsAndKinds) {
    using R = GmvTextHighlightRange;
    GmvTextCompositionStyles styles;
    // InitDefaults fills all five slots and sets the mask to 0x1F, one bit per slot.
    styles.InitDefaults();
    EXPECT_EQ(styles.Mask, 0x1Fu);
    EXPECT_EQ(styles.Styles[0].Flags, R::Underline_Dotted);
    EXPECT_EQ(styles.Styles[1].Flags, R::Underline_Thick);
    EXPECT_EQ(styles.Styles[2].Flags, R::Underline_Single);
    EXPECT_EQ(styles.Styles[3].BackgroundColor, 0xFF000000u);
    EXPECT_EQ(styles.Styles[3].TextColor, 0xFFFFFFFFu);
    EXPECT_EQ(styles.Styles[4].UnderlineColor, 0x0000FF00u);

    struct Case {
        const char* name;
        uint32_t kind;
    };
    const Case kinds[] = {{"compositionSegment", 0}, {"clauseSegment", 1}, {"convertedSegment", 2},
                          {"phraseLengthAdj", 3},    {"lowConfSegment", 4}, {"CompositionSegment", 5},
                          {"", 5},                   {nullptr, 5}};
    // Names match case-sensitively; an unknown, empty or null name gives 5, one past the last
    // slot.
    for (const Case& c : kinds) EXPECT_EQ(GmvTextCompositionStyles::SegmentKind(c.name), c.kind);

    GmvTextCompositionStyles mine{};
    // Index 5 is past the last slot, so Set refuses it.
    EXPECT_FALSE(mine.Set(5, GmvTextCompositionStyle{}));
    mine.Set(1, GmvTextCompositionStyle{0, 0, 0x123, R::Flag_UnderlineColor});
    // SetStyles copies only the slots set on mine, so slot 1 changes while slot 0 keeps its
    // default.
    styles.SetStyles(mine);
    EXPECT_EQ(styles.Styles[1].Flags, R::Flag_UnderlineColor);
    EXPECT_EQ(styles.Styles[0].Flags, R::Underline_Dotted);
}

TEST_F(TextTest, FieldSupportRangeOverlapAndAlignment) {
    struct Overlap {
        int64_t a, an, b, bn;
        bool overlap;
    };
    const Overlap overlaps[] = {{5, 1, 6, 1, false}, {5, 2, 6, 1, true}, {6, 1, 5, 2, true},
                                {0, 0, 0, 1, false}, {3, 4, 0, 4, true}, {3, 4, 0, 3, false}};
    // Ranges are half-open: [5,6) and [6,7) only touch, a zero-length range meets nothing, and
    // [3,7) meets [0,4) but not [0,3).
    for (const Overlap& o : overlaps)
        EXPECT_EQ(Gmv_RangesOverlap(o.a, o.an, o.b, o.bn), o.overlap) << o.a << "," << o.an << " " << o.b << "," << o.bn;

    struct Align {
        uint32_t def;
        bool known;
        GmvTextParaFormat::Align para;
    };
    const Align aligns[] = {{0, true, GmvTextParaFormat::Align_Left},
                            {1, true, GmvTextParaFormat::Align_Right},
                            {2, true, GmvTextParaFormat::Align_Center},
                            {3, true, GmvTextParaFormat::Align_Justify},
                            {7, false, GmvTextParaFormat::Align_Left}};
    // Definition values 0 to 3 map to left, right, centre and justify.
    for (const Align& a : aligns) {
        GmvTextParaFormat::Align got = GmvTextParaFormat::Align_Left;
        // For an unknown value the call returns false, and got still holds the Align_Left it had
        // before.
        EXPECT_EQ(Gmv_DefAlignmentToParagraph(a.def, &got), a.known) << a.def;
        EXPECT_EQ(got, a.para) << a.def;
    }
}

}  // namespace
