/*
 * Loads a terrain texture from file with a full mip chain, box-filtered levels and no image
 * filter. It goes to system memory or the default texture pool according to a stored flag.
 * LoadTexture reuses the flag set at Load, so a device restore recreates the texture in the same
 * place. ConvertSystemtoVideo replaces a system-memory texture with a default-pool copy.
 */
#include "engine/resource/QelTerrainTxtr.h"

#include "common/log/QelLog.h"
#include "engine/render/QelD3DFunc.h"
#include "engine/resource/QelTerrainTxtrMgr.h"
#include "engine/render/QelRender.h"

using namespace plat::d3d;

QelTxtrParams QelTerrainTxtr::CreationParams(bool systemMemory) {
    QelTxtrParams p;
    p.mipLevels = 0;
    p.pool = systemMemory ? POOL_SYSTEMMEM : QelTextureDefaultPool();
    p.filter = plat::d3dx::FILTER_NONE;
    p.mipFilter = plat::d3dx::FILTER_BOX;
    p.mayReduce = true;
    return p;
}

bool QelTerrainTxtr::Load(const MoString& name) { return Load(name, false); }

bool QelTerrainTxtr::Load(const MoString& name, bool systemMemory) {
    // A second Load on a loaded texture is refused and does not overwrite the texture or count a
    // use.
    if (IsLoaded()) return false;
    AddUse();
    SetName(name);
    systemMemory_ = systemMemory;
    return LoadTexture();
}

bool QelTerrainTxtr::LoadTexture() {
    return CreateFromFile(QelTerrainTxtrMgr::GetInstance(), CreationParams(systemMemory_),
                          u"[QelTerrainTxtr::Load] Failed CreateTextureFromFileInMemoryEx Name : %s , (%d)");
}

bool QelTerrainTxtr::ConvertSystemtoVideo() {
    // Only a plain 2D texture can be cast to Texture and copied level by level.
    if (!IsLoaded() || !texture_ || !systemMemory_ || texture_->GetType() != RTYPE_TEXTURE) return false;
    auto* system = static_cast<Texture*>(texture_);
    SurfaceDesc desc{};
    if (Failed(system->GetLevelDesc(0, &desc))) return false;
    Texture* video = nullptr;
    if (Failed(QelD3DFunc::CreateTexture(QelRender::GetD3DDevice(), desc.Width, desc.Height, system->GetLevelCount(), 0,
                                         desc.Format, POOL_DEFAULT, &video)))
        return false;
    Result r;
    {
        // Only the copy runs under the device lock.
        QelDeviceLock lock(__FILE__, __LINE__);
        r = QelRender::GetD3DDevice()->UpdateTexture(system, video);
    }
    if (Failed(r)) {
        QelLogWriteError(u"QelLib::QelTerrainTxtr::ConvertSystemtoVideo", 165, u"updatetexture failed");
        // On failure the system-memory texture is kept, so the resource stays loaded and usable
        // there.
        video->Release();
        return false;
    }
    // Success frees the system copy and clears the flag, so a later restore through LoadTexture
    // loads into the default pool.
    system->Release();
    texture_ = video;
    systemMemory_ = false;
    return true;
}
