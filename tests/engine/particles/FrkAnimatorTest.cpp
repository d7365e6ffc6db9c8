/*
 * Drives the emitter animator over key sets built by hand. Keys owns the keys, notes and force
 * arrays, and builds the pointer tables a KeySet needs. Timeline initialises an animator on an
 * emitter and starts it on that set. Each test then steps it and checks the timeline's position or
 * the emitter's definition. A Keys must outlive any Timeline made from its Set, because the set
 * points into its vectors.
 */
#include "engine/particles/EmitterAnimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/particles/FrkTestSupport.h"

namespace {

using namespace frktest;

// A key set in test memory: keys with their own definitions, tangents and notes.
struct Keys {
    std::vector<EmitterKey> keys;
    // These pointer tables are rebuilt by Set from keys and notes, so Set must be called again
    // after either vector changes.
    std::vector<EmitterKey*> table;
    std::vector<KeyNote> notes;
    std::vector<KeyNote*> noteTable;
    // Force arrays for the keys' definitions, kept here so they live as long as the key set.
    std::vector<std::vector<ForceField>> forces;
    // Four bytes per parameter group. The Bezier test sets bytes 0, 4 and 12 for groups 1, 2 and
    // 4.
    uint8_t switches[4 * kFrkParamGroups] = {};
    KeySet set{};

