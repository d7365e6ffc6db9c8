// The world's per-frame update: the lights, the camera's refresh, and the scene walk on the
// render device's worker pool with an object-update copy of the camera.
#include <gtest/gtest.h>

#include <thread>

#include "engine/camera/QelGameCamera.h"
#include "engine/light/QelLightMgr.h"
#include "engine/world/WorldTestSupport.h"
#include "platform/render/RenderTestDevice.h"
#include "platform/sync/ThreadMeter.h"
#include "platform/time/Clock.h"

namespace {

using namespace worldtest;

// A render device with a worker pool of four threads, and a world.
struct PoolWorld : ::testing::Test {
    // The processor count is set in SetUp before QelRender is made, and the check that follows
    // shows the device then has its update pool.
    plat::ThreadScript script;
    RecordingDeviceFixture device;
    std::unique_ptr<QelRender> render;
    std::unique_ptr<QelWorld> world;
    scenetest::RecordingQueue queue;
    void SetUp() override {
        script.SetProcessorCount(4);
        render = std::make_unique<QelRender>();
        ASSERT_TRUE(render->HasUpdatePool());
        world = std::make_unique<QelWorld>(u"Saldorine World");
    }
    void TearDown() override {
        // The world is destroyed before the render device it was made with.
        world.reset();
        render.reset();
    }
    // A node under the scene root that posts `count` gated jobs when the walk reaches it.
    PostingNode* AddPostingNode(int count, Gate* gate, std::vector<JobNode*>* jobs) {
        auto* posting = new PostingNode(u"posting", &queue);
        world->GetSceneMgr()->GetRoot()->AddChild(posting);
        for (int i = 0; i < count; ++i) {
            // Jobs are named jobA, jobB and so on, from u'A' + i.
            auto* job = new JobNode(u"job" + MoString(1, char16_t(u'A' + i)), gate);
            posting->AddChild(job);
            jobs->push_back(job);
        }
        return posting;
    }
};

TEST_F(PoolWorld, WithTheObjectsSwitchOffTheSceneIsNeitherUpdatedNorWalked) {
    std::vector<JobNode*> jobs;
    // A null gate here, and with the objects switch off none of these jobs ever starts.
    PostingNode* posting = AddPostingNode(3, nullptr, &jobs);
    QelSceneNode* root = world->GetSceneMgr()->GetRoot();
    ASSERT_TRUE(root->IsUpdatePending()) << "a child was added";
    QelGameCamera* camera = world->GetGameCamera(u"GameCamera");
    ASSERT_EQ(world->m_bObject, 0);
    world->Update(camera);
    EXPECT_TRUE(root->IsUpdatePending()) << "the root was not updated";
    EXPECT_EQ(posting->walks, 0);
    for (JobNode* job : jobs) EXPECT_EQ(job->ended, 0);
    EXPECT_EQ(render->GetPendingUpdateJobs(), 0);
}

TEST_F(PoolWorld, TheSceneWalkRunsOnThePoolWithACopyOfTheCameraAndTheUpdateWaitsForIt) {
    struct Case {
        const char* kind;
        bool game;
        const char16_t* copy;
    };
    // A game camera is copied into object-update camera 2 and a free camera into camera 1,
    // matching GetObjectUpdateCamera below.
    const Case cases[] = {{"game", true, u"ObjectUpdateThreadCam2"}, {"free", false, u"ObjectUpdateThreadCam1"}};
    for (const Case& c : cases) {
        // Tearing down and setting up again gives each case a new render device, world and pool.
        TearDown();
        SetUp();
        Gate gate;
        std::vector<JobNode*> jobs;
        PostingNode* posting = AddPostingNode(6, &gate, &jobs);
        world->m_bObject = 1;
        QelCamera* camera = nullptr;
        if (c.game) {
            QelGameCamera* game = world->GetGameCamera(u"GameCamera");
            game->SetLookAt({10.0f, 0.0f, 5.0f});
            camera = game;
        } else {
            QelFreeCamera* free = world->GetFreeCamera(u"FirstPerson Camera");
            free->SetPosition({3.0f, 4.0f, -20.0f});
            free->SetLookAt({0.0f, 0.0f, 0.0f});
            camera = free;
        }

        // Written on the frame thread and read on the test thread, so both are atomic.
        std::atomic<bool> returned{false};
        std::atomic<int> endedAtReturn{-1};
        std::thread frame([&] {
            world->Update(camera);
            int ended = 0;
            for (JobNode* job : jobs) ended += job->ended;
            endedAtReturn = ended;
            returned = true;
        });
        // The gate holds the first job on arrival, so the update cannot have returned yet.
        const bool arrived = gate.WaitForArrivals(1);
        EXPECT_TRUE(arrived) << c.kind << ": the walk posted its jobs";
        EXPECT_FALSE(returned) << c.kind << ": the update waits while a job runs";
        EXPECT_GT(render->GetPendingUpdateJobs(), 0) << c.kind << ": the jobs went to the pool";
        gate.Open();
        frame.join();
        EXPECT_EQ(endedAtReturn, 6) << c.kind << ": every job ended before the update returned";
        EXPECT_EQ(posting->walks, 1) << c.kind;
        for (JobNode* job : jobs) {
            // Each job's fields are written on a pool thread, so they are read under the job's own
            // mutex.
            std::lock_guard<std::mutex> g(job->mutex);
            EXPECT_EQ(job->cameraName, c.copy) << c.kind;
            EXPECT_TRUE(SameMatrix(job->cameraView, camera->GetView())) << c.kind << ": the copy has the view";
        }
        // The object-update camera of that kind belongs to this world.
        EXPECT_EQ(QelWorld::GetObjectUpdateCamera(c.game ? 2 : 1)->GetWorld(), world.get()) << c.kind;
        EXPECT_FALSE(world->GetSceneMgr()->GetRoot()->IsUpdatePending()) << c.kind << ": the root was updated";
    }
}

TEST_F(PoolWorld, TheCameraIsRefreshedWithTheOperationsOfItsProjection) {
    struct Case {
        bool perspective;
        std::vector<std::string> steps;
    };
    const Case cases[] = {
        {true, {"eye.Update", "eye.UpdateProjection", "eye.UpdateFrustum"}},
        {false, {"eye.Update", "eye.UpdateOrthoProjection", "eye.UpdateOrthoFrustum"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> events;
        RecordingCamera camera(u"eye", world.get(), [&](const std::string& e) { events.push_back(e); });
        camera.SetPerspective(c.perspective);
        // Clears the events SetPerspective itself produced, so only the update's steps are
        // compared.
        events.clear();
        world->Update(&camera);
        EXPECT_EQ(events, c.steps) << c.perspective;
        EXPECT_FALSE(camera.IsProjectionDirty()) << c.perspective;
        EXPECT_FALSE(camera.IsFrustumDirty()) << c.perspective;
    }
}

TEST_F(PoolWorld, EachUpdateAdvancesTheLightsSoAPointLightExpires) {
    plat::TestClock clock(100000);
    QelLightMgr lights;
    const float colour[4] = {1, 1, 1, 1};
    lights.AddPointLight(colour, {0, 0, 0}, 2.0f);
    QelGameCamera* camera = world->GetGameCamera(u"GameCamera");
    // Frames of 16 ms: alive after one second, gone after a little more than two.
    for (int frame = 0; frame < 63; ++frame) {
        clock.Advance(16);
        world->Update(camera);
    }
    // After 63 frames of 16 ms (1008 ms) the light is still alive; 70 more frames take the total
    // to 2128 ms and it expires.
    EXPECT_EQ(lights.GetPointLights().size(), 1u);
    for (int frame = 0; frame < 70; ++frame) {
        clock.Advance(16);
        world->Update(camera);
    }
    EXPECT_TRUE(lights.GetPointLights().empty());
    EXPECT_EQ(lights.GetExpiredLights().size(), 1u);
}

}  // namespace
