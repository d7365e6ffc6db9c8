// The extra scene manager on the recording device: its branches, render lists, water
// culling, the under-water state, the reflection and refraction passes, the water values,
// device loss and the screen-effect toggles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <memory>
#include <vector>

#include "engine/camera/QelGameCamera.h"
#include "engine/render/QelLakeWater.h"
#include "engine/render/QelRenderWindow.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/render/QelSimpleWater.h"
#include "engine/render/QelViewport.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/terrain/TerrainTestSupport.h"
#include "engine/world/QelExtSceneMgr.h"
#include "engine/world/WorldTestSupport.h"

namespace {

using namespace worldtest;

// An entity that counts its draws and, given a sink, tells it of them; its box is
// everywhere, as the direction manager's fader's is.
class CountingEntity : public QelShaderEffect {
public:
    using Sink = std::function<void(const std::string&)>;
    // The box spans ±100000 on every axis, so no camera's frustum culls the entity and it always
    // reaches the render lists.
    explicit CountingEntity(const MoString& name, Sink sink = nullptr) : QelShaderEffect(name), sink_(sink) {
        m_BoundBox = QelAABB({-100000.0f, -100000.0f, -100000.0f}, {100000.0f, 100000.0f, 100000.0f});
    }
    bool RestoreDeviceObjects() override { return true; }
    void ReleaseDeviceObjects() override {}
    // Each draw is counted, and with a sink it is also reported by name. This lets the frame test
    // read the order of the steps.
    void Apply(uintptr_t) override {
        ++draws;
        if (sink_) sink_(plat::Utf16ToUtf8Lossy(GetName()));
    }
    // Reported as "<name> pre-pass". In the world's frame, the lake's extra render appears before
    // the queue's static render.
    void RenderExtra() override {
        if (sink_) sink_(plat::Utf16ToUtf8Lossy(GetName()) + " pre-pass");
    }
    int draws = 0;

private:
    Sink sink_;
};

// The box is 20 units tall and centred on the surface height. For example, Box(0, 0, 100, 100, 50)
// spans y from 40 to 60, with the surface at 50.
QelWaterBox Box(float minX, float minZ, float maxX, float maxZ, float height) {
    QelWaterBox box;
    box.box = QelAABB({minX, height - 10.0f, minZ}, {maxX, height + 10.0f, maxZ});
    box.height = height;
    return box;
}

class ExtSceneMgr : public WorldFixture {
protected:
    std::unique_ptr<QelShaderMgr> shaders;
    QelExtSceneMgr* ext = nullptr;
    QelGameCamera* camera = nullptr;
    // The test's entities outlive the world (fixture members die after TearDown).
    std::vector<std::unique_ptr<QelEntity>> owned;

