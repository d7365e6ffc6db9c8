/*
 * Holds a font together with its texture glyph data, tells registered handlers when the resource
 * is destroyed, and works out the cap and x heights used for auto-hinting once, on first request.
 * CheckHintingChars fills both heights together, and the getters call it only while their height
 * is still unset.
 */
#include "movieplayer/font/GmvFontResource.h"

#include "movieplayer/load/GmvLogSink.h"

GmvFontResource::GmvFontResource(GmvFont* font, GmvMovieBinding* binding)
    : font_(font), textureGlyphs_(font ? font->GetTextureGlyphData() : nullptr), binding_(binding) {
    if (font_) font_->AddRef();
    if (textureGlyphs_) textureGlyphs_->AddRef();
}

// Delegates with no binding, then stores the key the resource is shared under.
GmvFontResource::GmvFontResource(GmvFont* font, const GmvIndirectRef& key) : GmvFontResource(font, nullptr) {
    key_ = key;
}

GmvFontResourceHandler::~GmvFontResourceHandler() = default;

GmvFontResource::~GmvFontResource() {
    // Handlers are told before the font and the glyph data are released.
    for (size_t i = 0; i < handlers_.GetSize(); ++i) handlers_[i]->OnDispose(this);
    if (textureGlyphs_) textureGlyphs_->Release();
    if (font_) font_->Release();
}

bool GmvFontResource::AddFontHandler(GmvFontResourceHandler* handler) { return handler && handlers_.PushBack(handler); }

void GmvFontResource::RemoveFontHandler(GmvFontResourceHandler* handler) {
    for (size_t i = 0; i < handlers_.GetSize(); ++i) {
        if (handlers_[i] != handler) continue;
        // Shifts later entries down so their order is kept; only the first matching entry is
        // removed.
        for (size_t j = i + 1; j < handlers_.GetSize(); ++j) handlers_[j - 1] = handlers_[j];
        handlers_.Resize(handlers_.GetSize() - 1);
        return;
    }
}

void GmvFontResource::CheckHintingChars(GmvLogSink* log) {
    // Either height being nonzero means the check has already run, so it runs at most once.
    if (!font_ || xHeight_ != 0 || capHeight_ != 0) return;
    auto topOf = [this](const char* chars) -> int16_t {
        for (const char* c = chars; *c; ++c) {
            const int index = font_->GetGlyphIndex(uint8_t(*c));
            if (index < 0) continue;
            // Takes the glyph's top negated; a top of 0 is passed over, and a missing glyph with a
            // negative index is skipped.
            const int16_t top = int16_t(-int32_t(font_->GetGlyphBounds(index).top));
            if (top != 0) return top;
        }
        return 0;
    };
    const int16_t cap = topOf("HEFTUVWXZ");
    const int16_t x = topOf("zxvwy");
    if (cap != 0 && x != 0) {
        capHeight_ = cap;
        xHeight_ = x;
        return;
    }
    if (log) {
        const uint32_t flags = font_->GetFontFlags();
        log->LogWarning("Warning: Font '%s%s%s': No hinting chars (any of 'HEFTUVWXZ' and 'zxvwy'). Auto-Hinting is disabled\n",
                        font_->GetName(), (flags & GmvFont::Font_Bold) ? " Bold" : "",
                        (flags & GmvFont::Font_Italic) ? " Italic" : "");
    }
    // -1 records that the font has no hinting chars, so later calls neither search again nor warn
    // twice.
    capHeight_ = xHeight_ = -1;
}

int16_t GmvFontResource::GetCapHeight(GmvLogSink* log) {
    if (capHeight_ == 0) CheckHintingChars(log);
    // A stored -1 is reported as 0.
    return capHeight_ > 0 ? capHeight_ : 0;
}

int16_t GmvFontResource::GetXHeight(GmvLogSink* log) {
    if (xHeight_ == 0) CheckHintingChars(log);
    return xHeight_ > 0 ? xHeight_ : 0;
}
