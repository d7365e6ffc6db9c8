/*
 * Tests of the cfx tool, run in-process through cfx::RunTool against a fixture that gives each
 * test its own temporary folder and captures the tool's output and error streams. Each effect
 * comes either from a text description compiled with "build" or from a cfx::Effect written with
 * cfx::Write. The tests then run "dump", "save", "def" and "play" on it. Checks read the printed
 * lines as prefixes and substrings, or pull numbers out of them with Field, and exit codes are
 * compared with kOk, kUsage, kFileError and kRefused.
 */
#include "cfxtool/CfxTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <sstream>

#include "cfxtool/CfxModel.h"
#include "cfxtool/CfxText.h"
#include "modeltool/MeshWriter.h"
#include "mvdtool/MvdWriter.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a folder under the system temp directory named after the test, so no two tests
// share files.
class CfxTool : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("cfxtool-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Removing the folder first clears anything left by an earlier run that stopped before
        // TearDown.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Writes in binary mode, so a byte order mark or the zero bytes of UTF-16 text are kept
    // exactly as given. Returns the full path.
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
        // Both streams are emptied before every run, so out_ and err_ hold only the latest call's
        // output.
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

// The effect goes through text, build, dump, save and dump again. The saved file must equal the
// built one byte for byte and both dumps must match, so loading and writing reproduce every chunk
// in kDescription exactly.
TEST_F(CfxTool, BuildDumpSaveDumpAgree) {
    const std::string desc = Put("glow.txt", kDescription);
    ASSERT_EQ(Run({"build", desc, Path("glow.cfx")}), cfx::kOk) << err_.str();
    ASSERT_EQ(Run({"dump", Path("glow.cfx")}), cfx::kOk) << out_.str();
    const std::string first = out_.str();
    // rfind at position 0 is a prefix test. The dump must begin with the load result and then the
    // effect line, which prints byIndex=0 although the description never sets it.
    EXPECT_EQ(first.rfind("load ok\neffect name=\"glow\" attachNode=\"Bip01\" attachBone=2 byIndex=0 persistent=1 scale=1\n", 0), 0u)
        << first;
    EXPECT_NE(first.find("node type=4 name=\"root\" parent=\"\" class=\"QelFxSceneNode\" root=1 loop=1"), std::string::npos);
    // The description's desc=a\b comes back with its backslash doubled, so the dump escapes the
    // strings it quotes.
    EXPECT_NE(first.find("desc=\"a\\\\b\""), std::string::npos);
    EXPECT_NE(first.find("  node type=5 name=\"sparks\" parent=\"root\" class=\"QelFxParticleEmitter\""), std::string::npos);
    EXPECT_NE(first.find("emitter box=-1,-2,-3,1,2,3 basePos=0,0,0 flags=1010101010101"), std::string::npos);
    EXPECT_NE(first.find("ctrl list=template kind=13 type=\"QelFxTextureController\""), std::string::npos);
    // The text sets only the interval, span and counts of the emit controller. The dump still
    // shows loop=1, endRemoves=0, endStops=0 and state=1, and splits span 0,50 into start=0
    // end=50.
    EXPECT_NE(first.find("ctrl list=node kind=3 type=\"QelFxEmitController\" name=\"\" loop=1 endRemoves=0 endStops=0 "
                         "state=1 interval=2 start=0 end=50 min=1 max=3"),
              std::string::npos);
    // A slot count of a billion is written and read back unchanged.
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
    // A header with magic=2 still builds, because build writes what the text says. The check only
    // happens when dump loads the file.
    const std::string bad = Put("bad.txt", "header magic=2\neffect name=x\n");
    ASSERT_EQ(Run({"build", bad, Path("bad.cfx")}), cfx::kOk);
    EXPECT_EQ(Run({"dump", Path("bad.cfx")}), cfx::kRefused);
    EXPECT_EQ(out_.str(), "load failed: Magic number is different.\n");
    // With --no-text the code is still kRefused, but nothing follows "load failed: ".
    EXPECT_EQ(Run({"dump", "--no-text", Path("bad.cfx")}), cfx::kRefused);
    EXPECT_EQ(out_.str(), "load failed: \n");
    // A line of unknown kind in the description is refused by build itself.
    EXPECT_EQ(Run({"build", Put("worse.txt", "frob x=1\n"), Path("w.cfx")}), cfx::kRefused);
}

TEST_F(CfxTool, DefinitionsInBothEncodingsGiveTheSameLists) {
    const std::string xml =
        "<Def><BoneFileName File=\"glow.bip\"/><StartAniFileList><AniFileName File=\"a1.ani\"/>"
        "<AniFileName File=\"a2.ani\"/></StartAniFileList><StartDataPair>"
        "<EffectPair EffectName=\"glow.cfx\" BoneIdx=\"4\" BoneName=\"Bip01\"/>"
        "<EffectPair EffectName=\"spark.cfx\" BoneName=\"Bip02\"/></StartDataPair></Def>";
    // The same XML is stored with a UTF-8 byte order mark, and below as UTF-16 little-endian
    // behind FF FE. Widening each byte with a zero works only because this XML is all ASCII.
    Put("utf8.afx", "\xEF\xBB\xBF" + xml);
    std::string wide = "\xFF\xFE";
    for (char c : xml) wide += c, wide += '\0';
    Put("utf16.afx", wide);
    ASSERT_EQ(Run({"def", Path("utf8.afx")}), cfx::kOk);
    const std::string a = out_.str();
    ASSERT_EQ(Run({"def", Path("utf16.afx")}), cfx::kOk);
    EXPECT_EQ(out_.str(), a);
    // A pair with both BoneIdx and BoneName prints the index and an empty name. A pair without
    // BoneIdx prints -1 and keeps the name.
    EXPECT_EQ(a,
              "bone file=\"glow.bip\"\nanim file=\"a1.ani\"\nanim file=\"a2.ani\"\n"
              "pair effect=\"glow.cfx\" boneIdx=4 boneName=\"\"\npair effect=\"spark.cfx\" boneIdx=-1 boneName=\"Bip02\"\n");
    // A mesh file name of 256 characters prints as empty while the next name is kept. A definition
    // with no BoneFileName prints an empty bone file.
    Put("mesh.ofx", "<Def><StartMeshFileList><MeshFileName File=\"" + std::string(256, 'm') +
                        "\"/><MeshFileName File=\"cube.msh\"/></StartMeshFileList><StartDataPair>"
                        "<EffectPair EffectName=\"glow.cfx\" MeshNodeName=\"Box01\"/></StartDataPair></Def>");
    ASSERT_EQ(Run({"def", Path("mesh.ofx")}), cfx::kOk);
    EXPECT_EQ(out_.str(), "bone file=\"\"\nmesh file=\"\"\nmesh file=\"cube.msh\"\npair effect=\"glow.cfx\" node=\"Box01\"\n");
    Put("none.ofx", "just text");
    // Text that is not a definition at all is refused, not read as an empty definition.
    EXPECT_EQ(Run({"def", Path("none.ofx")}), cfx::kRefused);
}

// A number after "key=" in a line, or NaN.
float Field(const std::string& line, const std::string& key, size_t index = 0) {
    // The leading space stops the key from matching the tail of a longer key.
    const size_t at = line.find(" " + key + "=");
    if (at == std::string::npos) return std::nanf("");
    // This skips the space, the key and the '='. For " colour=0.5,0.25,1" with index 1, the loop
    // moves past one comma and strtof reads 0.25.
    size_t from = at + key.size() + 2;
    for (size_t i = 0; i < index; ++i) from = line.find(',', from) + 1;
    // strtof stops at the next comma or space, so only the one number is read.
    return std::strtof(line.c_str() + from, nullptr);
}

// play: a colour track on the root and a timing controller on a child that holds it
// stopped, starts it at frame 5 and stops it at frame 12; every fifth of 15 frames.
TEST_F(CfxTool, PlayPrintsTheTracksAndTimedStatesAtTheFramesGiven) {
    cfx::Effect e;
    e.name = u"play";
    cfx::Node root;
    root.root = true;
    root.name = u"root";
    cfx::Controller colour;
    colour.tag = 528;
    colour.loop = false;
    colour.keys = {{0.0f, {0.0f, 0.0f, 0.0f, 1.0f}}, {30.0f, {1.0f, 0.5f, 0.25f, 1.0f}}};
    root.controllers.push_back(colour);
    cfx::Node child;
    child.name = u"child";
    child.parent = u"root";
    cfx::Controller timing;
    timing.tag = 560;
    timing.loop = false;
    // Keys sit at frames 0, 5 and 12 with looping off. At the printed frames 5, 10 and 15 the
    // child is expected to show states 1, 0 and 1, as listed in childStates.
    timing.keys = {{0.0f, {2, 0, 0, 0}}, {5.0f, {1, 0, 0, 0}}, {12.0f, {2, 0, 0, 0}}};
    child.controllers.push_back(timing);
    root.children = {child};
    e.root = root;
    const std::vector<uint8_t> bytes = cfx::Write(e).bytes;
    Put("play.cfx", std::string(bytes.begin(), bytes.end()));
    // --frames 15 with --every 5 prints frames 5, 10 and 15, so there are three blocks.
    ASSERT_EQ(Run({"play", "--frames", "15", "--every", "5", Path("play.cfx")}), cfx::kOk) << err_.str();
    std::istringstream lines(out_.str());
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    // The expected count is one "load ok" line plus four lines for each printed frame (the header,
    // the root, the child and the queued count), so 1 + 3 × 4 = 13.
    ASSERT_EQ(all.size(), 1u + 3u * 4u) << out_.str();
    EXPECT_EQ(all[0], "load ok");
    const int childStates[] = {1, 0, 1};
    for (int i = 0; i < 3; ++i) {
        const int frame = 5 * (i + 1);
        const std::string& head = all[size_t(1 + 4 * i)];
        const std::string& rootLine = all[size_t(2 + 4 * i)];
        const std::string& childLine = all[size_t(3 + 4 * i)];
        EXPECT_EQ(head, "frame " + std::to_string(frame));
        EXPECT_EQ(rootLine.rfind("node name=\"", 0), 0u) << rootLine;
        // The root carries only the colour controller, and its first printed state must be 0.
        EXPECT_EQ(rootLine.find(" state=0 "), rootLine.find(" state=")) << rootLine;
        // The colour from the keys: frame / 30 of the way from the first to the second.
        const float f = float(frame) / 30.0f;
        EXPECT_NEAR(Field(rootLine, "colour", 0), f, 1e-4f) << rootLine;
        EXPECT_NEAR(Field(rootLine, "colour", 1), 0.5f * f, 1e-4f) << rootLine;
        EXPECT_NEAR(Field(rootLine, "colour", 2), 0.25f * f, 1e-4f) << rootLine;
        // No node in this effect is an emitter, so the root reports no particles.
        EXPECT_NE(rootLine.find(" particles=0"), std::string::npos);
        // The child line is indented two spaces, one level below the root.
        EXPECT_EQ(childLine.rfind("  node name=\"child\" state=" + std::to_string(childStates[i]) + " ", 0), 0u)
            << childLine;
        EXPECT_EQ(all[size_t(4 + 4 * i)], "queued 0");
    }
    EXPECT_EQ(Run({"play", Path("missing.cfx")}), cfx::kFileError);
    // A frame count that is not a number, and an interval of 0, are usage errors. A --dir that
    // does not exist is a file error.
    EXPECT_EQ(Run({"play", "--frames", "x", Path("play.cfx")}), cfx::kUsage);
    EXPECT_EQ(Run({"play", "--every", "0", Path("play.cfx")}), cfx::kUsage);
    EXPECT_EQ(Run({"play", "--dir", Path("nowhere"), Path("play.cfx")}), cfx::kFileError);
    cfx::Effect bad = e;
    // The same effect with magic 2 is refused on load, with the message already seen in ExitCodes.
    bad.magic = 2;
    const std::vector<uint8_t> badBytes = cfx::Write(bad).bytes;
    Put("bad.cfx", std::string(badBytes.begin(), badBytes.end()));
    EXPECT_EQ(Run({"play", Path("bad.cfx")}), cfx::kRefused);
    EXPECT_EQ(out_.str(), "load failed: Magic number is different.\n");
}

// play --draw: two emitters birth particles every frame; each printed frame lists each
// emitter's batch with its quads (camera-facing: the top edge runs along the view's x by the
// width) and, for the ground emitter, two index triples per quad.
TEST_F(CfxTool, PlayDrawPrintsTheBatchesQuadsAndTriples) {
    cfx::Effect e;
    e.name = u"draw";
    cfx::Node root;
    root.root = true;
    root.name = u"root";
    // Two emitters hang under the root, both 4 wide and 2 high with the same blend. Only "ground"
    // sets flags[12], which its batch line reports as indexed=1.
    for (int i = 0; i < 2; ++i) {
        cfx::Node em;
        em.type = cfx::Node::kEmitter;
        em.name = i == 0 ? u"sparks" : u"ground";
        em.parent = u"root";
        em.size = {4.0f, 2.0f};
        em.srcBlend = 5;
        em.destBlend = 2;
        if (i == 1) em.flags[12] = 1;
        cfx::Controller emit;
        emit.tag = 113;
        emit.interval = 1;
        emit.minCount = emit.maxCount = 2;
        em.controllers.push_back(emit);
        root.children.push_back(em);
    }
    e.root = root;
    const std::vector<uint8_t> bytes = cfx::Write(e).bytes;
    Put("draw.cfx", std::string(bytes.begin(), bytes.end()));
    // --frames 4 with --every 4 prints only frame 4, so each emitter should give exactly one
    // batch.
    ASSERT_EQ(Run({"play", "--draw", "--frames", "4", "--every", "4", Path("draw.cfx")}), cfx::kOk) << err_.str();
    std::istringstream lines(out_.str());
    std::map<std::string, int> batches, quads, tris;
    std::string current;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("batch emitter=", 0) == 0) {
            // "batch emitter=" is 14 characters and its opening quote is the 15th, so the name
            // starts at offset 15 and runs to the closing quote.
            current = line.substr(15, line.find('"', 15) - 15);
            ++batches[current];
            EXPECT_NE(line.find(" blend=5,2 ops=4,4"), std::string::npos) << line;
            EXPECT_NE(line.find(current == "ground" ? " indexed=1" : " indexed=0"), std::string::npos) << line;
            const int vertices = int(Field(line, "vertices"));
            EXPECT_GT(vertices, 0) << line;
            // Each quad uses four vertices, so a batch's vertex count is a multiple of 4.
            EXPECT_EQ(vertices % 4, 0) << line;
        } else if (line.rfind("quad c0=", 0) == 0) {
            ++quads[current];
            // c0 and c1: the top corners, the width apart along x at the same height and depth.
            EXPECT_NEAR(Field(line, "c1", 0) - Field(line, "c0", 0), 4.0f, 1e-3f) << line;
            EXPECT_NEAR(Field(line, "c1", 1) - Field(line, "c0", 1), 0.0f, 1e-3f) << line;
            // c0 lies the particle height of 2 above c3, so c3 is the corner below c0.
            EXPECT_NEAR(Field(line, "c0", 1) - Field(line, "c3", 1), 2.0f, 1e-3f) << line;
            // Each corner carries its colour after a comma. c0 must be #FFFFFFFF, since neither
            // emitter has a colour controller.
            EXPECT_NE(line.find(",#FFFFFFFF c1="), std::string::npos) << line;
        } else if (line.rfind("tri i0=", 0) == 0) {
            ++tris[current];
        }
    }
    EXPECT_EQ(batches["sparks"], 1) << out_.str();
    EXPECT_EQ(batches["ground"], 1);
    EXPECT_GT(quads["sparks"], 0);
    // Both emitters birth the same counts, so they draw as many quads. The indexed ground batch
    // has two triangles per quad; the other batch has none.
    EXPECT_EQ(quads["ground"], quads["sparks"]);
    EXPECT_EQ(tris["ground"], 2 * quads["ground"]);
    EXPECT_EQ(tris["sparks"], 0);
    // The particle count on a node line must match the number of quads drawn for sparks.
    EXPECT_NE(out_.str().find(" particles=" + std::to_string(quads["sparks"])), std::string::npos);
}

