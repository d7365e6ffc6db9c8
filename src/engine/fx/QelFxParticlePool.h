#pragma once
// The effect manager's third shared helper: a locked container of owned objects, kept in a
// keyed map and in a list. Nothing adds to it, so Release only logs and finds it empty.
#include <cstdint>
#include <list>
#include <map>

#include "common/thread/QelThreadLock.h"
#include "common/util/QeObject.h"

class QelFxParticlePool {
public:
    QelFxParticlePool() = default;
    virtual ~QelFxParticlePool();
    QelFxParticlePool(const QelFxParticlePool&) = delete;
    QelFxParticlePool& operator=(const QelFxParticlePool&) = delete;

    // Under the lock: logs "[QelFxParticlePool::Release]", deletes every object of the map
    // (key order) and of the list (list order), empties both and zeroes the count.
    void Release();

    int32_t GetCount() const { return m_nCount; }
    size_t GetMapSize() const { return m_Objects.size(); }
    size_t GetListSize() const { return m_List.size(); }

private:
    int32_t m_nCount = 0;
    std::map<int32_t, QeObject*> m_Objects;
    std::list<QeObject*> m_List;
    QelThreadLock m_Lock;
};
