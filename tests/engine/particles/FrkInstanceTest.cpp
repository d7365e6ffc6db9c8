/*
 * Tests how an effect definition becomes live emitters, and how matrices and scale reach those
 * emitters and any referenced child effects. They cover child emitters that ride on particles: how
 * they follow, stop and are released. They also check that keyed children and child instances
 * advance on each step, how bulk callbacks and emitter listings behave, and that instancing which
 * fails under arena pressure returns every allocation. Effect ties a relocated file to the
 * definition built from it and frees that definition on scope exit. ParentAndKid builds a parent
 * whose single burst particle carries a "Kid" emitter. Shared child options from FrkTestSupport
 * are set by some tests and reset before they end.
 */
#include "engine/particles/EffectInstance.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/particles/EmitterAnimator.h"
#include "engine/particles/FrkArena.h"
#include "engine/particles/FrkMath.h"
#include "engine/particles/FrkPool.h"
#include "engine/particles/FrkTestSupport.h"

namespace {

using namespace frktest;

// A file made and relocated, its definition built in the current arena.
struct Effect {
    // Declared as a member, so the file is destroyed only after the destructor body has freed the
    // definition built from it.
    std::unique_ptr<Relocated> file;
    // Stays null if relocation or building fails. Tests set it to null after frkEffectDefAddChild,
    // because the parent then frees it.
    EffectDef* def = nullptr;
    explicit Effect(const psb::Effect& e) {
        file = Relocate(e);
        if (file) frkEffectDefCreate(&def, file->file);
    }
    ~Effect() { frkEffectDefFree(&def); }
};

// Unwraps each link's node data into an emitter. The result includes child emitters that the
// system runs on behalf of particles.
std::vector<PEmitter*> SystemEmitters(PSystem* s) {
    std::vector<PEmitter*> v;
    for (FrkLink* l = s->emitters->head; l; l = l->next) v.push_back(static_cast<PEmitter*>(frkLLAsNode(l)->data));
    return v;
}

// The parent has rate 0, a one-particle burst, no spread, speed 1 and no gravity, so its particle
// moves in a straight line. The kid emits 10 particles with life kidLife and is reached only
// through the parent's "fx\\Kid" link, which the tests treat as naming the Kid section.
psb::Effect ParentAndKid(float parentLife, float kidLife) {
    psb::Effect e;
    EmitterDef parent = PointDef(0, parentLife);
    parent.burstCount = 1;
    parent.spread = 0;
    parent.speedMin = parent.speedMax = 1;
    parent.gravityFactor = 0;
    psb::Section p = EmitterSection("Parent", parent);
    p.emitter.children = {Frame("fx\\Kid")};
    e.sections.push_back(p);
    EmitterDef kid = PointDef(10, kidLife);
    kid.gravityFactor = 0;
    e.sections.push_back(EmitterSection("Kid", kid));
    return e;
}

TEST(FrkInstance, ChildOnlyDefinitionsAreNotInstanced) {
    Library lib;
    psb::Effect only;
    psb::Section s = EmitterSection("Lonely", PointDef(1));
    s.emitter.children = {Frame("Lonely")};  // links itself: child-only now
    only.sections.push_back(s);
    Effect fx(only);
    ASSERT_TRUE(fx.def);
    EffectInstance* inst = nullptr;
    ASSERT_EQ(frkEffectInstance(&inst, "only", fx.def, nullptr), 0);
    // A definition whose only emitter is child-only yields an instance with zero emitters.
    EXPECT_EQ(inst->emitters->count, 0);
    frkEffectDestroy(&inst);
}

TEST(FrkInstance, MatricesAndScale) {
    Library lib;
    psb::Effect e;
    EmitterDef placed = PointDef(0);
    placed.placement[12] = 1;  // one unit along x inside the effect
    placed.burstCount = 5;
    placed.shapeWord = 0;
    placed.shapeExtent[0] = placed.shapeExtent[1] = placed.shapeExtent[2] = 2;
    placed.speedMin = placed.speedMax = 3;
    placed.startSize1 = placed.startSize2 = 2;
    e.sections.push_back(EmitterSection("Placed", placed));
    psb::Section ref;
    ref.name = "sub.psb";
    ref.kind = kFrkSectionReference;
    ref.matrix[13] = 2;  // the referenced effect sits two units up
    e.sections.push_back(ref);
    Effect fx(e);
    psb::Effect sub;
    sub.sections.push_back(EmitterSection("Inner", PointDef(0)));
    Effect subFx(sub);
    ASSERT_EQ(frkEffectDefAddChild(fx.def, subFx.def), 0);
    subFx.def = nullptr;  // freed with its parent

    float world[16];
    frkmath::Identity(world);
    // With scale 2 and an x offset of 10, the placement x of 1 becomes 2 * 1 + 10 = 12.
    world[0] = world[5] = world[10] = 2;  // scaled by 2 and moved to (10, 0, 0)
    world[12] = 10;
    EffectInstance* inst = nullptr;
    ASSERT_EQ(frkEffectInstance(&inst, "placed", fx.def, world), 0);
    PEmitter* em = frkEffectFirstEmitter(inst);
    EXPECT_EQ(em->world[12], 12.0f) << "placement x world";
    EXPECT_EQ(em->world[0], 2.0f);
    ASSERT_NE(inst->children[0], nullptr);
    EXPECT_STREQ(inst->children[0]->name, "sub.psb");
    PEmitter* inner = frkEffectFirstEmitter(inst->children[0]);
    // The reference's y of 2, scaled by 2, gives 4. Inner has no placement of its own, so its x is
    // just the offset of 10.
    EXPECT_EQ(inner->world[13], 4.0f) << "reference placement x world";
    EXPECT_EQ(inner->world[12], 10.0f);

    // A null matrix acts as identity, which leaves the raw placement of 1 and the reference's y of
    // 2.
    frkEffectSetMatrix(inst, nullptr);
    EXPECT_EQ(em->world[12], 1.0f);
    EXPECT_EQ(inner->world[13], 2.0f);
    frkEffectAttach(inst, lib.System());
    frkEffectRestart(inst);
    std::vector<Particle> before;
    // Copies each particle before scaling so the later rescale can be compared field by field.
    for (FrkLink* l = em->particles->head; l; l = l->next) before.push_back(*static_cast<Particle*>(l));
    ASSERT_EQ(before.size(), 5u);
    // A scale of 2 doubles the placement x from 1 to 2 and doubles each particle's size and
    // velocity.
    frkEffectSetScale(inst, 2);
    EXPECT_EQ(em->world[12], 2.0f) << "the placement offset doubles";
    EXPECT_EQ(inner->world[13], 2.0f) << "a child keeps its own matrix; only its scale changes";
    EXPECT_EQ(inner->scale, 2.0f);
    auto* p = static_cast<Particle*>(em->particles->head);
    EXPECT_EQ(p->size, 2 * before.front().size);
    EXPECT_EQ(p->velocity[1], 2 * before.front().velocity[1]);
    frkEffectSetScale(inst, 1);  // scaled back by 0.5
    size_t i = 0;
    for (FrkLink* l = em->particles->head; l; l = l->next, ++i) {
        auto* q = static_cast<Particle*>(l);
        EXPECT_EQ(q->size, before[i].size);
        EXPECT_EQ(q->velocity[1], before[i].velocity[1]);
        // Sizes and velocities come back exactly, because halving a doubled float is exact.
        // Positions are compared within 1e-5.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(q->position[k], before[i].position[k], 1e-5f);
    }
    frkEffectDetach(inst, lib.System());
    frkEffectDestroy(&inst);
}

TEST(FrkInstance, ChildEmittersRideOnParticles) {
    Library lib;
    PSystem* s = lib.System();
    Effect fx(ParentAndKid(1, 0.3f));
    EffectInstance* inst = nullptr;
    ASSERT_EQ(frkEffectInstance(&inst, "kids", fx.def, nullptr), 0);
    // Parent links to Kid, so Kid is child-only and gets no emitter of its own.
    ASSERT_EQ(inst->emitters->count, 1) << "the kid is child-only";
    frkEffectSetCallback(inst, kFrkCbChildCreate, frkFn(MakeChild));
    Children() = ChildOptions{0, false};
    frkEffectAttach(inst, s);
    frkEffectRestart(inst);
    // The restart fires the start burst, and MakeChild gives its single particle a child emitter.
    ASSERT_EQ(Children().made, 1) << "born with the start burst's particle";
    PEmitter* parent = frkEffectFirstEmitter(inst);
    auto* carrier = static_cast<Particle*>(parent->particles->head);
    PEmitter* child = carrier->childEmitter;
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->parent, parent);
    EXPECT_TRUE(child->flags & kFrkEmitterChild);
    for (int i = 0; i < 4; ++i) {
        frkSystemStep(s, 0.2f);
        // Parent speed 1 with no spread or gravity keeps the child's world y equal to its
        // carrier's y after every step.
        EXPECT_EQ(child->world[13], carrier->position[1]) << "the child follows its particle";
    }
    EXPECT_GT(frkEmitterParticleCount(child), 0);
    // Five steps of 0.2 s make 1 s, which is the parent's particle life.
    frkSystemStep(s, 0.2f);  // the carrier dies at 1 s
    EXPECT_EQ(frkEmitterParticleCount(parent), 0);
    EXPECT_TRUE(child->flags & kFrkEmitterStopped);
    // The stopped child stays in the system while its own particles live.
    EXPECT_EQ(SystemEmitters(s).size(), 2u);
    for (int i = 0; i < 3; ++i) frkSystemStep(s, 0.2f);
    // Three more steps (0.6 s) outlast the kid's 0.3 s particle life, so the emptied child is
    // released. The pool is left holding only the parent emitter.
    EXPECT_EQ(SystemEmitters(s).size(), 1u) << "released once empty";
    EXPECT_EQ(frkPoolInUse(lib.Context()->emitterPool), 1);
    frkEffectDetach(inst, s);
    frkEffectDestroy(&inst);
}

