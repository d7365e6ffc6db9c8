/*
 * Wraps Direct3D work with cached OS and memory queries, an optional device lock, error names and
 * texture creation from memory. QelCreateTextureFromFileInMemoryEx sends volume and cube files and
 * most 2D files to the D3DX loaders. Power-of-two DDS files with mip levels instead go through
 * ReadDds and are copied into the texture level by level. The quality switches and the WDDM flag,
 * set through their setters, decide on that path whether the top level is dropped and whether the
 * upload goes through a system-memory staging texture. Device calls hold QelDeviceLock, which
 * locks only once SetDeviceLock has installed a lock.
 */
#include "engine/render/QelD3DFunc.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>

#include "common/io/ByteReader.h"
#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "engine/resource/QelMVDGFile.h"
#include "platform/process/MemoryStatus.h"
#include "platform/sys/Version.h"

using namespace plat::d3d;
namespace dx = plat::d3dx;

namespace {

// Zero means not yet queried; after a query it is at least 1, so a failed query is never repeated.
std::atomic<uint32_t> g_osMajor{0};
// Zero means unknown; the query repeats on each call until it succeeds.
std::atomic<uint64_t> g_totalVirtual{0};
std::atomic<QelThreadLock*> g_deviceLock{nullptr};
// If either switch is on, texture quality counts as reduced and the DDS path drops its top level.
bool g_qualitySwitch[2] = {false, false};
bool g_wddm = false;

bool IsPow2(uint32_t v) { return v && (v & (v - 1)) == 0; }

// The level count of a default-pool texture on the fast path: halve while one side is above
// 1 and the other above 3.
uint32_t DefaultPoolLevelCap(uint32_t width, uint32_t height) {
    // For 256x256 the loop stops at 2x2 and gives 8 levels, one short of the full chain. For 8x2
    // it halves once to 4x1 and gives 2.
    uint32_t n = 1;
    while ((width > 1 && height > 3) || (height > 1 && width > 3)) {
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
        ++n;
    }
    return n;
}

void FillOneColour(dx::Vector4* out, const dx::Vector2*, const dx::Vector2*, void* data) {
    // data points to four floats taken as one colour for every texel.
    const auto* c = static_cast<const float*>(data);
    *out = dx::Vector4{c[0], c[1], c[2], c[3]};
}

}  // namespace

bool QelD3DFunc::IsVistaOrLater() {
    if (g_osMajor.load() == 0) {
        plat::OSVERSIONINFOW version{};
        // A failed query or a reported major version of 0 is stored as 1, which reads as earlier
        // than Vista.
        g_osMajor = plat::GetVersionExW(&version) ? std::max(1u, version.dwMajorVersion) : 1u;
    }
    return g_osMajor.load() >= 6;
}

uint32_t QelD3DFunc::GetMemoryStatus() {
    if (g_totalVirtual.load() == 0) {
        plat::MemoryStatusEx status{};
        if (plat::GlobalMemoryStatusEx(&status)) g_totalVirtual = status.ullTotalVirtual;
    }
    plat::ProcessMemoryCounters counters{};
    if (!plat::GetProcessMemoryInfo(&counters)) return 0;
    const uint64_t total = g_totalVirtual.load();
    // Total virtual space minus the working set, in MiB. For example, 2048 MiB total and a 512 MiB
    // working set give 1536. A working set at or above the total gives 0.
    return total > counters.WorkingSetSize ? uint32_t((total - counters.WorkingSetSize) >> 20) : 0;
}

// 1000 MiB or more gives tier 1, 700 to 999 gives tier 2, and less gives tier 3.
int32_t QelD3DFunc::MemoryTierOf(uint32_t mib) { return mib >= 1000 ? 1 : mib >= 700 ? 2 : 3; }
int32_t QelD3DFunc::GetMemoryTier() { return MemoryTierOf(GetMemoryStatus()); }
bool QelD3DFunc::IsLowMemoryOf(uint32_t mib) { return mib < 300; }
bool QelD3DFunc::IsLowMemory() { return IsLowMemoryOf(GetMemoryStatus()); }

