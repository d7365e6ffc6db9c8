/*
 * Decodes DDS, PNG, JPEG, BMP and Targa files held in memory into a DecodedImage, and encodes RGBA
 * images as JPEG or PNG. Parse picks the decoder from the first bytes. Each decoder fills info
 * from the header and stops there when only the header is asked for. Otherwise DDS subresources
 * are copied raw, face by face and level by level, and every other format is converted to one RGBA
 * image. Before any allocation, the size a header announces is checked against TooLarge and
 * against the bytes present, and LevelRgba later gives either form as RGBA for one face and level.
 */
#include "platform/render/ImageCodec.h"
#include "platform/render/PngEncode.h"

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>

#include "common/io/ByteReader.h"
#include "common/io/Deflate.h"

namespace plat::d3dx {

using namespace plat::d3d;

namespace {

constexpr uint32_t kMaxSide = 16384;
// Larger images could never become textures; refusing them early keeps a hostile header
// from making us allocate gigabytes.
constexpr uint64_t kMaxPixels = 1ull << 26;
// The product fits in 64 bits, since both sides come from 32-bit values. The pixel cap binds
// before the side cap: 16384 x 4096 is exactly 2^26 and passes, while 16384 x 4097 fails.
bool TooLarge(uint64_t w, uint64_t h) { return w > kMaxSide || h > kMaxSide || w * h > kMaxPixels; }

// ---- DDS ----

constexpr uint32_t DDSD_MIPMAPCOUNT = 0x20000;
constexpr uint32_t DDSD_DEPTH = 0x800000;
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1, DDPF_ALPHA = 0x2, DDPF_FOURCC = 0x4, DDPF_RGB = 0x40,
                   DDPF_LUMINANCE = 0x20000;
constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200, DDSCAPS2_VOLUME = 0x200000;

struct DdsHeader {
    uint32_t flags, height, width, pitch, depth, mipCount;
    uint32_t pfSize, pfFlags, fourCC, bits, rMask, gMask, bMask, aMask;
    uint32_t caps, caps2;
};

// Reads the magic and a header size of 124, then the fields in file order. It skips the 44
// reserved bytes after the mip count and the 12 bytes after caps2, and refuses a pixel format
// block whose size is not 32.
bool ReadDdsHeader(ByteReader& r, DdsHeader* h) {
    if (r.U32() != MakeFourCC('D', 'D', 'S', ' ') || r.U32() != 124) return false;
    h->flags = r.U32();
    h->height = r.U32();
    h->width = r.U32();
    h->pitch = r.U32();
    h->depth = r.U32();
    h->mipCount = r.U32();
    r.Skip(44);
    h->pfSize = r.U32();
    h->pfFlags = r.U32();
    h->fourCC = r.U32();
    h->bits = r.U32();
    h->rMask = r.U32();
    h->gMask = r.U32();
    h->bMask = r.U32();
    h->aMask = r.U32();
    h->caps = r.U32();
    h->caps2 = r.U32();
    r.Skip(12);
    return r.Ok() && h->pfSize == 32;
}

// FourCC formats are accepted only from the listed set and returned as their code, which here is
// also the Format value. Uncompressed layouts must match bit count and masks exactly. The alpha
// mask counts only when an alpha flag is set, so a 32-bit file with an alpha mask but no flag
// becomes X8R8G8B8.
Format DdsFormat(const DdsHeader& h) {
    if (h.pfFlags & DDPF_FOURCC) {
        switch (h.fourCC) {
            case FMT_DXT1:
            case FMT_DXT3:
            case FMT_DXT5:
            case FMT_A16B16G16R16F:
            case FMT_R16F:
            case FMT_R32F: return Format(h.fourCC);
            default: return FMT_UNKNOWN;
        }
    }
    const uint32_t a = (h.pfFlags & (DDPF_ALPHAPIXELS | DDPF_ALPHA)) ? h.aMask : 0;
    if (h.pfFlags & DDPF_RGB) {
        if (h.bits == 32 && h.rMask == 0xFF0000 && h.gMask == 0xFF00 && h.bMask == 0xFF)
            return a == 0xFF000000u ? FMT_A8R8G8B8 : FMT_X8R8G8B8;
        if (h.bits == 32 && h.rMask == 0xFF && h.gMask == 0xFF00 && h.bMask == 0xFF0000)
            return a == 0xFF000000u ? FMT_A8B8G8R8 : FMT_X8B8G8R8;
        if (h.bits == 24 && h.rMask == 0xFF0000 && h.gMask == 0xFF00 && h.bMask == 0xFF) return FMT_R8G8B8;
        if (h.bits == 16 && h.rMask == 0xF800 && h.gMask == 0x7E0 && h.bMask == 0x1F) return FMT_R5G6B5;
        if (h.bits == 16 && h.rMask == 0x7C00 && h.gMask == 0x3E0 && h.bMask == 0x1F)
            return a == 0x8000 ? FMT_A1R5G5B5 : FMT_X1R5G5B5;
        if (h.bits == 16 && h.rMask == 0xF00 && h.gMask == 0xF0 && h.bMask == 0xF)
            return a == 0xF000 ? FMT_A4R4G4B4 : FMT_X4R4G4B4;
        return FMT_UNKNOWN;
    }
    if (h.pfFlags & DDPF_LUMINANCE) {
        if (h.bits == 8 && h.rMask == 0xFF) return FMT_L8;
        if (h.bits == 16 && h.rMask == 0xFF && a == 0xFF00) return FMT_A8L8;
        return FMT_UNKNOWN;
    }
    if ((h.pfFlags & DDPF_ALPHA) && h.bits == 8 && h.aMask == 0xFF) return FMT_A8;
    return FMT_UNKNOWN;
}

Result ParseDds(const uint8_t* data, size_t size, DecodedImage* out, bool headerOnly) {
    ByteReader r(data, size);
    DdsHeader h{};
    if (!ReadDdsHeader(r, &h)) return ERR_INVALIDDATA;
    const Format format = DdsFormat(h);
    if (format == FMT_UNKNOWN || h.width == 0 || h.height == 0 || TooLarge(h.width, h.height))
        return ERR_INVALIDDATA;
    const bool cube = (h.caps2 & DDSCAPS2_CUBEMAP) != 0;
    // A volume needs the caps bit, the depth flag and a depth above 1; without all three, depth is
    // taken as 1.
    const bool volume = (h.caps2 & DDSCAPS2_VOLUME) && (h.flags & DDSD_DEPTH) && h.depth > 1;
    if (cube && h.width != h.height) return ERR_INVALIDDATA;
    if (cube && (h.caps2 & 0xFC00) != 0xFC00) return ERR_INVALIDDATA;  // all six faces
    const uint32_t depth = volume ? h.depth : 1;
    if (depth > 2048) return ERR_INVALIDDATA;
    // Without the mip count flag, or with a count of 0, the file holds one level; a count longer
    // than the full chain is cut down to FullMipCount.
    uint32_t levels = (h.flags & DDSD_MIPMAPCOUNT) && h.mipCount > 0 ? h.mipCount : 1;
    levels = std::min(levels, FullMipCount(h.width, h.height, depth));
    out->format = format;
    out->faces = cube ? 6 : 1;
    out->levels = levels;
    out->info = ImageInfo{h.width, h.height, depth, levels, format,
                          cube ? RTYPE_CUBETEXTURE : volume ? RTYPE_VOLUMETEXTURE : RTYPE_TEXTURE, IFF_DDS};
    // Every level must be in the file, whatever the header's pitch says.
    uint64_t need = 0;
    // The sum covers every level of every face before anything is copied, so even a header-only
    // call rejects a truncated file.
    for (uint32_t l = 0; l < levels; ++l)
        need += FormatLevelBytes(format, out->LevelWidth(l), out->LevelHeight(l)) * out->LevelDepth(l);
    need *= out->faces;
    if (need > r.Remaining()) return ERR_INVALIDDATA;
    if (headerOnly) return OK;
    out->subresources.clear();
    // Subresources are stored face-major, each face's levels in order, which is the face * levels
    // + level index LevelRgba reads.
    for (uint32_t face = 0; face < out->faces; ++face)
        for (uint32_t l = 0; l < levels; ++l) {
            const size_t bytes =
                size_t(FormatLevelBytes(format, out->LevelWidth(l), out->LevelHeight(l)) * out->LevelDepth(l));
            std::span<const uint8_t> s = r.Span(bytes);
            out->subresources.emplace_back(s.begin(), s.end());
        }
    return r.Ok() ? OK : ERR_INVALIDDATA;
}

// ---- TGA ----

Result ParseTga(const uint8_t* data, size_t size, DecodedImage* out, bool headerOnly) {
    ByteReader r(data, size);
    // The 18-byte header in order. The four origin bytes after the colour map fields are skipped;
    // in descriptor, 0x20 means rows run top-down and 0x10 means columns run right to left.
    const uint8_t idLength = r.U8(), mapType = r.U8(), type = r.U8();
    const uint16_t mapFirst = r.U16(), mapLength = r.U16();
    const uint8_t mapBits = r.U8();
    r.Skip(4);
    const uint16_t width = r.U16(), height = r.U16();
    const uint8_t bits = r.U8(), descriptor = r.U8();
    if (!r.Ok() || width == 0 || height == 0 || TooLarge(width, height)) return ERR_INVALIDDATA;
    // Types 1 to 3 are colour-mapped, true colour and greyscale, and 9 to 11 are their run-length
    // forms. A colour map must be present exactly when the image is colour-mapped.
    const bool rle = type >= 9;
    const uint8_t base = rle ? uint8_t(type - 8) : type;
    if (base < 1 || base > 3 || mapType > 1 || (base == 1) != (mapType == 1)) return ERR_INVALIDDATA;
    if (base == 1 && (bits != 8 || (mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32)))
        return ERR_INVALIDDATA;
    if (base == 2 && bits != 15 && bits != 16 && bits != 24 && bits != 32) return ERR_INVALIDDATA;
    if (base == 3 && bits != 8) return ERR_INVALIDDATA;
    Format format = FMT_A8R8G8B8;
    // A colour-mapped image keeps the A8R8G8B8 default; 16 bits is reported as A1R5G5B5 and 15 as
    // X1R5G5B5.
    if (base == 2) format = bits == 32 ? FMT_A8R8G8B8 : bits == 24 ? FMT_R8G8B8 : bits == 16 ? FMT_A1R5G5B5 : FMT_X1R5G5B5;
    if (base == 3) format = FMT_L8;
    out->info = ImageInfo{width, height, 1, 1, format, RTYPE_TEXTURE, IFF_TGA};
    if (headerOnly) return OK;
    r.Skip(idLength);
    // The colour map, as RGBA.
    std::vector<uint8_t> palette;
    // Writes one pixel as R, G, B, A from the file's little-endian, blue-first layout. Five-bit
    // channels scale by 255/31, so 16 becomes 131. A 16-bit pixel takes its alpha from the top
    // bit, while a 15-bit one is opaque.
    auto decode = [](const uint8_t* p, uint32_t b, uint8_t* d) {
        if (b == 8) {
            d[0] = d[1] = d[2] = p[0];
            d[3] = 255;
        } else if (b == 15 || b == 16) {
            const uint32_t v = uint32_t(p[0] | (p[1] << 8));
            d[0] = uint8_t(((v >> 10) & 0x1F) * 255 / 31);
            d[1] = uint8_t(((v >> 5) & 0x1F) * 255 / 31);
            d[2] = uint8_t((v & 0x1F) * 255 / 31);
            d[3] = (b == 15 || (v & 0x8000)) ? 255 : 0;
        } else {
            d[0] = p[2];
            d[1] = p[1];
            d[2] = p[0];
            d[3] = b == 32 ? p[3] : 255;
        }
    };
    if (mapType == 1) {
        const uint32_t entry = (mapBits + 7) / 8;
        if (!r.CheckCount(mapLength, entry)) return ERR_INVALIDDATA;
        // The palette spans indices 0 to mapFirst + mapLength - 1. Entries below mapFirst stay
        // zero, and an index past the end fails at the lookup below.
        palette.assign(size_t(mapFirst + mapLength) * 4, 0);
        for (uint32_t i = 0; i < mapLength; ++i) {
            std::span<const uint8_t> e = r.Span(entry);
            decode(e.data(), mapBits, &palette[(mapFirst + i) * 4]);
        }
    }
    const uint32_t pixelBytes = (bits + 7) / 8;
    // Raw data must hold every pixel. Run-length data is held to its best case: with 1000 bytes
    // left, at most 64,000 pixels can be coded.
    if (!rle && !r.CheckCount(uint64_t(width) * height, pixelBytes)) return ERR_INVALIDDATA;
    // A run packet of two bytes stands for at most 128 pixels.
    if (rle && uint64_t(r.Remaining()) * 64 < uint64_t(width) * height) return ERR_INVALIDDATA;
    out->rgba = true;
    out->image.Resize(width, height);
    const bool topDown = (descriptor & 0x20) != 0, rightToLeft = (descriptor & 0x10) != 0;
    uint32_t packetLeft = 0;
    bool packetRepeat = false;
    uint8_t repeatPixel[4] = {0, 0, 0, 0};
    // Pixels arrive in file order, and a packet's count carries over from one row to the next. A
    // repeat packet reads its single pixel once and copies it, and raw stays zeroed past
    // pixelBytes. The reader is checked after each pixel, so running out of data fails mid-image.
    for (uint32_t i = 0; i < uint32_t(width) * height; ++i) {
        uint8_t raw[4] = {0, 0, 0, 0};
        if (rle) {
            if (packetLeft == 0) {
                const uint8_t head = r.U8();
                packetLeft = (head & 0x7F) + 1u;
                packetRepeat = (head & 0x80) != 0;
                if (packetRepeat) r.Bytes(repeatPixel, pixelBytes);
            }
            if (packetRepeat) std::memcpy(raw, repeatPixel, 4);
            else r.Bytes(raw, pixelBytes);
            --packetLeft;
        } else {
            r.Bytes(raw, pixelBytes);
        }
        if (!r.Ok()) return ERR_INVALIDDATA;
        const uint32_t fx = i % width, fy = i / width;
        const uint32_t x = rightToLeft ? width - 1 - fx : fx;
        // By default rows are stored bottom-up, so file row 0 lands in image row height - 1.
        const uint32_t y = topDown ? fy : height - 1 - fy;
        uint8_t* d = out->image.Row(y) + x * 4;
        if (base == 1) {
            // A colour-mapped pixel is one index byte looked up in the palette; an index past the
            // palette fails the image.
            if (raw[0] >= palette.size() / 4) return ERR_INVALIDDATA;
            std::memcpy(d, &palette[raw[0] * 4], 4);
        } else {
            decode(raw, bits, d);
        }
    }
    return OK;
}

// ---- BMP ----

uint8_t MaskChannel(uint32_t v, uint32_t mask) {
    // The mask's lowest set bit gives the shift, and the shifted mask gives the channel's maximum.
    // Mask 0x7C00 gives shift 10 and maximum 31, so a field value of 31 maps to 255. A zero mask
    // reads as full intensity.
    if (mask == 0) return 255;
    const uint32_t shift = uint32_t(__builtin_ctz(mask));
    const uint32_t max = mask >> shift;
    return uint8_t(((v & mask) >> shift) * 255 / max);
}

Result ParseBmp(const uint8_t* data, size_t size, DecodedImage* out, bool headerOnly) {
    ByteReader r(data, size);
    if (r.U8() != 'B' || r.U8() != 'M') return ERR_INVALIDDATA;
    // Skips the file size and the reserved words; dataOffset is where the pixel rows start.
    r.Skip(8);
    const uint32_t dataOffset = r.U32();
    const uint32_t headerSize = r.U32();
    int32_t width, height;
    uint16_t bits;
    uint32_t compression = 0, colors = 0;
    // A 12-byte core header has 16-bit dimensions. Info headers of 40 to 124 bytes have 32-bit
    // ones, then compression, the skipped image size and resolutions, and the colours-used count.
    if (headerSize == 12) {
        width = r.I16();
        height = r.I16();
        r.U16();
        bits = r.U16();
    } else if (headerSize >= 40 && headerSize <= 124) {
        width = r.I32();
        height = r.I32();
        r.U16();
        bits = r.U16();
        compression = r.U32();
        r.Skip(12);
        colors = r.U32();
        r.U32();
    } else {
        return ERR_INVALIDDATA;
    }
    // A negative height marks top-down rows; INT32_MIN is refused because its negation does not
    // fit in 32 bits.
    if (!r.Ok() || width <= 0 || height == 0 || height == INT32_MIN ||
        TooLarge(uint32_t(width), uint32_t(height < 0 ? -int64_t(height) : height)))
        return ERR_INVALIDDATA;
    const bool topDown = height < 0;
    const uint32_t w = uint32_t(width), h = uint32_t(topDown ? -height : height);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return ERR_INVALIDDATA;
    // Only uncompressed data, or bit fields on 16 or 32 bits, are decoded.
    if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32))) return ERR_INVALIDDATA;
    uint32_t rMask = 0, gMask = 0, bMask = 0, aMask = 0;
    // The reader is already at the masks in both cases: after a 40-byte header they follow it, and
    // in larger headers they lie inside it at the same offset. The alpha mask is read only from
    // headers of 56 bytes or more. Without bit fields, 16 bits means 5-5-5, and 24 or 32 bits
    // means 8-8-8 with no alpha.
    if (compression == 3) {
        rMask = r.U32();
        gMask = r.U32();
        bMask = r.U32();
        if (headerSize >= 56) aMask = r.U32();
    } else if (bits == 16) {
        rMask = 0x7C00, gMask = 0x3E0, bMask = 0x1F;
    } else if (bits >= 24) {
        rMask = 0xFF0000, gMask = 0xFF00, bMask = 0xFF;
    }
    // Indexed images are reported as R8G8B8.
    Format format = bits == 32 ? (aMask ? FMT_A8R8G8B8 : FMT_X8R8G8B8)
                    : bits == 24 ? FMT_R8G8B8
                    : bits == 16 ? (gMask == 0x7E0 ? FMT_R5G6B5 : FMT_X1R5G5B5)
                                 : FMT_R8G8B8;
    out->info = ImageInfo{w, h, 1, 1, format, RTYPE_TEXTURE, IFF_BMP};
    if (!r.Ok()) return ERR_INVALIDDATA;
    if (headerOnly) return OK;
    std::vector<uint8_t> palette;
    if (bits <= 8) {
        // A colours-used count of 0 means the full 1 << bits entries. The palette follows the
        // header at 14 + headerSize and is always 256 entries long, so any index reads inside it;
        // entries the file leaves out stay zero.
        const uint32_t count = colors ? colors : (1u << bits);
        if (count > 256) return ERR_INVALIDDATA;
        const uint32_t entry = headerSize == 12 ? 3 : 4;
        if (!r.Seek(14 + headerSize) || !r.CheckCount(count, entry)) return ERR_INVALIDDATA;
        palette.assign(256 * 4, 0);
        for (uint32_t i = 0; i < count; ++i) {
            std::span<const uint8_t> e = r.Span(entry);
            palette[i * 4] = e[2];
            palette[i * 4 + 1] = e[1];
            palette[i * 4 + 2] = e[0];
            palette[i * 4 + 3] = 255;
        }
    }
    // Rows pad to 4 bytes: 3 pixels at 24 bits take 72 bits, which round up to 3 words, or 12
    // bytes.
    const uint64_t rowBytes = ((uint64_t(w) * bits + 31) / 32) * 4;
    if (!r.Seek(dataOffset) || !r.CheckCount(h, size_t(rowBytes))) return ERR_INVALIDDATA;
    out->rgba = true;
    out->image.Resize(w, h);
    for (uint32_t row = 0; row < h; ++row) {
        std::span<const uint8_t> s = r.Span(size_t(rowBytes));
        uint8_t* d = out->image.Row(topDown ? row : h - 1 - row);
        for (uint32_t x = 0; x < w; ++x, d += 4) {
            if (bits <= 8) {
                const uint32_t bit = x * bits;
                // Indices pack from the high bits: with 4 bits, x = 0 shifts by 4 to get the high
                // nibble and x = 1 by 0 to get the low one.
                const uint32_t index = (s[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                std::memcpy(d, &palette[index * 4], 4);
            } else {
                const uint32_t bytes = bits / 8;
                uint32_t v = 0;
                // Multi-byte pixels are assembled little-endian and then split by the masks.
                for (uint32_t i = 0; i < bytes; ++i) v |= uint32_t(s[x * bytes + i]) << (8 * i);
                d[0] = MaskChannel(v, rMask);
                d[1] = MaskChannel(v, gMask);
                d[2] = MaskChannel(v, bMask);
                d[3] = aMask ? MaskChannel(v, aMask) : 255;
            }
        }
    }
    return OK;
}

// ---- PNG ----

// Whether the file's compressed pixel data can hold the rows its header announces: the
// filtered rows (a filter byte and the packed pixels each, fewer than an interlaced image
// has) inflate from the IDAT chunks that lie in the file, at deflate's best ratio at most.
bool PngDataCanHoldRows(const uint8_t* data, size_t size) {
    ByteReader r(data, size);
    r.Skip(8);
    uint64_t idat = 0;
    uint32_t width = 0, height = 0, bitDepth = 0, colourType = 0;
    while (r.Has(8)) {
        const uint32_t length = r.U32BE();
        const uint32_t type = r.U32BE();
        const size_t at = r.Offset();
        // Only the header fields and the IDAT lengths are read. Each chunk is skipped by its
        // length plus the 4-byte CRC, clipped to what remains, and the walk stops at IEND or when
        // a seek fails.
        if (type == 0x49484452 && length >= 13) {  // IHDR
            width = r.U32BE();
            height = r.U32BE();
            bitDepth = r.U8();
            colourType = r.U8();
        } else if (type == 0x49444154) {  // IDAT
            idat += std::min<uint64_t>(length, r.Remaining());
        } else if (type == 0x49454E44) {  // IEND
            break;
        }
        if (!r.Seek(at) || !r.Skip(std::min<uint64_t>(uint64_t(length) + 4, r.Remaining()))) break;
    }
    // Colour type 2 has three channels, 4 has two, 6 has four, and the other types have one. A
    // 100-pixel-wide 8-bit RGBA row takes 1 + 400 = 401 bytes.
    const uint32_t channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    const uint64_t rowBytes = 1 + (uint64_t(width) * channels * bitDepth + 7) / 8;
    return uint64_t(height) * rowBytes <= idat * kMaxDeflateRatio;
}

Result ParsePng(const uint8_t* data, size_t size, DecodedImage* out, bool headerOnly) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // The simplified libpng interface reads the header and reports the file's own format in
    // image.format.
    if (!png_image_begin_read_from_memory(&image, data, size)) return ERR_INVALIDDATA;
    if (image.width == 0 || image.height == 0 || TooLarge(image.width, image.height) ||
        !PngDataCanHoldRows(data, size)) {
        png_image_free(&image);
        return ERR_INVALIDDATA;
    }
    // The format is taken from the file before image.format is overwritten with RGBA for the read.
    const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    const bool color = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
    const Format format = color ? (alpha ? FMT_A8R8G8B8 : FMT_X8R8G8B8) : (alpha ? FMT_A8L8 : FMT_L8);
    out->info = ImageInfo{image.width, image.height, 1, 1, format, RTYPE_TEXTURE, IFF_PNG};
    if (headerOnly) {
        png_image_free(&image);
        return OK;
    }
    image.format = PNG_FORMAT_RGBA;
    out->rgba = true;
    out->image.Resize(image.width, image.height);
    // A row stride of 0 asks libpng for packed rows.
    if (!png_image_finish_read(&image, nullptr, out->image.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return ERR_INVALIDDATA;
    }
    return OK;
}

// ---- JPEG ----

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    // While the rows are read, compressed data that ends before the image does fails the
    // read: the decoder would go on with rows of its own making.
    bool rowsNeedData = false;
};

