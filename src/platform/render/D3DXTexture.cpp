/*
 * Builds textures and surfaces from image files and from caller pixels, passing everything through
 * an RGBA image. A file is decoded with DecodeImage, its size, levels and format are settled by
 * CheckTextureRequirements, and FillLevels writes each level: it copies a file level as it is when
 * it already matches, and otherwise converts and resamples it. Each entry point holds the device's
 * recursive lock while it touches surface memory, so LoadSurfaceFromSurface can call
 * LoadSurfaceFromMemory while holding it. Default-pool textures that cannot be locked are filled
 * through a system-memory copy and UpdateTexture, and volumes move to the managed pool instead.
 */
#include "platform/render/D3DXTexture.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/fs/File.h"

namespace plat::d3dx {

using namespace plat::d3d;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Returns the smallest power of two not below v, capped at 0x80000000 so the shift cannot
// overflow; 300 gives 512, and 0 or 1 give 1.
uint32_t NextPow2(uint32_t v) {
    uint32_t p = 1;
    while (p < v && p < 0x80000000u) p <<= 1;
    return p;
}

// Gives the replacement for a format the device refuses: the listed formats without alpha fall
// back to X8R8G8B8, every other format to A8R8G8B8.
Format Fallback(Format f) {
    switch (f) {
        case FMT_R8G8B8:
        case FMT_X8B8G8R8:
        case FMT_L8:
        case FMT_R5G6B5:
        case FMT_X1R5G5B5:
        case FMT_X4R4G4B4: return FMT_X8R8G8B8;
        default: return FMT_A8R8G8B8;
    }
}

// The listed formats have no alpha; any format not listed counts as having it, so only these are
// forced to A8R8G8B8 when a colour key is given.
bool HasAlpha(Format f) {
    switch (f) {
        case FMT_X8R8G8B8:
        case FMT_R8G8B8:
        case FMT_X8B8G8R8:
        case FMT_R5G6B5:
        case FMT_X1R5G5B5:
        case FMT_X4R4G4B4:
        case FMT_L8: return false;
        default: return true;
    }
}

// Writes an image of the surface's size into the surface and reports the change.
void WriteSurface(Surface* s, const RgbaImage& image) {
    WriteRegion(s->GetFormat(), s->Bits(), s->Pitch(), s->Width(), s->Height(),
                Rect{0, 0, int32_t(s->Width()), int32_t(s->Height())}, image);
    s->MarkChanged();
}

// Returns false when the converter cannot read the surface's format.
bool ReadSurface(Surface* s, RgbaImage* out) {
    return ReadRegion(s->GetFormat(), s->Bits(), s->Pitch(), s->Width(), s->Height(),
                      Rect{0, 0, int32_t(s->Width()), int32_t(s->Height())}, out);
}

// DEFAULT picks triangle filtering for the top level and box filtering for the chain; otherwise
// the filter is the low eight bits. Bits 26 to 30 give the number of file levels to skip, so (2 <<
// 26) | filter starts from the file's third level.
uint32_t MainFilter(uint32_t filter) { return filter == DEFAULT ? FILTER_TRIANGLE : (filter & 0xFF); }
uint32_t MipFilter(uint32_t filter) { return filter == DEFAULT ? FILTER_BOX : (filter & 0xFF); }
uint32_t SkipLevels(uint32_t filter) { return filter == DEFAULT ? 0 : (filter >> 26) & 0x1F; }

// Fills the levels of one face from the decoded file: a level the file has in the same
// format and size is copied as it is; the others are converted, scaled and, past the
// file's levels, made from the level above.
Result FillLevels(const DecodedImage& image, uint32_t face, uint32_t skip, Surface* const* levels, uint32_t count,
                  uint32_t filter, uint32_t mipFilter, uint32_t colorKey) {
    // current holds the RGBA contents of the last converted level; haveCurrent is false after a
    // raw copy, so the next generated level reads that surface back instead.
    RgbaImage current;
    bool haveCurrent = false;
    for (uint32_t i = 0; i < count; ++i) {
        Surface* s = levels[i];
        const uint32_t src = skip + i;
        // A decoded RGBA image has only its top level, so past level 0 the file has nothing for
        // this level.
        const bool fileHas = src < image.levels && (image.rgba ? src == 0 : true);
        // A raw copy also needs no colour key, because keying has to change pixels that a byte
        // copy would keep as they are.
        if (fileHas && !image.rgba && image.format == s->GetFormat() && image.LevelWidth(src) == s->Width() &&
            image.LevelHeight(src) == s->Height() && colorKey == 0) {
            // Row by row: the file's rows are tightly packed, the surface's need not be.
            const std::vector<uint8_t>& bytes = image.subresources[size_t(face) * image.levels + src];
            const uint32_t pitch = FormatPitch(image.format, s->Width());
            const uint32_t rows = FormatRows(image.format, s->Height());
            // Copying the smaller of the two pitches per row stays within both the file's rows and
            // the surface's.
            for (uint32_t y = 0; y < rows; ++y)
                std::memcpy(s->Bits() + size_t(y) * s->Pitch(), bytes.data() + size_t(y) * pitch,
                            std::min(pitch, s->Pitch()));
            s->MarkChanged();
            haveCurrent = false;
            continue;
        }
        RgbaImage next;
        // Level 0 is scaled with the main filter and later file levels with the mip filter, after
        // the colour key is applied.
        if (fileHas && (i == 0 || image.levels > 1)) {
            RgbaImage fileLevel;
            if (!image.LevelRgba(face, src, &fileLevel)) return ERR_INVALIDDATA;
            ApplyColorKey(&fileLevel, colorKey);
            next = Resample(fileLevel, s->Width(), s->Height(), i == 0 ? filter : mipFilter);
        } else {
            // A level missing from the file is made from the level above; when level 0 itself is
            // missing, or the level above cannot be read back, the data is refused.
            if (!haveCurrent && (i == 0 || !ReadSurface(levels[i - 1], &current))) return ERR_INVALIDDATA;
            // FILTER_NONE is replaced by point sampling here, because this level has to be
            // produced from a larger one.
            next = Resample(current, s->Width(), s->Height(), mipFilter == FILTER_NONE ? FILTER_POINT : mipFilter);
        }
        // The check sits only on the conversion path, since a raw copy never uses the converter.
        if (!IsConvertibleFormat(s->GetFormat())) return ERR_INVALIDCALL;
        WriteSurface(s, next);
        current = std::move(next);
        haveCurrent = true;
    }
    return OK;
}

// Surfaces of a texture level by level (no references taken).
std::vector<Surface*> Levels(Texture* t) {
    std::vector<Surface*> v;
    for (uint32_t i = 0; i < t->GetLevelCount(); ++i) v.push_back(t->Level(i));
    return v;
}

}  // namespace

