/*
 * An effect request that logs its push and pop. Execute only takes and releases the request's lock
 * and reports success.
 */
#include "engine/loading/QelBGEffect.h"

#include "common/thread/QelAutoLock.h"

QelBGEffect::QelBGEffect() : QelBGEntity(BGENTITY_EFFECT) {}

void QelBGEffect::LogPush() { LogRequest(u"[QelBGEffect]", u"LoadEffect", true); }

void QelBGEffect::LogPop() { LogRequest(u"[QelBGEffect]", u"LoadEffect", false); }

bool QelBGEffect::Execute() {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    return true;
}
