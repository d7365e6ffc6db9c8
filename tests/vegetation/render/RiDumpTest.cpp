// vegtool ri-dump: a generated tree's graphics on the recording device, printed the same on
// every run, with a texture found in the second search folder; and generated trees whose
// dumps are kept beside this file (in ridump/), so that a change in what the buffers hold
// shows as a changed line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "imagefixtures/ImageFixtures.h"
#include "platform/fs/FileSystem.h"
#include "vegetation/VegetationTest.h"
#include "vegtool/SrtGenerate.h"
#include "vegtool/SrtWriter.h"
#include "vegtool/VegTool.h"

namespace {

using vegtool::MakeLeafCardLod;
using vegtool::MakeTriangleLod;
using vegtool::SrtTree;

class RiDumpTest : public vegtest::VegetationTest {
protected:
    void SetUp() override {
        VegetationTest::SetUp();
        plat::CreateDirectories(u"vegetation_ridump_tests/trees/");
        plat::CreateDirectories(u"vegetation_ridump_tests/textures/");
    }
    void TearDown() override {
        for (const std::string& f : m_aFiles) std::remove(f.c_str());
        VegetationTest::TearDown();
    }
    void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        m_aFiles.push_back(path);
    }
    static std::pair<int, std::string> Run(const std::vector<std::string>& args) {
        testing::internal::CaptureStdout();
        const int rc = vegtool::ToolMain(args);
        return {rc, testing::internal::GetCapturedStdout()};
    }
    std::vector<std::string> m_aFiles;
};

TEST_F(RiDumpTest, AGeneratedTreeDumpsTheSameEveryTime) {
    vegtool::SrtGenerateOptions options;
    options.materials = 1;
    options.coordSys = 3;
    options.textureConvention = true;
    vegtool::SrtTree source = vegtool::GenerateTree(options);
    for (auto& m : source.materials)
        for (auto& l : m.layers) l.clear();
    source.materials[0].layers[0] = "bark.tga";
    Write("vegetation_ridump_tests/trees/oak.srt", vegtool::WriteSrt(source).bytes);
    plat::d3d::RgbaImage image;
    image.Resize(4, 4);
    Write("vegetation_ridump_tests/textures/bark.tga", fixtures::MakeTga32(image));

    const std::vector<std::string> args = {"ri-dump", "--search", "vegetation_ridump_tests/textures",
                                           "vegetation_ridump_tests/trees/oak.srt"};
    const auto first = Run(args);
    ASSERT_EQ(first.first, vegtool::EXIT_OK) << first.second;
    for (const char* line : {"graphics 1\n", "index-size branches 2\n", "billboard-cells 40\n", "billboard-max 40\n",
                             "texture 0 0 \"vegetation_ridump_tests/textures/bark.tga\"\n",
                             "  [material 0, tex layer 0] - [vegetation_ridump_tests/textures/bark.tga]\n"})
        EXPECT_NE(first.second.find(line), std::string::npos) << line << first.second;
    // The tree's own folder is tried first, and its miss reported.
    EXPECT_NE(first.second.find("message Failed to load texture [vegetation_ridump_tests/trees/bark.tga]\n"),
              std::string::npos)
        << first.second;
    const auto second = Run(args);
    EXPECT_EQ(second.second, first.second);
}

TEST_F(RiDumpTest, AMissingTreeOrABadLineFails) {
    EXPECT_EQ(Run({"ri-dump", "vegetation_ridump_tests/none.srt"}).first, vegtool::EXIT_FAILED);
    EXPECT_EQ(Run({"ri-dump"}).first, vegtool::EXIT_BAD_ARGUMENTS);
    EXPECT_EQ(Run({"ri-dump", "--cells", "x", "a.srt"}).first, vegtool::EXIT_BAD_ARGUMENTS);
}

// Every draw call of the LOD one index range in order, of the given material.
void Contiguous(vegtool::SrtTriangleLod& lod, int32_t material = 0) {
    int32_t start = 0;
    for (auto& dc : lod.drawCalls) {
        dc.material = material;
        dc.start = start;
        start += dc.count;
    }
}