// Settles the size, level count and format a texture will really get. Every pointer is optional;
// missing or special sizes become 256, a missing level count becomes 1 and a missing format
// A8R8G8B8. The outputs are written only when the format is accepted.
Result CheckTextureRequirements(Device* device, uint32_t* width, uint32_t* height, uint32_t* levels, uint32_t usage,
                                Format* format, Pool pool) {
    if (!device) return ERR_INVALIDCALL;
    Caps caps{};
    device->GetDeviceCaps(&caps);
    uint32_t w = width && *width && *width != DEFAULT ? *width : 256;
    uint32_t h = height && *height && *height != DEFAULT ? *height : 256;
    uint32_t l = levels ? *levels : 1;
    if (w == DEFAULT_NONPOW2 || w == FROM_FILE) w = 256;
    if (h == DEFAULT_NONPOW2 || h == FROM_FILE) h = 256;
    const bool pow2 = (w & (w - 1)) == 0 && (h & (h - 1)) == 0;
    // Example: 300 by 200 on a device that requires powers of two becomes 512 by 256, unless the
    // device allows other sizes conditionally and exactly one level is asked for.
    if (!pow2 && (caps.TextureCaps & PTEXTURECAPS_POW2) &&
        (!(caps.TextureCaps & PTEXTURECAPS_NONPOW2CONDITIONAL) || l != 1)) {
        w = NextPow2(w);
        h = NextPow2(h);
    }
    // The max with 1 keeps a zero limit in the caps from shrinking the size to zero.
    w = std::min(w, std::max(1u, caps.MaxTextureWidth));
    h = std::min(h, std::max(1u, caps.MaxTextureHeight));
    const uint32_t full = FullMipCount(w, h);
    // Zero, DEFAULT, or more levels than the size allows all mean FullMipCount of the settled
    // size.
    if (l == 0 || l == DEFAULT || l > full) l = full;
    Format f = format ? *format : FMT_A8R8G8B8;
    if (f == FMT_UNKNOWN || f == FMT_FROM_FILE) f = FMT_A8R8G8B8;
    // System-memory and scratch textures are not checked against the device. The dynamic bit is
    // left out of the check, and a refused format gets one fallback before ERR_NOTAVAILABLE.
    if (pool != POOL_SYSTEMMEM && pool != POOL_SCRATCH &&
        Failed(device->CheckFormat(usage & ~USAGE_DYNAMIC, RTYPE_TEXTURE, f))) {
        f = Fallback(f);
        if (Failed(device->CheckFormat(usage & ~USAGE_DYNAMIC, RTYPE_TEXTURE, f))) return ERR_NOTAVAILABLE;
    }
    if (width) *width = w;
    if (height) *height = h;
    if (levels) *levels = l;
    if (format) *format = f;
    return OK;
}

