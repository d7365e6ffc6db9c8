#pragma once
// Image files in memory, as the helper library reads them: DDS (with its levels, cube
// faces and volume slices, kept in the file's own format), TGA, BMP, PNG and JPEG
// (decoded to RGBA). Every reader is bounded: a truncated or contradictory file is refused
// with ERR_INVALIDDATA, never read past its end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/render/D3DTypes.h"
#include "platform/render/PixelFormat.h"

namespace plat::d3dx {

enum ImageFileFormat : uint32_t {
    IFF_BMP = 0,
    IFF_JPG = 1,
    IFF_TGA = 2,
    IFF_PNG = 3,
    IFF_DDS = 4,
};

struct ImageInfo {
    uint32_t Width;
    uint32_t Height;
    uint32_t Depth;
    uint32_t MipLevels;
    d3d::Format Format;
    d3d::ResourceType ResourceType;
    d3dx::ImageFileFormat ImageFileFormat;
};

constexpr d3d::Result ERR_INVALIDDATA = d3d::MakeResult(2905);

// A decoded file. DDS keeps its bytes in `format` (levels of each face, faces one after
// the other; a volume level holds its slices); the other formats give one level of RGBA.
struct DecodedImage {
    ImageInfo info{};
    bool rgba = false;              // pixels are in `image`
    d3d::RgbaImage image;           // the non-DDS formats
    d3d::Format format = d3d::FMT_UNKNOWN;
    uint32_t faces = 1;
    uint32_t levels = 1;
    // DDS: one entry per face * levels + level, each tightly packed (pitch FormatPitch).
    std::vector<std::vector<uint8_t>> subresources;
    uint32_t LevelWidth(uint32_t level) const;
    uint32_t LevelHeight(uint32_t level) const;
    uint32_t LevelDepth(uint32_t level) const;
    // A level of a face as RGBA (decoding a block format); false when unconvertible.
    bool LevelRgba(uint32_t face, uint32_t level, d3d::RgbaImage* out) const;
};

// Reads the header only.
d3d::Result GetImageInfoFromFileInMemory(const void* data, size_t size, ImageInfo* info);
d3d::Result DecodeImage(const void* data, size_t size, DecodedImage* out);

// A JPEG file of RGBA pixels (alpha ignored) at the given quality (1..100).
bool EncodeJpeg(const d3d::RgbaImage& image, int quality, std::vector<uint8_t>* out);

}  // namespace plat::d3dx
