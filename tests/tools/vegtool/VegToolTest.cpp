/*
 * vegtool's ToolMain is driven in-process with standard output and standard error captured, inside
 * a scratch folder that SetUp and TearDown wipe. TearDown also resets the tree library's globals,
 * coordinate system and texture convention, so settings from one test do not carry into the next.
 * Tree files are made with srt-make and read back with srt-dump. Exit codes are checked: 0 when
 * done, 2 for a file or content failure, 3 for a bad command line. A scene script is compared with
 * stored expected output, and shaders are assembled or made and read back with shader-dump.
 */
#include "vegtool/VegTool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/render/D3DXShader.h"
#include "vegetation/coords/CCoordSys.h"
#include "vegetation/tree/CCore.h"
#include "vegtool/ShaderMake.h"

namespace {

namespace fs = std::filesystem;

class VegToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        fs::remove_all(m_dir);
        Dendra::CCore::ReleaseGlobals();
        Dendra::CCoordSys::SetCoordSys(0);
        Dendra::CCore::SetTextureConvention(false);
    }
    // Runs the tool in-process and answers its exit code; out receives what it printed.
    int Run(const std::vector<std::string>& args, std::string& out) {
        // Both streams must be captured before the call and collected after it. Otherwise the
        // tool's output would go to the test's own console.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int code = vegtool::ToolMain(args);
        out = testing::internal::GetCapturedStdout();
        m_err = testing::internal::GetCapturedStderr();
        return code;
    }
    std::string m_err;  // what the last Run wrote to standard error
    std::string Path(const char* name) const { return (m_dir / name).string(); }
    const fs::path m_dir = "vegtool_test_files";
};

// getline splits on '\n'. A trailing newline does not add an empty last entry.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(VegToolTest, MakeThenDump) {
    std::string out;
    // Both files use seed 4 and 3 materials. Only the byte order differs.
    ASSERT_EQ(Run({"srt-make", "--seed", "4", "--materials", "3", Path("little.srt")}, out), 0);
    ASSERT_EQ(Run({"srt-make", "--seed", "4", "--materials", "3", "--big-endian", Path("big.srt")}, out), 0);
    std::string little, big;
    ASSERT_EQ(Run({"srt-dump", Path("little.srt")}, little), 0);
    ASSERT_EQ(Run({"srt-dump", Path("big.srt")}, big), 0);
    // Everything after the first line of each dump must be identical.
    EXPECT_EQ(little.substr(little.find('\n')), big.substr(big.find('\n'))) << "both byte orders load alike";

    const std::vector<std::string> lines = Lines(little);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "loaded 1");
    EXPECT_EQ(lines[1],
              "message Warning: SRT & run-time coordinate systems do not match, will suffer an at-load conversion penalty");
    EXPECT_EQ(lines[2].rfind("extents ", 0), 0u);
    int materials = 0, branches = 0, cards = 0, strings = 0;
    for (const std::string& l : lines) {
        materials += l.rfind("material ", 0) == 0;
        branches += l.rfind("branches ", 0) == 0;
        cards += l.rfind("leaf-cards ", 0) == 0;
        strings += l.rfind("user-string ", 0) == 0;
    }
    EXPECT_EQ(materials, 3);
    EXPECT_EQ(branches, 2);
    EXPECT_EQ(cards, 2);
    EXPECT_EQ(strings, 5);

    // The same file in the run-time's own system and convention converts nothing.
    ASSERT_EQ(Run({"srt-make", "--seed", "4", "--coord-sys", "3", "--texture-convention", "1", "--no-wind",
                   Path("native.srt")},
                  out),
              0);
    ASSERT_EQ(Run({"srt-dump", Path("native.srt")}, out), 0);
    EXPECT_EQ(Lines(out)[1].rfind("extents ", 0), 0u) << "no warning";
}

