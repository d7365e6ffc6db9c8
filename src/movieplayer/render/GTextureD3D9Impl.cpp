/*
 * Direct3D 9 texture objects for the movie player's renderer. The base class unlinks a texture
 * from the renderer's texture list under the renderer's lock. It hands releases to the renderer's
 * DeferRelease when a renderer is set. It keeps listeners as one pointer, or from the second
 * listener on as a heap array, with listenersAreArray_ telling which form is live. Plain textures
 * are built from an image by InitTexture, or created empty to be filled by Update or LockLevel.
 * Video textures hold a full-size plane, two half-size planes and an optional full-size alpha
 * plane, which are locked and bound together. A texture with no native object asks its listeners
 * to reload it before Update or a bind.
 */
#include "movieplayer/render/GTextureD3D9Impl.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/log/QelLog.h"
#include "common/log/QelTraceHook.h"
#include "common/thread/QelAutoLock.h"
#include "movieplayer/image/GImage.h"
#include "movieplayer/render/GRendererD3DxImpl.h"
#include "platform/render/D3DXTexture.h"

using namespace plat::d3d;
using ListenerArray = GmvArrayStorage<GTextureListener*>;

namespace {

// Smallest power of two not below v. For example 600 gives 1024, and both 0 and 1 give 1.
uint32_t Pow2Up(uint32_t v) {
    uint32_t p = 1;
    while (p < v) p <<= 1;
    return p;
}

// 1 + how often both sides can be halved while both are above 1.
uint32_t CountLevels(uint32_t w, uint32_t h) {
    uint32_t n = 1;
    // Stops as soon as either side reaches 1, so the shorter side decides the count. For example
    // 300x100 goes 150x50, 75x25, 37x12, 18x6, 9x3, 4x1 and gives 7.
    while (w > 1 && h > 1) {
        w /= 2;
        h /= 2;
        ++n;
    }
    return n;
}

}  // namespace

GTextureListener::~GTextureListener() = default;
GRenderTexture::~GRenderTexture() = default;

// ---------------------------------------------------------------------------------------
// Base: list membership, listeners, release

GTextureD3D9Base::~GTextureD3D9Base() {
    // Goes through the same release path as ReleaseObject, so with a renderer the release is
    // deferred.
    if (texture_) ReleaseObject(texture_);
    texture_ = nullptr;
    // Unlinking needs the renderer's list lock. ppPrevNext points at the previous node's next
    // pointer, and pNext is used unchecked, so every linked texture must have a following node.
    if (renderer_) {
        QelAutoLock hold(renderer_->TextureListLock(), __FILE__, __LINE__);
        if (listLink.ppPrevNext) {
            *listLink.ppPrevNext = listLink.pNext;
            listLink.pNext->ppPrevNext = listLink.ppPrevNext;
            listLink.pNext = nullptr;
            listLink.ppPrevNext = nullptr;
        }
    }
    // Matches the placement new in AddListener: destroy in place, then return the block to the
    // heap.
    if (listenersAreArray_) {
        auto* array = static_cast<ListenerArray*>(listeners_);
        array->~ListenerArray();
        GMemoryHeap::FreeBlock(array);
    }
}

GRenderBackend* GTextureD3D9Base::OwnerRenderer() { return renderer_; }

// SetSampler and the Create methods use the device without a check, so callers test this first.
bool GTextureD3D9Base::HasDevice() const { return renderer_ && renderer_->GetD3DDevice(); }

// A null object is ignored. Without a renderer the object is released at once.
void GTextureD3D9Base::ReleaseObject(Unknown* object) {
    if (!object) return;
    if (renderer_) renderer_->DeferRelease(object);
    else object->Release();
}

size_t GTextureD3D9Base::ListenerCount() const {
    if (listenersAreArray_) return static_cast<const ListenerArray*>(listeners_)->GetSize();
    return listeners_ ? 1 : 0;
}

// A null listener is ignored, and duplicates are not checked. The first listener is stored as the
// pointer itself, and the second turns the storage into an array on the global heap.
void GTextureD3D9Base::AddListener(GTextureListener* listener) {
    if (!listener) return;
    if (!listeners_) {
        listeners_ = listener;
        return;
    }
    if (!listenersAreArray_) {
        auto* old = static_cast<GTextureListener*>(listeners_);
        GMemoryHeap* global = GMemoryHeap::GetGlobalHeap();
        void* block = global ? global->Alloc(sizeof(ListenerArray)) : nullptr;
        // Without memory the texture is left without listeners.
        listeners_ = nullptr;
        if (!block) return;
        auto* array = new (block) ListenerArray(global);
        // If even the old listener cannot be stored, the block is freed and listeners_ stays null.
        if (!array->PushBack(old)) {
            array->~ListenerArray();
            GMemoryHeap::FreeBlock(array);
            return;
        }
        listeners_ = array;
        listenersAreArray_ = true;
    }
    static_cast<ListenerArray*>(listeners_)->PushBack(listener);
}

