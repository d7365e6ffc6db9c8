#include "modeltool/ModelTool.h"

#include <gtest/gtest.h>

#include <fstream>

#include "modeltool/ModelWriter.h"
#include "mvdtool/MvdWriter.h"
#include "platform/fs/FsTestSupport.h"

namespace {

struct ToolRun {
    int code;
    std::string out, err;
};

ToolRun ModelTool(std::vector<std::string> args) {
    ToolRun r;
    r.code = modeltool::RunModelTool(args, r.out, r.err);
    return r;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

struct ModelToolFiles : ::testing::Test {
    fstest::TempDir dir;
    void SetUp() override { ASSERT_EQ(ModelTool({"sample", dir.Root().string()}).code, 0); }
    std::string Path(const std::string& name) const { return dir.NativeString(name); }
};

TEST_F(ModelToolFiles, SampleWritesTheFigureAndDumpListsTheSkeleton) {
    for (const char* name : {"figure.mbf", "figure_idle.maf", "figure_walk.maf"}) EXPECT_TRUE(dir.Exists(name)) << name;
    const ToolRun r = ModelTool({"dump", Path("figure.mbf")});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 1u + 16 * 3 + 1 + 16);
    EXPECT_EQ(lines[0], "mbf bones=16 boxes=1 pairs=16");
    EXPECT_EQ(lines[1], "bone 1 kind=2 \"Bip01\" parent=65535 \"\" extra=1");
    EXPECT_EQ(lines[2], "prs 0 4 0 0 0 0 1 1 1 1");
    EXPECT_EQ(lines[3], "matrix 1 0 0 0 0 1 0 0 0 0 1 0 0 4 0 1");
    EXPECT_EQ(lines[4], "bone 2 kind=1 \"Bip01 Pelvis\" parent=1 \"Bip01\" extra=2");
    EXPECT_EQ(lines[49], "box 0 \"figure\" 0 4 0 1 0 0 0 1 0 0 0 1 1.60000002 4 0.600000024");
    EXPECT_EQ(lines[50], "pair 0 1");
    EXPECT_EQ(lines[65], "pair 15 16");
}

TEST_F(ModelToolFiles, DumpListsTheResampledTracksOfAnAnimation) {
    const ToolRun r = ModelTool({"dump", Path("FIGURE_WALK.MAF")});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_GT(lines.size(), 6u);
    EXPECT_EQ(lines[0], "maf frames=30 fps=30 nodes=8");
    EXPECT_EQ(lines[1], "node 1 \"Bip01\"");
    EXPECT_EQ(lines[2], "pos 31");
    EXPECT_EQ(lines[3], "0 0 4.0999999 0");
    EXPECT_EQ(lines[34], "rot 1") << "the constant track";
    EXPECT_EQ(lines[35], "0 0 0 0 1");
    EXPECT_EQ(lines[36], "scl 1");
    EXPECT_EQ(lines[38], "node 6 \"Bip01 Head\"");
    EXPECT_EQ(lines[41], "rot 0") << "a track of no key";
    EXPECT_EQ(lines[42], "scl 1") << "the 2-key track keeps its first key";
    EXPECT_EQ(lines[43], "0 1 1 1");
}

TEST_F(ModelToolFiles, DumpReadsAPathInsideAnArchive) {
    std::ifstream in(Path("figure.mbf"), std::ios::binary);
    mvd::PackEntry entry;
    entry.path = u"skeleton\\figure.mbf";
    entry.bytes.assign(std::istreambuf_iterator<char>(in), {});
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(mvd::BuildArchive({entry}, image, error)) << error;
    dir.MakeFile("Animation.mvd", std::string(image.begin(), image.end()));
    const ToolRun loose = ModelTool({"dump", Path("figure.mbf")});
    const ToolRun packed = ModelTool({"dump", "--archive", Path("Animation.mvd"), "vdisk root\\skeleton\\figure.mbf"});
    ASSERT_EQ(packed.code, 0) << packed.err;
    EXPECT_EQ(packed.out, loose.out);
    const ToolRun absent = ModelTool({"dump", "--archive", Path("Animation.mvd"), "vdisk root\\skeleton\\other.mbf"});
    EXPECT_EQ(absent.code, 1);
    EXPECT_NE(absent.err.find("other.mbf: not in the archive"), std::string::npos) << absent.err;
    const ToolRun noArchive = ModelTool({"dump", "--archive", Path("none.mvd"), "figure.mbf"});
    EXPECT_EQ(noArchive.code, 1);
    EXPECT_NE(noArchive.err.find("none.mvd: no such file"), std::string::npos) << noArchive.err;
}

TEST_F(ModelToolFiles, PosePrintsEveryBoneAtEveryTime) {
    const ToolRun r = ModelTool({"pose", Path("figure.mbf"), Path("figure_walk.maf"), "1000", "0", "500"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 48u);
    EXPECT_EQ(lines[0], "t=0 bone 1 \"Bip01\" pos 0 4.0999999 0 rot 0 0 0 1");
    EXPECT_EQ(lines[16].rfind("t=500 bone 1 \"Bip01\"", 0), 0u) << "times in ascending order";
    EXPECT_EQ(lines[32].rfind("t=1000 bone 1 ", 0), 0u);
    const std::string head = "t=0 bone 6 \"Bip01 Head\" pos 0 ";
    ASSERT_EQ(lines[5].rfind(head, 0), 0u) << lines[5];
    EXPECT_NEAR(std::stof(lines[5].substr(head.size())), 7.4f, 1e-5f) << "the head 0.1 above its rest at 7.3";

    const ToolRun split = ModelTool({"pose", "--split", "250", Path("figure.mbf"), Path("figure_walk.maf"), "0", "500"});
    ASSERT_EQ(split.code, 0) << split.err;
    const std::vector<std::string> splitLines = Lines(split.out);
    ASSERT_EQ(splitLines.size(), 32u);
    EXPECT_EQ(splitLines[0], lines[0]) << "the same before the split";
    EXPECT_NE(splitLines[16 + 6], lines[16 + 6]) << "the lower body fades back in after the split";
}

TEST_F(ModelToolFiles, BadCommandLinesAndFilesThatDoNotLoad) {
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* err;  // part of standard error
    };
    dir.MakeFile("broken.mbf", std::string("\xBA\xDC\x87\x09\x00\x00\x00\x00", 8));
    const Case cases[] = {
        {{}, 2, "usage:"},
        {{"draw"}, 2, "unknown command"},
        {{"dump"}, 2, "dump takes one file"},
        {{"dump", "a.maf", "b.maf"}, 2, "usage:"},
        {{"dump", Path("notes.txt")}, 2, "not a .maf or .mbf file"},
        {{"dump", "--archive"}, 2, "--archive needs"},
        {{"pose", Path("figure.mbf"), Path("figure_walk.maf")}, 2, "at least one time"},
        {{"pose", Path("figure.mbf"), Path("figure_walk.maf"), "1.5"}, 2, "not a time"},
        {{"pose", "--split", "x", Path("figure.mbf"), Path("figure_walk.maf"), "1"}, 2, "--split needs"},
        {{"sample"}, 2, "sample takes one folder"},
        {{"dump", Path("missing.maf")}, 1, "missing.maf: no such file"},
        {{"dump", Path("broken.mbf")}, 1, "broken.mbf: does not load as a skeleton"},
        {{"pose", Path("figure.mbf"), Path("missing.maf"), "0"}, 1, "missing.maf: no such file"},
        {{"sample", Path("nowhere")}, 1, "nowhere"},
    };
    for (const Case& c : cases) {
        const ToolRun r = ModelTool(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty() || c.code == 0) << r.out;
    }
    const ToolRun help = ModelTool({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.rfind("usage: modeltool dump", 0), 0u);
    EXPECT_NE(help.out.find("exit codes: 0 listed or written, 1 the file cannot be read or does not load, 2 bad command line"),
              std::string::npos);
}

}  // namespace
