#pragma once
// What the character requests (kinds 1, 7, 8, 9 and 10) share: the id their target is
// registered under in the zone, and the zone's lookup through which they find it on the
// loader thread. A character may be gone by the time its request runs, so a request calls
// into its target only when the lookup still finds it.
#include <cstdint>

#include "common/thread/QelThreadLock.h"
#include "engine/loading/QelBGEntity.h"

class QelZoneObjectLookup;

class QelBGChrBase : public QelBGEntity, public QelThreadLock {
public:
    explicit QelBGChrBase(int32_t kind) : QelBGEntity(kind) {}

    int32_t GetTargetId() const { return m_nTargetId; }
    void SetTargetId(int32_t id) { m_nTargetId = id; }
    QelZoneObjectLookup* GetLookup() const { return m_pLookup; }
    void SetLookup(QelZoneObjectLookup* lookup) { m_pLookup = lookup; }

protected:
    // The resource the lookup finds under the target id; null without a lookup or a find.
    QelRsc* FindRegistered() const;
    // The target, when the lookup finds it under the target id; else null.
    QelRsc* FindOwnTarget() const;

    int32_t m_nTargetId = -1;
    QelZoneObjectLookup* m_pLookup = nullptr;
};
