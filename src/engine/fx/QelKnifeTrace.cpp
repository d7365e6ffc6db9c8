/*
 * Records a blade's sweep as pairs of world-space points and turns them into strip vertices.
 * Update takes each world matrix, skips poses whose rotation barely changed, adds one pair on the
 * first sample and otherwise interpolated pairs between the previous and current pose, drops the
 * oldest samples beyond m_nSamplesKept, then rebuilds the vertices. Restart makes the next
 * accepted Update begin a fresh trail.
 */
#include "engine/fx/QelKnifeTrace.h"

#include <cmath>
#include <cstring>

#include "engine/render/QelShaderMgr.h"

using namespace plat::d3dx;

QelKnifeTrace::QelKnifeTrace(const float parameters[4])
    : m_Samples(new Vector3[kCapacity]()), m_Vertices(new Vertex[kCapacity]()) {
    std::memcpy(m_Parameters, parameters, sizeof m_Parameters);
    MatrixIdentity(&m_Current);
    MatrixIdentity(&m_Previous);
}

void QelKnifeTrace::SetTexture(const MoString& name) {
    QelShaderMgr* shaders = QelShaderMgr::GetInstance();
    // Without a shader manager the texture becomes an empty handle.
    m_Texture = shaders ? shaders->LoadTxtr(name) : QelRscHandle<QelShaderTxtr>();
}

void QelKnifeTrace::SetBladePoints(const Vector3& pointB, const Vector3& pointA) {
    m_PointAReference = pointA;
    m_PointA = pointA;
    m_PointB = pointB;
}

void QelKnifeTrace::Restart() {
    m_nCount = 0;
    m_bFirstSample = 1;
}

void QelKnifeTrace::Append(const Matrix& m) {
    // B goes to the even slot and A to the odd one; BuildStrip depends on this order.
    Vec3TransformCoord(&m_Samples[m_nCount++], &m_PointB, &m);
    Vec3TransformCoord(&m_Samples[m_nCount++], &m_PointA, &m);
}

bool QelKnifeTrace::Update(const Matrix& world) {
    m_Current = world;
    Quaternion rotation;
    QuaternionRotationMatrix(&rotation, &m_Current);
    // Returning here leaves the previous pose stored, so small turns add up until one passes the
    // threshold.
    if (std::fabs(rotation.w - m_PreviousRotation.w) < kTurnEpsilon) return false;
    if (m_bFirstSample) {
        Append(m_Current);
        m_bFirstSample = 0;
    } else {
        if (m_nCount + kPairsPerUpdate >= m_nCapacity) return false;
        for (uint32_t i = 1; i <= kPairsPerUpdate; ++i) {
            // t steps by 0.2 per pair, blending rotation by slerp and position linearly.
            const float t = float(i) * 0.2f;
            Quaternion q;
            QuaternionSlerp(&q, &m_PreviousRotation, &rotation, t);
            Matrix m;
            MatrixRotationQuaternion(&m, &q);
            m._41 = m_Previous._41 + (m_Current._41 - m_Previous._41) * t;
            m._42 = m_Previous._42 + (m_Current._42 - m_Previous._42) * t;
            m._43 = m_Previous._43 + (m_Current._43 - m_Previous._43) * t;
            m._14 = m._24 = m._34 = 0.0f;
            m._44 = 1.0f;
            Append(m);
        }
        if (m_nCount > m_nSamplesKept) {
            const uint32_t drop = m_nCount - m_nSamplesKept;
            // Shifts the newest m_nSamplesKept samples to the front, so index 0 stays the oldest.
            std::memmove(&m_Samples[0], &m_Samples[drop], sizeof(Vector3) * m_nSamplesKept);
            m_nCount = m_nSamplesKept;
        }
    }
    m_PreviousRotation = rotation;
    m_Previous = m_Current;
    BuildStrip();
    return m_nCount >= 3;
}

void QelKnifeTrace::BuildStrip() {
    if (m_nCount < 3) return;
    const uint32_t pairs = m_nCount / 2;
    for (uint32_t i = 0; i < pairs; ++i) {
        // The oldest pair gets u = 1 and the newest u = 0; with 4 pairs, u is 1, 0.667, 0.333, 0.
        const float u = 1.0f - float(i) / float(pairs - 1);
        const Vector3& b = m_Samples[2 * i];
        const Vector3& a = m_Samples[2 * i + 1];
        m_Vertices[2 * i] = {b.x, b.y, b.z, u, 1.0f};
        m_Vertices[2 * i + 1] = {a.x, a.y, a.z, u, 0.0f};
    }
}
