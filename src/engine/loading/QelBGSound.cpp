/*
 * A sound request that logs its push and pop by name; running it only takes and releases its own
 * lock, then reports success.
 */
#include "engine/loading/QelBGSound.h"

#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"

QelBGSound::QelBGSound() : QelBGEntity(BGENTITY_SOUND) {}

// The sound lines carry no priority.
void QelBGSound::LogPush() { QelLogPrintf(u"[QelBGSound]: <Push> LoadSound [ %s ]", m_strName); }

void QelBGSound::LogPop() { QelLogPrintf(u"[QelBGSound]: <Poped> LoadSound[ %s ]", m_strName); }

bool QelBGSound::Execute() {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    return true;
}