TEST(FrkInstance, DetachRemovesChildEmittersAndLimitsAreSafe) {
    Library lib;
    PSystem* s = lib.System();
    Effect fx(ParentAndKid(5, 0.3f));
    EffectInstance* inst = nullptr;
    ASSERT_EQ(frkEffectInstance(&inst, "kids", fx.def, nullptr), 0);
    frkEffectSetCallback(inst, kFrkCbChildCreate, frkFn(MakeChild));
    Children() = ChildOptions{0, false};
    frkEffectAttach(inst, s);
    frkEffectRestart(inst);
    frkSystemStep(s, 0.1f);
    EXPECT_EQ(SystemEmitters(s).size(), 2u);
    frkEffectDetach(inst, s);
    EXPECT_EQ(SystemEmitters(s).size(), 0u) << "the child emitter went with its parent";
    // Detaching returned the child's pool slot, so only the parent emitter remains in use.
    EXPECT_EQ(frkPoolInUse(lib.Context()->emitterPool), 1);
    auto* carrier = static_cast<Particle*>(frkEffectFirstEmitter(inst)->particles->head);
    EXPECT_EQ(carrier->childEmitter, nullptr) << "the released child's carrier forgot it";

    // A child with a life limit of its own goes while its carrier lives on.
    Children().lifeLimit = 0.2f;
    frkEffectAttach(inst, s);
    frkEffectRestart(inst);
    carrier = static_cast<Particle*>(frkEffectFirstEmitter(inst)->particles->head);
    ASSERT_NE(carrier->childEmitter, nullptr);
    // Ten steps of 0.1 s make 1 s, past the child's 0.2 s limit but well within the carrier's 5 s
    // life.
    for (int i = 0; i < 10; ++i) frkSystemStep(s, 0.1f);
    EXPECT_EQ(carrier->childEmitter, nullptr);
    EXPECT_EQ(SystemEmitters(s).size(), 1u);
    EXPECT_EQ(frkEmitterParticleCount(frkEffectFirstEmitter(inst)), 1);
    // Fifty steps of 0.1 s make 5 s, the carrier's life.
    for (int i = 0; i < 50; ++i) frkSystemStep(s, 0.1f);  // the carrier dies with no child left
    frkEffectDetach(inst, s);
    frkEffectDestroy(&inst);
    // Resets the shared option so later tests do not inherit the limit.
    Children().lifeLimit = 0;
}

