#pragma once
// Pixel conversions of the render device and its helper library: every format the device
// knows is read into and written from one intermediate, 8-bit RGBA (bytes red, green, blue,
// alpha), with the resampling filters the loaders name. The block formats go through the
// DXT codec.
#include <cstdint>
#include <vector>

#include "platform/render/D3DTypes.h"

namespace plat::d3d {

struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;  // width * height * 4
    uint8_t* Row(uint32_t y) { return pixels.data() + size_t(y) * width * 4; }
    const uint8_t* Row(uint32_t y) const { return pixels.data() + size_t(y) * width * 4; }
    void Resize(uint32_t w, uint32_t h) {
        width = w;
        height = h;
        pixels.assign(size_t(w) * h * 4, 0);
    }
};

// Whether ReadRegion and WriteRegion handle the format.
bool IsConvertibleFormat(Format f);

// Whether `rect` is non-empty and lies inside an image of that size.
bool RectInside(const Rect& rect, uint32_t width, uint32_t height);

// Reads (writes) the pixels of `rect` of an image of `format` whose rows start `pitch`
// bytes apart. The rectangle must lie inside the image; for block formats it is widened
// to whole blocks internally and only its own pixels are read or replaced.
bool ReadRegion(Format format, const uint8_t* bits, uint32_t pitch, uint32_t width, uint32_t height,
                const Rect& rect, RgbaImage* out);
bool WriteRegion(Format format, uint8_t* bits, uint32_t pitch, uint32_t width, uint32_t height,
                 const Rect& rect, const RgbaImage& in);

// One colour (0xAARRGGBB) as the bytes of one pixel of `format` (at most 16 bytes; block
// formats give a whole block of that colour). Returns the byte count, 0 when unsupported.
uint32_t EncodeColor(Format format, uint32_t argb, uint8_t out[16]);

// Filters, numbered as the helper library numbers them (the low byte of a filter word).
constexpr uint32_t kFilterNone = 1;
constexpr uint32_t kFilterPoint = 2;
constexpr uint32_t kFilterLinear = 3;
constexpr uint32_t kFilterTriangle = 4;
constexpr uint32_t kFilterBox = 5;

// Scales an image to width x height. None copies the overlap and leaves the rest black;
// point takes the nearest source pixel; linear interpolates between the four nearest;
// triangle and box average the source area each target pixel covers.
RgbaImage Resample(const RgbaImage& src, uint32_t width, uint32_t height, uint32_t filter);

// Zeroes every pixel equal to `key` (0xAARRGGBB); a key of 0 does nothing.
void ApplyColorKey(RgbaImage* image, uint32_t key);

}  // namespace plat::d3d
