/*
 * Keeps rasterized glyph images in a set of alpha textures, each created through the render
 * backend when first needed. RasterizeGlyph asks the slot queue for a texture rectangle and draws
 * the glyph into a spot of the CPU-side update image chosen by shelf_. It then queues a
 * PendingUpdate, and FlushUpdates uploads each texture's rectangles in one Update call and frees
 * the update image for reuse. When a texture's data is lost, the listener in its TextureSlot
 * empties that texture's slots and drops its queued uploads, so Find no longer returns those
 * glyphs.
 */
#include "movieplayer/glyph/GmvGlyphTextureCache.h"

#include <algorithm>
#include <cstring>

#include "movieplayer/font/GmvFont.h"
#include "movieplayer/shape/GmvFlattenedShape.h"

namespace {
// Finds the smallest power of two from 64 up that is at least v, capped at 32768. For example, 100
// gives 128, 1000 gives 1024, and anything above 32768 gives 32768.
uint32_t RoundUpPow2(int32_t v) {
    uint32_t p = 64;
    while (p < uint32_t(v) && p < (1u << 15)) p <<= 1;
    return p;
}
}  // namespace

// Each TextureSlot records its owner and index so that a texture event can be routed back to the
// right texture.
GmvGlyphTextureCache::GmvGlyphTextureCache() {
    for (int32_t i = 0; i < kMaxTextures; ++i) {
        textures_[i].Owner = this;
        textures_[i].Index = i;
    }
    GmvGlyphFilter::BuildTables(&smoothing_);
    SetTextureConfig(TextureConfig{});
}

GmvGlyphTextureCache::~GmvGlyphTextureCache() {
    Clear();
    if (updateImage_) updateImage_->Release();
}

void GmvGlyphTextureCache::SetTextureConfig(const TextureConfig& config) {
    Clear();
    config_ = config;
    // Textures are sized to a power of two, while slots_ packs only the configured area. A width
    // of 1000 gives 1024-wide textures of which 1000 columns are used.
    texWidth_ = int32_t(RoundUpPow2(std::max(config.TextureWidth, 64)));
    texHeight_ = int32_t(RoundUpPow2(std::max(config.TextureHeight, 64)));
    texCount_ = (config.MaxNumTextures < 0 || config.MaxNumTextures > kMaxTextures) ? kMaxTextures
                                                                                   : config.MaxNumTextures;
    if (updateImage_) updateImage_->Release();
    // The update image width is rounded up to a multiple of 4 (10 becomes 12), and the image is
    // never below 4 by 1.
    const uint32_t uw = uint32_t(std::clamp(config.TexUpdWidth, 0, 4096) + 3) & ~3u;
    const uint32_t uh = uint32_t(std::clamp(config.TexUpdHeight, 0, 4096));
    updateImage_ = GImage_CreateImage(GImageBase::Format_Alpha8, std::max(uw, 4u), std::max(uh, 1u), nullptr);
    shelf_.Reset(updateImage_ ? updateImage_->Width : 0, updateImage_ ? updateImage_->Height : 0);
    slots_.Init(std::min(config.TextureWidth, texWidth_), std::min(config.TextureHeight, texHeight_), texCount_,
                config.MaxSlotHeight);
}

// Drops every texture, queued upload and placed glyph, then lays slots_ out again from config_ so
// the cache stays usable.
void GmvGlyphTextureCache::Clear() {
    for (int32_t i = 0; i < kMaxTextures; ++i) ReleaseTexture(i);
    pending_.clear();
    if (updateImage_) shelf_.Reset(updateImage_->Width, updateImage_->Height);
    slots_.Reset();
    slots_.Init(std::min(config_.TextureWidth, texWidth_), std::min(config_.TextureHeight, texHeight_), texCount_,
                config_.MaxSlotHeight);
}

GRenderTexture* GmvGlyphTextureCache::GetTexture(int32_t index) const {
    return (index >= 0 && index < kMaxTextures) ? textures_[index].Texture : nullptr;
}

