/*
 * Holds a font's prerendered glyph records in an array indexed by glyph number and its texture
 * images in a hash keyed by texture resource id. Lookups past the array's end return one shared
 * empty record. A glyph's image comes straight from its handle, or through a movie binding when
 * the handle holds only an index.
 */
#include "movieplayer/font/GmvTextureGlyphData.h"

#include "movieplayer/load/GmvMovieBinding.h"

// A failed Resize is not reported here; the array then stays short, and AddTextureGlyph grows it
// when needed.
GmvTextureGlyphData::GmvTextureGlyphData(uint32_t glyphCount) { glyphs_.Resize(glyphCount); }

GmvTextureGlyphData::~GmvTextureGlyphData() = default;

uint32_t GmvTextureGlyphData::TextureHash::Hash(uint32_t id) {
    uint32_t h = 5381;
    // Folds the id's four bytes from high to low into h, starting at 5381 and multiplying by 65599
    // at each step, modulo 2^32.
    for (int shift = 24; shift >= 0; shift -= 8) h = h * 65599 + ((id >> shift) & 0xFF);
    return h;
}

const GmvTextureGlyph& GmvTextureGlyphData::EmptyGlyph() {
    static const GmvTextureGlyph empty;
    return empty;
}

const GmvTextureGlyph& GmvTextureGlyphData::GetTextureGlyph(uint32_t glyphIndex) const {
    return glyphIndex < glyphs_.GetSize() ? glyphs_[glyphIndex] : EmptyGlyph();
}

bool GmvTextureGlyphData::AddTextureGlyph(uint32_t glyphIndex, const GmvTextureGlyph& glyph) {
    // Grows only when needed, to the index plus one. Example: index 10 in a 4-slot array adds
    // slots 4 to 10, with 4 to 9 left empty.
    if (glyphIndex >= glyphs_.GetSize() && !glyphs_.Resize(size_t(glyphIndex) + 1)) return false;
    glyphs_[glyphIndex] = glyph;
    return true;
}

bool GmvTextureGlyphData::AddTexture(uint32_t resourceId, const GmvResourceHandle& image) {
    if (TextureEntry* e = textures_.Find(resourceId)) {
        e->Image = image;
        return true;
    }
    return textures_.Add(TextureEntry{resourceId, image});
}

const GmvResourceHandle* GmvTextureGlyphData::GetTexture(uint32_t resourceId) const {
    const int i = textures_.FindIndex(resourceId);
    return i < 0 ? nullptr : &textures_.ItemAt(i).Image;
}

GCountedRef<GmvResource> GmvTextureGlyphData::ResolveGlyphImage(const GmvTextureGlyph& glyph,
                                                                GmvMovieBinding* binding) {
    // A handle that holds a resource needs no binding; an index handle with no binding yields an
    // empty ref.
    if (!glyph.Image.IsIndex()) return GCountedRef<GmvResource>(glyph.Image.GetResource());
    if (!binding) return {};
    return binding->ResolveHandle(glyph.Image);
}
