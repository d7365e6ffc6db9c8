#pragma once
// The user-interface font of the platform's own drawing (dialog boxes, the helper library's
// screen fonts): one FreeType face of a system font per pixel height, with its glyph
// advances cached. The face is shared, so callers hold its mutex around every call.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace plat {

// One rendered glyph: 8-bit coverage rows top-down, placed `left` right of the pen and with
// its top row `top` above the baseline. Valid until the next call on the font.
struct GlyphView {
    const uint8_t* bits;
    uint32_t width;
    uint32_t rows;
    int32_t pitch;
    int32_t left;
    int32_t top;
    int32_t advance;
};

class UiFont {
public:
    // The face at this pixel height (made on first use; it lives to the process end).
    static UiFont& At(int32_t pixelHeight);
    ~UiFont();
    UiFont(const UiFont&) = delete;
    UiFont& operator=(const UiFont&) = delete;

    // False when no font file could be opened: nothing is drawn then.
    bool Ok() const { return face_ != nullptr; }
    std::mutex& Mutex() { return mutex_; }
    int32_t Advance(char32_t c);
    int32_t Ascent() const;
    int32_t LineHeight() const;
    // Renders one glyph; false when the face cannot.
    bool Render(char32_t c, GlyphView* out);

private:
    explicit UiFont(int32_t pixelHeight);
    std::mutex mutex_;
    int32_t pixels_;
    void* library_ = nullptr;
    void* face_ = nullptr;
    std::map<char32_t, int32_t> advances_;
};

// UTF-16 to code points; a lone surrogate stays as it is (fonts have no glyph for it).
std::u32string Codepoints(std::u16string_view text);

}  // namespace plat
