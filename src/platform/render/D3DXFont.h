#pragma once
// The helper library's font: text drawn into a rectangle of the current render target with
// one colour. The glyphs come from the platform's user-interface font at the description's
// height (the face name, width, weight and the other fields of the description are kept
// but do not choose the face). A device that records calls records each text drawn, with
// its rectangle and colour, instead of drawing it.
//
// The text is laid out from the rectangle's top left corner, one line per line feed, and
// clipped to the rectangle; the other layout flags of the original are not used here.
#include <cstdint>
#include <string>

#include "platform/render/Device.h"

namespace plat::d3dx {

struct FontDescW {
    int32_t Height;
    uint32_t Width;
    uint32_t Weight;
    uint32_t MipLevels;
    bool Italic;
    uint8_t CharSet;
    uint8_t OutputPrecision;
    uint8_t Quality;
    uint8_t PitchAndFamily;
    std::u16string FaceName;
};

constexpr uint8_t DEFAULT_CHARSET = 1;

class Font : public d3d::Unknown {
public:
    d3d::Result GetDesc(FontDescW* out);
    // `count` -1 draws up to the terminating zero. Answers the height of the text laid out,
    // 0 for no text or no rectangle. `sprite` must be null (the font draws by itself).
    int32_t DrawTextW(void* sprite, const char16_t* text, int32_t count, d3d::Rect* rect, uint32_t format,
                      uint32_t color);
    // The glyph texture lives in the managed pool, so a device reset keeps it; both steps
    // are recorded for the order of a reset.
    d3d::Result OnLostDevice();
    d3d::Result OnResetDevice();
    const std::string& Tag() const { return tag_; }

private:
    friend d3d::Result CreateFontIndirectW(d3d::Device*, const FontDescW*, Font**);
    Font(d3d::Device* device, const FontDescW& desc, std::string tag);
    ~Font() override;
    // Makes the glyph texture at least this large.
    bool EnsureTexture(uint32_t width, uint32_t height);

    d3d::Device* device_;
    FontDescW desc_;
    std::string tag_;
    d3d::Texture* texture_ = nullptr;
    uint32_t textureWidth_ = 0;
    uint32_t textureHeight_ = 0;
};

d3d::Result CreateFontIndirectW(d3d::Device* device, const FontDescW* desc, Font** out);

constexpr uint8_t OUT_DEFAULT_PRECIS = 0;
constexpr uint8_t ANTIALIASED_QUALITY = 4;
constexpr uint8_t CLEARTYPE_QUALITY = 5;

// The font by its arguments. A recording device can refuse it: a result queued for
// "D3DXCreateFont(FACE, HEIGHT)" (the face in UTF-8) is answered instead.
d3d::Result D3DXCreateFontW(d3d::Device* device, int32_t height, uint32_t width, uint32_t weight,
                            uint32_t mipLevels, bool italic, uint8_t charSet, uint8_t outputPrecision,
                            uint8_t quality, uint8_t pitchAndFamily, const char16_t* faceName, Font** out);

}  // namespace plat::d3dx