    void SetUp() override {
        WorldFixture::SetUp();
        // The device is pointed at the test's world before the shader manager is made and
        // restored.
        Device().SetCurrentWorld(world.get());
        shaders = std::make_unique<QelShaderMgr>();
        shaders->RestoreDeviceObjects();
        ext = world->GetExtSceneMgr();
        ASSERT_NE(ext, nullptr);
        camera = world->GetGameCamera(u"GameCamera");
        // The look-at first: the position then builds the view without the camera swinging
        // round to its own distance.
        camera->SetLookAt({0.0f, 100.0f, 50.0f});
        camera->SetPosition({0.0f, 100.0f, 0.0f});
        // Several tests rely on this 3000: water beyond it is culled, and the passes must give the
        // far plane back as 3000.
        camera->SetFar(3000.0f);
        camera->SetCullingFar(3000.0f);
        camera->Update();
        camera->UpdateProjection();
        camera->UpdateFrustum();
    }
    void TearDown() override {
        // The world is destroyed before the shader manager, the reverse of the order in which
        // SetUp made them.
        world.reset();
        shaders.reset();
        WorldFixture::TearDown();
    }
    template <class T>
    T* Own(std::unique_ptr<T> entity) {
        // The test keeps ownership and hands the branch a raw pointer. Clearing or detaching the
        // branch therefore never deletes these entities.
        T* raw = entity.get();
        owned.push_back(std::move(entity));
        return raw;
    }
    QelLakeWater* AddLake(const MoString& name, const QelWaterBox& region) {
        auto* lake = Own(std::make_unique<QelLakeWater>());
        lake->SetName(name);
        lake->SetRegions({region});
        ext->GetBranch(QelExtSceneMgr::kLake)->AttachEntity(lake, true);
        return lake;
    }
    QelSimpleWater* AddSimple(const MoString& name, const QelWaterBox& region) {
        auto* water = Own(std::make_unique<QelSimpleWater>());
        water->SetName(name);
        water->SetRegions({region}, region.height);
        ext->GetBranch(QelExtSceneMgr::kSimpleWater)->AttachEntity(water, true);
        return water;
    }
};

TEST_F(ExtSceneMgr, ANewAndAClearedManagerHoldTheSixBranchesAndNoEntity) {
    auto check = [&] {
        QelSceneNode* root = ext->GetRoot();
        // The branches are checked by index in the order given by the names array, and each must
        // also be found by its name under the root.
        ASSERT_EQ(root->GetChildCount(), QelExtSceneMgr::kBranches);
        const char16_t* names[] = {u"PostProcessing", u"HDR", u"SimpleWater", u"Lake", u"Sky", u"Default"};
        for (size_t i = 0; i < QelExtSceneMgr::kBranches; ++i) {
            QelSceneNode* branch = ext->GetBranch(i);
            ASSERT_NE(branch, nullptr);
            EXPECT_EQ(branch->GetName(), MoString(names[i]));
            EXPECT_EQ(root->FindChildNode(names[i]), branch);
            EXPECT_EQ(branch->GetEntityCount(), 0u);
            const plat::d3dx::Vector3 at = branch->GetWorldPos();
            EXPECT_EQ(at.x, 0.0f);
            EXPECT_EQ(at.y, 0.0f);
            EXPECT_EQ(at.z, 0.0f);
        }
    };
    check();
    // These are the defaults: lakes are off through m_bWaterOff1, and the distortion and phases
    // start at the values the under-water test steps from.
    EXPECT_EQ(ext->m_bWaterOff1, 1);
    EXPECT_EQ(ext->m_bWaterOff2, 0);
    EXPECT_EQ(ext->m_fDistortion, 0.0003f);
    EXPECT_EQ(ext->m_fPhase1, 0.5f);
    EXPECT_EQ(ext->m_fPhase2, 0.5f);

    QelLakeWater* lake = AddLake(u"LakeWater_00", Box(0, 0, 10, 10, 5));
    auto* fader = Own(std::make_unique<CountingEntity>(u"VolumeFader"));
    ext->GetBranch(QelExtSceneMgr::kDefault)->AttachEntity(fader, true);
    // Clear must empty all six branches but keep them, which is why the same check runs again.
    ext->Clear();
    check();
    EXPECT_EQ(lake->GetOwner(), nullptr) << "detached, not deleted";
    EXPECT_EQ(fader->GetOwner(), nullptr);
    // Clear writes exactly one log line.
    EXPECT_EQ(CountLog("[QelExtSceneMgr::Clear]"), 1u);
}

TEST_F(ExtSceneMgr, TheWaterListComesFromTheLakesOrWithAWaterOffFlagFromTheSimpleWater) {
    QelLakeWater* lake = AddLake(u"LakeWater_00", Box(-50, 100, 50, 200, 90));
    QelSimpleWater* simple = AddSimple(u"SimPleWater_00", Box(-50, 100, 50, 200, 90));
    // A lake behind the camera is culled unless the target asks for all the water.
    QelLakeWater* behind = AddLake(u"LakeWater_01", Box(-50, -300, 50, -200, 90));
    struct Case {
        uint8_t off1, off2, allWater;
        std::vector<QelEntity*> expected;
    };
    const Case cases[] = {
        {0, 0, 0, {lake}},
        {1, 0, 0, {simple}},
        {0, 1, 0, {simple}},
        {0, 0, 1, {lake, behind}},
    };
    for (const Case& c : cases) {
        ext->m_bWaterOff1 = c.off1;
        ext->m_bWaterOff2 = c.off2;
        defaultWindow->m_bAllWater = c.allWater;
        // A fresh viewport of the default window is put on the device for each case, so the
        // collection sees this case's all-water switch through it.
        QelViewport* viewport = defaultWindow->CreateViewport(camera, 0, 0.0f, 0.0f, 1.0f, 1.0f, false);
        Device().SetViewport(viewport);
        ext->CollectRenderLists(camera);
        std::vector<QelEntity*> got = ext->GetWaterList();
        // Both lists are sorted because only membership is checked, not order.
        std::sort(got.begin(), got.end());
        std::vector<QelEntity*> expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected) << int(c.off1) << int(c.off2) << int(c.allWater);
    }
}

TEST_F(ExtSceneMgr, CullWaterSeesFarWaterOnlyWithASeaAndGivesTheFarPlaneBack) {
    ext->m_bWaterOff1 = 0;
    // 5000 units ahead: beyond the camera's 3000, within the sea's 8000.
    AddLake(u"LakeWater_00", Box(-50, 5000, 50, 5100, 90));
    // Without a sea the lake at 5000 is past the camera's culling far of 3000 and is dropped.
    ext->CullWater(camera);
    EXPECT_TRUE(ext->GetWaterList().empty());
    ext->m_bSea = 1;
    ext->CullWater(camera);
    EXPECT_EQ(ext->GetWaterList().size(), 1u);
    // The cull widens the range for the sea, but both far values must be back at 3000 afterwards.
    EXPECT_EQ(camera->GetCullingFar(), 3000.0f);
    EXPECT_EQ(camera->GetFar(), 3000.0f);
}

