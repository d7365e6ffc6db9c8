// psbtool resolve and render: effects written by the tool's writer, resolved and played
// through the engine's particle glue on the recording backend.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/particles/EmitterDef.h"
#include "engine/particles/FrkEffectFile.h"
#include "imagefixtures/ImageFixtures.h"
#include "platform/crt/Random.h"
#include "psbtool/PsbEngine.h"
#include "psbtool/PsbModel.h"
#include "psbtool/PsbTool.h"
#include "psbtool/XModelWriter.h"

namespace {

namespace fs = std::filesystem;

// Builds an emitter section from psb::DefaultDef with a fixed emission rate and particle life, so
// the tests vary only the render kind, the first frame and the value stored in param21.
// FiniteEffectRunsOutAndDrawsNoMore passes 0.25 here and expects nothing drawn from frame 5 on;
// the other tests pass 1000 or 2.
psb::Section Emitter(const std::string& name, int32_t render, const std::string& frame, float life = 1000.0f) {
    psb::Section s;
    s.name = name;
    s.kind = kFrkSectionEmitter;
    s.emitter.def = psb::DefaultDef();
    // The render kind sits from bit 8 up: render 3 gives shapeWord 0x300, which resolve prints as
    // kind=3 path=triangle.
    s.emitter.def.shapeWord = uint32_t(render) << 8;
    s.emitter.def.param21 = life;
    s.emitter.def.emissionRate = 10.0f;
    // Equal bounds give every particle the same life.
    s.emitter.def.lifeMin = s.emitter.def.lifeMax = 100.0f;
    // An empty frame string leaves the frame list empty.
    if (!frame.empty()) {
        psb::Asset a;
        // Paths ending in ".x" get asset kind 2 and resolve as a model, and other paths get kind
        // 1, so fx\spark.dds is 1 and model\leaf.x is 2. The length check keeps substr in range
        // and sends a bare ".x" to kind 1.
        a.kind = frame.size() > 2 && frame.substr(frame.size() - 2) == ".x" ? 2 : 1;
        a.path = frame;
        s.emitter.lists.frames.push_back(a);
    }
    return s;
}

// The referenced file's name is the section's whole content; nothing else is set.
psb::Section Reference(const std::string& file) {
    psb::Section s;
    s.name = file;
    s.kind = kFrkSectionReference;
    return s;
}

// Each test works in its own temporary directory, named after the test, emptied before and removed
// after. It holds the texture and the model that the effects point at.
class PsbEngine : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("psbengine-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // A 4 x 4 A8R8G8B8 texture needs 4 * 4 * 4 = 64 bytes, here all 0xFF.
        const std::vector<uint8_t> dds =
            fixtures::MakeDds(plat::d3d::FMT_A8R8G8B8, 4, 4, 1, std::vector<uint8_t>(64, 0xFF));
        Put("spark.dds", std::string(dds.begin(), dds.end()));
        // leaf.x is written as text by the tool's X writer and names spark.dds as its texture.
        Put("leaf.x", xmodel::WriteText(xmodel::Leaf("spark.dds")));
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Binary mode keeps the bytes of the DDS and effect files exactly as written.
    void Put(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }
    void PutEffect(const std::string& name, const std::vector<psb::Section>& sections) {
        psb::Effect e;
        e.sections = sections;
        const std::vector<uint8_t> bytes = psb::Write(e);
        Put(name, std::string(bytes.begin(), bytes.end()));
    }
    // The program name goes first, as argv[0] would, and both streams are emptied so each call's
    // output is read on its own.
    int Run(std::vector<std::string> args) {
        args.insert(args.begin(), "psbtool");
        out_.str(""), err_.str("");
        return psb::Run(args, out_, err_);
    }
    fs::path dir_;
    std::ostringstream out_, err_;
};

TEST_F(PsbEngine, ResolvePrintsEmittersPathsFramesAndResolvedReferences) {
    PutEffect("child.psb", {Emitter("Flame", 1, "fx\\spark.dds")});
    PutEffect("top.psb", {Emitter("Burst", 0, "fx\\spark.dds"), Emitter("Leaves", 1, "model\\leaf.x"),
                          Emitter("Bare", 3, "gone.dds"), Reference("child.psb"), Reference("top.psb")});
    // The backslash paths are found although spark.dds and leaf.x sit directly in the directory,
    // while gone.dds matches no file and prints found=none. The child's lines are indented one
    // level deeper than its parent's.
    ASSERT_EQ(Run({"resolve", "--dir", dir_.string(), "top.psb"}), 0) << err_.str();
    // The reference to the file itself is one the library refuses: two listed, one child.
    EXPECT_EQ(out_.str(),
              "effect name=top.psb refs=2 cached=yes\n"
              "emitter name=Burst kind=0 path=diamond\n"
              "  frame kind=1 name=fx\\spark.dds found=texture\n"
              "emitter name=Leaves kind=1 path=model\n"
              "  frame kind=2 name=model\\leaf.x found=model\n"
              "emitter name=Bare kind=3 path=triangle\n"
              "  frame kind=1 name=gone.dds found=none\n"
              "child name=child.psb\n"
              "  emitter name=Flame kind=1 path=square\n"
              "    frame kind=1 name=fx\\spark.dds found=texture\n");
}

TEST_F(PsbEngine, ResolveAndRenderExitCodes) {
    PutEffect("lost.psb", {Emitter("E", 1, "spark.dds"), Reference("nowhere.psb")});
    Put("broken.psb", "not an effect file at all, just some text to read");
    const std::string dir = dir_.string();
    struct Case {
        std::vector<std::string> args;
        int code;
    };
    // Exit code 1 is for a file or mount that is not there, and 2 for a file that does not parse
    // or names a reference that cannot be read. Code 3 is for a wrong command line: no file, two
    // files, --dir with no value, --steps given to resolve, a negative step count, a non-numeric
    // --dt or --seed with no value.
    const Case cases[] = {
        {{"resolve", "--dir", dir, "absent.psb"}, 1},
        {{"render", "--dir", dir, "absent.psb"}, 1},
        {{"resolve", "--dir", dir, "broken.psb"}, 2},
        {{"render", "--dir", dir, "broken.psb"}, 2},
        {{"resolve", "--dir", dir, "lost.psb"}, 2},  // a reference that cannot be read
        {{"render", "--dir", dir, "lost.psb"}, 2},
        {{"resolve", "--mount", (dir_ / "absent.mvd").string(), "lost.psb"}, 1},
        {{"resolve"}, 3},
        {{"resolve", "--dir"}, 3},
        {{"resolve", "--dir", dir, "a.psb", "b.psb"}, 3},
        {{"resolve", "--steps", "3", "a.psb"}, 3},
        {{"render", "--steps", "-1", "a.psb"}, 3},
        {{"render", "--dt", "soon", "a.psb"}, 3},
        {{"render", "--seed"}, 3},
    };
    for (const Case& c : cases) {
        std::string line;
        // The arguments joined by spaces label a failing case.
        for (const std::string& a : c.args) line += a + " ";
        EXPECT_EQ(Run(c.args), c.code) << line << "\n" << err_.str();
    }
}

// Parses "v x,y,z #AARRGGBB u,v".
struct Vertex {
    float x, y, z, u, v;
    unsigned colour;
};
// Returns true only when all six fields parse; the colour is read as eight hex digits, so
// #FFFFFFFF becomes 0xFFFFFFFF.
bool ReadVertex(const std::string& line, Vertex* out) {
    return std::sscanf(line.c_str(), "v %f,%f,%f #%8X %f,%f", &out->x, &out->y, &out->z, &out->colour, &out->u,
                       &out->v) == 6;
}

// Renders three emitters for three steps of 0.1 and checks the output's shape: numbered frame
// lines, a flush line per draw with its emitter, path and primitive, the vertex lines under each
// flush, and model lines for the .x emitter.
TEST_F(PsbEngine, RenderPrintsFramesFlushesAndTheirVertices) {
    psb::Section square = Emitter("Square", 1, "spark.dds");
    square.emitter.def.blendMode = 1;
    psb::Section point = Emitter("Point", 4, "spark.dds");
    psb::Section leaves = Emitter("Leaves", 1, "leaf.x");
    PutEffect("three.psb", {square, point, leaves});
    ASSERT_EQ(Run({"render", "--dir", dir_.string(), "--dt", "0.1", "--steps", "3", "three.psb"}), 0) << err_.str();
    const std::string text = out_.str();
    std::istringstream lines(text);
    std::string line;
    int frames = 0, squares = 0, points = 0, models = 0;
    int pending = 0;  // vertex lines still due after a flush line
    while (std::getline(lines, line)) {
        // Frame lines must be numbered 1, 2, 3 in order and may not cut into a point flush's
        // vertex lines.
        if (line.rfind("frame ", 0) == 0) {
            EXPECT_EQ(pending, 0) << text;
            EXPECT_EQ(line.find("frame " + std::to_string(++frames) + " live="), 0u) << line;
            continue;
        }
        if (line.rfind("flush ", 0) == 0) {
            EXPECT_EQ(pending, 0) << text;
            unsigned vertices = 0, indices = 0, count = 0;
            char emitter[32], path[32], primitive[32];
            // %31s stops at 31 characters, so each word fits its 32-byte buffer with the
            // terminator.
            ASSERT_EQ(std::sscanf(line.c_str(), "flush emitter=%31s path=%31s vertices=%u indices=%u primitive=%31s count=%u",
                                  emitter, path, &vertices, &indices, primitive, &count),
                      6)
                << line;
            if (std::string(emitter) == "Square") {
                ++squares;
                EXPECT_EQ(std::string(path), "square");
                EXPECT_EQ(std::string(primitive), "trianglestrip");
                // Squares come as a triangle strip of four vertices each; a strip of count
                // triangles takes count + 2 indices, for example 2 triangles from 4 indices.
                EXPECT_EQ(vertices % 4, 0u);
                EXPECT_EQ(indices, count + 2);
                // Each square: four corners about its centre, opaque white, the frame's
                // corners of the texture.
                for (unsigned q = 0; q < vertices / 4; ++q) {
                    Vertex c[4];
                    for (Vertex& v : c) {
                        ASSERT_TRUE(std::getline(lines, line));
                        ASSERT_TRUE(ReadVertex(line, &v)) << line;
                        EXPECT_EQ(v.colour, 0xFFFFFFFFu);
                    }
                    // Corners 0 and 3 share a midpoint with corners 1 and 2, so the four make a
                    // parallelogram about the particle's centre.
                    EXPECT_NEAR(c[0].x + c[3].x, c[1].x + c[2].x, 1e-4);
                    EXPECT_NEAR(c[0].y + c[3].y, c[1].y + c[2].y, 1e-4);
                    // The one-frame emitter maps the whole texture, and corner k must get its u
                    // and v from this table.
                    const float uv[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
                    for (int k = 0; k < 4; ++k) {
                        EXPECT_EQ(c[k].u, uv[k][0]);
                        EXPECT_EQ(c[k].v, uv[k][1]);
                    }
                }
            } else {
                ++points;
                EXPECT_EQ(std::string(emitter), "Point");
                EXPECT_EQ(std::string(path), "point");
                EXPECT_EQ(std::string(primitive), "pointlist");
                // A point list uses one index per point, and its vertex lines follow the flush
                // line for the branch below to count off.
                EXPECT_EQ(indices, count);
                pending = int(vertices);
            }
            continue;
        }
        // Point vertex lines carry a position and a colour but no texture coordinates, and each
        // one pays off one pending count.
        if (line.rfind("v ", 0) == 0) {
            EXPECT_GT(pending--, 0) << text;
            float x, y, z;
            unsigned colour;
            EXPECT_EQ(std::sscanf(line.c_str(), "v %f,%f,%f #%8X", &x, &y, &z, &colour), 4) << line;
            continue;
        }
        // Any other line is taken to belong to the model emitter, whose leaf model has one
        // material.
        ++models;
        EXPECT_EQ(line.find("model centre="), 0u) << line;
        EXPECT_NE(line.find(" materials=1"), std::string::npos) << line;
    }
    EXPECT_EQ(frames, 3);
    EXPECT_GT(squares, 0);
    EXPECT_GT(points, 0);
    EXPECT_GT(models, 0);
    // The same seed draws the same frames.
    ASSERT_EQ(Run({"render", "--dir", dir_.string(), "--dt", "0.1", "--steps", "3", "three.psb"}), 0);
    EXPECT_EQ(out_.str(), text);
}

// A value of 0.25 passed as param21, with steps of 0.1, must stop the drawing: a flush appears
// before frame 5, and none appears in frames 5 and 6.
TEST_F(PsbEngine, FiniteEffectRunsOutAndDrawsNoMore) {
    psb::Section s = Emitter("Short", 1, "spark.dds", 0.25f);
    PutEffect("short.psb", {s});
    ASSERT_EQ(Run({"render", "--dir", dir_.string(), "--dt", "0.1", "--steps", "6", "short.psb"}), 0) << err_.str();
    const std::string text = out_.str();
    // The trailing space keeps the match on frame 5's own line.
    const size_t last = text.find("frame 5 ");
    ASSERT_NE(last, std::string::npos) << text;
    EXPECT_NE(text.find("flush "), std::string::npos) << text;
    EXPECT_EQ(text.find("flush ", last), std::string::npos) << "retired after its life time\n" << text;
}

// Effects from the particle library's damage cases, resolved and played for a hundred frames:
// hostile colours, sizes, counts and frames, references in a cycle and to missing files,
// long names; then the same file cut short and with bits flipped.
TEST_F(PsbEngine, HostileFilesResolveAndRenderWithoutHarm) {
    // NaN and values near the float limits go into colours, sizes, rates, counts and speeds.
    // Wherever resolve succeeds, render must succeed too.
    const float nan = std::nanf("");
    psb::Section hot = Emitter("Hot", 1, "spark.dds", 2.0f);
    EmitterDef& d = hot.emitter.def;
    d.colour[0][0] = 1e30f, d.colour[1][1] = nan, d.colour[2][2] = -1e30f, d.colour[3][3] = 3e9f;
    d.colourMultiplier[0] = 1e20f;
    d.startSize1 = d.startSize2 = 1e30f;
    d.endSize1 = nan;
    d.emissionRate = 1e12f;
    d.maxParticles = 1e12f;
    d.speedMin = -1e30f, d.speedMax = 1e30f;
    psb::Section ribbon = Emitter("Ribbon_WP", 2, "spark.dds", 2.0f);
    ribbon.emitter.def.emissionRate = 5000.0f;
    psb::Section frames = Emitter("Frames", 0, "spark.dds", 2.0f);
    psb::Asset late;
    late.path = "late.dds";
    frames.emitter.lists.frames.push_back(late);
    // Frames animates across spark.dds and late.dds, a file that is not there, at a frame rate of
    // 1e9.
    frames.emitter.def.flags |= kFrkDefAnimateFrames;
    frames.emitter.def.frameRate = 1e9f;
    psb::Section model = Emitter("Model", 4, "leaf.x", 2.0f);
    model.emitter.def.emissionRate = 1e6f;
    // Names of 300 and 5000 characters go into the frame paths of B and C.
    const std::string longName(300, 'n'), longerName(5000, 'm');
    PutEffect("a.psb", {hot, ribbon, frames, model, Reference("b.psb"), Reference("missing.psb")});
    PutEffect("b.psb", {Emitter("B", 3, longName + ".dds", 2.0f), Reference("a.psb")});
    // c.psb references itself and b.psb, and b.psb references a.psb back, closing a cycle.
    PutEffect("c.psb", {Emitter("C", 0, longerName + ".dds", 2.0f), Reference("b.psb"), Reference("c.psb")});
    const std::string dir = dir_.string();
    for (const char* name : {"a.psb", "b.psb", "c.psb"}) {
        const int resolved = Run({"resolve", "--dir", dir, name});
        EXPECT_TRUE(resolved == 0 || resolved == 2) << name << err_.str();
        const int rendered = Run({"render", "--dir", dir, "--dt", "0.05", "--steps", "100", name});
        // Render must end with the same code that resolve gave for the same file.
        EXPECT_EQ(rendered, resolved) << name << err_.str();
    }

    psb::Effect base;
    base.sections = {hot, ribbon, frames, model, Reference("b.psb")};
    const std::vector<uint8_t> good = psb::Write(base);
    // A fixed seed makes the 24 damaged files the same on every run.
    std::mt19937 rng(82);
    for (int round = 0; round < 24; ++round) {
        std::vector<uint8_t> bad = good;
        if (round % 3 == 0) {
            // Rounds 0, 3, and so on up to 21 cut the file to a length from 0 to one byte short of
            // whole.
            bad.resize(rng() % good.size());
        } else {
            // The other rounds flip one to four bits, each at a random byte.
            for (int f = 0, n = 1 + int(rng() % 4); f < n; ++f) bad[rng() % bad.size()] ^= uint8_t(1u << (rng() % 8));
        }
        Put("fuzz.psb", std::string(bad.begin(), bad.end()));
        // Each round renders with its own seed, and only 0 or 2 may come back.
        const int code = Run({"render", "--dir", dir, "--seed", std::to_string(round), "--dt", "0.05", "--steps", "100",
                              "fuzz.psb"});
        EXPECT_TRUE(code == 0 || code == 2) << round << err_.str();
    }
}

}  // namespace
