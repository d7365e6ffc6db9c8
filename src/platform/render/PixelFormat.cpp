/*
 * ReadRegion and WriteRegion move pixels between a caller's buffer and the 8-bit RGBA intermediate
 * by one of three paths, chosen by format: YUY2 pairs, DXT blocks through squish, or one pixel at
 * a time through DecodePixel and EncodePixel. Block writes read, patch and recompress the blocks
 * they touch, so a partial write leaves the rest of each block as it was. EncodeColor packs one
 * colour the same way. Resample chooses between copying, nearest sampling, bilinear blending,
 * exact halving and area averaging, and every helper lives in the anonymous namespace.
 */
#include "platform/render/PixelFormat.h"

#include <squish.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plat::d3d {
namespace {

// Rebiases the 8-bit float exponent to the 5-bit half exponent and keeps the top 10 mantissa bits,
// truncating the rest. For example, 1.0f (exponent 127, mantissa 0) becomes exponent 15, giving
// 0x3C00. Values below the half range flush to signed zero, and values above it become the
// infinity pattern.
uint16_t FloatToHalf(float f) {
    uint32_t x;
    std::memcpy(&x, &f, 4);
    const uint32_t sign = (x >> 16) & 0x8000;
    int32_t exp = int32_t((x >> 23) & 0xFF) - 127 + 15;
    uint32_t mant = x & 0x7FFFFF;
    if (exp <= 0) return uint16_t(sign);  // our values are 0..1: no need for subnormals
    if (exp >= 31) return uint16_t(sign | 0x7C00);
    return uint16_t(sign | (uint32_t(exp) << 10) | (mant >> 13));
}

// Reverses FloatToHalf. Exponent 0 is a subnormal, the mantissa times 2^-24 with the sign applied
// separately. Exponent 31 keeps its mantissa, so infinities and NaNs carry over. Any other
// exponent is rebiased from 15 to 127 and the mantissa is shifted up 13 bits.
float HalfToFloat(uint16_t h) {
    const uint32_t sign = uint32_t(h & 0x8000) << 16;
    const uint32_t exp = (h >> 10) & 0x1F;
    const uint32_t mant = h & 0x3FF;
    uint32_t x;
    if (exp == 0) {
        const float v = std::ldexp(float(mant), -24);
        return (h & 0x8000) ? -v : v;
    }
    if (exp == 31) x = sign | 0x7F800000 | (mant << 13);
    else x = sign | ((exp - 15 + 127) << 23) | (mant << 13);
    float f;
    std::memcpy(&f, &x, 4);
    return f;
}

// Maps 0..1 to 0..255 with rounding; 0.5 gives 128. The negated test also sends negatives and NaN
// to 0, and anything at or above 1 saturates to 255.
uint8_t UnitToByte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return uint8_t(v * 255.0f + 0.5f);
}

// Widens a bits-wide channel to 8 bits, scaling its maximum to 255 with rounding. With 5 bits, 31
// gives 255 and 16 gives (4080 + 15) / 31 = 132.
uint8_t Expand(uint32_t v, uint32_t bits) {
    const uint32_t max = (1u << bits) - 1;
    return uint8_t((v * 255 + max / 2) / max);
}

// Narrows an 8-bit channel to bits wide with rounding, the inverse of Expand. With 5 bits, 255
// gives (7905 + 127) / 255 = 31 and 0 gives 0.
uint32_t Shrink(uint8_t v, uint32_t bits) {
    const uint32_t max = (1u << bits) - 1;
    return (uint32_t(v) * max + 127) / 255;
}

// Rounded weighted sum of red, green and blue; the min keeps the float within the byte cast's
// range.
uint8_t Luminance(const uint8_t* p) {
    return uint8_t(std::min(255.0f, 0.2125f * p[0] + 0.7154f * p[1] + 0.0721f * p[2] + 0.5f));
}