Result QelD3DFunc::FillTexture(Texture* texture, const float colour[4]) {
    QelDeviceLock lock(__FILE__, __LINE__);
    // The colour is copied to a local array so the fill callback gets a pointer it can read.
    float c[4] = {colour[0], colour[1], colour[2], colour[3]};
    return dx::FillTexture(texture, FillOneColour, c);
}

Result QelD3DFunc::CreateTexture(Device* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                 Format format, Pool pool, Texture** out) {
    QelDeviceLock lock(__FILE__, __LINE__);
    return device->CreateTexture(width, height, levels, usage, format, pool, out, nullptr);
}

// Returns the index of the lowest set bit, so 0x8 gives 3. A zero mask gives 0, the same as a mask
// of 1.
uint32_t QelD3DFunc::LowestSetBit(uint32_t mask) { return mask ? uint32_t(__builtin_ctz(mask)) : 0; }

void QelD3DFunc::SetDeviceLock(QelThreadLock* lock) { g_deviceLock = lock; }
QelThreadLock* QelD3DFunc::GetDeviceLock() { return g_deviceLock.load(); }

QelDeviceLock::QelDeviceLock(const char* file, int line) {
    // Without an installed lock the guard stays empty and nothing is locked.
    if (QelThreadLock* lock = g_deviceLock.load()) guard_.emplace(*lock, file, line);
}

const char16_t* QelD3DFunc::ErrorName(Result result) {
    struct Named {
        Result result;
        const char16_t* name;
    };
    static constexpr Named kNames[] = {
        {OK, u"S_OK"},
        {S_FALSE, u"S_FALSE"},
        {ERR_WASSTILLDRAWING, u"D3DERR_WASSTILLDRAWING"},
        {ERR_OUTOFVIDEOMEMORY, u"D3DERR_OUTOFVIDEOMEMORY"},
        {ERR_DRIVERINTERNALERROR, u"D3DERR_DRIVERINTERNALERROR"},
        {ERR_NOTFOUND, u"D3DERR_NOTFOUND"},
        {ERR_MOREDATA, u"D3DERR_MOREDATA"},
        {ERR_DEVICELOST, u"D3DERR_DEVICELOST"},
        {ERR_DEVICENOTRESET, u"D3DERR_DEVICENOTRESET"},
        {ERR_NOTAVAILABLE, u"D3DERR_NOTAVAILABLE"},
        {ERR_INVALIDDEVICE, u"D3DERR_INVALIDDEVICE"},
        {ERR_INVALIDCALL, u"D3DERR_INVALIDCALL"},
        {E_FAIL, u"E_FAIL"},
        {E_OUTOFMEMORY, u"E_OUTOFMEMORY"},
        {E_NOTIMPL, u"E_NOTIMPL"},
    };
    // Linear search; any code not in the table is named "Unknown".
    for (const Named& n : kNames) {
        if (n.result == result) return n.name;
    }
    return u"Unknown";
}

bool QelD3DFunc::GetImageSize(const char* fileName, uint32_t* width, uint32_t* height) {
    // Names of six characters or fewer are rejected before any file is opened.
    if (!fileName || std::strlen(fileName) <= 6) return false;
    QelMVDGFile* file = OpenMovieFile(fileName);
    if (!file) return false;
    const MoMappedFile* reader = file->Reader();
    dx::ImageInfo info{};
    const bool ok = reader && Succeeded(dx::GetImageInfoFromFileInMemory(reader->GetData(), reader->GetSize(), &info));
    if (ok) {
        if (width) *width = info.Width;
        if (height) *height = info.Height;
    }
    // The file is released whether or not the image info was read.
    file->Release();
    return ok;
}

void QelD3DFunc::SetTextureQualitySwitches(bool first, bool second) {
    g_qualitySwitch[0] = first;
    g_qualitySwitch[1] = second;
}

bool QelD3DFunc::IsTextureQualityReduced() { return g_qualitySwitch[0] || g_qualitySwitch[1]; }