TEST(FrkInstance, KeyedChildrenAndChildInstancesStepOncePerPass) {
    Library lib;
    PSystem* s = lib.System();
    // A keyed kid: its animator is freed when the carrier dies, and the kid plays its base
    // definition from then on.
    psb::Effect kids = ParentAndKid(0.5f, 0.3f);
    psb::Emitter& kid = kids.sections[1].emitter;
    kid.keyed = true;
    // Keys at ticks 0 and 100 at 10 ticks per second, each holding the kid's own definition.
    kid.keys.flags = 0x800;
    kid.keys.ticksPerSecond = 10;
    kid.keys.keys = {psb::Key{0, kid.def, {}, {}}, psb::Key{100, kid.def, {}, {}}};
    Effect fx(kids);
    Children().keys = true;
    EffectInstance* inst = nullptr;
    ASSERT_EQ(frkEffectInstance(&inst, "kids", fx.def, nullptr), 0);
    frkEffectSetCallback(inst, kFrkCbChildCreate, frkFn(MakeChild));
    frkEffectAttach(inst, s);
    frkEffectRestart(inst);
    PEmitter* child = static_cast<Particle*>(frkEffectFirstEmitter(inst)->particles->head)->childEmitter;
    ASSERT_NE(child->childAnimator, nullptr);
    EXPECT_EQ(child->definition, &child->childAnimator->working);
    EXPECT_TRUE(frkAnimatorFlags(child->childAnimator) & kFrkTimelineLoop) << "child animators loop";
    const float before = child->childAnimator->timeline->current;
    frkSystemStep(s, 0.2f);
    // One 0.2 s step moved the child timeline by 10 ticks per second times 0.016666668 s, about
    // 0.167 ticks, rather than by the step length.
    EXPECT_NEAR(child->childAnimator->timeline->current - before, 10 * 0.016666668f, 1e-4f) << "one child draw";
    frkSystemStep(s, 0.2f);
    // The three steps total 0.6 s, past the parent's 0.5 s life.
    frkSystemStep(s, 0.2f);  // the carrier dies
    EXPECT_TRUE(child->flags & kFrkEmitterStopped);
    EXPECT_EQ(child->childAnimator, nullptr);
    EXPECT_EQ(child->definition, child->baseDefinition);
    ASSERT_GT(frkEmitterParticleCount(child), 0);
    // Particles still alive were moved onto the base definition when the animator went away.
    for (FrkLink* l = child->particles->head; l; l = l->next) EXPECT_EQ(static_cast<Particle*>(l)->definition, child->baseDefinition);
    for (int i = 0; i < 5; ++i) frkSystemStep(s, 0.2f);
    frkEffectDetach(inst, s);
    frkEffectDestroy(&inst);
    // Resets the shared option for later tests.
    Children().keys = false;

    // A referenced effect whose emitter is keyed: its animator moves once per post pass.
    psb::Effect top;
    top.sections.push_back(EmitterSection("Top", PointDef(0)));
    psb::Section ref;
    ref.name = "keyed.psb";
    ref.kind = kFrkSectionReference;
    top.sections.push_back(ref);
    Effect topFx(top);
    psb::Effect keyed;
    psb::Section k = EmitterSection("Keyed", PointDef(0));
    k.emitter.keyed = true;
    k.emitter.keys.flags = 0x800;
    k.emitter.keys.ticksPerSecond = 10;
    k.emitter.keys.keys = {psb::Key{0, PointDef(0), {}, {}}, psb::Key{100, PointDef(100), {}, {}}};
    keyed.sections.push_back(k);
    Effect keyedFx(keyed);
    ASSERT_EQ(frkEffectDefAddChild(topFx.def, keyedFx.def), 0);
    // The top definition now owns the keyed definition.
    keyedFx.def = nullptr;
    ASSERT_EQ(frkEffectInstance(&inst, "top", topFx.def, nullptr), 0);
    frkEffectAttach(inst, s);
    frkEffectRestart(inst);
    frkSystemStep(s, 0.5f);
    PEmitter* ke = frkEffectFirstEmitter(inst->children[0]);
    // 0.5 s at 10 ticks per second is 5 ticks. An emission rate interpolated from 0 at tick 0 to
    // 100 at tick 100 therefore reads 5.
    EXPECT_FLOAT_EQ(ke->animator->timeline->current, 5);
    EXPECT_FLOAT_EQ(ke->definition->emissionRate, 5);
    frkEffectDestroy(&inst);  // attached: destroying detaches first
    EXPECT_EQ(s->effects->count, 0);
    EXPECT_EQ(s->emitters->count, 0);
    // Stepping the emptied system must still work.
    frkSystemStep(s, 0.5f);
}

