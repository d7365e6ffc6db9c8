#include "engine/shadow/QelPSMGenerator.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/QelAABB.h"
#include "engine/scene/QelEntity.h"
#include "engine/scene/QelVecMath.h"

using namespace qelmath;

QelPSMGenerator::QelPSMGenerator() { plat::d3dx::MatrixIdentity(&m_View); }

QelPSMGenerator::~QelPSMGenerator() = default;

void QelPSMGenerator::PrepareFrame(const Matrix& view, const Matrix& projection, const Vector3& focus,
                                   const Vector3& lightVector) {
    m_Focus = focus;
    m_CasterEntities.clear();
    m_CasterBoxes.clear();
    m_ReceiverBoxes.clear();
    m_CasterEntities.reserve(kCasterReserve);
    m_SweepDirection = Scale(lightVector, -1.0f);
    m_View = view;
    Matrix viewProjection;
    plat::d3dx::MatrixMultiply(&viewProjection, &view, &projection);
    m_ViewFrustum.FromMatrix(viewProjection);
}

int32_t QelPSMGenerator::ClassifyBox(const QelAABB& box, bool casts) const {
    const Vector3 centre = box.GetCenter();
    const float radius = box.GetRadius();
    if (std::sqrt(LengthSq(Sub(m_Focus, centre))) > radius + m_fCoverRadius) return kIgnore;
    const int32_t r = m_ViewFrustum.ClassifyBox(box.GetMin(), box.GetMax());
    if (r == kInside || r == kCrossing || !casts) return r;
    return m_ViewFrustum.IsSphereSweepVisible(centre, radius, m_SweepDirection) ? kShadowEnters : kIgnore;
}

void QelPSMGenerator::AddShadowEntity(QelEntity* entity, bool casts, bool receives, int32_t shadowClass) {
    if (!casts && !receives) return;
    const int32_t state = entity->GetLoadState();
    if (state != 0 && state != 2) return;
    QelAABB box = *entity->GetBoundBox();
    if (casts && box.GetRadius() > kMaxCasterRadius) return;
    Box eye{{3.3e33f, 3.3e33f, 3.3e33f}, {-3.3e33f, -3.3e33f, -3.3e33f}};
    const Vector3* corners = box.GetCorners();
    for (int k = 0; k < 8; ++k) {
        const Vector3 p = TransformCoord(corners[k], m_View);
        eye.min = {std::min(eye.min.x, p.x), std::min(eye.min.y, p.y), std::min(eye.min.z, p.z)};
        eye.max = {std::max(eye.max.x, p.x), std::max(eye.max.y, p.y), std::max(eye.max.z, p.z)};
    }
    if (shadowClass == kInside || shadowClass == kCrossing) {
        if (casts) m_CasterBoxes.push_back(eye);
        if (receives) m_ReceiverBoxes.push_back(eye);
    } else if (shadowClass == kShadowEnters) {
        if (!casts) return;
        m_CasterBoxes.push_back(eye);
    }
    if (casts) m_CasterEntities.push_back(entity);
}
