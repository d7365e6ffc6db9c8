#pragma once
// Drawing into a surface: the helper binds the surface (and a depth buffer of its own when
// asked for one) for one scene and puts the previous target, depth buffer and viewport
// back afterwards.
#include <cstdint>

#include "platform/render/Device.h"

namespace plat::d3dx {

struct RenderToSurfaceDesc {
    uint32_t Width;
    uint32_t Height;
    d3d::Format Format;
    bool DepthStencil;
    d3d::Format DepthStencilFormat;
};

class RenderToSurface : public d3d::Unknown {
public:
    d3d::Result GetDesc(RenderToSurfaceDesc* out);
    // The surface must be a render target of the helper's size and format.
    d3d::Result BeginScene(d3d::Surface* surface, const d3d::Viewport* viewport);
    // Rebuilds the lower levels of the surface's texture with the filter unless it is
    // FILTER_NONE.
    d3d::Result EndScene(uint32_t mipFilter);
    // The depth buffer is a default-pool resource: it goes before a reset and comes back
    // at the next scene.
    d3d::Result OnLostDevice();
    d3d::Result OnResetDevice();

private:
    friend d3d::Result CreateRenderToSurface(d3d::Device*, uint32_t, uint32_t, d3d::Format, bool, d3d::Format,
                                             RenderToSurface**);
    RenderToSurface(d3d::Device* device, const RenderToSurfaceDesc& desc);
    ~RenderToSurface() override;
    d3d::Device* device_;
    RenderToSurfaceDesc desc_;
    d3d::Surface* depth_ = nullptr;
    d3d::Surface* target_ = nullptr;
    d3d::Surface* savedTarget_ = nullptr;
    d3d::Surface* savedDepth_ = nullptr;
    d3d::Viewport savedViewport_{};
    bool inScene_ = false;
};

d3d::Result CreateRenderToSurface(d3d::Device* device, uint32_t width, uint32_t height, d3d::Format format,
                                  bool depthStencil, d3d::Format depthStencilFormat, RenderToSurface** out);

}  // namespace plat::d3dx
