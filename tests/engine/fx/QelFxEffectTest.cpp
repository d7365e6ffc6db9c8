// Effect trees: the effect node's play state, its per-frame update, the play group, the
// node records and the effect file loader with the user controller.
#include <gtest/gtest.h>

#include "cfxtool/CfxModel.h"
#include "common/file/LogCapture.h"
#include "engine/fx/QelFxMeshController.h"
#include "engine/fx/QelFxParticleController.h"
#include "engine/fx/QelFxParticleEmitter.h"
#include "engine/fx/QelFxPlayGroup.h"
#include "engine/fx/QelFxUserController.h"
#include "platform/crt/Random.h"

namespace {

// ---- The tree ----

struct Tree {
    // The destructor deletes only the root, and the rest of the tree goes with it as the root's
    // subtree.
    QelFxSceneNode* root = new QelFxSceneNode(u"root", nullptr);
    QelFxSceneNode* child = new QelFxSceneNode(u"child", nullptr);
    QelFxParticleEmitter* emitter = new QelFxParticleEmitter(u"emitter", nullptr);
    QelFxSceneNode* grandchild = new QelFxSceneNode(u"grandchild", nullptr);
    Tree() {
        root->AddChild(child);
        root->AddChild(emitter);
        child->AddChild(grandchild);
    }
    ~Tree() { delete root; }
    // The order is root, child, emitter, grandchild.
    std::vector<int32_t> States() const {
        return {root->m_nPlayState, child->m_nPlayState, emitter->m_nPlayState, grandchild->m_nPlayState};
    }
};

TEST(QelFxSceneNode, StartStopEndReachTheTreePauseDoesNot) {
    Tree t;
    // New nodes start at state 1; Play sets every node to 0, End sets every node to 5, and Stop
    // returns every node to 1.
    EXPECT_EQ(t.States(), (std::vector<int32_t>{1, 1, 1, 1}));
    t.root->Play();
    EXPECT_EQ(t.States(), (std::vector<int32_t>{0, 0, 0, 0}));
    t.root->Finish();
    // Finish marks only the root with 2; the descendants stay playing.
    EXPECT_EQ(t.States(), (std::vector<int32_t>{2, 0, 0, 0}));
    t.root->End();
    EXPECT_EQ(t.States(), (std::vector<int32_t>{5, 5, 5, 5}));
    t.root->Stop();
    EXPECT_EQ(t.States(), (std::vector<int32_t>{1, 1, 1, 1}));
}

TEST(QelFxSceneNode, LoopingThroughAChild) {
    Tree t;
    auto* emit = new QelFxEmitController;
    emit->m_bLoop = false;
    t.emitter->Append(emit);
    // The root's looping answer comes from the emission timer on its emitter child; it follows
    // that timer's loop flag, not any play state.
    EXPECT_FALSE(t.root->IsLooping());
    emit->m_bLoop = true;
    EXPECT_TRUE(t.root->IsLooping());
    t.emitter->Stop();
    EXPECT_TRUE(t.root->IsLooping()) << "the play state does not count";
}

// The emitter's own rule: the first plain emission timer decides, region timers do not
// count, and every effect or particle child must loop too.
TEST(QelFxParticleEmitter, IsLoopingFollowsTheFirstEmissionTimerAndTheChildren) {
    enum Child { kNone, kPlain, kLoopingPlain };
    const struct {
        std::vector<std::pair<int32_t, bool>> controllers;  // kind, loop
        Child child;
        bool looping;
    } cases[] = {
        {{}, kNone, true},
        {{{QelFxIController::kKindEmit, false}}, kNone, false},
        {{{QelFxIController::kKindEmit, true}}, kNone, true},
        {{{QelFxIController::kKindEmit, true}, {QelFxIController::kKindEmit, false}}, kNone, true},
        {{{QelFxIController::kKindRegionMeshEmit, false}}, kNone, true},
        {{{QelFxIController::kKindRegionOBBEmit, false}, {QelFxIController::kKindEmit, true}}, kNone, true},
        {{{QelFxIController::kKindEmit, true}}, kPlain, false},
        {{{QelFxIController::kKindEmit, true}}, kLoopingPlain, true},
        {{}, kPlain, false},
    };
    // Each case builds a fresh emitter, so controllers and children from one case never leak into
    // the next.
    for (size_t i = 0; i < std::size(cases); ++i) {
        QelFxParticleEmitter emitter(u"emitter", nullptr);
        for (const auto& [kind, loop] : cases[i].controllers) {
            // The region classes are stored through a QelFxEmitController pointer, so they derive
            // from the plain timer; that is why they must be skipped explicitly.
            QelFxEmitController* c = kind == QelFxIController::kKindEmit ? new QelFxEmitController
                                     : kind == QelFxIController::kKindRegionMeshEmit
                                         ? new QelFxRegionMeshEmitController
                                         : new QelFxRegionOBBEmitController;
            c->m_bLoop = loop;
            emitter.Append(c);
        }
        if (cases[i].child != kNone) {
            auto* child = new QelFxSceneNode(u"child", nullptr);
            // A plain child loops only through its settings' loop flag.
            child->m_Settings.loop = cases[i].child == kLoopingPlain;
            emitter.AddChild(child);
        }
        EXPECT_EQ(emitter.IsLooping(), cases[i].looping) << "case " << i;
    }
}

// Emitters that report the live particles they hold; the particles' birth is the particle
// drawing's.
class CountingEmitter : public QelFxParticleEmitter {
public:
    // The particle count is fixed at construction, so the sums checked below are exact.
    CountingEmitter(const MoString& name, uint32_t live) : QelFxParticleEmitter(name, nullptr), live_(live) {}
    uint32_t CountParticles() const override { return live_; }

private:
    uint32_t live_;
};

TEST(QelFxSceneNode, CountParticlesSumsTheTree) {
    QelFxSceneNode root(u"root", nullptr);
    root.AddChild(new CountingEmitter(u"a", 10));
    auto* child = new QelFxSceneNode(u"child", nullptr);
    child->AddChild(new CountingEmitter(u"b", 5));
    root.AddChild(child);
    root.AddChild(new QelSceneNode(u"plain", nullptr));
    // 10 from the root's emitter plus 5 from the child's; the plain scene node adds nothing, and
    // the child counts only its own subtree.
    EXPECT_EQ(root.CountParticles(), 15u);
    EXPECT_EQ(child->CountParticles(), 5u);
}

TEST(QelFxSceneNode, ControllerEndStopsTheNode) {
    QelFxSceneNode node(u"n", nullptr);
    auto* uv = new QelFxMeshUVController;
    uv->ConnectValue(node.m_Settings.uv);
    uv->AppendKey(0.0f, {0.0f, 0.0f});
    uv->AppendKey(1.0f, {1.0f, 0.0f});
    uv->m_bLoop = false;
    uv->m_bEndStopsOwner = true;
    node.Append(uv);
    node.Play();
    // UpdateEffect takes seconds and the keys are in thirtieths, so 1/60 is half a unit and u is
    // halfway from 0 to 1.
    node.UpdateEffect(1.0f / 60.0f);  // half a thirtieth
    EXPECT_EQ(node.m_nPlayState, QelFxSceneNode::kPlaying);
    EXPECT_FLOAT_EQ(node.m_Settings.uv[0], 0.5f);
    // That brings the time to 1.5, past the last key at 1; m_bEndStopsOwner stops the node.
    node.UpdateEffect(1.0f / 30.0f);
    EXPECT_EQ(node.m_nPlayState, QelFxSceneNode::kStopped);
}

// A timing controller on a child, in the root's group: the root's own update fires its keys
// (stop at 0, start at 5, stop at 12; a key fires once the local time has passed it), the
// group stops when the last one has fired, and starting the effect again fires them again.
TEST(QelFxSceneNode, TheRootsUpdateFiresTheTimingKeysOfItsGroup) {
    Tree t;
    // The root is marked as an effect root before the controller joins its group.
    t.root->MarkAsEffectRoot();
    auto* timing = new QelFxNodeTimingController;
    timing->AppendKey(0.0f, {2.0f, 0.0f, 0.0f, 0.0f});
    timing->AppendKey(5.0f, {1.0f, 0.0f, 0.0f, 0.0f});
    timing->AppendKey(12.0f, {2.0f, 0.0f, 0.0f, 0.0f});
    timing->m_pOwner = t.child;
    t.child->Append(timing);
    QelFxSceneNode::AddToTimingGroup(t.root, timing);
    for (int pass = 0; pass < 2; ++pass) {
        t.root->Play();
        EXPECT_EQ(t.child->m_nPlayState, QelFxSceneNode::kPlaying);
        for (int frame = 1; frame <= 15; ++frame) {
            // One thirtieth of a second is one unit per frame: key 0 fires on frame 1, key 5 on
            // frame 6 and key 12 on frame 13, so the child plays on frames 6 to 12 and the group
            // stops from frame 13.
            t.root->UpdateEffect(1.0f / 30.0f);
            const int32_t expected = frame >= 6 && frame <= 12 ? QelFxSceneNode::kPlaying : QelFxSceneNode::kStopped;
            EXPECT_EQ(t.child->m_nPlayState, expected) << "pass " << pass << " frame " << frame;
            EXPECT_EQ(t.root->m_pTimingGroup->m_nState,
                      frame < 13 ? QelFxPlayGroup::kPlaying : QelFxPlayGroup::kStopped)
                << "pass " << pass << " frame " << frame;
        }
        // The timing keys act only on the child; the root keeps playing throughout.
        EXPECT_EQ(t.root->m_nPlayState, QelFxSceneNode::kPlaying);
    }
}

TEST(QelFxSceneNode, RenameWritesTheChildrensParentName) {
    Tree t;
    // Only the direct children get the new parent name; the grandchild's stays empty.
    t.root->RestoreRootName(u"FxSceneNode_99");
    EXPECT_EQ(t.root->GetName(), u"FxSceneNode_99");
    EXPECT_EQ(t.child->m_strParentName, u"FxSceneNode_99");
    EXPECT_EQ(t.emitter->m_strParentName, u"FxSceneNode_99");
    EXPECT_EQ(t.grandchild->m_strParentName, u"");
}

// ---- The play group ----

struct Grouped {
    QelFxSceneNode node{u"g", nullptr};
    QelFxNodeTimingController* a = new QelFxNodeTimingController;
    QelFxNodeTimingController* b = new QelFxNodeTimingController;
    QelFxPlayGroup group;
    Grouped() {
        for (auto* c : {a, b}) {
            c->m_pOwner = &node;
            node.Append(c);
        }
        // Each controller has one key at time 1 with value 0.
        a->AppendKey(1.0f, {0.0f, 0.0f, 0.0f, 0.0f});
        b->AppendKey(1.0f, {0.0f, 0.0f, 0.0f, 0.0f});
        group.AddEntry(a);
        group.AddEntry(b);
        // A null entry is ignored, so the group holds two entries.
        group.AddEntry(nullptr);
    }
};

TEST(QelFxPlayGroup, RunsItsEntriesAndStopsWhenAllFinish) {
    Grouped g;
    ASSERT_EQ(g.group.m_Entries.size(), 2u);
    // The skip flag on b's entry keeps every group call away from b.
    g.group.m_Entries[1].skip = 1;
    g.group.Start();
    EXPECT_EQ(g.a->m_nState, QelFxIController::kPlaying);
    EXPECT_EQ(g.b->m_nState, QelFxIController::kStopped);  // skipped: never touched
    g.group.Pause();
    EXPECT_EQ(g.a->m_nState, QelFxIController::kPaused);
    EXPECT_EQ(g.b->m_nState, QelFxIController::kStopped);
    g.group.Start();
    // Half a unit does not reach the key at 1, so the group keeps playing.
    g.group.Update(0.5f);
    EXPECT_EQ(g.group.m_nState, QelFxPlayGroup::kPlaying);
    g.group.Update(1.0f);  // the key fires: every running entry reports 8
    EXPECT_EQ(g.group.m_nState, QelFxPlayGroup::kStopped);
    EXPECT_EQ(g.a->m_fTimingTime, 0.0f);  // reset by the stop
}

TEST(QelFxPlayGroup, EmptyPlayingGroupStopsAtOnce) {
    QelFxPlayGroup group;
    group.Start();
    group.Update(1.0f);
    EXPECT_EQ(group.m_nState, QelFxPlayGroup::kStopped);
}

TEST(QelFxPlayGroup, UpdateAllUsesThirtiethsAndActivateReusesAStoppedGroup) {
    Grouped g;
    // Activate lists the group in m_Groups.
    g.group.Activate();
    ASSERT_EQ(g.group.m_Groups.size(), 1u);
    // UpdateAll takes seconds and converts them to thirtieths: 0.02 × 30 = 0.6.
    g.group.UpdateAll(0.02f);
    EXPECT_NEAR(g.a->m_fTimingTime, 0.6f, 1e-6f);
    g.group.StopAll();
    EXPECT_EQ(g.group.FindStopped(), &g.group);
    // The stopped group is reused: m_Groups stays at one and the group plays again.
    g.group.Activate();
    EXPECT_EQ(g.group.m_Groups.size(), 1u);
    EXPECT_EQ(g.group.m_nState, QelFxPlayGroup::kPlaying);
}

// ---- Effect files ----

cfx::Controller Ctrl(uint32_t tag, std::vector<cfx::Key> keys = {}) {
    // A controller record with only its tag and keys set, for building test effects.
    cfx::Controller c;
    c.tag = tag;
    c.keys = std::move(keys);
    return c;
}

// A root with a child node and an emitter with every emitter and particle class.
cfx::Effect FullEffect() {
    // The tags are chunk tags for the writer; the load test expects the emitter's twelve
    // controllers to become four emitter controllers and eight particle templates.
    cfx::Effect e;
    e.name = u"full";
    e.attachNode = u"Bip01";
    e.attachBone = 3;
    e.persistent = 1;
    e.scale = 1.0f;
    cfx::Node root;
    root.root = true;
    root.name = u"root";
    root.loop = 1;
    root.controllers = {Ctrl(305, {{0, {1}}, {30, {0}}}), Ctrl(513, {{0, {0, 0}}, {30, {1, 0}}}),
                        Ctrl(528, {{0, {1, 0, 0, 1}}, {30, {0, 1, 0, 1}}}), Ctrl(544)};
    cfx::Controller timing = Ctrl(560, {{10, {1, 0, 0, 0}}, {40, {2, 0, 0, 0}}});
    timing.slots[0] = 1;
    timing.entries = {{u"ent", u"ent.msh", 1.0f, 2.0f, 0}};
    cfx::Node child;
    child.name = u"child";
    child.controllers = {timing};
    cfx::Node emitter;
    emitter.type = cfx::Node::kEmitter;
    emitter.name = u"sparks";
    emitter.flags = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
    emitter.boxMin = {-2, -3, -4};
    emitter.boxMax = {2, 3, 4};
    cfx::Controller orbit = Ctrl(129);
    orbit.radius = 2.0f;
    orbit.orbitEnd = 30.0f;
    emitter.controllers = {Ctrl(113), orbit, Ctrl(1025), Ctrl(1280), Ctrl(145), Ctrl(257, {{0, {0, 0, 0}}, {9, {1, 2, 3}}}),
                           Ctrl(273, {{0, {1, 1}}, {9, {2, 2}}}), Ctrl(289, {{0, {0}}, {9, {90}}}),
                           Ctrl(305, {{0, {1}}, {9, {0}}}), Ctrl(321, {{0, {1, 1, 1, 1}}, {9, {0, 0, 0, 0}}}),
                           Ctrl(337), Ctrl(353, {{0, {0, 1, 0}}, {9, {1, 0, 0}}})};
    root.children = {child, emitter};
    e.root = root;
    return e;
}

std::unique_ptr<QelFxUserController> LoadEffect(const std::vector<uint8_t>& bytes, MoString* error, bool* ok) {
    // The controller is returned even when loading fails, so each test can inspect it and Release
    // it; the result comes back through ok.
    auto c = std::make_unique<QelFxUserController>();
    *ok = c->LoadBytes(bytes.data(), bytes.size(), error);
    return c;
}

std::vector<uint8_t> SaveEffect(QelFxUserController& c) {
    ByteWriter w;
    QelFxChunkOut out(w);
    c.Save(out);
    // Take hands over the written bytes.
    return w.Take();
}

TEST(QelFxEffectFile, LoadsTheTreeAndSavesTheWritersBytes) {
    const cfx::Written w = cfx::Write(FullEffect());
    MoString error;
    bool ok = false;
    auto c = LoadEffect(w.bytes, &error, &ok);
    ASSERT_TRUE(ok) << std::string(error.begin(), error.end());
    QelFxSceneNode* root = c->GetRoot();
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->m_bRoot);
    EXPECT_EQ(root->Count(), 4u);
    EXPECT_EQ(c->m_strName, u"full");
    EXPECT_EQ(c->m_strAttachNode, u"Bip01");
    ASSERT_EQ(root->GetChildCount(), 2u);
    auto* emitter = static_cast<QelFxParticleEmitter*>(root->FindDirectChild(u"sparks"));
    ASSERT_TRUE(emitter);
    EXPECT_EQ(emitter->GetNodeType(), QelNode::kNodeFxEmitter);
    EXPECT_EQ(emitter->Count(), 4u);
    EXPECT_EQ(emitter->m_Templates.Count(), 8u);
    EXPECT_EQ(emitter->m_EmitterBox.GetMin().y, -3.0f);
    // The timing controller of the child joined the root's group.
    ASSERT_TRUE(root->m_pTimingGroup);
    EXPECT_EQ(root->m_pTimingGroup->m_Entries.size(), 1u);
    // Saving must reproduce the writer's bytes exactly, so nothing read is lost or reordered.
    EXPECT_EQ(SaveEffect(*c), w.bytes);
    c->Release();
}

