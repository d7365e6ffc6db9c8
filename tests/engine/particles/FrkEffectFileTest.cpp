/*
 * Checks effect file relocation and the accessors over its result. psb::Write builds file bytes
 * from a psb::Effect description, and frktest::Relocate turns them into a relocated FrkEffectFile.
 * The checks read emitter definitions, assets, key sets, notes and paths back through the library.
 * Relocation is all or nothing: malformed, truncated or oversized files are refused whole, while
 * out-of-range counts and rates are clamped and counted. Some checks set up an arena for effect
 * definitions built from a relocated file and clear it at the end.
 */
#include "engine/particles/FrkEffectFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/particles/EffectDef.h"
#include "engine/particles/FrkArena.h"
#include "engine/particles/FrkConfig.h"
#include "engine/particles/FrkTestSupport.h"
#include "psbtool/PsbText.h"

namespace {

using frktest::EmitterSection;
using frktest::Frame;
using frktest::Relocate;

// Every scalar field of a definition set to a value of its own (bytes 1, 2, 3 ...), so a
// field read from the wrong place cannot match.
EmitterDef Distinct() {
    EmitterDef d{};
    auto* rec = reinterpret_cast<uint8_t*>(&d);
    uint8_t next = 1;
    // Walks the field table and gives each scalar byte the next value, so no two fields hold equal
    // bytes. Text fields get a real name instead.
    for (const psb::Field& f : psb::DefFields()) {
        if (f.type == psb::FieldType::Text32) {
            std::strcpy(reinterpret_cast<char*>(rec + f.memberOffset), "bone_l");
            continue;
        }
        // Byte and U8 fields take count bytes; any other type takes 4 bytes per element, so a
        // field of three 4-byte elements takes 12 consecutive values.
        size_t n = f.type == psb::FieldType::Bytes || f.type == psb::FieldType::U8 ? size_t(f.count) : 4 * size_t(f.count);
        for (size_t i = 0; i < n; ++i) rec[f.memberOffset + i] = next++;
    }
    d.pathFlags = 0;  // a path is tested on its own
    d.flags &= ~uint32_t(kFrkDefChildOnly);
    // Bytes of its own that still ask for no more particles than a file may.
    d.burstCount = 0x000A0B0C;
    return d;
}

psb::Effect RichEffect() {
    psb::Effect e;
    psb::Section s = EmitterSection("Spark", Distinct());
    psb::Emitter& em = s.emitter;
    // The first frame path uses a backslash. The second has kind 2 and a changed rect entry, so a
    // field read from the wrong frame shows up.
    em.lists.frames = {Frame("fx\\tex\\spark.dds"), Frame("fx/tex/glow.dds", 2)};
    em.lists.frames[1].rect[2] = 0.5f;
    em.lists.second = {Frame("second.dds")};
    em.third = {Frame("shader.fx", 3)};
    em.lists.forces = {ForceField{{1, 2, 3}, 4, 5, 1, {}}, ForceField{{0, -1, 0}, 2, 9, 4, {}}};
    // Giving the length 7 keeps the embedded NUL in the record.
    em.lists.noteRecords = {"first", std::string("se\0cond", 7)};
    em.controlPoints = {{0, 0, 0}, {1, 2, 3}};
    em.def.pathFlags = 3;
    // Two unit steps, along x then y, give a path length of 2, with delta 2 equal to (0, 1, 0).
    em.path.samples = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    em.path.offset = {0.5f, 0, 0};
    e.sections.push_back(s);
    return e;
}

TEST(FrkEffectFile, EveryFieldComesBackThroughTheLibrary) {
    const psb::Effect e = RichEffect();
    auto r = Relocate(e);
    ASSERT_TRUE(r);
    EmitterDef* d = frkFindEmitterDef(r->file, "Spark");
    ASSERT_NE(d, nullptr);
    const EmitterDef& want = e.sections[0].emitter.def;
    // Every field is compared byte for byte with what was written; text fields are compared over
    // 33 bytes.
    for (const psb::Field& f : psb::DefFields()) {
        size_t n = f.type == psb::FieldType::Bytes || f.type == psb::FieldType::U8 ? size_t(f.count)
                   : f.type == psb::FieldType::Text32                              ? 33
                                                                                   : 4 * size_t(f.count);
        EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(d) + f.memberOffset,
                              reinterpret_cast<const uint8_t*>(&want) + f.memberOffset, n),
                  0)
            << f.name;
    }
    EXPECT_EQ(frkEmitterDefAssetCount(d, kFrkFrameList), 2);
    EXPECT_EQ(frkEmitterDefAssetCount(d, kFrkSecondList), 1);
    EXPECT_EQ(frkEmitterDefAssetCount(d, kFrkThirdList), 1);
    EXPECT_EQ(frkEmitterDefAssetCount(d, kFrkChildList), 0);
    // currentFrame starts on the first frame.
    EXPECT_EQ(d->currentFrame, d->frames);
    AssetRef* ref = nullptr;
    ASSERT_EQ(frkEmitterDefAsset(d, kFrkFrameList, 1, &ref), 0);
    EXPECT_EQ(frkAssetKind(ref), 2);
    // The path keeps its forward slashes, and the file name is the part after the last one.
    EXPECT_STREQ(frkAssetPath(ref), "fx/tex/glow.dds");
    EXPECT_STREQ(frkAssetFileName(ref), "glow.dds");
    EXPECT_EQ(frkAssetRect(ref)[2], 0.5f);
    // An index past the last frame fails and nulls the output.
    EXPECT_EQ(frkEmitterDefAsset(d, kFrkFrameList, 2, &ref), -1);
    EXPECT_EQ(ref, nullptr);
    EXPECT_EQ(frkEmitterDefAsset(d, kFrkThirdList, -1, &ref), -1);
    EXPECT_EQ(frkAssetKind(nullptr), -1);

    AssetRef copy{};
    // GetFrame copies frame 0 out, and SetFrame writes the altered copy into slot 1.
    ASSERT_EQ(frkEmitterDefGetFrame(d, 0, &copy), 0);
    copy.kind = 7;
    ASSERT_EQ(frkEmitterDefSetFrame(d, 1, &copy), 0);
    EXPECT_EQ(d->frames[1].kind, 7);

    ForceField force{};
    EXPECT_EQ(frkEmitterDefForceCount(d), 2);
    ASSERT_EQ(frkEmitterDefGetForce(d, 1, &force), 0);
    // Forces read back in order; the second one was written with kind 4 and range 9.
    EXPECT_EQ(force.kind, 4.0f);
    EXPECT_EQ(force.range, 9.0f);
    EXPECT_EQ(frkEmitterDefGetForce(d, 2, &force), -1);

    const char* name = nullptr;
    float offset[3];
    ASSERT_EQ(frkEmitterDefAttachment(d, &name, offset), 0);
    EXPECT_STREQ(name, "bone_l");
    EXPECT_EQ(offset[0], want.attachOffset[0]);
    EXPECT_EQ(frkEmitterDefValue420(d), want.value420);
    EXPECT_EQ(frkEmitterDefFrameCount(d), 2);
    // The shape kind is the low byte of shapeWord.
    EXPECT_EQ(frkEmitterDefShapeKind(d), int32_t(want.shapeWord & 0xFF));

    FrkNoteCursor c{};
    // Note records are walked with a cursor: Start gives the first record, Next each following
    // one, and null after the last. Payload gives each record's bytes and sets their length.
    const uint8_t* rec = frkNoteBlockStart(&c, d);
    ASSERT_NE(rec, nullptr);
    int32_t len = 0;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(frkNoteBlockPayload(rec, &len)), 5), "first");
    rec = frkNoteBlockNext(&c);
    ASSERT_NE(rec, nullptr);
    const uint8_t* payload = frkNoteBlockPayload(rec, &len);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload), size_t(len)), std::string("se\0cond", 7));
    EXPECT_EQ(frkNoteBlockNext(&c), nullptr);

    ASSERT_NE(d->path, nullptr);
    EXPECT_EQ(d->path->sampleCount, 3);
    EXPECT_FLOAT_EQ(d->path->length, 2.0f);
    // Deltas are three floats per sample, so index 7 is the y of delta 2.
    EXPECT_EQ(d->path->deltas[7], 1.0f) << "delta 2 = (0, 1, 0)";
    EXPECT_EQ(d->path->offset[0], 0.5f);
    EXPECT_EQ(d->controlPointCount, 2);
    // Control points are flat triples, so index 5 is the z of point 1, written as 3.
    EXPECT_EQ(d->controlPoints[5], 3.0f);
}

