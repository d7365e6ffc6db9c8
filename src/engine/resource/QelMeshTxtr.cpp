/*
 * Loads a mesh texture's image through the mesh-texture manager's file search and creates the
 * device texture with CreationParams. Load counts a use and calls Restore, which also rebuilds the
 * texture after a device reset. Unload gives up a use and drops the texture at the last one, while
 * Destroy drops it while any use is counted. A default-pool texture may get a system-memory copy
 * made from the same file bytes, and that copy is logged when references to it remain at release.
 * A texture set from memory is never read from a file.
 */
#include "engine/resource/QelMeshTxtr.h"

#include "common/file/MoMappedFile.h"
#include "common/log/QelLog.h"
#include "engine/render/QelD3DFunc.h"
#include "engine/resource/QelMeshTxtrMgr.h"
#include "engine/render/QelRender.h"

using namespace plat::d3d;
namespace dx = plat::d3dx;

QelTxtrParams QelMeshTxtr::CreationParams() {
    QelTxtrParams p;
    p.mipLevels = 0;
    p.pool = QelTextureDefaultPool();
    p.filter = dx::FILTER_NONE;
    p.mipFilter = dx::FILTER_BOX;
    p.mayReduce = true;
    return p;
}

QelMeshTxtr::~QelMeshTxtr() { ReleaseDynamic(u"[QelMeshTxtr::~QelMeshTxtr] TexRefCount != 0 : %s"); }

void QelMeshTxtr::ReleaseDynamic(const char16_t* who) {
    if (!dynamic_) return;
    if (dynamic_->Release() > 0) QelLogPrintf(plat::RuntimeFormat(who), GetName());
    dynamic_ = nullptr;
}

bool QelMeshTxtr::Load(const MoString& name) { return Load(name, false); }

bool QelMeshTxtr::Load(const MoString& name, bool makeDynamic) {
    // A second Load of a loaded texture returns false without counting a use; reloads go through
    // Restore.
    if (IsLoaded()) return false;
    AddUse();
    SetName(name);
    makeDynamic_ = makeDynamic;
    return Restore();
}

bool QelMeshTxtr::Restore() {
    if (inMemory_) return false;
    // A loaded texture is rebuilt only when default-pool textures are used on a device that is not
    // D3DEx, the case where a reset empties the pool; otherwise it stays as it is.
    if (IsLoaded() && !(QelRender::IsDefaultPoolTexture() && !QelRender::IsD3DEx())) return false;
    // Cleared first, so a failed read or creation leaves the texture marked unloaded with failed_
    // set.
    SetLoaded(false);
    QelMeshTxtrMgr* manager = QelMeshTxtrMgr::GetInstance();
    MoMappedFile reader;
    if (!manager || !manager->LoadFileData(reader, GetName())) {
        failed_ = true;
        return false;
    }
    // DDS files get colour key 0, so no colour keying is applied to them.
    if (QelIsDdsName(GetName())) colorKey_ = 0;
    SafeRelease(texture_);
    const QelTxtrParams p = CreationParams();
    BaseTexture* made = nullptr;
    const Result r = QelCreateTextureFromFileInMemoryEx(QelRender::GetD3DDevice(), reader.GetData(), reader.GetSize(),
                                                        dx::DEFAULT, dx::DEFAULT, p.mipLevels, FMT_UNKNOWN, p.pool,
                                                        p.filter, p.mipFilter, colorKey_, &info_, &made, p.mayReduce);
    // The file's bytes go back as soon as the texture is made or has failed.
    reader.Close();
    if (Failed(r)) {
        QelLogPrintf(u"[QelMeshTxtr::Restore] Failed CreateTextureFromFileInMemoryEx Name : %s, (%d)", GetName(),
                     int32_t(r));
        failed_ = true;
        return false;
    }
    texture_ = made;
    SetLoaded(true);
    // The dynamic copy is made only after a successful load, since ConvertToDynamicTex requires
    // IsLoaded and a texture.
    if (makeDynamic_) ConvertToDynamicTex();
    return true;
}

bool QelMeshTxtr::ConvertToDynamicTex() {
    // Refused for textures outside the default pool and for unloaded or in-memory ones, which have
    // no file to read. An existing copy counts as success.
    if (!QelRender::IsDefaultPoolTexture() || !texture_ || !IsLoaded() || inMemory_) return false;
    if (dynamic_) return true;
    if (texture_->GetType() != RTYPE_TEXTURE) return false;
    auto* texture = static_cast<Texture*>(texture_);
    SurfaceDesc desc{};
    // Level 0's size and format and the level count are reused, so the system-memory copy matches
    // the device texture.
    if (Failed(texture->GetLevelDesc(0, &desc))) return false;
    const uint32_t levels = texture->GetLevelCount();
    QelMeshTxtrMgr* manager = QelMeshTxtrMgr::GetInstance();
    MoMappedFile reader;
    if (!manager || !manager->LoadFileData(reader, GetName())) return false;
    BaseTexture* made = nullptr;
    const Result r = QelCreateTextureFromFileInMemoryEx(QelRender::GetD3DDevice(), reader.GetData(), reader.GetSize(),
                                                        desc.Width, desc.Height, levels, desc.Format, POOL_SYSTEMMEM,
                                                        dx::FILTER_NONE, dx::FILTER_BOX, colorKey_, nullptr, &made, false);
    reader.Close();
    if (Failed(r)) {
        QelLogPrintf(u"[QelMeshTxtr::ConvertToDynamicTex] Failed CreateTextureFromFileInMemoryEx Name : %s, (%d)",
                     GetName(), int32_t(r));
        return false;
    }
    // A creation that succeeded but made something other than a plain 2D texture is released and
    // refused, since dynamic_ holds a Texture.
    if (made && made->GetType() != RTYPE_TEXTURE) {
        made->Release();
        return false;
    }
    dynamic_ = static_cast<Texture*>(made);
    return true;
}

void QelMeshTxtr::Unload() {
    ReleaseDynamic(u"[QelMeshTxtr::Unload] TexRefCount != 0 : %s");
    // With uses still counted after giving one up, the texture stays: from 2 uses to 1 it is kept,
    // from 1 to 0 it is dropped. An unloaded texture is dropped without touching the count.
    if (IsLoaded() && ReleaseUse() > 0) return;
    DropTexture();
}

void QelMeshTxtr::Destroy() {
    ReleaseDynamic(u"[QelMeshTxtr::Destroy] TexRefCount != 0 : %s");
    // Drops the texture however many uses remain, but only when at least one is counted.
    if (IsLoaded() && GetUseCount() > 0) DropTexture();
}

void QelMeshTxtr::SetFromTexture(const MoString& name, Texture* texture, uint16_t width, uint16_t height,
                                 uint16_t mipLevels) {
    SetName(name);
    SafeRelease(texture_);
    texture_ = texture;
    info_.Width = width;
    info_.Height = height;
    info_.MipLevels = mipLevels;
    colorKey_ = 0;
    SetLoaded(true);
    // Marks the texture so that Restore and ConvertToDynamicTex refuse it, since no file backs it.
    inMemory_ = true;
    inMemoryMark_ = true;
}

// Regions are appended in call order, with no check for duplicates.
void QelMeshTxtr::AddRegion(uint16_t a, uint16_t b, uint16_t c, uint16_t d) { regions_.push_back({a, b, c, d}); }