TEST(QelFxEffectFile, EffectLevelCases) {
    LogCapture log;
    struct Case {
        const char* what;
        cfx::Effect effect;
        MoString error;
        bool ok;
        MoString errorAfter;
        bool hasRoot;
    };
    // A file holding only the magic number, with no root.
    cfx::Effect magicOnly;
    magicOnly.magic = 1;
    cfx::Effect count2 = FullEffect();
    count2.count = 2;
    cfx::Effect magic2 = FullEffect();
    magic2.magic = 2;
    cfx::Effect byIndex = FullEffect();
    byIndex.byIndex = 1;
    cfx::Effect stopAfterRoot = FullEffect();
    stopAfterRoot.raws = {{100, {}, std::nullopt}};
    stopAfterRoot.after = {};
    cfx::Effect orphanNode = FullEffect();
    cfx::Node orphan;
    orphan.name = u"orphan";
    orphan.parent = u"nobody";
    orphanNode.after = {orphan};
    cfx::Effect orphanEmitter = orphanNode;
    orphanEmitter.after[0].type = cfx::Node::kEmitter;
    // Whether an incoming error text is empty decides the count-2 case: empty fails, while a
    // non-empty text lets the load succeed and the message is still written.
    Case cases[] = {
        {"lone magic", magicOnly, u"", true, u"", false},
        {"count 2 without text", count2, u"", false, u"멀티 이펙트는 지원하지 않습니다.", false},
        {"count 2 with skip", count2, u"skip", true, u"멀티 이펙트는 지원하지 않습니다.", true},
        {"magic 2", magic2, u"", false, u"Magic number is different.", false},
        {"by index", byIndex, u"", true, u"", true},
        {"id 100 after the root", stopAfterRoot, u"", true, u"", true},
        {"orphan node", orphanNode, u"", true, u"", true},
        {"orphan emitter", orphanEmitter, u"", false, u"QelFxUserController::Load() : FindSN Error", true},
    };
    for (Case& k : cases) {
        MoString error = k.error;
        bool ok = false;
        auto c = LoadEffect(cfx::Write(k.effect).bytes, &error, &ok);
        EXPECT_EQ(ok, k.ok) << k.what;
        EXPECT_EQ(error, k.errorAfter) << k.what;
        EXPECT_EQ(c->GetRoot() != nullptr, k.hasRoot) << k.what;
        // The by-index flag from the file never reaches m_bAttachByIndex.
        EXPECT_FALSE(c->m_bAttachByIndex);
        if (c->GetRoot()) {
            // An orphan node is dropped without failing the load, but an orphan emitter fails it
            // with the FindSN message.
            EXPECT_EQ(c->GetRoot()->FindChildNode(u"orphan"), nullptr) << k.what;
        }
        c->Release();
    }
    EXPECT_TRUE(log.Has("Let's check the magic numbers must be"));
    // Without an error text a count of 2 is ignored.
    bool ok = false;
    auto c = LoadEffect(cfx::Write(count2).bytes, nullptr, &ok);
    EXPECT_TRUE(ok);
    c->Release();
}

