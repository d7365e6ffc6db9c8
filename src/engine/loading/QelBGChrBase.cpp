#include "engine/loading/QelBGChrBase.h"

#include "engine/loading/QelZoneObjectLookup.h"

void QelBGChrBase::HoldTarget(QelRsc* target) {
    m_pTarget = target;
    m_Target = QelRscHandle<QelRsc>(target);
}

QelRscPin QelBGChrBase::FindRegistered() const {
    if (!m_pLookup) return {};
    return m_pLookup->ResolveCharacter(uint32_t(m_nTargetId));
}

QelRscPin QelBGChrBase::FindOwnTarget() const {
    QelRscPin found = FindRegistered();
    // A key the zone gave to another character since reaches nothing through this request.
    if (!found || !m_Target || found.GetPtr() != m_Target.GetPtr()) return {};
    return found;
}
