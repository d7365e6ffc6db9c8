// The high-dynamic-range chain's fixed data: the star and glare libraries, the target
// sizes and the sample patterns.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/render/QelHDR.h"

namespace {

// Builds the string up to the first NUL, so whatever follows it in the fixed array plays no part
// in the comparison.
std::u16string Name(const std::array<char16_t, 256>& name) { return std::u16string(name.data()); }

class HDRLibraries : public ::testing::Test {
protected:
    // Both star and glare lookups read the libraries built here; 0 is the success result. Freeing
    // them after every test means each test starts from a new build.
    void SetUp() override { ASSERT_EQ(QelHDR::BuildGlareLibrary(), 0); }
    void TearDown() override { QelHDR::FreeLibraries(); }
};

TEST_F(HDRLibraries, TheStarsHaveTheirLinesInclinationsAndAttenuations) {
    struct Row {
        int32_t index;
        const char16_t* name;
        int32_t lines;
        float even, odd;
        uint8_t rotation;
    };
    // even and odd are the attenuations of even-indexed and odd-indexed lines. Only SunnyCross
    // gives them different values, 0.95 and 0.88.
    const Row rows[] = {{0, u"Disable", 0, 0, 0, 0},        {1, u"Cross", 4, 0.85f, 0.85f, 1},
                        {2, u"CrossFilter", 4, 0.95f, 0.95f, 1}, {3, u"snowCross", 6, 0.96f, 0.96f, 1},
                        {4, u"Vertical", 2, 0.96f, 0.96f, 0},    {5, u"SunnyCross", 8, 0.95f, 0.88f, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        const QelStarDef* star = QelHDR::GetStarDef(row.index);
        ASSERT_NE(star, nullptr);
        EXPECT_EQ(Name(star->name), row.name);
        EXPECT_EQ(star->lineCount, row.lines);
        ASSERT_EQ(star->lines.size(), size_t(row.lines));
        EXPECT_EQ(star->rotation, row.rotation);
        // Every line has 3 passes, and line i is inclined i·2π/lines. For Cross with 4 lines that
        // is 0, π/2, π and 3π/2.
        for (int32_t i = 0; i < row.lines; ++i) {
            EXPECT_EQ(star->lines[size_t(i)].passes, 3);
            EXPECT_FLOAT_EQ(star->lines[size_t(i)].inclination, float(i * 2.0 * M_PI / row.lines));
            EXPECT_EQ(star->lines[size_t(i)].attenuation, i % 2 ? row.odd : row.even);
        }
    }
    // Besides its lines, star 3 has an inclination of its own. Index 6 lies past the last star and
    // yields null.
    EXPECT_FLOAT_EQ(QelHDR::GetStarDef(3)->inclination, 0.3490659f);
    EXPECT_EQ(QelHDR::GetStarDef(6), nullptr);
}

TEST_F(HDRLibraries, TheGlaresCopyTheirStars) {
    struct Row {
        int32_t index;
        const char16_t* name;
        float bloom, star;
        int32_t starLines;
        float inclination;
    };
    // Glares without a star, such as Natural Bloom, have a star line count and star luminance of
    // 0.
    const Row rows[] = {{0, u"Disable", 0, 0, 0, 0},
                        {2, u"Natural Bloom", 1.2f, 0, 0, 0},
                        {4, u"Cross Screen Filter", 2, 1.5f, 4, 0.436332f},
                        {7, u"Spectral Snow Cross", 2, 1.8f, 6, 0.698132f},
                        {9, u"Spectral Sunny Cross", 2, 1.8f, 8, 0.785398f},
                        {11, u"Cine Camera Horizontal Slits", 2, 1, 2, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        const QelGlareDef* glare = QelHDR::GetGlareDef(row.index);
        ASSERT_NE(glare, nullptr);
        EXPECT_EQ(Name(glare->name), row.name);
        EXPECT_EQ(glare->bloomLuminance, row.bloom);
        EXPECT_EQ(glare->starLuminance, row.star);
        EXPECT_EQ(glare->star.lineCount, row.starLines);
        EXPECT_EQ(glare->starInclination, row.inclination);
    }
    // A copy has lines of its own.
    EXPECT_NE(QelHDR::GetGlareDef(4)->star.lines.data(), QelHDR::GetStarDef(2)->lines.data());
    // Lookups outside the library return null at both ends, above the top index and at -1.
    EXPECT_EQ(QelHDR::GetGlareDef(12), nullptr);
    EXPECT_EQ(QelHDR::GetGlareDef(-1), nullptr);
}

// Sizes seen from the cases: the crop width rounds down to a multiple of 8 (1366 → 1360) and
// scaled is crop / 4. Bright adds 2 to scaled (340 → 342), and the bloom source is scaled / 2 + 2
// (170 + 2 = 172). A 6×6 buffer crops to 0 but still gets 2×2 targets.
TEST(QelHDR, TheTargetsFollowTheCropOfTheBackBuffer) {
    struct Case {
        uint32_t w, h, cw, ch, sw, sh, bw, bh, bsw, bsh;
    };
    for (const Case& c : {Case{1366, 768, 1360, 768, 340, 192, 342, 194, 172, 98},
                          Case{1024, 768, 1024, 768, 256, 192, 258, 194, 130, 98},
                          Case{6, 6, 0, 0, 0, 0, 2, 2, 2, 2}}) {
        SCOPED_TRACE(c.w);
        const QelHDRSizes s = QelHDR::Sizes(c.w, c.h);
        EXPECT_EQ(s.cropWidth, c.cw);
        EXPECT_EQ(s.cropHeight, c.ch);
        EXPECT_EQ(s.scaledWidth, c.sw);
        EXPECT_EQ(s.scaledHeight, c.sh);
        EXPECT_EQ(s.brightWidth, c.bw);
        EXPECT_EQ(s.brightHeight, c.bh);
        EXPECT_EQ(s.bloomSourceWidth, c.bsw);
        EXPECT_EQ(s.bloomSourceHeight, c.bsh);
    }
}

TEST(QelHDR, TheSamplePatterns) {
    QelHDR::Vector2 offsets[QelHDR::kMaxSamples] = {};
    QelHDR::Vector4 weights[QelHDR::kMaxSamples] = {};
    // The 4×4 taps run from -1.5 to +1.5 texels divided by the size, so tap 0 is (-1.5/100,
    // -1.5/50). Tap 4 opens the second row, at y -0.5.
    QelHDR::GetSampleOffsetsDownScale4x4(100, 50, offsets);
    EXPECT_FLOAT_EQ(offsets[0].x, -1.5f / 100);
    EXPECT_FLOAT_EQ(offsets[0].y, -1.5f / 50);
    EXPECT_FLOAT_EQ(offsets[15].x, 1.5f / 100);
    EXPECT_FLOAT_EQ(offsets[4].y, -0.5f / 50) << "y is the outer loop";
    // The 2×2 taps are ±0.5 texel, so for a width of 10 tap 1 has x 0.5/10 = 0.05, and tap 2 opens
    // the second row.
    QelHDR::GetSampleOffsetsDownScale2x2(10, 10, offsets);
    EXPECT_FLOAT_EQ(offsets[1].x, 0.05f);
    EXPECT_FLOAT_EQ(offsets[2].y, 0.05f);

    // The 5×5 blur uses 13 taps whose weights are normalised to sum to 1. Tap 6 is the centre. A
    // centre-to-distance-2 ratio of e² matches weights of the form exp(-d²/2).
    QelHDR::GetSampleOffsetsGaussBlur5x5(10, 20, offsets, weights);
    float sum = 0;
    for (int i = 0; i < 13; ++i) sum += weights[i].x;
    EXPECT_NEAR(sum, 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(offsets[0].y, -2.0f / 20) << "the first tap is (0, -2)";
    EXPECT_FLOAT_EQ(offsets[6].x, 0.0f);
    EXPECT_FLOAT_EQ(weights[6].x / weights[0].x, std::exp(2.0f)) << "the centre against a tap 2 away";

    float bloom[QelHDR::kMaxSamples] = {};
    // Bloom tap 0 is the centre, taps 1–7 lie at +i texels and taps 8–14 mirror them (tap 10 is
    // -3/64). Weights are twice a Gaussian with deviation 3: 1/(3√(2π)) ≈ 0.133, falling as
    // exp(-x²/18). Their w is 1.
    QelHDR::GetSampleOffsetsBloom(64, bloom, weights);
    EXPECT_EQ(bloom[0], 0.0f);
    EXPECT_FLOAT_EQ(weights[0].x, 2 * 0.13298075f);
    EXPECT_FLOAT_EQ(bloom[3], 3.0f / 64);
    EXPECT_FLOAT_EQ(bloom[10], -3.0f / 64);
    EXPECT_FLOAT_EQ(weights[3].y, 2 * 0.13298075f * std::exp(-9.0f / 18));
    EXPECT_EQ(weights[10].w, 1.0f);
}

TEST_F(HDRLibraries, AStarSampleReachingFarContributesNothing) {
    QelHDR::Vector2 offsets[QelHDR::kStarSamples];
    QelHDR::Vector4 weights[QelHDR::kStarSamples];
    // "Cine Camera Horizontal Slits": line 0 runs along v; the third pass steps 64 texels.
    ASSERT_TRUE(QelHDR::GetStarPassSamples(11, 64, 64, 0, 2, offsets, weights));
    EXPECT_EQ(offsets[0].y, 0.0f);
    EXPECT_GT(weights[0].x, 0.0f) << "the centre sample";
    EXPECT_EQ(offsets[1].y, 0.0f) << "64 / 64 = 1 is beyond 0.9";
    EXPECT_EQ(weights[1].x, 0.0f);
    // Pass 0 steps one texel, so sample 1 sits at 1/64 and contributes.
    ASSERT_TRUE(QelHDR::GetStarPassSamples(11, 64, 64, 0, 0, offsets, weights));
    EXPECT_FLOAT_EQ(offsets[1].y, 1.0f / 64);
    EXPECT_GT(weights[1].x, 0.0f);
    EXPECT_FALSE(QelHDR::GetStarPassSamples(2, 64, 64, 0, 0, offsets, weights)) << "Natural Bloom has no star";
}

}  // namespace