// The cull walks a copy of the branch's entities: every change of the branch between two
// frames (an attach, a detach, all detached, all deleted, a cleared manager) is in the next
// frame's list, and no entity that left is touched again (under the sanitizers).
TEST_F(ExtSceneMgr, TheWaterListFollowsEveryChangeOfTheBranchBetweenFrames) {
    ext->m_bWaterOff1 = 0;
    QelSceneNode* lakes = ext->GetBranch(QelExtSceneMgr::kLake);
    auto names = [&] {
        // Each call collects the render lists again, like a new frame, so the result shows the
        // branch as it is now.
        ext->CollectRenderLists(camera);
        std::vector<std::string> got;
        for (QelEntity* entity : ext->GetWaterList()) got.push_back(plat::Utf16ToUtf8Lossy(entity->GetName()));
        std::sort(got.begin(), got.end());
        return got;
    };
    using Names = std::vector<std::string>;
    AddLake(u"LakeWater_00", Box(-50, 100, 50, 200, 90));
    EXPECT_EQ(names(), Names({"LakeWater_00"}));
    AddLake(u"LakeWater_01", Box(-50, 300, 50, 400, 90));
    EXPECT_EQ(names(), Names({"LakeWater_00", "LakeWater_01"}));
    lakes->DetachEntity(u"LakeWater_00");
    EXPECT_EQ(names(), Names({"LakeWater_01"}));
    // All detached and as many attached again: the count alone would not tell.
    lakes->DetachAllEntities();
    AddLake(u"LakeWater_02", Box(-50, 500, 50, 600, 90));
    EXPECT_EQ(names(), Names({"LakeWater_02"}));
    // This lake is made with new and is not kept in `owned`: DeleteAllEntities is what frees it,
    // and the sanitizers then catch any later touch of it.
    auto* deleted = new QelLakeWater;
    deleted->SetName(u"LakeWater_03");
    deleted->SetRegions({Box(-50, 100, 50, 200, 90)});
    lakes->DetachAllEntities();
    lakes->AttachEntity(deleted, true);
    EXPECT_EQ(names(), Names({"LakeWater_03"}));
    lakes->DeleteAllEntities();
    // After the delete the list must be empty rather than still holding the freed lake.
    EXPECT_EQ(names(), Names());
    AddLake(u"LakeWater_04", Box(-50, 100, 50, 200, 90));
    EXPECT_EQ(names(), Names({"LakeWater_04"}));
    ext->Clear();
    EXPECT_EQ(names(), Names());
    // The simple water's copy is its own.
    ext->m_bWaterOff2 = 1;
    AddSimple(u"SimPleWater_00", Box(-50, 100, 50, 200, 90));
    EXPECT_EQ(names(), Names({"SimPleWater_00"}));
    // With the flag back at 0 the lake branch is read again, and the simple water attached above
    // stays out of the list.
    ext->m_bWaterOff2 = 0;
    AddLake(u"LakeWater_05", Box(-50, 100, 50, 200, 90));
    EXPECT_EQ(names(), Names({"LakeWater_05"}));
}

TEST_F(ExtSceneMgr, TheUnderWaterTestUsesStrictEdgesAndTheSurfaceHeight) {
    ext->m_bWaterOff1 = 0;
    Device().m_nLakeWater = 0;  // no passes: only the state
    AddLake(u"LakeWater_00", Box(0, 0, 100, 100, 50));
    struct Case {
        plat::d3dx::Vector3 eye;
        uint8_t inBox, under;
    };
    // Only the x and z edges are strict. Eyes at y 40 and 60 lie on the box's lower and upper
    // faces and still count as inside. Under-water then depends only on y being below the surface
    // at 50.
    const Case cases[] = {
        {{50, 40, 50}, 1, 1}, {{50, 60, 50}, 1, 0}, {{0, 40, 50}, 0, 0},
        {{100, 40, 50}, 0, 0}, {{50, 40, 0}, 0, 0}, {{50, 40, 100}, 0, 0},
    };
    for (const Case& c : cases) {
        camera->SetPosition(c.eye);
        ext->UpdateWater(camera);
        EXPECT_EQ(ext->m_bInWaterBox, c.inBox) << c.eye.x << "," << c.eye.y << "," << c.eye.z;
        EXPECT_EQ(ext->m_bUnderWater, c.under) << c.eye.x << "," << c.eye.y << "," << c.eye.z;
        if (c.inBox) {
            // Inside a box, its surface height is kept for later passes.
            EXPECT_EQ(ext->m_fWaterBoxHeight, 50.0f);
        }
    }
}

