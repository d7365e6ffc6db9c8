/*
 * Registers and implements the loaders of the font tags. Define-font tags build a font object and
 * add it to the load run under its 16-bit id. Font-info tags add to the font data of a font
 * defined earlier, and the font-texture tag attaches prerendered glyph images to defined fonts.
 * Fonts are found by walking the load data's linked list of font records, so an info or texture
 * tag reaches only fonts whose define tag came before it. Define-font tags other than 10 and 1005
 * go through the compacting reader when the loader core has compactor parameters and KeepFonts is
 * clear; when that reader fails, they fall back to the plain reader.
 */
#include "movieplayer/font/GmvFontTagLoaders.h"

#include <cstring>

#include "movieplayer/font/GmvCompactedFont.h"
#include "movieplayer/font/GmvFont.h"
#include "movieplayer/font/GmvTextureGlyphData.h"
#include "movieplayer/load/GmvExporterRecord.h"
#include "movieplayer/load/GmvImageCreators.h"
#include "movieplayer/load/GmvImageFileInfo.h"
#include "movieplayer/load/GmvLoadFlags.h"
#include "movieplayer/load/GmvLoadRun.h"
#include "movieplayer/load/GmvLoadStateSet.h"
#include "movieplayer/load/GmvLoaderCore.h"
#include "movieplayer/load/GmvMovieLoadData.h"
#include "movieplayer/load/GmvTagTable.h"

GmvFont* Gmv_FindMovieFont(GmvLoadRun* run, uint32_t fontId) {
    // Next is read with acquire ordering; the first record whose id matches wins, and its font is
    // returned without an added reference.
    for (GmvFontRecord* r = run->GetLoadData()->GetFirstFont(); r; r = r->Next.load(std::memory_order_acquire))
        if (r->FontId == fontId) return r->Font;
    return nullptr;
}

namespace {

void LogCutShort(GmvLoadRun* run, uint16_t id, const GmvTagDesc& tag) {
    run->LogError("Error: GmvLoader - font %d of tag %d at offset %d is cut short\n", int(id), int(tag.TagType),
                  tag.TagOffset);
}

// The loader's compactor parameters when fonts are compacted for this movie, else null.
GCountedRef<GmvFontCompactorParams> CompactorFor(GmvLoadRun* run) {
    GmvLoadStateSet* states = run->GetLoadStates();
    GmvLoaderCore* core = states ? states->GetLoaderCore() : nullptr;
    // No load states, no loader core, or a run asking to keep fonts as stored means no compaction.
    if (!core || (run->GetLoadFlags() & LoadFlag_KeepFonts)) return {};
    return core->FetchStateAs<GmvFontCompactorParams>(State_FontCompactorParams);
}

}  // namespace

void Gmv_DefineFontLoader(GmvLoadRun* run, const GmvTagDesc& tag) {
    // Every define-font tag starts with a 16-bit font id.
    if (!run->CheckTagBytes(tag, 2)) return;
    const uint16_t id = run->ReadU16();
    GMemoryHeap* heap = run->GetLoadData()->GetMovieHeap();
    GmvFont* font = nullptr;
    // Tag 1005 is already compacted and has its own reader; tag 10 never goes through the
    // compactor.
    if (tag.TagType == 1005) {
        auto* compacted = new (heap) GmvCompactedFont;
        if (compacted) compacted->ReadCompactedFont(run);
        font = compacted;
    } else if (GCountedRef<GmvFontCompactorParams> params = (tag.TagType != 10 ? CompactorFor(run)
                                                                                : GCountedRef<GmvFontCompactorParams>())) {
        // Remembered so that the plain reader can restart at the byte after the id.
        const int32_t bodyStart = run->GetStreamPosition();
        font = Gmv_ReadCompactingFont(run, tag.TagType, *params);
        if (!font) {
            // Cut short: the font keeps what the plain reader makes of it.
            run->GetStream()->SetPosition(bodyStart);
            auto* data = new (heap) GmvFontData;
            // A cut-short tag is only logged; the partly read font is still added.
            if (data && !data->ReadDefineFont(run, tag.TagType)) LogCutShort(run, id, tag);
            font = data;
        }
    } else {
        auto* data = new (heap) GmvFontData;
        if (data && !data->ReadDefineFont(run, tag.TagType)) LogCutShort(run, id, tag);
        font = data;
    }
    // Reached only when allocation failed: each branch above yields a font whenever its object was
    // created.
    if (!font) {
        run->Fail("no memory for a font");
        return;
    }
    run->AddFontResource(id, font);
    // Drops the reference that came from new; from here on the font lives only through references
    // held elsewhere, such as the run's.
    font->Release();
}

