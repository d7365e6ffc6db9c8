/*
 * Tests geomcheck through geomcheck::Run, which reads one operation per line from an input stream
 * and writes one answer line per input line. It also covers the command-line wrapper
 * RunGeomCheckTool. A line that cannot be read is answered with "error" and the run goes on,
 * ending with kExitUnreadLine instead of kExitOk. Each case pairs an input line with its
 * hand-worked answer.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "geomcheck/GeomCheck.h"

namespace {

// Each case worked out by hand; boxes are "C A0 A1 A2 E".
struct Case {
    // The operation word and its numbers, without the newline.
    const char* line;
    const char* answer;
};

TEST(GeomCheck, AnswersEachLineInOrder) {
    // An aabb box is a flag followed by its minimum and maximum corners, and a flag of 1 leaves
    // that box out of the merge. For example, merging 0 1 2 3 4 5 6 with 0 -1 3 3 2 9 5 takes the
    // smaller minimums (-1 2 3) and the larger maximums (4 9 6). In obb-ray, a start inside the
    // box with direction (0,0,2) reports 0.5, because the exit at z=1 is measured in lengths of
    // the direction vector.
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
    // All cases run through a single Run, so the answers must come back in input order, one line
    // per line.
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
    // Compares line by line so that a mismatch names the input line that caused it.
    for (const Case& c : cases) {
        std::getline(got, g);
        std::getline(want, w);
        EXPECT_EQ(g, w) << c.line;
    }
}

// The frame effects' cases: the HDR targets and samples, the post-process blend alpha and
// the preview targets.
TEST(GeomCheck, AnswersTheFrameEffectCases) {
    const Case cases[] = {
        {"hdr-sizes 1366 768", "1360 768 340 192 342 194 172 98 340 192"},
        {"hdr-sizes 1024 768", "1024 768 256 192 258 194 130 98 256 192"},
        {"hdr-samples downscale2x2 10 10",
         "-0.0500000007 -0.0500000007 0.0500000007 -0.0500000007 -0.0500000007 0.0500000007 0.0500000007 0.0500000007"},
        {"post-alpha start 100", "none"},
        {"post-alpha on 0", "225"},
        {"post-alpha on 22500", "225"},
        {"post-alpha on 25500", "255"},
        {"post-alpha on 40000", "255"},
        {"post-alpha fade 0", "225"},
        {"post-alpha fade 400", "112"},
        {"post-alpha fade 800", "none"},
        {"rtt-preview 3", "Preview 7 0x3F06C8B4"},
        {"rtt-preview 4", "ShopPreview 8 0x3F0EB66B"},
        {"rtt-preview 7", "OtherPetPreview 11 0x3F800000"},
        {"rtt-preview 8", "none"},
        // The eye at the origin looking along +z, the sun straight down, the focus 50 ahead.
        {"psm-classify 0 0 0 0 0 1 0.785398 1 1 300 0 -1 0 0 0 50 -1 -1 49 1 1 51 1", "1"},
        {"psm-classify 0 0 0 0 0 1 0.785398 1 1 300 0 -1 0 0 0 50 -1 -1 399 1 1 401 1", "0"},
        {"psm-classify 0 0 0 0 0 1 0.785398 1 1 300 0 -1 0 0 0 50 -1 79 59 1 81 61 1", "3"},
        {"psm-classify 0 0 0 0 0 1 0.785398 1 1 300 0 -1 0 0 0 50 -1 79 59 1 81 61 0", "0"},
        {"psm-viewproj 0 20 -40 0 0 0 0.785398 1.333 1 300 0.3 -1 0.2 1 1 0 1 -5 0 -5 5 0 5", "none"},
    };
    // Each case gets its own stream, so its output must be exactly one line.
    for (const Case& c : cases) {
        std::istringstream in(std::string(c.line) + "\n");
        std::ostringstream out;
        EXPECT_EQ(geomcheck::Run(in, out), geomcheck::kExitOk) << c.line;
        EXPECT_EQ(out.str(), std::string(c.answer) + "\n") << c.line;
    }
    // The bloom's 15 offsets then 15 weights; a star pass's 8 offsets then 8 weights.
    std::istringstream in("hdr-samples bloom 64\nhdr-star 11 64 64 0 0\npost-alpha sideways 1\nhdr-samples bloom\n"
                          "hdr-star 2 64 64 0 0\n");
    std::ostringstream out;
    EXPECT_EQ(geomcheck::Run(in, out), geomcheck::kExitUnreadLine);
    std::istringstream lines(out.str());
    std::string bloom, star, rest;
    std::getline(lines, bloom);
    std::getline(lines, star);
    // A '\0' delimiter reads everything that is left into rest.
    std::getline(lines, rest, '\0');
    auto count = [](const std::string& s) {
        std::istringstream words(s);
        std::string w;
        size_t n = 0;
        while (words >> w) ++n;
        return n;
    };
    EXPECT_EQ(count(bloom), 15u + 15u * 4u);
    // The bloom offsets begin at 0 and then 0.015625, which is 1/64 for the size 64.
    EXPECT_EQ(bloom.rfind("0 0.015625 ", 0), 0u) << bloom;
    EXPECT_EQ(count(star), 8u * 2u + 8u * 4u);
    EXPECT_EQ(rest, "error\nerror\nerror\n") << "an unknown word, a missing size, a glare without a star";
    // One caster over a ground receiver: near, far, cos gamma and two matrices of 16.
    std::istringstream shadow("psm-viewproj 0 20 -40 0 0 0 0.785398 1.333 1 300 0.3 -1 0.2 1 1 1 -1 0 -1 1 2 1 1 -5 0 -5 5 0 5\n");
    std::ostringstream matrices;
    EXPECT_EQ(geomcheck::Run(shadow, matrices), geomcheck::kExitOk);
    EXPECT_EQ(count(matrices.str()), 3u + 32u) << matrices.str();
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
    // Each bad line, the empty one included, gets "error". The CR before the final LF does not
    // stop the last line from answering 1 1 0.
    EXPECT_EQ(out.str(), "error\nerror\nerror\nerror\nerror\nerror\n1 1 0\n");
}

TEST(GeomCheck, TheCommandLineTakesOnlyHelp) {
    std::istringstream in("aabb-corner 0 0 0 1 1 1 0\n");
    std::ostringstream out, err;
    // --help prints the usage to the output stream and exits 0.
    EXPECT_EQ(geomcheck::RunGeomCheckTool({"--help"}, in, out, err), geomcheck::kExitOk);
    EXPECT_EQ(out.str().rfind("usage: geomcheck", 0), 0u);
    std::ostringstream out2, err2;
    // An extra argument prints the usage to the error stream only.
    EXPECT_EQ(geomcheck::RunGeomCheckTool({"extra"}, in, out2, err2), geomcheck::kExitUsage);
    EXPECT_TRUE(out2.str().empty());
    EXPECT_EQ(err2.str().rfind("usage: geomcheck", 0), 0u);
    std::ostringstream out3, err3;
    // The two earlier calls did not read from in, so the empty argument list still finds the
    // corner line and answers it.
    EXPECT_EQ(geomcheck::RunGeomCheckTool({}, in, out3, err3), geomcheck::kExitOk);
    EXPECT_EQ(out3.str(), "0 0 0\n");
}

}  // namespace