// Turns one pixel of format f at s into four RGBA bytes at d. The 8-bit ARGB and XRGB layouts
// store blue first in memory, hence the swap. X formats and formats without alpha give alpha 255,
// and the float single-channel formats fill red and set the other three bytes to 255. Any format
// without a case gives transparent black.
void DecodePixel(Format f, const uint8_t* s, uint8_t* d) {
    // The 16-bit formats are read little-endian.
    auto u16 = [&] { return uint32_t(s[0] | (s[1] << 8)); };
    switch (f) {
        case FMT_A8R8G8B8: d[0] = s[2]; d[1] = s[1]; d[2] = s[0]; d[3] = s[3]; break;
        case FMT_X8R8G8B8: d[0] = s[2]; d[1] = s[1]; d[2] = s[0]; d[3] = 255; break;
        case FMT_R8G8B8: d[0] = s[2]; d[1] = s[1]; d[2] = s[0]; d[3] = 255; break;
        case FMT_A8B8G8R8: d[0] = s[0]; d[1] = s[1]; d[2] = s[2]; d[3] = s[3]; break;
        case FMT_X8B8G8R8: d[0] = s[0]; d[1] = s[1]; d[2] = s[2]; d[3] = 255; break;
        case FMT_R5G6B5: {
            const uint32_t v = u16();
            d[0] = Expand(v >> 11, 5); d[1] = Expand((v >> 5) & 0x3F, 6); d[2] = Expand(v & 0x1F, 5); d[3] = 255;
            break;
        }
        case FMT_X1R5G5B5:
        case FMT_A1R5G5B5: {
            const uint32_t v = u16();
            d[0] = Expand((v >> 10) & 0x1F, 5); d[1] = Expand((v >> 5) & 0x1F, 5); d[2] = Expand(v & 0x1F, 5);
            // Alpha is a single bit: an X format or a set top bit means opaque, otherwise fully
            // transparent.
            d[3] = (f == FMT_X1R5G5B5 || (v & 0x8000)) ? 255 : 0;
            break;
        }
        case FMT_A4R4G4B4:
        case FMT_X4R4G4B4: {
            const uint32_t v = u16();
            d[0] = Expand((v >> 8) & 0xF, 4); d[1] = Expand((v >> 4) & 0xF, 4); d[2] = Expand(v & 0xF, 4);
            d[3] = f == FMT_X4R4G4B4 ? 255 : Expand(v >> 12, 4);
            break;
        }
        case FMT_A8: d[0] = d[1] = d[2] = 0; d[3] = s[0]; break;
        case FMT_L8: d[0] = d[1] = d[2] = s[0]; d[3] = 255; break;
        case FMT_A8L8: d[0] = d[1] = d[2] = s[0]; d[3] = s[1]; break;
        case FMT_R16F: d[0] = UnitToByte(HalfToFloat(uint16_t(u16()))); d[1] = d[2] = d[3] = 255; break;
        case FMT_R32F: {
            float v;
            std::memcpy(&v, s, 4);
            d[0] = UnitToByte(v); d[1] = d[2] = d[3] = 255;
            break;
        }
        case FMT_A16B16G16R16F:
            for (int c = 0; c < 4; ++c) d[c] = UnitToByte(HalfToFloat(uint16_t(s[2 * c] | (s[2 * c + 1] << 8))));
            break;
        default: d[0] = d[1] = d[2] = d[3] = 0; break;
    }
}

