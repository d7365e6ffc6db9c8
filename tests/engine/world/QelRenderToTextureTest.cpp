// The world's render-to-texture targets: the five previews, their accessors, the update
// and drawing passes on the recording device, device loss and the world's end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "engine/camera/QelGameCamera.h"
#include "engine/light/QelLightMgr.h"
#include "engine/render/QelRenderQueueMgr.h"
#include "engine/render/QelShaderEffect.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/world/QelExtSceneMgr.h"
#include "engine/world/QelRenderToTexture.h"
#include "engine/world/WorldTestSupport.h"

namespace {

using namespace worldtest;

// Copies the float's bits unchanged, so an aspect can be compared exactly as stored instead of
// through a decimal literal that might round differently.
uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// A table whose queues and allocations the test chooses.
class TestTargets : public QelRenderToTexture {
public:
    using QelRenderToTexture::QelRenderToTexture;
    // When set, every queue the table asks for is this one; null falls back to the base class's
    // choice for the id.
    QelRenderQueue* queue = nullptr;
    // When true NewSceneMgr returns null, which makes _CreateRenderToTexture fail as a failed
    // allocation would.
    bool failScene = false;
    // When true NewCamera makes a QelFreeCamera bound to the world instead of the base class's
    // camera.
    bool freeCamera = false;

protected:
    QelRenderQueue* TakeQueue(int32_t id) override { return queue ? queue : QelRenderToTexture::TakeQueue(id); }
    std::unique_ptr<QelRttSceneMgr> NewSceneMgr(QelRenderQueue* q) override {
        return failScene ? nullptr : QelRenderToTexture::NewSceneMgr(q);
    }
    std::unique_ptr<QelCamera> NewCamera(const MoString& name) override {
        if (freeCamera) return std::make_unique<QelFreeCamera>(name, GetWorld());
        return QelRenderToTexture::NewCamera(name);
    }
};

// Adds a shader manager, with its device objects restored, and a light manager to the world
// fixture, so the targets' passes find the shared textures and the sun light the tests inspect.
class RenderToTexture : public WorldFixture {
protected:
    std::unique_ptr<QelShaderMgr> shaders;
    std::unique_ptr<QelLightMgr> lights;

