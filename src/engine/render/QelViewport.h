#pragma once
// One viewport of a render target: a rectangle of the target (relative to its size, and in
// pixels as the device takes it) with a clear colour, drawn while it is active. A fixed
// viewport keeps its pixel rectangle when the target is resized and clears only depth and
// stencil at the frame start. Its camera (none, or one of a world's cameras) decides which
// world draws into it.
#include <array>
#include <cstdint>

class QelCamera;
class QelRenderTarget;

class QelViewport {
public:
    // A fixed viewport's camera gets this aspect ratio.
    static constexpr float kFixedAspect = 0.6f;

    QelViewport(QelRenderTarget* target, QelCamera* camera, uint16_t zOrder, bool fixed);
    virtual ~QelViewport() = default;

    // Recomputes the pixel rectangle from the relative one and the target's size (unless
    // the viewport is fixed) and marks the viewport changed; a camera gets the target's
    // aspect ratio (the fixed one for a fixed viewport) and is marked changed.
    void UpdateRect(uint32_t targetWidth, uint32_t targetHeight);
    // The camera's part of it alone.
    void UpdateCamera(uint32_t targetWidth, uint32_t targetHeight);

    QelRenderTarget* GetTarget() const { return target_; }
    QelCamera* GetCamera() const { return camera_; }
    void SetCamera(QelCamera* camera) { camera_ = camera; }
    uint16_t GetZOrder() const { return zOrder_; }
    bool IsFixed() const { return fixed_; }
    bool IsActive() const { return active_; }
    void SetActive(bool on) { active_ = on; }
    bool IsChanged() const { return changed_; }
    void ClearChanged() { changed_ = false; }
    void MarkChanged() { changed_ = true; }
    const std::array<float, 4>& GetClearColor() const { return clearColor_; }
    void SetClearColor(float r, float g, float b, float a) { clearColor_ = {r, g, b, a}; }

    int32_t GetX() const { return x_; }
    int32_t GetY() const { return y_; }
    int32_t GetWidth() const { return width_; }
    int32_t GetHeight() const { return height_; }
    void SetPixelRect(int32_t x, int32_t y, int32_t width, int32_t height);
    void SetRelativeRect(float left, float top, float width, float height);
    float GetRelLeft() const { return relLeft_; }
    float GetRelTop() const { return relTop_; }
    float GetRelWidth() const { return relWidth_; }
    float GetRelHeight() const { return relHeight_; }

private:
    QelRenderTarget* target_;
    QelCamera* camera_;
    uint16_t zOrder_;
    std::array<float, 4> clearColor_{};
    float relLeft_ = 0.0f, relTop_ = 0.0f, relWidth_ = 0.0f, relHeight_ = 0.0f;
    int32_t x_ = 0, y_ = 0, width_ = 0, height_ = 0;
    bool changed_ = true;
    bool active_ = true;
    bool fixed_;
};
