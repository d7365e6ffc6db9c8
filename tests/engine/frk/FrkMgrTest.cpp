// Engine effects, Frk nodes and the Frk manager: loading, life time, retirement, deletion,
// transforms, bounds, the per-frame step and the hooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/core/QelApp.h"
#include "engine/frk/FrkParticleEmitter.h"
#include "engine/fx/QelFxManager.h"
#include "engine/fx/QelFxRayNode.h"
#include "engine/particles/EffectInstance.h"
#include "engine/particles/PEmitter.h"
#include "engine/particles/Particle.h"
#include "engine/render/QelRender.h"
#include "engine/resource/QelDataFolders.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/frk/FrkTestSupport.h"

namespace {

using namespace frkeng;
using plat::d3dx::Vector3;

// The emitter with one texture frame, which its batches draw with.
psb::Section Textured(psb::Section s) {
    // The section arrives by value, so each call appends the frame to its own copy and leaves the
    // caller's section as it was.
    s.emitter.lists.frames.push_back(FrameTexture("tex\\spark.dds"));
    return s;
}

// Every test starts with four effects written: fire lives 2 s, endless 1000 s, almost 999.9 s, and
// burst takes fire as its child. The tests below show that a 1000 s life counts as endless while
// 999.9 s still retires.
class FrkMgrTest : public FrkFixture {
protected:
    void SetUp() override {
        FrkFixture::SetUp();
        WriteFile("spark.dds", WhiteDds());
        WriteEffect("fire.psb", {Textured(Emitter("Fire", 1, 2.0f))});
        WriteEffect("endless.psb", {Textured(Emitter("Loop", 4, 1000.0f))});
        WriteEffect("almost.psb", {Textured(Emitter("Almost", 4, 999.9f))});
        WriteEffect("burst.psb", {Textured(Emitter("Burst", 0, 1.0f)), Reference("fire.psb")});
        // The scene opens here and closes in TearDown, so every update a test runs draws inside
        // one open scene.
        Device().GetDevice()->BeginScene();
    }
    void TearDown() override {
        Device().GetDevice()->EndScene();
        FrkFixture::TearDown();
    }
    // Runs one frame with every node of the list marked visible first.
    void Frame(float dt, std::initializer_list<QelFrkNode*> visible) {
        // The marks go on before the update because, as the tests below show, a completed update
        // clears each mark it stepped.
        for (QelFrkNode* n : visible) n->SetVisibleMark(true);
        manager->Update(dt);
    }
};

TEST_F(FrkMgrTest, NodesAreNamedByIdAndKeptInTheMap) {
    QelFrkNode* a = manager->CreateFrkNode("fire.psb");
    QelFrkNode* b = manager->CreateFrkNode("fire.psb");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Names are the file name plus a counter starting at 1, so this fixture's first two nodes get
    // _1 and _2.
    EXPECT_EQ(a->GetName(), u"fire.psb_1");
    EXPECT_EQ(b->GetName(), u"fire.psb_2");
    EXPECT_EQ(a->GetNodeType(), QelNode::kNodeFrk);
    EXPECT_EQ(manager->EffectCount(), 2u);
    // Two effects of one file share one definition; it goes with the second.
    ASSERT_NE(a->m_pEffect, nullptr);
    EXPECT_EQ(a->m_pEffect->m_pDefinition, b->m_pEffect->m_pDefinition);
    EXPECT_EQ(Server()->FindEffectByName("fire.psb")->refs, 2);
    // Each deletion drops one reference, 2 then 1, and the server forgets the name only when the
    // last node goes.
    delete a;
    EXPECT_EQ(Server()->FindEffectByName("fire.psb")->refs, 1);
    delete b;
    EXPECT_EQ(Server()->FindEffectByName("fire.psb"), nullptr);
    EXPECT_EQ(manager->EffectCount(), 0u);
    // A name that does not load makes no node.
    EXPECT_EQ(manager->CreateFrkNode("nothing.psb"), nullptr);
    // A 300-character name that names no file must fail in the same way and make no node.
    const std::string longName(300, 'n');
    EXPECT_EQ(manager->CreateFrkNode(longName.c_str()), nullptr);
}

TEST_F(FrkMgrTest, FiniteEffectsRetireAfterTheirLifeAndEndlessOnesNever) {
    struct Case {
        const char* file;
        float seconds;  // 0: never within the frames run
        bool autoRelease;
    };
    // Worked steps: almost runs 10 frames of 100 s (the ceiling of 9.999), fire runs 4 frames of
    // 0.5 s, and endless runs 10 frames of 0.5 s with no end.
    const Case cases[] = {{"almost.psb", 999.9f, true}, {"endless.psb", 0.0f, false}, {"fire.psb", 2.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        QelFrkNode* node = manager->CreateFrkNode(c.file);
        ASSERT_NE(node, nullptr);
        PEmitter* e = node->m_pEffect->m_pEmitters[0];
        EXPECT_EQ((e->flags & kFrkEmitterAutoRelease) != 0, c.autoRelease);
        EXPECT_EQ(node->HasEndlessEffect(), c.seconds == 0.0f);
        node->PlayEffect();
        EXPECT_EQ(node->m_nPlayState, 1);
        EXPECT_FALSE(node->IsInactive());
        const float step = c.seconds > 100.0f ? 100.0f : 0.5f;
        const int frames = c.seconds == 0.0f ? 10 : int(std::ceil(c.seconds / step));
        // All frames but the last run first, so the check below shows the effect still plays one
        // step short of its life: 900 s for almost, 1.5 s for fire.
        for (int i = 0; i < frames - 1; ++i) Frame(step, {node});
        EXPECT_EQ(node->m_nPlayState, 1);
        Frame(step, {node});
        if (c.seconds == 0.0f) {
            EXPECT_EQ(node->m_nPlayState, 1);
            EXPECT_NE(node->m_pEffect, nullptr);
        } else {
            EXPECT_EQ(node->m_nPlayState, 2);
            EXPECT_EQ(node->m_pEffect, nullptr);
            EXPECT_TRUE(node->IsInactive());
            // Deleting after retirement changes nothing.
            manager->DeleteEffect(node);
        }
        // Deleting each node brings the count back to zero, so every case starts from an empty
        // manager.
        delete node;
        EXPECT_EQ(manager->EffectCount(), 0u);
    }
}

TEST_F(FrkMgrTest, NothingHappensWhileTheLoadingDrawFlagIsSet) {
    QelFrkNode* node = manager->CreateFrkNode("fire.psb");
    node->PlayEffect();
    // With the loading flag set, the update is skipped whole: a 5 s step, past fire's 2 s life,
    // leaves it playing, keeps its mark and makes no device call. The same step after the flag is
    // cleared retires it and clears the mark.
    Device().m_bLoadingDraw = 1;
    Backend()->ClearCalls();
    Frame(5.0f, {node});
    EXPECT_EQ(node->m_nPlayState, 1);
    EXPECT_TRUE(node->IsVisibleMark());
    EXPECT_TRUE(Calls().empty());
    Device().m_bLoadingDraw = 0;
    Frame(5.0f, {node});
    EXPECT_EQ(node->m_nPlayState, 2);
    EXPECT_FALSE(node->IsVisibleMark());
    delete node;
}

TEST_F(FrkMgrTest, VisibleNodesDrawAndHiddenOnesAreNotStepped) {
    QelFrkNode* node = manager->CreateFrkNode("endless.psb");
    ASSERT_NE(node, nullptr);
    node->PlayEffect();
    PEmitter* e = node->m_pEffect->m_pEmitters[0];
    Backend()->ClearCalls();
    // The system's passes still birth and age particles; the post-step (which removes the
    // dead ones) and the drawing wait for the node to be seen.
    auto dead = [e] {
        int n = 0;
        for (Particle* p = frkEmitterFirstParticle(e); p; p = frkEmitterNextParticle(e)) n += p->age >= p->life;
        return n;
    };
    // Four hidden frames, 2 s in all, age particles past their life, yet none are removed and
    // nothing is drawn.
    for (int i = 0; i < 4; ++i) Frame(0.5f, {});
    EXPECT_GT(dead(), 0);
    EXPECT_EQ(CountCalls("DrawIndexedPrimitive"), 0u);
    // One visible frame runs the post-step, which leaves no dead particles, and draws the endless
    // emitter's points in one call.
    Frame(0.5f, {node});
    EXPECT_EQ(dead(), 0);
    EXPECT_EQ(CountCalls("DrawIndexedPrimitive(POINTLIST"), 1u);
    EXPECT_FALSE(node->IsVisibleMark());
    delete node;
}

TEST_F(FrkMgrTest, ChildEffectsDrawWithTheirParentsNode) {
    QelFrkNode* node = manager->CreateFrkNode("burst.psb");
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->m_pEffect->m_Children.size(), 1u);
    FrkEffect* child = node->m_pEffect->m_Children[0];
    ASSERT_NE(child, nullptr);
    // The child effect has no node of its own; its emitter glue points at the parent's node
    // instead.
    EXPECT_EQ(child->m_pOwnerNode, nullptr);
    EXPECT_EQ(child->m_pGlue[0]->m_pOwnerNode, node);
    node->PlayEffect();
    Backend()->ClearCalls();
    Frame(0.5f, {node});
    // The burst's diamonds and the child's squares with its texture.
    EXPECT_GE(CountCalls("DrawIndexedPrimitive(TRIANGLESTRIP"), 2u);
    delete node;
    // Deleting the parent node releases the child effect too, so neither definition stays with the
    // server.
    EXPECT_EQ(Server()->FindEffectByName("fire.psb"), nullptr);
    EXPECT_EQ(Server()->FindEffectByName("burst.psb"), nullptr);
}

TEST_F(FrkMgrTest, ScaleRotationAndBounds) {
    QelFrkNode* node = manager->CreateFrkNode("endless.psb");
    FrkEffect* effect = node->m_pEffect;
    PEmitter* e = effect->m_pEmitters[0];
    const float base = effect->m_BaseScales[0];
    // A scale of 0 is clamped to a hundredth of the base scale; 3 multiplies the base as given.
    effect->SetScale(0.0f);
    EXPECT_FLOAT_EQ(frkEmitterGetScale(e), base * 0.01f);
    effect->SetScale(3.0f);
    EXPECT_FLOAT_EQ(frkEmitterGetScale(e), base * 3.0f);
    plat::d3dx::Quaternion identity{0, 0, 0, 1};
    effect->SetRotation(identity);
    float m[16];
    frkEmitterGetMatrix(m, e);
    // With the identity rotation, the emitter's matrix must equal the effect's stored local matrix
    // element by element.
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m[i], effect->m_LocalMatrices[0][size_t(i)]);
    // Default bounds are below 5 on every axis: the +-5 box around the placement.
    Vector3 lo{9999, 9999, 9999}, hi{-9999, -9999, -9999};
    effect->GetBounds(&lo, &hi);
    EXPECT_FLOAT_EQ(lo.x, -5.0f);
    EXPECT_FLOAT_EQ(hi.y, 5.0f);
    // The node's world box follows its position, scale and orientation.
    QelSceneNode parent(u"parent", nullptr);
    ASSERT_TRUE(node->Attach(&parent));
    parent.SetPosition(10.0f, 0.0f, 0.0f);
    parent.SetScale(2.0f);
    parent.Update(false, true);
    node->Update(true, true);
    // Worked: the ±5 box scaled by 2 spans ±10, and the parent's x of 10 moves it to 0..20; the
    // parent's scale also reaches the emitter as twice its base.
    EXPECT_FLOAT_EQ(node->GetWorldBounds().GetMin().x, 0.0f);
    EXPECT_FLOAT_EQ(node->GetWorldBounds().GetMax().x, 20.0f);
    EXPECT_FLOAT_EQ(frkEmitterGetScale(e), base * 2.0f);
    // Release twice releases once.
    effect->Release();
    effect->Release();
    EXPECT_TRUE(effect->m_bReleased);
    parent.DetachChildNode(node->GetName());
    delete node;
}