TEST(FrkEffectFile, ParametersById) {
    psb::Effect e;
    EmitterDef def = psb::DefaultDef();
    def.maxParticles = 37.9f;
    def.spin1 = 0.25f;
    def.shapeWord = 0x0308;
    def.emissionRate = 12;
    def.lifeMax = 3;
    e.sections.push_back(EmitterSection("P", def));
    auto r = Relocate(e);
    ASSERT_TRUE(r);
    EmitterDef* d = frkFindEmitterDef(r->file, "P");

    int32_t i = 0;
    float f = 0, v4[4] = {}, v6[6] = {};
    EXPECT_EQ(frkEmitterDefGetParam(d, 17, &i), 0);
    EXPECT_EQ(i, 37) << "read truncated";
    // Id 12 reads the low byte of shapeWord 0x0308, which is 8.
    EXPECT_EQ(frkEmitterDefGetParam(d, 12, &i), 0);
    EXPECT_EQ(i, 8);
    // Id 18 reads byte 1 of shapeWord, which is 3, the same byte the render-kind writes below
    // change.
    EXPECT_EQ(frkEmitterDefGetParam(d, 18, &i), 0);
    EXPECT_EQ(i, 3);
    EXPECT_EQ(frkEmitterDefGetParam(d, 19, &f), 0);
    EXPECT_EQ(f, 12.0f);
    EXPECT_EQ(frkEmitterDefGetParam(d, 23, &f), 0);
    EXPECT_EQ(f, 3.0f);
    EXPECT_EQ(frkEmitterDefGetParam(d, 20, v4), 0);
    EXPECT_EQ(v4[0], 1.0f);
    EXPECT_EQ(frkEmitterDefGetParam(d, 13, v6), 0);

    struct WriteCase {
        int32_t id;
        float value;
        const float* field;
        bool written;
    };
    const WriteCase writes[] = {
        {4, 2.5f, &d->speedMin, true},   {5, 3.5f, &d->speedMax, true},  {6, -1, &d->velocityGain, true},
        {8, 0.5f, &d->gravityFactor, true}, {9, 7, &d->shapeExtent[0], true}, {11, 9, &d->shapeExtent[2], true},
        {15, 5, &d->spin1, false},       {16, 5, &d->spin2, false},       {19, 40, &d->emissionRate, true},
        {21, 1000, &d->param21, true},   {22, 0.1f, &d->lifeMin, true},   {23, 4, &d->lifeMax, true},
    };
    // Each id either writes the float into its field, or, for 15 and 16, returns 0 and leaves the
    // field as it was.
    for (const auto& w : writes) {
        const float before = *w.field;
        EXPECT_EQ(frkEmitterDefSetParam(d, w.id, &w.value), 0) << w.id;
        EXPECT_EQ(*w.field, w.written ? w.value : before) << w.id;
    }
    i = 99;
    EXPECT_EQ(frkEmitterDefSetParam(d, 17, &i), 0);
    EXPECT_EQ(d->maxParticles, 37.9f) << "17 is not written";
    const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    // Id 2 takes four floats, which go into colour[2], so the fourth lands in colour[2][3].
    EXPECT_EQ(frkEmitterDefSetParam(d, 2, colour), 0);
    EXPECT_EQ(d->colour[2][3], 0.4f);

    // The render kind: flags 0x8000000 and 0x40000000 and the code are replaced together.
    d->flags |= kFrkDefRenderKind1 | kFrkDefOnePerStep;
    // Each write clears both flags and puts the kind in byte 1 of shapeWord, leaving the shape
    // kind byte at 8.
    for (int32_t kind : {2, 0, 4}) {
        ASSERT_EQ(frkEmitterDefSetParam(d, 18, &kind), 0);
        EXPECT_EQ(d->flags & (kFrkDefRenderKind1 | kFrkDefOnePerStep), 0u);
        EXPECT_EQ((d->shapeWord >> 8) & 0xFF, uint32_t(kind));
        EXPECT_EQ(frkEmitterDefRenderKind(d), kind);
        EXPECT_EQ(d->shapeWord & 0xFF, 8u) << "the shape kind stays";
    }
    d->flags |= kFrkDefOnePerStep;
    // With kFrkDefOnePerStep set again, RenderKind reports 2 even though the stored code is 4.
    EXPECT_EQ(frkEmitterDefRenderKind(d), 2);

    // 24, -1 and 100 are refused for both reading and writing.
    for (int32_t id : {24, -1, 100}) {
        EXPECT_EQ(frkEmitterDefGetParam(d, id, v6), -1) << id;
        EXPECT_EQ(frkEmitterDefSetParam(d, id, v6), -1) << id;
    }
}

