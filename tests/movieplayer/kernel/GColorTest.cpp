/*
 * Tests GColor's conversions between RGB and the HSV and HSI models in integer, float and double
 * forms, plus its blending, ARGB packing and text format. It also tests GmvColorTransform's
 * per-channel matrix, its concatenation and clamping, and the GMwcRandom generator's seeding.
 * Expected values are fixed numbers or a second path through the same code, such as a conversion
 * followed by its inverse. The random tests seed two generators alike and require equal sequences.
 * The tick test installs a test clock first so the seed is known.
 */
#include "movieplayer/kernel/GColor.h"

#include <gtest/gtest.h>

#include <cmath>

#include "KernelTestSupport.h"
#include "movieplayer/kernel/GMwcRandom.h"
#include "movieplayer/kernel/GmvColorTransform.h"
#include "platform/time/Clock.h"

namespace {

using kerneltest::KernelTest;

// Starts from distinct channels and alpha 77, so the tests can see that SetHSV rewrites all three
// colour channels yet leaves alpha alone.
GColor Hsv(int h, int s, int v) {
    GColor c(1, 2, 3, 77);
    c.SetHSV(h, s, v);
    return c;
}

TEST(GColor, IntegerHsv) {
    struct Case {
        int h, s, v;
        uint8_t r, g, b;
    };
    // Hue is in degrees, saturation and value run 0..255. Zero saturation gives grey at the value
    // whatever the hue. The -5 row shows a negative hue also gives grey at the value, 80, even
    // with saturation 200.
    const Case cases[] = {
        {0, 255, 255, 255, 0, 0},   {120, 255, 255, 0, 255, 0}, {240, 255, 255, 0, 0, 255},
        {50, 0, 99, 99, 99, 99},    {-5, 200, 80, 80, 80, 80},  {60, 255, 255, 255, 255, 0},
    };
    for (const auto& c : cases) {
        const GColor col = Hsv(c.h, c.s, c.v);
        EXPECT_EQ(col.Red, c.r) << c.h;
        EXPECT_EQ(col.Green, c.g) << c.h;
        EXPECT_EQ(col.Blue, c.b) << c.h;
        EXPECT_EQ(col.Alpha, 77) << "alpha stays";
    }
    // Hue wraps every 360 degrees: 360 acts as 0 and 420 as 60.
    EXPECT_EQ(Hsv(360, 200, 180), Hsv(0, 200, 180));
    EXPECT_EQ(Hsv(420, 200, 180), Hsv(60, 200, 180));
    int h, s, v;
    GColor(255, 0, 0).GetHSV(&h, &s, &v);
    EXPECT_EQ(h, 0); EXPECT_EQ(s, 255); EXPECT_EQ(v, 255);
    // Black has no hue or saturation to recover, and GetHSV reports both as 0.
    GColor(0, 0, 0).GetHSV(&h, &s, &v);
    EXPECT_EQ(h, 0); EXPECT_EQ(s, 0); EXPECT_EQ(v, 0);
    GColor(0, 0, 255).GetHSV(&h, &s, &v);
    EXPECT_EQ(h, 240);
    // Round trips stay within a unit or two.
    for (int hue = 0; hue < 360; hue += 7) {
        const GColor c = Hsv(hue, 230, 200);
        c.GetHSV(&h, &s, &v);
        // Only the low 24 bits of ToARGB, the colour channels, are compared. The h, s, v read back
        // need not equal the inputs; they only have to rebuild the same colour.
        EXPECT_EQ(Hsv(h, s, v).ToARGB() & 0xFFFFFF, c.ToARGB() & 0xFFFFFF) << hue;
    }
}

TEST(GColor, FloatHsv) {
    GColor c;
    // The float form takes hue as a fraction of a whole turn, so 1/3 is 120 degrees, pure green.
    c.SetHSV(1.0f / 3, 1.0f, 1.0f);
    EXPECT_EQ(c.Green, 255);
    EXPECT_EQ(c.Red, 0);
    c.SetHSV(1.0f, 1.0f, 1.0f);  // a whole turn is red
    EXPECT_EQ(c.Red, 255);
    float h, s, v;
    GColor(0, 0, 255).GetHSV(&h, &s, &v);
    // Blue reads back as two thirds of a turn, 240 degrees.
    EXPECT_NEAR(h, 2.0f / 3, 1e-6);
    EXPECT_FLOAT_EQ(s, 1);
    GColor(0, 0, 0).GetHSV(&h, &s, &v);
    EXPECT_EQ(h, 0); EXPECT_EQ(s, 0);
}

TEST(GColor, Hsi) {
    double h, s, i;
    // For a grey the hue is reported as 0 and intensity is the channel mean, (0.5+0.5+0.5)/3 =
    // 0.5.
    GColor::ConvertRGBToHSI(0.5, 0.5, 0.5, &h, &s, &i);
    EXPECT_EQ(h, 0);
    EXPECT_DOUBLE_EQ(i, 0.5);
    GColor::ConvertRGBToHSI(0, 0, 0, &h, &s, &i);
    // Unlike GetHSV, the HSI form gives black a saturation of 1.
    EXPECT_EQ(s, 1) << "black";
    double r, g, b;
    // Hue 0 with intensity 0.4 comes out as grey at the intensity, each channel exactly 0.4, even
    // with saturation 0.9.
    GColor::ConvertHSIToRGB(0, 0.9, 0.4, &r, &g, &b);
    EXPECT_EQ(r, 0.4); EXPECT_EQ(g, 0.4); EXPECT_EQ(b, 0.4);
    // A colour through both conversions comes back.
    GColor::ConvertRGBToHSI(0.8, 0.3, 0.1, &h, &s, &i);
    GColor::ConvertHSIToRGB(h, s, i, &r, &g, &b);
    EXPECT_NEAR(r, 0.8, 1e-9); EXPECT_NEAR(g, 0.3, 1e-9); EXPECT_NEAR(b, 0.1, 1e-9);
    GColor::ConvertRGBToHSI(0.2, 0.4, 0.9, &h, &s, &i);
    GColor::ConvertHSIToRGB(h, s, i, &r, &g, &b);
    EXPECT_NEAR(r, 0.2, 1e-9); EXPECT_NEAR(g, 0.4, 1e-9); EXPECT_NEAR(b, 0.9, 1e-9);
    // The integer forms speak degrees.
    GColor c(200, 60, 20);
    int hd, sd, id;
    c.GetHSI(&hd, &sd, &id);
    EXPECT_GE(hd, 0);
    EXPECT_LT(hd, 360);
    float hf, sf, iff;
    c.GetHSI(&hf, &sf, &iff);
    // The float hue is in radians and the int hue is its degree value truncated toward zero, e.g.
    // 0.3 radians gives int(17.19) = 17.
    EXPECT_EQ(hd, int(hf * 180 / M_PI));
    GColor back;
    back.SetHSI(hd, sd, id);
    // Integer HSI loses precision, so the round trip is allowed 3 units per channel.
    EXPECT_NEAR(back.Red, 200, 3); EXPECT_NEAR(back.Green, 60, 3); EXPECT_NEAR(back.Blue, 20, 3);
}

TEST(GColor, BlendEndsAtItsColours) {
    const GColor a(10, 20, 30, 40), b(250, 0, 130, 255);
    EXPECT_EQ(GColor::Blend(a, b, 0), a);
    EXPECT_EQ(GColor::Blend(a, b, 1), b);
    const GColor mid = GColor::Blend(a, b, 0.5f);
    // Each channel of the midpoint is the mean of the two ends: (10+250)/2 = 130, (20+0)/2 = 10,
    // (30+130)/2 = 80.
    EXPECT_EQ(mid.Red, 130); EXPECT_EQ(mid.Green, 10); EXPECT_EQ(mid.Blue, 80);
    EXPECT_EQ(mid.Alpha, 148) << "147.5 rounds up";
    EXPECT_EQ(GColor::FromARGB(0x80FF4020).Red, 0xFF);
    // FromARGB and ToARGB use the same packing, with alpha in the top byte and red next, so the
    // value round-trips unchanged.
    EXPECT_EQ(GColor::FromARGB(0x80FF4020).ToARGB(), 0x80FF4020u);
}

TEST_F(KernelTest, ColourText) {
    char buffer[512];
    // Format writes the label, the four channels as decimals in R, G, B, A order, and a newline.
    GColor(1, 22, 255, 0).Format(buffer);
    EXPECT_STREQ(buffer, "RGBA: 1 22 255 0\n");
}

// a.Concatenate(b) must give the transform that applies b first and then a.
TEST(GmvColorTransform, ConcatenationAppliesTheOtherFirst) {
    GmvColorTransform a, b;
    EXPECT_EQ(a.Transform(0x80402010), 0x80402010u) << "identity";
    // Rows are channels: 0 red, 1 green, 2 blue, 3 alpha. Column 0 scales and column 1 adds an
    // offset.
    a.M[0][0] = 0.5f, a.M[0][1] = 10;  // red
    a.M[3][0] = 2;                      // alpha
    b.M[0][0] = 2, b.M[0][1] = 4;
    b.M[2][1] = -20;                    // blue
    const uint32_t c = 0x40402030;
    GmvColorTransform ab = a;
    ab.Concatenate(b);
    EXPECT_EQ(ab.Transform(c), a.Transform(b.Transform(c)));
    // The identity leaves all-ones unchanged, so 255 channels do not overflow.
    EXPECT_EQ(GmvColorTransform().Transform(0xFFFFFFFF), 0xFFFFFFFFu);
    GmvColorTransform bright;
    // Green's 0x80 plus 300 clamps at 255 and blue's 0x80 minus 300 clamps at 0, while red and
    // alpha stay as given.
    bright.M[1][1] = 300;
    bright.M[2][1] = -300;
    EXPECT_EQ(bright.Transform(0xFF808080), 0xFF80FF00u) << "clamped";
    bright.SetIdentity();
    EXPECT_EQ(bright.Transform(0x12345678), 0x12345678u);
}

TEST(GMwcRandom, SeedsAndSequences) {
    GMwcRandom zero;
    zero.SeedRandom(0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(zero.State()[i], 0u);
    EXPECT_EQ(zero.NextRandom(), 0xFFFFFFFEu - 362436u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(zero.NextRandom(), 0xFFFFFFFEu) << i;
    GMwcRandom a, b;
    a.SeedRandom(12345);
    b.SeedRandom(12345);
    bool differs = false;
    for (int i = 0; i < 1000; ++i) {
        const uint32_t x = a.NextRandom();
        EXPECT_EQ(x, b.NextRandom());
        // differs checks that seed 12345 does not fall into the constant 0xFFFFFFFE output seen
        // from seed 0.
        differs |= x != 0xFFFFFFFEu;
    }
    EXPECT_TRUE(differs);
    // The first state word from seed 1: x ^= x << 13; x ^= x >> 17; x ^= x << 5.
    GMwcRandom one;
    one.SeedRandom(1);
    uint32_t x = 1;
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    EXPECT_EQ(one.State()[0], x);
}

TEST(GMwcRandom, TheProcessGeneratorIsSeededFromTheTicks) {
    // With the test clock at 0x12345 ticks, SeedFromTicks must match seeding with that count times
    // 1000, truncated to 32 bits.
    plat::TestClock clock(0x12345);
    GMwcRandom fromTicks, expected;
    fromTicks.SeedFromTicks();
    expected.SeedRandom(uint32_t(0x12345ull * 1000));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(fromTicks.State()[i], expected.State()[i]);
    EXPECT_EQ(fromTicks.NextRandom(), expected.NextRandom());
    GMwcRandom::Instance().NextRandom();  // the process's own is made and seeded on first use
}

}  // namespace
