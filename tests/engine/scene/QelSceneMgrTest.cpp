/*
 * Exercises the scene manager from outside: resetting the root, the visibility update and per-pass
 * render, nearest picking, the optional walk queue, shadow casters added from many worker jobs at
 * once, and the two shadow drawing paths. Each test builds nodes under the root, runs Update or
 * RenderShadows, and then reads either the manager's own lists or the calls that a recording
 * device backend logged. The shadow tests publish a device before drawing and withdraw it
 * afterwards, and they serve the shadow texture from an archive. Every shadow case expects
 * RenderShadows to empty the caster list, whether or not it drew anything.
 */
#include <gtest/gtest.h>

#include <optional>

#include "engine/render/QelRender.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/render/RenderTestSupport.h"
#include "engine/resource/QelFxTxtrMgr.h"
#include "engine/resource/ResourceTestSupport.h"
#include "engine/scene/QelSceneMgr.h"
#include "engine/scene/SceneTestSupport.h"
#include "imagefixtures/ImageFixtures.h"
#include "platform/render/RenderTestDevice.h"
#include "platform/sync/ThreadMeter.h"

namespace {

using namespace scenetest;

TEST(QelSceneMgr, ResettingTheRootLeavesAFreshRootNode) {
    QelSceneMgr scene(nullptr);
    QelSceneNode* old = scene.GetRoot();
    EXPECT_EQ(old->GetName(), u"RootNode");
    EXPECT_FALSE(old->IsCulled()) << "the root is never culled";
    // The child is handed over by new and the test never deletes it, so its lifetime is left to
    // the tree.
    old->AddChild(new QelSceneNode(u"hero", &scene));
    // FindDirectChild returns the base node type, hence the cast before the node is listed as a
    // shadow caster.
    scene.AddShadowCaster(static_cast<QelSceneNode*>(old->FindDirectChild(u"hero")));
    // The checks below require the caster list to be emptied along with the old root, so that no
    // listed pointer outlives its node.
    scene.ResetRoot();
    ASSERT_NE(scene.GetRoot(), nullptr);
    EXPECT_EQ(scene.GetRoot()->GetName(), u"RootNode");
    EXPECT_EQ(scene.GetRoot()->GetChildCount(), 0u);
    EXPECT_TRUE(scene.GetShadowCasters().empty()) << "the listed nodes went with the old root";
}

TEST(QelSceneMgr, VisibleEntitiesRenderWithThePassAndTheNearestPickWins) {
    QelSceneMgr scene(nullptr);
    auto camera = CameraAt({0, 0, 0}, {0, 0, 10});
    std::vector<TestEntity*> entities;
    for (float z : {30.0f, 10.0f, 20.0f}) {
        // The name takes a digit from z / 10: z 30 gives "n3", z 10 gives "n1" and z 20 gives
        // "n2".
        auto* node = new QelSceneNode(u"n" + MoString(1, char16_t(u'0' + int(z / 10))), &scene);
        scene.GetRoot()->AddChild(node);
        node->SetPosition(0.0f, 0.0f, z);
        auto e = EntityAt(u"e", {0, 0, z});
        // Only the entity at z 10 rejects picks, which makes the nearest entity ineligible for the
        // pick below.
        e->acceptsPoint = z != 10.0f;
        // The order of pushes follows the loop, 30, 10, 20, so entities[2] is the one at z 20.
        entities.push_back(e.get());
        node->AttachEntity(e.release(), true);
    }
    scene.Update(camera.get());
    EXPECT_EQ(scene.GetVisibleCount(), 3u);
    scene.RenderVisible(7);
    for (TestEntity* e : entities) EXPECT_EQ(e->lastPass, 7u);
    // The entity at 10 refuses the point; of the others the one at 20 is nearest to 12.
    EXPECT_EQ(scene.PickNearest({0, 0, 12}, 0), entities[2]);
    EXPECT_EQ(scene.PickNearest({0, 0, 100000}, 0), nullptr) << "nothing within 99900";
    // The flag is checked on a single entity only: ShowBoxes on the first entity and
    // ShowOrientedBoxes on the second.
    scene.ShowBoxes(1);
    EXPECT_TRUE(entities[0]->IsShowBox());
    scene.ShowOrientedBoxes(1);
    EXPECT_TRUE(entities[1]->IsShowOBB());
}

// The world's plain scene hangs its characters under group nodes that carry no entity of
// their own: the walk into the queue must reach below them, on the worker pool as at once.
TEST(QelSceneMgr, AWalkQueueTakesTheVisibleEntitiesInPlaceOfTheCollectedList) {
    // The same scenario runs first without and then with the worker pool, and the loop value is
    // streamed into each failure message.
    for (const bool pool : {false, true}) {
        plat::ThreadScript script;
        script.SetProcessorCount(4);
        std::optional<RecordingDeviceFixture> device;
        std::optional<QelRender> render;
        // Only the pool run builds a device and a renderer, and it asserts that the renderer made
        // an update pool for the four scripted processors.
        if (pool) {
            device.emplace();
            render.emplace();
            ASSERT_TRUE(render->HasUpdatePool());
        }
        QelSceneMgr scene(nullptr);
        auto* group = new QelSceneNode(u"PlayerGroup", &scene);
        scene.GetRoot()->AddChild(group);
        TestEntity* seen[2] = {};
        TestEntity* behind = nullptr;
        // With the camera at the origin looking toward +z, the first two places lie ahead of it
        // and the third, at z -20, lies behind.
        const Vector3 places[3] = {{0, 0, 20}, {3, 0, 30}, {0, 0, -20}};
        for (int i = 0; i < 3; ++i) {
            auto* character = new QelSceneNode(u"c" + MoString(1, char16_t(u'0' + i)), &scene);
            group->AddChild(character);
            character->SetPosition(places[i]);
            auto body = EntityAt(u"body", places[i]);
            (i < 2 ? seen[i] : behind) = body.get();
            character->AttachEntity(body.release(), true);
        }
        auto camera = CameraAt({0, 0, 0}, {0, 0, 10});
        RecordingQueue queue;
        scene.SetWalkQueue(&queue);
        EXPECT_EQ(scene.GetWalkQueue(), &queue);
        scene.Update(camera.get());
        // In the pool run the walk finishes on workers, so the queue may be read only after the
        // update jobs are waited for.
        if (render) render->WaitForUpdateJobs();
        EXPECT_EQ(queue.entities, (std::set<QelEntity*>{seen[0], seen[1]})) << pool;
        // A count of 2 alongside a set of two entities shows that no entity reached the queue
        // twice.
        EXPECT_EQ(queue.count, 2u) << pool << ": each entity once";
        EXPECT_EQ(queue.entities.count(behind), 0u) << pool;
        EXPECT_EQ(scene.GetVisibleCount(), 0u) << pool << ": nothing is left in a list nobody draws";

        // Without the queue the manager collects its list again and the queue hears nothing.
        scene.SetWalkQueue(nullptr);
        scene.Update(camera.get());
        if (render) render->WaitForUpdateJobs();
        EXPECT_EQ(scene.GetVisibleEntities(), (QelEntitySet{seen[0], seen[1]})) << pool;
        // The count is still 2 after an update with the queue detached, so the queue was not
        // called again.
        EXPECT_EQ(queue.count, 2u) << pool;
    }
}

TEST(QelSceneMgr, ShadowCastersJoinFromSeveralWorkerJobsAtOnce) {
    plat::ThreadScript script;
    script.SetProcessorCount(4);
    RecordingDeviceFixture device;
    QelRender render;
    ASSERT_TRUE(render.HasUpdatePool());
    QelSceneMgr scene(nullptr);
    // The 400 nodes are owned by the test and never join the tree; they only go into the caster
    // list.
    std::vector<std::unique_ptr<QelSceneNode>> nodes;
    for (int i = 0; i < 400; ++i) nodes.push_back(std::make_unique<QelSceneNode>(u"n", &scene));
    // Eight jobs of fifty nodes each, taken by the workers and the helping thread.
    struct Job {
        QelSceneMgr* scene;
        QelSceneNode** nodes;
    };
    std::vector<QelSceneNode*> raw;
    for (auto& n : nodes) raw.push_back(n.get());
    std::vector<Job> jobs;
    // Job j covers raw[j * 50] to raw[j * 50 + 49]; for example, job 3 covers indices 150 to 199.
    for (int j = 0; j < 8; ++j) jobs.push_back({&scene, raw.data() + j * 50});
    // The jobs vector is not resized after posting, so each &job stays valid until
    // WaitForUpdateJobs returns.
    for (Job& job : jobs)
        render.PostFunctionJob([](void* data) {
            auto* j = static_cast<Job*>(data);
            for (int i = 0; i < 50; ++i) j->scene->AddShadowCaster(j->nodes[i]);
        }, &job);
    render.WaitForUpdateJobs();
    const std::vector<QelSceneNode*> listed = scene.GetShadowCasters();
    // Four hundred distinct pointers in the copied list show that no concurrent insert was lost.
    EXPECT_EQ(std::set<QelSceneNode*>(listed.begin(), listed.end()).size(), 400u);
    // A null caster is ignored, so the size stays at 400.
    scene.AddShadowCaster(nullptr);
    EXPECT_EQ(scene.GetShadowCasters().size(), 400u);
}

// A render device without pixel shader 2 on a recording system, and the effect textures
// with "shadow01.tga" in an archive.
struct ShadowFixture : ::testing::Test {
    // The members are built in declaration order, so the device exists before the renderer and the
    // managers, and the scene is destroyed first.
    RecordingDeviceFixture f;
    QelRender render;
    fstest::TempDir dir;
    QelVDiskMgr disks;
    QelFxTxtrMgr fx;
    QelSceneMgr scene{nullptr};
    std::unique_ptr<QelFreeCamera> camera = CameraAt({0, 0, 0}, {0, 0, 10});
    ShadowFixture() { QelRender::PublishD3DDevice(f.device); }
    // Packs an 8x8 gradient as tex\shadow01.tga into an archive and registers it as a search
    // directory. It then clears the recorded calls so that later checks see only what
    // RenderShadows does.
    void AddShadowTexture() {
        const plat::d3d::RgbaImage image = fixtures::Gradient(8, 8);
        auto archive = disks.AddVDisk(
            rsc_test::Archive(dir, "Fx.mvd", {rsc_test::File(u"tex\\shadow01.tga", fixtures::MakeTga32(image))}));
        fx.AddSearchDir(archive, u"vdisk root\\tex\\");
        ASSERT_NE(fx.GetShadow01Texture(), nullptr);
        f.backend->ClearCalls();
    }
    ~ShadowFixture() override { QelRender::PublishD3DDevice(nullptr); }
};

// With no casters, RenderShadows must not touch the device at all, even though the texture is
// present.
TEST_F(ShadowFixture, AFrameWithoutCastersChangesNoState) {
    AddShadowTexture();
    scene.RenderShadows(camera.get());
    EXPECT_TRUE(f.backend->Calls().empty());
}

// The caster is listed before the texture loads, and AddShadowTexture clears the calls made by
// that load.
TEST_F(ShadowFixture, BelowPixelShaderTwoTheShadowsUseTheFixedFunctionPath) {
    ASSERT_FALSE(render.HasPixelShader2());
    auto* hero = new QelSceneNode(u"hero", &scene);
    scene.GetRoot()->AddChild(hero);
    scene.AddShadowCaster(hero);
    AddShadowTexture();
    scene.RenderShadows(camera.get());
    const std::vector<std::string> calls = f.backend->CallsMatching({"Set"});
    const std::vector<std::string> expected = {
        "SetRenderState(LIGHTING, 0)",
        "SetRenderState(ZWRITEENABLE, 0)",
        "SetRenderState(ALPHABLENDENABLE, 1)",
        "SetRenderState(SRCBLEND, 5)",
        "SetRenderState(DESTBLEND, 6)",
    };
    // The first five Set calls must open the pass in this exact order, the last Set call must set
    // the cull mode shown, and the cull mode may change to 1 only once in between.
    ASSERT_GE(calls.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 5), expected);
    EXPECT_EQ(calls.back(), "SetRenderState(CULLMODE, 3)");
    EXPECT_EQ(f.backend->CallsMatching({"SetRenderState(CULLMODE, 1)"}).size(), 1u);
    // One vertex format and one stage-0 texture are bound for the whole batch, not once per
    // caster.
    EXPECT_EQ(f.backend->CallsMatching({"SetFVF("}).size(), 1u);
    EXPECT_EQ(f.backend->CallsMatching({"SetTexture(0,"}).size(), 1u);
    EXPECT_TRUE(scene.GetShadowCasters().empty());
}

