/*
 * Registers itself as the sound resource manager when built and withdraws when destroyed, after
 * releasing its sounds. LoadSound goes through the shared standard load, which makes a new sound
 * resource when none is found under the name.
 */
#include "engine/mss/QelSoundRscMgr.h"

#include "common/log/QelLog.h"
#include "common/memory/TracedAlloc.h"
#include "engine/core/QelSingletonPointer.h"

QelSoundRscMgr::QelSoundRscMgr() { QelSingletonPointer<QelSoundRscMgr>::Publish(this); }

QelSoundRscMgr::~QelSoundRscMgr() {
    QelLogPrintf(u"[ QelSoundRscMgr:::~QelSoundRscMgr() ]");
    ReleaseAll();
    QelSingletonPointer<QelSoundRscMgr>::Withdraw(this);
}

QelSoundRscMgr* QelSoundRscMgr::GetInstance() { return QelSingletonPointer<QelSoundRscMgr>::Get(); }

QelRscHandle<QelSoundRsc> QelSoundRscMgr::LoadSound(const MoString& name) {
    QelLoadShape<QelSoundRsc> shape;
    shape.onFound = [&](QelSoundRsc& found) {
        if (!found.IsLoaded()) found.Load(name);
    };
    shape.create = [] { return new (__FILE__, __LINE__) QelSoundRsc; };
    return LoadStandard(name, shape);
}
