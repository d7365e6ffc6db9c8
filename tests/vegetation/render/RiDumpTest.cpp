// vegtool ri-dump: a generated tree's graphics on the recording device, printed the same on
// every run, with a texture found in the second search folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "imagefixtures/ImageFixtures.h"
#include "platform/fs/FileSystem.h"
#include "vegetation/VegetationTest.h"
#include "vegtool/SrtGenerate.h"
#include "vegtool/SrtWriter.h"
#include "vegtool/VegTool.h"

namespace {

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

}  // namespace