// Compacts the array in place, keeping order and dropping every copy of the listener. For example
// [a, b, a] minus a keeps [b]. With one or no listener left, the array is freed and storage goes
// back to a single pointer.
void GTextureD3D9Base::RemoveListener(GTextureListener* listener) {
    if (!listenersAreArray_) {
        if (listeners_ == listener) listeners_ = nullptr;
        return;
    }
    auto* array = static_cast<ListenerArray*>(listeners_);
    size_t kept = 0;
    for (size_t i = 0; i < array->GetSize(); ++i)
        if ((*array)[i] != listener) (*array)[kept++] = (*array)[i];
    array->Resize(kept);
    if (kept <= 1) {
        GTextureListener* last = kept ? (*array)[0] : nullptr;
        array->~ListenerArray();
        GMemoryHeap::FreeBlock(array);
        listeners_ = last;
        listenersAreArray_ = false;
    }
}

void GTextureD3D9Base::NotifyListeners(int event, GRenderBackend* renderer) {
    // A null renderer falls back to the texture's own renderer.
    if (!renderer) renderer = renderer_;
    if (!listenersAreArray_) {
        if (listeners_) static_cast<GTextureListener*>(listeners_)->OnTextureEvent(renderer, event);
        return;
    }
    // Holders remove themselves from inside their handlers, which can shrink the array or
    // free it when one listener is left: walk a copy, and skip a listener that an earlier
    // handler took off the texture.
    const auto* array = static_cast<const ListenerArray*>(listeners_);
    std::vector<GTextureListener*> listeners;
    listeners.reserve(array->GetSize());
    for (size_t i = 0; i < array->GetSize(); ++i) listeners.push_back((*array)[i]);
    for (GTextureListener* listener : listeners)
        if (HasListener(listener)) listener->OnTextureEvent(renderer, event);
}

bool GTextureD3D9Base::HasListener(const GTextureListener* listener) const {
    if (!listenersAreArray_) return listeners_ == listener;
    const auto* array = static_cast<const ListenerArray*>(listeners_);
    for (size_t i = 0; i < array->GetSize(); ++i)
        if ((*array)[i] == listener) return true;
    return false;
}

// Tries listeners in the order they were added and stops at the first that reports success. With
// no listener the answer is false.
bool GTextureD3D9Base::AskListenersToReload() {
    if (!listenersAreArray_) return listeners_ && static_cast<GTextureListener*>(listeners_)->ReloadTexture(renderer_);
    auto* array = static_cast<ListenerArray*>(listeners_);
    for (size_t i = 0; i < array->GetSize(); ++i)
        if ((*array)[i]->ReloadTexture(renderer_)) return true;
    return false;
}

// wrapMode 1 clamps and any other value wraps. A non-zero sampleMode filters linearly, while zero
// picks the nearest texel. U, V, minification and magnification all get the same setting.
void GTextureD3D9Base::SetSampler(int stage, int wrapMode, int sampleMode) {
    Device* device = renderer_->GetD3DDevice();
    const uint32_t address = wrapMode == 1 ? TADDRESS_CLAMP : TADDRESS_WRAP;
    const uint32_t filter = sampleMode != 0 ? TEXF_LINEAR : TEXF_POINT;
    device->SetSamplerState(uint32_t(stage), SAMP_ADDRESSU, address);
    device->SetSamplerState(uint32_t(stage), SAMP_ADDRESSV, address);
    device->SetSamplerState(uint32_t(stage), SAMP_MINFILTER, filter);
    device->SetSamplerState(uint32_t(stage), SAMP_MAGFILTER, filter);
}

// ---------------------------------------------------------------------------------------
// Plain textures

GTextureD3D9Impl::~GTextureD3D9Impl() = default;

// Also clears lockable_, since the next texture decides it anew.
void GTextureD3D9Impl::ReleaseNative() {
    ReleaseObject(texture_);
    texture_ = nullptr;
    lockable_ = false;
}

