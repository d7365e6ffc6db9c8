/*
 * Runs 3000 seeded random operations on instances of one effect definition and checks that they
 * give back everything they took. The top definition has a child definition added to it. Its
 * instances are created, attached, moved, scaled, stepped, detached, stripped of emitters and
 * destroyed, and the system is sometimes released and recreated. Instances draw through RecordDraw
 * and make child emitters through MakeChild. At the end, all four context pools must be empty and
 * the arena's free total must equal the total taken before anything was created.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/particles/EffectInstance.h"
#include "engine/particles/FrkArena.h"
#include "engine/particles/FrkMath.h"
#include "engine/particles/FrkPool.h"
#include "engine/particles/FrkTestSupport.h"

namespace {

using namespace frktest;

// Effects with everything that makes and frees memory: keyed emitters, a keyed child emitter
// with a life limit of its own, an effect key set with notes, and a referenced effect.
psb::Effect SoakEffect(bool withReference) {
    psb::Effect e;
    // The parent emits 6 per second with a 0.8 life and a prewarm. Its children list names the
    // frame "Kid", which is the name of the second section.
    EmitterDef parent = PointDef(6, 0.8f);
    parent.speedMin = parent.speedMax = 2;
    parent.spread = 4;
    parent.prewarmTime = 0.1f;
    psb::Section p = EmitterSection("Parent", parent);
    p.emitter.children = {Frame("Kid")};
    p.emitter.keyed = true;
    p.emitter.keys.flags = kFrkKeyLoop | 0x800 | kFrkKeyBezier;
    p.emitter.keys.switches[0] = 1;
    p.emitter.keys.ticksPerSecond = 30;
    EmitterDef k1 = parent;
    k1.emissionRate = 20;
    k1.spread = 9;
    // Two keys, at ticks 0 and 45. At 30 ticks per second the second key sits at 1.5 s, where the
    // emission rate rises to 20 and the spread to 9.
    p.emitter.keys.keys = {psb::Key{0, parent, {}, {0, 1}}, psb::Key{45, k1, {}, {2, 3}}};
    p.emitter.keys.notes = {psb::Note{10, 0, "n"}};
    e.sections.push_back(p);
    EmitterDef kid = PointDef(15, 0.3f);
    kid.burstCount = 2;
    kid.delayMax = 0.2f;
    psb::Section k = EmitterSection("Kid", kid);
    k.emitter.keyed = true;
    k.emitter.keys.flags = 0x1000;
    k.emitter.keys.keys = {psb::Key{0, kid, {}, {}}, psb::Key{20, kid, {}, {}}};
    e.sections.push_back(k);
    EmitterDef ring = PointDef(30, 0.5f);
    ring.shapeWord = 1;
    ring.shapeExtent[0] = ring.shapeExtent[1] = ring.shapeExtent[2] = 3;
    ring.flags |= kFrkDefEmitterSpace;
    e.sections.push_back(EmitterSection("Ring", ring));
    psb::Section ks;
    ks.name = "timeline";
    ks.kind = kFrkSectionKeySet;
    ks.keySet.flags = kFrkKeyLoop;
    ks.keySet.keys = {psb::Key{0, {}, {}, {}}, psb::Key{30, {}, {}, {}}};
    ks.keySet.notes = {psb::Note{5, 0, "tick"}};
    e.sections.push_back(ks);
    // Only the top effect carries the reference section. The sub effect is built without one and
    // becomes the child definition below.
    if (withReference) {
        psb::Section ref;
        ref.name = "sub";
        ref.kind = kFrkSectionReference;
        ref.matrix[12] = 1;
        e.sections.push_back(ref);
    }
    return e;
}

TEST(FrkSoak, RandomOperationsEndWithEverythingGivenBack) {
    // Resets the shared options so this run uses no life limit and hands back key sets, whatever
    // earlier tests left there.
    Children() = ChildOptions{};
    const int64_t size = EngineBudget();
    std::vector<uint64_t> block(size_t(size) / 8 + 8);
    ASSERT_EQ(frkStartup(block.data(), size), 0);
    FrkContext* c = frkGetContext();
    // Compacting both here and before the final check makes the two free totals comparable.
    frkArenaCompact();
    const int32_t freeAtStart = frkArenaTotalFree();

    auto top = Relocate(SoakEffect(true));
    auto sub = Relocate(SoakEffect(false));
    EffectDef* def = nullptr;
    EffectDef* subDef = nullptr;
    ASSERT_EQ(frkEffectDefCreate(&def, top->file), 0);
    ASSERT_EQ(frkEffectDefCreate(&subDef, sub->file), 0);
    ASSERT_EQ(frkEffectDefAddChild(def, subDef), 0);

    PSystem* s = nullptr;
    ASSERT_EQ(frkSystemCreate(&s, "ParticleSystem", 16384), 0);
    std::vector<EffectInstance*> live;
    // Both generators have fixed seeds, so the same operations and the same C runtime draws repeat
    // on every run.
    std::mt19937 pick(20240611);
    plat::CrtSrand(4242);
    // Returns a reference into live, so frkEffectDestroy can null the slot itself. It is only
    // reached when live is not empty, which the live.empty() branch ensures.
    auto any = [&]() -> EffectInstance*& { return live[pick() % live.size()]; };
    size_t drawn = 0;
    int32_t most = 0;
    for (int op = 0; op < 3000; ++op) {
        // At 10 live instances a 0 falls through to the step branch, because 0 <= 7, so creation
        // stops but stepping goes on.
        const int what = int(pick() % 12);
        if (what == 0 && live.size() < 10) {
            float m[16];
            frkmath::Identity(m);
            m[12] = float(pick() % 20);
            EffectInstance* inst = nullptr;
            // About half the instances start from an x offset of 0 to 19, and the rest get a null
            // matrix.
            if (frkEffectInstance(&inst, "soak", def, pick() % 2 ? m : nullptr) == 0) {
                frkEffectSetCallback(inst, kFrkCbChildCreate, frkFn(MakeChild));
                frkEffectSetCallback(inst, kFrkCbDraw, frkFn(RecordDraw));
                live.push_back(inst);
            }
        } else if (live.empty()) {
            continue;
        } else if (what == 1) {
            frkEffectAttach(any(), s);
        } else if (what == 2) {
            frkEffectRestart(any());
        } else if (what == 3) {
            float m[16];
            frkmath::Identity(m);
            m[13] = float(pick() % 10) - 5;
            frkEffectSetMatrix(any(), m);
        } else if (what == 4) {
            // Gives scales of 0, 0.5, 1, 1.5 or 2.
            frkEffectSetScale(any(), float(pick() % 5) * 0.5f);  // 0 now and then
        } else if (what <= 7) {
            DrawLog().clear();
            // Values 5 to 7 step the system, by 0 to 0.099 seconds.
            frkSystemStep(s, float(pick() % 100) * 0.001f);
            drawn += DrawLog().size();
            most = std::max(most, s->emitters->count);
        } else if (what == 8) {
            frkEffectDetach(any(), s);
        } else if (what == 9) {
            EffectInstance*& inst = any();
            frkEffectDestroy(&inst);
            // The destroy nulled the slot through the reference, and the erase removes that null.
            live.erase(std::remove(live.begin(), live.end(), nullptr), live.end());
        } else if (what == 10) {
            EffectInstance* inst = any();
            if (PEmitter* e = frkEffectFirstEmitter(inst)) frkEffectRemoveEmitter(inst, e);
        } else if (pick() % 20 == 0) {
            // Reached only for 11, and then one time in 20.
            frkSystemRelease(&s);
            ASSERT_EQ(frkSystemCreate(&s, "ParticleSystem", 16384), 0);
        }
    }
    EXPECT_GT(drawn, 1000u) << "the run did draw";
    // The peak emitter count must exceed 20. Apart from Ring, each of the at most 10 instances has
    // about two emitters, so reaching it needs child emitters.
    EXPECT_GT(most, 20) << "with child emitters among the emitters";
    // The remaining instances are destroyed before the system is released.
    for (EffectInstance*& inst : live) frkEffectDestroy(&inst);
    frkSystemRelease(&s);
    frkEffectDefFree(&def);
    EXPECT_EQ(frkPoolInUse(c->emitterPool), 0);
    EXPECT_EQ(frkPoolInUse(c->systemPool), 0);
    EXPECT_EQ(frkPoolInUse(c->listPool), 0);
    EXPECT_EQ(frkPoolInUse(c->nodePool), 0);
    frkArenaCompact();
    EXPECT_EQ(frkArenaTotalFree(), freeAtStart);
    frkShutdown();
    frkResetConfig();
}

}  // namespace