void QelD3DFunc::SetWddm(bool wddm) { g_wddm = wddm; }
bool QelD3DFunc::IsWddm() { return g_wddm; }

bool QelD3DFunc::ReadDds(const void* data, size_t size, QelDdsImage* out) {
    constexpr uint32_t DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PITCH = 0x8, DDSD_PIXELFORMAT = 0x1000,
                       DDSD_MIPMAPCOUNT = 0x20000, DDSD_LINEARSIZE = 0x80000;
    constexpr uint32_t DDPF_ALPHAPIXELS = 0x1, DDPF_ALPHA = 0x2, DDPF_FOURCC = 0x4, DDPF_RGB = 0x40;
    if (!out) return false;
    ByteReader r(data, size);
    // The first two words must be the expected magic and the header size 124.
    if (r.U32() != 0x20534444 || r.U32() != 124) return false;
    const uint32_t flags = r.U32(), height = r.U32(), width = r.U32(), pitchOrSize = r.U32();
    r.U32();  // depth
    const uint32_t mipCount = r.U32();
    r.Skip(44);
    const uint32_t pfSize = r.U32(), pfFlags = r.U32(), fourCC = r.U32(), bits = r.U32();
    const uint32_t rMask = r.U32(), gMask = r.U32(), bMask = r.U32(), aMask = r.U32();
    r.Skip(20);
    // One check covers every read above: a short buffer makes the reader fail.
    if (!r.Ok()) return false;
    QelDdsImage image;
    if (flags & DDSD_HEIGHT) image.height = height;
    if (flags & DDSD_WIDTH) image.width = width;
    // Both sides must be announced by the flags, non-zero and at most 16384.
    if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384) return false;
    if (flags & DDSD_PITCH) image.pitch = pitchOrSize;
    else if (flags & DDSD_LINEARSIZE) image.pitch = pitchOrSize / image.height * 4;
    if (flags & DDSD_MIPMAPCOUNT) image.mipLevels = std::max(1u, mipCount);
    // A header that claims more levels than the sides allow is clamped to the full chain.
    image.mipLevels = std::min(image.mipLevels, FullMipCount(image.width, image.height));
    if (flags & DDSD_PIXELFORMAT) {
        if (pfSize != 32) return false;
        if (pfFlags & DDPF_FOURCC) {
            // A FourCC other than these three leaves the format unset, and the final kNone check
            // rejects it.
            if (fourCC == FMT_DXT1) image.format = QelDdsImage::kDxt1;
            else if (fourCC == FMT_DXT3) image.format = QelDdsImage::kDxt3;
            else if (fourCC == FMT_DXT5) image.format = QelDdsImage::kDxt5;
        } else if (pfFlags & (DDPF_ALPHA | DDPF_RGB)) {
            // 8-bit data needs the alpha flag, while 24 and 32 bits need no flag. Other bit counts
            // fail.
            if (bits == 8 && (pfFlags & DDPF_ALPHA)) image.format = QelDdsImage::kAlpha8;
            else if (bits == 24) image.format = QelDdsImage::kRgb24;
            else if (bits == 32) image.format = QelDdsImage::kRgba32;
            else return false;
            // Without an explicit pitch, rows are bits / 8 bytes per pixel times the width.
            if (!(flags & DDSD_PITCH)) image.pitch = bits / 8 * image.width;
            image.redMask = rMask;
            image.greenMask = gMask;
            image.blueMask = bMask;
            if (pfFlags & DDPF_ALPHAPIXELS) image.alphaMask = aMask;
            // A 32-bit image with no alpha mask is rejected.
            if (bits == 32 && image.alphaMask == 0) return false;
        }
    }
    if (image.format == QelDdsImage::kNone) return false;
    // The file must hold every level its header announces.
    const Format device = image.format == QelDdsImage::kDxt1   ? FMT_DXT1
                          : image.format == QelDdsImage::kDxt3 ? FMT_DXT3
                          : image.format == QelDdsImage::kDxt5 ? FMT_DXT5
                          : image.format == QelDdsImage::kAlpha8 ? FMT_A8
                          : image.format == QelDdsImage::kRgb24  ? FMT_R8G8B8
                                                                 : FMT_A8R8G8B8;
    // Sums each level at its halved size, never below 1, in the matching device format.
    uint64_t need = 0;
    for (uint32_t l = 0; l < image.mipLevels; ++l)
        need += FormatLevelBytes(device, std::max(1u, image.width >> l), std::max(1u, image.height >> l));
    if (need > r.Remaining()) return false;
    // Everything after the header is kept, including any trailing bytes beyond the levels.
    std::span<const uint8_t> pixels = r.Span(r.Remaining());
    image.data.assign(pixels.begin(), pixels.end());
    *out = std::move(image);
    return true;
}