// Only with lowerAlpha, a failed creation retries in a wider alpha format, A8 then A8L8 then
// A4R4G4B4. Each step is stored on the renderer, so later alpha textures start from the format
// that worked. The last failure is returned once no format is left.
Result GTextureD3D9Impl::CreateWithFallback(uint32_t levels, uint32_t usage, Pool pool, bool lowerAlpha) {
    Device* device = renderer_->GetD3DDevice();
    for (;;) {
        const Result r =
            device->CreateTexture(uint32_t(width_), uint32_t(height_), levels, usage, format_, pool, &texture_, nullptr);
        if (Succeeded(r)) return r;
        texture_ = nullptr;
        if (!lowerAlpha) return r;
        if (format_ == FMT_A8) format_ = FMT_A8L8;
        else if (format_ == FMT_A8L8) format_ = FMT_A4R4G4B4;
        else return r;
        renderer_->SetAlphaTextureFormat(format_);
    }
}

bool GTextureD3D9Impl::InitTexture(const GImageBase* image, uint32_t usage) {
    if (!HasDevice()) return false;
    // Counted before the image checks, so calls that create nothing still count.
    renderer_->CountTextureInit();
    ReleaseNative();
    padded_ = 0;
    uScale_ = vScale_ = 1;
    // With no image data the texture stays empty, but listeners are still told it was initialized
    // and the call succeeds.
    if (!image || !image->pData) {
        NotifyListeners(GTextureListener::Event_Initialized);
        return true;
    }
    const GImageBase::ImageFormat imageFormat = image->Format;
    const bool dxtImage = GImageBase::IsBlockFormat(imageFormat);
    bool forcePow2 = false;
    Format dataFormat;
    switch (imageFormat) {
        case GImageBase::Format_Rgba32:
        case GImageBase::Format_Rgb24:
            // Large pictures are kept compressed: a quarter (DXT5) or an eighth (DXT1) of
            // their 32-bit size.
            if (image->Width >= 1024 && image->Height >= 768) {
                format_ = imageFormat == GImageBase::Format_Rgba32 ? FMT_DXT5 : FMT_DXT1;
                // DXT data comes in 4x4 blocks. A side that is not a multiple of 4 forces
                // power-of-two sides, for example 1030x770 becomes 2048x1024.
                forcePow2 = (image->Width % 4) != 0 || (image->Height % 4) != 0;
            } else {
                format_ = FMT_A8R8G8B8;
            }
            // The source bytes are in RGBA order; Rgb24 data is widened to Rgba32 in the copy
            // below.
            dataFormat = FMT_A8B8G8R8;
            break;
        case GImageBase::Format_Alpha8:
            // The renderer's alpha format may already have been lowered by an earlier fallback.
            format_ = renderer_->AlphaTextureFormat();
            dataFormat = FMT_A8;
            break;
        case GImageBase::Format_Dxt1: format_ = dataFormat = FMT_DXT1; break;
        case GImageBase::Format_Dxt3: format_ = dataFormat = FMT_DXT3; break;
        case GImageBase::Format_Dxt5: format_ = dataFormat = FMT_DXT5; break;
        default: return false;
    }
    lockable_ = renderer_->KeepsTexturesManaged();
    uint32_t tw = image->Width, th = image->Height;
    const int np2 = renderer_->NonPow2Level();
    // NonPow2Level 0 rounds every texture up, 1 rounds only usage bit 1, and 2 or more rounds none
    // unless forced. For example 300x200 at level 0 becomes 512x256.
    if (forcePow2 || (np2 < 2 && (usage & 1)) || (np2 < 1 && !(usage & 1))) {
        tw = Pow2Up(tw);
        th = Pow2Up(th);
    }
    width_ = int(tw);
    height_ = int(th);
    bool ownLevels = image->MipLevels > 1;
    // Block data and the image's own levels count from the image size; otherwise the count follows
    // the possibly rounded texture size.
    uint32_t levels = (dxtImage || ownLevels) ? CountLevels(image->Width, image->Height) : CountLevels(tw, th);

    // A copy at the texture's size (padded with zeros) or in RGBA order.
    GImage* converted = nullptr;
    const GImageBase* source = image;
    // A copy is needed when the size changed or when Rgb24 pixels must grow to four bytes. Block
    // data is never copied.
    if (!dxtImage && ((tw != image->Width || th != image->Height) || imageFormat == GImageBase::Format_Rgb24)) {
        const auto copyFormat =
            imageFormat == GImageBase::Format_Alpha8 ? GImageBase::Format_Alpha8 : GImageBase::Format_Rgba32;
        converted = GImage_CreateImage(copyFormat, tw, th, nullptr);
        if (!converted) return false;
        const uint32_t srcBpp = GImageBase::BytesPerPixelOf(imageFormat);
        const uint32_t dstBpp = GImageBase::BytesPerPixelOf(copyFormat);
        for (uint32_t y = 0; y < image->Height; ++y) {
            const uint8_t* from = image->pData + size_t(y) * image->Pitch;
            uint8_t* to = converted->pData + size_t(y) * converted->Pitch;
            // Equal pixel sizes copy the row as is. Otherwise ConvertScanline turns the row into
            // the copy's format.
            if (srcBpp == dstBpp) std::memcpy(to, from, size_t(image->Width) * srcBpp);
            else GImageBase::ConvertScanline(copyFormat, to, imageFormat, from, image->Width, nullptr, 0, false);
        }
        if (tw != image->Width || th != image->Height) {
            padded_ = 1;
            imageWidth_ = int(image->Width);
            imageHeight_ = int(image->Height);
            // Texture coordinates must be scaled to the image part, for example 300 pixels in a
            // 512-wide texture give 0.5859.
            uScale_ = float(image->Width) / float(tw);
            vScale_ = float(image->Height) / float(th);
        }
        source = converted;
        // The copy holds only the first level, so the image's own levels are no longer used.
        ownLevels = false;
    }
    // Alpha images get every level but the 1x1 one, for example 256x256 gives 9 - 1 = 8 levels
    // down to 2x2. Block data and own levels start from the same count, and colour images get one
    // level.
    if (imageFormat == GImageBase::Format_Alpha8 || dxtImage || ownLevels) levels = std::max(1u, levels - 1);
    else levels = 1;
    // Levels filled from the image's own data cannot be more than the image has.
    if (dxtImage || ownLevels) levels = std::min(levels, std::max(1u, image->MipLevels));

    const bool staged = renderer_->StagesTextures();
    // The managed pool is used only when textures are managed and not staged. Otherwise the
    // picture is written into system memory.
    const Pool pool = renderer_->KeepsTexturesManaged() && !staged ? POOL_MANAGED : POOL_SYSTEMMEM;
    bool ok = Succeeded(CreateWithFallback(levels, 0, pool, imageFormat == GImageBase::Format_Alpha8));
    // With staging the picture goes into the system-memory texture and is then copied into
    // one of the default pool.
    Texture* target = nullptr;
    // The default-pool target gets the same size, levels and format as the system-memory texture.
    if (ok && staged &&
        Failed(renderer_->GetD3DDevice()->CreateTexture(tw, th, levels, 0, format_, POOL_DEFAULT, &target, nullptr))) {
        target = nullptr;
        ok = false;
    }
    if (ok) ok = FillLevels(*source, dataFormat, levels, dxtImage || ownLevels);
    if (ok && staged) {
        // On success the system-memory texture is released and the default-pool copy takes its
        // place.
        if (Failed(renderer_->GetD3DDevice()->UpdateTexture(texture_, target))) {
            QelLogWriteError(u"GTextureD3D9Impl::InitTexture", 4747, MoString(u"updatetexture failed"));
            ok = false;
        } else {
            texture_->Release();
            texture_ = target;
            target = nullptr;
        }
    }
    // A failed step leaves no texture behind, the staging pair included.
    if (target) target->Release();
    if (!ok) {
        SafeRelease(texture_);
        lockable_ = false;
    }
    // The converted copy is released whatever the outcome, after the texture no longer needs it.
    if (converted) converted->Release();
    if (!ok) return false;
    NotifyListeners(GTextureListener::Event_Initialized);
    return true;
}

