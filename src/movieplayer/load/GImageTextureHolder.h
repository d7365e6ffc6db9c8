#pragma once
// How a bitmap reaches the renderer: a holder of a CPU image (`GImage`), of a renderer
// texture, or of both, which makes the texture from the image when the renderer first asks
// for it. Every holder carries the texture usage word (1 at first) with which its texture is
// filled, and listens to its texture: a renderer that lets the texture go, or loses its
// contents, tells the holder. Holders are shared between the loader threads that make them
// and the render thread that draws them.
#include <cstdint>

#include "movieplayer/image/GImage.h"
#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/render/GRenderBackend.h"

class GImageTextureHolder : public GRefCountImpl, public GTextureListener {
public:
    enum Kind : uint32_t { Kind_Image = 0, Kind_Texture = 2 };

    // Leaves its texture's listeners and lets the texture go.
    ~GImageTextureHolder() override;

    virtual uint32_t GetWidth() const = 0;
    virtual uint32_t GetHeight() const = 0;
    // The texture for `renderer` (no reference added), made now when the holder can make
    // one; null when it cannot.
    virtual GRenderTexture* GetTexture(GRenderBackend* renderer) = 0;
    // (0, 0, width, height).
    virtual GRect<int32_t> GetRect() const;
    virtual uint32_t GetKind() const = 0;

    uint32_t GetTextureUsage() const { return usage_; }
    // Another usage drops the texture, so that the next one is made with the new usage.
    void SetTextureUsage(uint32_t usage);
    // The texture held now (no reference added), or null.
    GRenderTexture* PeekTexture() const { return texture_; }

    // The renderer released the texture (event 2): the holder forgets it.
    void OnTextureEvent(GRenderBackend* renderer, int event) override;

protected:
    // Takes a reference to the texture and listens to it (null: none).
    void HoldTexture(GRenderTexture* texture);
    void DropTexture();

    GRenderTexture* texture_ = nullptr;

private:
    uint32_t usage_ = 1;
};

// The image form: a CPU image (or none), a texture once made, the size the image is shown
// at (0 = the image's own), and whether the image goes once its texture is made.
class GImageHolder : public GImageTextureHolder {
public:
    // Takes a reference to the image.
    GImageHolder(GImage* image, bool dropImage) : GImageHolder(image, 0, 0, dropImage) {}
    GImageHolder(GImage* image, uint32_t width, uint32_t height, bool dropImage);
    // Over a texture made already; no image.
    GImageHolder(GRenderTexture* texture, uint32_t width, uint32_t height);
    ~GImageHolder() override;

    uint32_t GetWidth() const override;
    uint32_t GetHeight() const override;
    uint32_t GetKind() const override { return Kind_Image; }
    GRenderTexture* GetTexture(GRenderBackend* renderer) override;
    // Another texture takes the place of the image and of the texture held (the game's
    // render-to-texture windows); the same texture again changes nothing.
    void SetTexture(GRenderTexture* texture);

    // The texture's contents were lost (event 1): without an image to fill it again the
    // texture goes too.
    void OnTextureEvent(GRenderBackend* renderer, int event) override;
    // Fills the texture from the image with the holder's usage.
    bool ReloadTexture(GRenderBackend* renderer) override;

    GImage* GetImage() const { return image_; }
    bool DropsImage() const { return dropImage_; }

private:
    // Lets the image go, keeping its size.
    void ReleaseImage();

    GImage* image_ = nullptr;
    uint32_t width_;
    uint32_t height_;
    bool dropImage_ = false;
};

// The texture form: a texture whose size its owner knows. It cannot fill a texture again.
class GTextureHolder : public GImageTextureHolder {
public:
    explicit GTextureHolder(GRenderTexture* texture) { HoldTexture(texture); }
    uint32_t GetKind() const override { return Kind_Texture; }
    GRenderTexture* GetTexture(GRenderBackend* renderer) override;
    bool ReloadTexture(GRenderBackend*) override { return false; }
};
