#include "movieplayer/load/GImageTextureHolder.h"

GImageTextureHolder::~GImageTextureHolder() = default;

GRect<int32_t> GImageTextureHolder::GetRect() const {
    return GRect<int32_t>{0, 0, int32_t(GetWidth()), int32_t(GetHeight())};
}

GImageHolder::GImageHolder(GImage* image, uint32_t width, uint32_t height, bool dropImage)
    : image_(image), width_(width), height_(height), dropImage_(dropImage) {
    if (image_) image_->AddRef();
}

GImageHolder::~GImageHolder() {
    if (image_) image_->Release();
}

uint32_t GImageHolder::GetWidth() const { return width_ ? width_ : image_ ? image_->Width : 0; }

uint32_t GImageHolder::GetHeight() const { return height_ ? height_ : image_ ? image_->Height : 0; }
