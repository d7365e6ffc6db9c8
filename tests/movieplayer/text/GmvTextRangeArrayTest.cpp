// The link range table: setting ranges over, inside and next to others, and growing them.
#include "movieplayer/text/GmvTextRangeArray.h"

#include <gtest/gtest.h>

#include <string>

#include "TextTestSupport.h"

namespace rangearraytest {

using RangeArrayTest = texttest::TextTest;

// "start+length:payload" for each range, payload told by its press count.
std::string Show(const GmvTextRangeArray& a) {
    std::string s;
    for (size_t i = 0; i < a.GetCount(); ++i) {
        const GmvTextRangeArray::Entry& e = a.At(i);
        if (i) s += ' ';
        s += std::to_string(e.Start) + "+" + std::to_string(e.Length) + ":" + std::to_string(e.Payload.Presses);
    }
    return s;
}

GmvTextRangePayload P(int n) {
    GmvTextRangePayload p;
    p.Presses = n;
    return p;
}

TEST_F(RangeArrayTest, SplitAndMerge) {
    struct Case {
        int start, length, payload;
        const char* expected;  // after setting over 10+10:1 and 30+5:2
    };
    const Case cases[] = {
        {0, 5, 3, "0+5:3 10+10:1 30+5:2"},
        {12, 4, 3, "10+2:1 12+4:3 16+4:1 30+5:2"},     // the middle of a range: three ranges
        {12, 4, 1, "10+10:1 30+5:2"},                    // the same payload: nothing changes
        {10, 4, 3, "10+4:3 14+6:1 30+5:2"},              // the head
        {15, 5, 3, "10+5:1 15+5:3 30+5:2"},              // the tail
        {10, 10, 3, "10+10:3 30+5:2"},                   // the whole range
        {20, 10, 1, "10+20:1 30+5:2"},                   // touching an equal neighbour joins it
        {20, 10, 2, "10+10:1 20+15:2"},                  // and the one after
        {15, 20, 3, "10+5:1 15+20:3"},                   // over the end of one and all of the next
        {5, 40, 4, "5+40:4"},                            // over everything
        {40, 0, 4, "10+10:1 30+5:2"},                    // empty: nothing
    };
    for (const Case& c : cases) {
        GmvTextRangeArray a;
        a.SetRange(10, 10, P(1));
        a.SetRange(30, 5, P(2));
        a.SetRange(c.start, c.length, P(c.payload));
        EXPECT_EQ(Show(a), c.expected) << c.start << "+" << c.length << ":" << c.payload;
    }
}

TEST_F(RangeArrayTest, LookupsAndGrowth) {
    GmvTextRangeArray a;
    EXPECT_EQ(a.FindNearestIndex(5), 0u);
    a.SetRange(10, 10, P(1));
    a.SetRange(30, 5, P(2));
    EXPECT_EQ(a.FindNearestIndex(12), 0u);
    EXPECT_EQ(a.FindNearestIndex(25), 0u);
    EXPECT_EQ(a.FindNearestIndex(31), 1u);
    EXPECT_EQ(a.FindNearestIndex(3), 0u);
    EXPECT_EQ(GmvTextRangeArray::Distance(a.At(0), 5), 5);
    EXPECT_EQ(GmvTextRangeArray::Distance(a.At(0), 15), 0);
    EXPECT_EQ(GmvTextRangeArray::Distance(a.At(0), 25), -5);
    EXPECT_EQ(a.FindRangeAt(19), 0);
    EXPECT_EQ(a.FindRangeAt(20), -1);

    a.ExpandRange(20, 3);  // the range ending just before grows, the later one moves
    EXPECT_EQ(Show(a), "10+13:1 33+5:2");
    a.InsertRange(25, 2, P(5));
    EXPECT_EQ(Show(a), "10+13:1 25+2:5 35+5:2");
}

}  // namespace rangearraytest