TEST_F(FrkMgrTest, PlayRulesAndAttach) {
    QelFrkNode* endless = manager->CreateFrkNode("endless.psb");
    endless->PlayEffect();
    FrkEffect* kept = endless->m_pEffect;
    // A second play of an endless effect that is already playing keeps the very same effect
    // object.
    endless->PlayEffect();
    EXPECT_EQ(endless->m_pEffect, kept);
    QelFrkNode* finite = manager->CreateFrkNode("fire.psb");
    finite->PlayEffect();
    Frame(0.5f, {finite});
    finite->PlayEffect();  // restarts from 0 with a new effect
    ASSERT_NE(finite->m_pEffect, nullptr);
    EXPECT_EQ(finite->m_pEffect->m_fElapsed, 0.0f);
    EXPECT_EQ(finite->m_nPlayState, 1);
    // Attach: a null parent, a second attach to the same parent without the line.
    EXPECT_FALSE(finite->Attach(nullptr));
    EXPECT_EQ(CountLog("rpParent is NULL !!!!"), 1u);
    QelSceneNode parent(u"p", nullptr);
    EXPECT_TRUE(finite->Attach(&parent));
    EXPECT_TRUE(finite->Attach(&parent));
    EXPECT_EQ(CountLog("[QelFrkNode::Attach] Attach a parent node has already"), 0u);
    QelSceneNode other(u"o", nullptr);
    // Moving to a different parent still succeeds but logs that a parent was already set;
    // reattaching to the same parent logged nothing.
    EXPECT_TRUE(finite->Attach(&other));
    EXPECT_EQ(CountLog("[QelFrkNode::Attach] Attach a parent node has already"), 1u);
    // A clash of names renames the node.
    QelFrkNode clash(finite->GetName());
    EXPECT_TRUE(clash.Attach(&other));
    EXPECT_EQ(clash.GetName().rfind(u"FrkNode_", 0), 0u);
    // Both are detached so the parent holds neither node when finite is deleted and the stack
    // objects go out of scope.
    other.DetachChildNode(clash.GetName());
    other.DetachChildNode(finite->GetName());
    delete finite;
    delete endless;
}