void Gmv_DefineFontInfoLoader(GmvLoadRun* run, const GmvTagDesc& tag) {
    if (!run->CheckTagBytes(tag, 2)) return;
    const uint16_t id = run->ReadU16();
    GmvFont* font = Gmv_FindMovieFont(run, id);
    GmvFontData* data = font ? font->GetFontData() : nullptr;
    // An info tag whose id has no earlier define tag, or whose font has no font data, is logged
    // and skipped.
    if (!data) {
        run->LogError("Gmv_DefineFontInfoLoader: can't find GmvFontResource w/ id %d\n", int(id));
        return;
    }
    GmvStream* s = run->GetStream();
    // Reading is bounded by the tag's end position, so a short tag is reported instead of reading
    // into the next tag.
    if (!data->ReadFontInfo(s, tag.TagType, s->GetTagEndPosition()))
        run->LogError("Error: GmvLoader - font info %d of tag %d at offset %d is cut short\n", int(id),
                      int(tag.TagType), tag.TagOffset);
}

void Gmv_FontTextureInfoLoader(GmvLoadRun* run, const GmvTagDesc& tag) {
    GmvStream* s = run->GetStream();
    // The fixed head is a 32-bit texture id, a 16-bit format and an 8-bit name length.
    if (!run->CheckTagBytes(tag, 4 + 2 + 1)) return;
    GCountedRef<GmvImageFileInfo> info = GCountedRef<GmvImageFileInfo>::Adopt(new GmvImageFileInfo);
    if (!info) {
        run->Fail("no memory for a font texture");
        return;
    }
    const uint32_t textureId = s->ReadU32();
    info->Format = s->ReadU16();
    const uint8_t nameLength = s->ReadU8();
    // Then come the name, width, height, pad, nominal size and glyph count. Example: a 10-byte
    // name needs 10 + 2 + 2 + 1 + 2 + 2 = 19 bytes.
    if (!run->CheckTagBytes(tag, int32_t(nameLength) + 2 + 2 + 1 + 2 + 2)) return;
    for (uint8_t i = 0; i < nameLength; ++i) {
        const char c = char(s->ReadU8());
        info->FileName.AppendString(&c, 1);
    }
    const uint16_t width = s->ReadU16();
    const uint16_t height = s->ReadU16();
    const uint8_t pad = s->ReadU8();
    const uint16_t nominal = s->ReadU16();
    const uint16_t glyphCount = s->ReadU16();
    // Each texture glyph is six 32-bit floats, 24 bytes, and the 2 more bytes are the font count
    // that follows. Example: 100 glyphs need 2402 bytes.
    if (!run->CheckTagBytes(tag, int32_t(glyphCount) * 24 + 2)) return;
    // The texture is an image file each binding loads, as the external-image tags name them.
    info->TargetWidth = width;
    info->TargetHeight = height;
    // Bits 16 to 27 of the texture id choose the image's use: the value 6 makes it a font texture
    // and any other value a plain bitmap.
    info->ImageUse =
        ((textureId >> 16) & 0xFFF) == 6 ? GmvImageFileInfo::Use_FontTexture : GmvImageFileInfo::Use_Bitmap;
    const GmvExporterRecord& exporter = run->GetLoadData()->GetHeader().Exporter;
    if (exporter.IsPresent()) info->Exporter = &exporter;
    // KeepObject is given a reference of its own, so the info outlives the local ref that owns the
    // first one; the external-image creator is handed that kept pointer.
    GmvImageFileInfo* kept = info.Get();
    kept->AddRef();
    if (!run->GetLoadData()->KeepObject(kept)) {
        run->Fail("no memory for a font texture");
        return;
    }
    // The handle returned here stands for the image until a binding loads it; every texture glyph
    // below stores it.
    const GmvResourceHandle image = run->AddResourceToBind(textureId, &GmvExternalImageCreator::Instance(), kept);
    GmvArrayStorage<GmvTextureGlyph> glyphs;
    if (!glyphs.Resize(glyphCount)) {
        run->Fail("no memory for font texture glyphs");
        return;
    }
    for (uint32_t i = 0; i < glyphCount; ++i) {
        // Reads a 32-bit word and reinterprets its bits as a float through memcpy, not a pointer
        // cast.
        auto f = [s] {
            const uint32_t bits = s->ReadU32();
            float v;
            static_assert(sizeof v == sizeof bits);
            std::memcpy(&v, &bits, sizeof v);
            return v;
        };
        GmvTextureGlyph& g = glyphs[i];
        g.Image = image;
        g.UvBounds.left = f();
        g.UvBounds.top = f();
        g.UvBounds.right = f();
        g.UvBounds.bottom = f();
        g.UvOriginX = f();
        g.UvOriginY = f();
    }
    // The font count was covered by the previous size check; each font's id and pair count are
    // checked as they come.
    const uint16_t fontCount = s->ReadU16();
    for (uint32_t k = 0; k < fontCount; ++k) {
        if (!run->CheckTagBytes(tag, 4)) return;
        const uint16_t fontId = s->ReadU16();
        const uint16_t pairs = s->ReadU16();
        // Each pair is a 16-bit font glyph index followed by a 16-bit texture glyph index.
        if (!run->CheckTagBytes(tag, int32_t(pairs) * 4)) return;
        GmvFont* font = Gmv_FindMovieFont(run, fontId);
        GmvTextureGlyphData* data = nullptr;
        // When no font has this id, its pairs are still read, so the stream stays in step for the
        // next font.
        if (font) {
            data = static_cast<GmvTextureGlyphData*>(font->GetTextureGlyphData());
            if (!data) {
                // A font's first texture tag creates its glyph data, sized to its glyph shapes,
                // and stores this tag's size settings; later tags only add their texture and keep
                // the first tag's settings.
                data = new GmvTextureGlyphData(font->GetGlyphShapeCount());
                if (!data) {
                    run->Fail("no memory for font texture glyphs");
                    return;
                }
                data->NominalSize = nominal;
                data->PadPixels = pad;
                data->TextureWidth = width;
                data->TextureHeight = height;
                font->SetTextureGlyphData(data);
                data->Release();  // the font holds it
            }
            data->AddTexture(textureId, image);
        }
        for (uint32_t i = 0; i < pairs; ++i) {
            const uint16_t glyphIndex = s->ReadU16();
            const uint16_t texGlyph = s->ReadU16();
            // A pair naming a texture glyph or a font glyph that does not exist has no target.
            if (!data || texGlyph >= glyphCount || glyphIndex >= font->GetGlyphShapeCount()) continue;
            data->AddTextureGlyph(glyphIndex, glyphs[texGlyph]);
        }
    }
}

void Gmv_InstallFontLoaders(GmvTagTable* table) {
    // The four define-font variants share one loader that branches on the tag type, and the two
    // info tags share another.
    table->SetTagLoader(10, Gmv_DefineFontLoader);
    table->SetTagLoader(48, Gmv_DefineFontLoader);
    table->SetTagLoader(75, Gmv_DefineFontLoader);
    table->SetTagLoader(1005, Gmv_DefineFontLoader);
    table->SetTagLoader(13, Gmv_DefineFontInfoLoader);
    table->SetTagLoader(62, Gmv_DefineFontInfoLoader);
    table->SetTagLoader(1002, Gmv_FontTextureInfoLoader);
}
