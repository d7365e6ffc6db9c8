#include "movieplayer/font/GmvFont.h"

#include "movieplayer/kernel/GMemoryHeap.h"

GmvFont::~GmvFont() = default;

GmvFontData::GmvFontData() = default;

GmvFontData::GmvFontData(const char* name, uint32_t flags) : name_(name ? name : "") {
    flags_ = flags | Font_HasLayout;
}

GmvFontData::~GmvFontData() {
    if (textureGlyphs_) textureGlyphs_->Release();
}

GmvFontData* GmvFontData::MakePlaceholder(const char* name, GMemoryHeap* heap) {
    return heap ? new (heap) GmvFontData(name, 0) : new GmvFontData(name, 0);
}

void GmvFontData::SetTextureGlyphData(GRefCountImpl* data) {
    if (data) data->AddRef();
    if (textureGlyphs_) textureGlyphs_->Release();
    textureGlyphs_ = data;
}