    // Each key's definition is built from its own tick. The backwards test relies on that giving
    // an emission rate equal to the tick.
    Keys(std::vector<uint32_t> ticks, float tps, uint32_t flags) {
        for (uint32_t t : ticks) {
            EmitterKey k{};
            k.tick = t;
            k.def = PointDef(float(t));
            keys.push_back(k);
        }
        set.flags = flags;
        set.ticksPerSecond = tps;
    }
    // Points the set at freshly built tables over keys and notes, and sets their counts; call it
    // after the last change to either.
    KeySet* Set() {
        table.clear();
        for (auto& k : keys) table.push_back(&k);
        noteTable.clear();
        for (auto& n : notes) noteTable.push_back(&n);
        set.keyCount = int32_t(keys.size());
        set.keys = table.data();
        set.noteCount = int32_t(notes.size());
        set.notes = noteTable.data();
        set.switches = switches;
        return &set;
    }
};

struct Timeline {
    // The animator is held on the heap so its address stays fixed. The emitter can end up pointing
    // at the animator's working definition.
    std::unique_ptr<EmitterAnimator> a = std::make_unique<EmitterAnimator>();
    // The emitter may be null when only the timeline is checked; Init comes before Start here.
    Timeline(KeySet* k, PEmitter* e) {
        frkAnimatorInit(a.get(), e);
        frkAnimatorStart(a.get(), k);
    }
    KeyTimeline& T() { return *a->timeline; }
};

TEST(FrkKeys, TimelineWithoutAndWithLoop) {
    Keys k({0, 100}, 50, 0);
    Timeline t(k.Set(), nullptr);
    // At 50 ticks per second over keys 0 and 100, one second reaches tick 50, half way, so the
    // fraction is 0.5.
    frkAnimatorStep(t.a.get(), 1);
    EXPECT_EQ(t.T().current, 50.0f);
    EXPECT_EQ(t.T().fraction, 0.5f);
    frkAnimatorStep(t.a.get(), 1);
    EXPECT_EQ(t.T().current, 100.0f);
    EXPECT_EQ(t.T().fraction, 1.0f);
    EXPECT_EQ(frkAnimatorEnded(t.a.get()), 1);
    // Without a loop the timeline stays at the end, and Ended keeps reporting 1.
    frkAnimatorStep(t.a.get(), 1);
    EXPECT_EQ(t.T().current, 100.0f) << "later steps leave it at the end";
    EXPECT_EQ(t.T().fraction, 1.0f);

    // With a loop, reaching tick 100 wraps to tick 0 with keys 0 and 1 again. Ended is 1 for that
    // step only; the next step clears it and counts one loop.
    Keys loop({0, 100}, 50, kFrkKeyLoop);
    Timeline l(loop.Set(), nullptr);
    frkAnimatorStep(l.a.get(), 1);
    frkAnimatorStep(l.a.get(), 1);
    EXPECT_EQ(l.T().current, 0.0f);
    EXPECT_EQ(l.T().keyA, 0);
    EXPECT_EQ(l.T().keyB, 1);
    EXPECT_EQ(l.T().fraction, 0.0f);
    EXPECT_EQ(frkAnimatorEnded(l.a.get()), 1);
    frkAnimatorStep(l.a.get(), 0.5f);
    EXPECT_EQ(frkAnimatorEnded(l.a.get()), 0);
    EXPECT_EQ(frkAnimatorKeySetLoops(l.a.get()), 1);
}

std::vector<std::string> g_notes;
void RecordNote(EmitterAnimator*, KeyNote* n) { g_notes.push_back(n->text); }

TEST(FrkKeys, NotesOncePerPass) {
    Keys k({0, 100}, 50, kFrkKeyLoop);
    k.notes = {KeyNote{10, 0, "ten"}, KeyNote{90, 0, "ninety"}};
    Timeline t(k.Set(), nullptr);
    frkAnimatorSetNoteCallback(t.a.get(), RecordNote, nullptr);
    g_notes.clear();
    // Notes at ticks 10 and 90 are delivered as the timeline passes them, once each per pass.
    frkAnimatorStepTimeline(t.a.get(), 1);  // tick 50
    EXPECT_EQ(g_notes, (std::vector<std::string>{"ten"}));
    // The wrap still delivers the note at 90 before going back to 0.
    frkAnimatorStepTimeline(t.a.get(), 1);  // the end: back to 0, ninety still ahead
    EXPECT_EQ(g_notes, (std::vector<std::string>{"ten", "ninety"}));
    frkAnimatorStepTimeline(t.a.get(), 1);
    // The third step reaches tick 50 again and fires "ten". Another 0.9 s adds 45 ticks, reaching
    // 95 and firing "ninety" once for this pass.
    frkAnimatorStepTimeline(t.a.get(), 0.9f);  // tick 95 of the second pass
    EXPECT_EQ(g_notes, (std::vector<std::string>{"ten", "ninety", "ten", "ninety"}));
}

TEST(FrkKeys, PlayingBackwards) {
    Library lib;
    Keys k({0, 50, 100}, 50, 0x800);  // emission rate linear; each key's rate is its tick
    EmitterDef base = PointDef(0);
    PEmitter* e = nullptr;
    ASSERT_EQ(frkEmitterCreate(&e, "back", nullptr, &base), 0);
    Timeline t(k.Set(), e);
    // 1.8 s at 50 ticks per second is tick 90, between keys 1 (50) and 2 (100). The linear rate
    // blends to 90.
    frkAnimatorStep(t.a.get(), 1.8f);  // tick 90
    EXPECT_EQ(t.T().keyA, 1);
    EXPECT_FLOAT_EQ(e->definition->emissionRate, 90);
    frkAnimatorSetDirection(t.a.get(), -1);
    // With direction -1, one second subtracts 50 ticks, from 90 to 40. The pair becomes keys 0 and
    // 1, and the rate becomes 40.
    frkAnimatorStep(t.a.get(), 1);  // tick 40: the keys walk back
    EXPECT_EQ(t.T().keyA, 0);
    EXPECT_EQ(t.T().keyB, 1);
    EXPECT_FLOAT_EQ(e->definition->emissionRate, 40);
    // Another 50 ticks back would reach -10, so current stops at 0, Ended reports 1 and the rate
    // is key 0's value of 0.
    frkAnimatorStep(t.a.get(), 1);  // past the start: key a holds
    EXPECT_EQ(t.T().current, 0.0f);
    EXPECT_EQ(frkAnimatorEnded(t.a.get()), 1);
    EXPECT_FLOAT_EQ(e->definition->emissionRate, 0);
    frkEmitterRelease(&e);
}

TEST(FrkKeys, BezierGroupsAndTheirTangents) {
    Library lib;
    // Group 1 (spread) is linear and Bezier-enabled: linear, no tangents. Group 2 (gravity)
    // and group 4 (rate) are Bezier; group 3 (extents) is neither.
    Keys k({0, 100}, 100, kFrkKeyBezier | 0x100);
    k.switches[0] = 1;
    k.switches[4] = 1;
    k.switches[12] = 1;
    k.keys[0].def.spread = 1, k.keys[1].def.spread = 3;
    k.keys[0].def.gravityFactor = 2, k.keys[1].def.gravityFactor = 10;
    k.keys[0].def.emissionRate = 5, k.keys[1].def.emissionRate = 1;
    k.keys[0].def.shapeExtent[0] = 7, k.keys[1].def.shapeExtent[0] = 70;
    float ta[4] = {0, 4, 0, 6};  // (in, out) per channel: gravity, rate
    float tb[4] = {8, 0, 2, 0};
    k.keys[0].tangents = ta, k.keys[0].tangentCount = 4;
    k.keys[1].tangents = tb, k.keys[1].tangentCount = 4;
    EmitterDef base = PointDef(0);
    PEmitter* e = nullptr;
    ASSERT_EQ(frkEmitterCreate(&e, "bezier", nullptr, &base), 0);
    Timeline t(k.Set(), e);
    // 0.25 s at 100 ticks per second is tick 25 of 100, so the blend fraction is 0.25.
    frkAnimatorStep(t.a.get(), 0.25f);
    const float f = 0.25f;
    // A cubic Bezier from a to b with control points pa (key a's out tangent) and qb (key b's in
    // tangent), used as values rather than offsets. For gravity, cubic(2,4,8,10) at 0.25 gives
    // -0.0625 + 0.375 + 1.5 + 2 = 3.8125.
    auto cubic = [f](float a, float pa, float qb, float b) {
        return (3 * pa - a - 3 * qb + b) * f * f * f + (3 * a - 6 * pa + 3 * qb) * f * f + (3 * pa - 3 * a) * f + a;
    };
    // Spread blends linearly, 1 + 0.25 × (3 − 1) = 1.5, although its group is switched to Bezier.
    EXPECT_FLOAT_EQ(e->definition->spread, 1.5f);
    EXPECT_FLOAT_EQ(e->definition->gravityFactor, cubic(2, 4, 8, 10));
    EXPECT_FLOAT_EQ(e->definition->emissionRate, cubic(5, 6, 2, 1));
    EXPECT_EQ(e->definition->shapeExtent[0], 7.0f) << "neither: key a's value";
    // Blended values are written into the animator's own working definition, which the emitter now
    // uses.
    EXPECT_EQ(e->definition, &t.a->working);
    frkEmitterRelease(&e);
}

TEST(FrkKeys, HoldPlaysKeyAsOwnDefinition) {
    Library lib;
    Keys k({0, 10, 20}, 10, 0);
    EmitterDef base = PointDef(0);
    AssetRef child{};
    base.childCount = 1;
    base.children = &child;
    PEmitter* e = nullptr;
    ASSERT_EQ(frkEmitterCreate(&e, "hold", nullptr, &base), 0);
    Timeline t(k.Set(), e);
    // With no blend flags, 1.5 s at 10 ticks per second is tick 15, between keys 1 and 2, so key 1
    // is played as it stands.
    frkAnimatorStep(t.a.get(), 1.5f);
    EXPECT_EQ(e->definition, &k.keys[1].def) << "key a itself, nothing copied";
    EXPECT_EQ(e->definition->children, &child) << "the base definition's child references go with it";
    frkEmitterRelease(&e);
}

TEST(FrkKeys, DegenerateKeySetsStayFiniteAndInBounds) {
    Library lib;
    struct Case {
        const char* what;
        std::vector<uint32_t> ticks;
        int forces;
    };
    const Case cases[] = {
        {"one key", {40}, 0},
        {"end tick 0", {0, 0}, 0},
        {"9 keyed forces", {0, 100}, 9},
    };
    for (const auto& c : cases) {
        Keys k(c.ticks, 30, 0x800 | 0x100000 | kFrkKeyBezier);
        k.switches[44] = 1;  // force points: Bezier
        for (auto& key : k.keys) {
            // Every force in every key has strength 1, so any blend of them must still give
            // strength 1, as the loop below expects.
            k.forces.emplace_back(size_t(c.forces), ForceField{{1, 2, 3}, 1, 5, 1, {}});
            key.def.forces = k.forces.back().data();
            key.def.forceCount = c.forces;
        }
        EmitterDef base = PointDef(0);
        PEmitter* e = nullptr;
        ASSERT_EQ(frkEmitterCreate(&e, "odd", nullptr, &base), 0);
        Timeline t(k.Set(), e);
        // Fifty steps of 0.1 s make 5 s. At 30 ticks per second that is 150 ticks, past each
        // case's last tick.
        for (int i = 0; i < 50; ++i) frkAnimatorStep(t.a.get(), 0.1f);
        EXPECT_LT(t.T().keyB, int32_t(c.ticks.size())) << c.what;
        EXPECT_TRUE(std::isfinite(t.T().current) && std::isfinite(t.T().fraction)) << c.what;
        EXPECT_TRUE(std::isfinite(e->definition->emissionRate)) << c.what;
        // Nine keyed forces come out as at most eight.
        EXPECT_LE(e->definition->forceCount, 8) << c.what;
        for (int32_t i = 0; i < e->definition->forceCount; ++i) EXPECT_EQ(e->definition->forces[i].strength, 1.0f);
        frkEmitterRelease(&e);
    }
    // A key set without keys makes no animator.
    Keys none({}, 30, 0);
    // An empty Keys gives a set with a key count of 0, for which Create returns null.
    EXPECT_EQ(frkAnimatorCreate(nullptr, none.Set(), nullptr), nullptr);
}

}  // namespace
