#pragma once
// The base of every texture resource: the Direct3D texture made from an image file in the
// archives, the file's image information, the colour key and the failed flag. Its use
// count counts the users of the loaded texture; the texture goes when the last one unloads,
// while the resource itself stays in its manager's map until the idle pass.
//
// A process-wide counter tells how many texture resources are alive.
#include <cstdint>

#include "engine/resource/QelRsc.h"
#include "platform/render/D3DXTexture.h"
#include "platform/render/Device.h"

class QelRscMgr;
class MoMappedFile;

// How a kind creates its textures (QelCreateTextureFromFileInMemoryEx); width, height and
// format always come from the file.
struct QelTxtrParams {
    uint32_t mipLevels = 0;  // 0: the full chain
    plat::d3d::Pool pool = plat::d3d::POOL_MANAGED;
    uint32_t filter = 0;
    uint32_t mipFilter = 0;
    bool useColorKey = true;  // else colour key 0
    bool mayReduce = true;    // the texture-quality option may drop the top level
};

// Triangle filtering with mirrored edges.
constexpr uint32_t kQelFilterTriangleMirror = plat::d3dx::FILTER_TRIANGLE | plat::d3dx::FILTER_MIRROR;
static_assert(kQelFilterTriangleMirror == 0x70004);

// The pool of effect, terrain and interface textures: the default pool while the render
// device keeps textures there, else the managed one.
plat::d3d::Pool QelTextureDefaultPool();

class QelBaseTxtr : public QelRsc {
public:
    QelBaseTxtr();
    // Releases the texture; references still held elsewhere are logged.
    ~QelBaseTxtr() override;

    // One user fewer; the last takes the texture with it (the resource stays).
    void Unload() override;
    // The last operation: when loaded with users, the texture goes whatever their number.
    virtual void Destroy();

    plat::d3d::BaseTexture* GetTexture() const { return texture_; }
    const plat::d3dx::ImageInfo& GetImageInfo() const { return info_; }
    uint32_t GetColorKey() const { return colorKey_; }
    void SetColorKey(uint32_t key) { colorKey_ = key; }
    bool HasFailed() const { return failed_; }
    bool IsInMemory() const { return inMemory_; }
    // Gives up the Direct3D texture and nothing else (a device loss: the loaded flag stays).
    void ReleaseDeviceTexture();

    static int32_t GetLiveCount();

protected:
    // The loader the kinds share: read the file through `manager`, create the texture with
    // `params` and log a failure with `failureFormat` (name, result). Runs only when the
    // texture is not loaded, or is loaded in a default pool that a reset empties.
    bool CreateFromFile(QelRscMgr* manager, const QelTxtrParams& params, const char16_t* failureFormat);
    // Releases the texture and clears the loaded state.
    void DropTexture();

    plat::d3d::BaseTexture* texture_ = nullptr;
    plat::d3dx::ImageInfo info_{};
    uint32_t colorKey_ = 0;
    bool failed_ = false;
    bool inMemory_ = false;
    bool inMemoryMark_ = false;
};

// "dds" in any case ends the name: such textures take no colour key.
bool QelIsDdsName(const MoString& name);
