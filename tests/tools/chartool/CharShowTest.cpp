// chartool show, run as the program on a client folder demobuild writes: the demo player's
// lines (stages, hands, parts, customization, enchant), and its picture through OpenGL at
// 128 x 128 (the figure at the centre, its hair in the second colour's hue), against a
// player without parts, which draws nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "chartool/CharTool.h"
#include "demobuild/DemoBuild.h"
#include "support/ChildProcess.h"
#include "support/GlScreenshot.h"

namespace {

using testsupport::ChildProcess;
using testsupport::ChildResult;
using testsupport::ProgramFolder;
using testsupport::ReadFileText;
using testsupport::TempFolder;

// The demo step's player: taller and narrower, skin and hair coloured, six parts and a sword
// that carries the demo sword's item proto, whose enchant model shows at level 4.
const std::vector<std::string> kDemoPlayer = {
    "--proto",  "0x05010001",        "--customize", "8,3",
    "--colours", "0xFF963C28,0xFF2850C8", "--part", "30=pc_demo_face.mmf",
    "--part",   "31=pc_demo_hair.mmf", "--part",     "4=pc_demo_body.mmf",
    "--part",   "9=pc_demo_legs.mmf",  "--part",     "5=pc_demo_hands.mmf",
    "--part",   "7=pc_demo_feet.mmf",  "--weapon",   "pc_demo_sword.mmf:1:0x060b0101",
    "--enchant", "4"};

class CharShow : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(demobuild::WriteDemoClient(client.Path().string(), error)) << error;
    }
    ChildResult Show(std::vector<std::string> args) {
        args.insert(args.begin(), {(ProgramFolder() / "chartool").string(), "show", "--client-folder",
                                   client.Path().string()});
        ChildProcess child;
        ChildProcess::Options o;
        o.workDir = client.Path();
        o.outFile = client.Path() / "out.txt";
        o.errFile = client.Path() / "err.txt";
        o.env = {{"GALLIUM_DRIVER", "llvmpipe"}, {"LIBGL_ALWAYS_SOFTWARE", "1"}};
        ChildResult r;
        if (!child.Start(args, o)) return r;
        r = child.Wait(180000);
        r.out = ReadFileText(o.outFile);
        r.err = ReadFileText(o.errFile);
        return r;
    }
    // The picture of a run with --png at 128 x 128; false (with the test skipped or failed as
    // the environment asks) where OpenGL cannot be opened.
    bool Picture(std::vector<std::string> args, const std::string& name, std::vector<uint8_t>* rgb) {
        const std::string png = (client.Path() / name).string();
        args.insert(args.end(), {"--size", "128x128", "--png", png});
        const ChildResult r = Show(args);
        EXPECT_TRUE(r.exited) << r.err;
        if (r.exitCode == chartool::kExitUnusable && r.err.find("--png needs OpenGL") != std::string::npos) {
            if (gltest::GlRequired()) ADD_FAILURE() << r.err;
            return false;
        }
        EXPECT_EQ(r.exitCode, chartool::kExitOk) << r.err;
        EXPECT_NE(r.out.find("png " + png + "\n"), std::string::npos) << r.out;
        uint32_t width = 0, height = 0;
        *rgb = gltest::ReadPngRgb(png, &width, &height);
        EXPECT_EQ(width, 128u);
        EXPECT_EQ(height, 128u);
        return rgb->size() == size_t(128) * 128 * 3;
    }

    TempFolder client{"chartool-show"};
};

