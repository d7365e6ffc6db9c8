/*
 * Drives psbtool's command line through psb::Run with in-memory output streams, working in a
 * per-test temporary directory. build turns a text description into an effect file, and dump
 * prints that file back as text. play steps the effect's emitters and prints live counts or draws,
 * and model prints an X model's counts, materials and subsets. The round-trip test parses both the
 * description and the dump with psb::Parse, compares every DefFields entry byte for byte, then
 * compares psb::Write of both. Exit codes are 0 for success, 1 for a missing file, 2 for an
 * unreadable one and 3 for a usage error.
 */
#include "psbtool/PsbTool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/particles/FrkEffectFile.h"
#include "psbtool/PsbText.h"
#include "psbtool/XModelWriter.h"

namespace {

namespace fs = std::filesystem;

// Uses the same per-test temporary directory as the engine tests, but Put writes in text mode and
// returns the full path for use on the command line.
class PsbTool : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("psbtool-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Put(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name) << text;
        return (dir_ / name).string();
    }
    int Run(std::vector<std::string> args) {
        args.insert(args.begin(), "psbtool");
        out_.str(""), err_.str("");
        return psb::Run(args, out_, err_);
    }
    fs::path dir_;
    std::ostringstream out_, err_;
};

// Build input in psb::Parse's text form: each line holds a field name and its values, nested
// blocks close with end, and # starts a comment. It holds an emitter with frames, a path and a
// force, a keyed emitter with keys and notes, a keyset and a reference with its matrix.
const char kDescription[] = R"(# one emitter of every kind of field, a keyed one and a reference
header 505342000100000000000000
emitter "Spark"
  colour0 1 0.5 0.25 1
  lifeMin 0.5
  lifeMax 2
  flags 0x00400002
  shapeWord 0x00000305
  shapeExtent 1 2 3
  emissionRate 12.5
  attachName "bone_r"
  placement 1 0 0 0 0 1 0 0 0 0 1 0 4 5 6 1
  sizeSpinBits 1
  unused505 0a0b0c
  frame 1 "fx\tex/spark.dds" 0 0 0.5 0.5
  frame 2 "fx\mesh\rock.x" 0 0 1 1
  second 1 "glow.dds" 0 0 1 1
  third 3 "pulse.fx" 0 0 1 1
  force 0 1 0 2 5 1
  noteRecord "a note%20block"
  controlPoint 0 0 0
  controlPoint 1 2 3
  pathFlags 0x00000003
  path
    length 2
    offset 0 0.5 0
    sample 0 0 0
    sample 1 0 0
    sample 1 1 0
  end
end
emitter "Keyed"
  emissionRate 5
  keys
    flags 0x01000801
    ticksPerSecond 50
    switches 1 0 0 0 0 0 0 0 0 0 0 0 0
    key 0
      tangents 0.1 0.2
    end
    key 100
      emissionRate 50
      clear frames
      frame 1 "late.dds" 0 0 1 1
      tangents 0.3 0.4
    end
    note 10 0 "ten"
    note 90 7 "ninety"
  end
end
keyset "timeline"
  flags 0x00000001
  ticksPerSecond 30
  key 0
  end
  key 60
  end
  note 15 0 "beat"
end
reference "fx\child.psb"
  matrix 1 0 0 0 0 1 0 0 0 0 1 0 0 3 0 1
end
)";

TEST_F(PsbTool, BuildDumpAndCompareFieldByField) {
    const std::string desc = Put("spark.txt", kDescription);
    const std::string file = (dir_ / "spark.psb").string();
    // build writes the description to spark.psb, and dump prints that file back in the same text
    // form.
    ASSERT_EQ(Run({"build", desc, file}), 0) << err_.str();
    ASSERT_EQ(Run({"dump", file}), 0) << err_.str();
    const std::string dump = out_.str();

    psb::Effect want, got;
    std::string why;
    ASSERT_TRUE(psb::Parse(kDescription, &want, &why)) << why;
    // The dump must parse with the same parser as the description.
    ASSERT_TRUE(psb::Parse(dump, &got, &why)) << why << "\n" << dump;
    ASSERT_EQ(got.sections.size(), want.sections.size());
    for (size_t i = 0; i < want.sections.size(); ++i) {
        const psb::Section& w = want.sections[i];
        const psb::Section& g = got.sections[i];
        EXPECT_EQ(g.name, w.name);
        EXPECT_EQ(g.kind, w.kind);
        if (w.kind != kFrkSectionEmitter) continue;
        // Each field listed by psb::DefFields is compared as raw bytes at its offset within the
        // def.
        for (const psb::Field& f : psb::DefFields()) {
            const auto* a = reinterpret_cast<const uint8_t*>(&w.emitter.def) + f.memberOffset;
            const auto* b = reinterpret_cast<const uint8_t*>(&g.emitter.def) + f.memberOffset;
            // Text32 fields compare 33 bytes, Bytes and U8 one byte per element, and every other
            // type 4 bytes per element, so a field of count 3 compares 12 bytes.
            const size_t n = f.type == psb::FieldType::Text32 ? 33
                             : f.type == psb::FieldType::Bytes || f.type == psb::FieldType::U8 ? size_t(f.count)
                                                                                              : 4 * size_t(f.count);
            EXPECT_EQ(std::memcmp(a, b, n), 0) << w.name << "." << f.name;
        }
    }
    // The dump is a description of the same file.
    EXPECT_EQ(psb::Write(got), psb::Write(want));
    // Every line names its field, and asset paths show their file-name part.
    for (const char* line : {"emissionRate 12.5", "frame 1 \"fx\\tex/spark.dds\" 0 0 0.5 0.5  # file \"tex/spark.dds\"",
                             "frame 2 \"fx\\mesh\\rock.x\" 0 0 1 1  # file \"rock.x\"", "note 90 7 \"ninety\"",
                             "noteRecord \"a note block\"", "reference \"fx\\child.psb\"", "switches 1 0 0 0 0 0 0 0 0 0 0 0 0",
                             "tangents 0.300000012 0.400000006"})
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
}