    void SetUp() override {
        WorldFixture::SetUp();
        Device().SetShaderModel(3);
        shaders = std::make_unique<QelShaderMgr>();
        shaders->RestoreDeviceObjects();
        lights = std::make_unique<QelLightMgr>();
    }
    void TearDown() override {
        // The world goes first, while the managers made in SetUp still exist; the managers then go
        // in the reverse of their making.
        world.reset();
        lights.reset();
        shaders.reset();
        WorldFixture::TearDown();
    }
};

// Each of the five previews gets its name, projection and distance settings, an inactive record
// with the default light, a 512-wide A8R8G8B8 format and a first object; a second
// CreatePreviewTargets call keeps the same records and cameras.
TEST_F(RenderToTexture, ThePreviewsHaveTheirNamesCamerasAndLights) {
    QelRenderToTexture* targets = world->GetRenderToTexture();
    ASSERT_NE(targets, nullptr);
    targets->CreatePreviewTargets();
    struct Row {
        int32_t id;
        const char16_t* name;
        uint32_t aspectBits;
    };
    // Aspects are given as bit patterns; ids 3 and 5 share one value and 6 and 7 share another.
    const Row rows[] = {{3, u"Preview", 0x3F06C8B4},
                        {4, u"ShopPreview", 0x3F0EB66B},
                        {5, u"TargetPreview", 0x3F06C8B4},
                        {6, u"PetPreview", 0x3F800000},
                        {7, u"OtherPetPreview", 0x3F800000}};
    // The five previews are ids 3 to 7, so the count is checked before any row is looked up.
    ASSERT_EQ(targets->GetTargetCount(), 5u);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        // A null cast means the preview's camera is not a QelGameCamera, which stops this row.
        auto* camera = dynamic_cast<QelGameCamera*>(targets->GetCamera(row.id));
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(camera->GetName(), MoString(row.name));
        EXPECT_EQ(Bits(camera->GetAspect()), row.aspectBits);
        EXPECT_EQ(camera->GetFieldOfView(), 0.7853982f);
        EXPECT_EQ(camera->GetNear(), 1.0f);
        EXPECT_EQ(camera->GetFar(), 3000.0f);
        EXPECT_EQ(camera->GetCullingFar(), 3000.0f);
        EXPECT_EQ(camera->GetMaxDistance(), 200.0f);
        EXPECT_EQ(camera->GetMinDistance(), 10.0f);
        EXPECT_EQ(camera->GetZoomDistance(), 90.0f);
        // FindTarget gives the table's own record, read here for the values the create step
        // stores.
        const QelRenderToTexture::Target* target = targets->FindTarget(row.id);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->active, 0);
        EXPECT_EQ(target->lightDirection.x, 1.0f);
        EXPECT_EQ(target->lightDirection.y, -1.0f);
        EXPECT_EQ(target->lightDirection.z, -1.0f);
        EXPECT_EQ(target->ambient[0], 0.5f);
        EXPECT_EQ(target->ambient[3], 1.0f);
        EXPECT_EQ(target->lightColour[1], 0.8f);
        EXPECT_EQ(target->lightColour[3], 1.0f);
        EXPECT_EQ(target->width, 512u);
        EXPECT_EQ(target->format, uint32_t(plat::d3d::FMT_A8R8G8B8));
        // The first object is the record's scene manager; the last test casts it to
        // QelRttSceneMgr.
        EXPECT_NE(targets->GetFirstObject(row.id), nullptr);
    }
    // The lobby asks again: the targets made stay, with their cameras.
    QelCamera* first = targets->GetCamera(3);
    // The repeat must neither add records nor replace the camera pointer taken just before.
    targets->CreatePreviewTargets();
    EXPECT_EQ(targets->GetTargetCount(), 5u);
    EXPECT_EQ(targets->GetCamera(3), first);
}

// For an id with no record the getters answer null or false, the setters and DestroyTarget change
// nothing, no record is added and no log line is written.
TEST_F(RenderToTexture, AnAbsentIdAnswersNoneAndChangesNothing) {
    QelRenderToTexture* targets = world->GetRenderToTexture();
    // The log size taken before the calls shows that none of them logs.
    const size_t logged = LogLines().size();
    EXPECT_EQ(targets->GetTexture(42), nullptr);
    // SetActive answers with a pointer, which is null when the id has no record.
    EXPECT_EQ(targets->SetActive(42, true), nullptr);
    EXPECT_FALSE(targets->IsTextureCreated(42));
    EXPECT_EQ(targets->GetCamera(42), nullptr);
    EXPECT_EQ(targets->GetFirstObject(42), nullptr);
    const float colour[4] = {1, 1, 1, 1};
    targets->SetLight(42, {0, -1, 0}, colour, colour);
    targets->SetupCamera(42, {0, 0, 0}, {0, 1, 0}, 1.0f);
    targets->DestroyTarget(42);
    EXPECT_EQ(targets->GetTargetCount(), 0u);
    EXPECT_EQ(LogLines().size(), logged);
}

TEST_F(RenderToTexture, AFreeCameraGetsItsProjectionButNoDistances) {
    TestTargets targets(world.get());
    targets.freeCamera = true;
    ASSERT_TRUE(targets._CreateRenderToTexture(9, u"Free"));
    // SetupCamera takes the position, the look-at point and the aspect: the look-at minus the
    // position is (3, 3, 3), and normalised each component is 1/sqrt(3), about 0.577, the z the
    // direction check expects.
    targets.SetupCamera(9, {1, 2, 3}, {4, 5, 6}, 0.5f);
    QelCamera* camera = targets.GetCamera(9);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetKind(), QelCamera::kFree);
    EXPECT_EQ(camera->GetAspect(), 0.5f);
    // The far plane is set even on a free camera; only the distance settings are left out.
    EXPECT_EQ(camera->GetFar(), 3000.0f);
    EXPECT_EQ(camera->GetPosition().x, 1.0f);
    // A free camera keeps a direction towards the point.
    EXPECT_NEAR(camera->GetDirection().z, 1.0f / std::sqrt(3.0f), 1e-5f);
}

