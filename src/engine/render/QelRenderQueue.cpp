/*
 * Holds the lists every queue kind shares, filled from any thread under one of two locks and
 * drained once per pass by RenderOthers. Lock B covers the other-entities set and the bounds
 * nodes, and lock A covers the particle list. Clear and ForgetEntity release B before taking A.
 * RenderOthers holds B for its whole run and takes A only while it copies the drawable particles
 * out, so the particles are sorted and drawn without lock A.
 */
#include "engine/render/QelRenderQueue.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/thread/QelAutoLock.h"
#include "engine/camera/QelCamera.h"
#include "engine/core/QelDebugTrace.h"
#include "engine/frk/QelFrkNode.h"
#include "engine/fx/QelFxParticleRenderEntity.h"
#include "engine/fx/QelFxParticleRenderer.h"
#include "engine/render/QelRender.h"
#include "engine/scene/QelSceneNode.h"

using namespace plat::d3d;

namespace {

// The particle pass's order, greater first: the blend kind, the texture's id, then the four
// further keys.
std::array<uint32_t, 6> SortKey(const QelFxParticleRenderEntity& e) {
    // Keys 2 to 5 start at zero for GetSortKeys to fill. std::array compares lexicographically, so
    // a later key only breaks ties among the earlier ones.
    std::array<uint32_t, 6> key{e.GetBlendKind(), e.GetTextureId(), 0, 0, 0, 0};
    e.GetSortKeys(&key[2]);
    return key;
}

}  // namespace

// Reserving kParticleReserve slots up front spares the early frames from regrowing the list while
// particle nodes submit.
QelRenderQueue::QelRenderQueue() { m_Particles.reserve(kParticleReserve); }

float QelRenderQueue::CameraDistanceSq(QelCamera* camera, QelSceneNode* node) {
    if (!node) return 0.0f;
    const plat::d3dx::Vector3 eye = camera->GetPosition();
    const plat::d3dx::Vector3& at = node->GetWorldPos();
    // The distance is left squared, which keeps the same order as the true distance without a
    // square root.
    const float dx = eye.x - at.x, dy = eye.y - at.y, dz = eye.z - at.z;
    return dx * dx + dy * dy + dz * dz;
}

void QelRenderQueue::ApplyLodBias() {
    Device* device = QelRender::GetD3DDevice();
    if (!device) return;
    uint32_t bits = 0;
    // The sampler state takes a 32-bit value, so the float's bit pattern is copied unchanged
    // rather than converted to an integer.
    std::memcpy(&bits, &m_fLodBias, sizeof bits);
    device->SetSamplerState(0, SAMP_MIPMAPLODBIAS, bits);
}

void QelRenderQueue::Clear() {
    {
        QelAutoLock lock(m_LockB, __FILE__, __LINE__);
        m_Others.clear();
        m_BoundsNodes.clear();
    }
    QelAutoLock lock(m_LockA, __FILE__, __LINE__);
    m_Particles.clear();
}

void QelRenderQueue::AddBoundsNode(QelFrkNode* node) {
    QelAutoLock lock(m_LockB, __FILE__, __LINE__);
    m_BoundsNodes.push_back(node);
}

void QelRenderQueue::AddParticleEntity(QelEntity* entity) {
    QelAutoLock lock(m_LockA, __FILE__, __LINE__);
    m_Particles.push_back(entity);
}

void QelRenderQueue::AddOther(QelEntity* entity) {
    QelAutoLock lock(m_LockB, __FILE__, __LINE__);
    m_Others.insert(entity);
}

void QelRenderQueue::ForgetEntity(QelEntity* entity) {
    {
        QelAutoLock lock(m_LockB, __FILE__, __LINE__);
        m_Others.erase(entity);
    }
    QelAutoLock lock(m_LockA, __FILE__, __LINE__);
    m_Particles.erase(std::remove(m_Particles.begin(), m_Particles.end(), entity), m_Particles.end());
}

void QelRenderQueue::RenderOthers(QelCamera* camera) {
    QelAutoLock lockB(m_LockB, __FILE__, __LINE__);
    const uintptr_t argument = reinterpret_cast<uintptr_t>(camera);
    if (!m_Others.empty()) {
        // Each other entity draws itself with the camera pointer as its argument. The set is then
        // emptied, so an entity draws once per call unless it is added again.
        for (QelEntity* entity : m_Others) entity->Apply(argument);
        m_Others.clear();
    }
    for (QelFrkNode* node : m_BoundsNodes) node->DrawBounds();
    m_BoundsNodes.clear();

    int32_t total = 0;
    QelFxParticleRenderer* renderer = QelFxParticleRenderer::GetInstance();
    std::vector<QelFxParticleRenderEntity*> work;
    bool gathered = false;
    {
        QelAutoLock lockA(m_LockA, __FILE__, __LINE__);
        if (!m_Particles.empty() && renderer) {
            gathered = true;
            work.reserve(m_Particles.size());
            for (QelEntity* entity : m_Particles) {
                auto* particle = static_cast<QelFxParticleRenderEntity*>(entity);
                // Entities with 3 or fewer vertices or with no cells are skipped. The total counts
                // quads at four vertices each, so 10 vertices count as 2.
                if (particle->GetVertexCount() <= 3 || particle->GetCellCount() == 0) continue;
                work.push_back(particle);
                total += int32_t(particle->GetVertexCount() / 4);
            }
            QelDebugScreenText(0, 11, "Pati Ent.  %3d", int32_t(m_Particles.size()));
            // The list is emptied while lock A is still held, so a particle added after this point
            // waits for the next call.
            m_Particles.clear();
        }
    }
    if (gathered) {
        // stable_sort keeps submission order among equal keys. The sorted order then holds within
        // each of the two drawing loops below.
        std::stable_sort(work.begin(), work.end(),
                         [](const QelFxParticleRenderEntity* a, const QelFxParticleRenderEntity* b) {
                             return SortKey(*a) > SortKey(*b);
                         });
        // When Begin fails, this call's particles are not drawn; the list was already emptied
        // above.
        if (renderer->Begin()) {
            for (QelFxParticleRenderEntity* particle : work)
                if (particle->GetBlendKind() == 0) particle->Apply(argument);
            renderer->Flush();
            for (QelFxParticleRenderEntity* particle : work)
                if (particle->GetBlendKind() != 0) particle->Apply(argument);
            renderer->End();
        }
    }
    // The total is written even when nothing was gathered, and then it shows 0.
    QelDebugScreenText(0, 12, "Paticles %5d", total);
}
