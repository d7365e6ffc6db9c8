#include "movieplayer/font/GmvFontResource.h"

GmvFontResource::GmvFontResource(GmvFont* font, GmvMovieBinding* binding)
    : font_(font), textureGlyphs_(font ? font->GetTextureGlyphData() : nullptr), binding_(binding) {
    if (font_) font_->AddRef();
    if (textureGlyphs_) textureGlyphs_->AddRef();
}

GmvFontResource::GmvFontResource(GmvFont* font, const GmvIndirectRef& key) : GmvFontResource(font, nullptr) {
    key_ = key;
}

GmvFontResource::~GmvFontResource() {
    if (textureGlyphs_) textureGlyphs_->Release();
    if (font_) font_->Release();
}