Result CreateTexture(Device* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                     Pool pool, Texture** out) {
    if (!device || !out) return ERR_INVALIDCALL;
    // The settled values replace the caller's before the device call.
    const Result r = CheckTextureRequirements(device, &width, &height, &levels, usage, &format, pool);
    if (Failed(r)) return r;
    return device->CreateTexture(width, height, levels, usage, format, pool, out, nullptr);
}

Result CreateCubeTexture(Device* device, uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                         CubeTexture** out) {
    if (!device || !out) return ERR_INVALIDCALL;
    uint32_t w = edge, h = edge;
    // The edge is checked as a square, and only the settled width becomes the cube's edge.
    const Result r = CheckTextureRequirements(device, &w, &h, &levels, usage, &format, pool);
    if (Failed(r)) return r;
    return device->CreateCubeTexture(w, levels, usage, format, pool, out, nullptr);
}

Result CreateTextureFromFileInMemoryEx(Device* device, const void* data, size_t size, uint32_t width, uint32_t height,
                                       uint32_t mipLevels, uint32_t usage, Format format, Pool pool, uint32_t filter,
                                       uint32_t mipFilter, uint32_t colorKey, ImageInfo* info, void* palette,
                                       Texture** out) {
    // A non-null palette is refused; out is cleared here so every later failure leaves it null.
    if (!device || !data || size == 0 || !out || palette) return ERR_INVALIDCALL;
    *out = nullptr;
    DecodedImage image;
    Result r = DecodeImage(data, size, &image);
    if (Failed(r)) return r;
    if (image.info.ResourceType != RTYPE_TEXTURE) return ERR_INVALIDDATA;
    if (info) *info = image.info;
    // The skip count is clamped so that at least the file's last level remains; an RGBA-decoded
    // image skips nothing.
    uint32_t skip = std::min(SkipLevels(filter), image.levels - 1);
    if (image.rgba) skip = 0;
    const uint32_t fileW = image.LevelWidth(skip), fileH = image.LevelHeight(skip);
    // Only the width decides whether the file's size is kept as it is; a height of DEFAULT_NONPOW2
    // or FROM_FILE only takes the file's height.
    const bool keepSize = width == DEFAULT_NONPOW2 || width == FROM_FILE;
    uint32_t w = (width == 0 || width == DEFAULT || keepSize) ? fileW : width;
    uint32_t h = (height == 0 || height == DEFAULT || height == DEFAULT_NONPOW2 || height == FROM_FILE) ? fileH : height;
    // FROM_FILE counts only the file levels left after skipping.
    uint32_t levels = mipLevels == FROM_FILE ? image.levels - skip : mipLevels;
    Format f = (format == FMT_UNKNOWN || format == FMT_FROM_FILE) ? image.format : format;
    // An image decoded to RGBA takes the format named in its info rather than the decoded one.
    if (image.rgba && (format == FMT_UNKNOWN || format == FMT_FROM_FILE)) f = image.info.Format;
    // A colour key needs an alpha channel to mark keyed pixels, so formats without one become
    // A8R8G8B8.
    if (colorKey && !HasAlpha(f)) f = FMT_A8R8G8B8;
    // With the size kept, the requirements run on copies: format and level count are still
    // settled, but rounding and caps clamping leave w and h alone, and the levels are cut to the
    // chain that size allows.
    if (!keepSize) {
        r = CheckTextureRequirements(device, &w, &h, &levels, usage, &f, pool);
    } else {
        uint32_t cw = w, ch = h;
        r = CheckTextureRequirements(device, &cw, &ch, &levels, usage, &f, pool);
        levels = std::min(levels, FullMipCount(w, h));
    }
    if (Failed(r)) return r;

    // The device lock covers creation, filling and the upload, and is released on every return.
    Guard g(device->Lock());
    // A default-pool texture that cannot be locked is filled through a system-memory copy.
    const bool staged = pool == POOL_DEFAULT && !(usage & USAGE_DYNAMIC);
    Texture* texture = nullptr;
    r = device->CreateTexture(w, h, levels, usage, f, pool, &texture, nullptr);
    if (Failed(r)) return r;
    Texture* fill = texture;
    if (staged) {
        // The staging copy takes the level count the texture really got, so both chains match for
        // UpdateTexture.
        r = device->CreateTexture(w, h, texture->GetLevelCount(), 0, f, POOL_SYSTEMMEM, &fill, nullptr);
        if (Failed(r)) {
            texture->Release();
            return r;
        }
    }
    const std::vector<Surface*> levelList = Levels(fill);
    r = FillLevels(image, 0, skip, levelList.data(), uint32_t(levelList.size()), MainFilter(filter),
                   MipFilter(mipFilter), colorKey);
    if (Succeeded(r) && staged) r = device->UpdateTexture(fill, texture);
    // The staging copy is released whether filling succeeded or not; on failure the texture is
    // released too and out stays null.
    if (staged) fill->Release();
    if (Failed(r)) {
        texture->Release();
        return r;
    }
    *out = texture;
    return OK;
}

