#include "movieplayer/load/GmvLosslessBitmap.h"

#include <vector>

#include "movieplayer/load/LoadTestSupport.h"

namespace {

using namespace loadtest;
using LosslessBitmap = LoadTest;

using PixelBytes = std::vector<uint8_t>;

struct ExpandCase {
    const char* what;
    GmvLosslessLayout layout;
    PixelBytes source;
    size_t pitch;
    PixelBytes rows;
};

TEST_F(LosslessBitmap, EachFormatFillsTheRows) {
    const ExpandCase cases[] = {
        // Two RGB entries; a 2 × 2 image of index rows padded to 4 bytes; index 7 lies beyond
        // the table and reads as 0.
        {"colour-mapped RGB", {3, false, 2, 2, 2},
         {10, 20, 30, 40, 50, 60, /*rows*/ 1, 0, 0, 0, 7, 1, 0, 0},
         8,
         {40, 50, 60, 10, 20, 30, 0, 0, /*row 2*/ 0, 0, 0, 40, 50, 60, 0, 0}},
        {"colour-mapped RGBA", {3, true, 1, 1, 1}, {1, 2, 3, 4, 0, 0, 0, 0}, 4, {1, 2, 3, 4}},
        // 0x7FFF gives F8 in every channel; 0x7C00 is red alone; rows of two values pad to 4.
        {"15-bit RGB", {4, false, 2, 1, 0}, {0xFF, 0x7F, 0x00, 0x7C}, 8, {0xF8, 0xF8, 0xF8, 0xF8, 0, 0, 0, 0}},
        {"15-bit RGBA", {4, true, 1, 1, 0}, {0xE0, 0x03, 0, 0}, 4, {0, 0xF8, 0, 255}},
        // Reserved, R, G, B into RGB rows.
        {"32-bit RGB", {5, false, 2, 1, 0}, {9, 1, 2, 3, 9, 4, 5, 6}, 8, {1, 2, 3, 4, 5, 6, 0, 0}},
        {"32-bit RGBA", {5, true, 1, 1, 0}, {128, 64, 32, 0}, 4, {64, 32, 0, 128}},
    };
    for (const ExpandCase& c : cases) {
        ASSERT_EQ(c.source.size(), c.layout.SourceBytes()) << c.what;
        PixelBytes rows(c.rows.size(), 0);
        Gmv_ExpandLosslessPixels(c.layout, c.source.data(), rows.data(), c.pitch);
        EXPECT_EQ(rows, c.rows) << c.what;
    }
}

TEST_F(LosslessBitmap, RgbaPixelsAreReorderedInPlace) {
    const GmvLosslessLayout layout{5, true, 2, 1, 0};
    PixelBytes data = {255, 1, 2, 3, 128, 4, 5, 6};
    Gmv_ExpandLosslessPixels(layout, data.data(), data.data(), 8);
    EXPECT_EQ(data, (PixelBytes{1, 2, 3, 255, 4, 5, 6, 128}));
}

TEST_F(LosslessBitmap, AlphaRepairDividesOutAlphaAndColoursTransparentEdges) {
    struct Case {
        const char* what;
        uint32_t width, height;
        PixelBytes before, after;
    };
    const Case cases[] = {
        {"half alpha", 1, 1, {64, 32, 0, 128}, {127, 63, 0, 128}},
        {"opaque stays", 1, 1, {10, 20, 30, 255}, {10, 20, 30, 255}},
        // Colours above alpha are taken as alpha.
        {"colour above alpha", 1, 1, {200, 0, 0, 100}, {(100 * (65280 / 100)) >> 8, 0, 0, 100}},
        {"transparent among transparent", 2, 1, {7, 8, 9, 0, 1, 2, 3, 0}, {7, 8, 9, 0, 1, 2, 3, 0}},
        {"transparent beside red", 2, 1, {0, 0, 0, 0, 255, 0, 0, 255}, {255, 0, 0, 0, 255, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        PixelBytes rows = c.before;
        ASSERT_TRUE(Gmv_RepairPremultipliedAlpha(rows.data(), size_t(c.width) * 4, c.width, c.height)) << c.what;
        EXPECT_EQ(rows, c.after) << c.what;
    }
}

TEST_F(LosslessBitmap, AlphaRepairReadsTheNeighboursBeforeTheyChange) {
    // The middle pixel is nearly transparent; its neighbours are half-alpha grey. It takes
    // the alpha-weighted colour of the block as it was: (2 × 64 + 0) × 256 / (2 × 128 + 8).
    PixelBytes rows = {64, 64, 64, 128, 0, 0, 0, 8, 64, 64, 64, 128};
    ASSERT_TRUE(Gmv_RepairPremultipliedAlpha(rows.data(), 12, 3, 1));
    const uint8_t middle = uint8_t(128 * 256 / 264);
    EXPECT_EQ(rows, (PixelBytes{127, 127, 127, 128, middle, middle, middle, 8, 127, 127, 127, 128}));
}

}  // namespace