TEST_F(VegToolTest, ExitCodes) {
    std::string out;
    EXPECT_EQ(Run({"--help"}, out), 0);
    EXPECT_NE(out.find("usage: vegtool srt-make"), std::string::npos) << "the usage goes to standard output";
    EXPECT_NE(out.find("exit codes: 0 done, 2 "), std::string::npos) << out;
    EXPECT_EQ(m_err, "");
    // An empty command line exits 3 and prints the usage on standard error, unlike --help, which
    // exits 0 and prints to standard output.
    EXPECT_EQ(Run({}, out), 3);
    EXPECT_NE(m_err.find("usage: vegtool"), std::string::npos) << "a bad command line gets the usage on standard error";
    EXPECT_EQ(Run({"srt-make"}, out), 3);
    // A non-numeric --coord-sys and the value 9 are both refused as bad command lines.
    EXPECT_EQ(Run({"srt-make", "--coord-sys", "x", Path("a.srt")}, out), 3);
    EXPECT_EQ(Run({"srt-dump", "--coord-sys", "9", Path("a.srt")}, out), 3);
    EXPECT_EQ(Run({"frobnicate"}, out), 3);
    // The command line is valid but the file is missing, so the exit code is 2, not 3.
    EXPECT_EQ(Run({"scene", Path("missing.txt")}, out), 2);
    EXPECT_EQ(m_err, "vegtool: " + Path("missing.txt") + ": no such file\n");
}