// A target whose scene manager cannot be made is not recorded, and the failure is logged with the
// method's name.
TEST_F(RenderToTexture, AFailedAllocationLogsAndKeepsNoRecord) {
    TestTargets targets(world.get());
    targets.failScene = true;
    EXPECT_FALSE(targets._CreateRenderToTexture(3, u"Preview"));
    EXPECT_EQ(targets.GetTargetCount(), 0u);
    ASSERT_FALSE(LogLines().empty());
    // Only the newest log line is checked; it holds the method and the failed allocation.
    const std::string line = LogLines().back();
    EXPECT_NE(line.find(" : [QelLib::QelRenderToTexture::_CreateRenderToTexture] Failed : new QelSceneMgr"),
              std::string::npos)
        << line;
}

// A target is updated and drawn only while active; the pass restores the main scene's sun and
// ambient, marks the texture made only on the pass that made it, and a switched-off target keeps
// its texture.
TEST_F(RenderToTexture, OnlyActiveTargetsAreUpdatedAndDrawnInTheirOrder) {
    // Queue calls go into the device backend's record, so their order can be compared with the
    // device's own calls.
    PassQueue queue([this](const std::string& e) { Backend()->Record(e); });
    TestTargets targets(world.get());
    targets.queue = &queue;
    ASSERT_TRUE(targets._CreateRenderToTexture(3, u"Preview"));
    const float ambient[4] = {0.5f, 0.5f, 0.5f, 1.0f}, colour[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    // SetLight takes the direction, the ambient colour and the light colour of the target.
    targets.SetLight(3, {1, -1, -1}, ambient, colour);
    targets.SetupCamera(3, {0, 0, 0}, {0, 15, 0}, 1.0f);

    // Inactive: neither updated nor drawn.
    StartRecording();
    targets.UpdateTargets();
    targets.RenderTargets();
    // An inactive target reaches its queue neither in the update nor in the drawing, and no
    // texture is made for it.
    EXPECT_TRUE(CallsWith({"queue"}).empty());
    EXPECT_EQ(targets.GetTexture(3), nullptr);

    // The main scene's light, which the preview's drawing must give back.
    QelLight& sun = lights->GetSunLight();
    // The sun is given values unlike the preview's light, so the checks after the pass can see
    // whether they came back.
    sun.direction = {0.0f, -1.0f, 0.0f};
    sun.colour[0] = 0.25f;
    sun.baseColour[0] = 0.125f;
    Device().SetGlobalAmbient1(0.1f, 0.2f, 0.3f, 1.0f);
    // The device's ambient is captured after it is set, to be compared after the pass.
    const std::array<float, 4> ambientBefore = Device().GetGlobalAmbient();

    targets.SetActive(3, true);
    StartRecording();
    targets.UpdateTargets();
    targets.RenderTargets();
    const std::vector<std::string> calls = Calls();
    const std::vector<std::string> queueCalls = CallsWith({"queue"});
    // One pass clears the queue, resets its shaders, draws the opaque list, then the transparent,
    // membrane and glow lists, in that order.
    EXPECT_EQ(queueCalls, (std::vector<std::string>{"queue Clear", "queue ResetShaders", "queue Render(0, 0, 0, 0, 1, 1, 0)",
                                                    "queue RenderTransparent", "queue RenderMembrane",
                                                    "queue RenderGlow"}));
    // Cleared to transparent black with depth 1 before the queue draws.
    const size_t clear = IndexOf(calls, "Clear(0, 0x00000003, 0x00000000, 1, 0)");
    EXPECT_LT(clear, IndexOf(calls, "queue Render("));
    // The first active pass makes the texture and reports it as created.
    EXPECT_NE(targets.GetTexture(3), nullptr);
    EXPECT_TRUE(targets.IsTextureCreated(3));
    // The preview's texture is the same object the shader manager hands out as GetTexPPRT(7, ...).
    EXPECT_EQ(targets.GetTexture(3), shaders->GetTexPPRT(7, nullptr, nullptr, nullptr));

    // After the pass the sun has its direction and both colours from before, the light manager's
    // flag reads 1, and the global ambient is unchanged.
    EXPECT_EQ(sun.direction.y, -1.0f);
    EXPECT_EQ(sun.direction.x, 0.0f);
    EXPECT_EQ(sun.colour[0], 0.25f);
    EXPECT_EQ(sun.baseColour[0], 0.125f);
    EXPECT_EQ(lights->m_bSunUpdated, 1);
    EXPECT_EQ(Device().GetGlobalAmbient(), ambientBefore);

    // The second pass finds the texture made: not created by it.
    targets.RenderTargets();
    // The created flag covers only the latest pass; this one found the texture already there.
    EXPECT_FALSE(targets.IsTextureCreated(3));

    // Switched off: the texture keeps its last picture.
    plat::d3d::Texture* texture = targets.GetTexture(3);
    // SetActive false stops further drawing but frees nothing.
    targets.SetActive(3, false);
    StartRecording();
    targets.RenderTargets();
    EXPECT_TRUE(CallsWith({"queue"}).empty());
    // The texture pointer is the one from before the switch-off.
    EXPECT_EQ(targets.GetTexture(3), texture);
}

// An effect that records its drawing with its name.
class RecordingEffect : public QelShaderEffect {
public:
    // A box 2000 units across around the origin holds the preview camera's eye, so the camera's
    // culling does not drop the effect.
    RecordingEffect(const MoString& name, std::function<void(const std::string&)> record)
        : QelShaderEffect(name), record_(std::move(record)) {
        m_BoundBox = QelAABB({-1000.0f, -1000.0f, -1000.0f}, {1000.0f, 1000.0f, 1000.0f});
    }
    // Each apply is recorded as "ext " followed by the effect's name in UTF-8, such as "ext Lake".
    void Apply(uintptr_t) override { record_("ext " + plat::Utf16ToUtf8Lossy(GetName())); }
    bool RestoreDeviceObjects() override { return true; }
    void ReleaseDeviceObjects() override {}

private:
    // Receives every apply, in the order the passes call it.
    std::function<void(const std::string&)> record_;
};

// No target the game makes has an extra scene manager; a record given one updates it with
// the camera, draws its water list after the queue's opaque pass and its fogless list last.
TEST_F(RenderToTexture, ARecordWithAnExtraSceneManagerGetsItsThreeSteps) {
    PassQueue queue([this](const std::string& e) { Backend()->Record(e); });
    TestTargets targets(world.get());
    targets.queue = &queue;
    ASSERT_TRUE(targets._CreateRenderToTexture(3, u"Preview"));
    targets.SetupCamera(3, {0, 0, 0}, {0, 15, 0}, 1.0f);
    // FindTarget gives a const record; the cast lets the test give it a scene manager of its own.
    auto* record = const_cast<QelRenderToTexture::Target*>(targets.FindTarget(3));
    record->extSceneMgr = std::make_unique<QelExtSceneMgr>(world.get());
    QelExtSceneMgr* ext = record->extSceneMgr.get();
    ext->m_bWaterOff1 = 0;
    auto recorder = [this](const std::string& e) { Backend()->Record(e); };
    RecordingEffect lake(u"Lake", recorder), post(u"Post", recorder);
    // The lake effect goes under the lake branch and the post effect under the post-processing
    // branch.
    ext->GetBranch(QelExtSceneMgr::kLake)->AttachEntity(&lake, true);
    ext->GetBranch(QelExtSceneMgr::kPostProcessing)->AttachEntity(&post, true);
    record->extSceneMgr->m_bSea = 1;  // the water list then takes every lake the camera sees far off
    targets.SetActive(3, true);
    StartRecording();
    targets.UpdateTargets();
    // The update fills the water and post-processing lists of the record's extra manager.
    EXPECT_EQ(ext->GetWaterList().size(), 1u) << "updated with the record's camera";
    EXPECT_EQ(ext->GetPostProcessList().size(), 1u);
    targets.RenderTargets();
    const std::vector<std::string> calls = Calls();
    const size_t opaque = IndexOf(calls, "queue Render(");
    const size_t water = IndexOf(calls, "ext Lake");
    const size_t transparent = IndexOf(calls, "queue RenderTransparent");
    const size_t glow = IndexOf(calls, "queue RenderGlow");
    const size_t fogless = IndexOf(calls, "ext Post");
    // The water draw falls between the queue's opaque and transparent draws.
    EXPECT_LT(opaque, water);
    EXPECT_LT(water, transparent);
    EXPECT_LT(glow, fogless);
    // IndexOf gives calls.size() when nothing matches, so this shows the fogless draw happened,
    // after the glow.
    EXPECT_LT(fogless, calls.size());
    // The branches are emptied and the manager freed before the local effects attached to them are
    // destroyed at the end of the test.
    ext->Clear();
    record->extSceneMgr.reset();
}

// The walk culls a preview's models by the preview camera's frustum, which the update builds
// with the projection: a box where the camera looks is seen, one behind the eye is not.
TEST_F(RenderToTexture, TheUpdateBuildsThePreviewCamerasFrustum) {
    PassQueue queue([](const std::string&) {});
    TestTargets targets(world.get());
    targets.queue = &queue;
    // The previews made by this table all draw through the silent queue.
    targets.CreatePreviewTargets();
    targets.SetActive(3, true);
    // The update builds the preview camera's frustum; no drawing pass runs.
    targets.UpdateTargets();
    QelCamera* camera = targets.GetCamera(3);
    ASSERT_NE(camera, nullptr);
    const QelCamera::Vector3 at = camera->GetLookAt(), eye = camera->GetPosition();
    // A 2-unit box around the look-at point must be inside the frustum.
    const QelAABB looked({at.x - 1, at.y - 1, at.z - 1}, {at.x + 1, at.y + 1, at.z + 1});
    EXPECT_EQ(camera->CullAABB(looked), QelCamera::kInside);
    // As far behind the eye as the look-at point is in front of it.
    const QelCamera::Vector3 behind{2 * eye.x - at.x, 2 * eye.y - at.y, 2 * eye.z - at.z};
    // The eye mirrored away from the look-at point: with the eye at (0, 0, 10) and the look-at at
    // (0, 0, 0), this box's centre is (0, 0, 20), behind the eye.
    const QelAABB back({behind.x - 1, behind.y - 1, behind.z - 1}, {behind.x + 1, behind.y + 1, behind.z + 1});
    EXPECT_EQ(camera->CullAABB(back), QelCamera::kOutside);
}

TEST_F(RenderToTexture, ATargetWithoutACameraIsSkipped) {
    PassQueue queue([this](const std::string& e) { Backend()->Record(e); });
    TestTargets targets(world.get());
    targets.queue = &queue;
    ASSERT_TRUE(targets._CreateRenderToTexture(4, u"ShopPreview"));
    // DestroyTarget on a recorded id keeps the record, so the count stays 1, but drops its camera
    // and first object.
    targets.DestroyTarget(4);
    EXPECT_EQ(targets.GetTargetCount(), 1u);
    EXPECT_EQ(targets.GetCamera(4), nullptr);
    EXPECT_EQ(targets.GetFirstObject(4), nullptr);
    // Switching the camera-less record on is accepted, but both passes skip it.
    targets.SetActive(4, true);
    StartRecording();
    targets.UpdateTargets();
    targets.RenderTargets();
    EXPECT_TRUE(CallsWith({"queue"}).empty());
    EXPECT_EQ(targets.GetTexture(4), nullptr);
}

// When the device refuses the begin of a target's drawing, nothing of the queue is drawn and the
// sun and global ambient still come back as they were.
TEST_F(RenderToTexture, ABeginThatFailsStillGivesTheSunBack) {
    PassQueue queue([this](const std::string& e) { Backend()->Record(e); });
    TestTargets targets(world.get());
    targets.queue = &queue;
    ASSERT_TRUE(targets._CreateRenderToTexture(5, u"TargetPreview"));
    const float ambient[4] = {0.5f, 0.5f, 0.5f, 1.0f}, colour[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    targets.SetLight(5, {1, -1, -1}, ambient, colour);
    targets.SetActive(5, true);
    QelLight& sun = lights->GetSunLight();
    sun.direction = {0.0f, -1.0f, 0.0f};
    sun.colour[1] = 0.75f;
    Device().SetGlobalAmbient1(0.1f, 0.2f, 0.3f, 1.0f);
    const std::array<float, 4> ambientBefore = Device().GetGlobalAmbient();
    // The helper's begin sets the target; a lost device refuses it.
    Backend()->QueueCallResult("BeginScene()", plat::d3d::ERR_DEVICELOST);
    StartRecording();
    targets.RenderTargets();
    // No queue draw happens once the begin fails.
    EXPECT_TRUE(CallsWith({"queue Render"}).empty());
    // The sun, its flag and the ambient match their values before the failed pass.
    EXPECT_EQ(sun.direction.y, -1.0f);
    EXPECT_EQ(sun.colour[1], 0.75f);
    EXPECT_EQ(lights->m_bSunUpdated, 1);
    EXPECT_EQ(Device().GetGlobalAmbient(), ambientBefore);
}

TEST_F(RenderToTexture, DeviceLossForgetsTheTexturesUntilTheNextPass) {
    QelRenderToTexture* targets = world->GetRenderToTexture();
    targets->CreatePreviewTargets();
    targets->SetActive(6, true);
    // A drawing pass alone, without an update, makes the texture for id 6.
    targets->RenderTargets();
    ASSERT_NE(targets->GetTexture(6), nullptr);
    // The release step runs with this world as the device's current one, and the device is left
    // with none afterwards.
    Device().SetCurrentWorld(world.get());
    // Only the release step named for this class is run, not the whole release order.
    for (const QelRender::Step& step : QelRender::ReleaseOrder())
        if (step.name == std::string("QelRenderToTexture")) step.run(Device());
    // After the release the record forgets its texture and its created flag.
    EXPECT_EQ(targets->GetTexture(6), nullptr);
    EXPECT_FALSE(targets->IsTextureCreated(6));
    Device().SetCurrentWorld(nullptr);
}

// A world with its previews can be destroyed before the queue registry, and the registry then
// freed, without freeing a queue twice.
TEST_F(RenderToTexture, AWorldWithItsPreviewsEndsBeforeTheRegistryWithoutADoubleFree) {
    auto registry = std::make_unique<QelRenderQueueMgr>();
    world->CreateRenderQueue();
    world->GetRenderToTexture()->CreatePreviewTargets();
    // Each preview draws through the registry's queue of its id.
    EXPECT_EQ(registry->GetQueueCount(), 6u);
    auto* scene = dynamic_cast<QelRttSceneMgr*>(world->GetRenderToTexture()->GetFirstObject(3));
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->GetRenderQueue(), registry->GetRenderQueue(3));
    // The preview's queue is not the world's own queue.
    EXPECT_NE(scene->GetRenderQueue(), world->GetRenderQueue());
    // The world goes before the registry that holds the queues its previews draw through.
    world.reset();
    registry.reset();
}

}  // namespace
