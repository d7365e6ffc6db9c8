/*
 * Owns objects in a keyed map and a list behind a lock; Release, which the destructor also runs,
 * deletes both sets, clears them and zeroes the count.
 */
#include "engine/fx/QelFxParticlePool.h"

#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"

QelFxParticlePool::~QelFxParticlePool() { Release(); }

void QelFxParticlePool::Release() {
    QelAutoLock guard(m_Lock, ".\\Fx\\QelFxParticlePool", 24);
    QelLogPrintf(u"[QelFxParticlePool::Release]");
    for (auto& [key, object] : m_Objects) delete object;
    m_Objects.clear();
    for (QeObject* object : m_List) delete object;
    m_List.clear();
    m_nCount = 0;
}
