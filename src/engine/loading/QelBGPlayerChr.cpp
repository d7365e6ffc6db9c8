/*
 * A player character request. Under its lock, the target gets PostBGLoading only while the zone's
 * lookup still registers that same held object under the target id; otherwise nothing runs.
 */
#include "engine/loading/QelBGPlayerChr.h"

#include "common/thread/QelAutoLock.h"
#include "engine/resource/QelRsc.h"

QelBGPlayerChr::QelBGPlayerChr() : QelBGChrBase(BGENTITY_PLAYERCHAR) {}

void QelBGPlayerChr::LogPush() { LogRequest(u"[QelBGPlayerChr]", u"LoadChar", true); }

void QelBGPlayerChr::LogPop() { LogRequest(u"[QelBGPlayerChr]", u"LoadChar", false); }

bool QelBGPlayerChr::Execute() {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    if (QelRscPin target = FindOwnTarget()) target->PostBGLoading(this);
    return true;
}