bool GTextureD3D9Impl::FillLevels(const GImageBase& image, Format dataFormat, uint32_t levels, bool ownLevels) {
    namespace d3dx = plat::d3dx;
    // Loads one w x h area into a level through D3DX, converting from dataFormat into the
    // texture's format.
    auto load = [&](uint32_t level, const uint8_t* data, uint32_t w, uint32_t h, uint32_t pitch) {
        Surface* surface = nullptr;
        if (Failed(texture_->GetSurfaceLevel(level, &surface))) return false;
        const Rect rect{0, 0, int32_t(w), int32_t(h)};
        const Result r = d3dx::LoadSurfaceFromMemory(surface, nullptr, nullptr, data, dataFormat, pitch, nullptr,
                                                     &rect, d3dx::DEFAULT, 0);
        surface->Release();
        return Succeeded(r);
    };
    // Each level comes from the image's own level data, and a level without data fails the whole
    // fill.
    if (ownLevels) {
        for (uint32_t l = 0; l < levels; ++l) {
            uint32_t w = 0, h = 0, pitch = 0;
            const uint8_t* data = image.LevelDataOf(l, &w, &h, &pitch);
            if (!data || !load(l, data, w, h, pitch)) return false;
        }
        return true;
    }
    const bool alpha = image.Format == GImageBase::Format_Alpha8;
    uint32_t w = image.Width, h = image.Height;
    // Levels are made in place by averaging, so several levels need a copy of their own.
    std::vector<uint8_t> own;
    const uint8_t* data = image.pData;
    // Only alpha images reach here with more than one level. Their rows are packed into a buffer
    // with pitch w so that levels can be averaged in it.
    if (alpha && levels > 1) {
        own.resize(size_t(w) * h);
        for (uint32_t y = 0; y < h; ++y) std::memcpy(&own[size_t(y) * w], image.pData + size_t(y) * image.Pitch, w);
        data = own.data();
    }
    for (uint32_t l = 0; l < levels; ++l) {
        // The packed copy uses w as its pitch; the image's pitch is used otherwise.
        if (!load(l, data, w, h, alpha ? w : image.Pitch)) return false;
        if (l + 1 == levels) break;
        // With even sides each 2x2 block becomes one byte at the front of the buffer. Writes never
        // reach a pixel still to be read, because the write index y*nw+x never passes the read
        // index 2y*w+2x. For example 10, 20, 30 and 40 give 100 >> 2 = 25.
        if (w % 2 == 0 && h % 2 == 0) {
            const uint32_t nw = w / 2, nh = h / 2;
            for (uint32_t y = 0; y < nh; ++y)
                for (uint32_t x = 0; x < nw; ++x) {
                    const uint8_t* p = &own[size_t(2 * y) * w + 2 * x];
                    own[size_t(y) * nw + x] = uint8_t((p[0] + p[1] + p[w] + p[w + 1]) >> 2);
                }
            w = nw;
            h = nh;
        } else {
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
        }
    }
    return true;
}

