#include "engine/loading/QelBGChrBase.h"

#include "engine/loading/QelZoneObjectLookup.h"

QelRsc* QelBGChrBase::FindRegistered() const {
    QelRsc* found = nullptr;
    if (!m_pLookup || !m_pLookup->Find(m_nTargetId, &found)) return nullptr;
    return found;
}

QelRsc* QelBGChrBase::FindOwnTarget() const {
    QelRsc* found = FindRegistered();
    return found && found == m_pTarget ? found : nullptr;
}
