/*
 * Makes the skeleton manager the instance GetInstance returns for its lifetime, calling ReleaseAll
 * before withdrawing it, and loads every name as a QelBipData.
 */
#include "engine/resource/QelBipDataMgr.h"

#include "engine/anim/QelBipData.h"
#include "engine/core/QelSingletonPointer.h"

QelBipDataMgr::QelBipDataMgr() { QelSingletonPointer<QelBipDataMgr>::Publish(this); }

QelBipDataMgr::~QelBipDataMgr() {
    ReleaseAll();
    QelSingletonPointer<QelBipDataMgr>::Withdraw(this);
}

QelBipDataMgr* QelBipDataMgr::GetInstance() { return QelSingletonPointer<QelBipDataMgr>::Get(); }

QelRscHandle<QelRsc> QelBipDataMgr::Load(const MoString& name) { return LoadAs<QelBipData>(name); }