// A tree file that does not load still prints "loaded 0"; standard error names the file and
// why.
TEST_F(VegToolTest, ADumpThatFailsNamesTheFileAndTheCause) {
    {
        // The block closes both streams before the tool reads the files. empty.srt is left with
        // zero bytes.
        std::ofstream(Path("empty.srt"));
        std::ofstream(Path("text.srt")) << "a text file, not a tree";
    }
    fs::create_directories(m_dir / "folder.srt");
    struct Case {
        const char* name;
        const char* cause;
    };
    const Case cases[] = {
        {"missing.srt", "no such file"},
        {"empty.srt", "the file is empty"},
        {"folder.srt", "a folder, not a file"},
        {"text.srt", "not a tree file the library loads"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(Run({"srt-dump", Path(c.name)}, out), 2) << c.name;
        // at(0) makes an empty output fail the check instead of reading past the end.
        EXPECT_EQ(Lines(out).at(0), "loaded 0") << c.name;
        EXPECT_EQ(m_err, "vegtool: " + Path(c.name) + ": " + c.cause + "\n") << c.name;
    }
}

TEST_F(VegToolTest, SceneScriptGivesItsExpectedOutput) {
    // scene.txt and scene.expected are taken from the source folder beside this file, found
    // through __FILE__.
    const fs::path here = fs::path(__FILE__).parent_path();
    fs::copy_file(here / "scene.txt", m_dir / "scene.txt");
    std::string out;
    // The two trees are made first, with seeds 1 and 2, before the scene runs.
    ASSERT_EQ(Run({"srt-make", "--seed", "1", Path("oak.srt")}, out), 0);
    ASSERT_EQ(Run({"srt-make", "--seed", "2", Path("pine.srt")}, out), 0);
    ASSERT_EQ(Run({"scene", Path("scene.txt")}, out), 0);
    std::ifstream expected(here / "scene.expected");
    std::stringstream text;
    text << expected.rdbuf();
    EXPECT_EQ(out, text.str());
}

TEST_F(VegToolTest, SceneStopsAtABadLine) {
    // The second line, "frame sideways", does not parse, so the scene stops with exit code 2.
    std::ofstream(m_dir / "bad.txt") << "coord-sys 0\nframe sideways\n";
    std::string out;
    EXPECT_EQ(Run({"scene", Path("bad.txt")}, out), 2);
}

TEST_F(VegToolTest, ShaderDumpListsTheConstantTable) {
    const std::string source = "ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, c1\nmov oC0, r0\n";
    plat::d3dx::ShaderSymbol alpha, sampler;
    alpha.name = "g_fGlobalAlpha";
    // Register index 1 matches the c1 that the mul instruction reads.
    alpha.registerIndex = 1;
    sampler.name = "samDiffuse";
    sampler.registerSet = 3;
    sampler.registerIndex = 2;
    sampler.parameterClass = 4;
    sampler.parameterType = 12;
    plat::d3dx::Buffer* code = nullptr;
    ASSERT_EQ(plat::d3dx::AssembleShader(source.c_str(), uint32_t(source.size()), {alpha, sampler}, 0, &code, nullptr),
              plat::d3d::OK);
    const auto* bytes = static_cast<const char*>(code->GetBufferPointer());
    // The token bytes are copied out before Release frees the buffer.
    const std::string tokens(bytes, code->GetBufferSize());
    code->Release();
    std::ofstream(Path("BranchPixel_v2.fso"), std::ios::binary) << tokens;
    std::string out;
    ASSERT_EQ(Run({"shader-dump", Path("BranchPixel_v2.fso")}, out), 0) << m_err;
    // The token count is the byte count over 4. Each "constant" line gives name, kind, register
    // index and count.
    EXPECT_EQ(Lines(out), (std::vector<std::string>{"shader ps 2.0", "tokens " + std::to_string(tokens.size() / 4),
                                                    "constant g_fGlobalAlpha float4 1 1",
                                                    "constant samDiffuse sampler 2 1", "sampler samDiffuse 2"}));
    // Cut inside its instructions, the file is refused with the reason.
    std::ofstream(Path("cut.fso"), std::ios::binary) << tokens.substr(0, tokens.size() - 8);
    EXPECT_EQ(Run({"shader-dump", Path("cut.fso")}, out), 2);
    // shader-dump reports errors on standard output as "error PATH: ...", not on standard error as
    // srt-dump does.
    EXPECT_EQ(out.rfind("error " + Path("cut.fso") + ": ", 0), 0u) << out;
    EXPECT_EQ(Run({"shader-dump", Path("missing.fso")}, out), 2);
    EXPECT_EQ(out, "error " + Path("missing.fso") + ": no such file\n");
    EXPECT_EQ(Run({"shader-dump"}, out), 3);
}

// The project's shaders: both models by default, one with --model; every file reads back
// with its constant table, and every constant sits at one register in every file naming it.
TEST_F(VegToolTest, ShaderMakeWritesEveryEntryOfBothModelsWithOneRegisterPerConstant) {
    std::string out;
    // With no --model, both _v2 and _v3 are written for every entry.
    ASSERT_EQ(Run({"shader-make", m_dir.string()}, out), 0) << m_err;
    size_t files = 0;
    std::map<std::string, std::string> places;
    for (const std::string& entry : vegtool::VegetationShaderEntries())
        for (const char* model : {"_v2", "_v3"}) {
            const std::string name = entry + model + ".fso";
            ASSERT_TRUE(fs::exists(m_dir / name)) << name;
            ++files;
            ASSERT_EQ(Run({"shader-dump", Path(name.c_str())}, out), 0) << name << out;
            // The shader kind comes from "Pixel" in the entry name. model[2] is the digit in "_v2"
            // or "_v3".
            const bool pixel = entry.find("Pixel") != std::string::npos;
            EXPECT_EQ(out.rfind(std::string("shader ") + (pixel ? "ps " : "vs ") + (model[2] == '3' ? "3.0" : "2.0"), 0),
                      0u)
                << name << out;
            for (const std::string& line : Lines(out)) {
                if (line.rfind("constant ", 0) != 0) continue;
                // substr(9) skips "constant ". A line like "constant g_mModelViewProj float4 0 4"
                // gives the place "float4 0 4".
                std::istringstream words(line.substr(9));
                std::string constant, set, index, count;
                words >> constant >> set >> index >> count;
                const std::string place = set + " " + index + " " + count;
                // emplace keeps the first place seen for each kind and name. Every later file
                // naming that constant must report the same place, and vertex and pixel constants
                // are kept apart.
                auto [at, added] = places.emplace((pixel ? "ps " : "vs ") + constant, place);
                EXPECT_EQ(at->second, place) << constant << " in " << name;
            }
        }
    // The folder must hold exactly the files counted, so shader-make wrote nothing else.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), std::ptrdiff_t(files));
    EXPECT_EQ(places.at("vs g_mModelViewProj"), "float4 0 4");
    EXPECT_EQ(places.at("ps samDiffuse"), "sampler 0 1");

    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    // --model 2 writes one _v2 file per entry and no _v3 files.
    ASSERT_EQ(Run({"shader-make", "--model", "2", m_dir.string()}, out), 0) << m_err;
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()),
              std::ptrdiff_t(vegtool::VegetationShaderEntries().size()));
    EXPECT_TRUE(fs::exists(m_dir / "GrassPixel_v2.fso"));
    // Model 4 and a missing folder argument are bad command lines (3). A folder that does not
    // exist is a failure to write (2).
    EXPECT_EQ(Run({"shader-make", "--model", "4", m_dir.string()}, out), 3);
    EXPECT_EQ(Run({"shader-make"}, out), 3);
    EXPECT_EQ(Run({"shader-make", Path("no/such/folder")}, out), 2);
}

}  // namespace
