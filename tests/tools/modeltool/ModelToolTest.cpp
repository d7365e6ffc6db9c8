/*
 * Runs modeltool's sample, dump, pose, merge, atlas and pick commands on the files that sample
 * writes into a fresh temporary folder before each test. It checks their exit codes and output
 * line by line. ModelTool wraps RunModelTool and keeps the code and both streams, and Lines splits
 * the output so single lines can be compared. Code 0 means listed or written, 1 a file that is
 * missing or does not load, and 2 a bad command line.
 */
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

// Splits at each newline. A final newline adds no empty element, text without one keeps its last
// piece, and an empty line between two newlines stays as an empty string: "a\n\nb" gives "a", "",
// "b".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        // When no newline is left, end is npos, so substr takes the rest of the text and start
        // jumps to the size, which ends the loop.
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

struct ModelToolFiles : ::testing::Test {
    fstest::TempDir dir;
    // Writes the sample files into the folder root. A failure here stops the test before any of
    // its checks.
    void SetUp() override { ASSERT_EQ(ModelTool({"sample", dir.Root().string()}).code, 0); }
    std::string Path(const std::string& name) const { return dir.NativeString(name); }
};

TEST_F(ModelToolFiles, SampleWritesTheFigureAndDumpListsTheSkeleton) {
    for (const char* name : {"figure.mbf", "figure_idle.maf", "figure_walk.maf"}) EXPECT_TRUE(dir.Exists(name)) << name;
    const ToolRun r = ModelTool({"dump", Path("figure.mbf")});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    // 66 lines: the header, three lines (bone, prs, matrix) for each of the 16 bones, one box and
    // 16 pairs. That puts the box at index 1 + 48 = 49 and the pairs at 50 to 65.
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
    // The name is given in capitals while sample wrote figure_walk.maf, so dump must still reach
    // that file.
    const ToolRun r = ModelTool({"dump", Path("FIGURE_WALK.MAF")});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_GT(lines.size(), 6u);
    EXPECT_EQ(lines[0], "maf frames=30 fps=30 nodes=8");
    EXPECT_EQ(lines[1], "node 1 \"Bip01\"");
    // 30 frames give 31 position keys (frames 0 to 30), which fill indexes 3 to 33 and put the
    // rotation header at 34.
    EXPECT_EQ(lines[2], "pos 31");
    EXPECT_EQ(lines[3], "0 0 4.0999999 0");
    EXPECT_EQ(lines[34], "rot 1") << "the constant track";
    EXPECT_EQ(lines[35], "0 0 0 0 1");
    EXPECT_EQ(lines[36], "scl 1");
    // The first node takes indexes 1 to 37: its header, 32 position lines, two rotation lines and
    // two scale lines. The next node therefore starts at 38.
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
    // The archive holds the skeleton bytes under skeleton\figure.mbf. dump --archive addresses
    // them as "vdisk root\skeleton\figure.mbf" and must print exactly what the loose file prints.
    ASSERT_TRUE(mvd::BuildArchive({entry}, image, error)) << error;
    dir.MakeFile("Animation.mvd", std::string(image.begin(), image.end()));
    const ToolRun loose = ModelTool({"dump", Path("figure.mbf")});
    const ToolRun packed = ModelTool({"dump", "--archive", Path("Animation.mvd"), "vdisk root\\skeleton\\figure.mbf"});
    ASSERT_EQ(packed.code, 0) << packed.err;
    EXPECT_EQ(packed.out, loose.out);
    // An entry the archive lacks and an archive that does not exist both exit 1, with the path in
    // the message.
    const ToolRun absent = ModelTool({"dump", "--archive", Path("Animation.mvd"), "vdisk root\\skeleton\\other.mbf"});
    EXPECT_EQ(absent.code, 1);
    EXPECT_NE(absent.err.find("other.mbf: not in the archive"), std::string::npos) << absent.err;
    const ToolRun noArchive = ModelTool({"dump", "--archive", Path("none.mvd"), "figure.mbf"});
    EXPECT_EQ(noArchive.code, 1);
    EXPECT_NE(noArchive.err.find("none.mvd: no such file"), std::string::npos) << noArchive.err;
}