TEST_F(FrkMgrTest, NodeWithoutEffectHasEmptyBoundsAndIsNeverPicked) {
    QelFrkNode node(u"empty");
    node.RecalcBounds();
    // A node with no effect recalculates to an empty box and the ray along z finds nothing; the
    // same ray hits a node holding the endless effect's ±5 box.
    EXPECT_TRUE(node.GetWorldBounds().IsEmpty());
    const Vector3 origin{0, 0, -10}, dir{0, 0, 1};
    float d = 0;
    EXPECT_EQ(node.PickRay(origin, dir, &d), nullptr);
    QelFrkNode* with = manager->CreateFrkNode("endless.psb");
    EXPECT_EQ(with->PickRay(origin, dir, &d), with);
    EXPECT_TRUE(with->HasEndlessEffect());
    // A node that is made but never played counts as inactive.
    EXPECT_TRUE(with->IsInactive());
    delete with;
}

TEST_F(FrkMgrTest, ParticleRenderStatesInOrder) {
    Backend()->ClearCalls();
    FrkMgr::SetParticleRenderStates();
    const std::vector<std::string> calls = Calls();
    // The calls come in a fixed order: alpha blending on first, fog and lighting off along the
    // way, and the material last.
    ASSERT_EQ(calls.size(), 27u);
    EXPECT_EQ(calls.front(), "SetRenderState(ALPHABLENDENABLE, 1)");
    uint32_t fog = 1, lighting = 1;
    Device().GetDevice()->GetRenderState(plat::d3d::RS_FOGENABLE, &fog);
    Device().GetDevice()->GetRenderState(plat::d3d::RS_LIGHTING, &lighting);
    EXPECT_EQ(fog, 0u);
    EXPECT_EQ(lighting, 0u);
    EXPECT_EQ(calls.back().rfind("SetMaterial", 0), 0u);
}