void GmvGlyphTextureCache::ReleaseTexture(int32_t index) {
    TextureSlot& t = textures_[index];
    if (!t.Texture) return;
    // The listener is removed before the release so that no event reaches this slot for a texture
    // it no longer holds.
    t.Texture->RemoveListener(&t);
    t.Texture->Release();
    t.Texture = nullptr;
}

// Creates the texture on first use at the rounded size and returns whether its storage was made.
// The listener is attached before the storage is made, so a loss is reported from the start.
bool GmvGlyphTextureCache::EnsureTexture(GRenderBackend* renderer, int32_t index) {
    TextureSlot& t = textures_[index];
    if (t.Texture) return true;
    if (!renderer) return false;
    GRenderTexture* tex = renderer->NewTexture();
    if (!tex) return false;
    t.Texture = tex;
    tex->AddListener(&t);
    return tex->CreateUpdatable(texWidth_, texHeight_, GImageBase::Format_Alpha8, 0);
}

void GmvGlyphTextureCache::TextureSlot::OnTextureEvent(GRenderBackend*, int event) {
    // Lost data keeps the texture object, whose storage ReloadTexture remakes, while a released
    // renderer also drops the object. Either way the glyphs on that texture are gone.
    if (event == GTextureListener::Event_DataLost)
        Owner->OnTextureLost(Index, false);
    else if (event == GTextureListener::Event_RendererReleased)
        Owner->OnTextureLost(Index, true);
}

bool GmvGlyphTextureCache::TextureSlot::ReloadTexture(GRenderBackend*) {
    return Texture && Texture->CreateUpdatable(Owner->texWidth_, Owner->texHeight_, GImageBase::Format_Alpha8, 0);
}

// The texture's slots are emptied so that no key finds a rectangle whose pixels are lost, and
// uploads still aimed at it are dropped.
void GmvGlyphTextureCache::OnTextureLost(int32_t index, bool destroyed) {
    slots_.EvictTexture(uint16_t(index));
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [index](const PendingUpdate& u) { return u.Texture == index; }),
                   pending_.end());
    if (destroyed) ReleaseTexture(index);
}

// A hit moves the glyph's slot to the LRU head so it is among the last to be evicted.
GmvGlyphRectNode* GmvGlyphTextureCache::Find(const GmvGlyphRasterKey& key) {
    GmvGlyphRectNode* node = slots_.Find(key);
    if (node) slots_.Touch(node);
    return node;
}

// Groups queued rectangles by texture and uploads each group from updateImage_ in one call. The
// whole queue is then cleared and the shelf reset, since the update image's contents have been
// consumed.
void GmvGlyphTextureCache::FlushUpdates(GRenderBackend* renderer) {
    std::vector<GTextureUpdateRect> rects;
    for (int32_t t = 0; t < texCount_; ++t) {
        rects.clear();
        for (const PendingUpdate& u : pending_)
            if (u.Texture == t) rects.push_back(u.Rect);
        if (rects.empty()) continue;
        // A texture the renderer cannot make loses this flush's glyphs; they are placed again
        // when asked for.
        if (!EnsureTexture(renderer, t)) continue;
        textures_[t].Texture->Update(0, int(rects.size()), rects.data(), updateImage_);
    }
    pending_.clear();
    if (updateImage_) shelf_.Reset(updateImage_->Width, updateImage_->Height);
}

// When the shelf is full, a flush empties the update image and the placement is tried once more. A
// glyph larger than the whole image still fails.
bool GmvGlyphTextureCache::PlaceInUpdateImage(GRenderBackend* renderer, uint32_t w, uint32_t h, uint32_t* x,
                                              uint32_t* y) {
    if (!updateImage_) return false;
    if (shelf_.Place(w, h, x, y)) return true;
    FlushUpdates(renderer);
    return shelf_.Place(w, h, x, y);
}