// AddShadowTexture is never called here, so the shadow texture lookup has nothing to return.
TEST_F(ShadowFixture, WithoutTheShadowTextureNothingIsDrawnAndTheListIsEmptied) {
    auto* hero = new QelSceneNode(u"hero", &scene);
    scene.GetRoot()->AddChild(hero);
    scene.AddShadowCaster(hero);
    // Clears the calls made while building the scene, so that any Set call left in the log comes
    // from RenderShadows.
    f.backend->ClearCalls();
    scene.RenderShadows(camera.get());
    EXPECT_TRUE(f.backend->CallsMatching({"SetRenderState"}).empty());
    EXPECT_TRUE(scene.GetShadowCasters().empty());
}

}  // namespace

namespace {

// A render device with pixel shader 2 on a recording window, the shader manager (whose
// predefined blob-shadow effect is the project's own), and the effect textures.
class ShaderShadowTest : public rendertest::RenderFixture {
protected:
    fstest::TempDir textureDir;
    std::unique_ptr<QelShaderMgr> shaders;
    std::unique_ptr<QelVDiskMgr> disks;
    std::unique_ptr<QelFxTxtrMgr> fx;
    std::unique_ptr<QelSceneMgr> scene;
    std::unique_ptr<QelFreeCamera> camera = CameraAt({0, 0, 0}, {0, 0, 10});

