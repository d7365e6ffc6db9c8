#pragma once
// The entity (type 20) that draws every ray of its ray node: each ray becomes one quad from
// its source's world position to its target's, turned about its axis to face the camera,
// written into the effect manager's beam batch, which then draws them in one pass.
#include "common/thread/QelThreadLock.h"
#include "engine/scene/QelEntity.h"

class QelFxRayEntity : public QelEntity {
public:
    static constexpr int32_t kType = 20;

    explicit QelFxRayEntity(const MoString& name) : QelEntity(name) {}
    int32_t GetType() const override { return kType; }
    // `pass` is the camera.
    void Apply(uintptr_t pass) override;

private:
    QelThreadLock m_Lock;
};