Result QelCreateTextureFromFileInMemoryEx(Device* device, const void* data, uint32_t size, uint32_t width,
                                          uint32_t height, uint32_t mipLevels, Format format, Pool pool,
                                          uint32_t filter, uint32_t mipFilter, uint32_t colorKey, dx::ImageInfo* info,
                                          BaseTexture** out, bool dropTopLevel) {
    // Returns before *out is touched when the device, data or out pointer is null.
    if (!device || !data || !out) return ERR_INVALIDCALL;
    *out = nullptr;
    dx::ImageInfo file{};
    const bool haveInfo = Succeeded(dx::GetImageInfoFromFileInMemory(data, size, &file));
    Result r = OK;
    BaseTexture* result = nullptr;

    // A header that cannot be read sends the file to the plain 2D loader.
    if (haveInfo && file.ResourceType == RTYPE_VOLUMETEXTURE) {
        QelDeviceLock lock(__FILE__, __LINE__);
        VolumeTexture* volume = nullptr;
        r = dx::CreateVolumeTextureFromFileInMemoryEx(device, data, size, dx::DEFAULT, dx::DEFAULT, dx::DEFAULT,
                                                      dx::DEFAULT, 0, format, pool, filter, mipFilter, colorKey, info,
                                                      nullptr, &volume);
        result = volume;
    } else if (haveInfo && file.ResourceType == RTYPE_CUBETEXTURE) {
        QelDeviceLock lock(__FILE__, __LINE__);
        CubeTexture* cube = nullptr;
        r = dx::CreateCubeTextureFromFileInMemoryEx(device, data, size, dx::DEFAULT, dx::DEFAULT, 0, format, pool,
                                                    filter, mipFilter, colorKey, info, nullptr, &cube);
        result = cube;
    } else {
        // Index of the smallest level, used to check that its sides are still non-zero.
        const uint32_t last = file.MipLevels ? file.MipLevels - 1 : 0;
        // The fast path needs readable info and a non-zero smallest level. The file must have
        // several levels or the caller must ask for a definite count. It also needs a format other
        // than R8G8B8 or L8, power-of-two sides and a DDS file.
        const bool fast = haveInfo && (file.Width >> last) != 0 && (file.Height >> last) != 0 &&
                          (file.MipLevels > 1 || (mipLevels != dx::DEFAULT && mipLevels != 0)) &&
                          file.Format != FMT_R8G8B8 && file.Format != FMT_L8 && IsPow2(file.Width) &&
                          IsPow2(file.Height) && file.ImageFileFormat == dx::IFF_DDS;
        QelDdsImage dds;
        // A ReadDds failure also falls back to the D3DX loader, with the caller's size and level
        // arguments.
        if (!fast || !QelD3DFunc::ReadDds(data, size, &dds)) {
            QelDeviceLock lock(__FILE__, __LINE__);
            Texture* texture = nullptr;
            r = dx::CreateTextureFromFileInMemoryEx(device, data, size, width, height, mipLevels, 0, format, pool, filter,
                                                    mipFilter, colorKey, info, nullptr, &texture);
            result = texture;
        } else {
            // The file's own info is reported, adjusted below if a level is dropped.
            if (info) *info = file;
            uint32_t levels = dds.mipLevels, w = file.Width, h = file.Height;
            size_t offset = 0;
            // Skips the top level's bytes and halves the sides, so a 512x512 image with 10 levels
            // is created as 256x256 with 9.
            if (dropTopLevel && (g_qualitySwitch[0] || g_qualitySwitch[1]) && levels > 1) {
                offset = size_t(FormatLevelBytes(file.Format, w, h));
                --levels;
                w = std::max(1u, w / 2);
                h = std::max(1u, h / 2);
                if (info) {
                    info->Width = w;
                    info->Height = h;
                    info->MipLevels = levels;
                }
            }
            // Default-pool textures are filled through a system-memory copy under WDDM, and
            // otherwise created dynamic and locked directly.
            const bool staged = pool == POOL_DEFAULT && g_wddm;
            const uint32_t usage = pool == POOL_DEFAULT && !g_wddm ? USAGE_DYNAMIC : 0;
            // Default-pool textures are capped, for example to 8 levels at 256x256.
            if (pool == POOL_DEFAULT) levels = std::min(levels, DefaultPoolLevelCap(w, h));
            QelDeviceLock lock(__FILE__, __LINE__);
            Texture* texture = nullptr;
            Texture* staging = nullptr;
            r = device->CreateTexture(w, h, levels, usage, file.Format, pool, &texture, nullptr);
            if (Succeeded(r) && staged)
                r = device->CreateTexture(w, h, levels, 0, file.Format, POOL_SYSTEMMEM, &staging, nullptr);
            // If the staging texture fails, the texture already created is released. Either
            // failure returns before *out is set.
            if (Failed(r)) {
                SafeRelease(texture);
                return r;
            }
            Texture* fill = staged ? staging : texture;
            for (uint32_t l = 0; l < levels; ++l) {
                const uint32_t lw = std::max(1u, w >> l), lh = std::max(1u, h >> l);
                const uint32_t filePitch = FormatPitch(file.Format, lw), rows = FormatRows(file.Format, lh);
                const size_t bytes = size_t(filePitch) * rows;
                // Filling stops at the first level the data cannot cover or whose lock fails;
                // later levels keep whatever the texture held.
                if (offset + bytes > dds.data.size()) break;
                LockedRect locked{};
                if (Failed(fill->LockRect(l, &locked, nullptr, 0))) break;
                // Row by row: the locked rows and the file's rows need not be equally long.
                const uint32_t copy = std::min(uint32_t(locked.Pitch), filePitch);
                for (uint32_t y = 0; y < rows; ++y)
                    std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * uint32_t(locked.Pitch),
                                dds.data.data() + offset + size_t(y) * filePitch, copy);
                fill->UnlockRect(l);
                offset += bytes;
            }
            // The staging copy is released whether or not the upload succeeds.
            if (staged) {
                r = device->UpdateTexture(staging, texture);
                staging->Release();
                if (Failed(r)) {
                    QelLogWriteError(u"QelLib::QelCreateTextureFromFileInMemoryEx", __LINE__, u"updatetexutre failed");
                    texture->Release();
                    return r;
                }
            }
            result = texture;
        }
    }
    if (Failed(r)) return r;
    // Managed textures are preloaded only after every step has succeeded.
    if (result && pool == POOL_MANAGED) result->PreLoad();
    *out = result;
    return r;
}

Result QelFillTextureColor(Texture* texture, uint32_t argb) {
    if (!texture) return ERR_INVALIDCALL;
    QelDeviceLock lock(__FILE__, __LINE__);
    return dx::FillTexture(
        texture,
        [](dx::Vector4* out, const dx::Vector2*, const dx::Vector2*, void* data) {
            // The argb word is unpacked into red, green, blue and alpha scaled to 0..1. For
            // example, 0x80FF0000 gives (1, 0, 0, about 0.502).
            const uint32_t c = *static_cast<const uint32_t*>(data);
            *out = {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
                    float(c >> 24) / 255.0f};
        },
        &argb);
}