// At 48 particles a second and steps of 0.03125, each step adds 48 * 0.03125 = 1.5. The live count
// therefore runs 1, 3, 4, 6, 7, 9, 10, 12, and no particle retires within the eight steps.
TEST_F(PsbTool, PlayPrintsLiveCountsAndDraws) {
    Put("point.txt", R"(emitter "Point"
  shapeWord 0x00000008
  emissionRate 48
  timeScale 1
  lifeMin 1000
  lifeMax 1000
  maxParticles 100000
end
)");
    const std::string file = (dir_ / "point.psb").string();
    ASSERT_EQ(Run({"build", (dir_ / "point.txt").string(), file}), 0) << err_.str();
    ASSERT_EQ(Run({"play", file, "--seed", "1", "--dt", "0.03125", "--steps", "8"}), 0) << err_.str();
    EXPECT_EQ(out_.str(),
              "step 1 live 1\nstep 2 live 3\nstep 3 live 4\nstep 4 live 6\n"
              "step 5 live 7\nstep 6 live 9\nstep 7 live 10\nstep 8 live 12\n");
    // --draw adds a line per particle under each step, and two runs with seed 7 must match byte
    // for byte.
    ASSERT_EQ(Run({"play", file, "--seed", "7", "--dt", "0.03125", "--steps", "3", "--draw"}), 0);
    const std::string first = out_.str();
    EXPECT_NE(first.find("  draw Point pos 0 "), std::string::npos) << first;
    ASSERT_EQ(Run({"play", file, "--seed", "7", "--dt", "0.03125", "--steps", "3", "--draw"}), 0);
    EXPECT_EQ(out_.str(), first) << "the same seed, the same output";
}

// A file whose emitter asks for counts and rates near 1.5e13 plays its first step; each
// file with clamped values gets one line that names it.
TEST_F(PsbTool, CountsAndRatesNoPoolCanUseAreClampedWithOneLinePerFile) {
    // Both files ask for counts, rates and a pre-warm time of 1.5e13, and the top file also
    // references the child.
    const std::string big = "emitter \"Big\"\n  emissionRate 1.5e13\n  spread 1.5e13\n  maxParticles 1.5e13\n"
                            "  prewarmTime 1.5e13\n  lifeMin 100\n  lifeMax 100\nend\n";
    Put("child.txt", big);
    Put("top.txt", big + "reference \"fx\\child.psb\"\nend\n");
    ASSERT_EQ(Run({"build", (dir_ / "child.txt").string(), (dir_ / "child.psb").string()}), 0) << err_.str();
    ASSERT_EQ(Run({"build", (dir_ / "top.txt").string(), (dir_ / "top.psb").string()}), 0) << err_.str();
    ASSERT_EQ(Run({"play", (dir_ / "top.psb").string(), "--steps", "1"}), 0) << err_.str();
    // Together the two files fill the pool at 16384 live particles in a single step.
    EXPECT_EQ(out_.str(), "step 1 live 16384\n") << "the pool is full, and no more";
    const std::string err = err_.str();
    for (const char* name : {"top.psb", "child.psb"}) {
        const std::string line = (dir_ / name).string() +
                                 ": 3 particle counts, rates or pre-warm times clamped to what a pool and a step can use\n";
        // Each file's clamp line must appear, and a second search from just past it must find no
        // copy.
        const size_t at = err.find(line);
        EXPECT_NE(at, std::string::npos) << err;
        EXPECT_EQ(err.find(line, at + 1), std::string::npos) << "once per file: " << err;
    }
}

