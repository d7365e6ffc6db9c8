// Smoothing, contrast, blur, strength and knock-out of glyph coverage, and the shelf packer
// of the update image.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "movieplayer/glyph/GmvGlyphFilter.h"

namespace {

TEST(GmvGlyphFilter, SmoothingSpreadsOneByteOverFiveInProportion) {
    GmvGlyphFilter::Tables t;
    GmvGlyphFilter::BuildTables(&t);
    const double total = 0.5 + 2 * 0.22222222 + 2 * 0.05263158;
    EXPECT_EQ(t.Centre[255], int(std::floor(255 * 0.5 / total)));
    EXPECT_EQ(t.Side[255], int(std::floor(255 * 0.22222222 / total)));
    EXPECT_EQ(t.Outer[255], int(std::floor(255 * 0.05263158 / total)));
    EXPECT_EQ(t.Centre[255], 121);
    EXPECT_EQ(t.Side[255], 53);
    EXPECT_EQ(t.Outer[255], 12);
    uint8_t src[9] = {0, 0, 0, 0, 255, 0, 0, 0, 0};
    uint8_t dst[9] = {};
    GmvGlyphFilter::ApplyRow(t, src, dst, 9);
    const uint8_t expected[9] = {0, 0, 12, 53, 121, 53, 12, 0, 0};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(dst[i], expected[i]) << i;
    // The first two and last two source bytes have no room for their taps and are skipped.
    uint8_t edge[5] = {255, 255, 0, 255, 255};
    uint8_t out[5] = {};
    GmvGlyphFilter::ApplyRow(t, edge, out, 5);
    for (uint8_t v : out) EXPECT_EQ(v, 0);
}

TEST(GmvGlyphFilter, ContrastScalesAroundThePivot) {
    uint8_t img[2][3] = {{200, 100, 128}, {0, 255, 50}};
    GmvGlyphFilter::ScaleContrast(&img[0][0], 3, 3, 2, 1.0f, 128);
    EXPECT_EQ(img[0][0], 200);
    GmvGlyphFilter::ScaleContrast(&img[0][0], 3, 3, 2, 2.0f, 128);
    EXPECT_EQ(img[0][0], 255);
    EXPECT_EQ(img[0][1], 73);  // -56 + 0.5 truncates to -55
    EXPECT_EQ(img[0][2], 128);
    EXPECT_EQ(img[1][0], 0);
    EXPECT_EQ(img[1][1], 255);
}

TEST(GmvGlyphFilter, BlurRadiiRoundAndNeverVanish) {
    struct Case {
        uint8_t sixteenths;
        int32_t radius;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {7, 1}, {8, 1}, {24, 2}, {255, 16}};
    for (const Case& c : cases) EXPECT_EQ(GmvGlyphFilter::BlurRadius(c.sixteenths), c.radius) << int(c.sixteenths);
}

TEST(GmvGlyphFilter, StackTablesDivideByTheSquaredRadius) {
    const uint32_t mul[] = {512, 512, 456, 512, 328};
    const uint32_t shr[] = {9, 11, 12, 13, 13};
    for (int32_t r = 0; r < 5; ++r) {
        EXPECT_EQ(GmvGlyphFilter::StackMultiplier(r), mul[r]) << r;
        EXPECT_EQ(GmvGlyphFilter::StackShift(r), shr[r]) << r;
    }
    for (int32_t r = 0; r <= 254; ++r) {
        const double d = double(r + 1) * (r + 1);
        const double ratio = GmvGlyphFilter::StackMultiplier(r) / std::ldexp(1.0, int(GmvGlyphFilter::StackShift(r)));
        EXPECT_NEAR(ratio * d, 1.0, 1.0 / 256) << r;
    }
    EXPECT_EQ(GmvGlyphFilter::StackMultiplier(300), GmvGlyphFilter::StackMultiplier(254));
}

std::vector<uint8_t> Dot(uint32_t w, uint32_t h) {
    std::vector<uint8_t> img(size_t(w) * h, 0);
    img[size_t(h / 2) * w + w / 2] = 255;
    return img;
}

TEST(GmvGlyphFilter, StackBlurSpreadsSymmetricallyAndClampsTheRadius) {
    std::vector<uint8_t> img(9, 0);
    img[4] = 255;
    GmvGlyphFilter::StackBlur(img.data(), 9, 9, 1, 1, 0);
    // Weights 1, 2, 1 over 4.
    EXPECT_EQ(img[3], 63);
    EXPECT_EQ(img[4], 127);
    EXPECT_EQ(img[5], 63);
    EXPECT_EQ(img[2], 0);

    // A flat image stays flat whatever the radius; a radius over the limit acts as the limit.
    std::vector<uint8_t> flat(40 * 3, 77);
    GmvGlyphFilter::StackBlur(flat.data(), 40, 40, 3, 300, 300);
    for (uint8_t v : flat) EXPECT_EQ(v, 77);
    auto a = Dot(31, 31), b = Dot(31, 31);
    GmvGlyphFilter::StackBlur(a.data(), 31, 31, 31, 300, 0);
    GmvGlyphFilter::StackBlur(b.data(), 31, 31, 31, 254, 0);
    EXPECT_EQ(a, b);
}

TEST(GmvGlyphFilter, GaussianKeepsMassAndHasAMinimumRadius) {
    auto a = Dot(41, 41);
    GmvGlyphFilter::GaussianBlur(a.data(), 41, 41, 41, 4.0f, 4.0f);
    EXPECT_LT(a[20 * 41 + 20], 255);
    EXPECT_EQ(a[20 * 41 + 18], a[20 * 41 + 22]);
    EXPECT_EQ(a[18 * 41 + 20], a[22 * 41 + 20]);
    EXPECT_GT(a[20 * 41 + 18], 0);
    auto small = Dot(9, 9), minimum = Dot(9, 9);
    GmvGlyphFilter::GaussianBlur(small.data(), 9, 9, 9, 0.1f, 0.1f);
    GmvGlyphFilter::GaussianBlur(minimum.data(), 9, 9, 9, 0.62f, 0.62f);
    EXPECT_EQ(small, minimum);
    // Broken radii neither crash nor leave the image.
    std::vector<uint8_t> guard(5 * 5 + 8, 0x5A);
    GmvGlyphFilter::GaussianBlur(guard.data() + 4, 5, 5, 5, std::nanf(""), 1e30f);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(guard[size_t(i)], 0x5A);
}

TEST(GmvGlyphFilter, StrengthScalesFromTheBase) {
    struct Case {
        float strength;
        int32_t base;
        uint8_t in, out;
    };
    const Case cases[] = {{2.0f, 2, 100, 198}, {0.5f, 0, 100, 50}, {1.0f, 8, 100, 100}, {2.0f, 2, 200, 255},
                          {2.0f, 8, 0, 0}};
    for (const Case& c : cases) {
        uint8_t p = c.in;
        GmvGlyphFilter::ApplyStrength(&p, 1, 1, 1, c.strength, c.base);
        EXPECT_EQ(p, c.out) << c.strength << " " << c.base << " " << int(c.in);
    }
}

TEST(GmvGlyphFilter, KnockOutKeepsOnlyTheHalo) {
    const uint8_t saved[4] = {255, 255, 0, 0};
    uint8_t img[4] = {255, 200, 120, 0};
    GmvGlyphFilter::ApplyKnockOut(img, 4, saved, 4, 4, 1);
    EXPECT_EQ(img[0], 0);
    EXPECT_EQ(img[1], 0);
    EXPECT_EQ(img[2], (120 * 255 + 255) >> 8);
    EXPECT_EQ(img[3], 0);
}

TEST(GmvGlyphShelfPacker, RowsFillLeftToRightThenOpenBelow) {
    GmvGlyphShelfPacker p;
    p.Reset(100, 50);
    uint32_t x = 0, y = 0;
    ASSERT_TRUE(p.Place(40, 10, &x, &y));
    EXPECT_EQ(x, 0u);
    EXPECT_EQ(y, 0u);
    ASSERT_TRUE(p.Place(30, 20, &x, &y));
    EXPECT_EQ(x, 40u);
    EXPECT_EQ(y, 0u);
    ASSERT_TRUE(p.Place(40, 5, &x, &y));  // 110 > 100: a new row under the 20-high one
    EXPECT_EQ(x, 0u);
    EXPECT_EQ(y, 20u);
    ASSERT_TRUE(p.Place(10, 30, &x, &y));  // 20 + 30 still inside: the row grows
    EXPECT_EQ(x, 40u);
    EXPECT_EQ(p.RowHeight, 30u);
    EXPECT_FALSE(p.Place(60, 1, &x, &y));  // a new row would start at 50
    EXPECT_FALSE(p.Place(101, 1, &x, &y));  // wider than the image
}

}  // namespace
