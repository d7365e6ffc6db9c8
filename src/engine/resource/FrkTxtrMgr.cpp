/*
 * Creates particle textures straight from the archives, with the fixed settings of CreationParams,
 * and hands them to the caller. The manager publishes itself as the instance GetInstance returns
 * for its lifetime, and calls ReleaseAll before withdrawing.
 */
#include "engine/resource/FrkTxtrMgr.h"

#include "common/file/MoMappedFile.h"
#include "common/log/QelLog.h"
#include "engine/core/QelSingletonPointer.h"
#include "engine/render/QelD3DFunc.h"
#include "engine/render/QelRender.h"

FrkTxtrMgr::FrkTxtrMgr() { QelSingletonPointer<FrkTxtrMgr>::Publish(this); }

FrkTxtrMgr::~FrkTxtrMgr() {
    ReleaseAll();
    QelSingletonPointer<FrkTxtrMgr>::Withdraw(this);
}

FrkTxtrMgr* FrkTxtrMgr::GetInstance() { return QelSingletonPointer<FrkTxtrMgr>::Get(); }

QelTxtrParams FrkTxtrMgr::CreationParams() {
    QelTxtrParams p;
    p.mipLevels = 0;
    // A D3DEx device takes no managed pool, so it gets the default pool.
    p.pool = QelRender::IsD3DEx() ? plat::d3d::POOL_DEFAULT : plat::d3d::POOL_MANAGED;
    p.filter = kQelFilterTriangleMirror;
    p.mipFilter = kQelFilterTriangleMirror;
    p.useColorKey = false;
    p.mayReduce = true;
    return p;
}

plat::d3d::BaseTexture* FrkTxtrMgr::LoadAndNoManaged(const MoString& name) {
    MoMappedFile reader;
    if (!LoadFileData(reader, name)) return nullptr;
    const QelTxtrParams p = CreationParams();
    plat::d3d::BaseTexture* texture = nullptr;
    plat::d3dx::ImageInfo info{};
    const plat::d3d::Result r = QelCreateTextureFromFileInMemoryEx(
        QelRender::GetD3DDevice(), reader.GetData(), reader.GetSize(), plat::d3dx::DEFAULT, plat::d3dx::DEFAULT,
        p.mipLevels, plat::d3d::FMT_UNKNOWN, p.pool, p.filter, p.mipFilter, 0, &info, &texture, p.mayReduce);
    // The mapped file is closed before the result is checked, so both the failure path and the
    // success path leave it closed.
    reader.Close();
    if (plat::d3d::Failed(r)) {
        QelLogPrintf(u"[FrkTxtrMgr::LoadAndNoManaged] Failed CreateTextureFromFileInMemoryEx Name : %s , (%d)", name,
                     int32_t(r));
        QelLogPrintf(u"%s", QelD3DFunc::ErrorName(r));
        return nullptr;
    }
    // The returned texture carries the reference its creation gave, which the caller must release.
    return texture;
}