// Counts calls to both Marked and MarkedDestroy.
int g_marked = 0;
void Marked(PEmitter*, float) { ++g_marked; }
void MarkedDestroy(PEmitter*) { ++g_marked; }

TEST(FrkInstance, BulkCallbacksAndListings) {
    Library lib;
    Effect fx(ParentAndKid(1, 1));
    EffectInstance* inst = nullptr;
    ASSERT_EQ(frkEffectInstance(&inst, "cb", fx.def, nullptr), 0);
    PEmitter* parent = frkEffectFirstEmitter(inst);
    EmitterDef other = PointDef(0);
    PEmitter* plain = nullptr;
    ASSERT_EQ(frkEmitterCreate(&plain, "plain", nullptr, &other), 0);
    ASSERT_EQ(frkEffectAddEmitter(inst, plain), 0);
    // Adding the same emitter twice, or a null one, fails with -1.
    EXPECT_EQ(frkEffectAddEmitter(inst, plain), -1) << "already listed";
    EXPECT_EQ(frkEffectAddEmitter(inst, nullptr), -1);

    // Slot 6 sets childCreate only on emitters whose definitions hold child references, as the
    // next two checks show.
    frkEffectSetCallback(inst, 6, frkFn(MakeChild));
    EXPECT_EQ(parent->childCreate, MakeChild);
    EXPECT_EQ(plain->childCreate, nullptr) << "no child references";
    // plain was created from other's address, and the checks below show plain treated as
    // child-only from here on.
    other.flags |= kFrkDefChildOnly;
    frkEffectSetCallback(inst, 14, frkFn(Marked));
    frkEffectSetCallback(inst, 15, frkFn(MarkedDestroy));
    EXPECT_EQ(plain->postStep, Marked);
    EXPECT_EQ(plain->destroy, MarkedDestroy);
    EXPECT_EQ(parent->postStep, frkEmitterPostStep) << "14 and 15 only reach child-only emitters";
    EXPECT_EQ(parent->destroy, nullptr);
    frkEffectSetCallback(inst, kFrkCbDraw, frkFn(RecordDraw));
    EXPECT_EQ(parent->draw, RecordDraw);
    EXPECT_EQ(frkEffectAddEmitter(inst, plain), -1) << "child-only";

    g_marked = 0;
    // Removing an emitter runs its destroy callback. Removing it a second time fails.
    EXPECT_EQ(frkEffectRemoveEmitter(inst, plain), 0);
    EXPECT_EQ(g_marked, 1) << "the destroy callback ran";
    EXPECT_EQ(frkEffectRemoveEmitter(inst, plain), -1);
    // Cleared so the 69 emitters added next are ordinary ones.
    other.flags &= ~kFrkDefChildOnly;

    // 70 emitters: the library-owned listing holds 64.
    for (int i = 0; i < 69; ++i) {
        PEmitter* e = nullptr;
        ASSERT_EQ(frkEmitterCreate(&e, "more", nullptr, &other), 0);
        ASSERT_EQ(frkEffectAddEmitter(inst, e), 0);
    }
    int32_t count = 0;
    PEmitter** list = nullptr;
    // The library-owned listing stops at 64 and starts with the parent. A caller buffer of 80
    // takes all 70 entries: the parent plus 69 added emitters, since plain was removed.
    EXPECT_EQ(frkEffectEmitters(inst, &count, &list), 64);
    EXPECT_EQ(count, 64);
    EXPECT_EQ(list[0], parent);
    std::vector<PEmitter*> mine(80);
    EXPECT_EQ(frkEffectEmittersInto(inst, &count, mine.data(), int32_t(mine.size())), 70);
    EXPECT_EQ(count, 70);
    int walked = 0;
    for (PEmitter* e = frkEffectFirstEmitter(inst); e; e = frkEffectNextEmitter(inst)) ++walked;
    EXPECT_EQ(walked, 70);
    frkEffectDestroy(&inst);
    // Destroying the instance also returns the pool slots of the emitters added to it.
    EXPECT_EQ(frkPoolInUse(lib.Context()->emitterPool), 0);
}