// The reference fx\child.psb is found as child.psb next to top.psb. With steps of 0.1, Top at 20 a
// second adds 2 and Child at 10 adds 1, hence live 3.
TEST_F(PsbTool, PlayFindsReferencedFilesBesideTheEffect) {
    Put("child.txt", "emitter \"Child\"\n  emissionRate 10\n  lifeMax 50\n  lifeMin 50\nend\n");
    Put("top.txt", "emitter \"Top\"\n  emissionRate 20\n  lifeMax 50\n  lifeMin 50\nend\nreference \"fx\\child.psb\"\nend\n");
    ASSERT_EQ(Run({"build", (dir_ / "child.txt").string(), (dir_ / "child.psb").string()}), 0);
    ASSERT_EQ(Run({"build", (dir_ / "top.txt").string(), (dir_ / "top.psb").string()}), 0);
    ASSERT_EQ(Run({"play", (dir_ / "top.psb").string(), "--dt", "0.1", "--steps", "1"}), 0) << err_.str();
    EXPECT_EQ(out_.str(), "step 1 live 3\n");
    fs::remove(dir_ / "child.psb");
    // Once the child is gone, the top file fails with 1, the code for a file that is not there.
    EXPECT_EQ(Run({"play", (dir_ / "top.psb").string()}), 1) << "a referenced file that is not there";
}

TEST_F(PsbTool, ExitCodes) {
    EXPECT_EQ(Run({"--help"}), 0);
    EXPECT_NE(out_.str().find("usage"), std::string::npos);
    // Each of these is a usage error: nothing at all, an unknown command, build with one path,
    // dump or play without a file, a flag with no value or a bad value, and an unknown flag.
    const std::vector<std::vector<std::string>> bad = {
        {}, {"frobnicate"}, {"build", "one"}, {"dump"}, {"play"}, {"play", "x.psb", "--seed"},
        {"play", "x.psb", "--steps", "-1"}, {"play", "x.psb", "--dt", "fast"}, {"play", "x.psb", "--loud"},
    };
    for (const auto& b : bad) EXPECT_EQ(Run(b), 3) << (b.empty() ? "" : b[0]);
    const std::string broken = Put("broken.psb", "not an effect file at all, just some text to read");
    EXPECT_EQ(Run({"dump", broken}), 2);
    EXPECT_EQ(Run({"play", broken}), 2);
    EXPECT_EQ(Run({"build", Put("bad.txt", "emitter \"E\"\n  nosuchfield 1\nend\n"), (dir_ / "o.psb").string()}), 2);
    EXPECT_NE(err_.str().find("line 2"), std::string::npos) << err_.str();
    EXPECT_EQ(Run({"dump", (dir_ / "missing.psb").string()}), 1);
}

}  // namespace

namespace {

// The leaf gets a second, untextured material and a third face, and the model command prints the
// counts, one line per material and one line per subset.
TEST_F(PsbTool, ModelPrintsCountsMaterialsAndSubsetsOrRefusesTheFile) {
    xmodel::Model leaf = xmodel::Leaf("leaf.dds");
    xmodel::Material plain;
    plain.diffuse = {0.5f, 0.25f, 1.0f, 1.0f};
    plain.power = 4.0f;
    leaf.meshes[0].materials.push_back(plain);
    leaf.meshes[0].faces.push_back({0, 2, 3});
    // A normal face is added together with the new face, so the normal list has an entry for it
    // too.
    leaf.meshes[0].normalFaces.push_back({0, 0, 0});
    leaf.meshes[0].faceMaterials = {0, 1};
    const std::string text = Put("leaf.x", xmodel::WriteText(leaf));
    ASSERT_EQ(Run({"model", text}), 0) << err_.str();
    EXPECT_EQ(out_.str(),
              "model vertices=4 faces=3 materials=2\n"
              "material diffuse=0.300000012,0.800000012,0.200000003,1 ambient=0.300000012,0.800000012,0.200000003,1 "
              "specular=0,0,0,1 emissive=0,0,0,1 power=0 texture=leaf.dds\n"
              "material diffuse=0.5,0.25,1,1 ambient=0.5,0.25,1,1 specular=0,0,0,1 emissive=0,0,0,1 power=4 "
              "texture=-\n"
              "subset faces=2\n"
              "subset faces=1\n");

    const std::vector<uint8_t> bin = xmodel::WriteBinary(leaf);
    const std::string binary = Put("leaf_bin.x", std::string(bin.begin(), bin.end()));
    // out_ still holds the text model's output here, and the binary file must print the same.
    const std::string first = out_.str();
    ASSERT_EQ(Run({"model", binary}), 0) << err_.str();
    EXPECT_EQ(out_.str(), first) << "both forms read alike";

    // A header marking a compressed X file is refused with 2 and a message saying so.
    const std::string packed = Put("packed.x", "xof 0303tzip0032 and the rest");
    EXPECT_EQ(Run({"model", packed}), 2);
    EXPECT_NE(err_.str().find("compressed X files are not read"), std::string::npos) << err_.str();
    // A missing file gives 1, and no file or an extra argument is a usage error, 3.
    EXPECT_EQ(Run({"model", (dir_ / "absent.x").string()}), 1);
    EXPECT_EQ(Run({"model"}), 3);
    EXPECT_EQ(Run({"model", text, "extra"}), 3);
}

}  // namespace