bool GmvGlyphTextureCache::AddOutline(const GmvGlyphRasterKey& key, const GlyphSource& src, int32_t f) {
    const GmvFlattenedShape& outline = *src.Outline;
    const float size16 = float(src.Size16);
    // Grid fitting needs both low key flags, a size of at least 97 sixteenths of a pixel (just
    // over 6 px), the font's permission and both reference heights.
    const bool fit = (key.KeyFlags & 3) == 3 && src.Size16 >= 97 && src.FontAllowsFitting && src.CapitalHeight != 0 &&
                     src.LowerCaseHeight != 0;
    if (!fit) {
        // Unfitted outlines are scaled by Size16/16384 per unit, with x also multiplied by f, the
        // horizontal oversampling factor.
        rasterizer_.AddShape(outline, float(f) * size16 / 16384.0f, size16 / 16384.0f, 0, 0, -1);
        return true;
    }
    // The grid is 1024 units scaled by Size16*4/1024, capped at 2. Size16 160 gives a gridScale of
    // 0.625 and a resolution of 640.
    const float gridScale = float(std::min(src.Size16 * 4, 2048)) / 1024.0f;
    const float resolution = 1024.0f * gridScale;
    auto grid = [gridScale](float v) { return int16_t(std::clamp(v * gridScale, -32767.0f, 32767.0f)); };
    fitter_.SetResolution(int32_t(resolution));
    fitter_.ClearFitter();
    for (uint32_t i = 0; i < outline.GetPathCount(); ++i) {
        const GmvFlatPath& p = outline.GetPath(i);
        if (p.LeftStyle == p.RightStyle || p.Count < 1) continue;
        // Each side of a path that has a fill style adds one contour, with the right side walked
        // in reverse point order. y is negated on the way in and negated back when the fitted
        // points are read out.
        for (int side = 0; side < 2; ++side) {
            const bool forward = side == 0;
            if ((forward ? p.LeftStyle : p.RightStyle) < 0) continue;
            for (int32_t k = 0; k < p.Count; ++k) {
                const GPoint<float>& pt = outline.GetPathPoint(p, forward ? k : p.Count - 1 - k);
                // x == x is false only for NaN, so NaN coordinates become 0.
                const float x = pt.x == pt.x ? pt.x : 0.0f, y = pt.y == pt.y ? pt.y : 0.0f;
                if (k == 0)
                    fitter_.BeginContour(grid(x), grid(-y));
                else
                    fitter_.AddContourPoint(grid(x), grid(-y));
            }
        }
    }
    fitter_.FitGlyph(src.Size16 / 16, 0, int32_t(float(src.CapitalHeight) * gridScale),
                     int32_t(float(src.LowerCaseHeight) * gridScale));
    // Maps grid units back to pixels. Size16 160 with resolution 640 gives 10/640 per grid unit,
    // which is Size16/16384 per outline unit, the same as the unfitted path, since gridScale
    // cancels out.
    const float toPixels = size16 / 16.0f / resolution;
    const GmvHintOutline& o = fitter_.GetOutline();
    for (uint32_t c = 0; c < o.GetContourCount(); ++c) {
        const GmvHintOutline::Contour& ct = o.GetContour(c);
        for (int32_t k = 0; k < ct.count; ++k) {
            const int32_t p = o.GetPoint(uint32_t(ct.first + k));
            const float x = float(fitter_.FittedX(GmvHintOutline::PointX(p))) * toPixels * float(f);
            const float y = -float(fitter_.FittedY(GmvHintOutline::PointY(p))) * toPixels;
            if (k == 0)
                rasterizer_.MoveTo(x, y);
            else
                rasterizer_.LineTo(x, y);
        }
        if (ct.count > 0) rasterizer_.ClosePolygon();
    }
    return true;
}

