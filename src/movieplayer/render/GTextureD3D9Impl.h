#pragma once
// Renderer textures: `GTextureD3D9Impl` turns CPU images into Direct3D textures (large
// images compressed to DXT, sizes padded to powers of two where the device wants them, the
// alpha format lowered when the device refuses it) and `GVideoTextureD3D9Impl` holds the Y,
// U, V and alpha planes of video frames. A texture may be made, filled and destroyed on any
// thread; its Direct3D objects are then released by the render thread.
#include <cstdint>

#include "movieplayer/kernel/GmvArrayStorage.h"
#include "movieplayer/render/GRenderBackend.h"

class GRendererD3DxImpl;

class GTextureD3D9Base : public GRenderTexture {
public:
    ~GTextureD3D9Base() override;
    GRenderBackend* OwnerRenderer() override;
    bool HasTexture() override { return texture_ != nullptr; }
    void AddListener(GTextureListener* listener) override;
    void RemoveListener(GTextureListener* listener) override;
    bool HasListener(const GTextureListener* listener) const;
    plat::d3d::Texture* NativeTexture() override { return texture_; }

    // Calls every listener with the event, in order (with the given renderer, or the
    // texture's own when null).
    void NotifyListeners(int event, GRenderBackend* renderer = nullptr);
    // Asks the listeners in order until one fills the texture again.
    bool AskListenersToReload();
    // The renderer lets go of the texture (renderer null from now on).
    void DetachFromRenderer() { renderer_ = nullptr; }
    bool IsLockable() const { return lockable_; }
    // For tests and the renderer's draws.
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool IsPadded() const { return padded_ != 0; }
    float UScale() const { return uScale_; }
    float VScale() const { return vScale_; }
    plat::d3d::Format D3DFormat() const { return format_; }
    size_t ListenerCount() const;
    bool ListenersInArray() const { return listenersAreArray_; }

protected:
    explicit GTextureD3D9Base(GRendererD3DxImpl* renderer) : renderer_(renderer) {}
    // Hands a Direct3D object to the renderer's deferred-release list, or releases it at
    // once without a renderer.
    void ReleaseObject(plat::d3d::Unknown* object);
    bool HasDevice() const;
    void SetSampler(int stage, int wrapMode, int sampleMode);

    bool listenersAreArray_ = false;
    void* listeners_ = nullptr;  // one listener, or a GmvArrayStorage<GTextureListener*>
    plat::d3d::Format format_ = plat::d3d::Format(0);
    bool lockable_ = false;
    GRendererD3DxImpl* renderer_;
    int width_ = 0, height_ = 0;
    int extraLevels_ = 0;
    int padded_ = 0;
    int imageWidth_ = 0, imageHeight_ = 0;
    float uScale_ = 1, vScale_ = 1;
    plat::d3d::Texture* texture_ = nullptr;
};

class GTextureD3D9Impl : public GTextureD3D9Base {
public:
    explicit GTextureD3D9Impl(GRendererD3DxImpl* renderer) : GTextureD3D9Base(renderer) {}
    ~GTextureD3D9Impl() override;
    bool CreateUpdatable(int width, int height, int imageFormat, int extraLevels) override;
    bool InitTexture(const GImageBase* image, uint32_t usage) override;
    void Update(int level, int count, const GTextureUpdateRect* rects, const GImageBase* image) override;
    bool CreateLockable(int width, int height, int imageFormat, int extraLevels) override;
    int LockLevel(int level, int count, GTexturePlane* planes, uint32_t flags) override;
    bool UnlockLevel(int level, int count, GTexturePlane* planes, uint32_t flags) override;
    bool AdoptD3DTexture(plat::d3d::Texture* texture, bool lockable) override;
    void ReleaseNative() override;
    int VideoKind() override { return Kind_Plain; }
    void BindToStage(int stage, int wrapMode, int sampleMode, int flag) override;

private:
    // CreateTexture, lowering the alpha format on refusals when `lowerAlpha`.
    plat::d3d::Result CreateWithFallback(uint32_t levels, uint32_t usage, plat::d3d::Pool pool, bool lowerAlpha);
    bool FillLevels(const GImageBase& image, plat::d3d::Format dataFormat, uint32_t levels, bool ownLevels);
    void WriteRect(uint8_t* to, int toPitch, const GImageBase& image, const GTextureUpdateRect& r, int width,
                   int height, int bytesPerPixel);
};

class GVideoTextureD3D9Impl : public GTextureD3D9Base {
public:
    explicit GVideoTextureD3D9Impl(GRendererD3DxImpl* renderer) : GTextureD3D9Base(renderer) {}
    ~GVideoTextureD3D9Impl() override;
    bool CreateUpdatable(int, int, int, int) override { return false; }
    bool InitTexture(const GImageBase*, uint32_t) override { return false; }
    void Update(int, int, const GTextureUpdateRect*, const GImageBase*) override {}
    // `planes` 1: Y, U, V and alpha; otherwise Y, U and V.
    bool CreateLockable(int width, int height, int planes, int extraLevels) override;
    int LockLevel(int level, int count, GTexturePlane* planes, uint32_t flags) override;
    bool UnlockLevel(int level, int count, GTexturePlane* planes, uint32_t flags) override;
    bool AdoptD3DTexture(plat::d3d::Texture*, bool) override { return false; }
    void ReleaseNative() override;
    int VideoKind() override { return hasAlphaPlane_ ? Kind_VideoWithAlpha : Kind_Video; }
    void BindToStage(int stage, int wrapMode, int sampleMode, int flag) override;

private:
    bool hasAlphaPlane_ = false;
    plat::d3d::Texture* uPlane_ = nullptr;
    plat::d3d::Texture* vPlane_ = nullptr;
    plat::d3d::Texture* alphaPlane_ = nullptr;
};