Result CreateTextureFromFileInMemory(Device* device, const void* data, size_t size, Texture** out) {
    // Uses DEFAULT size, levels and filters with the file's format, in the managed pool.
    return CreateTextureFromFileInMemoryEx(device, data, size, DEFAULT, DEFAULT, DEFAULT, 0, FMT_UNKNOWN,
                                           POOL_MANAGED, DEFAULT, DEFAULT, 0, nullptr, nullptr, out);
}

Result CreateCubeTextureFromFileInMemoryEx(Device* device, const void* data, size_t size, uint32_t edge,
                                           uint32_t mipLevels, uint32_t usage, Format format, Pool pool,
                                           uint32_t filter, uint32_t mipFilter, uint32_t colorKey, ImageInfo* info,
                                           void* palette, CubeTexture** out) {
    if (!device || !data || size == 0 || !out || palette) return ERR_INVALIDCALL;
    *out = nullptr;
    DecodedImage image;
    Result r = DecodeImage(data, size, &image);
    if (Failed(r)) return r;
    if (image.info.ResourceType != RTYPE_CUBETEXTURE) return ERR_INVALIDDATA;
    if (info) *info = image.info;
    // A cube file gives its edge in the info width, and no file levels are skipped.
    uint32_t w = (edge == 0 || edge == DEFAULT || edge == DEFAULT_NONPOW2 || edge == FROM_FILE) ? image.info.Width : edge;
    uint32_t h = w;
    uint32_t levels = mipLevels == FROM_FILE ? image.levels : mipLevels;
    Format f = (format == FMT_UNKNOWN || format == FMT_FROM_FILE) ? image.format : format;
    if (colorKey && !HasAlpha(f)) f = FMT_A8R8G8B8;
    r = CheckTextureRequirements(device, &w, &h, &levels, usage, &f, pool);
    if (Failed(r)) return r;
    Guard g(device->Lock());
    const bool staged = pool == POOL_DEFAULT && !(usage & USAGE_DYNAMIC);
    CubeTexture* cube = nullptr;
    r = device->CreateCubeTexture(w, levels, usage, f, pool, &cube, nullptr);
    if (Failed(r)) return r;
    CubeTexture* fill = cube;
    if (staged && Failed(r = device->CreateCubeTexture(w, cube->GetLevelCount(), 0, f, POOL_SYSTEMMEM, &fill, nullptr))) {
        cube->Release();
        return r;
    }
    // The six faces are filled in turn from the same file with the same level chain, stopping at
    // the first failure.
    for (uint32_t face = 0; face < 6 && Succeeded(r); ++face) {
        std::vector<Surface*> levelList;
        for (uint32_t i = 0; i < fill->GetLevelCount(); ++i) levelList.push_back(fill->Face(face, i));
        r = FillLevels(image, face, 0, levelList.data(), uint32_t(levelList.size()), MainFilter(filter),
                       MipFilter(mipFilter), colorKey);
    }
    if (Succeeded(r) && staged) r = device->UpdateTexture(fill, cube);
    if (staged) fill->Release();
    if (Failed(r)) {
        cube->Release();
        return r;
    }
    *out = cube;
    return OK;
}