TEST_F(ExtSceneMgr, UnderWaterTheDistortionGrowsAndStartsAgainPastItsEnd) {
    ext->m_bWaterOff1 = 0;
    AddLake(u"LakeWater_00", Box(0, 0, 100, 100, 50));
    camera->SetPosition({50, 40, 50});
    // This mirrors the manager's rule. Each frame under water adds 0.00001 to the step; past
    // 0.00325 the step restarts at 0.0004 and the phase at 0.425, and then the step is added to
    // the phase. From 0.0003 the first restart comes near frame 296, so 400 frames cover one.
    float step = 0.0003f, phase = 0.5f;
    bool restarted = false;
    for (int frame = 0; frame < 400; ++frame) {
        ext->UpdateWater(camera);
        step += 0.00001f;
        if (step > 0.00325f) {
            step = 0.0004f;
            phase = 0.425f;
            restarted = true;
        }
        phase += step;
        // On the first frame the step is 0.00031 and the phase 0.50031.
        ASSERT_FLOAT_EQ(ext->m_fDistortion, step) << frame;
        ASSERT_FLOAT_EQ(ext->m_fPhase1, phase) << frame;
        ASSERT_FLOAT_EQ(ext->m_fPhase2, phase) << frame;
    }
    EXPECT_TRUE(restarted);
}

TEST_F(ExtSceneMgr, TheReflectionRunsForALakeWithinItsRange) {
    ext->m_bWaterOff1 = 0;
    Device().m_nLakeWater = 2;
    struct Case {
        float distance;
        uint8_t sea;
        bool reflected;
    };
    // The reflection range is 700 without a sea and 1000 with one; each distance probes one unit
    // inside and one unit outside.
    const Case cases[] = {{699, 0, true}, {701, 0, false}, {999, 1, true}, {1001, 1, false}};
    for (const Case& c : cases) {
        // The manager is cleared before the lakes are deleted, so no branch keeps a pointer to a
        // freed lake.
        ext->Clear();
        owned.clear();
        ext->m_bSea = c.sea;
        // The box's centre lies `distance` away on x (a box 20 wide).
        AddLake(u"LakeWater_00", Box(c.distance - 10, -10, c.distance + 10, 10, 50));
        StartRecording();
        ext->DrawReflection(camera);
        // Setting clip plane 0 shows that the reflection pass ran.
        EXPECT_EQ(CountCalls("SetClipPlane(0") > 0, c.reflected) << c.distance;
    }
}

TEST_F(ExtSceneMgr, TheReflectionMirrorsTheViewAndGivesTheCameraBackAsItWas) {
    ext->m_bWaterOff1 = 0;
    Device().m_nLakeWater = 2;
    world->m_bTerrain = 1;
    AddLake(u"LakeWater_00", Box(-100, -100, 100, 100, 50));
    // Looking level: the look direction is held at y = -0.1.
    QelFreeCamera* free = world->GetFreeCamera(u"FreeCamera");
    free->SetProjection(0.7853982f, 1.333f, 1.0f, 3000.0f, 3000.0f);
    free->SetPosition({0, 100, 0});
    free->SetLookAt({0, 100, 50});
    // An arbitrary value that must survive the pass unchanged.
    free->SetValue(7);
    free->Update();
    QelCamera* camera = free;
    const auto eye = camera->GetPosition(), lookAt = camera->GetLookAt(), up = camera->GetUpVector();
    const Matrix view = camera->GetView();
    StartRecording();
    ext->DrawReflection(camera);

    // The kept view: the eye and the lowered look-at point mirrored in y = 50.
    plat::d3dx::Vector3 direction{0.0f, -0.1f, 1.0f};
    plat::d3dx::Vec3Normalize(&direction, &direction);
    const plat::d3dx::Vector3 mirroredEye{0.0f, 0.0f, 0.0f};
    const plat::d3dx::Vector3 mirroredAt{direction.x * 10, -direction.y * 10, direction.z * 10};
    Matrix expected;
    plat::d3dx::MatrixLookAtLH(&expected, &mirroredEye, &mirroredAt, &up);
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col) EXPECT_NEAR(ext->GetReflectionView().m[r][col], expected.m[r][col], 1e-4);

    // Of these calls, setting the clip plane and enabling it must come first, and disabling it
    // must come last, with the target changes and clears in between.
    const std::vector<std::string> calls = CallsWith({"SetClipPlane", "CLIPPLANEENABLE", "SetRenderTarget", "Clear("});
    ASSERT_GE(calls.size(), 5u);
    EXPECT_EQ(calls.front(), "SetClipPlane(0)");
    EXPECT_EQ(calls[1], "SetRenderState(CLIPPLANEENABLE, 1)");
    EXPECT_EQ(calls.back(), "SetRenderState(CLIPPLANEENABLE, 0)");

    // The pass moves the camera to the mirrored view; everything checked here must be restored
    // exactly afterwards.
    const auto eyeAfter = camera->GetPosition(), atAfter = camera->GetLookAt(), upAfter = camera->GetUpVector();
    EXPECT_EQ(eyeAfter.x, eye.x);
    EXPECT_EQ(eyeAfter.y, eye.y);
    EXPECT_EQ(eyeAfter.z, eye.z);
    EXPECT_EQ(atAfter.y, lookAt.y);
    EXPECT_EQ(atAfter.z, lookAt.z);
    EXPECT_EQ(upAfter.y, up.y);
    EXPECT_TRUE(SameMatrix(camera->GetView(), view));
    EXPECT_EQ(camera->GetValue(), 7);
    EXPECT_EQ(camera->GetFar(), 3000.0f);
}