// Mirrors DecodePixel and writes FormatUnitBytes(f) bytes at d. R8G8B8 writes three bytes, A8
// keeps only alpha, and L8 and A8L8 reduce the colour to Luminance. The float formats store the
// channel divided by 255. A format without a case writes nothing.
void EncodePixel(Format f, const uint8_t* p, uint8_t* d) {
    auto put16 = [&](uint32_t v) { d[0] = uint8_t(v); d[1] = uint8_t(v >> 8); };
    switch (f) {
        case FMT_A8R8G8B8: d[0] = p[2]; d[1] = p[1]; d[2] = p[0]; d[3] = p[3]; break;
        case FMT_X8R8G8B8: d[0] = p[2]; d[1] = p[1]; d[2] = p[0]; d[3] = 255; break;
        case FMT_R8G8B8: d[0] = p[2]; d[1] = p[1]; d[2] = p[0]; break;
        case FMT_A8B8G8R8: d[0] = p[0]; d[1] = p[1]; d[2] = p[2]; d[3] = p[3]; break;
        case FMT_X8B8G8R8: d[0] = p[0]; d[1] = p[1]; d[2] = p[2]; d[3] = 255; break;
        case FMT_R5G6B5: put16((Shrink(p[0], 5) << 11) | (Shrink(p[1], 6) << 5) | Shrink(p[2], 5)); break;
        case FMT_X1R5G5B5:
        case FMT_A1R5G5B5:
            // An alpha of 128 or more sets the top bit.
            put16(((f == FMT_X1R5G5B5 || p[3] >= 128) ? 0x8000u : 0u) | (Shrink(p[0], 5) << 10) |
                  (Shrink(p[1], 5) << 5) | Shrink(p[2], 5));
            break;
        case FMT_A4R4G4B4:
        case FMT_X4R4G4B4:
            put16(((f == FMT_X4R4G4B4 ? 0xFu : Shrink(p[3], 4)) << 12) | (Shrink(p[0], 4) << 8) |
                  (Shrink(p[1], 4) << 4) | Shrink(p[2], 4));
            break;
        case FMT_A8: d[0] = p[3]; break;
        case FMT_L8: d[0] = Luminance(p); break;
        case FMT_A8L8: d[0] = Luminance(p); d[1] = p[3]; break;
        case FMT_R16F: put16(FloatToHalf(p[0] / 255.0f)); break;
        case FMT_R32F: {
            const float v = p[0] / 255.0f;
            std::memcpy(d, &v, 4);
            break;
        }
        case FMT_A16B16G16R16F:
            for (int c = 0; c < 4; ++c) {
                const uint16_t h = FloatToHalf(p[c] / 255.0f);
                d[2 * c] = uint8_t(h);
                d[2 * c + 1] = uint8_t(h >> 8);
            }
            break;
        default: break;
    }
}

// Any format other than DXT1 and DXT3 maps to the DXT5 flag, so this is reached only with block
// formats.
int SquishFlags(Format f) {
    switch (f) {
        case FMT_DXT1: return squish::kDxt1;
        case FMT_DXT3: return squish::kDxt3;
        default: return squish::kDxt5;
    }
}

// BT.601 with video levels (Y 16..235, U and V 16..240), as decoders write YUY2.
void YuvToRgba(int y, int u, int v, uint8_t* d) {
    // White works out exactly: y 235 with u = v = 128 makes c about 255 and both chroma terms
    // zero, so every channel rounds to 255. Each result is clamped and rounded to a byte.
    const double c = 1.164383 * (y - 16), du = u - 128, dv = v - 128;
    auto clamp = [](double x) { return uint8_t(std::clamp(x + 0.5, 0.0, 255.0)); };
    d[0] = clamp(c + 1.596027 * dv);
    d[1] = clamp(c - 0.391762 * du - 0.812968 * dv);
    d[2] = clamp(c + 2.017232 * du);
    d[3] = 255;
}

// Forward conversion matching YuvToRgba. It leaves doubles so that WriteYuy2 can average the
// chroma before rounding.
void RgbToYuv(const uint8_t* p, double* y, double* u, double* v) {
    *y = 16.0 + (65.481 * p[0] + 128.553 * p[1] + 24.966 * p[2]) / 255.0;
    *u = 128.0 + (-37.797 * p[0] - 74.203 * p[1] + 112.0 * p[2]) / 255.0;
    *v = 128.0 + (112.0 * p[0] - 93.786 * p[1] - 18.214 * p[2]) / 255.0;
}

uint8_t YuvByte(double x) { return uint8_t(std::clamp(x + 0.5, 0.0, 255.0)); }

// A pair of pixels shares its chroma: reading takes the pair's, writing averages the pixels
// of the pair the rectangle covers (a pair half outside it keeps its other pixel's luma).
void ReadYuy2(const uint8_t* bits, uint32_t pitch, const Rect& r, RgbaImage* out) {
    // Each YUY2 pair is four bytes, Y0 U Y1 V, covering two pixels. Pixel x therefore lives in
    // pair x/2 and takes luma byte 0 or 2 according to its parity.
    for (int32_t y = r.top; y < r.bottom; ++y) {
        const uint8_t* row = bits + size_t(y) * pitch;
        uint8_t* d = out->Row(uint32_t(y - r.top));
        for (int32_t x = r.left; x < r.right; ++x) {
            const uint8_t* pair = row + size_t(x / 2) * 4;
            YuvToRgba(pair[(x & 1) * 2], pair[1], pair[3], d + size_t(x - r.left) * 4);
        }
    }
}

