// Particles and a beam end to end on the recording backend: a writer-made effect of two
// emitters (camera-facing quads and ground quads) from the effect archive, its texture from
// the effect-texture archive, and a ray node, in a world whose walk reaches them. Each frame
// the particle pass draws the beam through the beam batch, then the quads with one draw for
// their texture and settings at the flush, then the ground quads with their indices, between
// the states of the render object's Begin and End; the quads lie where the test projects the
// particles.
#include <gtest/gtest.h>

#include <algorithm>

#include "cfxtool/CfxModel.h"
#include "engine/camera/QelGameCamera.h"
#include "engine/fx/QelFxEffectPtr.h"
#include "engine/fx/QelFxManager.h"
#include "engine/fx/QelFxParticleEmitter.h"
#include "engine/fx/QelFxRayNode.h"
#include "engine/fx/QelFxRscMgr.h"
#include "engine/fx/QelFxUserController.h"
#include "engine/render/QelRenderQueueMgr.h"
#include "engine/resource/QelFxTxtrMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "engine/resource/ResourceTestSupport.h"
#include "engine/scene/QelVecMath.h"
#include "engine/world/WorldTestSupport.h"
#include "enginerun/PostingNode.h"
#include "imagefixtures/ImageFixtures.h"

namespace {

using namespace worldtest;
using plat::d3dx::Vector3;

// Builds an effect whose root has two emitter children, "sparks" and "ground". They share the
// texture, the 4 by 2 size, the blend values and one controller (tag 113) with minCount and
// maxCount both 2, so the frame loop can expect equal particle counts from them.
cfx::Effect TwoEmitters() {
    cfx::Effect e;
    e.name = u"world";
    cfx::Node root;
    root.root = true;
    root.name = u"root";
    for (const bool ground : {false, true}) {
        cfx::Node em;
        em.type = cfx::Node::kEmitter;
        em.name = ground ? u"ground" : u"sparks";
        em.parent = u"root";
        em.tex0 = u"world_spark.dds";
        em.size = {4.0f, 2.0f};
        em.srcBlend = 5;
        em.destBlend = 2;
        // flags[12] is the only setting that differs between the two emitters besides their names.
        em.flags[12] = ground ? 1 : 0;
        cfx::Controller emit;
        emit.tag = 113;
        emit.interval = 1.0f;
        emit.end = 1000.0f;
        emit.minCount = emit.maxCount = 2;
        em.controllers.push_back(emit);
        root.children.push_back(em);
    }
    e.root = root;
    return e;
}

// Adds to the world two archives on virtual disks, the written effect and an 8 by 8 texture, both
// under custom\. It also adds the resource managers that search those archives, a render queue and
// an initialised fx manager.
class ParticleWorld : public WorldFixture {
protected:
    fstest::TempDir files;
    std::unique_ptr<QelVDiskMgr> disks;
    std::unique_ptr<QelFxRscMgr> effects;
    std::unique_ptr<QelFxTxtrMgr> textures;
    std::unique_ptr<QelRenderQueueMgr> queues;
    std::unique_ptr<QelFxManager> manager;

