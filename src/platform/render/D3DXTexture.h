#pragma once
// The helper library's texture and surface functions: textures from image files in
// memory (with resizing, format choice, mip generation and a colour key), loading surfaces
// from memory and from other surfaces (compressing to the DXT formats where the target
// asks for them), filling a texture from a callback, checked texture creation, and saving
// a surface as a JPEG file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/render/D3DXMath.h"
#include "platform/render/Device.h"
#include "platform/render/ImageCodec.h"

namespace plat::d3dx {

// Size and level arguments.
constexpr uint32_t DEFAULT = 0xFFFFFFFFu;         // round sizes up to powers of two where needed
constexpr uint32_t DEFAULT_NONPOW2 = 0xFFFFFFFEu; // keep the image's size
constexpr uint32_t FROM_FILE = 0xFFFFFFFDu;       // the file's size or level count
constexpr d3d::Format FMT_FROM_FILE = d3d::Format(0xFFFFFFFDu);

// Filter words: a filter in the low byte, then modifiers.
constexpr uint32_t FILTER_NONE = 1;
constexpr uint32_t FILTER_POINT = 2;
constexpr uint32_t FILTER_LINEAR = 3;
constexpr uint32_t FILTER_TRIANGLE = 4;
constexpr uint32_t FILTER_BOX = 5;
constexpr uint32_t FILTER_MIRROR_U = 0x10000;
constexpr uint32_t FILTER_MIRROR_V = 0x20000;
constexpr uint32_t FILTER_MIRROR_W = 0x40000;
constexpr uint32_t FILTER_MIRROR = 0x70000;
constexpr uint32_t FILTER_DITHER = 0x80000;
// The top levels of a DDS file to skip, in bits 26..30 of the filter word.
constexpr uint32_t SKIP_DDS_MIP_LEVELS(uint32_t levels, uint32_t filter) {
    return ((levels & 0x1F) << 26) | filter;
}

// Chooses what CreateTexture can make nearest to the request: sizes rounded up to powers
// of two when the device needs them and clamped to its limits, a supported format, and a
// level count within the chain. DEFAULT or 0 sizes become 256.
d3d::Result CheckTextureRequirements(d3d::Device* device, uint32_t* width, uint32_t* height, uint32_t* levels,
                                     uint32_t usage, d3d::Format* format, d3d::Pool pool);
d3d::Result CreateTexture(d3d::Device* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                          d3d::Format format, d3d::Pool pool, d3d::Texture** out);
d3d::Result CreateCubeTexture(d3d::Device* device, uint32_t edge, uint32_t levels, uint32_t usage,
                              d3d::Format format, d3d::Pool pool, d3d::CubeTexture** out);

// Textures from a file in memory. `palette` must be null. The info written describes the
// file, not the texture.
d3d::Result CreateTextureFromFileInMemoryEx(d3d::Device* device, const void* data, size_t size, uint32_t width,
                                            uint32_t height, uint32_t mipLevels, uint32_t usage,
                                            d3d::Format format, d3d::Pool pool, uint32_t filter,
                                            uint32_t mipFilter, uint32_t colorKey, ImageInfo* info,
                                            void* palette, d3d::Texture** out);
d3d::Result CreateTextureFromFileInMemory(d3d::Device* device, const void* data, size_t size, d3d::Texture** out);
d3d::Result CreateCubeTextureFromFileInMemoryEx(d3d::Device* device, const void* data, size_t size, uint32_t edge,
                                                uint32_t mipLevels, uint32_t usage, d3d::Format format,
                                                d3d::Pool pool, uint32_t filter, uint32_t mipFilter,
                                                uint32_t colorKey, ImageInfo* info, void* palette,
                                                d3d::CubeTexture** out);
d3d::Result CreateVolumeTextureFromFileInMemoryEx(d3d::Device* device, const void* data, size_t size,
                                                  uint32_t width, uint32_t height, uint32_t depth,
                                                  uint32_t mipLevels, uint32_t usage, d3d::Format format,
                                                  d3d::Pool pool, uint32_t filter, uint32_t mipFilter,
                                                  uint32_t colorKey, ImageInfo* info, void* palette,
                                                  d3d::VolumeTexture** out);

// Pixels of `sourceFormat` at `source` (rows `sourcePitch` apart; `sourceRect` gives the
// region and, through its right and bottom, the image's extent) scaled into `destRect` of
// the surface (the whole surface when null).
d3d::Result LoadSurfaceFromMemory(d3d::Surface* dest, const void* destPalette, const d3d::Rect* destRect,
                                  const void* source, d3d::Format sourceFormat, uint32_t sourcePitch,
                                  const void* sourcePalette, const d3d::Rect* sourceRect, uint32_t filter,
                                  uint32_t colorKey);
d3d::Result LoadSurfaceFromSurface(d3d::Surface* dest, const void* destPalette, const d3d::Rect* destRect,
                                   d3d::Surface* source, const void* sourcePalette, const d3d::Rect* sourceRect,
                                   uint32_t filter, uint32_t colorKey);

// Fills every texel of every level with what the callback returns for the texel's centre
// (texture coordinates 0..1); the colour is (x, y, z, w) = (red, green, blue, alpha).
using Fill2D = void (*)(Vector4* out, const Vector2* texCoord, const Vector2* texelSize, void* data);
d3d::Result FillTexture(d3d::Texture* texture, Fill2D function, void* data);

// Writes the surface (or `rect` of it) to a file; only IFF_JPG is written.
d3d::Result SaveSurfaceToFile(std::u16string_view path, ImageFileFormat format, d3d::Surface* surface,
                              const void* palette, const d3d::Rect* rect);

// Rebuilds levels 1.. of a texture from level 0 with a filter (FILTER_BOX when DEFAULT).
d3d::Result FilterTexture(d3d::BaseTexture* texture, const void* palette, uint32_t sourceLevel, uint32_t filter);

}  // namespace plat::d3dx