void WriteYuy2(uint8_t* bits, uint32_t pitch, const Rect& r, const RgbaImage& in) {
    for (int32_t y = r.top; y < r.bottom; ++y) {
        uint8_t* row = bits + size_t(y) * pitch;
        const uint8_t* s = in.Row(uint32_t(y - r.top));
        // Starts at the even pixel of the first pair, so a rectangle that begins on an odd column
        // still rewrites that pair's chroma.
        for (int32_t x = r.left & ~1; x < r.right; x += 2) {
            uint8_t* pair = row + size_t(x / 2) * 4;
            double su = 0, sv = 0;
            int n = 0;
            for (int32_t k = 0; k < 2; ++k) {
                const int32_t px = x + k;
                // A pixel outside the rectangle keeps its stored luma and adds nothing to the
                // chroma sums. Every pair visited has at least one pixel inside, so n is never
                // zero.
                if (px < r.left || px >= r.right) continue;
                double yy, uu, vv;
                RgbToYuv(s + size_t(px - r.left) * 4, &yy, &uu, &vv);
                pair[k * 2] = YuvByte(yy);
                su += uu;
                sv += vv;
                ++n;
            }
            pair[1] = YuvByte(su / n);
            pair[3] = YuvByte(sv / n);
        }
    }
}

// The blocks that cover `rect`, as a block-aligned rectangle clipped to the image.
Rect BlockCover(const Rect& r, uint32_t width, uint32_t height) {
    // Rounds left and top down, and right and bottom up, to multiples of 4, capped at the image
    // size rounded up to whole blocks. Columns 5..7 of a 6-wide image give 4..8, reaching into the
    // last block's padding past the edge.
    Rect b;
    b.left = r.left & ~3;
    b.top = r.top & ~3;
    b.right = std::min<int32_t>((r.right + 3) & ~3, int32_t((width + 3) & ~3u));
    b.bottom = std::min<int32_t>((r.bottom + 3) & ~3, int32_t((height + 3) & ~3u));
    return b;
}

// Decodes the whole blocks of `cover` into an image of the cover's size.
void DecodeBlocks(Format f, const uint8_t* bits, uint32_t pitch, const Rect& cover, RgbaImage* out) {
    // The cover is block-aligned, so w and h are multiples of 4 and every 4x4 tile lands fully
    // inside out.
    const uint32_t w = uint32_t(cover.right - cover.left), h = uint32_t(cover.bottom - cover.top);
    out->Resize(w, h);
    const uint32_t blockBytes = FormatUnitBytes(f);
    uint8_t rgba[64];
    for (uint32_t by = 0; by < h / 4; ++by) {
        // pitch counts the bytes of one row of blocks, so block row cover.top/4 + by starts here.
        const uint8_t* row = bits + size_t(cover.top / 4 + by) * pitch;
        for (uint32_t bx = 0; bx < w / 4; ++bx) {
            squish::Decompress(rgba, row + size_t(cover.left / 4 + bx) * blockBytes, SquishFlags(f));
            // squish returns the block as 16 RGBA pixels, 16 bytes per pixel row, which are copied
            // into four output rows.
            for (uint32_t y = 0; y < 4; ++y) std::memcpy(out->Row(by * 4 + y) + bx * 16, rgba + y * 16, 16);
        }
    }
}

}  // namespace

bool RectInside(const Rect& r, uint32_t width, uint32_t height) {
    // left < right and top < bottom leave right and bottom positive, so the unsigned casts keep
    // their values.
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && uint32_t(r.right) <= width &&
           uint32_t(r.bottom) <= height;
}

