// chartool show with the local player and NPCs on the demo folder, drawn headless on the
// OpenGL backend at 128 x 128: each figure stands apart from the others, and the demo
// monster's option file makes it half as tall again as the same model without one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "chartool/CharTool.h"
#include "demobuild/DemoBuild.h"
#include "platform/fs/FsTestSupport.h"
#include "support/GlScreenshot.h"

namespace {

// The demo monster's row again under another key, without its option file.
constexpr uint32_t kPlainMonster = 0x05030003;

struct Figure {
    uint32_t left = 0, right = 0;  // columns, inclusive
    uint32_t top = 0, bottom = 0;  // rows, inclusive
    uint32_t Height() const { return bottom - top + 1; }
};

// The runs of columns holding a pixel unlike the top-left corner's (the clear colour),
// each with the rows it covers.
std::vector<Figure> FiguresOf(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height) {
    const auto differs = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
        return std::abs(p[0] - rgb[0]) + std::abs(p[1] - rgb[1]) + std::abs(p[2] - rgb[2]) > 24;
    };
    std::vector<Figure> figures;
    bool inside = false;
    for (uint32_t x = 0; x < width; ++x) {
        uint32_t top = height, bottom = 0;
        for (uint32_t y = 0; y < height; ++y)
            if (differs(x, y)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        if (top == height) {
            inside = false;
            continue;
        }
        if (!inside) figures.push_back({x, x, top, bottom});
        inside = true;
        Figure& f = figures.back();
        f.right = x;
        f.top = std::min(f.top, top);
        f.bottom = std::max(f.bottom, bottom);
    }
    return figures;
}

TEST(CharToolScene, TheLocalPlayerAndTwoMonstersStandApartAndTheOptionFileScalesOne) {
    fstest::TempDir dir;
    const std::string client = dir.NativeString("client");
    demobuild::DemoOptions options;
    demobuild::NpcRow plain;
    plain.key = kPlainMonster & 0xFFFF;
    plain.name = u"Plain";
    plain.model = "figure.mmf";
    plain.bone = "figure.mbf";
    plain.height = 12;
    plain.movementKey = 3;
    options.extraNpcs = {plain};
    std::string error;
    ASSERT_TRUE(demobuild::WriteDemoClient(client, error, options)) << error;
    gltest::ForceSoftwareRasteriser();
    const std::string png = dir.NativeString("scene.png");
    std::string out, err;
    const int status = chartool::RunCharTool(
        {"show", "--client-folder", client, "--local", "--proto", "0x05010001", "--npc", "0x05030002@-16,0,0",
         "--npc", "0x05030003@16,0,0", "--part", "30=pc_demo_face.mmf", "--part", "31=pc_demo_hair.mmf", "--part",
         "4=pc_demo_body.mmf", "--part", "9=pc_demo_legs.mmf", "--part", "5=pc_demo_hands.mmf", "--part",
         "7=pc_demo_feet.mmf", "--size", "128x128", "--png", png},
        out, err);
    if (status == chartool::kExitUnusable && err.find("needs OpenGL") != std::string::npos) {
        if (gltest::GlRequired()) FAIL() << err;
        GTEST_SKIP() << err;
    }
    ASSERT_EQ(status, chartool::kExitOk) << err << out;
    EXPECT_NE(out.find("camera-height="), std::string::npos) << out;
    EXPECT_NE(out.find("npc key=2 proto=0x05030002 class=QelMonsterNPC kind=2 model=\"figure.mmf\""), std::string::npos)
        << out;
    EXPECT_NE(out.find("npc key=3 proto=0x05030003 class=QelMonsterNPC"), std::string::npos) << out;

    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> rgb = gltest::ReadPngRgb(png, &width, &height);
    ASSERT_EQ(width, 128u);
    ASSERT_EQ(height, 128u);
    const std::vector<Figure> figures = FiguresOf(rgb, width, height);
    ASSERT_EQ(figures.size(), 3u) << out;
    // The two monsters stand at the same depth, either side of the player: the taller one is
    // the demo monster, 1.5 times the plain one's height within a pixel.
    const uint32_t a = figures.front().Height(), b = figures.back().Height();
    const float tall = float(std::max(a, b)), small = float(std::min(a, b));
    EXPECT_NEAR(tall, 1.5f * small, 1.0f) << a << " " << b;
    // Both stand on the same ground line.
    EXPECT_NEAR(float(figures.front().bottom), float(figures.back().bottom), 1.0f);
}

}  // namespace
