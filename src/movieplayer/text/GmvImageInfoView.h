#pragma once
// A rectangle of another image (pixels), as an image of its own: the pieces of one bitmap
// that texts show as separate images. Drawing asks the base image for the texture; the
// rectangle says which part of it is meant.
#include <cstdint>

#include "movieplayer/load/GImageTextureHolder.h"

class GmvImageInfoView : public GImageTextureHolder {
public:
    static constexpr uint32_t Kind_View = 1;

    // Takes a reference to the base image; the rectangle is left, top, right, bottom.
    GmvImageInfoView(GImageTextureHolder* base, const GRect<int32_t>& rect);
    ~GmvImageInfoView() override;

    // A view of `image` (one reference for the caller): of a view, a view of that view whose
    // rectangle is moved by the outer view's corner. Null without an image.
    static GmvImageInfoView* CreateView(GImageTextureHolder* image, const GRect<int32_t>& rect);

    uint32_t GetWidth() const override { return uint32_t(rect_.right - rect_.left); }
    uint32_t GetHeight() const override { return uint32_t(rect_.bottom - rect_.top); }
    // The base image's texture, made by the base when needed.
    GRenderTexture* GetTexture(GRenderBackend* renderer) override;
    GRect<int32_t> GetRect() const override { return rect_; }
    uint32_t GetKind() const override { return Kind_View; }
    bool ReloadTexture(GRenderBackend* renderer) override;
    GImageTextureHolder* GetBaseImage() const { return base_; }

private:
    GImageTextureHolder* base_;  // counted
    GRect<int32_t> rect_;
};