// Copies height rows of width pixels, starting at r.Left and r.Top of the image, into memory with
// pitch toPitch.
void GTextureD3D9Impl::WriteRect(uint8_t* to, int toPitch, const GImageBase& image, const GTextureUpdateRect& r,
                                 int width, int height, int bytesPerPixel) {
    for (int i = 0; i < height; ++i) {
        const uint8_t* from = image.pData + size_t(r.Top + i) * image.Pitch + size_t(r.Left) * bytesPerPixel;
        uint8_t* row = to + size_t(i) * toPitch;
        // A8L8 keeps luminance in the low byte and alpha in the high byte. Luminance is set to
        // 255, so the texel is white with the image's alpha.
        if (image.Format == GImageBase::Format_Alpha8 && format_ == FMT_A8L8) {
            for (int x = 0; x < width; ++x) {
                row[x * 2] = 255;
                row[x * 2 + 1] = from[x];
            }
        } else if (image.Format == GImageBase::Format_Alpha8 && format_ == FMT_A4R4G4B4) {
            for (int x = 0; x < width; ++x) {
                row[x * 2] = 0xFF;
                row[x * 2 + 1] = uint8_t(from[x] | 0x0F);
            }
        } else {
            // Other cases copy the image's bytes unchanged, width times the image's pixel size.
            std::memcpy(row, from, size_t(width) * bytesPerPixel);
        }
    }
}