// Damaged and hostile effects through play --draw for a hundred frames, seeded and bounded:
// emitters with hostile counts, sizes, lives, rates, speeds, colours and texture frames, then
// the same file with flipped bits and cuts. Every run ends with a code of the tool, and what a
// frame draws stays within one batch's limits (4096 quads, 16384 vertices an emitter).
TEST_F(CfxTool, PlayDrawSurvivesHostileAndDamagedEffects) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Each row sets extreme values for one effect: huge, negative, NaN or infinite, plus a minimum
    // count above the maximum.
    struct Hostile {
        int32_t minCount, maxCount;
        float interval, life, size, speed, colour;
        uint32_t rows;
    } hostile[] = {
        {4096, 4096, 0.0f, 1e9f, 1e30f, 1e30f, 1e30f, 4096},
        {-5, 1 << 30, -1.0f, -1.0f, -3.0f, -1e30f, -1.0f, 0},
        {3, 7, nan, nan, nan, nan, nan, 1},
        {1, 2, inf, inf, inf, inf, inf, 65535},
        {100000, 2, 1e-30f, 0.0f, 0.0f, 0.0f, 0.5f, 2},
    };
    std::vector<std::vector<uint8_t>> sound;
    for (const Hostile& h : hostile) {
        cfx::Effect e;
        e.name = u"hostile";
        cfx::Node root;
        root.root = true;
        root.name = u"root";
        // Each effect gets em0, em1 and em2 with the same hostile values, so every draw mode meets
        // every row.
        for (uint8_t flags : {0, 1, 2}) {
            cfx::Node em;
            em.type = cfx::Node::kEmitter;
            em.name = u"em" + std::u16string(1, char16_t(u'0' + flags));
            em.parent = u"root";
            em.flags[0] = flags == 0;     // immortal
            em.flags[flags == 0 ? 4 : flags == 1 ? 6 : 7] = 1;  // mode A, mode B, velocity alignment
            em.flags[12] = flags == 2;    // ground batches
            em.life = h.life;
            em.size = {h.size, h.size};
            em.speed = {h.speed, -h.speed};
            em.vaccel = {h.speed, h.speed};
            em.spread = {-h.speed, h.speed};
            cfx::Controller emit;
            emit.tag = 113;
            emit.interval = h.interval;
            emit.end = 1e9f;
            // The first emitter floods; the others, drawn in the other modes, birth a few.
            emit.minCount = flags == 0 ? h.minCount : 1;
            emit.maxCount = flags == 0 ? h.maxCount : 3;
            em.controllers.push_back(emit);
            cfx::Controller move;
            move.tag = 145;
            em.controllers.push_back(move);
            cfx::Controller colour;
            colour.tag = 321;
            // The colour keys mix the row's value, its negative, NaN and ±2. The second key sits
            // at the row's interval, which may be zero, negative, NaN or infinite.
            colour.keys = {{0.0f, {h.colour, -h.colour, h.colour, h.colour}}, {h.interval, {nan, 2.0f, -2.0f, h.colour}}};
            em.controllers.push_back(colour);
            cfx::Controller atlas;
            atlas.tag = 337;
            // The atlas grid takes the row's value for both sides, from 0 up to 65535.
            atlas.rows = h.rows;
            atlas.cols = h.rows;
            atlas.duration = h.interval;
            em.controllers.push_back(atlas);
            cfx::Controller size;
            size.tag = 273;
            size.keys = {{0.0f, {h.size, h.size}}, {h.life, {-h.size, h.size}}};
            em.controllers.push_back(size);
            root.children.push_back(em);
        }
        e.root = root;
        sound.push_back(cfx::Write(e).bytes);
    }
    // The fixed seed makes the damage the same on every run, so a failing round can be repeated
    // from its number.
    std::mt19937 rng(81);
    // There are 15 rounds over 5 effects. Rounds 0 to 4 play each effect intact; rounds 5 to 14
    // damage a copy.
    for (size_t round = 0; round < sound.size() * 3; ++round) {
        std::vector<uint8_t> bytes = sound[round % sound.size()];
        if (round >= sound.size()) {
            // Rounds 6, 9 and 12 also cut the file to a random length below its size, possibly to
            // nothing, which is why the flip loop checks for an empty buffer.
            if (round % 3 == 0) bytes.resize(rng() % bytes.size());
            // Between one and six single-bit flips are made at random offsets.
            for (int i = 0, flips = 1 + int(rng() % 6); i < flips && !bytes.empty(); ++i)
                bytes[rng() % bytes.size()] ^= uint8_t(1u << (rng() % 8));
        }
        Put("hostile.cfx", std::string(bytes.begin(), bytes.end()));
        // Passing the round as --seed gives play different randomness in each round while keeping
        // every round reproducible.
        const int code = Run({"play", "--draw", "--frames", "100", "--every", "25", "--seed", std::to_string(round),
                              Path("hostile.cfx")});
        EXPECT_TRUE(code == cfx::kOk || code == cfx::kFileError || code == cfx::kRefused) << round << ": " << code;
        std::istringstream lines(out_.str());
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("batch emitter=", 0) != 0) continue;
            // 16384 vertices is 4096 quads of four, and 24576 indices is 4096 quads of six (two
            // triples each).
            EXPECT_LE(Field(line, "vertices"), 16384.0f) << round << ": " << line;
            EXPECT_LE(Field(line, "indices"), 24576.0f) << round << ": " << line;
        }
    }
}

