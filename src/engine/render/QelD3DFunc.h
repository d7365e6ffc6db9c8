#pragma once
// Direct3D helpers shared by the texture managers and the game: the system-version check
// behind the newer device flavour, the address space left to the process and its tiers,
// texture creation from a file in memory with a fast path that copies DDS levels itself,
// filling a texture with one colour, and the DDS reader for interface images.
//
// Creation calls run under the render device's lock (QelD3DFunc::SetDeviceLock), because
// the background loaders create textures too.
//
// The render device hands its lock and its newer-driver flag here when it is made.
#include <cstdint>
#include <optional>
#include <vector>

#include "common/thread/QelAutoLock.h"
#include "platform/render/D3DXTexture.h"
#include "platform/render/Device.h"

class QelThreadLock;

// The interface image description the DDS reader fills: the movie player's image formats.
struct QelDdsImage {
    enum Format : int32_t { kNone = 0, kRgba32 = 1, kRgb24 = 2, kAlpha8 = 9, kDxt1 = 10, kDxt3 = 11, kDxt5 = 12 };
    Format format = kNone;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;
    uint32_t mipLevels = 1;
    uint32_t redMask = 0, greenMask = 0, blueMask = 0, alphaMask = 0;
    std::vector<uint8_t> data;  // every level, the first level first
};

class QelD3DFunc {
public:
    // The system's major version is 6 or more (read once).
    static bool IsVistaOrLater();
    // MiB of address space left to the process: (total virtual - working set) >> 20; 0 when
    // the process counters cannot be read.
    static uint32_t GetMemoryStatus();
    // 1 from 1000 MiB left, 2 from 700 to 999, 3 below.
    static int32_t GetMemoryTier();
    static int32_t MemoryTierOf(uint32_t mib);
    // Below 300 MiB left.
    static bool IsLowMemory();
    static bool IsLowMemoryOf(uint32_t mib);

    static plat::d3d::Result FillTexture(plat::d3d::Texture* texture, const float colour[4]);
    static plat::d3d::Result CreateTexture(plat::d3d::Device* device, uint32_t width, uint32_t height, uint32_t levels,
                                           uint32_t usage, plat::d3d::Format format, plat::d3d::Pool pool,
                                           plat::d3d::Texture** out);
    // Index of the lowest set bit; 0 for 0.
    static uint32_t LowestSetBit(uint32_t mask);
    // Reads a DDS file into an image description; false for a file it cannot describe or
    // one too short for the levels its header announces.
    static bool ReadDds(const void* data, size_t size, QelDdsImage* out);

    // The size of an image file found through the movie files' opener (OpenMovieFile): false
    // for a null name or one of 6 characters or fewer (nothing is opened then), and when no
    // movie archive holds the file or its bytes are no image.
    static bool GetImageSize(const char* fileName, uint32_t* width, uint32_t* height);
    // The text of a Direct3D result code ("D3DERR_INVALIDCALL"), for failure lines.
    static const char16_t* ErrorName(plat::d3d::Result result);

    // The render device's lock, taken around every creation here (none until set).
    static void SetDeviceLock(QelThreadLock* lock);
    static QelThreadLock* GetDeviceLock();
    // The game's texture-quality option: either switch asks for the top level of mipmapped
    // DDS textures to be dropped.
    static void SetTextureQualitySwitches(bool first, bool second);
    // Either switch is on: textures are loaded below their full size.
    static bool IsTextureQualityReduced();
    // The newer-driver flag of the render device: default-pool textures are filled through
    // a system-memory copy instead of being made dynamic.
    static void SetWddm(bool wddm);
    static bool IsWddm();
};

// Takes the render device's lock for a scope, when one is set.
class QelDeviceLock {
public:
    QelDeviceLock(const char* file, int line);

private:
    std::optional<QelAutoLock> guard_;
};

// Texture creation from a file in memory (usage 0, no palette). `dropTopLevel` asks, with
// the texture-quality option, to skip the largest level of a mipmapped DDS file.
plat::d3d::Result QelCreateTextureFromFileInMemoryEx(plat::d3d::Device* device, const void* data, uint32_t size,
                                                     uint32_t width, uint32_t height, uint32_t mipLevels,
                                                     plat::d3d::Format format, plat::d3d::Pool pool, uint32_t filter,
                                                     uint32_t mipFilter, uint32_t colorKey,
                                                     plat::d3dx::ImageInfo* info, plat::d3d::BaseTexture** out,
                                                     bool dropTopLevel);

// Fills every texel of every level of the texture with one ARGB colour, under the device
// lock. The vegetation's fallback and solid-colour textures are made with it.
plat::d3d::Result QelFillTextureColor(plat::d3d::Texture* texture, uint32_t argb);