TEST(FrkEffectFile, FileNameParts) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"a\\b/c.dds", "b/c.dds"},  // a backslash wins: the later slash stays
        {"a/b/c.dds", "c.dds"},
        {"c.dds", "c.dds"},
        {"a\\b\\", ""},
    };
    // A path ending in a separator gives an empty name.
    for (const auto& c : cases) EXPECT_STREQ(frkPathFileName(c.path), c.name) << c.path;
}

TEST(FrkEffectFile, SectionWalkAndEffectDefinition) {
    frkResetConfig();
    std::vector<uint64_t> block(1 << 16);
    // 65536 eight-byte words give a 512 KiB arena for the effect definitions.
    ASSERT_EQ(frkArenaInit(block.data(), int64_t(block.size() * 8)), 0);

    psb::Effect lone;
    lone.sections.push_back(EmitterSection("Only", psb::DefaultDef()));
    auto r = Relocate(lone);
    ASSERT_TRUE(r);
    EffectSection* s = frkEffectFirstSection(r->file);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(frkSectionIsLast(s));
    EXPECT_EQ(frkSectionNext(s), nullptr);
    // Advance on the last section fails with -1 and leaves s on that section.
    EXPECT_EQ(frkSectionAdvance(&s), -1);
    // A lone emitter section's data length is the file definition size.
    EXPECT_EQ(frkSectionDataLength(s), int32_t(kFrkFileDefSize));
    EffectDef* def = nullptr;
    ASSERT_EQ(frkEffectDefCreate(&def, r->file), 0);
    EXPECT_EQ(def->emitterCount, 1);
    EXPECT_STREQ(def->sections[0]->name, "Only");
    EXPECT_EQ(def->emitters[0]->frames, nullptr) << "no frames, no array";
    EXPECT_EQ(def->emitters[0]->currentFrame, nullptr);
    EXPECT_EQ(frkEmitterDefAssetCount(def->emitters[0], kFrkFrameList), 0);
    frkEffectDefFree(&def);

    // Five sections: emitter A, a key set, a reference, a section of unknown kind 9, and emitter
    // B. Only A and B count as emitters.
    psb::Effect e;
    e.sections.push_back(EmitterSection("A", psb::DefaultDef()));
    psb::Section ks;
    ks.name = "timeline";
    ks.kind = kFrkSectionKeySet;
    ks.keySet.ticksPerSecond = 10;
    ks.keySet.keys = {psb::Key{0, {}, {}, {}}, psb::Key{40, {}, {}, {}}};
    ks.keySet.notes = {psb::Note{20, 7, "half"}};
    e.sections.push_back(ks);
    psb::Section ref;
    ref.name = "fx\\other.psb";
    ref.kind = kFrkSectionReference;
    ref.matrix[12] = 5;
    e.sections.push_back(ref);
    psb::Section odd;
    odd.name = "odd";
    odd.kind = 9;
    e.sections.push_back(odd);
    e.sections.push_back(EmitterSection("B", psb::DefaultDef()));
    r = Relocate(e);
    ASSERT_TRUE(r);
    s = frkEffectFirstSection(r->file);
    int sections = 1;
    while (frkSectionAdvance(&s) == 0) ++sections;
    EXPECT_EQ(sections, 5);
    EXPECT_STREQ(s->name, "B");
    ASSERT_EQ(frkEffectDefCreate(&def, r->file), 0);
    EXPECT_EQ(def->emitterCount, 2);
    ASSERT_NE(def->keySet, nullptr);
    EXPECT_EQ(def->keySet->keyCount, 2);
    EXPECT_EQ(def->keySet->keys[1]->tick, 40u);
    EXPECT_STREQ(def->keySet->notes[0]->text, "half");
    EXPECT_EQ(def->keySet->notes[0]->word, 7u);
    int32_t count = 0;
    EffectSection* const* names = nullptr;
    // References report their count and their sections, and each reference's matrix is copied, so
    // element 12 reads 5.
    ASSERT_EQ(frkEffectDefReferences(def, &count, &names), 0);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(names[0]->name, "fx\\other.psb");
    EXPECT_EQ(def->referenceMatrices[0][12], 5.0f);

    // Children: no cycles, at most 64.
    EffectDef* child = nullptr;
    ASSERT_EQ(frkEffectDefCreate(&child, r->file), 0);
    // AddChild refuses the definition itself, a child that already sits under the new parent, and
    // a 65th child.
    EXPECT_EQ(frkEffectDefAddChild(def, def), -1);
    EXPECT_EQ(frkEffectDefAddChild(def, child), 0);
    EXPECT_EQ(frkEffectDefAddChild(child, def), -1) << "def already holds child";
    for (int i = 1; i < 64; ++i) {
        EffectDef* c = nullptr;
        ASSERT_EQ(frkEffectDefCreate(&c, r->file), 0);
        ASSERT_EQ(frkEffectDefAddChild(def, c), 0);
    }
    EffectDef* extra = nullptr;
    ASSERT_EQ(frkEffectDefCreate(&extra, r->file), 0);
    EXPECT_EQ(frkEffectDefAddChild(def, extra), -1) << "a 65th child";
    frkEffectDefFree(&extra);
    frkEffectDefFree(&def);
    EXPECT_EQ(def, nullptr);
    frkArenaCompact();
    // After freeing and compaction, the free total is the whole block minus its 8 bytes of header
    // and end marker, so nothing from the 64 children is left allocated.
    EXPECT_EQ(frkArenaTotalFree(), int32_t(block.size() * 8 - 8)) << "children freed with their parent";

    EXPECT_EQ(frkEffectDefCreate(&def, nullptr), -1);
    // A null file fails with -1 but still hands back a zeroed definition, which must still be
    // freed.
    ASSERT_NE(def, nullptr) << "handed back zeroed";
    EXPECT_EQ(def->emitterCount, 0);
    frkEffectDefFree(&def);
    // The arena's block goes out of scope with this test, so the current arena is cleared.
    frkArenaSetCurrent(nullptr);
}

