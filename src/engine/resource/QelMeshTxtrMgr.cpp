/*
 * Loads mesh textures through the base manager's load shape, and creates one only when the archive
 * index holds its name. Beside the map it keeps a name-to-image-information table under its own
 * lock. Loads and textures added with AddTexture both record into that table. A device reset
 * releases the device textures and rebuilds each one with Restore.
 */
#include "engine/resource/QelMeshTxtrMgr.h"

#include <new>

#include "common/log/QelLog.h"
#include "common/memory/TracedAlloc.h"
#include "engine/core/QelSingletonPointer.h"

QelMeshTxtrMgr::QelMeshTxtrMgr() { QelSingletonPointer<QelMeshTxtrMgr>::Publish(this); }

QelMeshTxtrMgr::~QelMeshTxtrMgr() {
    ReleaseAll();
    QelSingletonPointer<QelMeshTxtrMgr>::Withdraw(this);
}

QelMeshTxtrMgr* QelMeshTxtrMgr::GetInstance() { return QelSingletonPointer<QelMeshTxtrMgr>::Get(); }

void QelMeshTxtrMgr::RecordInfo(const QelMeshTxtr& texture, bool replace) {
    QelAutoLock own(OwnLock(), __FILE__, __LINE__);
    // A fresh load overwrites the recorded information; a texture found already loaded only fills
    // a name not yet recorded.
    if (replace)
        info_[texture.GetName()] = texture.GetImageInfo();
    else
        info_.try_emplace(texture.GetName(), texture.GetImageInfo());
}

QelRscHandle<QelMeshTxtr> QelMeshTxtrMgr::LoadTxtr(const MoString& name, bool makeDynamic) {
    QelLoadShape<QelMeshTxtr> shape;
    shape.onFound = [&](QelMeshTxtr& found) {
        found.Touch();
        // A found texture that still has its device texture just counts a use; one that has lost
        // it loads again and its information replaces the old record.
        if (found.GetTexture() && found.IsLoaded()) {
            RecordInfo(found, false);
            found.AddUse();
        } else {
            found.Load(name, makeDynamic);
            RecordInfo(found, true);
        }
    };
    // Asks the archive index only, so a name held only in disk folders creates nothing here, even
    // when the disk fallback is on.
    shape.mayCreate = [&] { return FileExists(name); };
    shape.create = []() -> QelMeshTxtr* {
        try {
            return new (__FILE__, __LINE__) QelMeshTxtr;
        } catch (const std::bad_alloc&) {
            QelLogWriteError(u"QelLib::QelMeshTxtrMgr::Load", 71, u"QelMeshTxtr alloc fail");
            return nullptr;
        }
    };
    shape.load = [&](QelMeshTxtr& fresh) { return fresh.Load(name, makeDynamic); };
    shape.beforeAdd = [&](QelMeshTxtr& fresh) { RecordInfo(fresh, true); };
    return LoadStandard(name, shape);
}

QelRscHandle<QelMeshTxtr> QelMeshTxtrMgr::AddTexture(QelMeshTxtr* texture) {
    if (!texture) return {};
    texture->SetManager(this);
    bool lost = false;
    QelRscHandle<QelMeshTxtr> handle = AddOrFind(texture, lost);
    // Information is recorded only when this texture joined the map; when lost is set the handle
    // holds the texture already mapped under that name.
    if (!lost && handle) RecordInfo(*handle.GetPtr(), false);
    return handle;
}

bool QelMeshTxtrMgr::GetTextureInfo(const MoString& name, plat::d3dx::ImageInfo* out) {
    QelAutoLock own(OwnLock(), __FILE__, __LINE__);
    const auto it = info_.find(name);
    if (it == info_.end()) return false;
    if (out) *out = it->second;
    return true;
}

void QelMeshTxtrMgr::ReleaseAll() {
    QelTxtrMgr::ReleaseAll();
    QelAutoLock own(OwnLock(), __FILE__, __LINE__);
    info_.clear();
}

void QelMeshTxtrMgr::ReleaseDeviceObjects() { ReleaseDeviceTextures(); }

void QelMeshTxtrMgr::RestoreDeviceObjects() {
    RestoreDeviceTextures([](QelBaseTxtr& t) { static_cast<QelMeshTxtr&>(t).Restore(); });
}
