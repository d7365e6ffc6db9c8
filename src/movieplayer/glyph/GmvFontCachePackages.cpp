// The glyph batches of line buffers: built from the raster cache, confirmed frame after
// frame by key comparisons, drawn as textured quads, and emptied when what they drew from
// goes (a font, the renderer).
#include <algorithm>
#include <cmath>

#include "movieplayer/core/GmvDisplayContext.h"
#include "movieplayer/font/GmvFontHandle.h"
#include "movieplayer/font/GmvTextureGlyphData.h"
#include "movieplayer/glyph/GmvFontCache.h"
#include "movieplayer/load/GImageTextureHolder.h"
#include "movieplayer/load/GmvBitmapResource.h"

namespace {

// Cuts the quad to the rectangle, its texture coordinates in proportion; a quad cut to
// nothing becomes an empty quad at the rectangle's left-top corner.
void ClipQuad(GmvTexturedQuad* q, const GRect<float>& r) {
    // Texture coordinates shrink with the cut edges. For example, X0 = 0, X1 = 10, U0 = 0, U1 = 1
    // with r.left = 2 gives du = 0.1. The quad becomes X0 = 2 and U0 = 0.2.
    const float w = q->X1 - q->X0, h = q->Y1 - q->Y0;
    // A NaN size also fails these tests. Returning here means du and dv below are never computed
    // with a zero or negative width or height.
    if (!(w > 0) || !(h > 0) || q->X1 <= r.left || q->X0 >= r.right || q->Y1 <= r.top || q->Y0 >= r.bottom) {
        *q = GmvTexturedQuad{r.left, r.top, r.left, r.top, q->U0, q->V0, q->U0, q->V0, q->Color};
        return;
    }
    // Both rates come from the uncut quad, so every edge is cut in the same proportion whatever
    // order the edges are handled in.
    const float du = (q->U1 - q->U0) / w, dv = (q->V1 - q->V0) / h;
    if (q->X0 < r.left) {
        q->U0 += (r.left - q->X0) * du;
        q->X0 = r.left;
    }
    if (q->X1 > r.right) {
        q->U1 -= (q->X1 - r.right) * du;
        q->X1 = r.right;
    }
    if (q->Y0 < r.top) {
        q->V0 += (r.top - q->Y0) * dv;
        q->Y0 = r.top;
    }
    if (q->Y1 > r.bottom) {
        q->V1 -= (q->Y1 - r.bottom) * dv;
        q->Y1 = r.bottom;
    }
}


}  // namespace

// Clearing Owner makes a later ReleasePackage skip this cache's lock and package list, which no
// longer exist.
GmvFontCache::~GmvFontCache() {
    // Line buffers free their packages themselves; they only lose their owner here.
    packages_.ForEach([](GmvGlyphBatchPackage* p) {
        p->Owner = nullptr;
        p->Link = nullptr;
    });
    // Only fonts that accepted this cache as a handler in BuildPackage are in fonts_, so only
    // those are told to stop calling back.
    for (GmvFontResource* f : fonts_) f->RemoveFontHandler(this);
    // The handler is removed only when AddEventHandler succeeded, which rendererEvents_ records.
    if (rendererEvents_ && renderer_) renderer_->RemoveEventHandler(this);
}

// Packages and raster nodes are tied to the renderer they were built for, so any change of
// renderer throws them all away.
void GmvFontCache::BindRenderer(GRenderBackend* renderer) {
    if (renderer == renderer_) return;
    // Emptying clears HasBatch, so IsPackageValid returns false for every package and each line
    // buffer rebuilds against the new renderer.
    packages_.ForEach([](GmvGlyphBatchPackage* p) { p->Empty(); });
    raster_.Clear();
    if (rendererEvents_ && renderer_) renderer_->RemoveEventHandler(this);
    renderer_ = renderer;
    // The flag stays false when the renderer is null, cannot report its capabilities, lacks event
    // support, or refuses the handler.
    rendererEvents_ = false;
    GRenderCapabilities caps;
    // A renderer that reports its frames lets slots stay locked for the whole lock period;
    // without it a slot is free again right after use.
    if (renderer && renderer->QueryCapabilities(&caps) &&
        (caps.CapBits & GRenderCapabilities::Cap_Events) == GRenderCapabilities::Cap_Events)
        rendererEvents_ = renderer->AddEventHandler(this);
}

