/*
 * Keeps a viewport's pixel rectangle and its camera's aspect in step with the target's size.
 * SetPixelRect marks the viewport changed, but SetRelativeRect does not, so a new relative
 * rectangle shows only after the next UpdateRect.
 */
#include "engine/render/QelViewport.h"

#include "engine/camera/QelCamera.h"

QelViewport::QelViewport(QelRenderTarget* target, QelCamera* camera, uint16_t zOrder, bool fixed)
    : target_(target), camera_(camera), zOrder_(zOrder), fixed_(fixed) {}

void QelViewport::UpdateRect(uint32_t targetWidth, uint32_t targetHeight) {
    if (!fixed_) {
        // The cast truncates: a left of 0.25 on a 1366-pixel target gives 341.5, which is stored
        // as 341.
        x_ = int32_t(relLeft_ * float(targetWidth));
        y_ = int32_t(relTop_ * float(targetHeight));
        width_ = int32_t(relWidth_ * float(targetWidth));
        height_ = int32_t(relHeight_ * float(targetHeight));
    }
    changed_ = true;
    UpdateCamera(targetWidth, targetHeight);
}

void QelViewport::UpdateCamera(uint32_t targetWidth, uint32_t targetHeight) {
    if (!camera_) return;
    camera_->MarkViewDirty();
    if (fixed_)
        camera_->SetAspect(kFixedAspect);
    else if (targetHeight > 0)
        camera_->SetAspect(float(targetWidth) / float(targetHeight));
}

void QelViewport::SetPixelRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    x_ = x;
    y_ = y;
    width_ = width;
    height_ = height;
    changed_ = true;
}

void QelViewport::SetRelativeRect(float left, float top, float width, float height) {
    relLeft_ = left;
    relTop_ = top;
    relWidth_ = width;
    relHeight_ = height;
}
