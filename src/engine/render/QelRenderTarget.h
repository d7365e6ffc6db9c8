#pragma once
// A named surface the engine draws into through viewports, one per z-order value, updated
// in ascending z-order: each active viewport with a camera runs the camera's world's update
// and render. Only targets with the present flag are presented by the render device each
// frame.
#include <cstdint>
#include <map>
#include <memory>

#include "common/string/MoString.h"
#include "engine/render/QelViewport.h"
#include "platform/render/Device.h"

class QelCamera;

class QelRenderTarget {
public:
    explicit QelRenderTarget(const MoString& name);
    // Deletes every viewport.
    virtual ~QelRenderTarget();
    QelRenderTarget(const QelRenderTarget&) = delete;
    QelRenderTarget& operator=(const QelRenderTarget&) = delete;

    // The operations in their slot order. An existing z-order answers the viewport there,
    // unchanged. The pixel form also keeps its rectangle relative to the target's size, so
    // that it scales with the target like a relative one.
    virtual QelViewport* CreateViewport(QelCamera* camera, uint16_t zOrder, int32_t x, int32_t y, int32_t width,
                                        int32_t height, bool fixed);
    virtual QelViewport* CreateViewport(QelCamera* camera, uint16_t zOrder, float left, float top, float width,
                                        float height, bool fixed);
    virtual QelViewport* GetViewport(uint16_t zOrder) const;
    virtual void DeleteViewport(uint16_t zOrder);
    virtual void DeleteViewport();
    // The per-frame pass over the viewports, in z-order: for each active one with a camera,
    // the shaders of the camera's world's queue are looked up again, the world updates (its
    // time added to the render-time counter), the viewport is bound and the world renders
    // through the camera. A window also presents (its result).
    virtual plat::d3d::Result Update();
    virtual void ReleaseSurfaces() = 0;
    virtual void Restore() = 0;

    // Every viewport recomputes its rectangle for the target's current size.
    void UpdateViewportRects();
    // Every viewport is bound again at its next use (its surfaces are new after a reset).
    void MarkViewportsChanged();
    // Viewports showing the camera show none from now on (the camera is going away).
    void ForgetCamera(const QelCamera* camera);
    size_t GetViewportCount() const { return viewports_.size(); }
    // The milliseconds the worlds' updates took in every target's pass, summed over the
    // process.
    static uint32_t GetRenderTime();

    // The surfaces the render device binds for a viewport of this target.
    virtual plat::d3d::Surface* GetColorSurface() const = 0;
    virtual plat::d3d::Surface* GetDepthSurface() const = 0;

    const MoString& GetName() const { return name_; }
    // Set by a target whose cameras see all of the zone's water (no culling of the water
    // list, every patch from its colour map in the reflection); 0 for every target made.
    uint8_t m_bAllWater = 0;
    uint32_t GetWidth() const { return width_; }
    uint32_t GetHeight() const { return height_; }
    bool IsAutoDepthStencil() const { return autoDepthStencil_; }
    bool IsPresent() const { return present_; }
    void SetPresent(bool on) { present_ = on; }

protected:
    QelViewport* InsertViewport(std::unique_ptr<QelViewport> viewport);

    MoString name_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    bool autoDepthStencil_ = true;
    bool present_ = false;
    std::map<uint16_t, std::unique_ptr<QelViewport>> viewports_;
};