TEST(QelFxEffectFile, LoneMagicGivesAnEffectThatCannotAttach) {
    cfx::Effect e;
    e.magic = 1;
    bool ok = false;
    auto c = LoadEffect(cfx::Write(e).bytes, nullptr, &ok);
    ASSERT_TRUE(ok);
    QelSceneNode parent(u"parent", nullptr);
    // Without a root there is nothing to attach, and the effect counts as both finished and
    // stopped.
    EXPECT_FALSE(c->Attach(&parent));
    EXPECT_TRUE(c->IsFinished());
    EXPECT_TRUE(c->IsStopped());
}

TEST(QelFxNodeRecord, ReservedValuesAndUnknownChunks) {
    cfx::Effect e = FullEffect();
    e.root->reservedA = 7;
    e.root->reservedB = 7;
    std::vector<uint8_t> twelve(12, 0xAB);
    // Chunk 600 carries twelve bytes and chunk 601 an explicit size of 0; both are skipped, and
    // the two children after them are still read.
    e.root->raws = {{600, twelve, std::nullopt}, {601, {}, 0u}};
    bool ok = false;
    auto c = LoadEffect(cfx::Write(e).bytes, nullptr, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(c->GetRoot()->m_Settings.reservedA, 7u);
    // reservedB reads back as 0 even though 7 was written.
    EXPECT_EQ(c->GetRoot()->m_Settings.reservedB, 0u);
    EXPECT_EQ(c->GetRoot()->GetChildCount(), 2u);
    c->Release();
}

TEST(QelFxNodeRecord, SizeFieldsOnSkippedChunks) {
    struct Case {
        uint32_t size;
        bool ok;
        size_t children;
    };
    const Case cases[] = {
        {0, true, 2},       // no payload: the bytes after the header are the next chunk
        {5, false, 0},      // would move backwards: the record is refused
        {100000, true, 0},  // beyond the end: the data ends there
    };
    for (const Case& k : cases) {
        cfx::Effect e = FullEffect();
        // The header's size field is forced to k.size rather than to the real payload length.
        e.root->raws = {{600, {}, k.size}};
        MoString error;
        bool ok = false;
        auto c = LoadEffect(cfx::Write(e).bytes, &error, &ok);
        EXPECT_EQ(ok, k.ok) << k.size;
        if (QelFxSceneNode* root = c->GetRoot()) {
            EXPECT_EQ(root->GetChildCount(), k.children) << k.size;
        }
        c->Release();
    }
}

TEST(QelFxNodeRecord, LongAndUnterminatedStrings) {
    cfx::Effect e = FullEffect();
    e.root->desc = std::u16string(300, u'x');
    bool ok = false;
    auto c = LoadEffect(cfx::Write(e).bytes, nullptr, &ok);
    ASSERT_TRUE(ok);
    // A 300-character description is cut to kFxStringKeep characters.
    EXPECT_EQ(c->GetRoot()->m_strDesc.size(), kFxStringKeep);
    c->Release();
    // A name cut by the end of the data: no terminator.
    std::vector<uint8_t> bytes = cfx::Write(FullEffect()).bytes;
    const size_t name = cfx::Write(FullEffect()).Find("node root") + 8 + 12 + 8;
    // Five bytes into the root's name the data ends, so the name has no terminator; the load must
    // still succeed.
    bytes.resize(name + 5);
    auto d = LoadEffect(bytes, nullptr, &ok);
    EXPECT_TRUE(ok);
    d->Release();
}

TEST(QelFxNodeRecord, UnsetEmitterBoxBecomesTenUnits) {
    cfx::Effect e = FullEffect();
    // A box of ±100000 is treated as unset.
    e.root->children[1].boxMin = {-100000, -100000, -100000};
    e.root->children[1].boxMax = {100000, 100000, 100000};
    bool ok = false;
    auto c = LoadEffect(cfx::Write(e).bytes, nullptr, &ok);
    ASSERT_TRUE(ok);
    auto* emitter = static_cast<QelFxParticleEmitter*>(c->GetRoot()->FindDirectChild(u"sparks"));
    EXPECT_EQ(emitter->m_EmitterBox.GetMin().x, -10.0f);
    EXPECT_EQ(emitter->m_EmitterBox.GetMax().z, 10.0f);
    // The local box also takes the ten-unit extent.
    EXPECT_EQ(emitter->m_LocalBox[3], 10.0f);
    c->Release();
}

// ---- The user controller ----

TEST(QelFxUserController, AttachRenamesScalesAndPlays) {
    const cfx::Written w = cfx::Write(FullEffect());
    QelSceneNode parent(u"parent", nullptr);
    bool ok = false;
    auto a = LoadEffect(w.bytes, nullptr, &ok);
    auto b = LoadEffect(w.bytes, nullptr, &ok);
    // Before Attach, Start leaves the root stopped.
    a->Start();  // detached: nothing
    EXPECT_EQ(a->GetRoot()->m_nPlayState, QelFxSceneNode::kStopped);
    ASSERT_TRUE(a->Attach(&parent));
    ASSERT_TRUE(b->Attach(&parent));
    // Each attached root gets its own FxSceneNode_ name, and the children's parent names follow
    // it.
    EXPECT_NE(a->GetRoot()->GetName(), b->GetRoot()->GetName());
    EXPECT_EQ(b->GetRoot()->GetName().rfind(u"FxSceneNode_", 0), 0u);
    auto* child = static_cast<QelFxSceneNode*>(b->GetRoot()->FindDirectChild(u"child"));
    EXPECT_EQ(child->m_strParentName, b->GetRoot()->GetName());
    EXPECT_EQ(parent.GetChildCount(), 2u);
    a->Start();
    EXPECT_FALSE(a->IsStopped());
    a->Pause();
    EXPECT_EQ(a->GetRoot()->m_nPlayState, QelFxSceneNode::kPaused);
    // Release takes each root back out of the parent, leaving the parent with no children.
    a->Release();
    b->Release();
    EXPECT_EQ(parent.GetChildCount(), 0u);

    QelSceneNode scaled(u"scaled", nullptr);
    // The parent's effect scale becomes the attached root's scale.
    scaled.SetFxScale(2.0f);
    auto s = LoadEffect(w.bytes, nullptr, &ok);
    ASSERT_TRUE(s->Attach(&scaled));
    EXPECT_EQ(s->GetRoot()->GetScale().x, 2.0f);
    s->Release();
}

TEST(QelFxUserController, ParentDeletedBeforeRelease) {
    const cfx::Written w = cfx::Write(FullEffect());
    bool ok = false;
    auto c = LoadEffect(w.bytes, nullptr, &ok);
    auto* parent = new QelSceneNode(u"parent", nullptr);
    ASSERT_TRUE(c->Attach(parent));
    delete parent;  // deletes the root with its subtree
    // Once the parent is deleted the controller reports stopped and finished and has no root, and
    // Release is still called afterwards.
    EXPECT_TRUE(c->IsStopped());
    EXPECT_TRUE(c->IsFinished());
    EXPECT_EQ(c->GetRoot(), nullptr);
    c->Release();
}

}  // namespace