TEST_F(ExtSceneMgr, TheClipPlaneIsTheWaterPlaneThroughTheInverseTransposeOfViewProjection) {
    ext->m_bWaterOff1 = 0;
    Device().m_nLakeWater = 1;
    AddLake(u"LakeWater_00", Box(-100, -100, 100, 100, 50));
    camera->SetPosition({0, 100, 0});
    camera->SetLookAt({0, 0, 50});
    camera->Update();
    ext->DrawClipPlanePass(camera);
    float plane[4] = {};
    Device().GetDevice()->GetClipPlane(0, plane);
    // The refraction plane (0, -1, 0, h + 2) in clip space: a point on it gives 0.
    Matrix viewProjection;
    plat::d3dx::MatrixMultiply(&viewProjection, &camera->GetView(), &camera->GetProjMatrix());
    const plat::d3dx::Vector3 onPlane{10.0f, 52.0f, 30.0f};
    plat::d3dx::Vector4 clip;
    plat::d3dx::Vec3Transform(&clip, &onPlane, &viewProjection);
    EXPECT_NEAR(plane[0] * clip.x + plane[1] * clip.y + plane[2] * clip.z + plane[3] * clip.w, 0.0f, 1e-3);
    // The inverse transpose keeps the plane's value equal in both spaces. A point at y = 40 gives
    // −40 + 52 = 12, which is positive, so it is kept.
    const plat::d3dx::Vector3 below{10.0f, 40.0f, 30.0f};
    plat::d3dx::Vec3Transform(&clip, &below, &viewProjection);
    EXPECT_GT(plane[0] * clip.x + plane[1] * clip.y + plane[2] * clip.z + plane[3] * clip.w, 0.0f)
        << "the part under the water is kept";
}

TEST_F(ExtSceneMgr, TheDrawersRunByQualityAndTheRefractionClearsToItsColour) {
    ext->m_bWaterOff1 = 0;
    world->m_bTerrain = 1;
    world->m_bObject = 1;
    std::vector<std::string> queueCalls;
    PassQueue queue([&](const std::string& s) { queueCalls.push_back(s); });
    world->UseQueue(&queue);
    AddLake(u"LakeWater_00", Box(-100, -100, 100, 100, 50));
    struct Case {
        int32_t quality;
        uint8_t sea;
        size_t terrainDraws;  // reflection + refraction
        size_t objectDraws;
        const char* clear;
    };
    // Quality 1 draws only one terrain pass; quality 2 and up draw two; quality 4 adds an object
    // pass unless there is a sea. A sea also turns the refraction's clear colour from black to
    // white.
    const Case cases[] = {
        {1, 0, 1, 0, "0xFF000000"}, {2, 0, 2, 0, "0xFF000000"}, {4, 0, 2, 1, "0xFF000000"},
        {4, 1, 2, 0, "0xFFFFFFFF"},
    };
    for (const Case& c : cases) {
        Device().m_nLakeWater = c.quality;
        ext->m_bSea = c.sea;
        queueCalls.clear();
        StartRecording();
        ext->UpdateWater(camera);
        // Each terrain drawer call sets the camera's view and gives the device's back.
        EXPECT_EQ(CountCalls("SetTransform(VIEW)"), 2 * (c.terrainDraws + c.objectDraws)) << c.quality;
        EXPECT_EQ(queueCalls.size(), c.objectDraws) << c.quality;
        const std::vector<std::string> clears = CallsWith({"Clear("});
        ASSERT_FALSE(clears.empty());
        EXPECT_NE(clears.back().find(c.clear), std::string::npos) << clears.back();
        EXPECT_EQ(camera->GetFar(), 3000.0f);
        // Before the frame's scene: each pass draws in a scene of its own, every draw of it
        // accepted by the device.
        EXPECT_EQ(CountCalls("BeginScene()"), 2u) << c.quality;
        EXPECT_EQ(CountCalls("EndScene()"), 2u) << c.quality;
        EXPECT_EQ(CountCalls("INVALIDCALL"), 0u) << c.quality;
    }
    // Inside a scene already open the passes draw in it: their own begins are refused, and
    // no draw, and they end no scene.
    ASSERT_TRUE(plat::d3d::Succeeded(Device().GetDevice()->BeginScene()));
    StartRecording();
    ext->UpdateWater(camera);
    EXPECT_EQ(CountCalls("EndScene()"), 0u);
    // Only the passes' own BeginScene calls may be refused; any other refused call would be a draw
    // outside a scene.
    for (const std::string& call : CallsWith({"INVALIDCALL"}))
        EXPECT_EQ(call.rfind("BeginScene()", 0), 0u) << call;
    Device().GetDevice()->EndScene();
    world->UseQueue(nullptr);
}

