/*
 * Creates and frees one shadow render target and its level-0 surface through the render device.
 * Create releases any pair it already holds first, so calling it again replaces the old target. A
 * failed creation leaves the texture pointer null, which the manager checks to try again.
 */
#include "engine/resource/QelShadowTxtr.h"

#include "common/log/QelLog.h"
#include "engine/render/QelD3DFunc.h"
#include "engine/render/QelRender.h"

using namespace plat::d3d;

QelShadowTxtr::~QelShadowTxtr() { Release(); }

void QelShadowTxtr::Create(uint32_t key) {
    Release();
    Device* device = QelRender::GetD3DDevice();
    // Without a device the call counts as an invalid call, so the same log line reports both
    // cases.
    const Result made = device ? QelD3DFunc::CreateTexture(device, kSize, kSize, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8,
                                                           POOL_DEFAULT, &texture_)
                               : ERR_INVALIDCALL;
    if (Failed(made)) {
        texture_ = nullptr;
        QelLogPrintf(u"%d key Shadow Texture Create Faield (%d)", int32_t(key), int32_t(made));
        return;
    }
    const Result surface = texture_->GetSurfaceLevel(0, &surface_);
    if (Failed(surface)) {
        surface_ = nullptr;
        QelLogPrintf(u"%d key Shadow Texture Surface Create Faield (%d)", int32_t(key), int32_t(surface));
    }
}

void QelShadowTxtr::Release() {
    SafeRelease(surface_);
    SafeRelease(texture_);
}
