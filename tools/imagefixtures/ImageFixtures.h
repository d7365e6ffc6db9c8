#pragma once
// Writers of small image files for tests and benchmarks: DDS (any format the render device
// knows, with levels), TGA, BMP, PNG (also of any colour type and depth, with a palette,
// transparency and gamma) and JPEG, from pixels the caller makes. Header-only, so every test
// program and benchmark can use it.
#include <png.h>
#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/io/ByteWriter.h"
#include "platform/render/D3DTypes.h"
#include "platform/render/PixelFormat.h"

namespace fixtures {

struct DdsOptions {
    bool cube = false;
    // Header fields written as they are when set (to make lying headers).
    uint32_t pitchOrLinearSize = 0;
    bool linearSizeFlag = true;
};

// A DDS file: the header for `format`, then `payload` as it is (levels one after another).
inline std::vector<uint8_t> MakeDds(plat::d3d::Format format, uint32_t width, uint32_t height, uint32_t levels,
                                    const std::vector<uint8_t>& payload, const DdsOptions& o = {}) {
    using namespace plat::d3d;
    ByteWriter w;
    w.U32(MakeFourCC('D', 'D', 'S', ' '));
    w.U32(124);
    uint32_t flags = 0x1 | 0x2 | 0x4 | 0x1000;  // caps, height, width, pixel format
    if (levels > 1) flags |= 0x20000;
    if (o.linearSizeFlag) flags |= IsBlockFormat(format) ? 0x80000 : 0x8;
    w.U32(flags);
    w.U32(height);
    w.U32(width);
    w.U32(o.pitchOrLinearSize ? o.pitchOrLinearSize
                              : (IsBlockFormat(format) ? uint32_t(FormatLevelBytes(format, width, height))
                                                       : FormatPitch(format, width)));
    w.U32(0);
    w.U32(levels);
    w.Zeros(44);
    w.U32(32);
    uint32_t pfFlags = 0, fourCC = 0, bits = 0, r = 0, g = 0, b = 0, a = 0;
    switch (format) {
        case FMT_A8R8G8B8: pfFlags = 0x41; bits = 32; r = 0xFF0000; g = 0xFF00; b = 0xFF; a = 0xFF000000u; break;
        case FMT_X8R8G8B8: pfFlags = 0x40; bits = 32; r = 0xFF0000; g = 0xFF00; b = 0xFF; break;
        case FMT_R8G8B8: pfFlags = 0x40; bits = 24; r = 0xFF0000; g = 0xFF00; b = 0xFF; break;
        case FMT_R5G6B5: pfFlags = 0x40; bits = 16; r = 0xF800; g = 0x7E0; b = 0x1F; break;
        case FMT_A8: pfFlags = 0x2; bits = 8; a = 0xFF; break;
        case FMT_L8: pfFlags = 0x20000; bits = 8; r = 0xFF; break;
        default: pfFlags = 0x4; fourCC = format; break;
    }
    w.U32(pfFlags);
    w.U32(fourCC);
    w.U32(bits);
    w.U32(r);
    w.U32(g);
    w.U32(b);
    w.U32(a);
    w.U32(0x1000 | (levels > 1 ? 0x400008 : 0));
    w.U32(o.cube ? 0xFE00 : 0);
    w.Zeros(12);
    w.Raw(payload.data(), payload.size());
    return w.Take();
}

// Pixel bytes of every level of a texture of `format`, made from one RGBA picture per
// level by `pixel(level, x, y, rgba)`.
template <class PixelFn>
std::vector<uint8_t> MakeLevels(plat::d3d::Format format, uint32_t width, uint32_t height, uint32_t levels,
                                PixelFn pixel) {
    using namespace plat::d3d;
    std::vector<uint8_t> out;
    for (uint32_t l = 0; l < levels; ++l) {
        const uint32_t w = std::max(1u, width >> l), h = std::max(1u, height >> l);
        RgbaImage image;
        image.Resize(w, h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) pixel(l, x, y, image.Row(y) + x * 4);
        std::vector<uint8_t> bytes(size_t(FormatLevelBytes(format, w, h)));
        WriteRegion(format, bytes.data(), FormatPitch(format, w), w, h, Rect{0, 0, int32_t(w), int32_t(h)}, image);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

// A 32-bit uncompressed top-down TGA (bytes blue, green, red, alpha).
inline std::vector<uint8_t> MakeTga32(const plat::d3d::RgbaImage& image) {
    ByteWriter w;
    w.U8(0);
    w.U8(0);
    w.U8(2);
    w.Zeros(5);
    w.U16(0);
    w.U16(0);
    w.U16(uint16_t(image.width));
    w.U16(uint16_t(image.height));
    w.U8(32);
    w.U8(0x28);
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x) {
            const uint8_t* p = image.Row(y) + x * 4;
            w.U8(p[2]);
            w.U8(p[1]);
            w.U8(p[0]);
            w.U8(p[3]);
        }
    return w.Take();
}

// A 24-bit bottom-up BMP.
inline std::vector<uint8_t> MakeBmp24(const plat::d3d::RgbaImage& image) {
    const uint32_t rowBytes = (image.width * 3 + 3) & ~3u;
    ByteWriter w;
    w.U8('B');
    w.U8('M');
    w.U32(54 + rowBytes * image.height);
    w.U32(0);
    w.U32(54);
    w.U32(40);
    w.I32(int32_t(image.width));
    w.I32(int32_t(image.height));
    w.U16(1);
    w.U16(24);
    w.U32(0);
    w.U32(rowBytes * image.height);
    w.Zeros(16);
    for (uint32_t row = 0; row < image.height; ++row) {
        const uint8_t* p = image.Row(image.height - 1 - row);
        for (uint32_t x = 0; x < image.width; ++x) {
            w.U8(p[x * 4 + 2]);
            w.U8(p[x * 4 + 1]);
            w.U8(p[x * 4]);
        }
        w.Zeros(rowBytes - image.width * 3);
    }
    return w.Take();
}

inline std::vector<uint8_t> MakePng(const plat::d3d::RgbaImage& image) {
    png_image p;
    std::memset(&p, 0, sizeof p);
    p.version = PNG_IMAGE_VERSION;
    p.width = image.width;
    p.height = image.height;
    p.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&p, nullptr, &size, 0, image.pixels.data(), 0, nullptr);
    std::vector<uint8_t> out(size);
    png_image_write_to_memory(&p, out.data(), &size, 0, image.pixels.data(), 0, nullptr);
    out.resize(size);
    return out;
}

// A PNG written chunk by chunk: `rows` holds height rows of packed samples as the colour
// type and depth want them (16-bit samples big-endian). Empty on a libpng error.
struct PngSpec {
    uint32_t width = 1, height = 1;
    int bitDepth = 8;
    int colorType = PNG_COLOR_TYPE_RGB;
    std::vector<uint8_t> rows;
    std::vector<png_color> palette;
    std::vector<uint8_t> paletteAlpha;  // a tRNS chunk for the palette when not empty
    double gamma = 0;                   // a gAMA chunk when above 0
};

inline std::vector<uint8_t> MakePngRaw(const PngSpec& spec) {
    struct Sink {
        std::vector<uint8_t> bytes;
        jmp_buf jump;
    };
    Sink* sink = new Sink;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink,
                                              [](png_structp p, png_const_charp) {
                                                  longjmp(static_cast<Sink*>(png_get_error_ptr(p))->jump, 1);
                                              },
                                              nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> out;
    const size_t rowBytes = spec.height ? spec.rows.size() / spec.height : 0;
    if (!setjmp(sink->jump)) {
        png_set_write_fn(
            png, sink,
            [](png_structp p, png_bytep data, size_t n) {
                auto* s = static_cast<Sink*>(png_get_io_ptr(p));
                s->bytes.insert(s->bytes.end(), data, data + n);
            },
            nullptr);
        png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colorType, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (!spec.palette.empty()) png_set_PLTE(png, info, spec.palette.data(), int(spec.palette.size()));
        if (!spec.paletteAlpha.empty())
            png_set_tRNS(png, info, spec.paletteAlpha.data(), int(spec.paletteAlpha.size()), nullptr);
        if (spec.gamma > 0) png_set_gAMA(png, info, spec.gamma);
        png_write_info(png, info);
        for (uint32_t y = 0; y < spec.height; ++y)
            png_write_row(png, const_cast<png_bytep>(spec.rows.data() + y * rowBytes));
        png_write_end(png, info);
        out = sink->bytes;
    }
    png_destroy_write_struct(&png, &info);
    delete sink;
    return out;
}

// A baseline JPEG of the picture's colour channels (or of its red channel alone when
// `grey`), through libjpeg into memory, with a comment marker when `comment` is not empty.
inline std::vector<uint8_t> MakeJpeg(const plat::d3d::RgbaImage& image, int quality = 95, bool grey = false,
                                     const std::vector<uint8_t>& comment = {}) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = image.width;
    c.image_height = image.height;
    c.input_components = grey ? 1 : 3;
    c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    if (!comment.empty()) jpeg_write_marker(&c, JPEG_COM, comment.data(), unsigned(comment.size()));
    std::vector<uint8_t> row(size_t(image.width) * 3);
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x)
            for (uint32_t k = 0; k < (grey ? 1u : 3u); ++k) row[x * (grey ? 1 : 3) + k] = image.Row(y)[x * 4 + k];
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> out(mem, mem + size);
    free(mem);
    return out;
}

