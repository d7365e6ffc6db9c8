/*
 * Runs the glyph packer once over a list of fonts and gives each accepted font a store of texture
 * glyphs. Each font without texture glyph data that the packer accepts gets a new store. The
 * packer then lays out every glyph record on pages and renders one image per page. The image maker
 * turns each page into a holder, which is wrapped in a bitmap resource. Every record placed on
 * that page enters its font's store as a UV rectangle and origin. The stores are handed to their
 * fonts only after all pages are done.
 */
#include "movieplayer/glyph/GmvFontPacker.h"

#include <unordered_map>

#include "movieplayer/font/GmvFontResource.h"
#include "movieplayer/font/GmvTextureGlyphData.h"
#include "movieplayer/image/GImage.h"
#include "movieplayer/load/GImageTextureHolder.h"
#include "movieplayer/load/GmvBitmapResource.h"
#include "movieplayer/load/GmvImageMaker.h"

GmvFontPacker::GmvFontPacker(const GmvGlyphPackConfig& params, GmvImageMaker* maker, GmvStateRefBase* rendererBinding,
                             GmvLogSink* log, uint32_t* textureIds)
    : packer_(params), maker_(maker), rendererBinding_(rendererBinding), log_(log), textureIds_(textureIds) {}

void GmvFontPacker::PackMovieFonts(GmvImageMaker* maker, GmvFontResource* const* fonts, uint32_t count,
                                   const GmvGlyphPackConfig* params, GmvStateRefBase* rendererBinding, GmvLogSink* log,
                                   uint32_t* textureIds) {
    // Without an image maker or parameters nothing is packed and no texture id is taken.
    if (!maker || !params) return;
    GmvFontPacker packer(*params, maker, rendererBinding, log, textureIds);
    packer.Pack(fonts, count);
}

void GmvFontPacker::Pack(GmvFontResource* const* fonts, uint32_t count) {
    if (!maker_ || !fonts) return;
    GmvGlyphPacker& packer = packer_;
    const GmvGlyphPackConfig& config = packer_.GetConfig();
    std::unordered_map<GmvFont*, GmvTextureGlyphData*> stores;
    for (uint32_t i = 0; i < count; ++i) {
        GmvFont* font = fonts[i] ? fonts[i]->GetFont() : nullptr;
        // Null entries, fonts that already carry texture glyph data, and a font listed twice are
        // all skipped, so each font gets at most one store.
        if (!font || font->GetTextureGlyphData() || stores.count(font)) continue;
        if (!packer.AddFont(font)) continue;  // over the glyph limit: drawn from outlines
        // The store is sized to the font's glyph shape count and takes its size, padding and page
        // dimensions from the packer's configuration.
        auto* store = new GmvTextureGlyphData(font->GetGlyphShapeCount());
        store->NominalSize = uint32_t(config.NominalGlyphSize);
        store->PadPixels = uint32_t(config.PadPixels);
        store->TextureWidth = uint32_t(config.PageWidth);
        store->TextureHeight = uint32_t(config.PageHeight);
        stores[font] = store;
    }
    // Pages whose image could not be made come back null and are skipped below; their glyphs get
    // no texture glyph.
    const int32_t pageCount = packer.PackRecords();
    std::vector<GImage*> pages = packer.MakePageImages(pageCount);
    for (int32_t p = 0; p < pageCount; ++p) {
        GImage* image = pages[size_t(p)];
        if (!image) continue;
        // With a counter, each page that has an image takes the next id and advances the counter;
        // without one, the page number is the id.
        const uint32_t textureId = textureIds_ ? (*textureIds_)++ : uint32_t(p);
        GmvImageMakeRecord request;
        request.RecordKind = GmvImageMakeRecord::Kind_Image;
        request.Use = GmvBitmapResource::Use_FontTexture;
        request.Image = image;
        request.RendererBinding = rendererBinding_;
        request.Log = log_;
        // The pages go with the fonts' texture glyphs, which outlive the binding and its heap.
        request.Heap = nullptr;
        GImageTextureHolder* holder = maker_->Make(request);
        if (!holder) continue;
        auto* resource = new GmvBitmapResource(holder, GmvBitmapResource::Use_FontTexture);
        holder->Release();
        const float w = float(image->Width), h = float(image->Height);
        for (const GmvPackedGlyph& r : packer.GetRecords()) {
            // Several records may share one packed placement, so page and rectangle are read from
            // the owner record. For example, owner X1 = 64 on a 512-wide page gives a left UV of
            // 0.125.
            const GmvPackedGlyph& owner = packer.Owner(r);
            if (owner.Page != p) continue;
            auto it = stores.find(r.Font);
            if (it == stores.end()) continue;
            GmvTextureGlyph glyph;
            glyph.Image = GmvResourceHandle(resource);
            glyph.UvBounds = GRect<float>{owner.X1 / w, owner.Y1 / h, owner.X2 / w, owner.Y2 / h};
            glyph.UvOriginX = owner.Dx / w;
            glyph.UvOriginY = owner.Dy / h;
            it->second->AddTextureGlyph(uint32_t(r.GlyphIndex), glyph);
            it->second->AddTexture(textureId, resource);
        }
        resource->Release();
    }
    // Page images are released only after every page has been turned into a texture.
    for (GImage* image : pages)
        if (image) image->Release();
    // Stores reach their fonts only here, so a font is never seen with a half-filled store while
    // pages are still being made.
    for (auto& [font, store] : stores) {
        font->SetTextureGlyphData(store);
        store->Release();
    }
}