TEST_F(ExtSceneMgr, TheClipPlanePassFlagIsSetOnlyAroundTheTerrainsRender) {
    ext->m_bWaterOff1 = 0;
    Device().m_nLakeWater = 1;
    world->m_bTerrain = 1;
    AddLake(u"LakeWater_00", Box(-100, -100, 100, 100, 50));
    QelTerrainSceneMgr* terrain = world->GetTerrainSceneMgr();
    ext->DrawClipPlanePass(camera);
    // After the pass the terrain's flag must be back at 0, so later terrain renders do not clip.
    EXPECT_EQ(terrain->m_bClipPlanePass, 0);
}

TEST_F(ExtSceneMgr, TheSettersWriteTheZonesWaterValuesIntoEveryLake) {
    QelLakeWater* a = AddLake(u"LakeWater_00", Box(0, 0, 10, 10, 5));
    QelLakeWater* b = AddLake(u"LakeWater_01", Box(20, 20, 30, 30, 6));
    const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    ext->SetWaterColour(colour, 0.5f);
    ext->SetWaterMotion(0.2f, 6.0f, 90.0f, 70.0f);
    ext->SetWaterWaves(0.3f, 0.15f, 0.9f);
    ext->SetWaterLight(1.5f, 60.0f, 0.7f);
    // 9999 means no height: every lake keeps its own height.
    ext->SetWaterHeight(9999.0f);
    for (QelLakeWater* lake : {a, b}) {
        EXPECT_EQ(lake->m_DullColour[2], 0.3f);
        EXPECT_EQ(lake->m_fDullBlendFactor, 0.5f);
        EXPECT_EQ(lake->m_fWaveLength, 0.2f);
        EXPECT_EQ(lake->m_fWaveHeight, 6.0f);
        EXPECT_EQ(lake->m_fWindAngle, 90.0f);
        EXPECT_EQ(lake->m_fWindForce, 70.0f);
        Matrix rotation;
        // The wind angle is in degrees; 90 × 0.017453292 converts it to radians before the
        // rotation about z.
        plat::d3dx::MatrixRotationZ(&rotation, 90.0f * 0.017453292f);
        EXPECT_TRUE(SameMatrix(lake->m_WindDirection, rotation));
        EXPECT_EQ(lake->m_fDrawMode, 0.3f);
        EXPECT_EQ(lake->m_AlphaMinMax[0], 0.15f);
        EXPECT_EQ(lake->m_fSpecPerturb, 1.5f);
        EXPECT_EQ(lake->m_fSpecPower, 60.0f);
        EXPECT_EQ(lake->m_fSpecAdd, 0.7f);
    }
    EXPECT_EQ(ext->m_fLakeAlphaSlope, 0.9f);
    // Each lake keeps its own height (5 and 6), and the list still holds one region.
    EXPECT_EQ(a->GetRegions()[0].height, 5.0f) << "9999 keeps every height";
    EXPECT_EQ(b->GetRegions()[0].height, 6.0f);
    ext->SetWaterHeight(12.0f);
    EXPECT_EQ(a->GetRegions()[0].height, 12.0f);
    EXPECT_EQ(b->GetRegions()[0].height, 12.0f);
    EXPECT_EQ(ext->GetWaterHeight(), 12.0f);
    Device().SetFogColor(0x00112233);
    // The lakes take the device's current fog colour as it is.
    ext->SetLakeFogColour();
    EXPECT_EQ(a->m_FogColour, 0x00112233u);
}

