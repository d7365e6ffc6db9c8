/*
 * A singleton manager of interface textures, published on construction and withdrawn on
 * destruction after everything is released. Loads use the shared standard load with interface
 * found and create steps, and device restore rebuilds each texture with the interface loader.
 */
#include "engine/resource/QelGuiTxtrMgr.h"

#include "common/memory/TracedAlloc.h"
#include "engine/core/QelSingletonPointer.h"

QelGuiTxtrMgr::QelGuiTxtrMgr() { QelSingletonPointer<QelGuiTxtrMgr>::Publish(this); }

QelGuiTxtrMgr::~QelGuiTxtrMgr() {
    ReleaseAll();
    QelSingletonPointer<QelGuiTxtrMgr>::Withdraw(this);
}

QelGuiTxtrMgr* QelGuiTxtrMgr::GetInstance() { return QelSingletonPointer<QelGuiTxtrMgr>::Get(); }

QelRscHandle<QelGuiTxtr> QelGuiTxtrMgr::LoadTxtr(const MoString& name) {
    QelLoadShape<QelGuiTxtr> shape;
    // A found texture without a device texture loads again rather than only counting a use.
    shape.onFound = [&](QelGuiTxtr& found) {
        found.Touch();
        if (found.GetTexture())
            found.AddUse();
        else
            found.Load(name);
    };
    shape.create = [] { return new (__FILE__, __LINE__) QelGuiTxtr; };
    return LoadStandard(name, shape);
}

void QelGuiTxtrMgr::ReleaseDeviceObjects() { ReleaseDeviceTextures(); }

void QelGuiTxtrMgr::RestoreDeviceObjects() {
    RestoreDeviceTextures([](QelBaseTxtr& t) { static_cast<QelGuiTxtr&>(t).LoadTexture(); });
}