    // Requires a windowed device that reports pixel shader 2 and sets shader model 3. It then
    // builds the shader, disk and effect texture managers and loads the same archived shadow
    // texture as the fixed-function fixture.
    void SetUp() override {
        ASSERT_NE(CreateWindowed(), nullptr);
        ASSERT_TRUE(Device().HasPixelShader2());
        Device().SetShaderModel(3);
        shaders = std::make_unique<QelShaderMgr>();
        disks = std::make_unique<QelVDiskMgr>();
        fx = std::make_unique<QelFxTxtrMgr>();
        const plat::d3d::RgbaImage image = fixtures::Gradient(8, 8);
        auto archive = disks->AddVDisk(
            rsc_test::Archive(textureDir, "Fx.mvd", {rsc_test::File(u"tex\\shadow01.tga", fixtures::MakeTga32(image))}));
        fx->AddSearchDir(archive, u"vdisk root\\tex\\");
        ASSERT_NE(fx->GetShadow01Texture(), nullptr);
        scene = std::make_unique<QelSceneMgr>(nullptr);
    }
    // Releases the members in reverse order of creation, with the scene first, before the base
    // fixture tears down the device.
    void TearDown() override {
        scene.reset();
        fx.reset();
        disks.reset();
        shaders.reset();
        RenderFixture::TearDown();
    }
};

TEST_F(ShaderShadowTest, FromPixelShaderTwoTheShadowsDrawThroughTheMiscEffect) {
    // The shadow effect exists only after the predefined shaders are created; the test that
    // follows skips this step.
    ASSERT_TRUE(shaders->CreatePreDefShader());
    ASSERT_NE(shaders->FindShader(QelSceneMgr::kShadowShader), nullptr);
    auto* hero = new QelSceneNode(u"hero", scene.get());
    scene->GetRoot()->AddChild(hero);
    scene->AddShadowCaster(hero);
    Backend()->ClearCalls();
    scene->RenderShadows(camera.get());
    std::vector<std::string> effectCalls;
    // Keeps only calls that start with "effect" and strips everything up to the first '.', so a
    // call logged as effect….Begin() is kept as Begin().
    for (const std::string& c : Calls())
        if (c.rfind("effect", 0) == 0) effectCalls.push_back(c.substr(c.find('.') + 1));
    // Nine effect calls for a single caster: the technique, the begin of the effect and of the
    // pass, one matrix, the texture bind, the commit, the unbind, and the two ends.
    ASSERT_EQ(effectCalls.size(), 9u) << ::testing::PrintToString(effectCalls);
    EXPECT_EQ(effectCalls[0], "SetTechnique(TechShadow)");
    EXPECT_EQ(effectCalls[1], "Begin()");
    EXPECT_EQ(effectCalls[2], "BeginPass(0)");
    EXPECT_EQ(effectCalls[3], "SetMatrix(matWVP)");
    // The source texture must be bound to a real texture before the commit and set to null again
    // before the pass ends.
    EXPECT_EQ(effectCalls[4].rfind("SetTexture(srcTex, ", 0), 0u);
    EXPECT_NE(effectCalls[4], "SetTexture(srcTex, null)");
    EXPECT_EQ(effectCalls[5], "CommitChanges()");
    EXPECT_EQ(effectCalls[6], "SetTexture(srcTex, null)");
    EXPECT_EQ(effectCalls[7], "EndPass()");
    EXPECT_EQ(effectCalls[8], "End()");
    EXPECT_EQ(Backend()->CallsMatching({"SetVertexDeclaration("}).size(), 1u);
    EXPECT_TRUE(Backend()->CallsMatching({"SetFVF("}).empty()) << "no fixed-function set-up";
    EXPECT_EQ(Backend()->CallsMatching({"SetRenderState(CULLMODE, 3)"}).size(), 1u);
}

TEST_F(ShaderShadowTest, WithoutTheEffectNothingIsDrawn) {
    // CreatePreDefShader is not called here, so the shadow effect cannot be found.
    ASSERT_EQ(shaders->FindShader(QelSceneMgr::kShadowShader), nullptr) << "the predefined shaders are not made";
    auto* hero = new QelSceneNode(u"hero", scene.get());
    scene->GetRoot()->AddChild(hero);
    scene->AddShadowCaster(hero);
    Backend()->ClearCalls();
    scene->RenderShadows(camera.get());
    // Neither a render state nor an effect call is made, yet the caster list is still emptied.
    EXPECT_TRUE(Backend()->CallsMatching({"SetRenderState", "effect"}).empty());
    EXPECT_TRUE(scene->GetShadowCasters().empty());
}

}  // namespace
