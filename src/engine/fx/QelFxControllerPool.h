#pragma once
// The controllers an effect node (or a particle) owns, in the order of their creation.
#include <memory>
#include <vector>

#include "engine/fx/QelFxIController.h"
#include "engine/scene/QelVecMath.h"

class QelFxControllerPool {
public:
    QelFxControllerPool() = default;
    virtual ~QelFxControllerPool() { Clear(); }
    QelFxControllerPool(const QelFxControllerPool&) = delete;
    QelFxControllerPool& operator=(const QelFxControllerPool&) = delete;

    // Runs every controller from the last to the first; 16 or-ed with their results.
    uint32_t Update(float elapsed);
    QelFxIController* FindByKind(int32_t kind) const;
    QelFxIController* FindByName(const MoString& name) const;
    void CollectByKind(int32_t kind, std::vector<QelFxIController*>& out) const;
    void CloneInto(QelFxControllerPool& other, QelFxSceneNode* newOwner) const;
    // The frame rotation of every particle move controller.
    void SetMoveParameters(const QelFxQuat& rotation);
    void Clear();
    // Kinds 7 to 14 only; null (and nothing created) for any other.
    QelFxIController* CreateParticleController(int32_t kind, const MoString& name);
    static QelFxIController* NewParticleController(int32_t kind);

    void Append(QelFxIController* c) { m_Controllers.emplace_back(c); }
    const std::vector<std::unique_ptr<QelFxIController>>& Controllers() const { return m_Controllers; }
    size_t Count() const { return m_Controllers.size(); }

    std::vector<std::unique_ptr<QelFxIController>> m_Controllers;
    QelFxSceneNode* m_pPoolOwner = nullptr;
};
