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
    for (const Case& c : cases) {
        std::string out, err;
        ASSERT_TRUE(rqtool::RouteScene(c.scene, &out, &err)) << c.scene << "\n" << err;
        EXPECT_EQ(out, c.route) << c.scene;
    }
}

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

TEST(RqTool, TheCommandLine) {
    fstest::TempDir dir;
    {
        std::ofstream good(dir.Native("good.scene"));
        good << "entity type=2\nsub\n";
        std::ofstream bad(dir.Native("bad.scene"));
        bad << "entity type=2\nsub nothing\n";
    }
    std::string usage;
    rqtool::RunRqTool({"--help"}, usage, usage);
    ASSERT_EQ(usage.rfind("usage: rqtool route FILE\n", 0), 0u);
    EXPECT_NE(usage.find("exit codes: 0 done, 1"), std::string::npos);
    struct Run {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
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
        {{"--help"}, rqtool::kExitOk, usage, ""},
        {{}, rqtool::kExitUsage, "", usage},
        {{"list", "x"}, rqtool::kExitUsage, "", usage},
    };
    for (const Run& r : runs) {
        std::string out, err;
        EXPECT_EQ(rqtool::RunRqTool(r.args, out, err), r.status) << (r.args.empty() ? "" : r.args[0]);
        EXPECT_EQ(out, r.out);
        EXPECT_EQ(err, r.err);
    }
}

}  // namespace
