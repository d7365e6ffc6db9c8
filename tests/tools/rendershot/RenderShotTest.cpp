// rendershot's command line and its two fixed scenes, checked from the PNG it writes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "rendershot/RenderShot.h"
#include "support/GlScreenshot.h"

namespace {

using rendershot::RunRenderShot;

// Runs a scene at 64 x 64 and reads the PNG; skips when no device can be made here.
#define SHOOT_OR_SKIP(scene, rgb)                                                                      \
    std::vector<uint8_t> rgb;                                                                          \
    do {                                                                                               \
        gltest::ForceSoftwareRasteriser();                                                             \
        const std::string path = (std::filesystem::temp_directory_path() / ("rendershot_" scene ".png")).string(); \
        std::string out, err;                                                                          \
        const int status = RunRenderShot({scene, "--size", "64x64", "--out", path}, out, err);         \
        if (status == 1 && err.find("no render device") != std::string::npos && !gltest::GlRequired()) \
            GTEST_SKIP() << err;                                                                       \
        ASSERT_EQ(status, 0) << err;                                                                   \
        uint32_t w = 0, h = 0;                                                                         \
        rgb = gltest::ReadPngRgb(path, &w, &h);                                                                   \
        std::filesystem::remove(path);                                                                 \
        ASSERT_EQ(w, 64u);                                                                             \
        ASSERT_EQ(h, 64u);                                                                             \
    } while (0)

// The half-pixel scene must give a checkerboard with each texel on exactly one pixel: white where
// x + y is even, black elsewhere, and no blended value anywhere.
TEST(RenderShot, HalfPixelSceneGivesEveryTexelItsPixel) {
    SHOOT_OR_SKIP("halfpixel", rgb);
    int wrong = 0;
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const uint8_t want = (x + y) % 2 == 0 ? 255 : 0;
            // Rows are 64 pixels of three bytes each, so pixel (x, y) starts at (y * 64 + x) * 3.
            const uint8_t* p = &rgb[(y * 64 + x) * 3];
            wrong += p[0] != want || p[1] != want || p[2] != want;
        }
    EXPECT_EQ(wrong, 0);
}

// The top 16 rows of the PNG must be pure green and the other 48 pure blue, so rows in reverse
// order would put the green at the bottom.
TEST(RenderShot, RtRowsSceneKeepsTheTargetsRowOrder) {
    SHOOT_OR_SKIP("rt-rows", rgb);
    int wrong = 0;
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const uint8_t* p = &rgb[(y * 64 + x) * 3];
            const bool green = y < 16;
            wrong += p[0] != 0 || p[1] != (green ? 255 : 0) || p[2] != (green ? 0 : 255);
        }
    EXPECT_EQ(wrong, 0);
}

// --list prints the three scene names and succeeds. An unknown scene gives 1 with its name in the
// error, a size without WxH gives 2 with the usage text, and --help prints the usage to out.
TEST(RenderShot, CommandLine) {
    std::string out, err;
    EXPECT_EQ(RunRenderShot({"--list"}, out, err), 0);
    EXPECT_EQ(out, "halfpixel\nrt-rows\nlit-cube\n");
    out.clear();
    EXPECT_EQ(RunRenderShot({"no-such-scene", "--size", "8x8", "--out", "x.png"}, out, err), 1);
    EXPECT_EQ(err, "rendershot: unknown scene no-such-scene\n");
    err.clear();
    EXPECT_EQ(RunRenderShot({"halfpixel", "--size", "64", "--out", "x.png"}, out, err), 2);
    EXPECT_NE(err.find("usage:"), std::string::npos);
    err.clear();
    EXPECT_EQ(RunRenderShot({"--help"}, out, err), 0);
    EXPECT_NE(out.find("usage:"), std::string::npos);
}

}  // namespace
