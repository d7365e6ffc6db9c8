// rqtool: the routes of a scene description, its malformed lines and its command line.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/fs/FsTestSupport.h"
#include "rqtool/RqTool.h"

namespace {

struct Case {
    const char* scene;  // declarations of one entity (and the settings before it)
    const char* route;  // the lines it prints
};

// Each routed piece prints as entity.sub, counted from 1, then its group, shader and pass, and a
// piece that is not queued prints none. Entities of types 8, 15 and 1 with no sub-meshes print the
// entity number and a list name.
TEST(RqTool, PrintsWhereEachPieceWent) {
    // Each answer follows from the queue's rules: the group by the order of the tests (glow,
    // transparent, bump, effect, solid), shader 3 (+ link group when skinned, 20 for glow) and
    // the pass of the shader model.
    const Case cases[] = {
        {"entity type=2\nsub\nsub link=2 container=1", "1.1 Solid 0 0 shader 3 pass 1\n1.2 Solid 2 1 shader 3 pass 1\n"},
        {"entity type=2 skinned=1\nsub link=2", "1.1 Solid 2 1 shader 5 pass 1\n"},
        {"entity type=2 transparent=1 alpha=128 skinned=1\nsub link=1\nsub link=1 glow=1",
         "1.1 Transparent shader 4 pass 1\n1.2 Glow shader 20 pass 1\n"},
        {"entity type=2 transparent=1 alpha=0\nsub", "1.1 none\n"},
        {"entity type=2 reserved=14\nsub", "1.1 none\n"},
        {"set alphasort=0\nentity type=2\nsub matalpha=1", "1.1 Solid 0 0 shader 3 pass 1\n"},
        {"entity type=2\nsub matalpha=1", "1.1 Transparent shader 3 pass 1\n"},
        {"entity type=2\nsub bump=1 fx=1", "1.1 Bump 0 shader 3 pass 1\n"},
        {"entity type=2 skinned=1\nsub fx=1 container=1 link=3", "1.1 FxGpu 3 1 shader 6 pass 1\n"},
        {"set model=2 mixmap=1\nentity type=2\nsub mixa=1 mapblend=1\nsub mixb=1", "1.1 Solid 0 0 shader 3 pass 4\n"
                                                                                 "1.2 Solid 0 0 shader 3 pass 1\n"},
        {"set model=2\nentity type=2\nsub mixa=1", "1.1 Solid 0 0 shader 3 pass 1\n"},
        {"set model=2\nentity type=21\nsub link=4", "1.1 Solid 4 1 shader 3 pass 7\n"},
        {"entity type=21 skinned=1\nsub link=1 glow=1", "1.1 Solid 1 1 shader 20 pass 4\n"},
        {"entity type=19 skinned=1 want=1\nsub link=2", "1.1 Membrane 2 shader 5 pass 2\n"},
        {"set model=2\nentity type=19\nsub", "1.1 Membrane 0 shader 3 pass 5\n"},
        {"entity type=19 want=2\nsub", "1.1 none\n"},
        {"entity type=2 level=2 want=0 mask=3\nsub", "1.1 none\n"},
        {"entity type=2 level=2 want=1 mask=3\nsub", "1.1 Solid 0 0 shader 3 pass 1\n"},
        {"entity type=21 level=1 mask=2\nsub", "1.1 none\n"},
        {"entity type=21 level=2 mask=2\nsub", "1.1 Solid 0 0 shader 3 pass 4\n"},
        {"set enabled=0\nentity type=2\nsub", "1.1 none\n"},
        {"entity type=8", "1 world-text\n"},
        {"entity type=15", "1 particles\n"},
        {"entity type=1", "1 others\n"},
        {"set enabled=0\nentity type=8", "1 none\n"},
    };
    // RouteScene must accept every scene. Pairs differ in one key: a matalpha=1 sub routes
    // Transparent, but Solid when set alphasort=0 comes before it.
    for (const Case& c : cases) {
        std::string out, err;
        ASSERT_TRUE(rqtool::RouteScene(c.scene, &out, &err)) << c.scene << "\n" << err;
        EXPECT_EQ(out, c.route) << c.scene;
    }
}

// Comments, blank lines and indented comments are skipped, and each sub line attaches to the
// entity before it. The set model=2 placed between entities 1 and 3 reaches entity 3, whose type
// 19 then gets pass 5, as in the single-entity case with model=2. Entity 2 has no sub-mesh and
// prints "2 others".
TEST(RqTool, NumbersEntitiesInInputOrderAndKeepsSettingsForTheEntitiesThatFollow) {
    const char* scene =
        "# comment\n"
        "\n"
        "entity type=2\n"
        "sub\n"
        "set model=2\n"
        "   # indented comment\n"
        "entity type=5\n"
        "entity type=19\n"
        "sub\n"
        "sub link=1\n";
    std::string out, err;
    ASSERT_TRUE(rqtool::RouteScene(scene, &out, &err)) << err;
    EXPECT_EQ(out,
              "1.1 Solid 0 0 shader 3 pass 1\n"
              "2 others\n"
              "3.1 Membrane 0 shader 3 pass 5\n"
              "3.2 Membrane 1 shader 3 pass 5\n");
}

// Every malformed scene returns false with one error that names its line and has no trailing
// newline. Nothing is printed, even when earlier lines were fine, and a level past the integer
// range counts as not an integer.
TEST(RqTool, AMalformedLineIsNamedAndNothingIsPrinted) {
    struct Bad {
        const char* scene;
        const char* error;
    };
    const Bad cases[] = {
        {"entity type=2\nsub link=x", "line 2: the value of link is not an integer"},
        {"sub", "line 1: a sub-mesh before any entity"},
        {"entity type=16", "line 1: type 16 needs the shader manager's tables"},
        {"entity transparent=1", "line 1: an entity needs type=T"},
        {"entity type=8\nsub", "line 2: an entity of type 8 has no sub-meshes"},
        {"set model=4", "line 1: model=4 is out of range"},
        {"set colour=1", "line 1: unknown key \"colour\""},
        {"\n\nentity type=2 alpha\n", "line 3: \"alpha\" is not KEY=VALUE"},
        {"entity type=2\nsub glow=2", "line 2: glow=2 is out of range"},
        {"entity type=21 mask=1", "line 1: a scene node gives merged entities the mask 0, 2 or 3"},
        {"draw everything", "line 1: unknown declaration \"draw\""},
        {"entity type=2 alpha=256", "line 1: alpha=256 is out of range"},
        {"entity type=2 level=99999999999", "line 1: the value of level is not an integer"},
    };
    for (const Bad& c : cases) {
        std::string out, err;
        EXPECT_FALSE(rqtool::RouteScene(c.scene, &out, &err)) << c.scene;
        EXPECT_EQ(err, c.error) << c.scene;
        EXPECT_TRUE(out.empty()) << c.scene;
    }
}

// The route demo scene (scripts/demo.d/46-rqtool.scene) drawn through the cells.
const char kDemoScene[] =
    "entity type=2\nsub link=0\n"
    "entity type=2 skinned=1\nsub link=2\n"
    "entity type=2 transparent=1 alpha=128\nsub\nsub glow=1\n"
    "entity type=2\nsub bump=1\n"
    "entity type=2 skinned=1\nsub link=1 fx=1 container=1\n"
    "entity type=19 want=0\nsub\n"
    "entity type=2 level=3 want=0 mask=5\nsub\n"
    "set model=2 mixmap=1\n"
    "entity type=2\nsub mixa=1 mapblend=1\n"
    "entity type=21 skinned=1 level=1 mask=3\nsub link=4\n"
    "entity type=8\n"
    "entity type=15\n";

// Builds one expected draw line; every piece here draws 3 vertices as one primitive, and the
// texture defaults to 0. DrawLine("group=Solid0 cell=0", 1, 1) gives "draw group=Solid0 cell=0
// entity=1 sub=1 texture=0 vertices=3 primitives=1".
std::string DrawLine(const char* where, int entity, int sub, int texture = 0) {
    return std::string("draw ") + where + " entity=" + std::to_string(entity) + " sub=" + std::to_string(sub) +
           " texture=" + std::to_string(texture) + " vertices=3 primitives=1\n";
}

// DrawScene plays a scene through the cells and prints pass lines and one draw line per piece. The
// shaders flag chooses between the shader groups and the fixed lists FixedSolid, FixedFx and
// FixedAlpha.
TEST(RqTool, DrawsEachCellsPiecesInTheirOrderWithThePassSwitches) {
    const std::string solid = "group=Solid0 cell=0", fx = "group=FxGpu0 cell=0";
    struct DrawCase {
        const char* scene;
        bool shaders;
        std::string drawn;
    };
    // In the third case sub 1 (default pass 1) comes first, then sub 3 (pass 2), then sub 2 (pass
    // 3), although subs 1 and 2 share their face and texture.
    const DrawCase cases[] = {
        // The cells' groups in the queue's order (Solid, Bump, FxGpu by link group), each
        // cell's pieces by pass; the transparent pane, the glow, the membrane, the far copy
        // the node drops and the other lists are not the cells'.
        {kDemoScene, true,
         "pass group=Solid0 cell=0 pass=1\n" + DrawLine("group=Solid0 cell=0", 1, 1) +
             "pass group=Solid0 cell=0 pass=4\n" + DrawLine("group=Solid0 cell=0", 8, 1) +
             "pass group=Solid2 cell=1 pass=1\n" + DrawLine("group=Solid2 cell=1", 2, 1) +
             "pass group=Solid4 cell=1 pass=7\n" + DrawLine("group=Solid4 cell=1", 9, 1) +
             "pass group=Bump0 cell=0 pass=1\n" + DrawLine("group=Bump0 cell=0", 4, 1) +
             DrawLine("group=FxGpu1 cell=1", 5, 1)},
        // Without shaders the rigid meshes are the processor-skinned kind: the opaque list,
        // then the translucent one (the pane and its glowing rim).
        {kDemoScene, false,
         DrawLine("group=FixedSolid cell=0", 1, 1) + DrawLine("group=FixedSolid cell=0", 2, 1) +
             DrawLine("group=FixedSolid cell=0", 4, 1) + DrawLine("group=FixedSolid cell=0", 5, 1) +
             DrawLine("group=FixedSolid cell=0", 7, 1) + DrawLine("group=FixedSolid cell=0", 8, 1) +
             DrawLine("group=FixedAlpha cell=0", 3, 1) + DrawLine("group=FixedAlpha cell=0", 3, 2)},
        // Pass before texture before face set.
        {"entity type=2\nsub face=1 texture=2\nsub face=1 texture=2 pass=3\nsub pass=2 texture=1\n",
         true,
         "pass " + solid + " pass=1\n" + DrawLine(solid.c_str(), 1, 1, 2) + "pass " + solid + " pass=2\n" +
             DrawLine(solid.c_str(), 1, 3, 1) + "pass " + solid + " pass=3\n" + DrawLine(solid.c_str(), 1, 2, 2)},
        // Effect meshes in name order, a material alpha below 0.1 left out, overlay B's
        // pass 12 and overlay A's 11 without bones.
        {"entity type=16 name=b material=1,1,1,1\nsub\nentity type=16 name=a material=1,1,1,0.05\nsub\n"
         "entity type=16 name=c material=1,1,1,1\nsub overlay=b\nsub overlay=a\n",
         true,
         "pass " + fx + " pass=0\n" + DrawLine(fx.c_str(), 1, 1) + "pass " + fx + " pass=12\n" +
             DrawLine(fx.c_str(), 3, 1) + "pass " + fx + " pass=11\n" + DrawLine(fx.c_str(), 3, 2)},
        // A reduced pass: the solid piece with pass 0, the effect mesh not at all.
        {"set shadow=0\nentity type=2\nsub pass=3\nentity type=16 material=1,1,1,1\nsub\n", true,
         "pass " + solid + " pass=0\n" + DrawLine(solid.c_str(), 1, 1)},
        // Without shaders: the opaque list, the effect meshes' list, then the translucent list.
        {"entity type=16 material=1,0,0,1\nsub\nentity type=2 transparent=1 alpha=128\nsub\nentity type=2\nsub\n",
         false,
         DrawLine("group=FixedSolid cell=0", 3, 1) + DrawLine("group=FixedFx cell=0", 1, 1) +
             DrawLine("group=FixedAlpha cell=0", 2, 1)},
        // A hidden entity stays queued: the solid cell skips it, the effect cell and the
        // fixed cells draw it.
        {"entity type=2 hidden=1\nsub\nentity type=2\nsub\nentity type=16 hidden=1 material=1,1,1,1\nsub\n", true,
         "pass " + solid + " pass=1\n" + DrawLine(solid.c_str(), 2, 1) + "pass " + fx + " pass=0\n" +
             DrawLine(fx.c_str(), 3, 1)},
        {"entity type=2 hidden=1\nsub\nentity type=2\nsub\nentity type=16 hidden=1 material=1,1,1,1\nsub\n", false,
         DrawLine("group=FixedSolid cell=0", 1, 1) + DrawLine("group=FixedSolid cell=0", 2, 1) +
             DrawLine("group=FixedFx cell=0", 3, 1)},
    };
    // Each scene must draw, and the no-shader cases are marked in the failure label.
    for (const DrawCase& c : cases) {
        std::string out, err;
        ASSERT_TRUE(rqtool::DrawScene(c.scene, c.shaders, &out, &err)) << c.scene << "\n" << err;
        EXPECT_EQ(out, c.drawn) << c.scene << (c.shaders ? "" : " (no shaders)");
    }
}

// DrawScene checks the keys that only the cells use: overlay, material, name, shadow, face and
// hidden. It still refuses sub-meshes on type 8, as routing does, and out stays empty.
TEST(RqTool, DrawRefusesMalformedCellKeys) {
    struct Bad {
        const char* scene;
        const char* error;
    };
    const Bad cases[] = {
        {"entity type=2\nsub overlay=c", "line 2: overlay=c is not a or b"},
        {"entity type=16 material=1,1,1", "line 1: material=1,1,1 is not R,G,B,A"},
        {"entity type=16 material=1,1,1,1,1", "line 1: material=1,1,1,1,1 is not R,G,B,A"},
        {"entity type=2 name=", "line 1: an empty name"},
        {"set shadow=1", "line 1: shadow=1 is out of range"},
        {"entity type=2\nsub face=256", "line 2: face=256 is out of range"},
        {"entity type=2 hidden=2", "line 1: hidden=2 is out of range"},
        {"entity type=8\nsub", "line 2: an entity of type 8 has no sub-meshes"},
    };
    for (const Bad& c : cases) {
        std::string out, err;
        EXPECT_FALSE(rqtool::DrawScene(c.scene, true, &out, &err)) << c.scene;
        EXPECT_EQ(err, c.error) << c.scene;
        EXPECT_TRUE(out.empty()) << c.scene;
    }
}

// Runs the command line against a temporary folder holding one good scene and one bad scene, and
// checks status, out and err exactly for each run.
TEST(RqTool, TheCommandLine) {
    fstest::TempDir dir;
    {
        std::ofstream good(dir.Native("good.scene"));
        good << "entity type=2\nsub\n";
        std::ofstream bad(dir.Native("bad.scene"));
        bad << "entity type=2\nsub nothing\n";
    }
    std::string usage;
    // Passing one string as both out and err collects the help text whichever stream it goes to,
    // and that text then serves as the expected usage.
    rqtool::RunRqTool({"--help"}, usage, usage);
    // The usage starts with both command forms, with draw's --no-shader placed before FILE.
    ASSERT_EQ(usage.rfind("usage: rqtool route FILE\n       rqtool draw [--no-shader] FILE\n", 0), 0u);
    EXPECT_NE(usage.find("exit codes: 0 done, 1"), std::string::npos);
    struct Run {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
    // Read and parse failures print "rqtool: ", the file and then the reason, with kExitFailed.
    // --no-shader after FILE or on route, a missing file argument, no arguments and an unknown
    // command all print the usage text to err with kExitUsage.
    const Run runs[] = {
        {{"route", dir.NativeString("good.scene")}, rqtool::kExitOk, "1.1 Solid 0 0 shader 3 pass 1\n", ""},
        {{"route", dir.NativeString("bad.scene")},
         rqtool::kExitFailed,
         "",
         "rqtool: " + dir.NativeString("bad.scene") + ": line 2: \"nothing\" is not KEY=VALUE\n"},
        {{"route", dir.NativeString("missing.scene")},
         rqtool::kExitFailed,
         "",
         "rqtool: cannot read " + dir.NativeString("missing.scene") + ": no such file\n"},
        {{"route", dir.Root().string()},
         rqtool::kExitFailed,
         "",
         "rqtool: cannot read " + dir.Root().string() + ": a folder, not a file\n"},
        {{"draw", dir.NativeString("good.scene")},
         rqtool::kExitOk,
         "pass group=Solid0 cell=0 pass=1\ndraw group=Solid0 cell=0 entity=1 sub=1 texture=0 vertices=3 primitives=1\n",
         ""},
        {{"draw", "--no-shader", dir.NativeString("good.scene")},
         rqtool::kExitOk,
         "draw group=FixedSolid cell=0 entity=1 sub=1 texture=0 vertices=3 primitives=1\n",
         ""},
        {{"draw", dir.NativeString("bad.scene")},
         rqtool::kExitFailed,
         "",
         "rqtool: " + dir.NativeString("bad.scene") + ": line 2: \"nothing\" is not KEY=VALUE\n"},
        {{"draw", "--no-shader", dir.NativeString("missing.scene")},
         rqtool::kExitFailed,
         "",
         "rqtool: cannot read " + dir.NativeString("missing.scene") + ": no such file\n"},
        {{"draw", dir.NativeString("good.scene"), "--no-shader"}, rqtool::kExitUsage, "", usage},
        {{"draw"}, rqtool::kExitUsage, "", usage},
        {{"route", "--no-shader", dir.NativeString("good.scene")}, rqtool::kExitUsage, "", usage},
        {{"--help"}, rqtool::kExitOk, usage, ""},
        {{}, rqtool::kExitUsage, "", usage},
        {{"list", "x"}, rqtool::kExitUsage, "", usage},
    };
    // The first argument labels a failing run; the no-argument case is labelled empty.
    for (const Run& r : runs) {
        std::string out, err;
        EXPECT_EQ(rqtool::RunRqTool(r.args, out, err), r.status) << (r.args.empty() ? "" : r.args[0]);
        EXPECT_EQ(out, r.out);
        EXPECT_EQ(err, r.err);
    }
}

}  // namespace
