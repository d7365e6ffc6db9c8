/*
 * Builds the creation parameters shared by shader textures and loads one by name through the
 * shader manager, passing a message format for a failed load.
 */
#include "engine/render/QelShaderTxtr.h"

#include "engine/render/QelRender.h"
#include "engine/render/QelShaderMgr.h"

QelTxtrParams QelShaderTxtr::CreationParams() {
    QelTxtrParams p;
    p.mipLevels = 0;
    // The newer driver model keeps them in the default pool, made again after a reset.
    const QelRender* render = QelRender::GetInstance();
    // Without a render device instance the texture falls back to the managed pool.
    p.pool = render && render->IsWddm() ? plat::d3d::POOL_DEFAULT : plat::d3d::POOL_MANAGED;
    p.filter = plat::d3dx::FILTER_NONE;
    p.mipFilter = plat::d3dx::FILTER_BOX;
    p.mayReduce = false;
    return p;
}

bool QelShaderTxtr::Load(const MoString& name) {
    if (IsLoaded()) return false;
    SetName(name);
    return CreateFromFile(QelShaderMgr::GetInstance(), CreationParams(),
                          u"[QelShaderTxtr::Load] Failed CreateTextureFromFileInMemoryEx Name : %s , (%d)");
}