TEST(FrkInstance, InstancingOutOfArenaGivesEverythingBack) {
    Library lib;
    psb::Effect e;
    // Six keyed emitters, a key set and a reference, plus a child definition of the same shape,
    // make a tree that needs many allocations.
    for (int i = 0; i < 6; ++i) {
        psb::Section s = EmitterSection(("E" + std::to_string(i)).c_str(), PointDef(1));
        s.emitter.keyed = true;
        s.emitter.keys.keys = {psb::Key{0, PointDef(1), {}, {}}, psb::Key{10, PointDef(2), {}, {}}};
        e.sections.push_back(s);
    }
    psb::Section ks;
    ks.name = "timeline";
    ks.kind = kFrkSectionKeySet;
    ks.keySet.keys = {psb::Key{0, {}, {}, {}}, psb::Key{10, {}, {}, {}}};
    e.sections.push_back(ks);
    psb::Section ref;
    ref.name = "self-like";
    ref.kind = kFrkSectionReference;
    e.sections.push_back(ref);
    Effect fx(e);
    Effect child(e);
    ASSERT_EQ(frkEffectDefAddChild(fx.def, child.def), 0);
    child.def = nullptr;

    FrkContext* c = lib.Context();
    const int32_t emitters = frkPoolInUse(c->emitterPool);
    const int32_t lists = frkPoolInUse(c->listPool);
    const int32_t nodes = frkPoolInUse(c->nodePool);
    int failures = 0;
    // Gaps run from 0 to 39900 in steps of 700, which makes 58 rounds.
    for (int32_t gap = 0; gap < 40000; gap += 700) {
        frkArenaCompact();
        // The filler leaves about gap bytes in the largest free block. A negative size is clamped
        // to 0.
        const int32_t fill = frkArenaLargestFree() - gap;
        void* filler = frkArenaAlloc(fill > 0 ? fill : 0, nullptr);
        frkArenaCompact();
        // Compacting before measuring makes the total comparable with the measurement taken after
        // the instance is gone.
        const int32_t freeBefore = frkArenaTotalFree();
        EffectInstance* inst = nullptr;
        // A failed instancing must leave inst null, and the checks below show that every arena
        // byte and pool slot comes back.
        if (frkEffectInstance(&inst, "tight", fx.def, nullptr) < 0) {
            ++failures;
            EXPECT_EQ(inst, nullptr);
        } else {
            frkEffectDestroy(&inst);
        }
        frkArenaCompact();
        EXPECT_EQ(frkArenaTotalFree(), freeBefore) << gap;
        EXPECT_EQ(frkPoolInUse(c->emitterPool), emitters) << gap;
        EXPECT_EQ(frkPoolInUse(c->listPool), lists) << gap;
        EXPECT_EQ(frkPoolInUse(c->nodePool), nodes) << gap;
        // Freeing the filler restores the arena for the next gap.
        frkArenaFree(filler);
    }
    // Small gaps must cause more than 5 failures, and with 58 rounds, fewer than 57 failures means
    // at least two rounds instanced the whole tree.
    EXPECT_GT(failures, 5);
    EXPECT_LT(failures, 57) << "large gaps leave room for the whole tree";
}

}  // namespace