// error_exit never returns: it jumps back to the setjmp of the caller that installed this error
// manager.
void JpegFail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
// Warnings (negative levels) about data ending or a marker being hit become failures only while
// rows are read; every other message is ignored.
void JpegMessage(j_common_ptr cinfo, int level) {
    const auto* error = reinterpret_cast<JpegError*>(cinfo->err);
    const int code = cinfo->err->msg_code;
    if (level < 0 && error->rowsNeedData && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) JpegFail(cinfo);
}
void JpegNoOutput(j_common_ptr) {}

// The decompressor and everything a jump back may find, kept out of the jumping frame.
struct JpegRead {
    jpeg_decompress_struct cinfo;
    JpegError error;
    std::vector<uint8_t> row;
};

Result ParseJpeg(const uint8_t* data, size_t size, DecodedImage* out, bool headerOnly) {
    auto ctx = std::make_unique<JpegRead>();
    JpegRead* c = ctx.get();
    c->cinfo.err = jpeg_std_error(&c->error.mgr);
    c->error.mgr.error_exit = JpegFail;
    c->error.mgr.emit_message = JpegMessage;
    c->error.mgr.output_message = JpegNoOutput;
    // A jump from any later libjpeg call arrives here with a nonzero result, and the decompressor
    // is destroyed before failing.
    if (setjmp(c->error.jump)) {
        jpeg_destroy_decompress(&c->cinfo);
        return ERR_INVALIDDATA;
    }
    jpeg_create_decompress(&c->cinfo);
    jpeg_mem_src(&c->cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&c->cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&c->cinfo);
        return ERR_INVALIDDATA;
    }
    const uint32_t w = c->cinfo.image_width, h = c->cinfo.image_height;
    if (w == 0 || h == 0 || TooLarge(w, h)) {
        jpeg_destroy_decompress(&c->cinfo);
        return ERR_INVALIDDATA;
    }
    // Grayscale files report L8 and all others X8R8G8B8. Both decode as RGB because
    // out_color_space is set to JCS_RGB, which the three-byte copy below depends on.
    const bool gray = c->cinfo.jpeg_color_space == JCS_GRAYSCALE;
    out->info = ImageInfo{w, h, 1, 1, gray ? FMT_L8 : FMT_X8R8G8B8, RTYPE_TEXTURE, IFF_JPG};
    if (headerOnly) {
        jpeg_destroy_decompress(&c->cinfo);
        return OK;
    }
    c->cinfo.out_color_space = JCS_RGB;
    c->error.rowsNeedData = true;
    jpeg_start_decompress(&c->cinfo);
    out->rgba = true;
    // The image grows by the rows decoded, so a header that announces more than its data
    // holds costs no more than the rows that are there. A sequential file's blocks take two
    // bits each at least, 256 pixels a byte; only files coded tighter grow past this.
    RgbaImage& image = out->image;
    image.width = w;
    image.height = h;
    image.pixels.clear();
    // For a 1000-byte file the reserve is at most 256,000 pixels, whatever the header claims.
    image.pixels.reserve(size_t(std::min<uint64_t>(uint64_t(w) * h, uint64_t(size) * 256)) * 4);
    c->row.resize(size_t(c->cinfo.output_width) * c->cinfo.output_components);
    while (c->cinfo.output_scanline < c->cinfo.output_height) {
        JSAMPROW rows[1] = {c->row.data()};
        const uint32_t y = c->cinfo.output_scanline;
        if (jpeg_read_scanlines(&c->cinfo, rows, 1) != 1) {
            jpeg_destroy_decompress(&c->cinfo);
            return ERR_INVALIDDATA;
        }
        // The buffer grows by one row before Row(y) is taken for that row.
        image.pixels.resize(size_t(y + 1) * w * 4);
        uint8_t* d = image.Row(y);
        for (uint32_t x = 0; x < w; ++x) {
            d[x * 4] = c->row[x * 3];
            d[x * 4 + 1] = c->row[x * 3 + 1];
            d[x * 4 + 2] = c->row[x * 3 + 2];
            d[x * 4 + 3] = 255;
        }
    }
    c->error.rowsNeedData = false;
    // rowsNeedData is cleared first so warnings raised while finishing do not jump.
    jpeg_finish_decompress(&c->cinfo);
    jpeg_destroy_decompress(&c->cinfo);
    return OK;
}