Result CreateVolumeTextureFromFileInMemoryEx(Device* device, const void* data, size_t size, uint32_t width,
                                             uint32_t height, uint32_t depth, uint32_t mipLevels, uint32_t usage,
                                             Format format, Pool pool, uint32_t filter, uint32_t mipFilter,
                                             uint32_t colorKey, ImageInfo* info, void* palette, VolumeTexture** out) {
    if (!device || !data || size == 0 || !out || palette) return ERR_INVALIDCALL;
    *out = nullptr;
    DecodedImage image;
    Result r = DecodeImage(data, size, &image);
    if (Failed(r)) return r;
    // Any non-cube file is accepted, and the volume keeps the file's own size rather than running
    // it through the caps check.
    if (image.info.ResourceType == RTYPE_CUBETEXTURE) return ERR_INVALIDDATA;
    if (info) *info = image.info;
    // Volumes are taken at the file's size and levels, in a format the device accepts.
    Format f = (format == FMT_UNKNOWN || format == FMT_FROM_FILE) ? (image.rgba ? image.info.Format : image.format) : format;
    // A format the device refuses for volumes is swapped for its fallback.
    if (Failed(device->CheckFormat(0, RTYPE_VOLUMETEXTURE, f))) f = Fallback(f);
    const uint32_t w = image.info.Width, h = image.info.Height, d = image.info.Depth;
    // Zero or DEFAULT levels give the full chain, FROM_FILE gives the file's count, and any other
    // count is cut to the full chain.
    uint32_t levels = (mipLevels == 0 || mipLevels == DEFAULT) ? FullMipCount(w, h, d)
                      : mipLevels == FROM_FILE                  ? image.levels
                                                                : std::min(mipLevels, FullMipCount(w, h, d));
    Guard g(device->Lock());
    VolumeTexture* volume = nullptr;
    // Volumes are filled in managed or system memory; the default pool is not lockable.
    r = device->CreateVolumeTexture(w, h, d, levels, usage, f, pool == POOL_DEFAULT ? POOL_MANAGED : pool, &volume,
                                    nullptr);
    if (Failed(r)) return r;
    RgbaImage slice, previous;
    for (uint32_t l = 0; l < levels && Succeeded(r); ++l) {
        VolumeDesc desc{};
        volume->GetLevelDesc(l, &desc);
        LockedBox box{};
        // Each level is locked whole; a failed lock ends the loop with r holding the error.
        if (Failed(r = volume->LockBox(l, &box, nullptr, 0))) break;
        for (uint32_t z = 0; z < desc.Depth; ++z) {
            auto* bits = static_cast<uint8_t*>(box.pBits) + size_t(z) * box.SlicePitch;
            const bool fileHas = l < image.levels && !(image.rgba && l > 0);
            if (fileHas && !image.rgba) {
                const uint32_t sw = image.LevelWidth(l), sh = image.LevelHeight(l);
                const uint32_t pitch = FormatPitch(image.format, sw);
                // Slices of a level lie one after another, each spaced by FormatLevelBytes of that
                // level's width and height.
                const uint8_t* src = image.subresources[l].data() + size_t(z) * FormatLevelBytes(image.format, sw, sh);
                if (!ReadRegion(image.format, src, pitch, sw, sh, Rect{0, 0, int32_t(sw), int32_t(sh)}, &slice)) {
                    r = ERR_INVALIDDATA;
                    // This break only leaves the slice loop, so the box is still unlocked below
                    // before the level loop stops on r.
                    break;
                }
            } else if (fileHas) {
                // An RGBA-decoded image supplies level 0 only, giving the same image to each
                // slice.
                slice = image.image;
            } else {
                // Levels past the file's are scaled from the first slice of the level above.
                slice = Resample(previous, desc.Width, desc.Height, MipFilter(mipFilter));
            }
            ApplyColorKey(&slice, colorKey);
            WriteRegion(f, bits, uint32_t(box.RowPitch), desc.Width, desc.Height,
                        Rect{0, 0, int32_t(desc.Width), int32_t(desc.Height)},
                        Resample(slice, desc.Width, desc.Height, MainFilter(filter)));
            // Only slice 0 is kept as the next level's source, taken before it was scaled to this
            // level's size.
            if (z == 0) previous = slice;
        }
        volume->UnlockBox(l);
    }
    if (Failed(r)) {
        volume->Release();
        return r;
    }
    *out = volume;
    return OK;
}