void GTextureD3D9Impl::Update(int level, int count, const GTextureUpdateRect* rects, const GImageBase* image) {
    if (!renderer_) return;
    // Counted before the input checks, like InitTexture.
    renderer_->CountTextureUpdate();
    if (!image || !image->pData || !rects || count <= 0) return;
    int bpp;
    switch (image->Format) {
        case GImageBase::Format_Rgba32: bpp = 4; break;
        case GImageBase::Format_Rgb24: bpp = 3; break;
        case GImageBase::Format_Alpha8: bpp = 1; break;
        default: return;
    }
    // With no native texture, listeners are asked to rebuild it, and the update goes on only if
    // one now exists.
    if (!texture_ && (!AskListenersToReload() || !texture_)) return;
    // Rectangles outside the image or the level would read or write past them.
    SurfaceDesc desc{};
    if (Failed(texture_->GetLevelDesc(uint32_t(level), &desc))) return;
    // Rejects empty rectangles, rectangles outside the image and destinations outside the level.
    // The 64-bit sums keep DestX plus width from wrapping.
    auto fits = [&](const GTextureUpdateRect& r) {
        return r.Left >= 0 && r.Top >= 0 && r.Right > r.Left && r.Bottom > r.Top && uint32_t(r.Right) <= image->Width &&
               uint32_t(r.Bottom) <= image->Height && r.DestX >= 0 && r.DestY >= 0 &&
               uint64_t(r.DestX) + uint32_t(r.Right - r.Left) <= desc.Width &&
               uint64_t(r.DestY) + uint32_t(r.Bottom - r.Top) <= desc.Height;
    };
    // Writable textures are locked at the destination area of each rectangle. A failed lock ends
    // the whole update.
    if (renderer_->UsesDynamicTextures() || lockable_) {
        for (int i = 0; i < count; ++i) {
            const GTextureUpdateRect& r = rects[i];
            if (!fits(r)) continue;
            const int w = r.Right - r.Left, h = r.Bottom - r.Top;
            const Rect area{r.DestX, r.DestY, r.DestX + w, r.DestY + h};
            LockedRect locked{};
            if (Failed(texture_->LockRect(uint32_t(level), &locked, &area, 0))) return;
            WriteRect(static_cast<uint8_t*>(locked.pBits), locked.Pitch, *image, r, w, h, bpp);
            texture_->UnlockRect(uint32_t(level));
        }
        return;
    }
    // Other textures go through the renderer's scratch surface, which is filled tile by tile and
    // copied into the level with UpdateSurface.
    Surface* scratch = renderer_->ScratchSurface(format_);
    if (!scratch) return;
    Surface* dest = nullptr;
    if (Failed(texture_->GetSurfaceLevel(uint32_t(level), &dest))) return;
    constexpr int tile = GRendererD3DxImpl::kScratchTileSize;
    for (int i = 0; i < count; ++i) {
        const GTextureUpdateRect& r = rects[i];
        if (!fits(r)) continue;
        // Tiles go along a row of the rectangle, then down to the next row.
        for (int top = r.Top; top < r.Bottom; top += tile) {
            for (int left = r.Left; left < r.Right; left += tile) {
                const int w = std::min(tile, r.Right - left), h = std::min(tile, r.Bottom - top);
                LockedRect locked{};
                if (Failed(scratch->LockRect(&locked, nullptr, 0))) {
                    dest->Release();
                    return;
                }
                const GTextureUpdateRect part{0, 0, left, top, left + w, top + h};
                WriteRect(static_cast<uint8_t*>(locked.pBits), locked.Pitch, *image, part, w, h, bpp);
                scratch->UnlockRect();
                const Rect from{0, 0, w, h};
                // Each tile keeps its offset inside the rectangle. With r.Left 10 and r.DestX 100,
                // the tile starting at 10 + T lands at 100 + T.
                const int32_t point[2] = {r.DestX + left - r.Left, r.DestY + top - r.Top};
                renderer_->GetD3DDevice()->UpdateSurface(scratch, &from, dest, point);
            }
        }
    }
    dest->Release();
}

bool GTextureD3D9Impl::CreateUpdatable(int width, int height, int imageFormat, int extraLevels) {
    if (!HasDevice() || width <= 0 || height <= 0) return false;
    ReleaseNative();
    // ReleaseNative runs first, so an unsupported format still leaves no texture. The alpha format
    // may be one lowered by fallback.
    if (imageFormat == GImageBase::Format_Rgba32 || imageFormat == GImageBase::Format_Rgb24) format_ = FMT_A8R8G8B8;
    else if (imageFormat == GImageBase::Format_Alpha8) format_ = renderer_->AlphaTextureFormat();
    else return false;
    width_ = width;
    height_ = height;
    extraLevels_ = extraLevels;
    padded_ = 0;
    uScale_ = vScale_ = 1;
    const bool managed = renderer_->KeepsTexturesManaged(), staged = renderer_->StagesTextures();
    lockable_ = managed;
    // Dynamic usage is chosen when staging, or when textures are unmanaged and the renderer uses
    // dynamic textures.
    const uint32_t usage = (staged || (!managed && renderer_->UsesDynamicTextures())) ? USAGE_DYNAMIC : 0;
    const Pool pool = managed && !staged ? POOL_MANAGED : POOL_DEFAULT;
    // extraLevels counts levels beyond the first.
    if (Failed(CreateWithFallback(uint32_t(extraLevels + 1), usage, pool, imageFormat == GImageBase::Format_Alpha8))) {
        lockable_ = false;
        return false;
    }
    return true;
}