// Lists exactly the formats that have a case in DecodePixel and EncodePixel, plus the three DXT
// formats and YUY2, which ReadRegion and WriteRegion route separately.
bool IsConvertibleFormat(Format f) {
    switch (f) {
        case FMT_A8R8G8B8:
        case FMT_X8R8G8B8:
        case FMT_R8G8B8:
        case FMT_A8B8G8R8:
        case FMT_X8B8G8R8:
        case FMT_R5G6B5:
        case FMT_X1R5G5B5:
        case FMT_A1R5G5B5:
        case FMT_A4R4G4B4:
        case FMT_X4R4G4B4:
        case FMT_A8:
        case FMT_L8:
        case FMT_A8L8:
        case FMT_R16F:
        case FMT_R32F:
        case FMT_A16B16G16R16F:
        case FMT_DXT1:
        case FMT_DXT3:
        case FMT_DXT5:
        case FMT_YUY2: return true;
        default: return false;
    }
}

// Fails on an unhandled format or a rectangle outside the image, leaving out unchanged. The
// per-pixel path steps through the source using FormatUnitBytes as the pixel size.
bool ReadRegion(Format format, const uint8_t* bits, uint32_t pitch, uint32_t width, uint32_t height,
                const Rect& rect, RgbaImage* out) {
    if (!IsConvertibleFormat(format) || !RectInside(rect, width, height)) return false;
    const uint32_t w = uint32_t(rect.right - rect.left), h = uint32_t(rect.bottom - rect.top);
    if (format == FMT_YUY2) {
        out->Resize(w, h);
        ReadYuy2(bits, pitch, rect, out);
        return true;
    }
    if (IsBlockFormat(format)) {
        const Rect cover = BlockCover(rect, width, height);
        RgbaImage blocks;
        DecodeBlocks(format, bits, pitch, cover, &blocks);
        out->Resize(w, h);
        // The rectangle sits 0..3 pixels inside the cover on each side, so its rows are copied
        // from that offset.
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(out->Row(y), blocks.Row(uint32_t(rect.top - cover.top) + y) + (rect.left - cover.left) * 4,
                        size_t(w) * 4);
        return true;
    }
    const uint32_t bpp = FormatUnitBytes(format);
    out->Resize(w, h);
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* s = bits + size_t(rect.top + y) * pitch + size_t(rect.left) * bpp;
        uint8_t* d = out->Row(y);
        for (uint32_t x = 0; x < w; ++x) DecodePixel(format, s + size_t(x) * bpp, d + x * 4);
    }
    return true;
}

// Works in place on bits and follows the same dispatch as ReadRegion. in must match the
// rectangle's size exactly, or nothing is written.
bool WriteRegion(Format format, uint8_t* bits, uint32_t pitch, uint32_t width, uint32_t height,
                 const Rect& rect, const RgbaImage& in) {
    if (!IsConvertibleFormat(format) || !RectInside(rect, width, height)) return false;
    const uint32_t w = uint32_t(rect.right - rect.left), h = uint32_t(rect.bottom - rect.top);
    if (in.width != w || in.height != h) return false;
    if (format == FMT_YUY2) {
        WriteYuy2(bits, pitch, rect, in);
        return true;
    }
    if (IsBlockFormat(format)) {
        // Blocks the rectangle only partly covers keep their other pixels.
        const Rect cover = BlockCover(rect, width, height);
        RgbaImage blocks;
        // The cover's current pixels are decoded first, so the parts of edge blocks outside the
        // rectangle are recompressed with their old colours.
        DecodeBlocks(format, bits, pitch, cover, &blocks);
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(blocks.Row(uint32_t(rect.top - cover.top) + y) + (rect.left - cover.left) * 4, in.Row(y),
                        size_t(w) * 4);
        const uint32_t blockBytes = FormatUnitBytes(format);
        uint8_t rgba[64];
        for (uint32_t by = 0; by < blocks.height / 4; ++by) {
            uint8_t* row = bits + size_t(cover.top / 4 + by) * pitch;
            for (uint32_t bx = 0; bx < blocks.width / 4; ++bx) {
                // Pixels beyond the image's edge do not count towards the block's colours.
                int mask = 0;
                for (uint32_t y = 0; y < 4; ++y) {
                    std::memcpy(rgba + y * 16, blocks.Row(by * 4 + y) + bx * 16, 16);
                    for (uint32_t x = 0; x < 4; ++x)
                        if (uint32_t(cover.left) + bx * 4 + x < width && uint32_t(cover.top) + by * 4 + y < height)
                            mask |= 1 << (y * 4 + x);
                }
                // Each block is recompressed into its own place in bits, using the cluster-fit
                // colour search.
                squish::CompressMasked(rgba, mask, row + size_t(cover.left / 4 + bx) * blockBytes,
                                       SquishFlags(format) | squish::kColourClusterFit);
            }
        }
        return true;
    }
    const uint32_t bpp = FormatUnitBytes(format);
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* d = bits + size_t(rect.top + y) * pitch + size_t(rect.left) * bpp;
        const uint8_t* s = in.Row(y);
        for (uint32_t x = 0; x < w; ++x) EncodePixel(format, s + x * 4, d + size_t(x) * bpp);
    }
    return true;
}

