#pragma once
// Bitmap tags: lossless bitmaps in their three pixel formats (deflated), and JPEG images
// encoded here (shared tables with DefineBits, self-contained, and with a deflated alpha plane).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "swf/Tags.h"

namespace swf {

// Format 3 takes `palette` and one index byte per pixel; formats 4 and 5 take `pixels`. Version
// 2 (DefineBitsLossless2) stores alpha; its colours are written as given (the format stores
// them premultiplied). Format 4 stores 15-bit colours (the low three bits of each channel drop).
struct LosslessBitmap {
    uint16_t id = 0;
    int version = 1;
    uint8_t format = 5;
    uint16_t width = 0, height = 0;
    std::vector<Rgba> palette;
    std::vector<uint8_t> indices;
    std::vector<Rgba> pixels;
    std::optional<uint8_t> colorTableSize;  // replaces palette size - 1
};
Tag DefineBitsLossless(const LosslessBitmap& b);

struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // rows top first, three bytes a pixel
};
// A complete JPEG stream (tables included).
bool EncodeJpeg(const RgbImage& image, int quality, std::vector<uint8_t>& out, std::string& error);
// A tables-only stream and an image stream that leaves the tables out, for JPEGTables and
// DefineBits.
bool EncodeJpegSplit(const RgbImage& image, int quality, std::vector<uint8_t>& tables,
                     std::vector<uint8_t>& imageData, std::string& error);

Tag JpegTables(const std::vector<uint8_t>& tables);
Tag DefineBits(uint16_t id, const std::vector<uint8_t>& jpegWithoutTables);
Tag DefineBitsJpeg2(uint16_t id, const std::vector<uint8_t>& jpeg);
// `alpha` is one byte a pixel (width × height), written deflated after the JPEG data.
Tag DefineBitsJpeg3(uint16_t id, const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& alpha,
                    std::optional<uint32_t> alphaDataOffset = std::nullopt);

}  // namespace swf
