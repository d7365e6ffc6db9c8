/*
 * A view of part of another image, counted as an image of its own. The view holds a reference to
 * its base for its whole life, and every texture request goes through to that base.
 */
#include "movieplayer/text/GmvImageInfoView.h"

GmvImageInfoView::GmvImageInfoView(GImageTextureHolder* base, const GRect<int32_t>& rect) : base_(base), rect_(rect) {
    if (base_) base_->AddRef();
}

GmvImageInfoView::~GmvImageInfoView() {
    if (base_) base_->Release();
}

GmvImageInfoView* GmvImageInfoView::CreateView(GImageTextureHolder* image, const GRect<int32_t>& rect) {
    if (!image) return nullptr;
    GRect<int32_t> r = rect;
    // The outer view's rectangle is in its own base's pixels, so the new rectangle is moved by the
    // outer view's left-top corner.
    if (image->GetKind() == Kind_View) {
        const GRect<int32_t> outer = image->GetRect();
        r = GRect<int32_t>{rect.left + outer.left, rect.top + outer.top, rect.right + outer.left, rect.bottom + outer.top};
    }
    return new GmvImageInfoView(image, r);
}

GRenderTexture* GmvImageInfoView::GetTexture(GRenderBackend* renderer) {
    return base_ ? base_->GetTexture(renderer) : nullptr;
}

bool GmvImageInfoView::ReloadTexture(GRenderBackend* renderer) { return base_ && base_->ReloadTexture(renderer); }
