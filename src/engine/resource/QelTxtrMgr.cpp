/*
 * Device-loss and restore passes shared by the texture managers. Both take the device lock, then
 * the manager's own lock, then the map lock inside ForEachRsc, which matches the lock order the
 * resource base states.
 */
#include "engine/resource/QelTxtrMgr.h"

#include "engine/render/QelD3DFunc.h"
#include "engine/render/QelRender.h"

void QelTxtrMgr::ReleaseDeviceTextures() {
    QelDeviceLock device(__FILE__, __LINE__);
    QelAutoLock own(ownLock_, __FILE__, __LINE__);
    if (!QelRender::IsDefaultPoolTexture() || QelRender::IsD3DEx()) return;
    ForEachRsc([](QelRsc& rsc) { static_cast<QelBaseTxtr&>(rsc).ReleaseDeviceTexture(); });
}

void QelTxtrMgr::RestoreDeviceTextures(const std::function<void(QelBaseTxtr&)>& restore) {
    QelDeviceLock device(__FILE__, __LINE__);
    QelAutoLock own(ownLock_, __FILE__, __LINE__);
    ForEachRsc([&](QelRsc& rsc) {
        auto& texture = static_cast<QelBaseTxtr&>(rsc);
        if (texture.IsLoaded() && !texture.GetTexture()) restore(texture);
    });
}
