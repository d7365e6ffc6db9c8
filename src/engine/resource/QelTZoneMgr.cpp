#include "engine/resource/QelTZoneMgr.h"

#include "engine/core/QelSingletonPointer.h"

QelTZoneMgr::QelTZoneMgr() { QelSingletonPointer<QelTZoneMgr>::Publish(this); }

QelTZoneMgr::~QelTZoneMgr() {
    ReleaseAll();
    QelSingletonPointer<QelTZoneMgr>::Withdraw(this);
}

QelTZoneMgr* QelTZoneMgr::GetInstance() { return QelSingletonPointer<QelTZoneMgr>::Get(); }
