/*
 * A level-of-detail character request that runs AdditionalBGLoading under its lock. With a lookup,
 * it raises the lookup's busy flag for the whole call. IsCallDirect chooses between the request's
 * held target and whatever the lookup finds under the target id.
 */
#include "engine/loading/QelBGPlayerChrLOD.h"

#include "common/thread/QelAutoLock.h"
#include "engine/loading/QelZoneObjectLookup.h"
#include "engine/resource/QelRsc.h"

QelBGPlayerChrLOD::QelBGPlayerChrLOD() : QelBGChrBase(BGENTITY_PLAYERCHARLOD) {}

void QelBGPlayerChrLOD::LogPush() { LogRequest(u"[QelBGPlayerChrLOD]", u"LoadLODChar", true); }

void QelBGPlayerChrLOD::LogPop() { LogRequest(u"[QelBGPlayerChrLOD]", u"LoadLODChar", false); }

bool QelBGPlayerChrLOD::Execute() {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    // Without a lookup, a request that is not a direct call does nothing.
    if (!m_pLookup) {
        // A target outside any registry (no zone) is reached through the request's own hold.
        if (IsCallDirect() && m_Target) m_Target->AdditionalBGLoading(this);
        return true;
    }
    // Lowered again however the call ends.
    struct Busy {
        QelZoneObjectLookup* lookup;
        // The flag is set to 1, not counted, and set back to 0 on exit.
        explicit Busy(QelZoneObjectLookup* l) : lookup(l) { lookup->m_nBusy.exchange(1); }
        ~Busy() { lookup->m_nBusy.exchange(0); }
    } busy(m_pLookup);
    if (IsCallDirect()) {
        if (m_Target) m_Target->AdditionalBGLoading(this);
    } else if (QelRscPin found = FindRegistered()) {
        found->AdditionalBGLoading(this);
    }
    return true;
}