// A picture whose pixels are easy to predict: red = x * 16, green = y * 16, blue 0x80,
// alpha 0xFF (modulo 256).
inline plat::d3d::RgbaImage Gradient(uint32_t width, uint32_t height) {
    plat::d3d::RgbaImage image;
    image.Resize(width, height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = image.Row(y) + x * 4;
            p[0] = uint8_t(x * 16);
            p[1] = uint8_t(y * 16);
            p[2] = 0x80;
            p[3] = 0xFF;
        }
    return image;
}

// A soft round shadow: black, its alpha `centre` in the middle falling smoothly to 0 at the
// edge of the inscribed circle (and 0 outside it).
inline plat::d3d::RgbaImage SoftBlob(uint32_t size, uint8_t centre) {
    plat::d3d::RgbaImage image;
    image.Resize(size, size);
    const float half = float(size) / 2.0f;
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            const float dx = (float(x) + 0.5f - half) / half, dy = (float(y) + 0.5f - half) / half;
            const float d = std::min(1.0f, dx * dx + dy * dy);
            uint8_t* p = image.Row(y) + x * 4;
            p[0] = p[1] = p[2] = 0;
            p[3] = uint8_t(float(centre) * (1.0f - d) * (1.0f - d) + 0.5f);
        }
    return image;
}

}  // namespace fixtures
