/*
 * Builds interface textures through the base loader with one fixed set of parameters, so a first
 * load and a device restore make identical textures.
 */
#include "engine/resource/QelGuiTxtr.h"

#include "engine/resource/QelGuiTxtrMgr.h"

QelTxtrParams QelGuiTxtr::CreationParams() {
    QelTxtrParams p;
    p.mipLevels = 1;
    p.pool = QelTextureDefaultPool();
    p.filter = plat::d3dx::FILTER_NONE;
    p.mipFilter = plat::d3dx::FILTER_NONE;
    p.mayReduce = false;
    return p;
}

bool QelGuiTxtr::Load(const MoString& name) {
    // Returning before AddUse leaves the use count unchanged.
    if (IsLoaded()) return false;
    AddUse();
    SetName(name);
    return LoadTexture();
}

bool QelGuiTxtr::LoadTexture() {
    return CreateFromFile(QelGuiTxtrMgr::GetInstance(), CreationParams(),
                                    u"[QelGuiTxtr::Load] Failed CreateTextureFromFileInMemoryEx Name : %s, %x");
}
