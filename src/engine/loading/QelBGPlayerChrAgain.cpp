/*
 * A follow-up player character request. Under its lock it calls SecondBGLoading instead of
 * PostBGLoading, and only while the zone's lookup still maps the target id to the held target. It
 * always answers true.
 */
#include "engine/loading/QelBGPlayerChrAgain.h"

#include "common/thread/QelAutoLock.h"
#include "engine/resource/QelRsc.h"

QelBGPlayerChrAgain::QelBGPlayerChrAgain() : QelBGChrBase(BGENTITY_PLAYERCHARAGAIN) {}

void QelBGPlayerChrAgain::LogPush() { LogRequest(u"[QelBGPlayerChrAgain]", u"LoadChar", true); }

void QelBGPlayerChrAgain::LogPop() { LogRequest(u"[QelBGPlayerChrAgain]", u"LoadChar", false); }

bool QelBGPlayerChrAgain::Execute() {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    if (QelRscPin target = FindOwnTarget()) target->SecondBGLoading(this);
    return true;
}