TEST_F(ModelToolFiles, DumpListsAMeshAsTheReaderHoldsIt) {
    for (const char* name : {"cube.mmf", "figure.mmf", "figure_5.mmf", "shapes.mmf", "checker.dds"})
        EXPECT_TRUE(dir.Exists(name)) << name;
    const ToolRun cube = ModelTool({"dump", "--vertices", Path("cube.mmf")});
    ASSERT_EQ(cube.code, 0) << cube.err;
    const std::vector<std::string> lines = Lines(cube.out);
    // With --vertices there are 47 lines: the 24 vertices take indexes 8 to 31, the aabb 32, the
    // submesh 34 and its 12 triangles 35 to 46.
    ASSERT_EQ(lines.size(), 47u);
    EXPECT_EQ(lines[0], "mmf nodes=1 kind1=0 kind2=0 namedboxes=1");
    EXPECT_EQ(lines[1], "bbox -1 -1 -1 1 1 1");
    EXPECT_EQ(lines[2], "namedbox 0 \"cube\" 0 0 0 1 0 0 0 1 0 0 0 1 1 1 1");
    EXPECT_EQ(lines[3], "node 0 id=0 \"cube@cube\" parent=65535 \"cube@\" kind=0 glow=0 A=0:0 B=0:255");
    EXPECT_EQ(lines[5], "matrix 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1");
    EXPECT_EQ(lines[6], "palette 0");
    EXPECT_EQ(lines[7], "vb links=0 colour=0 extra=0 vertices=24 format=3 stride=32 fvf=0x112 decl=0");
    EXPECT_EQ(lines[8], "vertex 0 pos -1 -1 -1 normal -1 0 0 uv 0 1");
    EXPECT_EQ(lines[32], "aabb -1 -1 -1 1 1 1");
    EXPECT_EQ(lines[34], "submesh 0 faces=12 flags=0,0,0,0,0 \"checker.dds\" \"\" \"checker_s.dds\" \"\" "
                         "\"checker_un.dds\" \"checker_en.dds\" \"checker_x.dds\" \"\" \"checker_r.dds\"");
    EXPECT_EQ(lines[35], "triangle 3 2 0");

    // --mode 0 lists the figure's vertex buffer as format 0, stride 32 and decl -1, while the
    // default lists format 5, stride 48 and decl 2.
    const ToolRun figure = ModelTool({"dump", "--mode", "0", Path("figure.mmf")});
    ASSERT_EQ(figure.code, 0) << figure.err;
    EXPECT_NE(figure.out.find("vb links=2 colour=0 extra=0 vertices=240 format=0 stride=32 fvf=0x112 decl=-1"),
              std::string::npos)
        << figure.out;
    const ToolRun shader = ModelTool({"dump", Path("figure.mmf")});
    EXPECT_NE(shader.out.find("format=5 stride=48 fvf=0x80212 decl=2"), std::string::npos) << shader.out;
    const ToolRun shapes = ModelTool({"dump", Path("shapes.mmf")});
    EXPECT_EQ(Lines(shapes.out).back(), "simple 2 vertices=3 faces=1");
}

TEST_F(ModelToolFiles, PosePrintsEveryBoneAtEveryTime) {
    // The times are given out of order and printed ascending, 16 bone lines per time. That gives
    // 48 lines, with t=500 starting at index 16 and t=1000 at 32.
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

    // With times 0 and 500 there are 32 lines, and index 16 + 6 is the seventh bone at t=500.
    const ToolRun split = ModelTool({"pose", "--split", "250", Path("figure.mbf"), Path("figure_walk.maf"), "0", "500"});
    ASSERT_EQ(split.code, 0) << split.err;
    const std::vector<std::string> splitLines = Lines(split.out);
    ASSERT_EQ(splitLines.size(), 32u);
    EXPECT_EQ(splitLines[0], lines[0]) << "the same before the split";
    EXPECT_NE(splitLines[16 + 6], lines[16 + 6]) << "the lower body fades back in after the split";
}

