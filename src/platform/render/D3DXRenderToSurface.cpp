/*
 * Binds a caller's render-target surface for one scene. BeginScene checks the surface against the
 * description, makes the depth buffer on first use, saves the device's current target, depth
 * buffer and viewport, and binds the new ones. EndScene puts the saved ones back and may rebuild
 * the lower levels of the surface's texture. inScene_ enforces the Begin/End pairing, and both the
 * destructor and OnLostDevice close an open scene first.
 */
#include "platform/render/D3DXRenderToSurface.h"

#include "platform/render/D3DXTexture.h"

namespace plat::d3dx {

using namespace plat::d3d;

// The helper holds a reference on the device for its whole life; the destructor releases it last.
RenderToSurface::RenderToSurface(Device* device, const RenderToSurfaceDesc& desc) : device_(device), desc_(desc) {
    device_->AddRef();
}

RenderToSurface::~RenderToSurface() {
    // Closing an open scene here restores the saved target, depth buffer and viewport while the
    // device reference is still held.
    if (inScene_) EndScene(FILTER_NONE);
    SafeRelease(depth_);
    device_->Release();
}

Result RenderToSurface::GetDesc(RenderToSurfaceDesc* out) {
    if (!out) return ERR_INVALIDCALL;
    *out = desc_;
    return OK;
}

Result RenderToSurface::BeginScene(Surface* surface, const Viewport* viewport) {
    if (!surface || inScene_ || surface->Width() != desc_.Width || surface->Height() != desc_.Height ||
        surface->GetFormat() != desc_.Format || !(surface->GetUsage() & USAGE_RENDERTARGET))
        return ERR_INVALIDCALL;
    // The depth buffer is made lazily, so after OnLostDevice has dropped it the next scene
    // rebuilds it at the described size and format.
    if (desc_.DepthStencil && !depth_) {
        const Result r = device_->CreateDepthStencilSurface(desc_.Width, desc_.Height, desc_.DepthStencilFormat,
                                                            MULTISAMPLE_NONE, 0, true, &depth_, nullptr);
        if (Failed(r)) return r;
    }
    // The saved target and depth buffer stay referenced until EndScene, or a failed bind below,
    // releases them.
    device_->GetRenderTarget(0, &savedTarget_);
    device_->GetDepthStencilSurface(&savedDepth_);
    device_->GetViewport(&savedViewport_);
    Result r = device_->SetRenderTarget(0, surface);
    if (Succeeded(r)) r = device_->SetDepthStencilSurface(desc_.DepthStencil ? depth_ : nullptr);
    if (Succeeded(r) && viewport) r = device_->SetViewport(viewport);
    if (Succeeded(r)) r = device_->BeginScene();
    // Any failed step undoes every bind and drops the saved references, leaving inScene_ false so
    // a later EndScene is refused.
    if (Failed(r)) {
        if (savedTarget_) device_->SetRenderTarget(0, savedTarget_);
        device_->SetDepthStencilSurface(savedDepth_);
        device_->SetViewport(&savedViewport_);
        SafeRelease(savedTarget_);
        SafeRelease(savedDepth_);
        return r;
    }
    // The target keeps a reference until EndScene, which still needs its container for the mip
    // rebuild.
    surface->AddRef();
    target_ = surface;
    inScene_ = true;
    return OK;
}

Result RenderToSurface::EndScene(uint32_t mipFilter) {
    if (!inScene_) return ERR_INVALIDCALL;
    // Cleared first so the scene counts as closed even when the device's EndScene fails; the
    // restore below runs either way.
    inScene_ = false;
    Result r = device_->EndScene();
    if (savedTarget_) device_->SetRenderTarget(0, savedTarget_);
    device_->SetDepthStencilSurface(savedDepth_);
    device_->SetViewport(&savedViewport_);
    SafeRelease(savedTarget_);
    SafeRelease(savedDepth_);
    // Mips are rebuilt from level 0 only when the scene ended cleanly and the surface belongs to a
    // texture with more than one level; a surface without a container is skipped.
    if (Succeeded(r) && mipFilter != FILTER_NONE)
        if (auto* texture = dynamic_cast<BaseTexture*>(target_->Container()))
            if (texture->GetLevelCount() > 1) r = FilterTexture(texture, nullptr, 0, mipFilter);
    SafeRelease(target_);
    return r;
}

Result RenderToSurface::OnLostDevice() {
    if (inScene_) EndScene(FILTER_NONE);
    SafeRelease(depth_);
    return OK;
}

Result RenderToSurface::OnResetDevice() { return OK; }

Result CreateRenderToSurface(Device* device, uint32_t width, uint32_t height, Format format, bool depthStencil,
                             Format depthStencilFormat, RenderToSurface** out) {
    if (!device || !out || width == 0 || height == 0) return ERR_INVALIDCALL;
    // The depth format is checked only when a depth buffer is asked for.
    if (Failed(device->CheckFormat(USAGE_RENDERTARGET, RTYPE_SURFACE, format)) ||
        (depthStencil && Failed(device->CheckFormat(USAGE_DEPTHSTENCIL, RTYPE_SURFACE, depthStencilFormat))))
        return ERR_INVALIDCALL;
    *out = new RenderToSurface(device, RenderToSurfaceDesc{width, height, format, depthStencil, depthStencilFormat});
    return OK;
}

}  // namespace plat::d3dx
