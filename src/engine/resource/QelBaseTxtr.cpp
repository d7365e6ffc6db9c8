/*
 * Holds the Direct3D texture behind each texture resource and counts live resources in a
 * process-wide atomic. CreateFromFile creates the texture through a manager's file reader. Unload
 * drops it when the last user leaves, and Destroy drops it whatever the user count.
 * ReleaseDeviceTexture frees only the device object and keeps the loaded flag, so CreateFromFile
 * can later recreate a default-pool texture.
 */
#include "engine/resource/QelBaseTxtr.h"

#include <atomic>

#include "common/file/MoMappedFile.h"
#include "common/log/QelLog.h"
#include "engine/render/QelD3DFunc.h"
#include "engine/resource/QelRscMgr.h"
#include "engine/render/QelRender.h"

namespace {

std::atomic<int32_t> g_liveTextures{0};

}  // namespace

plat::d3d::Pool QelTextureDefaultPool() {
    return QelRender::IsDefaultPoolTexture() ? plat::d3d::POOL_DEFAULT : plat::d3d::POOL_MANAGED;
}

bool QelIsDdsName(const MoString& name) {
    // Example: "rock.DDS" ends in "DDS", which lowers to "dds", so it matches; a name shorter than
    // three characters never matches.
    return name.size() >= 3 && ToLowerString(name.substr(name.size() - 3)) == u"dds";
}

QelBaseTxtr::QelBaseTxtr() { g_liveTextures.fetch_add(1); }

QelBaseTxtr::~QelBaseTxtr() {
    // A nonzero count from Release means another holder still references the texture; this is
    // logged, and the texture is not forced free.
    if (texture_ && texture_->Release() != 0)
        QelLogPrintf(u"[QelBaseTxtr::~QelBaseTxtr] TexRefCount != 0 : %s", GetName());
    texture_ = nullptr;
    g_liveTextures.fetch_sub(1);
}

int32_t QelBaseTxtr::GetLiveCount() { return g_liveTextures.load(); }

void QelBaseTxtr::DropTexture() {
    plat::d3d::SafeRelease(texture_);
    SetUseCount(0);
    SetLoaded(false);
    failed_ = false;
}

void QelBaseTxtr::Unload() {
    if (!IsLoaded()) return;
    if (ReleaseUse() < 1) DropTexture();
}

void QelBaseTxtr::Destroy() {
    if (IsLoaded() && GetUseCount() > 0) DropTexture();
}

void QelBaseTxtr::ReleaseDeviceTexture() { plat::d3d::SafeRelease(texture_); }

bool QelBaseTxtr::CreateFromFile(QelRscMgr* manager, const QelTxtrParams& params, const char16_t* failureFormat) {
    // A default-pool texture on a non-D3DEx device loses its contents on a reset, so a loaded one
    // may be created again; any other loaded texture returns false.
    const bool restoring = IsLoaded() && QelRender::IsDefaultPoolTexture() && !QelRender::IsD3DEx();
    if (IsLoaded() && !restoring) return false;
    MoMappedFile reader;
    if (!manager || !manager->LoadFileData(reader, GetName())) {
        reader.Close();
        failed_ = true;
        return false;
    }
    if (QelIsDdsName(GetName())) colorKey_ = 0;
    // The old texture is released first, because the restoring path may still hold one.
    plat::d3d::SafeRelease(texture_);
    plat::d3d::BaseTexture* made = nullptr;
    const plat::d3d::Result r = QelCreateTextureFromFileInMemoryEx(
        QelRender::GetD3DDevice(), reader.GetData(), reader.GetSize(), plat::d3dx::DEFAULT, plat::d3dx::DEFAULT,
        params.mipLevels, plat::d3d::FMT_UNKNOWN, params.pool, params.filter, params.mipFilter,
        params.useColorKey ? colorKey_ : 0, &info_, &made, params.mayReduce);
    reader.Close();
    if (plat::d3d::Failed(r)) {
        // Kept to the 256 characters the line was always formatted into.
        MoString line = FormatString(plat::RuntimeFormat(failureFormat), GetName(), int32_t(r));
        if (line.size() > 255) line.resize(255);
        QelLogPrintf(u"%s", line);
        QelLogPrintf(u"%s", QelD3DFunc::ErrorName(r));
        failed_ = true;
        return false;
    }
    texture_ = made;
    SetLoaded(true);
    return true;
}
