// The zone tool's command lines, outputs and exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "zonetool/HitRecords.h"
#include "zonetool/ZoneTool.h"
#include "zonetool/ZoneWriter.h"

namespace {

namespace fs = std::filesystem;

// One in-process run of the tool: its return value and everything it wrote to its output and error
// streams. The tests below expect 3 for command lines the tool rejects with its usage text, 1 for
// a zone, query folder or record file that is not there, and 2 for content it cannot read; a
// missing grid file for path gives 2, so the codes follow the command, not one rule.
struct Outcome {
    int status;
    std::string out, err;
};

// Runs RunZoneTool with the given words and feeds input as the stream that query, path and frame
// read their commands from; with the default empty input those commands see the end at once.
Outcome Tool(const std::vector<std::string>& args, const std::string& input = "") {
    std::istringstream in(input);
    Outcome r;
    r.status = zonetool::RunZoneTool(args, in, r.out, r.err);
    return r;
}

// Each test gets its own folder in the system temporary folder, named after the test, so tests do
// not see each other's files.
class ZoneTool : public ::testing::Test {
protected:
    // The name comes from the test that is running while the fixture is built, which gtest already
    // knows before SetUp.
    fs::path root = fs::temp_directory_path() /
                    (std::string("zonetool_test_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override {
        // Leftovers of an earlier run are removed first, so exists checks and dumps only see what
        // this test wrote.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }
    std::string Path(const std::string& name) const { return (root / name).string(); }
    // Binary mode keeps the bytes as given, so test files holding zeros or line-end bytes reach
    // the tool unchanged.
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream(root / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                           std::streamsize(bytes.size()));
    }
    // A 2 x 2 zone of 4 cells of 5 units on a plane rising along x, with objects.
    void Make() {
        const Outcome r = Tool({"make", "--rows", "2", "--cols", "2", "--cells", "4", "--cell-size", "5", "--terrain", "plane",
                            "--objects", "3", "vale", root.string()});
        ASSERT_EQ(r.status, 0) << r.err;
    }
};

// A plain substring search: an expected line can match inside a longer one, so checks that need a
// line start put a newline before it.
bool Has(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }


// --help prints the usage to the output and exits 0; every bad command line below exits 3 with the
// usage on the error stream.
TEST_F(ZoneTool, HelpAndBadCommandLines) {
    const Outcome help = Tool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(Has(help.out, "usage: zonetool make"));
    EXPECT_TRUE(help.err.empty());
    // No words, an unknown command, too few words, zero rows, an unknown terrain, dump commands
    // without their entries and an unknown query option.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"bake"}, {"make", "one"}, {"make", "--rows", "0", "n", "d"},
          {"make", "--terrain", "hills", "n", "d"}, {"dump-zone"}, {"dump-patch", "z", "x", "0", "p"},
          {"query", "--bogus", "d", "n"}}) {
        const Outcome r = Tool(args);
        // The command word names the failing case; an empty list prints nothing.
        EXPECT_EQ(r.status, 3) << (args.empty() ? "" : args[0]);
        EXPECT_TRUE(Has(r.err, "usage: zonetool")) << r.err;
    }
}