bool GTextureD3D9Impl::CreateLockable(int width, int height, int imageFormat, int extraLevels) {
    if (!HasDevice() || width <= 0 || height <= 0) return false;
    ReleaseNative();
    // Unlike CreateUpdatable, alpha stays A8 with no fallback, and the pool is managed unless
    // staging asks for a dynamic default-pool texture.
    if (imageFormat == GImageBase::Format_Rgba32 || imageFormat == GImageBase::Format_Rgb24) format_ = FMT_A8R8G8B8;
    else if (imageFormat == GImageBase::Format_Alpha8) format_ = FMT_A8;
    else return false;
    width_ = width;
    height_ = height;
    extraLevels_ = extraLevels;
    padded_ = 0;
    uScale_ = vScale_ = 1;
    lockable_ = true;
    const bool staged = renderer_->StagesTextures();
    if (Failed(renderer_->GetD3DDevice()->CreateTexture(uint32_t(width), uint32_t(height), uint32_t(extraLevels + 1),
                                                        staged ? USAGE_DYNAMIC : 0, format_,
                                                        staged ? POOL_DEFAULT : POOL_MANAGED, &texture_, nullptr))) {
        texture_ = nullptr;
        lockable_ = false;
        return false;
    }
    return true;
}

int GTextureD3D9Impl::LockLevel(int level, int, GTexturePlane* planes, uint32_t) {
    if (!planes || level < 0) return 0;
    // A texture that is gone is rebuilt from the stored size. Format A8R8G8B8 maps back to Rgba32
    // and any other format to Alpha8.
    if (!texture_ &&
        !CreateLockable(width_, height_,
                        format_ == FMT_A8R8G8B8 ? GImageBase::Format_Rgba32 : GImageBase::Format_Alpha8, extraLevels_))
        return 0;
    LockedRect locked{};
    if (Failed(texture_->LockRect(uint32_t(level), &locked, nullptr, 0))) return 0;
    // The size of a level is the texture size shifted down, never below 1. For example 300 at
    // level 3 gives 37.
    planes[0].Width = std::max(1u, uint32_t(width_) >> level);
    planes[0].Height = std::max(1u, uint32_t(height_) >> level);
    planes[0].pData = static_cast<uint8_t*>(locked.pBits);
    planes[0].Pitch = uint32_t(locked.Pitch);
    // One plane is filled; 0 means nothing is locked.
    return 1;
}

bool GTextureD3D9Impl::UnlockLevel(int level, int, GTexturePlane*, uint32_t) {
    if (texture_) texture_->UnlockRect(uint32_t(level));
    return true;
}

// The texture gets its own reference via AddRef. A null texture leaves the object empty, but
// listeners are still told it was initialized.
bool GTextureD3D9Impl::AdoptD3DTexture(Texture* texture, bool lockable) {
    if (!HasDevice()) return false;
    ReleaseNative();
    if (texture) {
        SurfaceDesc desc{};
        // The previous texture is already released by now, so this failure leaves the object
        // empty.
        if (Failed(texture->GetLevelDesc(0, &desc))) return false;
        width_ = int(desc.Width);
        height_ = int(desc.Height);
        format_ = desc.Format;
        texture->AddRef();
        texture_ = texture;
        lockable_ = lockable;
    }
    NotifyListeners(GTextureListener::Event_Initialized);
    return true;
}

void GTextureD3D9Impl::BindToStage(int stage, int wrapMode, int sampleMode, int) {
    if (!HasDevice()) return;
    // A missing texture is asked for from the listeners. Whatever is there afterwards, even null,
    // is bound to the stage.
    if (!texture_) AskListenersToReload();
    renderer_->GetD3DDevice()->SetTexture(uint32_t(stage), texture_);
    SetSampler(stage, wrapMode, sampleMode);
}

// ---------------------------------------------------------------------------------------
// Video textures

GVideoTextureD3D9Impl::~GVideoTextureD3D9Impl() {
    // The first plane lives in texture_, which the base destructor releases.
    ReleaseObject(uPlane_);
    ReleaseObject(vPlane_);
    ReleaseObject(alphaPlane_);
}