TEST(FrkEffectFile, ChildLinksAndAssetsOneLevelDeep) {
    psb::Effect e;
    psb::Section parent = EmitterSection("Parent", psb::DefaultDef());
    parent.emitter.children = {Frame("fx\\Trail"), Frame("ignored")};
    parent.emitter.lists.frames = {Frame("p.dds")};
    parent.emitter.keyed = true;
    parent.emitter.keys.ticksPerSecond = 30;
    psb::Key k0{0, psb::DefaultDef(), {}, {}};
    k0.lists.frames = {Frame("k0a.dds"), Frame("k0b.dds")};
    psb::Key k1{30, psb::DefaultDef(), {}, {}};
    parent.emitter.keys.keys = {k0, k1};
    e.sections.push_back(parent);
    psb::Section orphan = EmitterSection("Orphan", psb::DefaultDef());
    orphan.emitter.children = {Frame("a/b/NoSuch")};
    e.sections.push_back(orphan);
    e.sections.push_back(EmitterSection("Trail", psb::DefaultDef()));
    auto r = Relocate(e);
    ASSERT_TRUE(r);
    EmitterDef* p = frkFindEmitterDef(r->file, "Parent");
    EmitterDef* trail = frkFindEmitterDef(r->file, "Trail");
    // "fx\Trail" links to the section named Trail.
    EXPECT_EQ(p->children[0].handle, trail);
    // A section used as a child is flagged child-only; its parent is not.
    EXPECT_TRUE(trail->flags & kFrkDefChildOnly);
    EXPECT_FALSE(p->flags & kFrkDefChildOnly);
    // "a/b/NoSuch" names no section, so the handle stays null.
    EXPECT_EQ(frkFindEmitterDef(r->file, "Orphan")->children[0].handle, nullptr);

    std::vector<std::string> seen;
    // The callback's return value becomes the asset's handle. Returning the reference itself makes
    // each frame's handle point at its own entry.
    auto cb = [](AssetRef* ref, void* user) -> void* {
        static_cast<std::vector<std::string>*>(user)->push_back(ref->path);
        return ref;
    };
    EXPECT_EQ(frkEffectAssets(r->file, cb, &seen), 0);
    // Assets are visited as the parent's frames, then key 0's frames. Key 1 has no frames, and
    // child references are not visited.
    EXPECT_EQ(seen, (std::vector<std::string>{"p.dds", "k0a.dds", "k0b.dds"}));
    EXPECT_EQ(p->frames[0].handle, &p->frames[0]);
    EXPECT_EQ(p->keySet->keys[0]->def.frames[1].handle, &p->keySet->keys[0]->def.frames[1]);
    EXPECT_EQ(p->keySet->keys[0]->def.keySet, nullptr) << "a key's own key set is never followed";
    EXPECT_EQ(p->children[0].handle, trail) << "child references are not assets";
}

