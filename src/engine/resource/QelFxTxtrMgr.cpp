/*
 * A singleton manager of effect textures: construction publishes it for GetInstance, and
 * destruction withdraws it only after everything is released. Loads go through the shared standard
 * load with this file's found and create steps. The two shadow holds are members, and device
 * restore rebuilds each texture with the effect loader.
 */
#include "engine/resource/QelFxTxtrMgr.h"

#include "common/memory/TracedAlloc.h"
#include "engine/core/QelSingletonPointer.h"

QelFxTxtrMgr::QelFxTxtrMgr() { QelSingletonPointer<QelFxTxtrMgr>::Publish(this); }

QelFxTxtrMgr::~QelFxTxtrMgr() {
    ReleaseAll();
    QelSingletonPointer<QelFxTxtrMgr>::Withdraw(this);
}

QelFxTxtrMgr* QelFxTxtrMgr::GetInstance() { return QelSingletonPointer<QelFxTxtrMgr>::Get(); }

QelRscHandle<QelFxTxtr> QelFxTxtrMgr::LoadTxtr(const MoString& name) {
    QelLoadShape<QelFxTxtr> shape;
    // A found entry without a device texture, as after a device release or a failed load, loads
    // again, and Load counts the use itself.
    shape.onFound = [&](QelFxTxtr& found) {
        found.Touch();
        if (found.GetTexture())
            found.AddUse();
        else
            found.Load(name);
    };
    shape.create = [] { return new (__FILE__, __LINE__) QelFxTxtr; };
    return LoadStandard(name, shape);
}

void QelFxTxtrMgr::ReleaseAll() {
    // The shadow holds are dropped first, or the base release would find them still held and keep
    // those textures.
    shadow01_.Reset();
    shadow02_.Reset();
    QelTxtrMgr::ReleaseAll();
}

plat::d3d::BaseTexture* QelFxTxtrMgr::ShadowTexture(QelRscHandle<QelFxTxtr>& held, const MoString& name) {
    // The manager's own hold keeps the texture through idle passes; a texture that did not
    // load is asked for again.
    if (!held || !held->IsLoaded()) held = LoadTxtr(name);
    if (!held || !held->IsLoaded()) return nullptr;
    // Touching on every call, not only on load, keeps the texture marked as recently used.
    held->Touch();
    return held->GetTexture();
}

plat::d3d::BaseTexture* QelFxTxtrMgr::GetShadow01Texture() { return ShadowTexture(shadow01_, u"shadow01.tga"); }
plat::d3d::BaseTexture* QelFxTxtrMgr::GetShadow02Texture() { return ShadowTexture(shadow02_, u"shadow02.tga"); }

void QelFxTxtrMgr::ReleaseDeviceObjects() { ReleaseDeviceTextures(); }

void QelFxTxtrMgr::RestoreDeviceObjects() {
    RestoreDeviceTextures([](QelBaseTxtr& t) { static_cast<QelFxTxtr&>(t).LoadTexture(); });
}
