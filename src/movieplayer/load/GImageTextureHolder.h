#pragma once
// How a bitmap reaches the renderer: a holder of a CPU image (`GImage`), from which the
// renderer's texture is made when it first asks for one. Every holder carries the texture
// usage word (1 at first) with which its texture is filled. Holders are shared between the
// loader threads that make them and the render thread that draws them.
#include <cstdint>

#include "movieplayer/image/GImage.h"
#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/kernel/GRefCount.h"

class GImageTextureHolder : public GRefCountImpl {
public:
    enum Kind : uint32_t { Kind_Image = 0, Kind_Texture = 2 };

    ~GImageTextureHolder() override;

    virtual uint32_t GetWidth() const = 0;
    virtual uint32_t GetHeight() const = 0;
    // (0, 0, width, height).
    virtual GRect<int32_t> GetRect() const;
    virtual uint32_t GetKind() const = 0;

    uint32_t GetTextureUsage() const { return usage_; }
    // A holder makes its next texture with the new usage.
    void SetTextureUsage(uint32_t usage) { usage_ = usage; }

private:
    uint32_t usage_ = 1;
};

// The image form: a CPU image (or none) with the size it is shown at (0 = the image's own),
// and whether the image goes once a texture has been made from it.
class GImageHolder : public GImageTextureHolder {
public:
    // Takes a reference to the image.
    GImageHolder(GImage* image, bool dropImage) : GImageHolder(image, 0, 0, dropImage) {}
    GImageHolder(GImage* image, uint32_t width, uint32_t height, bool dropImage);
    ~GImageHolder() override;

    uint32_t GetWidth() const override;
    uint32_t GetHeight() const override;
    uint32_t GetKind() const override { return Kind_Image; }

    GImage* GetImage() const { return image_; }
    bool DropsImage() const { return dropImage_; }

private:
    GImage* image_;
    uint32_t width_;
    uint32_t height_;
    bool dropImage_;
};
