#pragma once
// A node under the scene root that, when the scene manager's walk reaches it, posts each of
// its children's visibility jobs with its own render queue, as the terrain's spatial
// structure does: a world without a render queue only collects its plain scene, and this is
// how a model scene and the world tests reach a queue there; under a world that walks into
// its queue the node passes the walk on the same way. Header-only; the tools and the tests
// include it from the tools folder.
#include <atomic>

#include "engine/render/QelRender.h"
#include "engine/scene/QelNode.h"

namespace enginerun {

class PostingNode : public QelNode {
public:
    PostingNode(const MoString& name, QelRenderQueue* queue) : QelNode(name), queue_(queue) {}
    ~PostingNode() override { DeleteAllChildNodes(); }
    void Play() override {}
    void Stop() override {}
    void Finish() override {}
    QelNode* CreateNode(const MoString& name) override { return new PostingNode(name, queue_); }
    void RunUpdateJob(QelCamera* camera, QelRenderQueue*, int32_t clipState) override { PostChildren(camera, clipState); }
    void CollectEntities(QelCamera* camera, QelEntitySet*, int32_t clipState) override { PostChildren(camera, clipState); }
    // The shadow walk goes on to each child with the clip state it came with, as a scene
    // node's does, so the models under it cast shadows.
    void AddEntitiesShadowMapRecursive(QelPSMGenerator* generator, int32_t clipState) override {
        for (auto& [name, child] : GetChildMap())
            if (child) child->AddEntitiesShadowMapRecursive(generator, clipState);
    }
    void SetQueue(QelRenderQueue* queue) { queue_ = queue; }

    // How often the walk reached it.
    std::atomic<int> walks{0};

private:
    void PostChildren(QelCamera* camera, int32_t clipState) {
        ++walks;
        QelRender* render = QelRender::GetInstance();
        for (auto& [name, child] : GetChildMap()) {
            if (!child) continue;
            if (render)
                render->PostUpdateJob(child, queue_, camera, clipState);
            else
                child->RunUpdateJob(camera, queue_, clipState);
        }
    }

    QelRenderQueue* queue_;
};

}  // namespace enginerun
