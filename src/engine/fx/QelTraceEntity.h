#pragma once
// The weapon-trace entity (kind 18): it owns one trace of the weapon-trace manager and, each
// time its node's transform is applied, samples the blade at the node's world matrix.
#include "engine/fx/QelKnifeTrace.h"
#include "engine/scene/QelEntity.h"

class QelTraceEntity : public QelEntity {
public:
    static constexpr int32_t kType = 18;

    explicit QelTraceEntity(const MoString& name = MoString());
    ~QelTraceEntity() override;
    static QelTraceEntity* Create(const MoString& name);

    int32_t GetType() const override { return kType; }
    // Stores the byte and starts the trace over.
    void SetEnabled(uint8_t enabled) override;
    // The owner's world matrix into the trace; an updated trace joins the draw list.
    void Apply(uintptr_t pass) override;

    void SetBladePoints(const Vector3& pointB, const Vector3& pointA);
    // The trace's texture by file name, through the shader manager.
    void SetTexture(const MoString& name);
    QelKnifeTrace* GetTrace() const { return m_pTrace; }

private:
    QelKnifeTrace* m_pTrace = nullptr;
};
