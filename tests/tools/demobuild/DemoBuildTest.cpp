#include "demobuild/DemoBuild.h"

#include <gtest/gtest.h>

#include "common/gamedata/SfBaseCtrl.h"
#include "common/vdisk/MoVDFile.h"
#include "platform/fs/FsTestSupport.h"

namespace {

TEST(DemoBuild, WritesEveryArchiveThePropertiesAndTheGameData) {
    fstest::TempDir dir;
    std::string out, err;
    EXPECT_EQ(demobuild::RunDemoBuild({dir.NativeString("client")}, out, err), 0) << err;
    EXPECT_EQ(out, "demobuild: wrote the client folder " + dir.NativeString("client") + "\n");
    EXPECT_EQ(dir.ReadFile("client/Data/Prop.ini"), "[GAME]\r\nLANGUAGE=ENG\r\nBGLOADING=TRUE\r\nOPENSOUND=FALSE\r\n");
    for (const std::u16string& name : demobuild::DemoArchiveNames()) {
        MoVDFile archive;
        EXPECT_TRUE(archive.Open(dir.Game(u"client\\Data\\" + name))) << plat::Utf16ToUtf8Lossy(name);
        const bool movies = name == u"FlashUI.mvd" || name == u"Icon.mvd";
        if (name == u"CBD.mvd") {
            EXPECT_NE(archive.FindEntry(u"vdisk root\\cltexcel\\cbd.cbd"), nullptr);
        } else if (name == u"Sound.mvd") {
            EXPECT_NE(archive.FindEntry(u"vdisk root\\ui\\demo_chime.wav"), nullptr);
            EXPECT_NE(archive.FindEntry(u"vdisk root\\background\\demo_hum.mp3"), nullptr);
        } else {
            EXPECT_EQ(archive.FindEntry(u"vdisk root\\readme.txt") != nullptr, !movies) << plat::Utf16ToUtf8Lossy(name);
        }
    }
    EXPECT_EQ(dir.ReadFile("client/sound.mss").rfind("# mssrun script", 0), 0u);
    SfBaseCtrl* data = SfBaseCtrl::LoadFile(dir.Game(u"client\\Data\\saldorine.gbd").c_str());
    ASSERT_NE(data, nullptr);
    EXPECT_NE(SfBaseCtrl::FindRow(demobuild::kMessageZone, 0x300), nullptr);
    ASSERT_NE(SfBaseCtrl::TablePointer(0x1300), nullptr);
    ASSERT_NE(SfBaseCtrl::TablePointer(0x1800), nullptr);
    delete data;
    // Over a folder written before.
    EXPECT_EQ(demobuild::RunDemoBuild({dir.NativeString("client")}, out, err), 0) << err;
}

TEST(DemoBuild, UsageAndAFolderThatCannotBeWritten) {
    fstest::TempDir dir;
    std::string out, err;
    EXPECT_EQ(demobuild::RunDemoBuild({"--help"}, out, err), 0);
    EXPECT_EQ(out.rfind("usage: demobuild FOLDER\n", 0), 0u);
    for (const std::vector<std::string>& bad : {std::vector<std::string>{}, {"a", "b"}, {"--folder"}}) {
        err.clear();
        EXPECT_EQ(demobuild::RunDemoBuild(bad, out, err), 2);
        EXPECT_EQ(err.rfind("usage: demobuild FOLDER\n", 0), 0u);
    }
    dir.MakeFile("file", "not a folder");
    err.clear();
    EXPECT_EQ(demobuild::RunDemoBuild({dir.NativeString("file")}, out, err), 1);
    EXPECT_EQ(err.rfind("demobuild: cannot make " + dir.NativeString("file/Data"), 0), 0u) << err;
}

}  // namespace
