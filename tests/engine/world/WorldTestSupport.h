#pragma once
// Test doubles of the world tests: movies that record what the world does with them,
// cameras that record their refresh, scene nodes whose part of the scene walk runs on the
// worker pool, and a world on a recording render device.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/camera/QelFreeCamera.h"
#include "engine/render/QelRender.h"
#include "engine/render/RenderTestSupport.h"
#include "engine/scene/QelSceneMgr.h"
#include "engine/scene/SceneTestSupport.h"
#include "engine/world/QelFlashMovie.h"
#include "engine/world/QelWorld.h"
#include "platform/text/Unicode.h"

namespace worldtest {

using plat::d3dx::Matrix;
using plat::d3dx::Vector3;

inline std::atomic<int>& LiveMovies() {
    static std::atomic<int> live{0};
    return live;
}

// A movie the test loads by hand: it records its advances (with a mark the test chooses,
// such as the device's call count at the time).
class TestMovie : public QelFlashMovie {
public:
    TestMovie() { ++LiveMovies(); }
    ~TestMovie() override { --LiveMovies(); }
    void MarkLoaded() { m_nState = kLoaded; }
    void Advance(uint32_t now, uint32_t ignored) override {
        advances.push_back(now);
        if (mark) marks.push_back(mark());
        QelFlashMovie::Advance(now, ignored);
    }
    std::vector<uint32_t> advances;
    std::function<size_t()> mark;
    std::vector<size_t> marks;
};

// A free camera that tells a sink of its refresh steps ("eye.UpdateFrustum"); the sink may
// be the recording device's call list, to see them among the device's calls.
class RecordingCamera : public QelFreeCamera {
public:
    using Sink = std::function<void(const std::string&)>;
    RecordingCamera(const MoString& name, QelWorld* world, Sink sink) : QelFreeCamera(name, world), sink_(sink) {
        SetPosition({0.0f, 0.0f, -10.0f});
        SetLookAt({0.0f, 0.0f, 0.0f});
    }
    void Update() override {
        Note("Update");
        QelFreeCamera::Update();
    }
    void UpdateProjection() override {
        Note("UpdateProjection");
        QelFreeCamera::UpdateProjection();
    }
    void UpdateFrustum() override {
        Note("UpdateFrustum");
        QelFreeCamera::UpdateFrustum();
    }
    void UpdateOrthoProjection() override {
        Note("UpdateOrthoProjection");
        QelFreeCamera::UpdateOrthoProjection();
    }
    void UpdateOrthoFrustum() override {
        Note("UpdateOrthoFrustum");
        QelFreeCamera::UpdateOrthoFrustum();
    }

private:
    void Note(const char* step) {
        if (sink_) sink_(plat::Utf16ToUtf8Lossy(GetName()) + "." + step);
    }
    Sink sink_;
};

// A gate the scene walk's jobs wait at until the test opens it.
class Gate {
public:
    void Open() {
        std::lock_guard<std::mutex> g(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void Pass() {
        std::unique_lock<std::mutex> g(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(g, [&] { return open_; });
    }
    // Waits until `count` jobs have reached the gate (or it is open); false when none came
    // within half a minute, so a walk that posts nothing fails instead of hanging.
    bool WaitForArrivals(int count) {
        std::unique_lock<std::mutex> g(mutex_);
        return changed_.wait_for(g, std::chrono::minutes(1), [&] { return open_ || waiting_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
};

// A node of the scene walk whose job records the camera it ran with and, when given a
// gate, waits there first.
class JobNode : public scenetest::TestNode {
public:
    explicit JobNode(const MoString& name, Gate* gate = nullptr) : TestNode(name), gate_(gate) {}
    void RunUpdateJob(QelCamera* camera, QelRenderQueue*, int32_t) override {
        if (gate_) gate_->Pass();
        {
            std::lock_guard<std::mutex> g(mutex);
            cameraName = camera->GetName();
            cameraView = camera->GetView();
        }
        ++ended;
    }
    std::mutex mutex;
    MoString cameraName;
    Matrix cameraView{};
    std::atomic<int> ended{0};

private:
    Gate* gate_;
};

// A node under the scene root that hands each of its children to the worker pool when the
// scene manager's walk reaches it, as the terrain's spatial structure does with its render
// queue (the pool runs node jobs that have one).
class PostingNode : public scenetest::TestNode {
public:
    PostingNode(const MoString& name, QelRenderQueue* queue) : TestNode(name), queue_(queue) {}
    void CollectEntities(QelCamera* camera, QelEntitySet*, int32_t clipState) override {
        ++walks;
        for (auto& [name, child] : GetChildMap())
            if (child) QelRender::GetInstance()->PostUpdateJob(child, queue_, camera, clipState);
    }
    std::atomic<int> walks{0};

private:
    QelRenderQueue* queue_;
};

// A scene node with a skeleton that asks for a blob shadow: the walk runs its visibility
// step on the pool, as the terrain's walk does for characters.
class ShadowNode : public scenetest::SkeletonNode {
public:
    ShadowNode(const MoString& name, QelSceneMgr* owner, QelRenderQueue* queue)
        : SkeletonNode(name, owner), queue_(queue) {}
    void CollectEntities(QelCamera* camera, QelEntitySet*, int32_t clipState) override {
        QelRender::GetInstance()->PostUpdateJob(this, queue_, camera, clipState);
    }

private:
    QelRenderQueue* queue_;
};

// A render queue that tells a sink of each of its operations the world calls ("queue
// Render(1, 0, 0, 0, 1, 1, 0)"); the sink may be the recording device's call list.
class PassQueue : public QelRenderQueue {
public:
    using Sink = std::function<void(const std::string&)>;
    explicit PassQueue(Sink sink) : sink_(std::move(sink)) {}
    void Clear() override { Note("Clear"); }
    void ResetShaders() override { Note("ResetShaders"); }
    void AddEntity(QelEntity*, QelCamera*, int32_t) override {}
    void RemoveEntity(QelEntity*) override {}
    void Render(QelCamera*, bool hook1, bool hook2, bool wireframe, bool hook3, bool fxGpu, int32_t solid1,
                int32_t solid2) override {
        Note("Render(" + std::to_string(hook1) + ", " + std::to_string(hook2) + ", " + std::to_string(wireframe) +
             ", " + std::to_string(hook3) + ", " + std::to_string(fxGpu) + ", " + std::to_string(solid1) + ", " +
             std::to_string(solid2) + ")");
    }
    void Prepare() override { Note("Prepare"); }
    void AddStaticEntity(QelEntity*) override {}
    void RenderStatic(QelCamera*) override { Note("RenderStatic"); }
    void RenderTransparent(QelCamera*) override { Note("RenderTransparent"); }
    void RenderMembrane(QelCamera*) override { Note("RenderMembrane"); }
    void RenderGlow(QelCamera*) override { Note("RenderGlow"); }
    void RenderWorldText(QelCamera*) override { Note("RenderWorldText"); }
    void RenderOthers(QelCamera*) override { Note("RenderOthers"); }

private:
    void Note(const std::string& operation) {
        if (sink_) sink_("queue " + operation);
    }
    Sink sink_;
};

// A world whose queue the test chooses, in place of the registry's.
class TestWorld : public QelWorld {
public:
    using QelWorld::QelWorld;
    void UseQueue(QelRenderQueue* queue) { m_pRenderQueue = queue; }
};

// A world on a recording render device with its default window, and a camera of it.
class WorldFixture : public rendertest::RenderFixture {
protected:
    std::unique_ptr<TestWorld> world;
    QelRenderWindow* defaultWindow = nullptr;

    void SetUp() override {
        defaultWindow = CreateWindowed();
        ASSERT_NE(defaultWindow, nullptr);
        world = std::make_unique<TestWorld>(u"Saldorine World");
    }
    void TearDown() override {
        world.reset();
        RenderFixture::TearDown();
    }
    // The calls recorded from here on.
    void StartRecording() { Backend()->ClearCalls(); }
    // The index of the first call starting with the text at or after `from`; the list's
    // size when there is none.
    static size_t IndexOf(const std::vector<std::string>& calls, const std::string& prefix, size_t from = 0) {
        for (size_t i = from; i < calls.size(); ++i)
            if (calls[i].rfind(prefix, 0) == 0) return i;
        return calls.size();
    }
};

inline bool SameMatrix(const Matrix& a, const Matrix& b) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (a.m[r][c] != b.m[r][c]) return false;
    return true;
}

}  // namespace worldtest