TEST_F(ModelToolFiles, BadCommandLinesAndFilesThatDoNotLoad) {
    // Each case holds the arguments, the exit code and a piece of the error stream that must
    // appear.
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* err;  // part of standard error
    };
    // Eight-byte files under the skeleton and mesh extensions, which dump must reject with code 1
    // as not loading.
    dir.MakeFile("broken.mbf", std::string("\xBA\xDC\x87\x09\x00\x00\x00\x00", 8));
    dir.MakeFile("broken.mmf", std::string("\x23\x01\xCD\xAB\x00\x00\x00\x00", 8));
    const Case cases[] = {
        {{}, 2, "usage:"},
        {{"draw"}, 2, "unknown command"},
        {{"dump"}, 2, "dump takes one file"},
        {{"dump", "a.maf", "b.maf"}, 2, "usage:"},
        {{"dump", Path("notes.txt")}, 2, "not a .maf, .mbf or .mmf file"},
        {{"dump", "--mode", "2", Path("cube.mmf")}, 2, "--mode needs 0 or 1"},
        {{"dump", Path("broken.mmf")}, 1, "broken.mmf: does not load as a mesh"},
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
        // Every case here fails, so the output stream must stay empty for all of them.
        EXPECT_TRUE(r.out.empty() || c.code == 0) << r.out;
    }
    const ToolRun help = ModelTool({"--help"});
    EXPECT_EQ(help.code, 0);
    // Help exits 0, starts with the dump usage and states the three exit codes.
    EXPECT_EQ(help.out.rfind("usage: modeltool dump", 0), 0u);
    EXPECT_NE(help.out.find("exit codes: 0 listed or written, 1 the file cannot be read or does not load, 2 bad command line"),
              std::string::npos);
}


TEST_F(ModelToolFiles, MergePrintsTheInfosTheAtlasAndTheMergedPieces) {
    for (const char* name : {"figure_parts.mmf", "figure_parts_5.mmf", "body.dds", "head.dds"})
        EXPECT_TRUE(dir.Exists(name)) << name;
    const ToolRun r = ModelTool({"merge", "--level", "1", Path("figure.mbf"), Path("figure_parts.mmf")});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    // Seven lines: the summary, one info per texture use (body twice, head once), the atlas, and
    // the one merged piece with its bone slots.
    ASSERT_EQ(lines.size(), 7u) << r.out;
    EXPECT_EQ(lines[0], "merge ok subs=1 infos=3 atlases=1");
    // The full level takes the half level's atlas and rectangles over: nothing is placed.
    EXPECT_EQ(lines[1], "info 0 \"body.dds\" 128x128 atlas=0 rect=0,0,128,128 placed=0 dup=0 reused=1");
    EXPECT_EQ(lines[2], "info 1 \"body.dds\" 128x128 atlas=0 rect=0,0,128,128 placed=0 dup=0 reused=1");
    EXPECT_EQ(lines[3], "info 2 \"head.dds\" 64x64 atlas=0 rect=128,0,64,64 placed=0 dup=0 reused=1");
    // The atlas name joins the texture names in info order. The 128-wide body and the 64-wide head
    // sit side by side at x 0 and x 128.
    EXPECT_EQ(lines[4], "atlas 0 \"Merge_body_body_head_\" size=512x256 diffuse=256 mips=5 reuse=1");
    EXPECT_EQ(lines[5], "sub 0 links=2 slots=16 vertices=240 faces=120");
    EXPECT_EQ(lines[6], "slots 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16");

    // The half level alone makes the atlas (no reuse); the simple flag one simple texture.
    const ToolRun half = ModelTool({"merge", "--level", "2", Path("figure.mbf"), Path("figure_parts.mmf")});
    ASSERT_EQ(half.code, 0) << half.err;
    const std::vector<std::string> halfLines = Lines(half.out);
    ASSERT_EQ(halfLines.size(), 7u) << half.out;
    // At level 2 the second body use is placed with dup=1 in the first use's rectangle.
    EXPECT_EQ(halfLines[2], "info 1 \"body.dds\" 128x128 atlas=0 rect=0,0,128,128 placed=1 dup=1 reused=0");
    EXPECT_EQ(halfLines[3], "info 2 \"head.dds\" 64x64 atlas=0 rect=128,0,64,64 placed=1 dup=0 reused=0");
    EXPECT_EQ(halfLines[4], "atlas 0 \"Merge_body_body_head_\" size=512x256 diffuse=256 mips=5 reuse=0");
    const ToolRun simple =
        ModelTool({"merge", "--simple", "--force", Path("figure.mbf"), Path("figure_parts.mmf")});
    ASSERT_EQ(simple.code, 0) << simple.err;
    EXPECT_NE(simple.out.find("atlas 0 \"SimpleMerge_body.dds\" size=256x128"), std::string::npos) << simple.out;

    // A rigid mesh gives nothing to merge: refused, with the engine's lines on the error stream.
    const ToolRun rigid = ModelTool({"merge", Path("figure.mbf"), Path("cube.mmf")});
    EXPECT_EQ(rigid.code, 1);
    // The failed merge still prints its summary line on the output stream, with all counts zero.
    EXPECT_EQ(rigid.out, "merge failed subs=0 infos=0 atlases=0\n");
    const ToolRun full = ModelTool({"merge", "--level", "1", Path("figure.mbf"), Path("cube.mmf")});
    EXPECT_EQ(full.code, 1);
}