Result LoadSurfaceFromMemory(Surface* dest, const void* destPalette, const Rect* destRect, const void* source,
                             Format sourceFormat, uint32_t sourcePitch, const void* sourcePalette,
                             const Rect* sourceRect, uint32_t filter, uint32_t colorKey) {
    // Both palettes must be null and sourceRect is required; destRect defaults to the whole
    // surface.
    if (!dest || !source || !sourceRect || destPalette || sourcePalette) return ERR_INVALIDCALL;
    Device* device = nullptr;
    if (Failed(dest->GetDevice(&device))) return ERR_INVALIDCALL;
    Guard g(device->Lock());
    // The device is needed only to reach its lock, so its reference is dropped once the lock is
    // held.
    device->Release();
    const Rect dr = destRect ? *destRect : Rect{0, 0, int32_t(dest->Width()), int32_t(dest->Height())};
    // The destination rectangle must be non-empty and lie inside the surface.
    if (dr.left < 0 || dr.top < 0 || dr.left >= dr.right || dr.top >= dr.bottom || uint32_t(dr.right) > dest->Width() ||
        uint32_t(dr.bottom) > dest->Height())
        return ERR_INVALIDCALL;
    RgbaImage src;
    // The source is read as an image sourceRect->right wide and sourceRect->bottom high at the
    // given pitch, so the rectangle always fits: {10, 5, 50, 40} reads a 40 by 35 region from a 50
    // by 40 image.
    if (sourceRect->right <= 0 || sourceRect->bottom <= 0 ||
        !ReadRegion(sourceFormat, static_cast<const uint8_t*>(source), sourcePitch, uint32_t(sourceRect->right),
                    uint32_t(sourceRect->bottom), *sourceRect, &src))
        return ERR_INVALIDCALL;
    ApplyColorKey(&src, colorKey);
    // The keyed region is stretched or shrunk to the destination rectangle with the main filter.
    const RgbaImage scaled =
        Resample(src, uint32_t(dr.right - dr.left), uint32_t(dr.bottom - dr.top), MainFilter(filter));
    if (!WriteRegion(dest->GetFormat(), dest->Bits(), dest->Pitch(), dest->Width(), dest->Height(), dr, scaled))
        return ERR_INVALIDCALL;
    dest->MarkChanged();
    return OK;
}

Result LoadSurfaceFromSurface(Surface* dest, const void* destPalette, const Rect* destRect, Surface* source,
                              const void* sourcePalette, const Rect* sourceRect, uint32_t filter, uint32_t colorKey) {
    if (!dest || !source) return ERR_INVALIDCALL;
    Device* device = nullptr;
    if (Failed(source->GetDevice(&device))) return ERR_INVALIDCALL;
    Guard g(device->Lock());
    // The source's container, or the surface itself, is synced back to CPU memory first, so Bits
    // holds its current contents.
    device->Backend()->SyncToCpu(source->Container() ? source->Container() : source);
    device->Release();
    const Rect sr = sourceRect ? *sourceRect : Rect{0, 0, int32_t(source->Width()), int32_t(source->Height())};
    if (sr.left < 0 || sr.top < 0 || uint32_t(sr.right) > source->Width() || uint32_t(sr.bottom) > source->Height())
        return ERR_INVALIDCALL;
    RgbaImage src;
    if (!ReadRegion(source->GetFormat(), source->Bits(), source->Pitch(), source->Width(), source->Height(), sr, &src))
        return ERR_INVALIDCALL;
    // Pass the region as an image of its own.
    const Rect whole{0, 0, int32_t(src.width), int32_t(src.height)};
    // The lock is still held here, and being recursive it lets the nested call take it again; the
    // RGBA pixels go over as A8B8G8R8 rows of four bytes per pixel.
    return LoadSurfaceFromMemory(dest, destPalette, destRect, src.pixels.data(), FMT_A8B8G8R8, src.width * 4,
                                 sourcePalette, &whole, filter, colorKey);
}