// Reorders 0xAARRGGBB into RGBA bytes before encoding.
uint32_t EncodeColor(Format format, uint32_t argb, uint8_t out[16]) {
    const uint8_t rgba[4] = {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24)};
    // A packed pair is not one pixel's bytes.
    if (!IsConvertibleFormat(format) || format == FMT_YUY2) return 0;
    // Fills all 16 pixels of a block with the colour and compresses them, so out receives one
    // whole block.
    if (IsBlockFormat(format)) {
        uint8_t block[64];
        for (int i = 0; i < 16; ++i) std::memcpy(block + i * 4, rgba, 4);
        squish::Compress(block, out, SquishFlags(format) | squish::kColourRangeFit);
        return FormatUnitBytes(format);
    }
    EncodePixel(format, rgba, out);
    return FormatUnitBytes(format);
}

// Checks its cases in this order. An empty source or target gives a zero-filled image of the
// requested size, and equal sizes copy. Then come none, then point, then bilinear (for linear, or
// for any filter when neither dimension shrinks), then exact halving, and finally area averaging.
RgbaImage Resample(const RgbaImage& src, uint32_t width, uint32_t height, uint32_t filter) {
    RgbaImage dst;
    dst.Resize(width, height);
    if (src.width == 0 || src.height == 0 || width == 0 || height == 0) return dst;
    // Only the low byte names the filter; higher bits are ignored.
    filter &= 0xFF;
    if (src.width == width && src.height == height) {
        dst.pixels = src.pixels;
        return dst;
    }
    if (filter == kFilterNone) {
        const uint32_t w = std::min(width, src.width), h = std::min(height, src.height);
        for (uint32_t y = 0; y < h; ++y) std::memcpy(dst.Row(y), src.Row(y), size_t(w) * 4);
        return dst;
    }
    if (filter == kFilterPoint) {
        for (uint32_t y = 0; y < height; ++y) {
            // Samples at pixel centres: the source row is floor((2y + 1) * srcH / (2H)), so
            // shrinking 4 rows to 2 picks rows 1 and 3. The 64-bit products keep the
            // multiplication from overflowing.
            const uint32_t sy = uint32_t((uint64_t(y) * 2 + 1) * src.height / (uint64_t(height) * 2));
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t sx = uint32_t((uint64_t(x) * 2 + 1) * src.width / (uint64_t(width) * 2));
                std::memcpy(dst.Row(y) + x * 4, src.Row(sy) + sx * 4, 4);
            }
        }
        return dst;
    }
    // True when either dimension gets smaller, so a stretch in one axis combined with a shrink in
    // the other still averages.
    const bool shrinking = width < src.width || height < src.height;
    if (filter == kFilterLinear || !shrinking) {
        const float fx = float(src.width) / float(width), fy = float(src.height) / float(height);
        for (uint32_t y = 0; y < height; ++y) {
            // The source coordinate of the target pixel's centre, clamped to the edge. y0 and y1
            // are the rows around it and ty is y1's weight. Enlarging 2 rows to 4 gives sy values
            // of 0, 0.25, 0.75 and 1 (the last clamped from 1.25).
            const float sy = std::clamp((y + 0.5f) * fy - 0.5f, 0.0f, float(src.height - 1));
            const uint32_t y0 = uint32_t(sy), y1 = std::min(y0 + 1, src.height - 1);
            const float ty = sy - float(y0);
            for (uint32_t x = 0; x < width; ++x) {
                const float sx = std::clamp((x + 0.5f) * fx - 0.5f, 0.0f, float(src.width - 1));
                const uint32_t x0 = uint32_t(sx), x1 = std::min(x0 + 1, src.width - 1);
                const float tx = sx - float(x0);
                for (int c = 0; c < 4; ++c) {
                    const float top = src.Row(y0)[x0 * 4 + c] * (1 - tx) + src.Row(y0)[x1 * 4 + c] * tx;
                    const float bottom = src.Row(y1)[x0 * 4 + c] * (1 - tx) + src.Row(y1)[x1 * 4 + c] * tx;
                    // A blend of byte values stays within 0..255, and the added 0.5 rounds it.
                    dst.Row(y)[x * 4 + c] = uint8_t(top * (1 - ty) + bottom * ty + 0.5f);
                }
            }
        }
        return dst;
    }
    // Halving, the common case of mip chains: the mean of each 2x2 (or 2x1) block.
    if ((width == std::max(1u, src.width / 2) && (src.width % 2 == 0 || src.width == 1)) &&
        (height == std::max(1u, src.height / 2) && (src.height % 2 == 0 || src.height == 1))) {
        // A dimension of 1 keeps step 1. When count is 2, r0[a] + r1[b] covers both shapes: a 2x1
        // step has r0 equal to r1 with a and b different, and a 1x2 step has a equal to b with r0
        // and r1 different. Odd sizes other than 1 fail the test above and fall through to area
        // averaging.
        const uint32_t sx = src.width > 1 ? 2 : 1, sy = src.height > 1 ? 2 : 1;
        const uint32_t count = sx * sy;
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* r0 = src.Row(y * sy);
            const uint8_t* r1 = src.Row(y * sy + sy - 1);
            uint8_t* d = dst.Row(y);
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t a = x * sx * 4, b = (x * sx + sx - 1) * 4;
                for (int c = 0; c < 4; ++c) {
                    const uint32_t sum = count == 4 ? r0[a + c] + r0[b + c] + r1[a + c] + r1[b + c]
                                                    : r0[a + c] + r1[b + c];
                    // A rounded mean: 10, 11, 12 and 12 sum to 45, and (45 + 2) / 4 = 11.
                    d[x * 4 + c] = uint8_t((sum + count / 2) / count);
                }
            }
        }
        return dst;
    }
    // Area average: each target pixel is the mean of the source pixels it covers, partial
    // pixels weighted by their covered fraction.
    const double fx = double(src.width) / width, fy = double(src.height) / height;
    for (uint32_t y = 0; y < height; ++y) {
        const double y0 = y * fy, y1 = (y + 1) * fy;
        for (uint32_t x = 0; x < width; ++x) {
            const double x0 = x * fx, x1 = (x + 1) * fx;
            double sum[4] = {0, 0, 0, 0}, total = 0;
            for (uint32_t sy = uint32_t(y0); sy < src.height && sy < y1; ++sy) {
                const double wy = std::min<double>(sy + 1, y1) - std::max<double>(sy, y0);
                for (uint32_t sx = uint32_t(x0); sx < src.width && sx < x1; ++sx) {
                    const double w = wy * (std::min<double>(sx + 1, x1) - std::max<double>(sx, x0));
                    // Skips the zero-width overlap where a span ends exactly on a pixel boundary.
                    if (w <= 0) continue;
                    for (int c = 0; c < 4; ++c) sum[c] += w * src.Row(sy)[sx * 4 + c];
                    total += w;
                }
            }
            // total is zero only when no source pixel overlaps, and the pixel is then black.
            for (int c = 0; c < 4; ++c) dst.Row(y)[x * 4 + c] = total > 0 ? uint8_t(sum[c] / total + 0.5) : 0;
        }
    }
    return dst;
}

// Reorders the key into the RGBA byte order of pixels so that each pixel compares with one memcmp.
// Matching pixels become transparent black.
void ApplyColorKey(RgbaImage* image, uint32_t key) {
    if (key == 0) return;
    const uint8_t k[4] = {uint8_t(key >> 16), uint8_t(key >> 8), uint8_t(key), uint8_t(key >> 24)};
    for (size_t i = 0; i + 4 <= image->pixels.size(); i += 4)
        if (std::memcmp(&image->pixels[i], k, 4) == 0) std::memset(&image->pixels[i], 0, 4);
}

}  // namespace plat::d3d