GmvGlyphRectNode* GmvGlyphTextureCache::RasterizeGlyph(GRenderBackend* renderer, const GmvGlyphRasterKey& key,
                                                       const GlyphSource& src) {
    const GmvGlyphRaster* bmp = src.Bitmap;
    // A bitmap with a zero or oversized dimension, or fewer pixels than Width*Height, is ignored,
    // and the outline is used if there is one.
    if (bmp && (!bmp->Width || !bmp->Height || bmp->Width > 4096 || bmp->Height > 4096 ||
                bmp->Pixels.GetSize() < size_t(bmp->Width) * bmp->Height))
        bmp = nullptr;
    if (!bmp && !src.Outline) return nullptr;
    if (!updateImage_) return nullptr;
    const int32_t rx = BlurRadius(key.BlurX), ry = BlurRadius(key.BlurY);
    const int32_t f = (key.KeyFlags & GmvGlyphRasterKey::Smooth) ? 3 : 1;
    // Each side of the box gets the padding plus the blur radius, so a blur has blank room to
    // spread into.
    const int32_t mx = config_.SlotPadding + rx, my = config_.SlotPadding + ry;
    int64_t left, top, right, bottom;
    // Bounds are inclusive. A 10x12 bitmap with origin (2, 9) and margin 1 gives left -3 and right
    // 8, which is a 12-pixel-wide box.
    if (bmp) {
        left = -int64_t(bmp->OriginX) - mx;
        top = -int64_t(bmp->OriginY) - my;
        right = left + bmp->Width - 1 + 2 * mx;
        bottom = top + bmp->Height - 1 + 2 * my;
    } else {
        rasterizer_.ResetBounds();
        AddOutline(key, src, f);
        if (!rasterizer_.SortCells()) return nullptr;
        left = int64_t(rasterizer_.GetMinX()) - mx;
        top = int64_t(rasterizer_.GetMinY()) - my;
        right = int64_t(rasterizer_.GetMaxX()) + mx;
        bottom = int64_t(rasterizer_.GetMaxY()) + my;
    }
    // Oversized glyphs are clipped to the update image width and the slot height, and putRow clips
    // their pixels to match.
    const int32_t width = int32_t(std::min<int64_t>(right - left + 1, updateImage_->Width));
    const int32_t height = int32_t(std::min<int64_t>(bottom - top + 1, config_.MaxSlotHeight));
    GmvGlyphRectNode* node = slots_.Allocate(key, width, height);
    if (!node) return nullptr;
    const int32_t texture = node->Slot->GetTexture();
    uint32_t ux = 0, uy = 0;
    // Without a renderer the texture is made by the first flush that has one.
    if ((renderer && !EnsureTexture(renderer, texture)) || !PlaceInUpdateImage(renderer, uint32_t(width), uint32_t(height), &ux, &uy)) {
        // If the texture cannot be made or the update image has no room, the glyph is taken back
        // out of the map and nothing is drawn.
        slots_.Forget(node);
        return nullptr;
    }
    // The origin is where glyph coordinate 0 falls in texture coordinates; a node X of 100 with
    // left -3 gives 103.
    node->OriginX = int16_t(std::clamp<int64_t>(node->X - left, -32768, 32767));
    node->OriginY = int16_t(std::clamp<int64_t>(node->Y - top, -32768, 32767));

    const int32_t pitch = int32_t(updateImage_->Pitch);
    uint8_t* box = updateImage_->pData + size_t(uy) * updateImage_->Pitch + ux;
    // The whole box is cleared first because rows are written only in part and the blur reads the
    // margins.
    for (int32_t r = 0; r < height; ++r) std::memset(box + ptrdiff_t(r) * pitch, 0, size_t(width));
    // Copies a row of `count` pixels whose first lies at box column `col`, clipped to the box.
    auto putRow = [&](int32_t row, int64_t col, const uint8_t* from, int64_t count) {
        if (row < 0 || row >= height) return;
        const int64_t start = std::max<int64_t>(col, 0), end = std::min<int64_t>(col + count, width);
        if (end > start) std::memcpy(box + ptrdiff_t(row) * pitch + start, from + (start - col), size_t(end - start));
    };

    if (bmp) {
        // Bitmap rows are copied starting inside the margins, at column mx and row my.
        for (uint32_t r = 0; r < bmp->Height; ++r) putRow(my + int32_t(r), mx, &bmp->Pixels[size_t(r) * bmp->Width], bmp->Width);
        pending_.push_back(PendingUpdate{texture, GTextureUpdateRect{node->X, node->Y, int(ux), int(uy),
                                                                     int(ux) + width, int(uy) + height}});
        return node;
    }

    // Blurred glyphs are rasterized with gamma 0.4, and the gamma is set only when it changes.
    const float gamma = key.HasBlur() ? 0.4f : 1.0f;
    if (rasterizer_.GetGamma() != gamma) rasterizer_.SetGamma(gamma);
    // Rows are swept with two spare pixels either side, where the smoothing spreads.
    const uint32_t cells = uint32_t(rasterizer_.GetMaxX() - rasterizer_.GetMinX() + 1);
    const uint32_t span = cells + 4;
    // The smoothing filter runs only with the Smooth flag (f of 3) and for boxes at least 5 pixels
    // wide.
    const bool smooth = f == 3 && width >= 5;
    scratch_.assign(size_t(span) * 2, 0);
    uint8_t* swept = scratch_.data();
    uint8_t* smoothed = swept + span;
    // Rows are limited both by the rasterizer's row count and by the box height below the top
    // margin, which the clipping above may have cut.
    const uint32_t rows = std::min<uint32_t>(rasterizer_.GetRowCount(), uint32_t(std::max(height - my, 0)));
    for (uint32_t r = 0; r < rows; ++r) {
        std::memset(swept, 0, span);
        rasterizer_.SweepScanline(r, swept + 2, 1);
        const uint8_t* row = swept;
        if (smooth) {
            std::memset(smoothed, 0, span);
            GmvGlyphFilter::ApplyRow(smoothing_, swept, smoothed, span);
            row = smoothed;
        }
        // Writing at mx - 2 puts swept cell 0, which SweepScanline wrote at offset 2, at column
        // mx. The two spare pixels on each side land in the margins or are clipped.
        putRow(my + int32_t(r), int64_t(mx) - 2, row, span);
    }

    const bool knockOut = (key.KeyFlags & GmvGlyphRasterKey::KnockOut) != 0;
    // The unblurred image is kept for ApplyKnockOut, which runs after the blur and strength steps.
    if (knockOut) {
        knockOut_.resize(size_t(width) * height);
        for (int32_t r = 0; r < height; ++r)
            std::memcpy(&knockOut_[size_t(r) * width], box + ptrdiff_t(r) * pitch, size_t(width));
    }
    const bool gaussian = (key.KeyFlags & GmvGlyphRasterKey::GaussianBlur) != 0;
    if (key.HasBlur()) {
        // The gaussian blur takes the blur amount in sixteenths as a float, while the stack blur
        // takes the whole-pixel radius rx and ry.
        if (gaussian)
            GmvGlyphFilter::GaussianBlur(box, pitch, uint32_t(width), uint32_t(height), key.BlurX / 16.0f,
                                         key.BlurY / 16.0f);
        else
            GmvGlyphFilter::StackBlur(box, pitch, uint32_t(width), uint32_t(height), rx, ry);
    }
    // Strength is in sixteenths, with 16 meaning unchanged. Above 1 with a blur, the base passed
    // is 8 for gaussian and 2 for stack blur; otherwise it is 0.
    if (key.Strength != 16) {
        const float s = key.Strength / 16.0f;
        const int32_t base = (s <= 1.0f || !key.HasBlur()) ? 0 : gaussian ? 8 : 2;
        GmvGlyphFilter::ApplyStrength(box, pitch, uint32_t(width), uint32_t(height), s, base);
    }
    if (knockOut) GmvGlyphFilter::ApplyKnockOut(box, pitch, knockOut_.data(), width, uint32_t(width), uint32_t(height));

    // At the next flush, the upload copies the box from (ux, uy) in the update image to (node X,
    // node Y) in the texture.
    pending_.push_back(PendingUpdate{texture, GTextureUpdateRect{node->X, node->Y, int(ux), int(uy), int(ux) + width,
                                                                 int(uy) + height}});
    return node;
}