// The tailed figure: a tail part whose bone list holds 70 bones on the 80-bone skeleton
// merges into a piece of its own with all 70 slots (more than a shared palette's 62), the
// head into another; two pieces from two parts is no reduction, so only a forced merge makes
// them.
TEST_F(ModelToolFiles, ASeventyBonePartMergesIntoAPieceOfItsOwn) {
    for (const char* name : {"figure_tailed.mbf", "figure_tailed.mmf"}) EXPECT_TRUE(dir.Exists(name)) << name;
    const ToolRun r = ModelTool({"merge", "--force", Path("figure_tailed.mbf"), Path("figure_tailed.mmf")});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    // Eight lines: the summary, two infos, the atlas, and a sub line plus a slots line for each of
    // the two pieces.
    ASSERT_EQ(lines.size(), 8u) << r.out;
    EXPECT_EQ(lines[0], "merge ok subs=2 infos=2 atlases=1");
    // The tail piece holds 70 slots, bones 1 to 6 and 17 to 80, that is 6 + 64.
    EXPECT_EQ(lines[4], "sub 0 links=1 slots=70 vertices=1536 faces=768");
    std::string tail = "slots 1 2 3 4 5 6";
    for (int id = 17; id <= 80; ++id) tail += " " + std::to_string(id);
    EXPECT_EQ(lines[5], tail);
    EXPECT_EQ(lines[6], "sub 1 links=2 slots=16 vertices=24 faces=12");
    const ToolRun unforced = ModelTool({"merge", Path("figure_tailed.mbf"), Path("figure_tailed.mmf")});
    // Without --force the same files give the failed summary and exit 1.
    EXPECT_EQ(unforced.code, 1);
    EXPECT_EQ(unforced.out, "merge failed subs=0 infos=0 atlases=0\n");
}