// A mesh record's mesh is found in a mounted archive's folder (the data table's folders of
// "Model.mvd") or in a folder given with --dir, and not without them.
TEST_F(CfxTool, MeshesComeFromMountedArchivesAndFolders) {
    cfx::Effect e;
    e.name = u"cube";
    cfx::Node root;
    root.root = true;
    root.name = u"root";
    // The root holds one mesh record naming cube.mmf, with an empty bone and no anims, as the dump
    // line below shows.
    root.meshes.push_back({u"", u"cube.mmf", {}});
    e.root = root;
    const std::vector<uint8_t> bytes = cfx::Write(e).bytes;
    Put("cube.cfx", std::string(bytes.begin(), bytes.end()));
    std::vector<uint8_t> cube;
    for (const auto& [name, file] : modelw::SampleMeshFiles())
        if (name == "cube.mmf") cube = file;
    ASSERT_FALSE(cube.empty());
    std::vector<uint8_t> image;
    std::string error;
    // The archive stores the mesh as fx\cube.mmf, while the effect names only cube.mmf.
    ASSERT_TRUE(mvd::BuildArchive({mvd::PackEntry{u"fx\\cube.mmf", cube}}, image, error)) << error;
    Put("Model.mvd", std::string(image.begin(), image.end()));
    fs::create_directories(dir_ / "loose");
    Put("loose/cube.mmf", std::string(cube.begin(), cube.end()));

    // With neither a mount nor a folder the mesh cannot be found, so the load is refused and the
    // message is the missing file's name.
    EXPECT_EQ(Run({"dump", Path("cube.cfx")}), cfx::kRefused);
    EXPECT_EQ(out_.str(), "load failed: cube.mmf\n");
    // Either source alone is enough to give the same mesh line in the dump.
    for (const std::vector<std::string>& where :
         {std::vector<std::string>{"--mount", Path("Model.mvd")}, std::vector<std::string>{"--dir", Path("loose")}}) {
        std::vector<std::string> args = {"dump"};
        args.insert(args.end(), where.begin(), where.end());
        args.push_back(Path("cube.cfx"));
        ASSERT_EQ(Run(args), cfx::kOk) << where[0] << ": " << out_.str() << err_.str();
        EXPECT_NE(out_.str().find("  mesh bone=\"\" file=\"cube.mmf\" anims=\n"), std::string::npos) << out_.str();
    }
    // A --mount naming an archive that does not exist is a file error.
    EXPECT_EQ(Run({"dump", "--mount", Path("missing.mvd"), Path("cube.cfx")}), cfx::kFileError);
}

}  // namespace