    void SetUp() override {
        WorldFixture::SetUp();
        disks = std::make_unique<QelVDiskMgr>();
        effects = std::make_unique<QelFxRscMgr>();
        textures = std::make_unique<QelFxTxtrMgr>();
        // The soft blob becomes the pixels of the single texture that both emitters and the beam
        // name.
        const plat::d3d::RgbaImage spot = fixtures::SoftBlob(8, 255);
        effects->AddSearchDir(
            disks->AddVDisk(rsc_test::Archive(files, "Fx.mvd",
                                              {rsc_test::File(u"custom\\world.cfx", cfx::Write(TwoEmitters()).bytes)})),
            u"vdisk root\\custom\\");
        textures->AddSearchDir(
            disks->AddVDisk(rsc_test::Archive(
                files, "FxTexture.mvd",
                {rsc_test::File(u"custom\\world_spark.dds",
                                fixtures::MakeDds(plat::d3d::FMT_A8R8G8B8, 8, 8, 1, spot.pixels))})),
            u"vdisk root\\custom\\");
        queues = std::make_unique<QelRenderQueueMgr>();
        world->CreateRenderQueue();
        ASSERT_NE(world->GetRenderQueue(), nullptr);
        manager = std::make_unique<QelFxManager>();
        // A failed Init stops the test here, before any effect is made.
        ASSERT_TRUE(manager->Init()) << "the device exists";
    }
    void TearDown() override {
        // The world is released before the fx manager and the resource managers through which its
        // effect, textures and ray node were made.
        world.reset();
        manager.reset();
        queues.reset();
        textures.reset();
        effects.reset();
        disks.reset();
        WorldFixture::TearDown();
    }
};

// Returns the index of the first call at or after `from` that starts with `prefix`, since rfind at
// position 0 is a prefix test, or calls.size() when none does. Callers compare against size() to
// tell found from missing, and chain searches by passing an earlier index plus one.
size_t Find(const std::vector<std::string>& calls, const std::string& prefix, size_t from = 0) {
    for (size_t i = from; i < calls.size(); ++i)
        if (calls[i].rfind(prefix, 0) == 0) return i;
    return calls.size();
}

TEST_F(ParticleWorld, EachFrameThePassDrawsTheBeamTheQuadsAndTheGroundQuads) {
    // The posting node carries the world's render queue; the effect holder, both beam ends and the
    // ray node all hang under it so the world's walk reaches them.
    auto* posting = new enginerun::PostingNode(u"posting", world->GetRenderQueue());
    world->GetSceneMgr()->GetRoot()->AddChild(posting);
    auto* holder = new QelSceneNode(u"holder", world->GetSceneMgr());
    posting->AddChild(holder);
    const Vector3 at{1.0f, 2.0f, 20.0f};
    holder->SetPosition(at);
    // Updating here lets the holder's transform already carry `at` when the effect attaches to it.
    holder->Update(false, true);
    QelFxEffectPtr effect(manager->CreateEffect(u"world.cfx"));
    ASSERT_TRUE(effect);
    ASSERT_TRUE(effect->Attach(holder));
    effect->Start();
    auto* sparks = dynamic_cast<QelFxParticleEmitter*>(effect->GetRoot()->FindDirectChild(u"sparks"));
    auto* ground = dynamic_cast<QelFxParticleEmitter*>(effect->GetRoot()->FindDirectChild(u"ground"));
    ASSERT_TRUE(sparks && ground);

    auto* from = new QelSceneNode(u"from", world->GetSceneMgr());
    auto* to = new QelSceneNode(u"to", world->GetSceneMgr());
    posting->AddChild(from);
    posting->AddChild(to);
    from->SetPosition({-6.0f, 0.0f, 25.0f});
    to->SetPosition({6.0f, 3.0f, 25.0f});
    QelFxRayNode* rays = posting->CreateChildFxRayNode(u"rays");
    ASSERT_NE(rays, nullptr);
    // One ray between "from" and "to" with the same texture; its quad is what the first 4-vertex,
    // 2-triangle DrawIndexedPrimitive matches each frame.
    rays->AddFxRayEntityInfo(from, to, u"world_spark.dds", 1.0f, 0, 0, 2.0f);
    rays->SetVisible(true);

    QelGameCamera* camera = world->GetGameCamera(u"GameCamera");
    camera->SetLookAt({0.0f, 0.0f, 20.0f});
    world->m_bObject = 1;
    world->m_bExtraScene = 1;
    size_t framesWithParticles = 0;
    for (int frame = 1; frame <= 8; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        // Each frame advances the device clock by one thirtieth of a second before the update, so
        // the emitters age alike per frame.
        Device().SetElapsedTime(1.0f / 30.0f);
        world->Update(camera);
        // Recording starts after Update, so Calls() holds only what Render issued.
        StartRecording();
        world->Render(camera);
        const std::vector<std::string> calls = Calls();

        // The beam: one quad through the beam batch, every frame.
        const std::string beam = "DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 4, 0, 2)";
        const size_t beamAt = Find(calls, beam);
        ASSERT_LT(beamAt, calls.size());
        const uint32_t quads = sparks->CountParticles();
        EXPECT_EQ(ground->CountParticles(), quads) << "both emitters birth alike";
        // Frames before the first birth check only the beam and are not counted.
        if (quads == 0) continue;
        // The render object's first frame only restores it; from the next its pass draws.
        const size_t begin = Find(calls, "SetRenderState(LIGHTING, 0)", beamAt);
        // With n particles the batch holds n quads, for example 2 particles give
        // "DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 8, 0, 4)".
        const std::string draw = "DrawIndexedPrimitive(TRIANGLELIST, 0, 0, " + std::to_string(quads * 4) + ", 0, " +
                                 std::to_string(quads * 2) + ")";
        const size_t batched = Find(calls, draw, begin);
        // Only the first frame that has particles may lack the batched draw; it is counted and
        // skipped, and every later frame must draw.
        if (batched == calls.size() && framesWithParticles == 0) {
            ++framesWithParticles;
            continue;
        }
        ++framesWithParticles;
        ASSERT_LT(begin, calls.size());
        ASSERT_LT(batched, calls.size()) << draw;
        // The same draw string found again after the batched one is the ground emitter's indexed
        // draw, which has the same counts because both emitters hold equal numbers.
        const size_t indexed = Find(calls, draw, batched + 1);
        ASSERT_LT(indexed, calls.size()) << "the ground quads after the flush";
        const size_t end = Find(calls, "SetRenderState(ALPHABLENDENABLE, 0)", indexed);
        ASSERT_LT(end, calls.size());
        // No other DrawIndexedPrimitive may fall between the flush and the ground draw, which is
        // how one draw per texture is checked.
        EXPECT_EQ(Find(calls, "DrawIndexedPrimitive(", batched + 1), indexed) << "one draw for one texture";
        EXPECT_LT(Find(calls, "SetRenderState(SRCBLEND, 5)", begin), batched);
        EXPECT_LT(Find(calls, "SetRenderState(DESTBLEND, 2)", begin), batched);
        // The cull-mode state must be exactly the fourth call after End's alpha-blend reset,
        // pinning End's order of states.
        EXPECT_EQ(Find(calls, "SetRenderState(CULLMODE, 3)", end), end + 4) << "End's states";

        // Every quad stands in the view plane round the view-space place of its particle
        // (the emitter's place: the particles do not move), 4 wide and 2 high, white.
        plat::d3dx::Matrix view;
        camera->GetViewMatrix(&view);
        // The particles never leave the emitter, so every quad centres on the holder's position
        // `at` taken into view space.
        const Vector3 c = qelmath::TransformCoord(at, view);
        const QelFxParticleVertex* v = sparks->GetRenderEntity()->GetVertices();
        // Corner offsets in vertex order are (-2,1), (2,1), (2,-1) and (-2,-1), half of the 4 by 2
        // size either way.
        const float dx[4] = {-2, 2, 2, -2}, dy[4] = {1, 1, -1, -1};
        for (uint32_t q = 0; q < quads; ++q)
            for (int i = 0; i < 4; ++i) {
                const QelFxParticleVertex& p = v[q * 4 + i];
                EXPECT_NEAR(p.x, c.x + dx[i], 1e-3f) << q << "/" << i;
                EXPECT_NEAR(p.y, c.y + dy[i], 1e-3f) << q << "/" << i;
                EXPECT_NEAR(p.z, c.z, 1e-3f) << q << "/" << i;
                EXPECT_EQ(p.color, 0xFFFFFFFFu);
            }
    }
    // Of the eight frames at least three must have particles, the skipped first one included.
    EXPECT_GE(framesWithParticles, 3u);
}

}  // namespace