TEST(FrkEffectFile, KeysWithFramesForcesTangentsAndNotes) {
    psb::Effect e;
    psb::Section s = EmitterSection("Keyed", psb::DefaultDef());
    psb::KeySet& ks = s.emitter.keys;
    s.emitter.keyed = true;
    ks.flags = kFrkKeyLoop | kFrkKeyBezier | 0x800;  // rate linear
    ks.ticksPerSecond = 50;
    ks.switches[0] = 1;   // spread: Bezier, 1 channel
    ks.switches[3] = 1;   // rate: linear wins, no tangents
    ks.switches[12] = 1;  // force strength and range: 2 channels per force
    for (uint32_t t : {0u, 100u}) {
        psb::Key k{t, psb::DefaultDef(), {}, {}};
        k.def.emissionRate = float(t);
        k.lists.forces = {ForceField{{1, 0, 0}, 1, 2, 1, {}}};
        k.lists.frames = {Frame("f.dds")};
        k.lists.noteRecords = {"n"};
        k.tangents = {1, 2, 3, 4, 5, 6};  // (1 + 2 x 1 force) channels x 2
        ks.keys.push_back(k);
    }
    ks.notes = {psb::Note{10, 0, "ten"}, psb::Note{90, 0, "ninety"}};
    e.sections.push_back(s);
    auto r = Relocate(e);
    ASSERT_TRUE(r);
    const KeySet* k = frkEmitterDefKeySet(frkFindEmitterDef(r->file, "Keyed"));
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(k->keyCount, 2);
    EXPECT_EQ(k->keys[1]->tick, 100u);
    EXPECT_EQ(k->keys[1]->def.emissionRate, 100.0f);
    EXPECT_EQ(k->keys[1]->def.forces[0].range, 2.0f);
    EXPECT_EQ(k->keys[1]->def.currentFrame, k->keys[1]->def.frames);
    // One record holding "n" takes 45 bytes: 44 plus its one byte of text, counted as the damage
    // cases count note records.
    EXPECT_EQ(k->keys[1]->def.noteBlockLength, 45);
    ASSERT_EQ(k->keys[0]->tangentCount, 6);
    EXPECT_EQ(k->keys[0]->tangents[5], 6.0f);
    ASSERT_NE(k->switches, nullptr);
    EXPECT_EQ(k->switches[48], 1);
    ASSERT_EQ(k->noteCount, 2);
    EXPECT_STREQ(k->notes[1]->text, "ninety");

    // One float short of what the Bezier groups consume: the whole file is refused.
    e.sections[0].emitter.keys.keys[1].tangents.pop_back();
    EXPECT_FALSE(Relocate(e));
}

