// enginerun --overlay: the scene file's lines, the anchors after the last frame on the
// recording backend, a bad line's exit code, and the picture on the OpenGL backend.
#include "enginerun/EngineOverlay.h"

#include <gtest/gtest.h>

#include <sstream>

#include "demobuild/DemoBuild.h"
#include "enginerun/EngineRun.h"
#include "platform/fs/FsTestSupport.h"
#include "platform/render/ImageCodec.h"
#include "support/ChildProcess.h"
#include "support/GlScreenshot.h"

namespace {

using testsupport::ChildProcess;
using testsupport::ChildResult;

// enginerun in its own process inside the folder.
ChildResult RunInFolder(const fstest::TempDir& dir, const std::string& folder, std::vector<std::string> args) {
    // Runs enginerun as a child process whose working folder is the given subfolder, while stdout
    // and stderr go to out.txt and err.txt at the root of the temporary folder.
    ChildProcess child;
    ChildProcess::Options o;
    o.workDir = dir.Native(folder);
    o.outFile = dir.Native("out.txt");
    o.errFile = dir.Native("err.txt");
    // The program's path is put first in the arguments, so the caller passes only the options.
    args.insert(args.begin(), (testsupport::ProgramFolder() / "enginerun").string());
    ChildResult r;
    // If the child cannot be started, the default result is returned and neither output file is
    // read.
    if (!child.Start(args, o)) return r;
    r = child.Wait(180000);
    // The output files are read only after Wait returns, so they hold everything the child wrote.
    r.out = dir.ReadFile("out.txt");
    r.err = dir.ReadFile("err.txt");
    return r;
}

// Keeps each line of the output that begins with "anchor ". rfind with position 0 tests for a
// prefix: "anchor pad 300 400" is kept, while "my anchor" is not.
std::vector<std::string> AnchorLines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("anchor ", 0) == 0) lines.push_back(line);
    return lines;
}

TEST(EngineOverlay, TheSceneFilesLines) {
    std::vector<enginerun::OverlayLine> lines;
    size_t line = 0;
    std::string why;
    // The comment line and the empty line are skipped, so only one overlay line is produced. The
    // escaped "\\n" in the text turns into a real newline, and z comes from the third number of
    // 1,2,3.
    ASSERT_TRUE(enginerun::ParseOverlay("# a comment\n\npad\t1,2,3\tA\\nB\tguild=G\thp=0.5\n", &lines, &line, &why))
        << why;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, u"A\nB");
    EXPECT_FLOAT_EQ(lines[0].position.z, 3.0f);
    EXPECT_EQ(lines[0].fields.at("guild"), "G");
    struct Case {
        const char* text;
        size_t line;
    };
    const Case bad[] = {{"pad\t1,2\tA\n", 1},          {"tree\t1,2,3\tA\n", 1},       {"pad\t1,2,3\n", 1},
                        {"pad\t1,2,3\tA\tsize=1\n", 1}, {"#\npad\t1,2,3\tA\thp=x\n", 2}, {"balloon\t0,0,0\tA\tside=2\n", 1},
                        {"pad\t0,0,0\tA\tcolour=red\n", 1}, {"pad\t0,0,0\tA\ticons=a,b\n", 1}};
    // The same output variables are reused for every case. Each failure must set line and also
    // give a non-empty reason.
    for (const Case& c : bad) {
        EXPECT_FALSE(enginerun::ParseOverlay(c.text, &lines, &line, &why)) << c.text;
        EXPECT_EQ(line, c.line) << c.text;
        EXPECT_FALSE(why.empty());
    }
}

// The demo folder with its world text, written once for the process.
class OverlayRun : public ::testing::Test {
protected:
    // Writes the demo client with world text once for all tests of the suite. The tests share this
    // folder, and the broken-file test adds broken.txt to it.
    static void SetUpTestSuite() {
        folder_ = std::make_unique<fstest::TempDir>();
        demobuild::DemoOptions options;
        options.worldText = true;
        std::string error;
        ASSERT_TRUE(demobuild::WriteDemoClient(folder_->NativeString("client"), error, options)) << error;
    }
    // Deletes the temporary folder after the suite's last test.
    static void TearDownTestSuite() { folder_.reset(); }
    static std::unique_ptr<fstest::TempDir> folder_;
};
std::unique_ptr<fstest::TempDir> OverlayRun::folder_;

