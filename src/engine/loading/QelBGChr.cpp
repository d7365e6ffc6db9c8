/*
 * A character request that, under its lock, hands itself to PostBGLoading of whatever the zone's
 * lookup currently registers under the target id, without comparing it with the held target.
 */
#include "engine/loading/QelBGChr.h"

#include "common/thread/QelAutoLock.h"
#include "engine/resource/QelRsc.h"

QelBGChr::QelBGChr() : QelBGChrBase(BGENTITY_CHAR) {}

void QelBGChr::LogPush() { LogRequest(u"[QelBGChr]", u"LoadChar", true); }

void QelBGChr::LogPop() { LogRequest(u"[QelBGChr]", u"LoadChar", false); }

bool QelBGChr::Execute() {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    if (QelRscPin found = FindRegistered()) found->PostBGLoading(this);
    return true;
}
