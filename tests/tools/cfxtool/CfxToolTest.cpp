#include "cfxtool/CfxTool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cfxtool/CfxModel.h"
#include "cfxtool/CfxText.h"

namespace {

namespace fs = std::filesystem;

class CfxTool : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("cfxtool-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Put(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return (dir_ / name).string();
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    std::string Read(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    int Run(std::vector<std::string> args) {
        out_.str(""), err_.str("");
        return cfx::RunTool(args, out_, err_);
    }
    fs::path dir_;
    std::ostringstream out_, err_;
};

// Every node, controller and emitter chunk the writer knows, in one effect.
const char kDescription[] = R"(# a root with a mesh-less child, a timing controller and an emitter
effect name=glow attachNode=Bip01 attachBone=2 persistent=1 scale=1
node name=root root=1 loop=1 desc=a\b blend=5,2 ops=4,4 reservedA=7
ctrl class=alpha name=fade loop=0 endStops=1
key t=0 v=1
key t=30 v=0
ctrl class=meshuv
key t=0 v=0,0
key t=30 v=1,0
ctrl class=meshcolor
key t=0 v=1,0,0,1
key t=30 v=0,0,1,1
ctrl class=texani grid=2,2 duration=4
node name=child parent=root
ctrl class=timing slots=1000000000
entry slot=0 name=ent file=ent.msh a=1 b=2
key t=10 v=1,0,0,0
key t=40 v=2,0,0,0
emitter name=sparks parent=root flags=1010101010101 tex0= speed=1,2 dir=0,1,0 boxMin=-1,-2,-3 boxMax=1,2,3
ctrl class=emit interval=2 span=0,50 counts=1,3
ctrl class=orbit radius=2 axis=0,0,1 orbit=0,30
ctrl class=regionmesh
ctrl class=regionobb
ctrl class=move
ctrl class=keypos
key t=0 v=0,0,0
key t=9 v=1,2,3
ctrl class=size
key t=0 v=1,1
key t=9 v=2,2
ctrl class=rotate
key t=0 v=0
key t=9 v=90
ctrl class=alpha
key t=0 v=1
key t=9 v=0
ctrl class=color
key t=0 v=1,1,1,1
key t=9 v=0,0,0,0
ctrl class=texture grid=2,4 duration=8
ctrl class=axis
key t=0 v=0,1,0
key t=9 v=1,0,0
)";

TEST_F(CfxTool, BuildDumpSaveDumpAgree) {
    const std::string desc = Put("glow.txt", kDescription);
    ASSERT_EQ(Run({"build", desc, Path("glow.cfx")}), cfx::kOk) << err_.str();
    ASSERT_EQ(Run({"dump", Path("glow.cfx")}), cfx::kOk) << out_.str();
    const std::string first = out_.str();
    EXPECT_EQ(first.rfind("load ok\neffect name=\"glow\" attachNode=\"Bip01\" attachBone=2 byIndex=0 persistent=1 scale=1\n", 0), 0u)
        << first;
    EXPECT_NE(first.find("node type=4 name=\"root\" parent=\"\" class=\"QelFxSceneNode\" root=1 loop=1"), std::string::npos);
    EXPECT_NE(first.find("desc=\"a\\\\b\""), std::string::npos);
    EXPECT_NE(first.find("  node type=5 name=\"sparks\" parent=\"root\" class=\"QelFxParticleEmitter\""), std::string::npos);
    EXPECT_NE(first.find("emitter box=-1,-2,-3,1,2,3 basePos=0,0,0 flags=1010101010101"), std::string::npos);
    EXPECT_NE(first.find("ctrl list=template kind=13 type=\"QelFxTextureController\""), std::string::npos);
    EXPECT_NE(first.find("ctrl list=node kind=3 type=\"QelFxEmitController\" name=\"\" loop=1 endRemoves=0 endStops=0 "
                         "state=1 interval=2 start=0 end=50 min=1 max=3"),
              std::string::npos);
    EXPECT_NE(first.find("slots=1000000000"), std::string::npos);
    EXPECT_NE(first.find("entry slot=0 name=\"ent\" file=\"ent.msh\" a=1 b=2"), std::string::npos);
    EXPECT_NE(first.find("key t=30 v=0,0,1,1"), std::string::npos);
    ASSERT_EQ(Run({"save", Path("glow.cfx"), Path("saved.cfx")}), cfx::kOk);
    EXPECT_EQ(Read("saved.cfx"), Read("glow.cfx"));
    ASSERT_EQ(Run({"dump", Path("saved.cfx")}), cfx::kOk);
    EXPECT_EQ(out_.str(), first);
}

TEST_F(CfxTool, ExitCodes) {
    EXPECT_EQ(Run({"--help"}), cfx::kOk);
    EXPECT_NE(out_.str().find("exit codes"), std::string::npos);
    EXPECT_EQ(Run({}), cfx::kUsage);
    EXPECT_EQ(Run({"dump"}), cfx::kUsage);
    EXPECT_EQ(Run({"dump", "--frobnicate", "x"}), cfx::kUsage);
    EXPECT_EQ(Run({"nonsense"}), cfx::kUsage);
    EXPECT_EQ(Run({"dump", Path("missing.cfx")}), cfx::kFileError);
    EXPECT_EQ(Run({"def", Path("missing.ofx")}), cfx::kFileError);
    const std::string bad = Put("bad.txt", "header magic=2\neffect name=x\n");
    ASSERT_EQ(Run({"build", bad, Path("bad.cfx")}), cfx::kOk);
    EXPECT_EQ(Run({"dump", Path("bad.cfx")}), cfx::kRefused);
    EXPECT_EQ(out_.str(), "load failed: Magic number is different.\n");
    EXPECT_EQ(Run({"dump", "--no-text", Path("bad.cfx")}), cfx::kRefused);
    EXPECT_EQ(out_.str(), "load failed: \n");
    EXPECT_EQ(Run({"build", Put("worse.txt", "frob x=1\n"), Path("w.cfx")}), cfx::kRefused);
}

TEST_F(CfxTool, DefinitionsInBothEncodingsGiveTheSameLists) {
    const std::string xml =
        "<Def><BoneFileName File=\"glow.bip\"/><StartAniFileList><AniFileName File=\"a1.ani\"/>"
        "<AniFileName File=\"a2.ani\"/></StartAniFileList><StartDataPair>"
        "<EffectPair EffectName=\"glow.cfx\" BoneIdx=\"4\" BoneName=\"Bip01\"/>"
        "<EffectPair EffectName=\"spark.cfx\" BoneName=\"Bip02\"/></StartDataPair></Def>";
    Put("utf8.afx", "\xEF\xBB\xBF" + xml);
    std::string wide = "\xFF\xFE";
    for (char c : xml) wide += c, wide += '\0';
    Put("utf16.afx", wide);
    ASSERT_EQ(Run({"def", Path("utf8.afx")}), cfx::kOk);
    const std::string a = out_.str();
    ASSERT_EQ(Run({"def", Path("utf16.afx")}), cfx::kOk);
    EXPECT_EQ(out_.str(), a);
    EXPECT_EQ(a,
              "bone file=\"glow.bip\"\nanim file=\"a1.ani\"\nanim file=\"a2.ani\"\n"
              "pair effect=\"glow.cfx\" boneIdx=4 boneName=\"\"\npair effect=\"spark.cfx\" boneIdx=-1 boneName=\"Bip02\"\n");
    Put("mesh.ofx", "<Def><StartMeshFileList><MeshFileName File=\"" + std::string(256, 'm') +
                        "\"/><MeshFileName File=\"cube.msh\"/></StartMeshFileList><StartDataPair>"
                        "<EffectPair EffectName=\"glow.cfx\" MeshNodeName=\"Box01\"/></StartDataPair></Def>");
    ASSERT_EQ(Run({"def", Path("mesh.ofx")}), cfx::kOk);
    EXPECT_EQ(out_.str(), "bone file=\"\"\nmesh file=\"\"\nmesh file=\"cube.msh\"\npair effect=\"glow.cfx\" node=\"Box01\"\n");
    Put("none.ofx", "just text");
    EXPECT_EQ(Run({"def", Path("none.ofx")}), cfx::kRefused);
}

}  // namespace
