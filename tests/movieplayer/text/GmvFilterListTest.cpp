// Filter lists read from a tag stream and from a buffer, written by the SWF writer, their
// conversions, and the fold into the text filter settings; the colour transform's identity
// test and clamping.
#include "movieplayer/text/GmvFilterList.h"

#include <cmath>
#include <vector>

#include "common/io/ByteReader.h"
#include "movieplayer/kernel/GmvColorTransform.h"
#include "movieplayer/kernel/KernelTestSupport.h"
#include "movieplayer/load/GmvStream.h"
#include "swf/Records.h"

namespace {

using FilterList = kerneltest::KernelTest;

// Serialises the filters with the SWF writer's filter-list encoder, so each test reads exactly the
// bytes a writer would produce; Take hands back the written buffer.
std::vector<uint8_t> ListBytes(const std::vector<swf::Filter>& filters) {
    swf::BitWriter w;
    swf::WriteFilterList(w, filters);
    return w.Take();
}

// Converts to 16.16 fixed point, rounded to nearest, the form the filter constructors take:
// Fixed(1.25) is 81920 and Fixed(2.5) is 163840.
int32_t Fixed(double v) { return int32_t(std::lround(v * 65536.0)); }

// Reads the list both ways; both must agree. Returns the descriptors and where each read ended.
struct Read {
    // Holds copies from the stream read only; the buffer read is checked against them field by
    // field in ReadBoth.
    std::vector<GmvFilterDesc> descs;
    int32_t streamEnd = 0;
    size_t bufferEnd = 0;
};
// capacity caps how many descriptors each reader keeps, and the local arrays hold eight, so it
// must stay at or below 8. Only Kind, BlurX, Angle and Color are compared between the two reads;
// other fields are checked on the stream copy alone. If the counts differ, only the common prefix
// is recorded.
Read ReadBoth(const std::vector<uint8_t>& bytes, unsigned capacity = 4) {
    Read r;
    GmvFilterDesc a[8], b[8];
    GmvStream s(bytes.data(), int(bytes.size()), nullptr, nullptr, nullptr);
    const unsigned n = Gmv_LoadFilters(&s, a, capacity);
    r.streamEnd = s.GetPosition();
    ByteReader reader(bytes.data(), bytes.size());
    const unsigned m = Gmv_ReadFiltersFromBuffer(&reader, b, capacity);
    r.bufferEnd = reader.Offset();
    EXPECT_EQ(n, m);
    for (unsigned i = 0; i < n && i < m; ++i) {
        EXPECT_EQ(a[i].Kind, b[i].Kind);
        EXPECT_EQ(a[i].BlurX, b[i].BlurX);
        EXPECT_EQ(a[i].Angle, b[i].Angle);
        EXPECT_EQ(a[i].Color, b[i].Color);
        r.descs.push_back(a[i]);
    }
    return r;
}

TEST_F(FilterList, DropShadowsConvertTheirFixedPointFields) {
    struct Case {
        double blurX;
        double angle;
        double distance;
        uint8_t blurStored;
        int16_t angleStored;
        int16_t distanceStored;
    };
    // Stored scales: blur in sixteenths (2.5 gives 40), angle in tenths of a degree (pi/4 gives
    // 450), distance in twips (1.5 gives 30). A 20.0 blur comes back as 240 rather than 320
    // wrapped into the byte.
    const Case cases[] = {
        {20.0, 0.7853981634, 4.0, 240, 450, 80},
        {2.5, -0.7853981634, 1.5, 40, -450, 30},
        {0.0, 7.0, 0.0, 0, 410, 0},  // 7 rad = 4010.7 tenths, reduced to 410
    };
    for (const Case& c : cases) {
        // Colour bytes go in as red, green, blue, alpha and come back as 0xAARRGGBB. 0x0280 is
        // strength 2.5 in 8.8 fixed point, stored as 0x28 in sixteenths; BlurY 1.25 gives 0x14.
        const swf::Filter f = swf::Filter::DropShadow({0x11, 0x22, 0x33, 0x80}, Fixed(c.blurX), Fixed(1.25),
                                                      Fixed(c.angle), Fixed(c.distance), 0x0280, 1);
        const Read r = ReadBoth(ListBytes({f}));
        ASSERT_EQ(r.descs.size(), 1u);
        const GmvFilterDesc& d = r.descs[0];
        EXPECT_EQ(d.BlurX, c.blurStored) << c.blurX;
        EXPECT_EQ(d.BlurY, 0x14);
        EXPECT_EQ(d.Angle, c.angleStored) << c.angle;
        EXPECT_EQ(d.Distance, c.distanceStored);
        EXPECT_EQ(d.Strength, 0x28);  // 2.5
        EXPECT_EQ(d.Color, 0x80112233u);
        EXPECT_EQ(d.Kind, 0x00);
    }
}

TEST_F(FilterList, KindBitsComeFromTheFlagsAndPasses) {
    swf::Filter knock = swf::Filter::Glow({1, 2, 3, 255}, Fixed(4), Fixed(4), 0x100, 3);
    knock.knockout = true;
    knock.compositeSource = false;
    const swf::Filter blur = swf::Filter::Blur(Fixed(3), Fixed(6), 2);
    const swf::Filter plain = swf::Filter::Blur(Fixed(3), Fixed(6), 1);
    const Read r = ReadBoth(ListBytes({knock, blur, plain}));
    ASSERT_EQ(r.descs.size(), 3u);
    // The glow's low bits are 2, the blurs' 1 and the drop shadow's 0. 0x80 appears with two or
    // three passes but not with one. Knockout with compositeSource cleared adds 0x20 and 0x40.
    EXPECT_EQ(r.descs[0].Kind, 0x20 | 0x40 | 0x80 | 2);
    // A glow carries no angle or distance; both read back as zero.
    EXPECT_EQ(r.descs[0].Angle, 0);
    EXPECT_EQ(r.descs[0].Distance, 0);
    EXPECT_EQ(r.descs[1].Kind, 0x81);
    // Strength 16 is 1.0 in sixteenths, and BlurY 6 stores 0x60.
    EXPECT_EQ(r.descs[1].Strength, 16);
    EXPECT_EQ(r.descs[1].BlurY, 0x60);
    EXPECT_EQ(r.descs[2].Kind, 0x01);
}

TEST_F(FilterList, FiveBlursKeepFourAndTheReadEndsAfterTheFifth) {
    std::vector<swf::Filter> filters;
    for (int i = 1; i <= 5; ++i) filters.push_back(swf::Filter::Blur(Fixed(i), Fixed(i)));
    std::vector<uint8_t> bytes = ListBytes(filters);
    // The trailing byte shows where the read stops. Both readers must end right before it, after
    // the fifth filter, even though only four are kept.
    bytes.push_back(0xEE);  // what follows the list
    const Read r = ReadBoth(bytes);
    ASSERT_EQ(r.descs.size(), 4u);
    EXPECT_EQ(r.descs[3].BlurX, 0x40);
    EXPECT_EQ(r.streamEnd, int32_t(bytes.size() - 1));
    EXPECT_EQ(r.bufferEnd, bytes.size() - 1);
    // With capacity 2, only two descriptors come back from the same bytes.
    EXPECT_EQ(ReadBoth(bytes, 2).descs.size(), 2u);
}

TEST_F(FilterList, UnsupportedFiltersAreSkippedBySize) {
    swf::Filter bevel;
    // Each raw body is sized to its type's layout: bevel 27 bytes; convolution 2 columns by 3 rows
    // of 4-byte values plus 13 after its two size bytes; gradient glow with count 2, 5 bytes per
    // entry plus 19; colour matrix 80 bytes. The reader must skip each one by that size to land on
    // the glow.
    bevel.type = 3;
    bevel.raw.assign(27, 0xAB);
    swf::Filter convolution;
    convolution.type = 5;
    convolution.raw = {2, 3};
    convolution.raw.resize(2 + 4 * 2 * 3 + 13, 0x01);
    swf::Filter gradientGlow;
    gradientGlow.type = 4;
    gradientGlow.raw = {2};
    gradientGlow.raw.resize(1 + 5 * 2 + 19, 0x02);
    swf::Filter matrix;
    matrix.type = 6;
    matrix.raw.assign(80, 0x03);
    const swf::Filter glow = swf::Filter::Glow({9, 8, 7, 6}, Fixed(1), Fixed(1), 0x100);
    const std::vector<uint8_t> bytes = ListBytes({bevel, convolution, gradientGlow, matrix, glow});
    const Read r = ReadBoth(bytes);
    ASSERT_EQ(r.descs.size(), 1u);
    // {9,8,7,6} reads back as 0x06090807, with alpha in the top byte. A bufferEnd equal to the
    // size shows nothing was left unread.
    EXPECT_EQ(r.descs[0].Color, 0x06090807u);
    EXPECT_EQ(r.bufferEnd, bytes.size());
}

TEST_F(FilterList, CutAndFlippedListsEndInsideTheirBytes) {
    std::vector<swf::Filter> filters = {
        swf::Filter::DropShadow({1, 2, 3, 4}, Fixed(5), Fixed(6), Fixed(1), Fixed(2), 0x100),
        swf::Filter::Blur(Fixed(1), Fixed(2))};
    // Type 7 with count 3 uses the same gradient layout, 1 + 5x3 + 19 bytes. The intact list
    // therefore holds three filters, one of them skipped.
    swf::Filter bevel;
    bevel.type = 7;
    bevel.raw = {3};
    bevel.raw.resize(1 + 15 + 19);
    filters.push_back(bevel);
    const std::vector<uint8_t> good = ListBytes(filters);
    uint32_t seed = 99;
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes = good;
        // A linear congruential step; the fixed seed makes the 300 rounds repeat exactly.
        seed = seed * 1664525u + 1013904223u;
        // Odd rounds cut the list to seed mod size bytes. Even rounds flip one bit of one byte,
        // the bit chosen by the seed's top three bits.
        if (round % 2) {
            bytes.resize(seed % bytes.size());
        } else {
            bytes[seed % bytes.size()] ^= uint8_t(1u << (seed >> 29));
        }
        const Read r = ReadBoth(bytes);
        // Only bounds are checked: no more than the capacity of 4 comes back, and the buffer read
        // never ends past the bytes. The stream position is not checked here.
        EXPECT_LE(r.descs.size(), 4u);
        EXPECT_LE(r.bufferEnd, bytes.size());
    }
}

