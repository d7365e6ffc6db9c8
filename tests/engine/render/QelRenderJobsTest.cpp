/*
 * Tests the update-job pool of QelRender: the worker count derived from a scripted processor
 * count, running a job inline when there is no pool, keeping each job's own arguments, skipping
 * jobs without data, dropping a second post of a node within one frame, quad-tree jobs posting
 * their children, and joining workers when the device is destroyed. PoolFixture::Make rebuilds the
 * device after scripting the count, so each case gets a fresh pool. JobNode records under a mutex
 * the thread, camera, queue and clip state of each run, and QuadNode grows its children while it
 * runs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "common/file/LogCapture.h"
#include "engine/render/QelQuadTreeJob.h"
#include "engine/render/QelRender.h"
#include "engine/scene/SceneTestSupport.h"
#include "platform/render/RenderTestDevice.h"
#include "platform/sync/Sync.h"
#include "platform/sync/ThreadMeter.h"

namespace {

using scenetest::CameraAt;
using scenetest::RecordingQueue;
using scenetest::TestNode;

// A render device made with a scripted processor count.
struct PoolFixture : ::testing::Test {
    plat::ThreadScript script;
    RecordingDeviceFixture device;
    std::unique_ptr<QelRender> render;
    RecordingQueue queue;
    // The old device is destroyed before the count changes and the new one is built afterwards, so
    // each call yields a pool sized for the scripted count.
    void Make(uint32_t processors) {
        render.reset();
        script.SetProcessorCount(processors);
        render = std::make_unique<QelRender>();
    }
};

// A node whose job records where it ran and with what.
class JobNode : public TestNode {
public:
    using TestNode::TestNode;
    // Jobs can run on pool threads, so the record is written under the mutex; the thread set shows
    // which threads ran this node.
    void RunUpdateJob(QelCamera* camera, QelRenderQueue* q, int32_t clipState) override {
        std::lock_guard<std::mutex> g(mutex);
        threads.insert(plat::GetCurrentThreadId());
        lastCamera = camera;
        lastQueue = q;
        lastClip = clipState;
        ++jobs;
    }
    std::mutex mutex;
    std::set<uint32_t> threads;
    QelCamera* lastCamera = nullptr;
    QelRenderQueue* lastQueue = nullptr;
    // Stays -1 until the job first runs.
    int32_t lastClip = -1;
};

TEST_F(PoolFixture, WorkersAreOnePerProcessorUpToSixteenFromTwoOn) {
    // One processor gives no pool and no workers. From two processors on there is one worker per
    // processor, and 32 processors are capped at 16 workers.
    const std::pair<uint32_t, uint32_t> cases[] = {{1, 0}, {2, 2}, {5, 5}, {16, 16}, {32, 16}};
    for (const auto& [processors, workers] : cases) {
        Make(processors);
        EXPECT_EQ(render->HasUpdatePool(), workers != 0) << processors;
        EXPECT_EQ(render->GetUpdateWorkerCount(), workers) << processors;
    }
}

// With no pool, the job runs on the calling thread before PostUpdateJob returns, so nothing is
// pending and the wait has nothing to do.
TEST_F(PoolFixture, OnOneProcessorTheJobRunsInsideThePost) {
    Make(1);
    JobNode node(u"n");
    auto camera = CameraAt({0, 0, 0}, {0, 0, 1});
    render->PostUpdateJob(&node, &queue, camera.get(), 2);
    EXPECT_EQ(node.jobs, 1);
    EXPECT_EQ(node.threads, std::set<uint32_t>{plat::GetCurrentThreadId()});
    EXPECT_EQ(node.lastCamera, camera.get());
    EXPECT_EQ(node.lastQueue, &queue);
    EXPECT_EQ(node.lastClip, 2);
    EXPECT_EQ(render->GetPendingUpdateJobs(), 0);
    render->WaitForUpdateJobs();
}

// Two hundred jobs run on four workers. After the wait, each node must have run once with its own
// camera and clip state i % 3, so no job picked up another's arguments.
TEST_F(PoolFixture, EachJobKeepsItsOwnArgumentsAndTheWaitHelpsUntilAllRan) {
    Make(4);
    std::vector<std::unique_ptr<JobNode>> nodes;
    std::vector<std::unique_ptr<QelFreeCamera>> cameras;
    for (int i = 0; i < 200; ++i) {
        nodes.push_back(std::make_unique<JobNode>(u"n"));
        cameras.push_back(CameraAt({0, 0, 0}, {0, 0, 1}));
        render->PostUpdateJob(nodes.back().get(), &queue, cameras.back().get(), i % 3);
    }
    render->WaitForUpdateJobs();
    EXPECT_EQ(render->GetPendingUpdateJobs(), 0);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(nodes[i]->jobs, 1);
        EXPECT_EQ(nodes[i]->lastCamera, cameras[i].get());
        EXPECT_EQ(nodes[i]->lastClip, i % 3);
    }
}

// A function job with null data is never called. With a pool, an update job with no queue and no
// camera leaves the node unrun. In both cases nothing stays pending.
TEST_F(PoolFixture, AJobWithoutDataIsNotRunButCountsAsDone) {
    for (uint32_t processors : {1u, 4u}) {
        Make(processors);
        JobNode node(u"n");
        render->PostFunctionJob([](void*) { FAIL() << "a job without data ran"; }, nullptr);
        if (processors > 1) {
            render->PostUpdateJob(&node, nullptr, nullptr, 2);
            render->WaitForUpdateJobs();
            EXPECT_EQ(node.jobs, 0);
        }
        EXPECT_EQ(render->GetPendingUpdateJobs(), 0);
    }
}

// The second post in a frame, with clip 1, is logged and dropped, so the node runs once with clip
// 2. The wait ends the frame, after which the same node can be posted again.
TEST_F(PoolFixture, ASecondPostOfOneNodeInAFrameIsLoggedAndDropped) {
    for (uint32_t processors : {1u, 4u}) {
        Make(processors);
        LogCapture log;
        JobNode node(u"Hero");
        render->PostUpdateJob(&node, &queue, nullptr, 2);
        render->PostUpdateJob(&node, &queue, nullptr, 1);
        render->WaitForUpdateJobs();
        EXPECT_EQ(node.jobs, 1) << processors;
        EXPECT_EQ(node.lastClip, 2) << "the first post's arguments stand";
        EXPECT_TRUE(log.Has("[QelRender::PostUpdateJob] Hero posted twice before the wait, second post dropped"));
        render->PostUpdateJob(&node, &queue, nullptr, 1);
        render->WaitForUpdateJobs();
        EXPECT_EQ(node.jobs, 2) << "the next frame posts it again";
    }
}

// A quad-tree node that splits into its children as far as the depth goes.
class QuadNode : public QelQuadTreeJob {
public:
    explicit QuadNode(int depth) : depth_(depth) {}
    // Each node counts itself and, above depth 0, creates four children that it owns and posts
    // through the render singleton. Depth 3 therefore visits 1 + 4 + 16 + 64 = 85 nodes.
    void RunQuadTreeJob(QelCamera* camera, void* data, int32_t clipState) override {
        static_cast<std::atomic<int>*>(data)->fetch_add(1);
        if (depth_ == 0) return;
        for (auto& child : children_) {
            child = std::make_unique<QuadNode>(depth_ - 1);
            QelRender::GetInstance()->PostQuadTreeJob(child.get(), data, camera, clipState);
        }
    }

private:
    int depth_;
    std::unique_ptr<QuadNode> children_[4];
};

TEST_F(PoolFixture, QuadTreeJobsPostTheirChildrenToThePool) {
    for (uint32_t processors : {1u, 3u}) {
        Make(processors);
        std::atomic<int> visited{0};
        QuadNode root(3);
        render->PostQuadTreeJob(&root, &visited, nullptr, 2);
        render->WaitForUpdateJobs();
        EXPECT_EQ(visited.load(), 1 + 4 + 16 + 64) << processors;
    }
}

// All 64 function jobs run before the device goes away. Resetting the device must then join all
// eight workers without logging that a worker did not end in time.
TEST_F(PoolFixture, DestroyingTheDeviceJoinsEveryWorker) {
    LogCapture log;
    Make(8);
    std::atomic<int> ran{0};
    for (int i = 0; i < 64; ++i)
        render->PostFunctionJob([](void* d) { static_cast<std::atomic<int>*>(d)->fetch_add(1); }, &ran);
    render->WaitForUpdateJobs();
    EXPECT_EQ(ran.load(), 64);
    render.reset();
    EXPECT_FALSE(log.Has("did not end within")) << "idle workers end at once";
}

}  // namespace