TEST_F(CharShow, TheDemoPlayerIsBuiltInStagesWithItsPartsSwordAndCustomization) {
    const ChildResult r = Show(kDemoPlayer);
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exitCode, chartool::kExitOk) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The stages in their order, then the player's lines.
    const auto at = [&](const std::string& start) {
        return size_t(std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; }) -
                      lines.begin());
    };
    ASSERT_GE(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[0], "stage queued");
    EXPECT_EQ(lines[1], "stage built");
    EXPECT_LT(at("stage complete frame="), at("stage parts frame="));
    EXPECT_LT(at("stage parts frame="), at("player key=1 proto=0x05010001 kind=0 toe=1 "));
    for (const char* line :
         {"hand RightHand bone=DB_R", "hand LeftHand bone=DB_LH", "hand RightShield bone=DB_SR",
          "hand LeftShield bone=DB_L", "part 30 mesh0=\"pc_demo_face.mmf\"", "part 31 mesh0=\"pc_demo_hair.mmf\"",
          "part 4 mesh0=\"pc_demo_body.mmf\"", "part 9 mesh0=\"pc_demo_legs.mmf\"", "part 5 mesh0=\"pc_demo_hands.mmf\"",
          "part 7 mesh0=\"pc_demo_feet.mmf\"", "part 0 mesh0=\"pc_demo_sword.mmf\"", "customize height=8 width=3 ",
          "enchant 0 level=4 effects=1", "result ok"})
        EXPECT_LT(at(line), lines.size()) << line << "\n" << r.out;
    const size_t customize = at("customize ");
    ASSERT_LT(customize, lines.size());
    EXPECT_NE(lines[customize].find(" colour1=0xFF963C28 colour2=0xFF2850C8"), std::string::npos) << lines[customize];
    // Every body part took its entities.
    for (const char* slot : {"part 30 ", "part 31 ", "part 4 ", "part 9 ", "part 5 ", "part 7 "}) {
        const size_t line = at(slot);
        ASSERT_LT(line, lines.size()) << slot;
        EXPECT_EQ(lines[line].find(" entities0=0 "), std::string::npos) << lines[line];
    }
}

TEST_F(CharShow, TheFigureStandsAtThePicturesCentreWithItsHairInTheSecondColour) {
    gltest::ForceSoftwareRasteriser();
    std::vector<uint8_t> empty, figure;
    if (!Picture({"--proto", "0x05010001"}, "empty.png", &empty)) GTEST_SKIP() << "no OpenGL here";
    ASSERT_TRUE(Picture(kDemoPlayer, "figure.png", &figure));
    const auto pixel = [](const std::vector<uint8_t>& rgb, int x, int y) { return &rgb[(size_t(y) * 128 + x) * 3]; };
    const uint8_t* clear = pixel(empty, 0, 0);
    const auto drawn = [&](const std::vector<uint8_t>& rgb, int x, int y) {
        return !std::equal(clear, clear + 3, pixel(rgb, x, y));
    };
    // A player without parts draws nothing: its picture is the clear colour throughout.
    size_t drawnWithoutParts = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) drawnWithoutParts += drawn(empty, x, y);
    EXPECT_EQ(drawnWithoutParts, 0u);

    // The camera looks at the figure's box centre, so the figure's rows in the centre column
    // run about as far above the centre as below it; the head is their top tenth, the torso
    // a third down, the feet their bottom tenth.
    int top = -1, bottom = -1;
    for (int y = 0; y < 128; ++y)
        for (int x = 60; x < 68; ++x)
            if (drawn(figure, x, y)) {
                if (top < 0) top = y;
                bottom = y;
            }
    ASSERT_GE(top, 0) << "nothing drawn at the centre";
    // Seen from three times its height the figure fills about a third of the picture's height.
    EXPECT_GT(bottom - top, 128 / 4) << top << " " << bottom;
    EXPECT_LT(bottom - top, 128 / 2) << top << " " << bottom;
    EXPECT_NEAR(top + bottom, 127, 16) << top << " " << bottom;
    const int height = bottom - top;
    const auto anyDrawn = [&](int y0, int y1, const auto& test) {
        for (int y = y0; y <= y1; ++y)
            for (int x = 58; x < 70; ++x)
                if (drawn(figure, x, y) && test(pixel(figure, x, y))) return true;
        return false;
    };
    const auto anything = [](const uint8_t*) { return true; };
    // The second colour 0xFF2850C8 is blue: the hair's pixels are bluer than red or green.
    const auto blue = [](const uint8_t* p) { return p[2] > p[0] + 8 && p[2] > p[1]; };
    EXPECT_TRUE(anyDrawn(top, top + height / 10, blue)) << "no hair in the second colour's hue";
    EXPECT_TRUE(anyDrawn(top + height / 3 - 2, top + height / 3 + 2, anything)) << "no torso";
    EXPECT_TRUE(anyDrawn(bottom - height / 10, bottom, anything)) << "no feet";
}

}  // namespace