TEST_F(ModelToolFiles, AtlasPlacesGeneratedTexturesAndPrintsItsRefusals) {
    const ToolRun r = ModelTool({"atlas", "256x256:body.dds", "256x256:body.dds", "128x128:hair.dds"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 5u) << r.out;
    // The second body.dds is a duplicate placed in the first one's rectangle, and the 128x128 hair
    // goes below it at y 256.
    EXPECT_EQ(lines[0], "info 0 \"body.dds\" 256x256 atlas=0 rect=0,0,256,256 placed=1 dup=0 reused=0");
    EXPECT_EQ(lines[1], "info 1 \"body.dds\" 256x256 atlas=0 rect=0,0,256,256 placed=1 dup=1 reused=0");
    EXPECT_EQ(lines[2], "info 2 \"hair.dds\" 128x128 atlas=0 rect=0,256,128,128 placed=1 dup=0 reused=0");
    EXPECT_EQ(lines[3], "atlas 0 \"Merge_body_body_hair_\" size=512x512 diffuse=256 mips=5 reuse=0");
    EXPECT_EQ(lines[4], "passes 0 2");
    const ToolRun low = ModelTool({"atlas", "--level", "3", "256x256", "256x256"});
    ASSERT_EQ(low.code, 0) << low.err;
    // Sizes given without names are called tex0 and tex1. At level 3 the atlas, the diffuse size
    // and the mip count are all smaller than the default level's.
    EXPECT_NE(low.out.find("atlas 0 \"Merge_tex0_tex1_\" size=128x128 diffuse=64 mips=3 reuse=0"), std::string::npos)
        << low.out;

    struct Case {
        std::vector<std::string> args;
        int code;
        const char* err;
    };
    // Size limits come back as the engine's own messages with exit 1. Malformed sizes, unknown
    // options and pick arguments of the wrong shape are bad command lines with exit 2, and a
    // missing mesh exits 1.
    const Case cases[] = {
        {{"atlas", "2048x2048"}, 1, "Texture Sum Size Over 2048 x 2048 "},
        {{"atlas", "1024x512"}, 1, "Texture Width or Height Over 512"},
        {{"atlas", "--divisor", "2", "512x512"}, 1, "Over 512 or 256(lowTex)"},
        {{"atlas", "128x256", "128x256", "128x256"}, 1, "outside the atlas"},
        {{"atlas"}, 2, "at least one size"},
        {{"atlas", "12"}, 2, "is not WxH[:NAME]"},
        {{"atlas", "--level", "4", "64x64"}, 2, "bad option"},
        {{"merge", Path("figure.mbf")}, 2, "a skeleton and at least one mesh"},
        {{"merge", "--level", "3", Path("figure.mbf"), Path("cube.mmf")}, 2, "bad option"},
        {{"merge", Path("figure.mbf"), Path("missing.mmf")}, 1, "missing.mmf"},
        {{"pick", Path("cube.mmf"), "ray", "1,2"}, 2, "is not a point X,Y,Z"},
        {{"pick", Path("cube.mmf"), "ray", "0,0,0"}, 2, "ray takes"},
        {{"pick", Path("cube.mmf"), "line", "0,0,0", "0,1,0"}, 2, "ray takes"},
        {{"pick", "--ms", "10", Path("cube.mmf"), "ray", "0,0,0", "0,1,0"}, 2, "go together"},
        {{"pick", Path("missing.mmf"), "ray", "0,0,0", "0,1,0"}, 1, "missing.mmf"},
    };
    for (const Case& c : cases) {
        const ToolRun run = ModelTool(c.args);
        EXPECT_EQ(run.code, c.code) << c.args.back() << ": " << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << c.args.back() << ": " << run.err;
    }
}

TEST_F(ModelToolFiles, PickFindsTheFacesUnderARayAndASquare) {
    const ToolRun down = ModelTool({"pick", Path("cube.mmf"), "ray", "0.25,5,0.25", "0,-1,0"});
    ASSERT_EQ(down.code, 0) << down.err;
    // A ray straight down from y 5 meets the cube's top face at y 1, so d = 5 - 1 = 4.
    EXPECT_EQ(down.out, "hit 1 \"cube@cube\" d=4 point 0.25 1 0.25 normal 0 1 0\n");
    const ToolRun away = ModelTool({"pick", Path("cube.mmf"), "ray", "5,5,5", "0,1,0"});
    ASSERT_EQ(away.code, 0) << away.err;
    EXPECT_EQ(away.out, "miss\n");
    const ToolRun square =
        ModelTool({"pick", Path("cube.mmf"), "square", "-0.5,3,-0.5", "0.5,3,-0.5", "0.5,3,0.5", "-0.5,3,0.5", "0,-1,0"});
    ASSERT_EQ(square.code, 0) << square.err;
    EXPECT_EQ(square.out, "hit 1 \"cube@cube\" d=2.23606801 point -0.5 1 0.5 normal 0 1 0\n");
    // The figure posed by its walk: a ray into its chest finds the body.
    const ToolRun posed = ModelTool({"pick", "--skeleton", Path("figure.mbf"), "--animation", Path("figure_walk.maf"),
                                     "--ms", "500", Path("figure.mmf"), "ray", "0,6,-10", "0,0,1"});
    ASSERT_EQ(posed.code, 0) << posed.err;
    // The ray starts at z -10 and meets the body at z -0.42, so d = 10 - 0.42 = 9.58, and the
    // normal points back along the ray.
    EXPECT_EQ(posed.out, "hit 1 \"figure@body\" d=9.57999992 point 0 6 -0.420000017 normal 0 0 -1\n");
}

}  // namespace
