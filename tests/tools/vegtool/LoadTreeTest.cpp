// CCore::LoadTree through the data-file opener: from an archive made with the archive tool's
// library, and from the disk while no archive is registered.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/vdisk/MoDataFile.h"
#include "common/vdisk/MoVDFile.h"
#include "mvdtool/MvdWriter.h"
#include "vegetation/VegetationTest.h"
#include "vegetation/tree/SrtExpect.h"
#include "vegtool/SrtGenerate.h"

namespace {

namespace fs = std::filesystem;
using Dendra::CCore;
using vegtest::VegetationTest;

// The folder is a relative path under the working directory. It is wiped before and after each
// test, so the files of one test never reach another.
class LoadTreeTest : public VegetationTest {
protected:
    void SetUp() override {
        VegetationTest::SetUp();
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        fs::remove_all(m_dir);
        VegetationTest::TearDown();
    }
    void WriteFile(const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream(m_dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const fs::path m_dir = "vegtool_load_files";
};

TEST_F(LoadTreeTest, FromAnArchive) {
    Dendra::CCoordSys::SetCoordSys(3);
    Dendra::CCore::SetTextureConvention(true);
    const vegtool::SrtTree t = vegtool::GenerateTree({});
    std::vector<mvd::PackEntry> entries(2);
    // Entry paths use backslashes under "tree". The load below uses a name that differs in case
    // and starts with "trees", the archive's file name, and still finds the entry.
    entries[0].path = u"tree\\oak.srt";
    entries[0].bytes = vegtool::WriteSrt(t).bytes;
    entries[1].path = u"tree\\readme.txt";
    entries[1].bytes = {'h', 'i'};
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(mvd::BuildArchive(entries, image, error)) << error;
    WriteFile("trees.mvd", image);
    auto archive = std::make_shared<MoVDFile>();
    // The archive is opened through the same relative folder that WriteFile used, written with a
    // backslash separator.
    ASSERT_TRUE(archive->Open(u"vegtool_load_files\\trees.mvd"));
    ASSERT_TRUE(RegisterVDisk(archive));

    Dendra::CTree tree;
    EXPECT_TRUE(tree.LoadTree("trees\\Tree\\OAK.srt"));
    EXPECT_STREQ(tree.GetName(), "trees\\Tree\\OAK.srt");
    vegtest::ExpectTreeMatches(tree, t, vegtest::SrtLoadRules::For(t));

    CCore::ReleaseGlobals();
    Dendra::CTree other;
    EXPECT_FALSE(other.LoadTree("trees\\tree\\missing.srt"));
    // readme.txt holds only the two bytes "hi", so the header parser reports that it needs 16
    // bytes at offset 0. The missing file adds no message.
    EXPECT_FALSE(other.LoadTree("trees\\tree\\readme.txt"));
    EXPECT_EQ(Errors(), std::vector<std::string>{"CStParser::ParseHeader, 16 bytes of the version text needed at offset 0 but only 2 remain"})
        << "a missing file says nothing; a file that is no tree says why";
    // The archive is unregistered again so that later tests do not resolve names through it.
    EXPECT_TRUE(UnregisterVDisk(archive.get()));
}

// No archive is registered here, so the forward-slash names are read straight from the folder on
// disk.
TEST_F(LoadTreeTest, FromTheDisk) {
    const vegtool::SrtTree t = vegtool::GenerateTree({});
    WriteFile("oak.srt", vegtool::WriteSrt(t).bytes);
    WriteFile("empty.srt", {});
    Dendra::CTree tree;
    EXPECT_TRUE(tree.LoadTree("vegtool_load_files/oak.srt"));
    vegtest::ExpectTreeMatches(tree, t, vegtest::SrtLoadRules::For(t));
    EXPECT_FALSE(tree.LoadTree("vegtool_load_files/missing.srt"));
    EXPECT_FALSE(tree.LoadTree("vegtool_load_files/empty.srt"));
    EXPECT_TRUE(Errors().empty()) << "missing and empty files fail without a message";
    // The earlier successful load of oak.srt was followed by two failed loads, and the tree no
    // longer has its branches.
    EXPECT_FALSE(tree.HasBranches()) << "a failed load leaves nothing of the earlier one";
}

}  // namespace