void GVideoTextureD3D9Impl::ReleaseNative() {
    for (Texture** plane : {&texture_, &uPlane_, &vPlane_, &alphaPlane_}) {
        ReleaseObject(*plane);
        *plane = nullptr;
    }
    lockable_ = false;
}

bool GVideoTextureD3D9Impl::CreateLockable(int width, int height, int planes, int extraLevels) {
    if (!HasDevice() || width <= 0 || height <= 0) return false;
    ReleaseNative();
    width_ = width;
    height_ = height;
    extraLevels_ = extraLevels;
    lockable_ = true;
    format_ = FMT_A8;
    // A planes value of 1 adds an alpha plane; any other value means three planes.
    hasAlphaPlane_ = planes == 1;
    const bool staged = renderer_->StagesTextures();
    Device* device = renderer_->GetD3DDevice();
    auto make = [&](Texture** out, int w, int h) {
        if (Failed(device->CreateTexture(uint32_t(std::max(1, w)), uint32_t(std::max(1, h)), uint32_t(extraLevels + 1),
                                         staged ? USAGE_DYNAMIC : 0, FMT_A8, staged ? POOL_DEFAULT : POOL_MANAGED, out,
                                         nullptr))) {
            *out = nullptr;
            return false;
        }
        return true;
    };
    // The second and third planes are half size, floored and at least 1, so 5x3 gives 2x1. Any
    // failure releases every plane made so far.
    if (!make(&texture_, width, height) || !make(&uPlane_, width / 2, height / 2) ||
        !make(&vPlane_, width / 2, height / 2) || (hasAlphaPlane_ && !make(&alphaPlane_, width, height))) {
        ReleaseNative();
        return false;
    }
    return true;
}

int GVideoTextureD3D9Impl::LockLevel(int level, int, GTexturePlane* planes, uint32_t) {
    if (!planes || level < 0) return 0;
    // A video texture that is gone is rebuilt from the stored size and plane layout.
    if (!texture_ && !CreateLockable(width_, height_, hasAlphaPlane_ ? 1 : 2, extraLevels_)) return 0;
    Texture* textures[4] = {texture_, uPlane_, vPlane_, alphaPlane_};
    const int count = hasAlphaPlane_ ? 4 : 3;
    for (int i = 0; i < count; ++i) {
        LockedRect locked{};
        // Planes are locked in order, and a failure unlocks those already locked, so no plane
        // stays locked.
        if (Failed(textures[i]->LockRect(uint32_t(level), &locked, nullptr, 0))) {
            for (int j = 0; j < i; ++j) textures[j]->UnlockRect(uint32_t(level));
            return 0;
        }
        const bool half = i == 1 || i == 2;
        // The half-size planes shift from half the size. For example 640 wide at level 1 gives
        // 160. planes must hold 3 or 4 entries.
        planes[i].Width = std::max(1u, uint32_t(half ? width_ / 2 : width_) >> level);
        planes[i].Height = std::max(1u, uint32_t(half ? height_ / 2 : height_) >> level);
        planes[i].pData = static_cast<uint8_t*>(locked.pBits);
        planes[i].Pitch = uint32_t(locked.Pitch);
    }
    return count;
}

bool GVideoTextureD3D9Impl::UnlockLevel(int level, int, GTexturePlane*, uint32_t) {
    // Unlocks every plane that exists, whether or not its lock succeeded.
    for (Texture* t : {texture_, uPlane_, vPlane_, alphaPlane_})
        if (t) t->UnlockRect(uint32_t(level));
    return true;
}

// The stage argument is not used: the planes always go to stages 0 to 2, plus 3 for alpha.
void GVideoTextureD3D9Impl::BindToStage(int, int wrapMode, int sampleMode, int) {
    if (!HasDevice()) return;
    if (!texture_) {
        // A missing texture is recreated but not bound, so this call leaves the stages untouched.
        CreateLockable(width_, height_, hasAlphaPlane_ ? 1 : 2, extraLevels_);
        return;
    }
    Device* device = renderer_->GetD3DDevice();
    Texture* textures[4] = {texture_, uPlane_, vPlane_, alphaPlane_};
    for (int i = 0; i < (hasAlphaPlane_ ? 4 : 3); ++i) {
        device->SetTexture(uint32_t(i), textures[i]);
        SetSampler(i, wrapMode, sampleMode);
    }
}
