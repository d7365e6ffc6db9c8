/*
 * Keeps one render texture, holding a reference to it and listening to it. It drops the texture
 * when the usage changes or the renderer is released. The image form builds the texture from its
 * GImage on first request and may then let the image go, keeping its size; it also drops the
 * texture on lost data once the image is gone.
 */
#include "movieplayer/load/GImageTextureHolder.h"

GImageTextureHolder::~GImageTextureHolder() { DropTexture(); }

GRect<int32_t> GImageTextureHolder::GetRect() const {
    return GRect<int32_t>{0, 0, int32_t(GetWidth()), int32_t(GetHeight())};
}

void GImageTextureHolder::HoldTexture(GRenderTexture* texture) {
    // The new texture is referenced and listened to before the old one is dropped.
    if (texture == texture_) return;
    if (texture) {
        texture->AddRef();
        texture->AddListener(this);
    }
    DropTexture();
    texture_ = texture;
}

void GImageTextureHolder::DropTexture() {
    GRenderTexture* texture = texture_;
    // The pointer is cleared before the listener is removed and the reference released, so calls
    // made from those see no texture.
    texture_ = nullptr;
    if (!texture) return;
    texture->RemoveListener(this);
    texture->Release();
}

void GImageTextureHolder::SetTextureUsage(uint32_t usage) {
    if (usage == usage_) return;
    // The next GetTexture then builds a texture with the new usage.
    DropTexture();
    usage_ = usage;
}

void GImageTextureHolder::OnTextureEvent(GRenderBackend*, int event) {
    if (event == GTextureListener::Event_RendererReleased) DropTexture();
}

// ---- The image form -------------------------------------------------------------------

GImageHolder::GImageHolder(GImage* image, uint32_t width, uint32_t height, bool dropImage)
    : image_(image), width_(width), height_(height), dropImage_(dropImage) {
    if (image_) image_->AddRef();
}

GImageHolder::GImageHolder(GRenderTexture* texture, uint32_t width, uint32_t height)
    : width_(width), height_(height) {
    HoldTexture(texture);
}

GImageHolder::~GImageHolder() {
    if (image_) image_->Release();
}

// A nonzero stored size wins, else the image's, else 0.
uint32_t GImageHolder::GetWidth() const { return width_ ? width_ : image_ ? image_->Width : 0; }

uint32_t GImageHolder::GetHeight() const { return height_ ? height_ : image_ ? image_->Height : 0; }

GRenderTexture* GImageHolder::GetTexture(GRenderBackend* renderer) {
    if (texture_) return texture_;
    if (!image_ || !renderer) return nullptr;
    // Adopt takes the new texture's first reference and HoldTexture adds the holder's. If
    // InitTexture fails, the texture is freed when made goes out of scope, and the image stays for
    // a later try.
    GCountedRef<GRenderTexture> made = GCountedRef<GRenderTexture>::Adopt(renderer->NewTexture());
    if (made && made->InitTexture(image_, GetTextureUsage())) HoldTexture(made.Get());
    if (texture_ && dropImage_) ReleaseImage();
    return texture_;
}

void GImageHolder::ReleaseImage() {
    if (!image_) return;
    // The holder is still asked for its size once the image has gone.
    if (!width_) width_ = image_->Width;
    if (!height_) height_ = image_->Height;
    image_->Release();
    image_ = nullptr;
}

bool GImageHolder::ReloadTexture(GRenderBackend*) {
    return texture_ && image_ && texture_->InitTexture(image_, GetTextureUsage());
}

void GImageHolder::SetTexture(GRenderTexture* texture) {
    if (texture == texture_) return;
    ReleaseImage();
    HoldTexture(texture);
}

void GImageHolder::OnTextureEvent(GRenderBackend* renderer, int event) {
    // Lost data can only be refilled from the image. While the image remains, the texture is kept
    // for ReloadTexture to refill.
    if (event == GTextureListener::Event_DataLost && !image_) {
        DropTexture();
        return;
    }
    GImageTextureHolder::OnTextureEvent(renderer, event);
}

// ---- The texture form -----------------------------------------------------------------

GRenderTexture* GTextureHolder::GetTexture(GRenderBackend* renderer) {
    if (texture_ || !renderer) return texture_;
    // A new texture is kept only when this holder fills it, which it cannot.
    GCountedRef<GRenderTexture> made = GCountedRef<GRenderTexture>::Adopt(renderer->NewTexture());
    if (made && ReloadTexture(renderer)) HoldTexture(made.Get());
    return texture_;
}
