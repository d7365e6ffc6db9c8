/*
 * Binds one scene entity to one trace owned by the weapon-trace manager. The trace is made in the
 * constructor and released in the destructor. Each Apply passes the owner's world matrix to the
 * trace and, when Update reports a strip, adds the trace to the manager's draw list. If no manager
 * exists at construction, m_pTrace stays null and every method does nothing.
 */
#include "engine/fx/QelTraceEntity.h"

#include <new>

#include "engine/fx/QelKnifeTraceMgr.h"
#include "engine/scene/QelSceneNode.h"

QelTraceEntity::QelTraceEntity(const MoString& name) : QelEntity(name) {
    // Passed as the trace's four parameter values.
    static constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (QelKnifeTraceMgr* traces = QelKnifeTraceMgr::GetInstance()) m_pTrace = traces->CreateKnifeTrace(kWhite);
}

QelTraceEntity::~QelTraceEntity() {
    QelKnifeTraceMgr* traces = QelKnifeTraceMgr::GetInstance();
    // ReleaseKnifeTrace always returns 1, so the pointer is cleared whenever a manager exists to
    // take it back.
    if (m_pTrace && traces && traces->ReleaseKnifeTrace(m_pTrace)) m_pTrace = nullptr;
}

QelTraceEntity* QelTraceEntity::Create(const MoString& name) { return new (std::nothrow) QelTraceEntity(name); }

void QelTraceEntity::SetEnabled(uint8_t enabled) {
    QelEntity::SetEnabled(enabled);
    // Any change of the enabled byte, on or off, restarts the samples, so the next strip does not
    // join an old position to a new one.
    if (m_pTrace) m_pTrace->Restart();
}

void QelTraceEntity::Apply(uintptr_t pass) {
    // The pass argument is not used. Nothing is sampled until the entity has an owner node.
    if (!m_pTrace || !m_pOwner) return;
    if (m_pTrace->Update(m_pOwner->GetWorldMatrix()))
        if (QelKnifeTraceMgr* traces = QelKnifeTraceMgr::GetInstance()) traces->AddToDrawList(m_pTrace);
}

void QelTraceEntity::SetTexture(const MoString& name) {
    if (m_pTrace) m_pTrace->SetTexture(name);
}

void QelTraceEntity::SetBladePoints(const Vector3& pointB, const Vector3& pointA) {
    if (m_pTrace) m_pTrace->SetBladePoints(pointB, pointA);
}