// The shape cache is asked under lock_ and told whether renderer events are on.
GmvGlyphOutline* GmvFontCache::GetGlyphShape(GmvFontResource* font, int glyph, uint32_t hintedSize, bool bold,
                                             bool italic, GmvLogSink* log) {
    GMutex::Locker hold(&lock_);
    return shapes_.GetGlyphShape(font, glyph, hintedSize, bold, italic, rendererEvents_, log);
}

// Callers hold lock_. Only packages that placed a glyph of this font are emptied, and they then
// fail IsPackageValid through HasBatch.
void GmvFontCache::EmptyPackagesOf(const GmvFontResource* font) {
    packages_.ForEach([font](GmvGlyphBatchPackage* p) {
        if (p->RefersTo(font)) p->Empty();
    });
}

void GmvFontCache::OnFontResourceDestroyed(GmvFontResource* font) { ForgetFont(font, true); }

// erase returns the number removed, so slot eviction and unregistering happen only for a font this
// cache had registered with. Packages and shapes are cleared either way.
void GmvFontCache::ForgetFont(GmvFontResource* font, bool unregister) {
    GMutex::Locker hold(&lock_);
    if (fonts_.erase(font)) {
        raster_.GetSlots().EvictFont(font);
        if (unregister) font->RemoveFontHandler(this);
    }
    EmptyPackagesOf(font);
    shapes_.RemoveFont(font);
}

// Links live inside the blocks and are freed with them. The packages they pointed at are not
// touched.
GmvGlyphPackageList::~GmvGlyphPackageList() {
    GHeapAllocator<Block> blocks(heap_);
    while (blocks_) {
        Block* next = blocks_->Next;
        blocks.deallocate(blocks_, 1);
        blocks_ = next;
    }
}

// A new block is taken only when the free list is empty. An allocation failure returns false and
// leaves the list and the package unchanged.
bool GmvGlyphPackageList::Add(GmvGlyphBatchPackage* package) {
    if (!free_) {
        Block* block;
        try {
            block = GHeapAllocator<Block>(heap_).allocate(1);
        } catch (const std::bad_alloc&) {
            return false;
        }
        block->Next = blocks_;
        blocks_ = block;
        ++blockCount_;
        // Links are pushed in reverse, so free_ ends at Links[0] and links are handed out in
        // ascending order.
        for (size_t i = kLinksPerBlock; i-- > 0;) {
            block->Links[i] = GmvGlyphPackageLink{nullptr, free_, nullptr};
            free_ = &block->Links[i];
        }
    }
    GmvGlyphPackageLink* link = free_;
    free_ = link->Next;
    link->Package = package;
    // The link goes in just before the sentinel head_, at the tail, which is why ForEach visits
    // packages oldest first.
    link->Prev = head_.Prev;
    link->Next = &head_;
    head_.Prev->Next = link;
    head_.Prev = link;
    package->Link = link;
    ++size_;
    return true;
}

void GmvGlyphPackageList::Remove(GmvGlyphBatchPackage* package) {
    GmvGlyphPackageLink* link = package->Link;
    // A null link, or a link now held by another package, means the package is not in this list,
    // so nothing changes.
    if (!link || link->Package != package) return;
    link->Prev->Next = link->Next;
    link->Next->Prev = link->Prev;
    *link = GmvGlyphPackageLink{nullptr, free_, nullptr};
    free_ = link;
    package->Link = nullptr;
    --size_;
}

// Null is ignored. The owner's lock is held only while the package leaves the owner's list, not
// while it is destroyed.
void GmvFontCache::ReleasePackage(GmvGlyphBatchPackage* package) {
    if (!package) return;
    if (GmvFontCache* owner = package->Owner) {
        GMutex::Locker hold(&owner->lock_);
        owner->packages_.Remove(package);
    }
    // The package holds its heap, which may be a cache's that has gone since.
    GMemoryHeap* heap = GMemoryHeap::GetOwnerHeap(package);
    package->~GmvGlyphBatchPackage();
    // The heap was read from the package's address before destruction and is used again here to
    // free its memory.
    GHeapAllocator<GmvGlyphBatchPackage>(heap).deallocate(package, 1);
    // This Release balances the AddRef made in NewPackage.
    if (heap) heap->Release();
}

