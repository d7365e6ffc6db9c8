#include <gtest/gtest.h>

#include <sstream>

#include "geomcheck/GeomCheck.h"

namespace {

// Each case worked out by hand; boxes are "C A0 A1 A2 E".
struct Case {
    const char* line;
    const char* answer;
};

TEST(GeomCheck, AnswersEachLineInOrder) {
    const Case cases[] = {
        {"aabb-merge 1 0 0 0 0 0 0 0 1 2 3 4 5 6", "0 1 2 3 4 5 6"},
        {"aabb-merge 0 1 2 3 4 5 6 1 -9 -9 -9 9 9 9", "0 1 2 3 4 5 6"},
        {"aabb-merge 0 1 2 3 4 5 6 0 -1 3 3 2 9 5", "0 -1 2 3 4 9 6"},
        {"aabb-merge 1 0 0 0 0 0 0 1 1 1 1 2 2 2", "1 0 0 0 0 0 0"},
        {"aabb-corner 1 2 3 4 5 6 1", "1 5 3"},
        {"aabb-corner 1 2 3 4 5 6 7", "4 2 6"},
        {"aabb-corner 1 2 3 4 5 6 4", "4 5 6"},
        {"obb-ray 0 0 0 1 0 0 0 1 0 0 0 1 1 1 1 -5 0 0 1 0 0", "1 4"},
        {"obb-ray 0 0 0 1 0 0 0 1 0 0 0 1 1 1 1 0 0 0 0 0 2", "1 0.5"},
        {"obb-ray 0 0 0 1 0 0 0 1 0 0 0 1 1 1 1 -5 2 0 1 0 0", "0"},
        {"obb-ray 10 0 0 1 0 0 0 1 0 0 0 1 2 1 1 0 0 0 1 0 0", "1 8"},
        {"obb-testray 0 0 0 1 0 0 0 1 0 0 0 1 1 1 1 -5 0 0 1 0 0", "1"},
        {"obb-testray 0 0 0 1 0 0 0 1 0 0 0 1 1 1 1 5 0 0 1 0 0", "0"},
        {"obb-intersect 0 0 0 1 0 0 0 1 0 0 0 1 1 1 1 0 0 0 1 0 0 0 1 0 0 0 1 1 1 1", "1"},
        {"obb-intersect 0 0 0 1 0 0 0 1 0 0 0 1 1 1 1 2.5 0 0 1 0 0 0 1 0 0 0 1 1 1 1", "0"},
        {"ray-boxes 0 0 0 1 0 0 0", "0"},
        {"ray-boxes 0 0 0 1 0 0 2 20 0 0 1 0 0 0 1 0 0 0 1 1 1 1 5 0 0 1 0 0 0 1 0 0 0 1 1 1 1", "1 19"},
        {"ray-boxes 0 0 0 1 0 0 1 0 5 0 1 0 0 0 1 0 0 0 1 1 1 1", "0"},
        {"cull-aabb 0 0 0 0 0 10 1.333 -1 -1 -5 1 1 -3", "0"},
        {"cull-aabb 0 0 0 0 0 10 1.333 -1 -1 50 1 1 52", "1"},
        {"cull-aabb 0 0 0 0 0 10 1.333 -30 -1 50 -25 1 52", "2"},
        {"light-range 50 0 60 0 0", "0"},
        {"light-range 50 15 60 0 0", "1"},
        {"light-range 50 15 0 0 60", "1"},
        {"tri-tri -4 -1 2 -4 1 2 20 -1 2 0 0 0 0 0 10 10 0 0", "1 0 8 0 2 0 0 2"},
        {"tri-tri 0 0 0 0 0 10 10 0 0 0 0 0 0 0 10 10 0 0", "1 1"},
        {"tri-tri 0 1 0 0 1 10 10 1 0 0 0 0 0 0 10 10 0 0", "0"},
    };
    std::string input, expected;
    for (const Case& c : cases) {
        input += std::string(c.line) + "\n";
        expected += std::string(c.answer) + "\n";
    }
    std::istringstream in(input);
    std::ostringstream out;
    EXPECT_EQ(geomcheck::Run(in, out), geomcheck::kExitOk);
    std::istringstream got(out.str()), want(expected);
    std::string g, w;
    for (const Case& c : cases) {
        std::getline(got, g);
        std::getline(want, w);
        EXPECT_EQ(g, w) << c.line;
    }
}

TEST(GeomCheck, ALineItCannotReadIsAnErrorAndTheRestGoesOn) {
    // A number short, an unknown operation, a corner past 7, a word for a number, a triangle
    // pair short of points, an empty line, and a good line ended by CR LF.
    const char* const input =
        "obb-ray 0 0 0 1 0 0 0 1 0 0 0 1 1 1 1 -5 0 0 1 0\n"
        "unknown 1 2 3\n"
        "aabb-corner 1 2 3 4 5 6 8\n"
        "aabb-corner 1 2 3 4 5 x 1\n"
        "tri-tri 0 0 0 1 1 1 2 2 2\n"
        "\n"
        "aabb-corner 0 0 0 1 1 1 2\r\n";
    std::istringstream in(input);
    std::ostringstream out;
    EXPECT_EQ(geomcheck::Run(in, out), geomcheck::kExitUnreadLine);
    EXPECT_EQ(out.str(), "error\nerror\nerror\nerror\nerror\nerror\n1 1 0\n");
}

TEST(GeomCheck, TheCommandLineTakesOnlyHelp) {
    std::istringstream in("aabb-corner 0 0 0 1 1 1 0\n");
    std::ostringstream out, err;
    EXPECT_EQ(geomcheck::RunGeomCheckTool({"--help"}, in, out, err), geomcheck::kExitOk);
    EXPECT_EQ(out.str().rfind("usage: geomcheck", 0), 0u);
    std::ostringstream out2, err2;
    EXPECT_EQ(geomcheck::RunGeomCheckTool({"extra"}, in, out2, err2), geomcheck::kExitUsage);
    EXPECT_TRUE(out2.str().empty());
    EXPECT_EQ(err2.str().rfind("usage: geomcheck", 0), 0u);
    std::ostringstream out3, err3;
    EXPECT_EQ(geomcheck::RunGeomCheckTool({}, in, out3, err3), geomcheck::kExitOk);
    EXPECT_EQ(out3.str(), "0 0 0\n");
}

}  // namespace
