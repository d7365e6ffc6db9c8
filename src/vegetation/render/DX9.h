#pragma once
// What the render interface reads of the engine's render device. The engine installs these
// readers when its render device is made and removes them when it goes; tests install
// readers of a recording device. The library reads nothing else of the engine, so the two
// libraries do not depend on each other.
#include <cstdint>

#include "platform/render/Device.h"
#include "platform/render/ImageCodec.h"

namespace Dendra::DX9 {

// The engine's texture creation from a file in memory (it takes the render lock itself).
using CreateTextureFromFileInMemoryFn = plat::d3d::Result (*)(
    plat::d3d::Device* device, const void* data, uint32_t size, uint32_t width, uint32_t height, uint32_t mipLevels,
    plat::d3d::Format format, plat::d3d::Pool pool, uint32_t filter, uint32_t mipFilter, uint32_t colorKey,
    plat::d3dx::ImageInfo* info, plat::d3d::BaseTexture** out);
// Fills every texel of every level with one ARGB colour, under the render lock.
using FillTextureColorFn = plat::d3d::Result (*)(plat::d3d::Texture* texture, uint32_t argb);

struct SServices {
    // The published device (null before it is made); readers take no reference.
    plat::d3d::Device* (*m_pfnDevice)() = nullptr;
    // The device loads the "_v3" shaders when set, else the "_v2" ones.
    bool (*m_pfnShaderModel3)() = nullptr;
    // Buffers and textures go to the default pool on such a device, else to the managed pool.
    bool (*m_pfnD3D9Ex)() = nullptr;
    CreateTextureFromFileInMemoryFn m_pfnCreateTextureFromFileInMemory = nullptr;
    FillTextureColorFn m_pfnFillTextureColor = nullptr;
};

void Install(const SServices& services);
void Remove();

// Null, false and ERR_INVALIDCALL while nothing is installed.
plat::d3d::Device* Device();
bool ShaderModel3();
bool D3D9Ex();
// The pool of every buffer and texture the render interface creates.
plat::d3d::Pool BufferPool();
plat::d3d::Result CreateTextureFromFileInMemory(const void* data, uint32_t size, uint32_t width, uint32_t height,
                                                uint32_t mipLevels, plat::d3d::Format format, plat::d3d::Pool pool,
                                                uint32_t filter, uint32_t mipFilter, uint32_t colorKey,
                                                plat::d3dx::ImageInfo* info, plat::d3d::BaseTexture** out);
plat::d3d::Result FillTextureColor(plat::d3d::Texture* texture, uint32_t argb);

}  // namespace Dendra::DX9
