/*
 * Builds one FreeType face per pixel height from the first font file in a fixed list that opens,
 * and keeps it until the process ends. At hands out the shared instance and creates it under a
 * process-wide lock. Advance, Render and the metrics read that face and the per-font advance
 * cache, so callers serialize on the font's own mutex. Codepoints turns UTF-16 into the code
 * points these calls take.
 */
#include "platform/text/UiFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>

namespace plat {
namespace {

const char* const kFontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf",
};

FT_Face Face(void* face) { return static_cast<FT_Face>(face); }

}  // namespace

UiFont& UiFont::At(int32_t pixelHeight) {
    static std::mutex mutex;
    static std::map<int32_t, std::unique_ptr<UiFont>> fonts;
    std::lock_guard lock(mutex);
    // The first lookup of a height inserts a null entry, and the font is built while the lock is
    // held, so two threads asking for one height share a single instance; the unique_ptr keeps its
    // address fixed for the references handed out.
    std::unique_ptr<UiFont>& font = fonts[pixelHeight];
    if (!font) font.reset(new UiFont(pixelHeight));
    return *font;
}

// A height of zero or less becomes 1 pixel. library_ is kept even when no file opens, so the
// destructor still frees it while face_ stays null.
UiFont::UiFont(int32_t pixelHeight) : pixels_(pixelHeight > 0 ? pixelHeight : 1) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return;
    library_ = library;
    for (const char* path : kFontFiles) {
        FT_Face face = nullptr;
        if (FT_New_Face(library, path, 0, &face) == 0) {
            face_ = face;
            break;
        }
    }
    if (face_) FT_Set_Pixel_Sizes(Face(face_), 0, FT_UInt(pixels_));
}

UiFont::~UiFont() {
    if (face_) FT_Done_Face(Face(face_));
    if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

int32_t UiFont::Advance(char32_t c) {
    auto it = advances_.find(c);
    if (it != advances_.end()) return it->second;
    int32_t a = 0;
    // The advance is 26.6 fixed point, so shifting by 6 gives whole pixels (640 becomes 10); a
    // failed load caches 0, so a missing glyph is not tried again.
    if (face_ && FT_Load_Char(Face(face_), c, FT_LOAD_DEFAULT) == 0) a = int32_t(Face(face_)->glyph->advance.x >> 6);
    advances_[c] = a;
    return a;
}

int32_t UiFont::Ascent() const { return face_ ? int32_t(Face(face_)->size->metrics.ascender >> 6) : 0; }

int32_t UiFont::LineHeight() const {
    // Without a face, the line height falls back to the pixel height plus 3.
    return face_ ? int32_t(Face(face_)->size->metrics.height >> 6) : pixels_ + 3;
}

bool UiFont::Render(char32_t c, GlyphView* out) {
    if (!face_ || FT_Load_Char(Face(face_), c, FT_LOAD_RENDER) != 0) return false;
    const FT_GlyphSlot g = Face(face_)->glyph;
    *out = GlyphView{g->bitmap.buffer, g->bitmap.width, g->bitmap.rows, g->bitmap.pitch,
                     g->bitmap_left, g->bitmap_top, int32_t(g->advance.x >> 6)};
    return true;
}

std::u32string Codepoints(std::u16string_view s) {
    std::u32string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        // A high surrogate followed by a low one joins into one code point: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        out += c;
    }
    return out;
}

}  // namespace plat
