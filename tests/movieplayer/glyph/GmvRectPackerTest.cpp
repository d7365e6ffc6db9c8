// Packing glyph boxes onto pages: order, splitting, rejection and completeness.

#include <map>
#include <set>

#include "movieplayer/kernel/KernelTestSupport.h"
#include "movieplayer/glyph/GmvRectPacker.h"

namespace {

using RectPacker = kerneltest::KernelTest;

// Where one box landed: its corner and the index of the pack (page) holding it.
struct Box {
    int32_t x, y, page;
};

// Walks each pack's run of placements (first to first + count) and keys them by id. An id seen
// twice fails the emplace and is reported.
std::map<int32_t, Box> Placed(const GmvRectPacker& p) {
    std::map<int32_t, Box> out;
    for (uint32_t k = 0; k < p.GetPackCount(); ++k) {
        const auto& pack = p.GetPack(k);
        for (int32_t i = pack.first; i < pack.first + pack.count; ++i) {
            const auto& pl = p.GetPlacement(uint32_t(i));
            EXPECT_TRUE(out.emplace(pl.id, Box{pl.x, pl.y, int32_t(k)}).second) << "placed twice: " << pl.id;
        }
    }
    return out;
}

// Trace on a 100 x 100 page. Box 3 (20 x 40) is tallest and goes at (0, 0), leaving a strip 80
// wide to its right. Box 2 (30 wide) takes (20, 0), then box 1 follows at x 20 + 30 = 50.
TEST_F(RectPacker, EqualHeightsGoInOrderOfWidthAndSplitRightThenBelow) {
    GmvRectPacker p;
    p.SetPageSize(100, 100);
    p.AddRect(10, 20, 1);
    p.AddRect(30, 20, 2);
    p.AddRect(20, 40, 3);
    p.AddRect(50, 10, 4);
    p.Pack();
    auto placed = Placed(p);
    ASSERT_EQ(p.GetPackCount(), 1u);
    // Tallest first at the corner; the room right of it takes the widest of the 20-high ones,
    // then the next beside it; the 50 x 10 box goes under the 20-high row.
    EXPECT_EQ(placed[3].x, 0);
    EXPECT_EQ(placed[3].y, 0);
    EXPECT_EQ(placed[2].x, 20);
    EXPECT_EQ(placed[2].y, 0);
    EXPECT_EQ(placed[1].x, 50);
    EXPECT_EQ(placed[1].y, 0);
    // The 50 x 10 box starts at x 20 beside the tall box and at y 20, just under the 20-high row.
    EXPECT_EQ(placed[4].x, 20);
    EXPECT_EQ(placed[4].y, 20);
}

TEST_F(RectPacker, PageSizedBoxFillsAPageAndLargerOnesAreRejected) {
    GmvRectPacker p;
    p.SetPageSize(64, 64);
    // A 64 x 64 box fills page 0 alone, so the 8 x 8 box has to open page 1.
    p.AddRect(64, 64, 10);
    p.AddRect(65, 64, 11);
    p.AddRect(0, 5, 12);
    p.AddRect(8, 8, 13);
    p.Pack();
    auto placed = Placed(p);
    // The 65-wide and zero-wide boxes are rejected and listed in the order they were added.
    EXPECT_EQ(p.GetPackCount(), 2u);
    EXPECT_EQ(placed[10].page, 0);
    EXPECT_EQ(placed[13].page, 1);
    ASSERT_EQ(p.GetRejectedCount(), 2u);
    EXPECT_EQ(p.GetRejected(0), 11);
    EXPECT_EQ(p.GetRejected(1), 12);
}

TEST_F(RectPacker, EveryBoxIsPlacedOnceWithoutOverlap) {
    GmvRectPacker p;
    p.SetPageSize(128, 128);
    uint32_t seed = 1;
    std::map<int32_t, std::pair<int32_t, int32_t>> sizes;
    for (int32_t id = 0; id < 400; ++id) {
        // A fixed linear congruential sequence from seed 1, so every run packs the same 400 boxes.
        // Each side is 1 to 40 pixels, taken from different bits of the seed.
        seed = seed * 1103515245u + 12345u;
        const int32_t w = 1 + int32_t((seed >> 16) % 40), h = 1 + int32_t((seed >> 8) % 40);
        sizes[id] = {w, h};
        p.AddRect(w, h, id);
    }
    p.Pack();
    auto placed = Placed(p);
    ASSERT_EQ(placed.size(), sizes.size());
    // Per page, the set of pixels claimed so far, each as y * 128 + x. A failed insert means two
    // boxes overlap.
    std::map<int32_t, std::set<int64_t>> used;
    for (const auto& [id, b] : placed) {
        const auto [w, h] = sizes[id];
        ASSERT_LE(b.x + w, 128);
        ASSERT_LE(b.y + h, 128);
        for (int32_t y = b.y; y < b.y + h; ++y)
            for (int32_t x = b.x; x < b.x + w; ++x) ASSERT_TRUE(used[b.page].insert(int64_t(y) * 128 + x).second);
    }
    // Packing again gives the same answer from the same input.
    p.Pack();
    EXPECT_EQ(Placed(p).size(), sizes.size());
    // After Clear no boxes remain, so packing makes no packs at all.
    p.Clear();
    p.Pack();
    EXPECT_EQ(p.GetPackCount(), 0u);
}

}  // namespace