// make writes the zone, object and environment archives; each dump reads one entry out of an
// archive, named by --archive and the entry path.
TEST_F(ZoneTool, MakeWritesTheGamesLayout) {
    Make();
    EXPECT_TRUE(fs::exists(root / "Ezo.mvd"));
    EXPECT_TRUE(fs::exists(root / "vale.mvd"));
    EXPECT_TRUE(fs::exists(root / "ZoneEnv.mvd"));
    const Outcome zone = Tool({"dump-zone", "--archive", Path("Ezo.mvd"), "day/vale.ezo"});
    ASSERT_EQ(zone.status, 0) << zone.err;
    // 2 by 2 patches of 4 cells give 8 cells a side and 8 + 1 = 9 vertices a side.
    EXPECT_TRUE(Has(zone.out, "version 2\ngrid-ready 1\nvertices 9 9\ncells 8 8\n")) << zone.out;
    EXPECT_TRUE(Has(zone.out, "patches 2 2\ncell-size 5\n"));
    EXPECT_TRUE(Has(zone.out, "sky-range 1020\n")) << "(1000 / 20 + 1) x 20";
    EXPECT_TRUE(Has(zone.out, "refresh-distance 10\n"));
    EXPECT_TRUE(Has(zone.out, "light \"torch\" 1 120 120 "));
    EXPECT_TRUE(Has(zone.out, "sun fixed 1 "));
    EXPECT_TRUE(Has(zone.out, "water-box "));

    // The whole line is compared: floats are printed with enough digits to read back the same
    // value, so 0.3f shows as 0.300000012.
    const Outcome info = Tool({"dump-info", "--archive", Path("ZoneEnv.mvd"), "ingame/vale.ize"});
    EXPECT_EQ(info.out, "hdr 0.300000012 0.600000024 1.5 0.899999976 5 0xffeeddcc\n");
    const Outcome objects = Tool({"dump-objects", "--archive", Path("vale.mvd"), "zoneterrain/vale.dgp"});
    EXPECT_EQ(objects.status, 0) << objects.err;
    EXPECT_TRUE(Has(objects.out, "loaded 1\nobject \"vale_zoneobj_0\" \"vegetation\\grass_0.srt\" ")) << objects.out;

    // The zone entry comes first, then the two numbers 1 0, matching the patch entry vale_1_0.epa
    // that follows.
    const Outcome patch = Tool({"dump-patch", "--archive", Path("Ezo.mvd"), "day/vale.ezo", "1", "0", "--archive",
                            Path("vale.mvd"), "zoneterrain/vale_1_0.epa"});
    ASSERT_EQ(patch.status, 0) << patch.err;
    EXPECT_TRUE(Has(patch.out, "loaded 1\nversion 6\nfile-value 1000\n")) << patch.out.substr(0, 200);
    EXPECT_TRUE(Has(patch.out, "counts 5 5 16 "));
    EXPECT_TRUE(Has(patch.out, "\nriver 1 1 2 vertices 4 "));
    EXPECT_TRUE(Has(patch.out, "\nriver 2 1 2 vertices 3 ")) << "odd patches carry lava";
    EXPECT_TRUE(Has(patch.out, "\ncell 8 2\nentry "));
    // The renderer block as the renderer reads it: four layers and the patch's three maps.
    EXPECT_TRUE(Has(patch.out, "\nsplat 4 \"ground_grass.dds\" 8 \"ground_rock.dds\" 4 \"ground_sand.dds\" 8 "
                               "\"ground_snow.dds\" 16 \"vale_1_0_light.dds\" \"vale_1_0_color.dds\" "
                               "\"vale_1_0_alpha.dds\"\n"))
        << patch.out.substr(0, 400);
    // The same kind of dump with --no-world leaves out the objects that need the world, such as
    // the grass model.
    const Outcome noWorld = Tool({"dump-patch", "--no-world", "--archive", Path("Ezo.mvd"), "day/vale.ezo", "0", "0",
                              "--archive", Path("vale.mvd"), "zoneterrain/vale_0_0.epa"});
    EXPECT_FALSE(Has(noWorld.out, "grass_0.srt")) << "grass needs the world";
}