TEST_F(FrkMgrTest, DeathCallbackLogs) {
    QelFrkNode* node = manager->CreateFrkNode("endless.psb");
    PEmitter* e = node->m_pEffect->m_pEmitters[0];
    // The callback is called directly on a live emitter, and the effect checked here is its log
    // line.
    FrkParticleEmitter::DeathCallback(e);
    EXPECT_EQ(CountLog("Emitter Death CB"), 1u);
    delete node;
}

TEST_F(FrkMgrTest, RenderQueueDrawsBoundsOfShownNodes) {
    QelFrkNode* node = manager->CreateFrkNode("endless.psb");
    node->SetShowBounds(true);
    Backend()->ClearCalls();
    node->DrawBounds();
    // The counts fit a box drawn as two closed four-segment loops plus four single lines joining
    // their corners.
    EXPECT_EQ(CountCalls("DrawPrimitiveUP(LINESTRIP, 4"), 2u);
    EXPECT_EQ(CountCalls("DrawPrimitiveUP(LINELIST, 1"), 4u);
    delete node;
}

TEST_F(FrkMgrTest, RayNodeBoxTakesAFrkChildsBounds) {
    QelFrkNode* node = manager->CreateFrkNode("endless.psb");
    QelFxRayNode ray(u"ray", nullptr);
    ASSERT_TRUE(node->Attach(&ray));
    ray.RecalcBoundBox();
    // The ray node's box takes its max x of 5 from the Frk child's default ±5 box.
    EXPECT_FLOAT_EQ(ray.GetBoundingBox().GetMax().x, 5.0f);
    ray.DetachChildNode(node->GetName());
    delete node;
}

TEST_F(FrkMgrTest, EngineHooksOfTheManagers) {
    // The Frk manager is what the data path's rows name "FrkMgr".
    EXPECT_EQ(QelDataFolderManager(u"FrkMgr"), manager.get());
    // The idle-release order names it between the zone and particle-texture managers.
    std::vector<std::string> names;
    // Step names are gathered in order so the neighbours on each side of FrkMgr can be checked.
    for (const auto& step : QelApp::IdleReleaseOrder()) names.push_back(step.name);
    auto at = std::find(names.begin(), names.end(), "FrkMgr");
    ASSERT_NE(at, names.end());
    EXPECT_EQ(*(at - 1), "QelTZoneMgr");
    EXPECT_EQ(*(at + 1), "FrkTxtrMgr");
    // The device-manager order puts it after the effects manager and before the particle-texture
    // manager.
    std::vector<std::string> device;
    for (const auto& step : QelRender::DeviceManagerOrder()) device.push_back(step.name);
    auto d = std::find(device.begin(), device.end(), "FrkMgr");
    ASSERT_NE(d, device.end());
    EXPECT_EQ(*(d - 1), "QelFxManager");
    EXPECT_EQ(*(d + 1), "FrkTxtrMgr");
}

}  // namespace