// Two branch LODs of 30,000 and `second` vertices: the kind's indices are 16-bit up to 65,535
// vertices in all and 32-bit above.
SrtTree Branches(int32_t second) {
    SrtTree t;
    t.materials.resize(1);
    t.lods[vegtool::SRT_BRANCHES].push_back(MakeTriangleLod(1, 30000, {6}, false, false, true, true, 1));
    t.lods[vegtool::SRT_BRANCHES].push_back(MakeTriangleLod(2, second, {6, 9}, false, false, true, true, 1));
    for (auto& lod : t.lods[vegtool::SRT_BRANCHES]) Contiguous(lod);
    return t;
}

// Without wind data a frond LOD has no frond values and a leaf-mesh LOD no wind bytes: both
// pack zeros where those go.
SrtTree AbsentValues() {
    SrtTree t;
    t.materials.resize(1);
    t.hasWind = false;
    t.hasTangents = false;
    t.lods[vegtool::SRT_FRONDS].push_back(MakeTriangleLod(3, 4, {3}, false, true, false, false, 1));
    t.lods[vegtool::SRT_LEAF_MESHES].push_back(MakeTriangleLod(4, 4, {3}, false, false, false, false, 1));
    Contiguous(t.lods[vegtool::SRT_FRONDS][0]);
    Contiguous(t.lods[vegtool::SRT_LEAF_MESHES][0]);
    return t;
}

// Leaf cards of a Y-up tree (the dump's coordinate system 3): the corner offsets swapped.
SrtTree LeafCardsYUp() {
    SrtTree t;
    t.materials.resize(1);
    t.coordSys = 3;
    t.leafCards.push_back(MakeLeafCardLod(5, {2, 3}, true, true, 1));
    t.leafCards.push_back(MakeLeafCardLod(6, {1}, true, true, 1));
    for (auto& lod : t.leafCards)
        for (auto& dc : lod.drawCalls) dc.material = 0;
    return t;
}

// Three materials, two of them drawn in some LODs only and one never.
SrtTree MaterialsInSomeLods() {
    SrtTree t;
    t.materials.resize(3);
    auto& lods = t.lods[vegtool::SRT_BRANCHES];
    lods.push_back(MakeTriangleLod(7, 20, {3, 6}, true, false, true, true, 1));
    lods.push_back(MakeTriangleLod(8, 10, {3}, true, false, true, true, 1));
    for (auto& lod : lods) Contiguous(lod);
    lods[0].drawCalls[0].material = 2;
    lods[0].drawCalls[1].material = 0;
    lods[1].drawCalls[0].material = 2;
    return t;
}

TEST_F(RiDumpTest, GeneratedTreesDumpAsKept) {
    struct Case {
        const char* name;
        SrtTree (*make)();
    };
    const Case cases[] = {
        {"branches-65535", [] { return Branches(35535); }},
        {"branches-65536", [] { return Branches(35536); }},
        {"absent-values", AbsentValues},
        {"leaf-cards-y-up", LeafCardsYUp},
        {"materials-in-some-lods", MaterialsInSomeLods},
    };
    const std::filesystem::path kept = std::filesystem::path(__FILE__).parent_path() / "ridump";
    for (const Case& c : cases) {
        vegtest::ResetGlobals();
        const std::string tree = std::string("vegetation_ridump_tests/trees/") + c.name + ".srt";
        Write(tree, vegtool::WriteSrt(c.make()).bytes);
        const auto out = Run({"ri-dump", tree});
        EXPECT_EQ(out.first, vegtool::EXIT_OK) << c.name << "\n" << out.second;
        std::ifstream file(kept / (std::string(c.name) + ".expected"));
        std::stringstream text;
        text << file.rdbuf();
        EXPECT_EQ(out.second, text.str()) << c.name;
    }
}

}  // namespace
