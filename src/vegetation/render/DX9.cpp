/*
 * Holds the engine's installed service table behind one mutex and answers every render-interface
 * query from it. Install and Remove replace the whole table; each reader copies it under the lock
 * and then calls the engine's function on that copy, so the lock is never held while engine code
 * runs. A missing function pointer makes the reader return null, false or ERR_INVALIDCALL.
 */
#include "vegetation/render/DX9.h"

#include <mutex>

namespace Dendra::DX9 {

namespace {
// Read on the loader's thread as well as the main thread.
std::mutex g_cLock;
SServices g_sServices;

// Returning by value lets callers use a consistent table after the lock is released, even if
// Install or Remove runs meanwhile.
SServices Current() {
    std::lock_guard<std::mutex> lock(g_cLock);
    return g_sServices;
}
}  // namespace

void Install(const SServices& services) {
    std::lock_guard<std::mutex> lock(g_cLock);
    g_sServices = services;
}

void Remove() {
    std::lock_guard<std::mutex> lock(g_cLock);
    // A default-constructed table has every pointer null, so after Remove all readers fall back to
    // their null, false or ERR_INVALIDCALL results.
    g_sServices = SServices();
}

plat::d3d::Device* Device() {
    const SServices s = Current();
    return s.m_pfnDevice ? s.m_pfnDevice() : nullptr;
}

bool ShaderModel3() {
    const SServices s = Current();
    return s.m_pfnShaderModel3 && s.m_pfnShaderModel3();
}

bool D3D9Ex() {
    const SServices s = Current();
    return s.m_pfnD3D9Ex && s.m_pfnD3D9Ex();
}

// With nothing installed D3D9Ex() is false, so this yields the managed pool.
plat::d3d::Pool BufferPool() { return D3D9Ex() ? plat::d3d::POOL_DEFAULT : plat::d3d::POOL_MANAGED; }

plat::d3d::Result CreateTextureFromFileInMemory(const void* data, uint32_t size, uint32_t width, uint32_t height,
                                                uint32_t mipLevels, plat::d3d::Format format, plat::d3d::Pool pool,
                                                uint32_t filter, uint32_t mipFilter, uint32_t colorKey,
                                                plat::d3dx::ImageInfo* info, plat::d3d::BaseTexture** out) {
    const SServices s = Current();
    // The device comes from the same copy as the creation function, so both belong to one
    // installation.
    plat::d3d::Device* device = s.m_pfnDevice ? s.m_pfnDevice() : nullptr;
    if (!s.m_pfnCreateTextureFromFileInMemory || !device) return plat::d3d::ERR_INVALIDCALL;
    return s.m_pfnCreateTextureFromFileInMemory(device, data, size, width, height, mipLevels, format, pool, filter,
                                                 mipFilter, colorKey, info, out);
}

plat::d3d::Result FillTextureColor(plat::d3d::Texture* texture, uint32_t argb) {
    const SServices s = Current();
    if (!s.m_pfnFillTextureColor) return plat::d3d::ERR_INVALIDCALL;
    return s.m_pfnFillTextureColor(texture, argb);
}

}  // namespace Dendra::DX9
