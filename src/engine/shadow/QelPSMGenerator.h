#pragma once
// The perspective shadow-map generator of the sun, as far as the scene walk reaches it:
// the frame's view frustum, focus and sweep direction, the classification of boxes against
// them, and the caster and receiver lists that the walk fills. The map's matrices, targets
// and drawing build on these fields.
#include <cstdint>
#include <vector>

#include "engine/shadow/QelFrustum.h"
#include "platform/render/D3DXMath.h"

class QelEntity;
class QelAABB;

class QelPSMGenerator {
public:
    using Vector3 = plat::d3dx::Vector3;
    using Matrix = plat::d3dx::Matrix;

    // An eye-space box.
    struct Box {
        Vector3 min;
        Vector3 max;
    };

    // ClassifyBox's answers.
    enum Class : int32_t { kIgnore = 0, kInside = 1, kCrossing = 2, kShadowEnters = 3 };
    static constexpr float kDefaultCoverRadius = 200.0f;
    // Casters whose box is larger than this (half diagonal) cast no shadow.
    static constexpr float kMaxCasterRadius = 40.0f;
    static constexpr size_t kCasterReserve = 1024;

    QelPSMGenerator();
    virtual ~QelPSMGenerator();
    QelPSMGenerator(const QelPSMGenerator&) = delete;
    QelPSMGenerator& operator=(const QelPSMGenerator&) = delete;

    // The part of the frame update that readies the walk: the lists emptied (the caster
    // entities reserved), the sweep direction the light vector negated, the view stored and
    // the view frustum built from view x projection, the focus given.
    void PrepareFrame(const Matrix& view, const Matrix& projection, const Vector3& focus, const Vector3& lightVector);
    // 0 ignore (beyond the cover radius, or outside and its shadow never enters), 1 inside,
    // 2 crossing, 3 outside but a caster whose shadow enters the view.
    int32_t ClassifyBox(const QelAABB& box, bool casts) const;
    // The entity's eye-space box joins the caster and receiver lists by its class.
    void AddShadowEntity(QelEntity* entity, bool casts, bool receives, int32_t shadowClass);

    const QelFrustum& GetViewFrustum() const { return m_ViewFrustum; }
    const std::vector<Box>& GetCasterBoxes() const { return m_CasterBoxes; }
    const std::vector<Box>& GetReceiverBoxes() const { return m_ReceiverBoxes; }
    const std::vector<QelEntity*>& GetCasterEntities() const { return m_CasterEntities; }
    const Vector3& GetFocus() const { return m_Focus; }
    float GetCoverRadius() const { return m_fCoverRadius; }
    void SetCoverRadius(float radius) { m_fCoverRadius = radius; }

private:
    QelFrustum m_ViewFrustum;
    Vector3 m_SweepDirection{0.0f, 0.0f, 0.0f};
    Matrix m_View;
    Vector3 m_Focus{0.0f, 0.0f, 0.0f};
    float m_fCoverRadius = kDefaultCoverRadius;
    std::vector<Box> m_CasterBoxes;
    std::vector<Box> m_ReceiverBoxes;
    std::vector<QelEntity*> m_CasterEntities;
};