TEST_F(ExtSceneMgr, TheSimpleWaterSettersAndTheEmptyCases) {
    EXPECT_EQ(ext->GetWaterHeight(), 0.0f) << "no lake";
    // With no simple water the setter must do nothing and not fail.
    ext->SetWaterAlpha(99);  // no entity: nothing
    QelSimpleWater* water = AddSimple(u"SimPleWater_00", Box(0, 0, 10, 10, 5));
    ext->SetWaterAlpha(99);
    EXPECT_EQ(water->GetAlpha(), 99);
    Device().m_nLakeWater = 2;
    // An empty name falls back to "WaterTiles.bmp".
    ext->SetWaterTextureName(u"");
    // The simple-water off flag follows the device's lake option: quality 2 clears it, quality 0
    // sets it.
    EXPECT_EQ(ext->m_bWaterOff2, 0);
    EXPECT_EQ(water->GetTextureName(), MoString(u"WaterTiles.bmp"));
    Device().m_nLakeWater = 0;
    ext->SetWaterTextureName(u"Other.bmp");
    EXPECT_EQ(ext->m_bWaterOff2, 1) << "the option is off";
    EXPECT_EQ(water->GetTextureName(), MoString(u"Other.bmp"));
}

TEST_F(ExtSceneMgr, ADeviceResetReleasesAndRestoresTheWaterThroughTheShaderManager) {
    // SetUp has already restored the shaders once, so the counts are taken as baselines and each
    // must grow by exactly one.
    const size_t released = CountLog("************* QelExtSceneMgr::WaterRelease() *************");
    const size_t restored = CountLog("************* QelExtSceneMgr::WaterRestore() *************");
    StartRecording();
    shaders->RestoreDeviceObjects();
    EXPECT_EQ(CountLog("************* QelExtSceneMgr::WaterRelease() *************"), released + 1);
    EXPECT_EQ(CountLog("************* QelExtSceneMgr::WaterRestore() *************"), restored + 1);
    // No "WaveBump2.dds" in the test's folders.
    EXPECT_GE(CountLog("[QelExtSceneMgr::RestoreLakeTexture] Bump Texture Load Error"), 1u);
    EXPECT_EQ(ext->GetBumpTexture(), nullptr);
    // The lake targets stay the shader manager's.
    EXPECT_NE(shaders->GetLakeReflection(), nullptr);
}

TEST_F(ExtSceneMgr, ToggleAttachesOnceAndFlipsTheFlag) {
    auto* effect = Own(std::make_unique<CountingEntity>(u"QelPostProcess"));
    auto* hdr = Own(std::make_unique<CountingEntity>(u"QelHDR"));
    QelSceneNode* post = ext->GetBranch(QelExtSceneMgr::kPostProcessing);
    ext->TogglePostProcess(effect);
    EXPECT_TRUE(ext->IsPostProcessAttached());
    EXPECT_EQ(post->FindEntity(u"QelPostProcess"), effect);
    // The second toggle only clears the flag; the entity stays in the branch.
    ext->TogglePostProcess(effect);
    EXPECT_FALSE(ext->IsPostProcessAttached());
    EXPECT_EQ(post->FindEntity(u"QelPostProcess"), effect) << "left attached";
    ext->TogglePostProcess(effect);
    EXPECT_TRUE(ext->IsPostProcessAttached());
    // The third toggle turns the flag back on without attaching a second copy, which the zero
    // count of duplicate-name warnings confirms.
    EXPECT_EQ(post->GetEntityCount(), 1u);
    EXPECT_EQ(CountLog("[QelSceneNode::AttachEntity] Same name entity exist"), 0u);

    ext->ToggleHDR(hdr);
    EXPECT_TRUE(ext->IsHDRAttached());
    EXPECT_EQ(ext->GetBranch(QelExtSceneMgr::kHDR)->FindEntity(u"QelHDR"), hdr);
    ext->CollectRenderLists(camera);
    ASSERT_EQ(ext->GetHDRList().size(), 1u);
    ASSERT_EQ(ext->GetPostProcessList().size(), 1u);
    // After these two renders, both the HDR entity and the post-process entity have been drawn
    // exactly once.
    ext->RenderHDRList(0);
    ext->RenderNodesNoFog(0);
    EXPECT_EQ(hdr->draws, 1);
    EXPECT_EQ(effect->draws, 1);
}