TEST_F(FilterList, TheTextFilterTakesTheLastBlurAndShadow) {
    GmvTextFilter t;
    // Defaults before any filter is folded in: flags 0x80 and a shadow X offset of 57.
    EXPECT_EQ(t.FilterFlags, 0x80);
    EXPECT_EQ(t.ShadowOffsetX, 57);
    const swf::Filter blur1 = swf::Filter::Blur(Fixed(2), Fixed(2));
    const swf::Filter shadow = swf::Filter::DropShadow({0xFF, 0, 0, 0x40}, Fixed(3), Fixed(3), Fixed(1.5707963),
                                                       Fixed(5), 0x200);
    const swf::Filter blur2 = swf::Filter::Blur(Fixed(7), Fixed(1));
    const Read r = ReadBoth(ListBytes({blur1, shadow, blur2}));
    ASSERT_EQ(r.descs.size(), 3u);
    // SetFilter folds each descriptor in order, so the later blur overrides the first: BlurX 7
    // gives 0x70 and BlurY 1 gives 0x10.
    for (const GmvFilterDesc& d : r.descs) t.SetFilter(d);
    EXPECT_EQ(t.BlurX, 0x70);
    EXPECT_EQ(t.BlurY, 0x10);
    EXPECT_EQ(t.FilterFlags, 0x00);
    EXPECT_EQ(t.ShadowAlpha, 0x40);
    EXPECT_EQ(t.ShadowColor, 0x40FF0000u);
    // The shadow's pi/2 becomes 900 tenths, and distance 5 becomes 100 twips. All 100 of it lands
    // on the Y offset.
    EXPECT_EQ(t.ShadowAngle, 900);
    EXPECT_EQ(t.ShadowDistance, 100);
    EXPECT_EQ(t.ShadowOffsetX, 0);  // cos 90 degrees, truncated
    EXPECT_EQ(t.ShadowOffsetY, 100);
    GmvTextFilter copy;
    // Assign carries the shadow fields over to the copy.
    copy.Assign(t);
    EXPECT_EQ(copy.ShadowAngle, 900);
}

TEST_F(FilterList, ColourTransformsClampAndKnowTheIdentity) {
    GmvColorTransform cx;
    EXPECT_TRUE(cx.IsIdentity());
    // One off-diagonal entry of 2 breaks identity. The transformed pixel then saturates at 0xFF in
    // the alpha byte instead of wrapping.
    cx.M[3][0] = 2.0f;
    EXPECT_FALSE(cx.IsIdentity());
    EXPECT_EQ(cx.Transform(0x80FF0000u), 0xFFFF0000u);
    cx.SetIdentity();
    // The identity test is exact: an entry off by 0.0001 already fails it.
    cx.M[0][1] = -0.0001f;
    EXPECT_FALSE(cx.IsIdentity());
}

}  // namespace