Result FillTexture(Texture* texture, Fill2D function, void* data) {
    if (!texture || !function) return ERR_INVALIDCALL;
    Device* device = nullptr;
    if (Failed(texture->GetDevice(&device))) return ERR_INVALIDCALL;
    Guard g(device->Lock());
    device->Release();
    for (uint32_t l = 0; l < texture->GetLevelCount(); ++l) {
        Surface* s = texture->Level(l);
        // A level in a format the converter cannot write stops the fill, with earlier levels
        // already written.
        if (!IsConvertibleFormat(s->GetFormat())) return ERR_INVALIDCALL;
        RgbaImage image;
        image.Resize(s->Width(), s->Height());
        const Vector2 texel{1.0f / float(s->Width()), 1.0f / float(s->Height())};
        for (uint32_t y = 0; y < s->Height(); ++y)
            for (uint32_t x = 0; x < s->Width(); ++x) {
                // Coordinates are texel centres: on a level 4 texels wide, x = 1 gives 1.5 / 4 =
                // 0.375.
                const Vector2 coord{(x + 0.5f) * texel.x, (y + 0.5f) * texel.y};
                Vector4 c{0, 0, 0, 0};
                function(&c, &coord, &texel, data);
                const float v[4] = {c.x, c.y, c.z, c.w};
                for (int i = 0; i < 4; ++i)
                    image.Row(y)[x * 4 + i] = !(v[i] > 0.0f) ? 0 : v[i] >= 1.0f ? 255 : uint8_t(v[i] * 255.0f + 0.5f);
            }
        WriteSurface(s, image);
    }
    return OK;
}

Result FilterTexture(BaseTexture* texture, const void* palette, uint32_t sourceLevel, uint32_t filter) {
    auto* t = dynamic_cast<Texture*>(texture);
    // Only 2D textures are filtered; any other texture, or a non-null palette, is refused.
    if (!t || palette) return ERR_INVALIDCALL;
    Device* device = nullptr;
    if (Failed(t->GetDevice(&device))) return ERR_INVALIDCALL;
    Guard g(device->Lock());
    device->Release();
    // DEFAULT means level 0; each lower level is scaled from the one just written, not from the
    // start level.
    const uint32_t start = sourceLevel == DEFAULT ? 0 : sourceLevel;
    if (start >= t->GetLevelCount()) return ERR_INVALIDCALL;
    RgbaImage current;
    if (!ReadSurface(t->Level(start), &current)) return ERR_INVALIDCALL;
    for (uint32_t l = start + 1; l < t->GetLevelCount(); ++l) {
        Surface* s = t->Level(l);
        current = Resample(current, s->Width(), s->Height(), MipFilter(filter));
        WriteSurface(s, current);
    }
    return OK;
}

Result SaveSurfaceToFile(std::u16string_view path, ImageFileFormat format, Surface* surface, const void* palette,
                         const Rect* rect) {
    if (!surface || palette) return ERR_INVALIDCALL;
    // Only JPEG is written; every other format returns E_NOTIMPL before anything is read.
    if (format != IFF_JPG) return E_NOTIMPL;
    Device* device = nullptr;
    if (Failed(surface->GetDevice(&device))) return ERR_INVALIDCALL;
    RgbaImage image;
    {
        // The lock covers only the sync and the read, and the device reference is dropped inside
        // this block on both the success and the failure path.
        Guard g(device->Lock());
        device->Backend()->SyncToCpu(surface->Container() ? surface->Container() : surface);
        const Rect r = rect ? *rect : Rect{0, 0, int32_t(surface->Width()), int32_t(surface->Height())};
        const bool ok = ReadRegion(surface->GetFormat(), surface->Bits(), surface->Pitch(), surface->Width(),
                                   surface->Height(), r, &image);
        device->Release();
        if (!ok) return ERR_INVALIDCALL;
    }
    std::vector<uint8_t> bytes;
    // Encoding and file writing run after the device lock is released.
    if (!EncodeJpeg(image, 90, &bytes)) return E_FAIL;
    File file;
    if (!file.Open(path, "wb")) return E_FAIL;
    const bool written = file.Write(bytes.data(), 1, bytes.size()) == bytes.size();
    // The save succeeds only when every byte was written and Close succeeded.
    return file.Close() && written ? OK : E_FAIL;
}

}  // namespace plat::d3dx