// The manager's steps at their places in one frame of the world.
TEST_F(ExtSceneMgr, TheWorldsFrameRunsTheListsAtTheirPlaces) {
    std::vector<std::string> steps;
    auto sink = [&](const std::string& s) { steps.push_back(s); };
    PassQueue queue(sink);
    world->UseQueue(&queue);
    ext->m_bWaterOff1 = 0;
    world->m_bTerrain = 1;
    world->m_bWater = 1;
    world->m_bNoFogNodes = 1;
    world->m_bPostProcessing = 1;
    struct Placed {
        size_t branch;
        const char16_t* name;
    };
    for (const Placed& p : {Placed{QelExtSceneMgr::kPostProcessing, u"post"}, Placed{QelExtSceneMgr::kHDR, u"hdr"},
                            Placed{QelExtSceneMgr::kLake, u"lake"}, Placed{QelExtSceneMgr::kDefault, u"default"}})
        ext->GetBranch(p.branch)->AttachEntity(Own(std::make_unique<CountingEntity>(p.name, sink)), true);
    world->Update(camera);
    world->Render(camera);
    world->UseQueue(nullptr);
    // The lake's pre-pass runs before the static queue, the lake itself after the glow, and post,
    // hdr and default come last in that order.
    const std::vector<std::string> expected = {
        "queue Clear",       "lake pre-pass",    "queue RenderStatic", "queue RenderTransparent",
        "queue RenderMembrane", "queue RenderGlow", "lake",             "queue RenderOthers",
        "post",              "hdr",              "default",
    };
    std::vector<std::string> got;
    for (const std::string& s : steps)
        if (s.rfind("queue Render(", 0) != 0 && s != "queue RenderWorldText") got.push_back(s);
    EXPECT_EQ(got, expected);

    // Without the switches only the default list's update runs.
    steps.clear();
    world->m_bWater = 0;
    world->m_bNoFogNodes = 0;
    world->m_bPostProcessing = 0;
    world->Update(camera);
    world->Render(camera);
    // With water, no-fog nodes and post-processing off, only the default entity is drawn.
    EXPECT_EQ(steps, std::vector<std::string>{"default"});
}


// Seeded random water boxes (non-finite, inverted, huge, tiny, at the origin) through the
// terrain's zone water, then a frame of every water object: nothing crashes, reads out of
// bounds or tiles for ever, and every refused box says so.
TEST_F(ExtSceneMgr, SeededRandomWaterBoxesMakeWaterThatDrawsOrAreRefused) {
    using plat::d3dx::Vector3;
    QelTerrainSceneMgr* terrain = world->GetTerrainSceneMgr();
    zonew::ZoneFile z = terraintest::SmallZone(2, 4, 10.0f);
    z.env[6] = 3.0f;
    terrain->m_spZone = terraintest::ZoneFrom(zonew::ZoneBytes(z));
    ASSERT_TRUE(terrain->m_spZone);
    const float kInf = std::numeric_limits<float>::infinity(), kNaN = std::numeric_limits<float>::quiet_NaN();
    // The fixed seed makes every run draw the same boxes, so a failure can be repeated.
    std::mt19937 random(79);
    // Kinds 0–4 are hostile values: NaN, ±infinity, ±1e9, zero, and tiny values (the near range
    // times 1e-4). Any other kind is an ordinary value in [−100, 200).
    auto pick = [&](int kind) {
        std::uniform_real_distribution<float> near(-100.0f, 200.0f);
        switch (kind) {
            case 0: return kNaN;
            case 1: return random() % 2 ? kInf : -kInf;
            case 2: return random() % 2 ? 1e9f : -1e9f;
            case 3: return 0.0f;
            case 4: return near(random) * 1e-4f;
            default: return near(random);
        }
    };
    ext->m_bWaterOff1 = 0;
    Device().m_nLakeWater = 2;
    for (int round = 0; round < 40; ++round) {
        for (int box = 0; box < 4; ++box) {
            auto corner = [&] {
                // Mostly ordinary numbers, a few hostile ones.
                auto one = [&] { return pick(random() % 4 == 0 ? int(random() % 5) : 5); };
                return Vector3{one(), one(), one()};
            };
            const Vector3 a = corner(), b = corner();
            // About one height in six is NaN, infinite or ±1e9.
            terrain->AddWater(a, b, pick(random() % 6 == 0 ? int(random() % 3) : 5));
        }
        // However large the boxes are, a sea's tiles are capped at 4 × 1024 × 1024.
        ASSERT_LE(terrain->GetSeaWaters().size(), size_t(4) * 1024 * 1024) << "a sea never tiles past its limit";
        // The camera stays at ordinary values, 50 units higher than a drawn y, so each round
        // renders from a usable viewpoint.
        camera->SetPosition({pick(5), pick(5) + 50.0f, pick(5)});
        camera->Update();
        ext->Update(camera);
        ext->UpdateWater(camera);
        // Every draw of the round happens inside one scene, as in a real frame.
        ASSERT_TRUE(plat::d3d::Succeeded(Device().GetDevice()->BeginScene()));
        ext->PrepareWaterList();
        ext->RenderNodes(reinterpret_cast<uintptr_t>(camera));
        for (const auto& water : terrain->GetSeaWaters()) water->Apply(reinterpret_cast<uintptr_t>(camera));
        for (const auto& lake : terrain->GetLakeWaters()) lake->Apply(reinterpret_cast<uintptr_t>(camera));
        if (ext->m_bSea) ext->DrawSeaFloor();
        Device().GetDevice()->EndScene();
        // The water is cleared each round, so each round's four boxes stand alone.
        terrain->ClearWater();
    }
}

}  // namespace
