/*
 * Keeps a load request's own position and its viewer in step with the live positions their owners
 * move, and caches the squared distance between them for nearest-first loading. Each setter
 * compares the freshly read position with the copy it last saw and marks the distance dirty on a
 * change. GetDistanceSq refreshes through both pointers before it recomputes.
 */
#include "engine/loading/QelBGEntity.h"

#include <atomic>

#include "common/log/QelLog.h"

namespace {

void LoadPosition(const float* from, float out[3]) {
    // These relaxed loads pair with StorePosition on the owner's thread. Each float is read whole,
    // but the three may come from different moves.
    for (int i = 0; i < 3; ++i)
        out[i] = std::atomic_ref<float>(const_cast<float&>(from[i])).load(std::memory_order_relaxed);
}

bool SamePosition(const float a[3], const float b[3]) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

void CopyPosition(const float from[3], float to[3]) {
    for (int i = 0; i < 3; ++i) to[i] = from[i];
}

}  // namespace

QelBGEntity::QelBGEntity(int32_t kind) : QelRscEvent(kTypeLoad), m_nKind(kind) {}

void QelBGEntity::StorePosition(float* position, float x, float y, float z) {
    std::atomic_ref<float>(position[0]).store(x, std::memory_order_relaxed);
    std::atomic_ref<float>(position[1]).store(y, std::memory_order_relaxed);
    std::atomic_ref<float>(position[2]).store(z, std::memory_order_relaxed);
}

void QelBGEntity::SetViewerPosition(const float* viewer) {
    if (!viewer) {
        m_pViewer = nullptr;
        return;
    }
    float seen[3];
    LoadPosition(viewer, seen);
    if (m_pViewer && SamePosition(seen, m_viewerCopy)) return;
    m_pViewer = viewer;
    CopyPosition(seen, m_viewerCopy);
    m_bDistanceDirty = true;
}

void QelBGEntity::SetTrackedPosition(const float* tracked) {
    if (!tracked) {
        m_pTracked = nullptr;
        return;
    }
    float seen[3];
    LoadPosition(tracked, seen);
    if (m_pTracked && SamePosition(seen, m_positionCopy)) return;
    m_pTracked = tracked;
    // Both copies take the tracked value, so a later SetPosition compares against it.
    CopyPosition(seen, m_position);
    CopyPosition(seen, m_positionCopy);
    m_bDistanceDirty = true;
}

void QelBGEntity::SetPosition(float x, float y, float z) {
    const float p[3] = {x, y, z};
    if (SamePosition(p, m_positionCopy)) return;
    CopyPosition(p, m_position);
    CopyPosition(p, m_positionCopy);
    m_bDistanceDirty = true;
}

float QelBGEntity::GetDistanceSq() {
    if (m_pViewer) SetViewerPosition(m_pViewer);
    if (m_pTracked) SetTrackedPosition(m_pTracked);
    // Without a viewer the flag stays dirty and the old distance, 0 at first, is answered. A
    // position of (3,0,4) seen from the origin gives 25.
    if (m_bDistanceDirty && m_pViewer) {
        const float dx = m_position[0] - m_viewerCopy[0];
        const float dy = m_position[1] - m_viewerCopy[1];
        const float dz = m_position[2] - m_viewerCopy[2];
        m_fDistanceSq = dx * dx + dy * dy + dz * dz;
        m_bDistanceDirty = false;
    }
    return m_fDistanceSq;
}

void QelBGEntity::LogRequest(const char16_t* tag, const char16_t* verb, bool push) const {
    QelLogPrintf(u"%s: %s %s[Prior: %d][ %s ]", tag, push ? u"<Push>" : u"<Poped>", verb, m_dwPriority, m_strName);
}