TEST_F(OverlayRun, TheAnchorsOfTheDemoScene) {
    const ChildResult r = RunInFolder(*folder_, "client",
                                      {"--data", ".", "--lang", "0", "--camera", "free", "--overlay", "overlay.txt",
                                       "--frames", "60", "--log", "engine.log"});
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto anchors = AnchorLines(r.out);
    // The tests check six anchor lines by position: the pads at 0 and 1, the balloon at 4, and the
    // battle line at 5.
    ASSERT_EQ(anchors.size(), 6u) << r.out;
    EXPECT_EQ(anchors[0].rfind("anchor pad ", 0), 0u);
    EXPECT_EQ(anchors[4].rfind("anchor balloon ", 0), 0u);
    EXPECT_EQ(anchors[5].rfind("anchor battle ", 0), 0u);
    EXPECT_NE(anchors[5].find(" 1234"), std::string::npos);
    // The first pad stands left of the centre, the second right of it.
    int x0 = 0, x1 = 0;
    // sscanf reads the first integer after the prefix, which is the anchor's x.
    std::sscanf(anchors[0].c_str(), "anchor pad %d", &x0);
    std::sscanf(anchors[1].c_str(), "anchor pad %d", &x1);
    EXPECT_LT(x0, 512);
    EXPECT_GT(x1, 512);
}

TEST_F(OverlayRun, ALineThatCannotBeReadEndsTheRunWith64) {
    folder_->MakeFile("client/broken.txt", "pad\t0,0,0\tok\nballoon\t1,2\tno\n");
    const ChildResult r = RunInFolder(*folder_, "client", {"--overlay", "broken.txt", "--frames", "1"});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, enginerun::kUsageExit);
    EXPECT_NE(r.err.find("broken.txt:2:"), std::string::npos) << r.err;
}

TEST_F(OverlayRun, ThePictureShowsThePadsTheGaugeAndTheBalloon) {
    gltest::ForceSoftwareRasteriser();
    const ChildResult r = RunInFolder(*folder_, "client",
                                      {"--backend", "gl", "--data", ".", "--lang", "0", "--camera", "free", "--size",
                                       "1024x768", "--overlay", "overlay.txt", "--frames", "60",
                                       "--log", "engine.log", "--png", "frame.png"});
    ASSERT_TRUE(r.exited) << r.err;
    // A child that finds no OpenGL skips the test, unless OpenGL is required, in which case the
    // test fails.
    if (r.exitCode == enginerun::kFailureExit && r.err.find("no OpenGL system") != std::string::npos) {
        if (gltest::GlRequired()) FAIL() << r.err;
        GTEST_SKIP() << "no OpenGL here: " << r.err;
    }
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string png = folder_->ReadFile("client/frame.png");
    plat::d3dx::DecodedImage image;
    ASSERT_EQ(plat::d3dx::DecodeImage(png.data(), png.size(), &image), plat::d3d::OK);
    const auto anchors = AnchorLines(r.out);
    ASSERT_EQ(anchors.size(), 6u);
    // Reads kind, x and y from an anchor line, then counts the pixels in the half-open square
    // [x-reach, x+reach) by [y-reach, y+reach), clipped to 1024 x 768, whose RGB passes the test.
    // For example, y=20 with reach 60 scans rows 0 to 79.
    auto near = [&](const std::string& anchor, int reach, auto&& test) {
        int x = 0, y = 0;
        char kind[16];
        std::sscanf(anchor.c_str(), "anchor %15s %d %d", kind, &x, &y);
        int found = 0;
        for (int py = std::max(0, y - reach); py < std::min(768, y + reach); ++py)
            for (int px = std::max(0, x - reach); px < std::min(1024, x + reach); ++px) {
                // Pixels are 4 bytes each, and the test receives only the first three.
                const uint8_t* p = image.image.Row(uint32_t(py)) + size_t(px) * 4;
                found += test(p[0], p[1], p[2]);
            }
        return found;
    };
    // Light text pixels around the first pad's anchor on the blue clear colour.
    EXPECT_GT(near(anchors[0], 60, [](int r_, int g, int b) { return r_ > 150 && g > 150; }), 10);
    // The gauge's red below the first pad.
    EXPECT_GT(near(anchors[0], 80, [](int r_, int g, int b) { return r_ > 100 && g < 60 && b < 60; }), 5);
    // The balloon's frame (its vertex colour is black) around its anchor, with the white
    // text inside it.
    EXPECT_GT(near(anchors[4], 200, [](int r_, int g, int b) { return r_ < 8 && g < 8 && b < 8; }), 1000);
    // At least 20 near-white pixels, with every channel above 200, must lie inside the black
    // frame's area.
    EXPECT_GT(near(anchors[4], 200, [](int r_, int g, int b) { return r_ > 200 && g > 200 && b > 200; }), 20);
}

}  // namespace