// A null heap means the cache's own heap. An allocation failure returns null before anything is
// constructed.
GmvGlyphBatchPackage* GmvFontCache::NewPackage(GMemoryHeap* heap) {
    if (!heap) heap = heap_;
    GmvGlyphBatchPackage* package;
    try {
        package = GHeapAllocator<GmvGlyphBatchPackage>(heap).allocate(1);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    new (package) GmvGlyphBatchPackage(heap);
    // The owning heap is kept referenced until ReleasePackage frees the package.
    if (GMemoryHeap* owner = GMemoryHeap::GetOwnerHeap(package)) owner->AddRef();
    package->Owner = this;
    // Owner is cleared first so that ReleasePackage neither takes lock_, which BuildPackage
    // already holds here, nor removes the package from a list it never entered.
    if (!packages_.Add(package)) {
        package->Owner = nullptr;
        ReleasePackage(package);
        return nullptr;
    }
    return package;
}

// Rebuilds the package from the visible lines. There is one pass per layer, the filtered copy
// before the glyphs, and one quad per drawable glyph. A glyph is drawn either from the font's
// prerendered texture glyphs or from a raster cache node. A glyph that gets no texture has its
// raster mark cleared and sets HasVectorGlyphs.
GmvGlyphBatchPackage* GmvFontCache::BuildPackage(GMemoryHeap* heap, GmvGlyphBatchPackage* package,
                                                 GmvTextLineBuffer& lines,
                                                 int32_t vOffset, GmvDisplayContext* context,
                                                 const GPoint<float>& origin, GmvTextLineBuffer::BatchFrame* frame,
                                                 const GmvTextDisplayParams& params, uint32_t rasterCount) {
    (void)rasterCount;
    if (package && package->Owner != this) {
        // A package made by another cache, or one whose cache is gone, is released before lock_ is
        // taken, since ReleasePackage may take its owner's lock.
        ReleasePackage(package);
        package = nullptr;
    }
    GMutex::Locker hold(&lock_);
    GRenderBackend* renderer = context ? context->renderer : nullptr;
    // Binding comes before any node lookup, so a changed renderer has already emptied every
    // package, this one included, and cleared the raster cache.
    BindRenderer(renderer);
    if (!package) {
        package = NewPackage(heap);
        if (!package) return nullptr;
    }
    package->Empty();
    package->HasBatch = true;

    // The pen snaps to whole pixels through the drawing matrix and the viewport.
    GMatrix2D toPixels = frame->Matrix;
    toPixels.Append(context ? context->viewMatrix : GMatrix2D());
    GPoint<float> axis;
    frame->Matrix.TransformVector(&axis, GPoint<float>{1, 0});
    // This is true when the drawing matrix maps the x axis onto a vertical or horizontal
    // direction. Only then is the pen's x snapped below.
    const bool noRotation = std::fabs(axis.x) <= 1e-6f || std::fabs(axis.y) <= 1e-6f;
    const float hs = frame->HeightScale;
    const GRect<float>& visible = frame->VisibleRect;
    const size_t first = lines.GetFirstVisibleLine();
    const size_t end = lines.GetVisibleLinesEnd(vOffset);

    // By default only the glyph layer is built. A nonzero filter color adds layer 0 first, and
    // with KnockOut or HideObject only layer 0 is built. For example, a filter color without
    // either flag gives the layers {0, 1}.
    uint8_t layers[2] = {1, 1};
    int layerCount = 1;
    if (params.FilterColor != 0) {
        layers[0] = 0;
        layerCount = (params.Filter.Flags & (GmvGlyphRasterKey::KnockOut | GmvGlyphRasterKey::HideObject)) ? 1 : 2;
    }
    for (int li = 0; li < layerCount; ++li) {
        const uint8_t layer = layers[li];
        const GmvTextDisplayParams::Half& half = layer == 1 ? params.Glyph : params.Filter;
        const bool exact = (half.Flags & GmvGlyphRasterKey::ExactSize) != 0;
        // Blur is stored in sixteenths of a pixel, so BlurX 32 gives 2.0. The maximum carries over
        // earlier layers and builds, because it lives in the frame.
        frame->LargestBlurX = std::max(frame->LargestBlurX, float(half.BlurX) / 16.0f);
        frame->LargestBlurY = std::max(frame->LargestBlurY, float(half.BlurY) / 16.0f);
        // The filtered copy may spread past the text by its blur, moved with its offset.
        GRect<float> layerRect = visible;
        // The rectangle is widened only when the filter color's top byte is nonzero. A largest
        // blur of 2 widens it by 40 on each side before the filter offset shifts it.
        if (layer == 0 && (params.FilterColor >> 24) != 0) {
            layerRect.left -= 20.0f * frame->LargestBlurX;
            layerRect.right += 20.0f * frame->LargestBlurX;
            layerRect.top -= 20.0f * frame->LargestBlurY;
            layerRect.bottom += 20.0f * frame->LargestBlurY;
            layerRect.left += params.FilterOffsetX;
            layerRect.right += params.FilterOffsetX;
            layerRect.top += params.FilterOffsetY;
            layerRect.bottom += params.FilterOffsetY;
        }
        for (size_t i = first; i < end; ++i) {
            GmvTextLine& line = *lines.GetLine(i);
            // The pen starts at the line's offset less the horizontal scroll, with y on the line's
            // baseline.
            GPoint<float> pen{origin.x + float(line.GetOffsetX()) - float(frame->HScroll),
                              origin.y + float(line.GetOffsetY()) + float(line.GetBaseline())};
            GmvTextLineGlyph* glyphs = line.GetGlyphs();
            for (GmvTextGlyphIterator it(line); !it.IsFinished(); it.Advance()) {
                GmvTextLineGlyph& g = glyphs[it.GetGlyphIndexInLine()];
                // The advance is applied before any skip, so glyphs after a skipped one keep their
                // positions.
                const float penX = pen.x;
                pen.x += float(g.GetAdvance());
                if (g.Index == GmvTextLineGlyph::kNoGlyph) {
                    package->HasVectorGlyphs = true;
                    continue;
                }
                // Invisible glyphs and glyphs drawn as images are skipped without marking anything
                // for vector drawing.
                if (g.Has(GmvTextLineGlyph::Flag_Invisible) || it.GetImage()) continue;
                if (layer == 1 && !(g.Flags & GmvTextLineBuffer::kGlyphRasterMark)) {
                    // Chosen for outlines by the line buffer: the vector pass draws it.
                    package->HasVectorGlyphs = true;
                    continue;
                }
                GmvFontHandle* handle = it.GetFont();
                GmvFontResource* resource = handle ? handle->GetFontResource() : nullptr;
                GmvFont* font = resource ? resource->GetFont() : nullptr;
                // A glyph whose handle, resource or font is missing is skipped silently.
                if (!font) continue;
                const float fontPx = g.GetFontSize();
                // This is the wanted height in pixels, at least 1. For example, a font size of 12
                // with HeightScale 1.5 gives 18.
                const float wanted = std::max(fontPx * hs, 1.0f);
                // The negated test also sends NaN to vector drawing. Clearing the raster mark
                // makes the line buffer draw the glyph as an outline.
                if (!(wanted < 4096.0f)) {
                    g.Flags &= uint16_t(~GmvTextLineBuffer::kGlyphRasterMark);
                    package->HasVectorGlyphs = true;
                    continue;
                }
                const int32_t h = int32_t(wanted + 0.5f);
                auto dropToVector = [&] {
                    g.Flags &= uint16_t(~GmvTextLineBuffer::kGlyphRasterMark);
                    package->HasVectorGlyphs = true;
                };
                if (!package->RefersTo(resource)) package->Fonts.push_back(resource);
                // When AddFontHandler fails the font is taken out of fonts_ again, so ForgetFont
                // and the destructor never unregister a handler that was never added.
                if (fonts_.insert(resource).second && !resource->AddFontHandler(this)) fonts_.erase(resource);

                GmvGlyphBatchPackage::Item item;
                GRenderTexture* texture = nullptr;
                GmvTexturedQuad quad{};
                // Fonts with texture glyph data draw from their page images.
                if (auto* data = static_cast<const GmvTextureGlyphData*>(font->GetTextureGlyphData())) {
                    const GmvTextureGlyph* tg = font->GetTextureGlyph(g.Index);
                    GCountedRef<GmvResource> image =
                        tg ? GmvTextureGlyphData::ResolveGlyphImage(*tg, resource->GetBinding()) : GCountedRef<GmvResource>();
                    auto* bitmap = image && GmvBitmapResource::IsImageType(image->GetResourceTypeCode())
                                       ? static_cast<GmvBitmapResource*>(image.Get())
                                       : nullptr;
                    GImageTextureHolder* holder = bitmap ? bitmap->GetHolder() : nullptr;
                    texture = holder && renderer ? holder->GetTexture(renderer) : nullptr;
                    // For example, font size 12 with glyph scale 1 gives 12 × 20 / 1024 ≈ 0.234.
                    const float scale = fontPx * 20.0f / 1024.0f * data->GetGlyphScale();
                    // A missing texture glyph, an image that is not a bitmap, a missing holder, no
                    // renderer, or a zero scale all fall back to vector drawing.
                    if (!texture || scale == 0.0f) {
                        dropToVector();
                        continue;
                    }
                    const float iw = float(holder->GetWidth()), ih = float(holder->GetHeight());
                    item.Size1 = 0;
                    item.Size2 = 256;
                    item.Holder = holder;
                    // The image size is clamped to fit the 16-bit fields.
                    item.ImageWidth = uint16_t(std::min(iw, 65535.0f));
                    item.ImageHeight = uint16_t(std::min(ih, 65535.0f));
                    // Extents are the UV bounds measured from the UV origin, turned into image
                    // pixels and then scaled around the pen. For example, left 0.1 and origin 0.12
                    // on a 1024-wide image give -20.48 × scale.
                    quad.X0 = penX + (tg->UvBounds.left - tg->UvOriginX) * iw * scale;
                    quad.X1 = penX + (tg->UvBounds.right - tg->UvOriginX) * iw * scale;
                    quad.Y0 = pen.y + (tg->UvBounds.top - tg->UvOriginY) * ih * scale;
                    quad.Y1 = pen.y + (tg->UvBounds.bottom - tg->UvOriginY) * ih * scale;
                    quad.U0 = tg->UvBounds.left;
                    quad.V0 = tg->UvBounds.top;
                    quad.U1 = tg->UvBounds.right;
                    quad.V1 = tg->UvBounds.bottom;
                } else {
                    const uint32_t extra = handle->GetExtraFlags();
                    const bool bold = (extra & GmvFontHandle::Font_Bold) || (half.Flags & GmvGlyphRasterKey::FauxBold);
                    const bool italic =
                        (extra & GmvFontHandle::Font_Italic) || (half.Flags & GmvGlyphRasterKey::FauxItalic);
                    // A hinted shape is asked for only for the glyph layer at its exact size.
                    // Otherwise 0 is passed.
                    const uint32_t hinted = (layer == 1 && exact) ? uint32_t(h) : 0u;
                    // Adopt takes over the reference GetGlyphShape returns without adding another.
                    GCountedRef<GmvGlyphOutline> outline = GCountedRef<GmvGlyphOutline>::Adopt(
                        shapes_.GetGlyphShape(resource, g.Index, hinted, bold, italic, rendererEvents_,
                                              context ? context->log : nullptr));
                    if (!outline) continue;
                    // The exact size is used as is; otherwise h is mapped to a nominal size. Sizes
                    // the key cannot hold go to vector drawing.
                    const int32_t r = exact ? h : GetNominalSize(h);
                    if (!FitsKeySize(r)) {
                        dropToVector();
                        continue;
                    }
                    KeyRequest req;
                    req.Font = resource;
                    req.GlyphIndex = g.Index;
                    req.RasterSize = r;
                    req.WantedSize = wanted;
                    req.HeightScale = hs;
                    req.GlyphHeight = outline->Bounds.bottom - outline->Bounds.top;
                    // The font's own bitmap is used only for exact, unblurred glyph-layer rasters
                    // at size h.
                    const GmvGlyphRaster* bitmap =
                        (layer == 1 && exact && !half.HasBlur()) ? font->GetGlyphRaster(g.Index, uint32_t(h)) : nullptr;
                    req.UsesBitmap = bitmap != nullptr;
                    req.HasHandle = true;
                    req.HandleNoGridFit = (handle->GetEffectiveFlags() & 0x20) != 0;
                    req.HandleFauxBold = bold;
                    req.HandleFauxItalic = italic;
                    const RasterKey rk = FormRasterKey(req, half);
                    // An existing node with the same key is reused; otherwise the glyph is
                    // rasterized into the cache.
                    GmvGlyphRectNode* node = raster_.Find(rk.Key);
                    if (!node) {
                        GmvGlyphTextureCache::GlyphSource src;
                        src.Outline = &outline->Shape;
                        src.Bitmap = bitmap;
                        src.Size16 = rk.SizeValue1;
                        src.CapitalHeight = resource->GetCapHeight();
                        src.LowerCaseHeight = resource->GetXHeight();
                        src.FontAllowsFitting = !req.HandleNoGridFit;
                        node = raster_.RasterizeGlyph(renderer, rk.Key, src);
                    }
                    if (!node) {
                        // Incomplete makes IsPackageValid reject the package, so the next frame
                        // tries to rebuild it.
                        WarnRasterFull(context ? context->log : nullptr);
                        package->Incomplete = true;
                        dropToVector();
                        continue;
                    }
                    texture = raster_.GetTexture(node->Slot->GetTexture());
                    if (!texture) {
                        dropToVector();
                        continue;
                    }
                    item.Key = rk.Key;
                    item.Node = node;
                    item.Size2 = rk.SizeValue2;
                    // Smooth keys divide the horizontal extents by 3, so their horizontal pixels
                    // are treated as a third as wide.
                    const float f = (rk.Key.KeyFlags & GmvGlyphRasterKey::Smooth) ? 3.0f : 1.0f;
                    const float tw = float(raster_.GetTextureWidth()), th = float(raster_.GetTextureHeight());
                    // UVs skip a one-texel border on every side. For example, a node at X 10,
                    // width 12, in a 512 texture gives U0 = 11/512 and U1 = 21/512.
                    quad.U0 = float(node->X + 1) / tw;
                    quad.V0 = float(node->Y + 1) / th;
                    quad.U1 = float(node->X + node->Width - 1) / tw;
                    quad.V1 = float(node->Y + node->Height - 1) / th;
                    // Extents are measured from the node's origin at 20 units per raster pixel,
                    // without the two border texels.
                    float left = float(node->X + 1 - node->OriginX) * 20.0f / f;
                    float top = float(node->Y + 1 - node->OriginY) * 20.0f;
                    float right = left + float(node->Width - 2) * 20.0f / f;
                    float bottom = top + float(node->Height - 2) * 20.0f;
                    // The ratio rescales the raster to the wanted size. In the non-exact case,
                    // font size 12 with SizeValue1 256 gives 0.75. The max with 1 avoids dividing
                    // by zero.
                    const float ratio = exact ? 256.0f / (float(std::max<uint16_t>(rk.SizeValue2, 1)) * hs)
                                              : fontPx * 16.0f / float(std::max<uint16_t>(rk.SizeValue1, 1));
                    left *= ratio, top *= ratio, right *= ratio, bottom *= ratio;
                    GPoint<float> at{penX, pen.y};
                    // Snapping needs an exact, unsmoothed, unblurred key and no rotation. The pen
                    // goes to pixel space, its x is rounded, and it comes back; y is untouched.
                    if (exact && f == 1.0f && rk.Key.BlurX == 0 && noRotation) {
                        GPoint<float> px;
                        toPixels.Transform(&px, at);
                        px.x = std::floor(px.x + 0.5f);
                        toPixels.TransformByInverse(&at, px);
                    }
                    quad.X0 = at.x + left;
                    quad.Y0 = at.y + top;
                    quad.X1 = at.x + right;
                    quad.Y1 = at.y + bottom;
                    // Without renderer events the mark lasts until the build ends, so that
                    // no later glyph of this package evicts one already placed.
                    raster_.GetSlots().Lock(node);
                }
                item.Texture = texture;
                // The filtered copy is offset and tinted. If no more than half its width would
                // remain inside the visible rectangle, it collapses to an empty quad; otherwise it
                // is clipped to the widened rectangle. For example, a 100-wide quad with 40
                // visible collapses, since 80 ≤ 100.
                if (layer == 0) {
                    quad.X0 += params.FilterOffsetX;
                    quad.X1 += params.FilterOffsetX;
                    quad.Y0 += params.FilterOffsetY;
                    quad.Y1 += params.FilterOffsetY;
                    quad.Color = params.FilterColor;
                    GmvTexturedQuad seen = quad;
                    ClipQuad(&seen, visible);
                    if ((seen.X1 - seen.X0) * 2.0f <= quad.X1 - quad.X0) {
                        quad = GmvTexturedQuad{layerRect.left, layerRect.top, layerRect.left, layerRect.top,
                                               quad.U0, quad.V0, quad.U0, quad.V0, quad.Color};
                    } else {
                        ClipQuad(&quad, layerRect);
                    }
                } else {
                    quad.Color = it.GetColor();
                    // Glyph quads are clipped to the visible rectangle unless the frame asks for
                    // no horizontal clipping.
                    if (!(frame->Flags & GmvTextLineBuffer::Flag_NoHorizontalClip)) ClipQuad(&quad, visible);
                }
                // The clamped font size is kept for IsPackageValid's size check.
                item.Size1 = uint16_t(std::clamp(fontPx, 0.0f, 65535.0f));
                package->Items.push_back(item);
                package->RangeOf(texture, layer).Quads.push_back(quad);
            }
        }
    }
    // Without renderer events, the locks taken during placement are released only after the whole
    // package has been placed.
    if (!rendererEvents_)
        for (const GmvGlyphBatchPackage::Item& item : package->Items)
            if (item.Node) raster_.GetSlots().Unlock(item.Node);
    // Rasters made during this build are sent to the renderer.
    raster_.FlushUpdates(renderer);
    return package;
}

// Binding first means a renderer change empties the package, so it fails on HasBatch.
bool GmvFontCache::IsPackageValid(GmvGlyphBatchPackage* package, GmvDisplayContext* context, float heightScale) {
    GMutex::Locker hold(&lock_);
    BindRenderer(context ? context->renderer : nullptr);
    if (!package || package->Owner != this || !package->HasBatch || package->Incomplete) return false;
    for (const GmvGlyphBatchPackage::Item& item : package->Items) {
        if (!item.Node) {
            // A prerendered glyph: its image must still hold the same texture.
            if (!item.Holder || item.Holder->PeekTexture() != item.Texture) return false;
            continue;
        }
        // A zero heightScale or a zero key size skips this check. For example, Size1 12 at scale
        // 1.5 rounds to 18, whose nominal size must equal the key's size.
        if (heightScale != 0.0f && item.Key.PixelSize != 0 &&
            int32_t(item.Key.PixelSize) != GetNominalSize(int32_t(heightScale * float(item.Size1) + 0.5f)))
            return false;
        // A node that was cleared or reused for another glyph makes the package stale.
        if (!item.Node->HasKey || !(item.Node->Key == item.Key)) return false;
        // Nodes are touched as they pass, so a package that fails later has still touched its
        // earlier nodes.
        raster_.GetSlots().Touch(item.Node);
    }
    return true;
}

// Nothing is drawn without a package, a context or a renderer. The color transform is set once,
// every layer-0 range is drawn before any layer-1 range so the filtered copy lies under the
// glyphs, and each non-empty range is one draw call.
void GmvFontCache::DisplayPackage(GmvGlyphBatchPackage* package, GmvDisplayContext* context, const GMatrix2D& matrix,
                                  const GmvColorTransform& cxform) {
    if (!package || !context || !context->renderer) return;
    GMutex::Locker hold(&lock_);
    GRenderBackend* r = context->renderer;
    r->SetColorTransform(cxform);
    for (uint8_t layer = 0; layer < 2; ++layer)
        for (const GmvGlyphBatchPackage::Range& range : package->Ranges)
            if (range.Layer == layer && !range.Quads.empty())
                r->DrawTexturedQuads(range.Quads.data(), int(range.Quads.size()), 0, int(range.Quads.size()),
                                     range.Texture, matrix, nullptr);
}