// Given water boxes replace the default ones and span the ground under them; the sky
// textures go into the file in its order 1, 3, 2.
TEST_F(ZoneTool, MakeTakesWaterBoxesAndSkyTextures) {
    // Each --water gives x0,z0,x1,z1,height: the dump below shows x and z unchanged and the height
    // as the box's last value.
    const Outcome r = Tool({"make", "--rows", "2", "--cols", "2", "--cells", "4", "--cell-size", "5", "--terrain",
                            "plane", "--water", "5,5,15,15,22", "--water", "20,20,30,35,24", "--sky-textures",
                            "day.dds,cloud2.dds,cloud3.dds", "vale", root.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const Outcome zone = Tool({"dump-zone", "--archive", Path("Ezo.mvd"), "day/vale.ezo"});
    ASSERT_EQ(zone.status, 0) << zone.err;
    EXPECT_TRUE(Has(zone.out,
                    "sky-texture-1 \"day.dds\"\nsky-texture-3 \"cloud3.dds\"\nsky-texture-2 \"cloud2.dds\"\n"))
        << zone.out;
    // The plane's ground: 0.05 x - 0.03 z + 21 (seed 1).
    auto ground = [](float x, float z) { return 0.05f * x - 0.03f * z + 21.0f; };
    size_t boxes = 0;
    // Counts every water-box line, so default boxes kept beside the given two would make the count
    // wrong.
    for (size_t at = zone.out.find("water-box "); at != std::string::npos; at = zone.out.find("water-box ", at + 1))
        ++boxes;
    EXPECT_EQ(boxes, 2u) << zone.out;
    // Reads the first box: the word, then seven numbers that may be separated by commas.
    std::istringstream lines(zone.out.substr(zone.out.find("water-box ")));
    std::string word;
    float v[7] = {};
    lines >> word;
    for (float& f : v) {
        lines >> f;
        if (lines.peek() == ',') lines.ignore();
    }
    EXPECT_EQ(v[0], 5.0f);
    EXPECT_EQ(v[2], 5.0f);
    EXPECT_EQ(v[3], 15.0f);
    EXPECT_EQ(v[5], 15.0f);
    // The ground rises along x and falls along z, so the lowest corner is (5, 15) at 0.25 - 0.45 +
    // 21 = 20.8, below the water's 22, and the highest is (15, 5) at 0.75 - 0.15 + 21 = 21.6, so
    // the top stays at 22.
    EXPECT_NEAR(v[1], std::min(22.0f, ground(5, 15)), 1e-4f) << "the lowest ground under the box";
    EXPECT_NEAR(v[4], std::max(22.0f, ground(15, 5)), 1e-4f);
    EXPECT_EQ(v[6], 22.0f);
    // A box of three numbers, a box whose x0 of 9 lies past its x1 of 1, and only two sky textures
    // are each refused with 3.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"make", "--water", "1,2,3", "n", root.string()},
          {"make", "--water", "9,5,1,15,3", "n", root.string()},
          {"make", "--sky-textures", "a.dds,b.dds", "n", root.string()}}) {
        const Outcome refused = Tool(bad);
        EXPECT_EQ(refused.status, 3) << bad[2];
    }
}

// Each time on the command line gives one sun line that starts with the time and a second value,
// expected 0 at time 0 and 0.25 at 900000.
TEST_F(ZoneTool, SunPrintsOneLinePerTimeAndAFixedSunStays) {
    const Outcome sun = Tool({"sun", "0", "900000"});
    ASSERT_EQ(sun.status, 0) << sun.err;
    EXPECT_TRUE(Has(sun.out, "sun 0 0 ")) << sun.out;
    EXPECT_TRUE(Has(sun.out, "\nsun 900000 0.25 ")) << sun.out;
    const Outcome fixed = Tool({"sun", "--fixed", "900000"});
    ASSERT_EQ(fixed.status, 0) << fixed.err;
    // Nothing moves: the brightness is 1 and the direction the light manager's own.
    EXPECT_TRUE(Has(fixed.out, "sun 900000 0.25 0 0 0 -1 0 1 0 ")) << fixed.out;
    // No time at all, or a time that is not a number, is a bad command line.
    EXPECT_EQ(Tool({"sun"}).status, 3);
    EXPECT_EQ(Tool({"sun", "soon"}).status, 3);
}

// query reads one command per input line and answers each with exactly one line, a failed query
// with fail, so answers[i] belongs to the i-th command.
TEST_F(ZoneTool, QueriesAnswerOneLineEach) {
    Make();
    const std::string commands =
        "patch 3 37\n"
        "patch 3 0\n"
        "cell 3 37\n"
        "map 3 7 37\n"
        "height 30 20\n"
        "ground -5 20\n"
        "layers 12 20\n"
        "mask 0 0\n"
        "pick 3 500 37 0 -1 0\n"
        "range 1 1 1 30 30 30 30 1\n"
        "reset-kinds\n"
        "kind 1 1 16 0 walk\n"
        "walk 12 22 0\n"
        "grid 3 4 2\n"
        "grid 3 4 5\n"
        "grid 8 0 5\n";
    const Outcome r = Tool({"query", root.string(), "vale"}, commands);
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<std::string> answers;
    for (std::string line; std::getline(lines, line);) answers.push_back(line);
    // The count is checked with ASSERT so the indexed checks below never read past the vector.
    ASSERT_EQ(answers.size(), 16u) << r.out;
    EXPECT_EQ(answers[0], "0 0");
    EXPECT_EQ(answers[1], "fail") << "z = 0 is outside";
    EXPECT_EQ(answers[2], "0 0 0.600000024 0.600000024");
    EXPECT_EQ(answers[3], "3 3 32774");
    EXPECT_EQ(answers[5], "fail");
    EXPECT_EQ(answers[10], "ok");
    EXPECT_EQ(answers[14], "1") << "a cell with a layer answers its count";
    EXPECT_EQ(answers[15], "fail") << "column N";
}