TEST(FrkEffectFile, Durations) {
    psb::Effect e;
    EmitterDef base = psb::DefaultDef();
    base.delayMax = 0.5f;
    base.lifeMax = 2;
    e.sections.push_back(EmitterSection("Plain", base));
    // Each key's lifeMax grows with its tick, 1 + tick / 10, so later keys live longer.
    auto keyed = [&](const char* name, float tps, std::vector<std::pair<uint32_t, float>> keys) {
        psb::Section s = EmitterSection(name, base);
        s.emitter.keyed = true;
        s.emitter.keys.ticksPerSecond = tps;
        for (auto [tick, rate] : keys) {
            psb::Key k{tick, base, {}, {}};
            k.def.emissionRate = rate;
            k.def.lifeMax = 1 + float(tick) / 10;
            s.emitter.keys.keys.push_back(k);
        }
        return s;
    };
    e.sections.push_back(keyed("OneKey", 10, {{30, 5}}));
    e.sections.push_back(keyed("NoTicks", 0, {{0, 5}, {30, 5}}));
    e.sections.push_back(keyed("Keys", 10, {{0, 5}, {10, 5}, {30, 0}}));
    e.sections.push_back(keyed("Silent", 10, {{0, 0}, {50, 0}}));
    auto r = Relocate(e);
    ASSERT_TRUE(r);
    const struct {
        const char* name;
        float seconds;
    } cases[] = {
        {"Plain", 2.5f},    // start delay maximum + life maximum
        {"OneKey", 2.5f},   // fewer than 2 keys: as without a key set
        {"NoTicks", 2.5f},  // ticks per second not above 0
        {"Keys", 5.5f},     // key 1: (0.5 + 2) + 30 / 10 beats key 0 and the silent last key
        {"Silent", 5.0f},   // rate 0 keys count 0: the last key's tick alone
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(frkEmitterDefDuration(frkFindEmitterDef(r->file, c.name)), c.seconds) << c.name;
    // A null definition gives -1.
    EXPECT_EQ(frkEmitterDefDuration(nullptr), -1.0f);
}

TEST(FrkEffectFile, RelocatingTwiceGivesEqualResultsAndLeavesTheBytes) {
    const std::vector<uint8_t> bytes = psb::Write(RichEffect());
    const std::vector<uint8_t> before = bytes;
    auto a = Relocate(bytes);
    auto b = Relocate(bytes);
    ASSERT_TRUE(a && b);
    // Relocation leaves the input bytes untouched.
    EXPECT_EQ(bytes, before);
    // Both results are converted back and printed, so they are compared by content rather than by
    // the addresses the relocated memory holds.
    EXPECT_EQ(psb::Print(psb::FromRelocated(a->file)), psb::Print(psb::FromRelocated(b->file)));
    // Too little memory is refused, not overrun.
    const int64_t need = frkEffectRelocatedSize(bytes.data(), int64_t(bytes.size()));
    std::vector<uint64_t> small(size_t(need) / 8);
    FrkEffectFile* f = nullptr;
    // Passing a size 64 bytes short of what is needed fails with -1 and leaves f null.
    EXPECT_EQ(frkEffectRelocate(&f, bytes.data(), int64_t(bytes.size()), small.data(), need - 64), -1);
    EXPECT_EQ(f, nullptr);
}

// Counts and rates a pool and a step cannot use are cut at relocation, and counted, so the
// host says so once per file; what a pool can use comes through as written.
TEST(FrkEffectFile, CountsAndRatesBeyondWhatAPoolCanUseAreClamped) {
    struct Case {
        const char* what;
        float rate, max, prewarm;
        int32_t burst;
        float wantRate, wantMax, wantPrewarm;
        int32_t wantBurst;
        int32_t clamped;
    };
    const float most = float(kFrkMaxFileParticles);
    const Case cases[] = {
        {"what a pool can use", 500, 2000, 2, 40, 500, 2000, 2, 40, 0},
        {"near 1.5e13 each", 1.5e13f, 1.5e13f, 1.5e13f, INT32_MAX, kFrkMaxFileRate, most, kFrkMaxPrewarmSeconds,
         kFrkMaxFileParticles, 4},
        {"endless", INFINITY, INFINITY, INFINITY, 0, kFrkMaxFileRate, most, kFrkMaxPrewarmSeconds, 0, 3},
        {"not numbers", NAN, NAN, NAN, 0, 0, 0, 0, 0, 3},
        {"at the limits", kFrkMaxFileRate, most, kFrkMaxPrewarmSeconds, kFrkMaxFileParticles, kFrkMaxFileRate, most,
         kFrkMaxPrewarmSeconds, kFrkMaxFileParticles, 0},
        {"negative values are the runtime's to refuse", -5, -5, -5, -5, -5, -5, -5, -5, 0},
    };
    // clampedValues counts how many of the four values relocation changed; the second, default
    // section adds nothing. With INT32_MAX the burst count is cut as well, giving 4, while a burst
    // count of 0 leaves 3.
    for (const Case& c : cases) {
        EmitterDef d = psb::DefaultDef();
        d.emissionRate = c.rate;
        d.maxParticles = c.max;
        d.prewarmTime = c.prewarm;
        d.burstCount = c.burst;
        psb::Effect e;
        e.sections.push_back(EmitterSection("Big", d));
        e.sections.push_back(EmitterSection("Small", psb::DefaultDef()));
        auto r = Relocate(e);
        ASSERT_TRUE(r) << c.what;
        const EmitterDef* got = frkFindEmitterDef(r->file, "Big");
        ASSERT_NE(got, nullptr) << c.what;
        EXPECT_EQ(got->emissionRate, c.wantRate) << c.what;
        EXPECT_EQ(got->maxParticles, c.wantMax) << c.what;
        EXPECT_EQ(got->prewarmTime, c.wantPrewarm) << c.what;
        EXPECT_EQ(got->burstCount, c.wantBurst) << c.what;
        EXPECT_EQ(r->file->clampedValues, c.clamped) << c.what;
    }
}

// Files the writer makes, then damages at one slot. A value "from the end" is an offset that
// lands `value` bytes before the file's end once the slot's base is added.
struct Damage {
    const char* what;
    const char* slot;
    const char* base;  // null: the value is written as it is
    uint32_t value;
};

TEST(FrkEffectFile, RefusesMalformedFilesWhole) {
    psb::Effect e = RichEffect();
    psb::Section keyed = EmitterSection("Keyed", psb::DefaultDef());
    keyed.emitter.keyed = true;
    keyed.emitter.keys.flags = kFrkKeyBezier;
    keyed.emitter.keys.switches[0] = 1;
    keyed.emitter.keys.keys = {psb::Key{0, psb::DefaultDef(), {}, {1, 2}}, psb::Key{9, psb::DefaultDef(), {}, {3, 4}}};
    keyed.emitter.keys.notes = {psb::Note{3, 0, "note"}};
    e.sections.push_back(keyed);
    psb::Slots slots;
    const std::vector<uint8_t> good = psb::Write(e, &slots);
    // The undamaged file relocates, so each refusal below comes from its single damaged slot.
    ASSERT_TRUE(Relocate(good));
    const uint32_t end = uint32_t(good.size());
    // Where the key set of "Keyed" starts: its offsets count from there.
    uint32_t keysOff = 0;
    // Key set offsets count from the key set's start, found by adding the stored keys offset to
    // the section's slot.
    std::memcpy(&keysOff, good.data() + slots["Keyed.keys"], 4);
    slots["Keyed.keyset"] = slots["Keyed"] + keysOff;
    uint32_t tableOff = 0;
    std::memcpy(&tableOff, good.data() + slots["Keyed.keys.table"], 4);
    // The second key's table entry sits 4 bytes past the table's start.
    slots["Keyed.keys.entry1"] = slots["Keyed.keyset"] + tableOff + 4;

    const Damage cases[] = {
        {"first section past the end", "header.first", nullptr, end},
        {"frames past the end", "Spark.frame", "Spark", 0},
        {"frames without room for both", "Spark.frame", "Spark", 288 + 100},
        {"frame count that does not fit", "Spark.frameCount", nullptr, 1000},
        {"negative frame count", "Spark.frameCount", nullptr, 0xFFFFFFFF},
        {"negative force count", "Spark.forceCount", nullptr, 0x80000000},
        {"forces without room", "Spark.forces", "Spark", 40},
        {"note block longer than its records", "Spark.noteBlockLength", nullptr, 44 + 5 + 44 + 7 + 3},
        {"note block cut inside a record", "Spark.noteBlockLength", nullptr, 44 + 5 + 20},
        {"path record past the end", "Spark.path", "Spark", 16},
        {"path samples that do not fit", "Spark.path.sampleCount", nullptr, 100000},
        {"negative sample count", "Spark.path.sampleCount", nullptr, 0xFFFFFFFF},
        {"control points without room", "Spark.controlPoints", "Spark", 12},
        {"chain looping on itself", "section[0].next", nullptr, 0},
        {"chain escaping the file", "section[0].next", "section[0]", 100},
        {"definition cut short", "section[1].data", "section[1]", 400},
        {"key table past the end", "Keyed.keys.table", "Keyed.keyset", 4},
        {"negative key count", "Keyed.keys.count", nullptr, 0xFFFFFFFE},
        {"key cut short", "Keys.entry1", "Keyed.keyset", 300},
        {"tangents past the end", "Keyed.key[1].tangents", "Keyed.key[1]", 4},
        {"note past the end", "Keyed.keys.notes", "Keyed.keyset", 0},
        {"switch bytes cut short", "Keyed.keys.switches", "Keyed.keyset", 40},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bad = good;
        // "Keys.entry1" is a short name for the computed "Keyed.keys.entry1" slot.
        const std::string slot = std::string(c.slot) == "Keys.entry1" ? "Keyed.keys.entry1" : c.slot;
        ASSERT_TRUE(slots.count(slot)) << slot;
        uint32_t v = c.value;
        if (c.base) {
            ASSERT_TRUE(slots.count(c.base)) << c.base;
            // The offset is made to land c.value bytes before the end. For example, with base
            // "Spark" and value 0, the frames offset points exactly at the file's end.
            v = uint32_t(end - slots[c.base] - c.value);
        }
        std::memcpy(bad.data() + slots[slot], &v, 4);
        EXPECT_EQ(frkEffectRelocatedSize(bad.data(), int64_t(bad.size())), -1) << c.what;
        // The memory is far larger than any need, so a refusal comes from the damage and not from
        // size.
        std::vector<uint64_t> mem(good.size() * 8);
        FrkEffectFile* f = nullptr;
        EXPECT_EQ(frkEffectRelocate(&f, bad.data(), int64_t(bad.size()), mem.data(), int64_t(mem.size() * 8)), -1)
            << c.what;
    }

    // 65 emitter sections overflow the effect definition.
    psb::Effect many;
    // 65 emitter sections are refused, while 64 pass.
    for (int i = 0; i < 65; ++i) many.sections.push_back(EmitterSection("E", psb::DefaultDef()));
    EXPECT_FALSE(Relocate(many));
    many.sections.pop_back();
    EXPECT_TRUE(Relocate(many));

    // Truncated anywhere: refused, never read past the end.
    for (size_t n = 0; n < good.size(); n += 7) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
        EXPECT_EQ(frkEffectRelocatedSize(cut.data(), int64_t(cut.size())), -1) << n;
    }
}

