#pragma once
// Small node, entity, queue and camera classes of the scene-graph tests, and the engine
// log's lines read back.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/file/LogCapture.h"
#include "engine/camera/QelFreeCamera.h"
#include "engine/core/EngineTestSupport.h"
#include "engine/render/QelRenderQueue.h"
#include "engine/scene/QelEntity.h"
#include "engine/scene/QelNode.h"
#include "engine/scene/QelOBB.h"
#include "engine/scene/QelSceneNode.h"

namespace scenetest {

using plat::d3dx::Quaternion;
using plat::d3dx::Vector3;

constexpr float kHalfPi = 1.5707963f;

// The rotation by `angle` about the Y axis.
inline Quaternion AboutY(float angle) {
    Quaternion q;
    const Vector3 up{0.0f, 1.0f, 0.0f};
    plat::d3dx::QuaternionRotationAxis(&q, &up, angle);
    return q;
}

// An axis-aligned cube as an oriented box.
inline QelOBB Cube(const Vector3& centre, float half) {
    const Vector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    return QelOBB(centre, axes, {half, half, half});
}

inline std::atomic<int>& LiveNodes() {
    static std::atomic<int> live{0};
    return live;
}

// A node of a chosen kind; it deletes its subtree when it goes (unless told not to).
class TestNode : public QelNode {
public:
    explicit TestNode(const MoString& name, int32_t type = kNodeBase) : QelNode(name), type_(type) { ++LiveNodes(); }
    ~TestNode() override {
        if (deleteChildren) DeleteAllChildNodes();
        --LiveNodes();
    }
    void Play() override {}
    void Stop() override {}
    void Finish() override {}
    QelNode* CreateNode(const MoString& name) override { return new TestNode(name, type_); }
    int32_t GetNodeType() const override { return type_; }
    void MarkDirty(QelNode* child) override {
        ++markDirtyCalls;
        QelNode::MarkDirty(child);
    }
    void RunUpdateJob(QelCamera*, QelRenderQueue*, int32_t) override { ++jobs; }
    void CollectEntities(QelCamera*, QelEntitySet*, int32_t) override {}

    bool deleteChildren = true;
    std::atomic<int> jobs{0};
    int markDirtyCalls = 0;

private:
    int32_t type_;
};

// An entity of a chosen kind with a box in world terms.
class TestEntity : public QelEntity {
public:
    TestEntity(const MoString& name, int32_t kind, const Vector3& min, const Vector3& max) : QelEntity(name), kind_(kind) {
        m_BoundBox.Set(min, max);
    }
    int32_t GetType() const override { return kind_; }
    void Apply(uintptr_t pass) override {
        ++applied;
        lastPass = pass;
    }
    bool PickRay(const Vector3&, const Vector3&, float* distance) override {
        if (pickHit) *distance = pickDistance;
        return pickHit;
    }
    void SetLights(const QelLightList& range, const QelLightList& point) override {
        rangeLights = range;
        pointLights = point;
    }
    bool TestPoint(const Vector3&, int32_t) override { return acceptsPoint; }
    int32_t GetLoadState() const override { return loadState; }
    void SetBox(const Vector3& min, const Vector3& max) { m_BoundBox.Set(min, max); }

    int applied = 0;
    uintptr_t lastPass = 0;
    bool pickHit = false;
    float pickDistance = 0.0f;
    bool acceptsPoint = false;
    int32_t loadState = 0;
    QelLightList rangeLights, pointLights;

private:
    int32_t kind_;
};

// An entity box of half size h around a point.
inline std::unique_ptr<TestEntity> EntityAt(const MoString& name, const Vector3& c, float h = 1.0f, int32_t kind = 1) {
    return std::make_unique<TestEntity>(name, kind, Vector3{c.x - h, c.y - h, c.z - h}, Vector3{c.x + h, c.y + h, c.z + h});
}

// A scene node that carries a skeleton (as far as the walks ask).
class SkeletonNode : public QelSceneNode {
public:
    using QelSceneNode::QelSceneNode;
    bool HasSkeleton() const override { return true; }
};

// The entities submitted to it, from any thread; it draws nothing.
class RecordingQueue : public QelRenderQueue {
public:
    void RemoveEntity(QelEntity*) override {}
    void Render(QelCamera*, bool, bool, bool, bool, bool, int32_t, int32_t) override {}
    void Prepare() override {}
    void AddStaticEntity(QelEntity*) override {}
    void RenderStatic(QelCamera*) override {}
    void RenderTransparent(QelCamera*) override {}
    void RenderMembrane(QelCamera*) override {}
    void RenderGlow(QelCamera*) override {}
    void RenderWorldText(QelCamera*) override {}
    void AddEntity(QelEntity* entity, QelCamera*, int32_t mode) override {
        std::lock_guard<std::mutex> g(mutex_);
        entities.insert(entity);
        ++count;
        modes.insert(mode);
    }
    std::set<QelEntity*> entities;
    std::set<int32_t> modes;
    size_t count = 0;

private:
    std::mutex mutex_;
};

// A free camera at the position looking at the point, refreshed as the world refreshes it
// before a walk.
inline std::unique_ptr<QelFreeCamera> CameraAt(const Vector3& position, const Vector3& lookAt) {
    auto camera = std::make_unique<QelFreeCamera>(u"TestCamera", nullptr);
    camera->SetPosition(position);
    camera->SetLookAt(lookAt);
    camera->Update();
    camera->UpdateProjection();
    camera->UpdateFrustum();
    return camera;
}

// The engine log's message lines caught so far.
inline std::vector<std::string> LogLines(const LogCapture& log) { return enginetest::MessagesOf(log.Lines()); }

inline bool Near(const Vector3& a, const Vector3& b, float eps = 1e-4f) {
    return std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps && std::fabs(a.z - b.z) < eps;
}
inline bool Near(const Quaternion& a, const Quaternion& b, float eps = 1e-4f) {
    return std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps && std::fabs(a.z - b.z) < eps &&
           std::fabs(a.w - b.w) < eps;
}
inline std::string Text(const Vector3& v) {
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

}  // namespace scenetest
