/*
 * Builds effect textures through the base loader with one fixed set of parameters, so a first load
 * and a device restore make the same texture.
 */
#include "engine/resource/QelFxTxtr.h"

#include "engine/resource/QelFxTxtrMgr.h"

QelTxtrParams QelFxTxtr::CreationParams() {
    QelTxtrParams p;
    p.mipLevels = 0;
    p.pool = QelTextureDefaultPool();
    p.filter = kQelFilterTriangleMirror;
    p.mipFilter = kQelFilterTriangleMirror;
    p.mayReduce = true;
    return p;
}

bool QelFxTxtr::Load(const MoString& name) {
    // Returning before AddUse leaves the use count unchanged.
    if (IsLoaded()) return false;
    AddUse();
    SetName(name);
    return LoadTexture();
}

bool QelFxTxtr::LoadTexture() {
    return CreateFromFile(QelFxTxtrMgr::GetInstance(), CreationParams(),
                                    u"[QelFxTxtr::Load] Failed CreateTextureFromFileInMemoryEx Name : %s, %x");
}
