// Closing points, bounds and the winding of the outermost contour of a hinting outline.

#include <vector>

#include "movieplayer/kernel/KernelTestSupport.h"
#include "movieplayer/glyph/GmvHintOutline.h"

namespace {

using HintOutline = kerneltest::KernelTest;

using Pt = std::pair<int16_t, int16_t>;

// Opens a new contour, then appends each point to it in order, so every call adds exactly one
// contour whose point count is the vector's size.
void AddContour(GmvHintOutline& o, const std::vector<Pt>& pts) {
    o.BeginContour();
    for (const Pt& p : pts) o.AddPoint(p.first, p.second);
}

// In y-up axes the square runs counterclockwise. The inner square runs the opposite way and lies
// wholly inside it, so a correct result must come from the outer contour and not from whichever
// comes first.
const std::vector<Pt> kOuterCcw = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
const std::vector<Pt> kHoleCw = {{25, 25}, {25, 75}, {75, 75}, {75, 25}};

TEST_F(HintOutline, ClosingDuplicateIsDropped) {
    GmvHintOutline o;
    AddContour(o, {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
    // The first contour ends on its own start point, so that duplicate goes and leaves 4. This one
    // is only two points, and dropping one would leave a single point.
    AddContour(o, {{5, 5}, {5, 5}});  // two points: left alone
    o.DropClosingPoints();
    EXPECT_EQ(o.GetContour(0).count, 4);
    EXPECT_EQ(o.GetContour(1).count, 2);
}

TEST_F(HintOutline, OrientationComesFromTheOuterContourInEitherOrder) {
    // The hole is added before the outer square in one round and after it in the other, and both
    // rounds must still report the outer square's winding and bounds.
    for (bool holeFirst : {false, true}) {
        GmvHintOutline o;
        if (holeFirst) AddContour(o, kHoleCw);
        AddContour(o, kOuterCcw);
        if (!holeFirst) AddContour(o, kHoleCw);
        o.ComputeBoundsAndOrientation();
        EXPECT_EQ(o.Orient, GmvHintOutline::CounterClockwise) << holeFirst;
        EXPECT_EQ(o.XMin, 0);
        EXPECT_EQ(o.YMax, 100);
    }
    GmvHintOutline o;
    // The same square traced the other way round gives the opposite orientation.
    AddContour(o, {{0, 0}, {0, 100}, {100, 100}, {100, 0}});
    o.ComputeBoundsAndOrientation();
    EXPECT_EQ(o.Orient, GmvHintOutline::Clockwise);
}

TEST_F(HintOutline, NoRealContourKeepsEmptyBoundsAndTheOldOrientation) {
    GmvHintOutline o;
    o.Orient = GmvHintOutline::CounterClockwise;
    // A two-point contour encloses nothing, so the bounds keep their sentinels of plus and minus
    // 32767 and the orientation set just above survives.
    AddContour(o, {{0, 0}, {10, 10}});
    o.ComputeBoundsAndOrientation();
    EXPECT_EQ(o.XMin, 32767);
    EXPECT_EQ(o.YMin, 32767);
    EXPECT_EQ(o.XMax, -32767);
    EXPECT_EQ(o.YMax, -32767);
    EXPECT_EQ(o.Orient, GmvHintOutline::CounterClockwise);
    o.ReserveBytes(10, 6);
    EXPECT_EQ(o.Bytes.size(), 16u);
    o.ByteCount = 3;
    // A smaller request leaves the buffer at its 16 bytes and only resets ByteCount from 3 to 0.
    o.ReserveBytes(8, 0);
    EXPECT_EQ(o.Bytes.size(), 16u);
    EXPECT_EQ(o.ByteCount, 0u);
}

}  // namespace
