#pragma once
// What the character requests (kinds 1, 7, 8, 9 and 10) share: the key their target is
// registered under in the zone, the zone's lookup through which they find it on the loader
// thread, and the target itself, held by a counted handle from the moment the request is
// made (on the game thread) until the request is deleted, after it ran or when a reset
// clears the queue. While a request holds its character the zone cannot destroy it, so
// every call a request makes goes through a hold: its own handle, or the lookup's pin.
#include <cstdint>

#include "common/thread/QelThreadLock.h"
#include "engine/loading/QelBGEntity.h"
#include "engine/resource/QelRscHandle.h"
#include "engine/resource/QelRscPin.h"

class QelZoneObjectLookup;

class QelBGChrBase : public QelBGEntity, public QelThreadLock {
public:
    explicit QelBGChrBase(int32_t kind) : QelBGEntity(kind) {}

    int32_t GetTargetId() const { return m_nTargetId; }
    void SetTargetId(int32_t id) { m_nTargetId = id; }
    QelZoneObjectLookup* GetLookup() const { return m_pLookup; }
    void SetLookup(QelZoneObjectLookup* lookup) { m_pLookup = lookup; }
    // The target, held from now on (null lets go of it).
    void HoldTarget(QelRsc* target);
    const QelRscHandle<QelRsc>& GetHeldTarget() const { return m_Target; }

protected:
    // What the lookup finds under the target id, held; empty without a lookup or a find.
    QelRscPin FindRegistered() const;
    // The held target, when the lookup still finds it under the target id; else empty.
    QelRscPin FindOwnTarget() const;

    int32_t m_nTargetId = -1;
    QelZoneObjectLookup* m_pLookup = nullptr;
    QelRscHandle<QelRsc> m_Target;
};
