/*
 * Makes the animation manager the instance GetInstance returns for its lifetime, calling
 * ReleaseAll before withdrawing it, and loads every name as a QelAniData.
 */
#include "engine/resource/QelAniDataMgr.h"

#include "engine/anim/QelAniData.h"
#include "engine/core/QelSingletonPointer.h"

QelAniDataMgr::QelAniDataMgr() { QelSingletonPointer<QelAniDataMgr>::Publish(this); }

QelAniDataMgr::~QelAniDataMgr() {
    ReleaseAll();
    QelSingletonPointer<QelAniDataMgr>::Withdraw(this);
}

QelAniDataMgr* QelAniDataMgr::GetInstance() { return QelSingletonPointer<QelAniDataMgr>::Get(); }

QelRscHandle<QelRsc> QelAniDataMgr::Load(const MoString& name) { return LoadAs<QelAniData>(name); }