TEST(FrkEffectFile, NamesWithoutTheirNulEndAtTheFieldEnd) {
    psb::Effect e;
    e.sections.push_back(EmitterSection(std::string(256, 'n').c_str(), psb::DefaultDef()));
    e.sections[0].emitter.lists.frames = {Frame(std::string(260, 'p').c_str())};
    psb::Section ks;
    ks.name = "ks";
    ks.kind = kFrkSectionKeySet;
    ks.keySet.notes = {psb::Note{1, 0, "unterminated"}};
    // The key set section goes in front, so the emitter is the second section.
    e.sections.insert(e.sections.begin(), ks);
    std::vector<uint8_t> bytes = psb::Write(e);
    bytes.resize(bytes.size());
    auto r = Relocate(bytes);
    ASSERT_TRUE(r);
    EffectSection* s = frkSectionNext(frkEffectFirstSection(r->file));
    // A name or path with no NUL inside its field is read up to the field's end, so all 256 and
    // 260 characters come through.
    EXPECT_EQ(std::strlen(s->name), 256u);
    EXPECT_EQ(std::strlen(static_cast<EmitterDef*>(s->data)->frames[0].path), 260u);

    // A note whose text runs to the file's end.
    psb::Effect tail;
    psb::Section t;
    t.name = "t";
    t.kind = kFrkSectionKeySet;
    t.keySet.notes = {psb::Note{1, 0, "abc"}};
    tail.sections.push_back(t);
    std::vector<uint8_t> b = psb::Write(tail);
    ASSERT_EQ(b.back(), 0);
    b.pop_back();  // the note's NUL was the last byte
    auto rt = Relocate(b);
    ASSERT_TRUE(rt);
    // The note text runs to the file's end without a NUL and still reads back as "abc".
    EXPECT_STREQ(static_cast<KeySet*>(frkEffectFirstSection(rt->file)->data)->notes[0]->text, "abc");
}

}  // namespace