// The compressor's state and the output buffer jpeg_mem_dest allocates, kept on the heap like
// JpegRead.
struct JpegWrite {
    jpeg_compress_struct cinfo;
    JpegError error;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    std::vector<uint8_t> row;
};

Result Parse(const void* data, size_t size, DecodedImage* out, bool headerOnly) {
    // Fewer than 4 bytes cannot hold any of the signatures, which are checked in the order DDS,
    // PNG, JPEG, BMP.
    if (!data || size < 4 || !out) return ERR_INVALIDDATA;
    const auto* p = static_cast<const uint8_t*>(data);
    if (std::memcmp(p, "DDS ", 4) == 0) return ParseDds(p, size, out, headerOnly);
    if (p[0] == 0x89 && p[1] == 'P' && p[2] == 'N' && p[3] == 'G') return ParsePng(p, size, out, headerOnly);
    if (p[0] == 0xFF && p[1] == 0xD8) return ParseJpeg(p, size, out, headerOnly);
    if (p[0] == 'B' && p[1] == 'M') return ParseBmp(p, size, out, headerOnly);
    // Targa has no signature: it is what remains.
    return ParseTga(p, size, out, headerOnly);
}

}  // namespace

// The shift is clamped to 31 so a large level never shifts by 32 or more. Width 256 gives 32 at
// level 3 and 1 from level 8 on.
uint32_t DecodedImage::LevelWidth(uint32_t level) const { return std::max(1u, info.Width >> std::min(level, 31u)); }
uint32_t DecodedImage::LevelHeight(uint32_t level) const { return std::max(1u, info.Height >> std::min(level, 31u)); }
uint32_t DecodedImage::LevelDepth(uint32_t level) const { return std::max(1u, info.Depth >> std::min(level, 31u)); }

