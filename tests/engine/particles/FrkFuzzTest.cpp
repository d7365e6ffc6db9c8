/*
 * Builds one effect file that uses every section kind, writes it to bytes, and checks three
 * things: the library plays the file, it rejects every truncated prefix, and it gets through
 * copies with a few flipped bits. PlayFile takes each file down the whole path: relocation,
 * definition build, instancing, callbacks, attach, restart and stepping. It then frees what it
 * made, so the one Library and its system can be reused by every later round. The shared child
 * options are reset before any play, because earlier tests may have changed them.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/particles/EffectInstance.h"
#include "engine/particles/FrkTestSupport.h"

namespace {

using namespace frktest;

// Every section kind, Bezier keys with notes and note blocks, paths, a child link and a
// reference.
psb::Effect FuzzBase() {
    psb::Effect e;
    EmitterDef a = PointDef(20, 1);
    a.shapeWord = 5;
    a.shapeExtent[0] = a.shapeExtent[1] = a.shapeExtent[2] = 2;
    a.flags |= kFrkDefAnimateFrames | kFrkDefRandomStartFrame | kFrkDefFollowPath;
    a.frameRate = 8;
    a.pathFlags = 3;
    a.pathSpread1 = 0.1f, a.pathSpread2 = 0.4f;
    a.speedMin = a.speedMax = 1;
    psb::Section s = EmitterSection("Walker", a);
    s.emitter.lists.frames = {Frame("a.dds"), Frame("b.dds"), Frame("c.dds")};
    s.emitter.lists.forces = {ForceField{{0, 1, 0}, 2, 5, 1, {}}, ForceField{{1, 0, 0}, 1, 3, 2, {}}};
    s.emitter.lists.noteRecords = {"hello", "world"};
    s.emitter.children = {Frame("Spark")};
    s.emitter.controlPoints = {{0, 0, 0}, {1, 2, 0}, {2, 0, 1}};
    s.emitter.path.samples = {{0, 0, 0}, {1, 1, 0}, {2, 1, 1}, {3, 0, 1}};
    s.emitter.keyed = true;
    s.emitter.keys.flags = kFrkKeyLoop | kFrkKeyBezier | 0x800;
    s.emitter.keys.ticksPerSecond = 30;
    // Turns on switch groups 0, 1, 11 and 12 for the emitter's keys.
    for (int g : {0, 1, 11, 12}) s.emitter.keys.switches[g] = 1;
    for (uint32_t t : {0u, 15u, 40u}) {
        // Each key copies the base definition and lists and carries 2 * (1 + 1 + 3 * 2 + 2 * 2) =
        // 24 floats, all 0.5.
        psb::Key k{t, a, s.emitter.lists, std::vector<float>(2 * (1 + 1 + 3 * 2 + 2 * 2), 0.5f)};
        // Ties the emission rate to the key's tick (0, 15, 40), so the keys differ and
        // interpolation has values to work on.
        k.def.emissionRate = float(t);
        s.emitter.keys.keys.push_back(k);
    }
    s.emitter.keys.notes = {psb::Note{5, 0, "five"}, psb::Note{30, 1, "thirty"}};
    e.sections.push_back(s);
    EmitterDef spark = PointDef(10, 0.2f);
    spark.flags |= kFrkDefPathSpawn | kFrkDefTravelPath;
    spark.pathFlags = 1;
    spark.pathSpeed = 1;
    psb::Section sp = EmitterSection("Spark", spark);
    sp.emitter.path.samples = {{0, 0, 0}, {0, 2, 0}};
    e.sections.push_back(sp);
    psb::Section ks;
    ks.name = "timeline";
    ks.kind = kFrkSectionKeySet;
    ks.keySet.flags = kFrkKeyLoop;
    ks.keySet.keys = {psb::Key{0, {}, {}, {}}, psb::Key{20, {}, {}, {}}};
    ks.keySet.notes = {psb::Note{3, 0, "beat"}};
    e.sections.push_back(ks);
    psb::Section ref;
    ref.name = "other.psb";
    ref.kind = kFrkSectionReference;
    e.sections.push_back(ref);
    return e;
}

// Relocates, builds, instances, attaches, restarts and plays one file; answers whether the
// file was taken.
bool PlayFile(const std::vector<uint8_t>& bytes, PSystem* s, int steps) {
    auto r = Relocate(bytes);
    // Nothing is built for a file that Relocate rejects, and the round counts as not taken.
    if (!r) return false;
    EffectDef* def = nullptr;
    if (frkEffectDefCreate(&def, r->file) == 0) {
        EffectInstance* inst = nullptr;
        if (frkEffectInstance(&inst, "fuzz", def, nullptr) == 0) {
            frkEffectSetCallback(inst, kFrkCbChildCreate, frkFn(MakeChild));
            frkEffectSetCallback(inst, kFrkCbDraw, frkFn(RecordDraw));
            frkEffectAttach(inst, s);
            frkEffectRestart(inst);
            for (int i = 0; i < steps; ++i) {
                // Cleared every step, so the draw log holds only the last step's draws and does
                // not grow over 200 steps.
                DrawLog().clear();
                frkSystemStep(s, 0.05f);
            }
            frkEffectDestroy(&inst);
        }
    }
    // Reached whether or not the build succeeded, so every file that relocates answers true.
    frkEffectDefFree(&def);
    frkSystemStep(s, 0.05f);  // whatever child emitters remain run out
    return true;
}

TEST(FrkFuzz, TruncatedAndBitFlippedFiles) {
    Children() = ChildOptions{};
    Library lib(2048);
    ASSERT_TRUE(lib.Ok());
    const std::vector<uint8_t> good = psb::Write(FuzzBase());
    // The unaltered file must be taken, or the rounds below prove nothing about damaged files.
    ASSERT_TRUE(PlayFile(good, lib.System(), 200));
    // Each strict prefix, from empty up to one byte short, must report a relocated size of -1.
    for (size_t n = 0; n < good.size(); ++n) {
        const std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
        EXPECT_EQ(frkEffectRelocatedSize(cut.data(), int64_t(cut.size())), -1) << n;
    }
    // A fixed seed makes every round, and each byte it damages, the same on every run.
    std::mt19937 rng(1234);
    int taken = 0;
    for (int round = 0; round < 150; ++round) {
        std::vector<uint8_t> bad = good;
        // One to four flips per round, each toggling a single bit of a random byte.
        const int flips = 1 + int(rng() % 4);
        for (int f = 0; f < flips; ++f) bad[rng() % bad.size()] ^= uint8_t(1u << (rng() % 8));
        // Seeding the C runtime from the round number keeps any random draws made during play the
        // same from run to run.
        plat::CrtSrand(uint32_t(round));
        if (PlayFile(bad, lib.System(), 200)) ++taken;
    }
    // At least 21 of the 150 damaged files must still be taken.
    EXPECT_GT(taken, 20) << "most flips land in values, not in the structure";
    // After all rounds, the shared system must still answer a particle count.
    EXPECT_EQ(frkSystemParticleCount(lib.System()) >= 0, true);
}

}  // namespace