// Three kinds of failure: a missing file exits 1, a file that loads wrongly exits 2 yet still
// prints its dump, and a broken query line exits 2 after the earlier lines were answered.
TEST_F(ZoneTool, FilesThatCannotBeReadOrAreRefused) {
    const Outcome missing = Tool({"dump-zone", Path("none.ezo")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(Has(missing.err, "none.ezo: no such file")) << missing.err;
    // A default zone written out with only its magic changed, so the load reports the magic and
    // leaves the grid not ready, as the two checks below expect.
    zonew::ZoneFile z;
    z.magic = 7;
    Write("bad.ezo", zonew::ZoneBytes(z));
    const Outcome bad = Tool({"dump-zone", Path("bad.ezo")});
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(Has(bad.out, "grid-ready 0\n"));
    EXPECT_TRUE(Has(bad.out, "log \"[QelTZone::LoadTZone] INVALID MAGIC NUMBER\"\n")) << bad.out;
    // No Make has run yet, so the folder named there holds no zone and query exits 1.
    const Outcome noZone = Tool({"query", Path("nothing"), "vale"});
    EXPECT_EQ(noZone.status, 1);
    Make();
    const Outcome unreadable = Tool({"query", root.string(), "vale"}, "height 1 2\nfly away\n");
    EXPECT_EQ(unreadable.status, 2);
    EXPECT_TRUE(Has(unreadable.err, "line 2: cannot read \"fly away\"")) << unreadable.err;
    EXPECT_EQ(std::count(unreadable.out.begin(), unreadable.out.end(), '\n'), 1);
}

}  // namespace

namespace {

// Rooms joined by a door: the route from the left room to the right one through (2, 2).
const char* kRooms =
    "side 5 cell 10\n"
    ".....\n"
    "..#..\n"
    ".....\n"
    "..#..\n"
    "..#..\n";

TEST_F(ZoneTool, PathAnswersOneSearchOrCommandsFromInput) {
    std::ofstream(root / "rooms.grid") << kRooms;
    // From (4, 0) to (4, 4) through the door at (2, 2).
    const Outcome one = Tool({"path", Path("rooms.grid"), "5", "5", "45", "5"});
    ASSERT_EQ(one.status, 0) << one.err;
    // rfind from position 0 only tests that the output starts with the result and waypoints lines.
    EXPECT_EQ(one.out.rfind("result 1\nwaypoints ", 0), 0u) << one.out;
    EXPECT_TRUE(Has(one.out, "point 5 0 5\n")) << one.out;
    EXPECT_TRUE(Has(one.out, "point 45 0 5\n")) << one.out;
    EXPECT_TRUE(Has(one.out, "\nsmooth ")) << one.out;
    const std::string commands =
        "direct 5 45 45 45 0\n"
        "direct 5 5 45 5 0 0\n"
        "find 5 5 45 5 4\n"
        "find 5 5 25 35 0\n"
        "find 5 5 45 5 0 abort-at 3\n"
        "find 5 5 45 5 0 timeout-at 2\n";
    // Each command prints a block whose first line is result; only those lines are collected
    // below, in command order.
    const Outcome many = Tool({"path", Path("rooms.grid")}, commands);
    ASSERT_EQ(many.status, 0) << many.err;
    std::istringstream in(many.out);
    std::vector<std::string> results;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("result ", 0) == 0) results.push_back(line);
    EXPECT_EQ(results, (std::vector<std::string>{"result 1", "result 0", "result 1", "result 0", "result 0", "result 0"})) << many.out;
    // abort-at and timeout-at end their searches with result 0, and each logs its own line.
    EXPECT_TRUE(Has(many.out, "log \"====== Path Find Force Abort ======\"")) << many.out;
    EXPECT_TRUE(Has(many.out, "log \"====== Path Find Time Over ======\"")) << many.out;
}

// Unlike dump-zone, a grid file that is not there exits 2 here.
TEST_F(ZoneTool, PathRefusesGridsAndLinesItCannotRead) {
    std::ofstream(root / "bad.grid") << "side 2 cell 4\n..\n.x\n";
    std::ofstream(root / "rooms.grid") << kRooms;
    EXPECT_EQ(Tool({"path", Path("none.grid")}).status, 2) << "a grid file that cannot be read";
    const Outcome bad = Tool({"path", Path("bad.grid")});
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(Has(bad.err, "line 3: unknown cell 'x'")) << bad.err;
    // A find without its goal's z, an unknown command, an abort-at of 0 and a coordinate that is
    // not a number each make the run exit 2.
    for (const char* line : {"find 5 5 45\n", "walk 1 2 3 4 0\n", "find 5 5 45 5 0 abort-at 0\n", "direct a 5 45 5 0\n"})
        EXPECT_EQ(Tool({"path", Path("rooms.grid")}, line).status, 2) << line;
    // On the command line a missing or non-number coordinate is a usage error, 3.
    EXPECT_EQ(Tool({"path", Path("rooms.grid"), "5", "5", "45"}).status, 3);
    EXPECT_EQ(Tool({"path", Path("rooms.grid"), "5", "5", "x", "5"}).status, 3);
}

// The input sets the window, detail, budget and camera once; each frame line then prints a block
// that starts with frame and its count.
TEST_F(ZoneTool, FramePrintsTheWindowAndTheTessellation) {
    Make();
    const std::string commands =
        "window 3\n"
        "detail 1\n"
        "budget 0\n"
        "camera 5 40 35 5 0 35\n"
        "frame\n"
        "frame\n";
    const Outcome r = Tool({"frame", root.string(), "vale"}, commands);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("frame 1\nwindow ", 0), 0u) << r.out;
    EXPECT_TRUE(Has(r.out, "\nframe 2\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "\ntriangles ")) << r.out;
    EXPECT_TRUE(Has(r.out, "\nrefresh 0\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "\npatch 0 0 ")) << r.out;
    // A camera needs more than two numbers; the bad line makes the run exit 2.
    EXPECT_EQ(Tool({"frame", root.string(), "vale"}, "camera 1 2\n").status, 2);
}

}  // namespace

// By default make also writes the movement, town, grass mask and sound archives; --no-masks and
// --no-sounds leave them out.
TEST_F(ZoneTool, MasksAndSoundsAreWrittenDumpedAndLoadedByQueries) {
    Make();
    for (const char* archive : {"Mask.mvd", "TownMask.mvd", "GrassMask.mvd", "EnvSound.mvd"})
        EXPECT_TRUE(fs::exists(root / archive)) << archive;
    // dump-mask takes the mask kind, the file, then width and height; for this movement mask each
    // row prints one two-digit hex value per cell, 8 cells a row and 8 x 8 = 64 in all.
    const Outcome move = Tool({"dump-mask", "move", "--archive", Path("Mask.mvd"), "day/vale.msk", "8", "8"});
    ASSERT_EQ(move.status, 0) << move.err;
    // The bridge row, the wall across the middle column and its door.
    EXPECT_TRUE(Has(move.out, "size 64\nrow 0 0101010101010101\nrow 1 0101010101010101\n"
                              "row 2 0303030305030303\nrow 3 0101010105010101\nrow 4 0101010106010101\n"))
        << move.out;
    const Outcome grass = Tool({"dump-mask", "grass", "--archive", Path("GrassMask.mvd"), "day/vale.gmk", "8", "8"});
    ASSERT_EQ(grass.status, 0) << grass.err;
    EXPECT_TRUE(Has(grass.out, "size 512\nrow 0 0100000000000000")) << grass.out;
    // A short file: the cells it lacks are zero.
    Write("short.msk", {1, 0, 0, 0, 7, 7});
    // Size 8 is 4 by 2 cells, printed as two rows of four values.
    const Outcome cut = Tool({"dump-mask", "town", Path("short.msk"), "4", "2"});
    EXPECT_EQ(cut.out, "size 8\nrow 0 07070000\nrow 1 00000000\n");
    // An unknown mask kind and a width of 0 are usage errors.
    EXPECT_EQ(Tool({"dump-mask", "wide", Path("short.msk"), "4", "2"}).status, 3);
    EXPECT_EQ(Tool({"dump-mask", "move", Path("short.msk"), "0", "2"}).status, 3);

    const Outcome sounds = Tool({"dump-sounds", "--archive", Path("EnvSound.mvd"), "day/vale.esd", "2", "2"});
    ASSERT_EQ(sounds.status, 0) << sounds.err;
    // 8 lines are expected for the 2 by 2 zone made above.
    EXPECT_EQ(std::count(sounds.out.begin(), sounds.out.end(), '\n'), 8) << sounds.out;
    EXPECT_TRUE(Has(sounds.out, "sound 0 1 \"snd_0_0_0\" \"wind.wav\" 5 "));
    EXPECT_TRUE(Has(sounds.out, "sound 3 8 \"snd_1_1_1\" \"birds.wav\" "));
    EXPECT_TRUE(Has(sounds.out, " 50 400 \"ambient\" \"\" \"\" 1 1 100 0 1 0\n")) << sounds.out;

    // The queries answer from the zone's movement and town masks; without them from the
    // patch files.
    const std::string commands = "mask 4 4\nmask 2 0\nmask 3 4\n";
    // The same three mask queries answer 6, 3 and 5 from the mask archives, and 1, 1 and 2 from
    // the patch files with --no-masks.
    const Outcome masked = Tool({"query", root.string(), "vale"}, commands);
    ASSERT_EQ(masked.status, 0) << masked.err;
    EXPECT_EQ(masked.out, "6\n3\n5\n");
    const Outcome plain = Tool({"query", "--no-masks", root.string(), "vale"}, commands);
    EXPECT_EQ(plain.out, "1\n1\n2\n");

    // A fresh folder, so the exists checks below cannot see the archives of the first make.
    fs::remove_all(root);
    fs::create_directories(root);
    ASSERT_EQ(Tool({"make", "--rows", "1", "--cols", "1", "--cells", "4", "--no-masks", "--no-sounds", "vale",
                    root.string()})
                  .status,
              0);
    EXPECT_FALSE(fs::exists(root / "Mask.mvd"));
    EXPECT_FALSE(fs::exists(root / "EnvSound.mvd"));
}

namespace {

// A plain TEST: the water command only prints, so no folder is needed.
TEST(ZoneToolWater, PoolsAndSeasArePrintedInCreationOrder) {
    // 2 x 2 patches of 4 cells of 10 units: the zone is 80 wide.
    const Outcome pools = Tool({"water", "--zone", "4,10,2,2", "--sea-level", "3", "--box", "5,0,5,20,10,20,7", "--box",
                                "0,0,0,9,9,9,1", "--box", "30,0,30,40,10,40,8"});
    ASSERT_EQ(pools.status, 0) << pools.err;
    // Pools are printed as simple water first, then as lakes, numbered 00, 01 in the order given;
    // the simple box starts at the height and is 20 tall, so 7 gives 7 to 27 and 8 gives 8 to 28,
    // while the lake keeps the given y range.
    EXPECT_EQ(pools.out,
              "simple name=\"SimPleWater_00\" box=5,7,5,20,27,20 height=7\n"
              "simple name=\"SimPleWater_01\" box=30,8,30,40,28,40 height=8\n"
              "lake name=\"LakeWater_00\" box=5,0,5,20,10,20 height=7\n"
              "lake name=\"LakeWater_01\" box=30,0,30,40,10,40 height=8\n");

    const Outcome sea = Tool({"water", "--zone", "4,10,2,2", "--sea-level", "3", "--box", "-1,0,-1,81,10,81,5"});
    ASSERT_EQ(sea.status, 0) << sea.err;
    // A box reaching past the 80-wide zone on every side is a sea: its box runs from the sea level
    // 3 to 23, and the simple and lake sea lines follow.
    EXPECT_TRUE(Has(sea.out, "sea box=-1,3,-1,81,23,81 height=5\n")) << sea.out;
    EXPECT_TRUE(Has(sea.out, "simple name=\"SimpleSea_00_0\" box=-1,5,-1,319,25,319 height=5\n")) << sea.out;
    EXPECT_TRUE(Has(sea.out, "lake name=\"LakeSea_00_0\"")) << sea.out;

    // A NaN coordinate and a box with too many tiles a side are refused with one log line each,
    // and the run still exits 0.
    const Outcome refused = Tool({"water", "--zone", "4,10,2,2", "--sea-level", "0", "--box", "nan,0,5,9,9,9,1",
                                  "--box", "-1e9,0,-1e9,1e9,10,1e9,5"});
    ASSERT_EQ(refused.status, 0) << refused.err;
    EXPECT_EQ(refused.out,
              "log \"[QelTerrainSceneMgr::AddWater] water box refused: not finite\"\n"
              "log \"[QelTerrainSceneMgr::CreateSea] sea box refused: more than 1024 tiles a side\"\n");

    // A missing --zone, a zone of three numbers, a box of three, a zone starting with 0 and --box
    // without a value are usage errors.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"water", "--sea-level", "0"}, {"water", "--zone", "4,10,2", "--sea-level", "0"},
          {"water", "--zone", "4,10,2,2", "--sea-level", "0", "--box", "1,2,3"},
          {"water", "--zone", "0,10,2,2", "--sea-level", "0"}, {"water", "--zone", "4,10,2,2", "--sea-level", "0", "--box"}})
        EXPECT_EQ(Tool(args).status, 3) << ::testing::PrintToString(args);
}

// HitRecordFile(count, records) writes a 4-byte head and 26 bytes per record, as the size check
// shows; record multitarget prints one line per record.
TEST_F(ZoneTool, RecordMultitargetPrintsOneLinePerRecord) {
    QelHitRecord a;
    a.target = 7;
    a.health = 90;
    a.damage = 10;
    a.flags = 0x81;
    a.extra = 3;
    a.result = 2;
    a.removal = 1;
    QelHitRecord b;
    b.target = 0xFFFFFFFF;
    b.deathFade = 1;
    const std::string both = zonetool::HitRecordFile(2, {a, b});
    ASSERT_EQ(both.size(), 4u + 2u * 26u);
    Write("two", std::vector<uint8_t>(both.begin(), both.end()));
    Outcome r = Tool({"record", "multitarget", Path("two")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "target=7 health=90 damage=10 flags=0x81 extra=3 total=13 result=2 removal=1 deathfade=0\n"
              "target=4294967295 health=0 damage=0 flags=0x00 extra=0 total=0 result=0 removal=0 deathfade=1\n");
    // A count the file does not hold: the records there, then exit 2 with one line.
    const std::string cut = zonetool::HitRecordFile(3, {a, b}) + std::string(25, '\0');
    Write("cut", std::vector<uint8_t>(cut.begin(), cut.end()));
    r = Tool({"record", "multitarget", Path("cut")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // A missing file exits 1; no kind, an unknown kind or no file exits 3.
    EXPECT_EQ(Tool({"record", "multitarget", Path("missing")}).status, 1);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"record"},
                                                 {"record", "hits", Path("two")},
                                                 {"record", "multitarget"}})
        EXPECT_EQ(Tool(args).status, 3) << args.size();

    // Random counts, cut files and flipped bits: every run ends with 0 or 2 and a line per
    // whole record.
    uint32_t seed = 12345;
    // A fixed-seed generator in 32-bit unsigned arithmetic, so the 300 runs are the same each time
    // and wrap instead of overflowing.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int run = 0; run < 300; ++run) {
        // 0 to 5 records with random targets, a claimed count of 0 to 7, half the files cut to a
        // random length, and up to 3 flipped bits.
        std::vector<QelHitRecord> records(next() % 6);
        for (QelHitRecord& h : records) h.target = next();
        std::string file = zonetool::HitRecordFile(next() % 8, records);
        if (next() % 2) file.resize(next() % (file.size() + 1));
        // The empty check keeps the modulo from dividing by zero after a cut to length 0.
        for (int flip = 0; flip < 3 && !file.empty(); ++flip) file[next() % file.size()] ^= char(1u << (next() % 8));
        Write("fuzz", std::vector<uint8_t>(file.begin(), file.end()));
        r = Tool({"record", "multitarget", Path("fuzz")});
        EXPECT_TRUE(r.status == 0 || r.status == 2) << run;
        // Output lines times 26 may not exceed the file size: no line is printed for a record not
        // wholly in the file.
        EXPECT_LE(size_t(std::count(r.out.begin(), r.out.end(), '\n')) * 26, file.size()) << run;
    }
}

}  // namespace
