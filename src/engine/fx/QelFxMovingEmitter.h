#pragma once
// An effect node moved by emitter controllers rather than by a mesh: the base of the
// particle emitter.
#include "engine/fx/QelFxSceneNode.h"

class QelFxMovingEmitter : public QelFxSceneNode {
public:
    QelFxMovingEmitter(const MoString& name, QelSceneMgr* owner);
    ~QelFxMovingEmitter() override = default;
    // The plain node update, then the box; answers false.
    bool Update(bool fromParent, bool force) override;
    using QelFxSceneNode::Update;
    void Save(QelFxChunkOut& out) override {}
};
