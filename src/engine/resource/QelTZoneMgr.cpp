/*
 * Zone manager, published as the process-wide instance while it lives; Load forwards to
 * LoadAs<QelTZone>, and the destructor releases the map-only resources before withdrawing.
 */
#include "engine/resource/QelTZoneMgr.h"

#include "engine/core/QelSingletonPointer.h"
#include "engine/terrain/QelTZone.h"

QelTZoneMgr::QelTZoneMgr() { QelSingletonPointer<QelTZoneMgr>::Publish(this); }

QelTZoneMgr::~QelTZoneMgr() {
    ReleaseAll();
    QelSingletonPointer<QelTZoneMgr>::Withdraw(this);
}

QelTZoneMgr* QelTZoneMgr::GetInstance() { return QelSingletonPointer<QelTZoneMgr>::Get(); }

QelRscHandle<QelRsc> QelTZoneMgr::Load(const MoString& name) { return LoadAs<QelTZone>(name); }