// A decoded RGBA image has one face and one level and is copied whole. DDS data is read out of its
// subresource using the format's pitch.
bool DecodedImage::LevelRgba(uint32_t face, uint32_t level, RgbaImage* out) const {
    if (rgba) {
        if (face != 0 || level != 0) return false;
        *out = image;
        return true;
    }
    const size_t index = size_t(face) * levels + level;
    if (face >= faces || level >= levels || index >= subresources.size()) return false;
    const uint32_t w = LevelWidth(level), h = LevelHeight(level);
    return ReadRegion(format, subresources[index].data(), FormatPitch(format, w), w, h,
                      Rect{0, 0, int32_t(w), int32_t(h)}, out);
}

// Only the header is parsed, and info is written only on success.
Result GetImageInfoFromFileInMemory(const void* data, size_t size, ImageInfo* info) {
    if (!info) return ERR_INVALIDCALL;
    DecodedImage image;
    const Result r = Parse(data, size, &image, true);
    if (Succeeded(r)) *info = image.info;
    return r;
}

Result DecodeImage(const void* data, size_t size, DecodedImage* out) { return Parse(data, size, out, false); }

// Alpha is dropped, each row is packed to RGB, and quality is clamped to 1..100. The buffer
// jpeg_mem_dest allocates is copied to out and freed, and on failure it is freed as well.
bool EncodeJpeg(const RgbaImage& image, int quality, std::vector<uint8_t>* out) {
    if (image.width == 0 || image.height == 0) return false;
    auto ctx = std::make_unique<JpegWrite>();
    JpegWrite* c = ctx.get();
    c->cinfo.err = jpeg_std_error(&c->error.mgr);
    c->error.mgr.error_exit = JpegFail;
    c->error.mgr.emit_message = JpegMessage;
    c->error.mgr.output_message = JpegNoOutput;
    c->row.resize(size_t(image.width) * 3);
    if (setjmp(c->error.jump)) {
        jpeg_destroy_compress(&c->cinfo);
        std::free(c->buffer);
        return false;
    }
    jpeg_create_compress(&c->cinfo);
    jpeg_mem_dest(&c->cinfo, &c->buffer, &c->size);
    c->cinfo.image_width = image.width;
    c->cinfo.image_height = image.height;
    c->cinfo.input_components = 3;
    c->cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c->cinfo);
    // TRUE limits the quantisation tables to baseline values.
    jpeg_set_quality(&c->cinfo, std::clamp(quality, 1, 100), TRUE);
    jpeg_start_compress(&c->cinfo, TRUE);
    while (c->cinfo.next_scanline < c->cinfo.image_height) {
        const uint8_t* s = image.Row(c->cinfo.next_scanline);
        for (uint32_t x = 0; x < image.width; ++x) {
            c->row[x * 3] = s[x * 4];
            c->row[x * 3 + 1] = s[x * 4 + 1];
            c->row[x * 3 + 2] = s[x * 4 + 2];
        }
        JSAMPROW rows[1] = {c->row.data()};
        jpeg_write_scanlines(&c->cinfo, rows, 1);
    }
    jpeg_finish_compress(&c->cinfo);
    out->assign(c->buffer, c->buffer + c->size);
    jpeg_destroy_compress(&c->cinfo);
    std::free(c->buffer);
    return true;
}

bool EncodePng(const RgbaImage& image, std::vector<uint8_t>* out) {
    const size_t count = size_t(image.width) * image.height;
    // Refuses an empty image, or pixel data shorter than width * height * 4.
    if (count == 0 || image.pixels.size() < count * 4) return false;
    std::vector<uint8_t> rgb(count * 3);
    for (size_t i = 0; i < count; ++i) std::memcpy(&rgb[i * 3], &image.pixels[i * 4], 3);
    png_image p{};
    p.version = PNG_IMAGE_VERSION;
    p.width = image.width;
    p.height = image.height;
    p.format = PNG_FORMAT_RGB;
    // The first call sizes the file, the second writes it.
    png_alloc_size_t size = 0;
    // A row stride of 0 means packed RGB rows. After the second call, out is resized to the bytes
    // actually written.
    if (!png_image_write_to_memory(&p, nullptr, &size, 0, rgb.data(), 0, nullptr)) return false;
    out->resize(size);
    if (!png_image_write_to_memory(&p, out->data(), &size, 0, rgb.data(), 0, nullptr)) {
        out->clear();
        return false;
    }
    out->resize(size);
    return true;
}

}  // namespace plat::d3dx
