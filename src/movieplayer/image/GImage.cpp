/*
 * Holds the movie player's in-memory image record and fills it. It covers size arithmetic for row
 * and DXT block formats, mip-level lookup, single-pixel writes and row format conversion. It also
 * has decoders for Targa and DDS files and a builder that pulls RGB rows from a scanline reader.
 * The Targa and DDS decoders refuse bad headers and short files, and every decoder releases its
 * half-built GImage on failure, so callers get a complete image or null. Pixel blocks come from a
 * GMemoryHeap and are freed by DropPixels through GMemoryHeap::FreeBlock.
 */
#include "movieplayer/image/GImage.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/io/ByteReader.h"
#include "movieplayer/kernel/GFile.h"
#include "movieplayer/kernel/GMemoryHeap.h"

namespace {

GMemoryHeap* HeapOrGlobal(GMemoryHeap* heap) { return heap ? heap : GMemoryHeap::GetGlobalHeap(); }

// Reads exactly `count` bytes; anything less is a failure.
bool ReadExactly(GFile* file, void* to, size_t count) {
    // Reads go through an int count, so a count above INT32_MAX fails instead of wrapping. A count
    // of 0 succeeds without touching the file, which lets an empty Targa ID field pass.
    if (count > size_t(INT32_MAX)) return false;
    return count == 0 || file->Read(static_cast<uint8_t*>(to), int(count)) == int(count);
}

}  // namespace

GImageBase::GImageBase() : ColorPalette(GMemoryHeap::GetGlobalHeap()) {}

// The DXT block formats and Format_None give 0, which callers use to refuse per-pixel work.
uint32_t GImageBase::BytesPerPixelOf(ImageFormat format) {
    switch (format) {
        case Format_Rgba32: return 4;
        case Format_Rgb24: return 3;
        case Format_Gray8:
        case Format_Alpha8:
        case Format_Palette8: return 1;
        default: return 0;
    }
}

uint64_t GImageBase::PitchOf(ImageFormat format, uint32_t width) {
    const uint64_t row = uint64_t(BytesPerPixelOf(format)) * width;
    // Rgb24 rows are padded up to a multiple of 4 bytes: width 5 gives 15 bytes, rounded to 16.
    // The other row formats are unpadded.
    return format == Format_Rgb24 ? (row + 3) & ~uint64_t(3) : row;
}

uint64_t GImageBase::LevelByteSize(ImageFormat format, uint32_t width, uint32_t height) {
    if (IsBlockFormat(format)) {
        // Counts 4x4 blocks, at least one per side, at 8 bytes each for Dxt1 and 16 otherwise: a
        // 10 x 6 Dxt5 level is 3 x 2 blocks, 96 bytes. Row formats take height times pitch, all in
        // 64 bits.
        const uint64_t blocks = std::max<uint64_t>(1, (uint64_t(width) + 3) / 4) *
                                std::max<uint64_t>(1, (uint64_t(height) + 3) / 4);
        return blocks * (format == Format_Dxt1 ? 8 : 16);
    }
    return uint64_t(height) * PitchOf(format, width);
}

uint8_t* GImageBase::LevelDataOf(uint32_t level, uint32_t* width, uint32_t* height, uint32_t* pitch) const {
    if (level >= MipLevels || !pData) return nullptr;
    auto blockRow = [this](uint32_t w) { return std::max(1u, (w + 3) / 4) * (Format == Format_Dxt1 ? 8u : 16u); };
    uint32_t w = Width, h = Height, p = IsBlockFormat() ? blockRow(Width) : Pitch;
    uint64_t offset = 0;
    // Finds a level by adding up the sizes of every level before it, halving width and height
    // (never below 1) at each step. Example: an Rgb24 image 5 wide with pitch 16 has a level-1
    // pitch of max(8, 2*3) = 8.
    for (uint32_t l = 0; l < level; ++l) {
        offset += IsBlockFormat() ? LevelByteSize(Format, w, h) : uint64_t(h) * p;
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
        // Halving an odd pitch would make rows overlap: a level's row is never shorter than
        // its pixels. Block rows hold as many blocks as the level's width needs.
        p = IsBlockFormat() ? blockRow(w) : std::max<uint32_t>(p / 2, BytesPerPixelOf(Format) * w);
    }
    const uint64_t size = IsBlockFormat() ? LevelByteSize(Format, w, h) : uint64_t(h) * p;
    // A declared mip count that the data cannot hold yields null rather than a pointer past the
    // block.
    if (offset + size > DataSize) return nullptr;
    if (width) *width = w;
    if (height) *height = h;
    if (pitch) *pitch = p;
    return pData + offset;
}

// value is 0xAARRGGBB. Rgb24 and Rgba32 store its low byte first (blue, green, red, then alpha for
// Rgba32), Alpha8 keeps the top byte, and the other one-byte formats keep the low byte.
void GImageBase::PutPixel(uint32_t x, uint32_t y, uint32_t value) {
    if (!pData || x >= Width || y >= Height || IsBlockFormat()) return;
    const uint32_t bpp = BytesPerPixelOf(Format);
    // Format_None has 0 bytes per pixel and writes nothing.
    if (!bpp) return;
    const uint64_t at = uint64_t(y) * Pitch + uint64_t(x) * bpp;
    // Pitch and DataSize may come from a file, so the write is also held inside the data block.
    if (at + bpp > DataSize) return;
    uint8_t* p = pData + at;
    switch (Format) {
        case Format_Rgba32:
            p[3] = uint8_t(value >> 24);
            [[fallthrough]];
        case Format_Rgb24:
            p[0] = uint8_t(value);
            p[1] = uint8_t(value >> 8);
            p[2] = uint8_t(value >> 16);
            break;
        case Format_Alpha8: p[0] = uint8_t(value >> 24); break;
        default: p[0] = uint8_t(value); break;
    }
}

bool GImageBase::ConvertScanline(ImageFormat dstFormat, uint8_t* dst, ImageFormat srcFormat, const uint8_t* src,
                                 uint32_t width, const uint32_t* palette, size_t paletteSize, bool paletteHasAlpha) {
    // Indices at or past paletteSize read as 0; with no palette every index does.
    auto entry = [&](uint8_t index) -> uint32_t { return index < paletteSize ? palette[index] : 0; };
    // Grey is the plain mean of three bytes: 30, 60, 90 gives 60.
    auto grey = [](uint32_t a, uint32_t b, uint32_t c) { return uint8_t((a + b + c) / 3); };
    for (uint32_t x = 0; x < width; ++x) {
        // The key puts the source above the destination's low byte; every format value is below
        // 256, so each pair has its own case. Unlisted pairs, including a format to itself, return
        // false.
        switch (srcFormat * 256 + dstFormat) {
            case Format_Rgba32 * 256 + Format_Alpha8: dst[x] = src[x * 4 + 3]; break;
            case Format_Rgba32 * 256 + Format_Rgb24: std::memcpy(dst + x * 3, src + x * 4, 3); break;
            case Format_Rgb24 * 256 + Format_Alpha8:
                dst[x] = grey(src[x * 3], src[x * 3 + 1], src[x * 3 + 2]);
                break;
            case Format_Rgb24 * 256 + Format_Rgba32:
                std::memcpy(dst + x * 4, src + x * 3, 3);
                dst[x * 4 + 3] = 255;
                break;
            case Format_Palette8 * 256 + Format_Rgba32: {
                const uint32_t e = entry(src[x]);
                std::memcpy(dst + x * 4, &e, 4);
                break;
            }
            case Format_Palette8 * 256 + Format_Rgb24: {
                const uint32_t e = entry(src[x]);
                std::memcpy(dst + x * 3, &e, 3);
                break;
            }
            case Format_Palette8 * 256 + Format_Alpha8: {
                const uint32_t e = entry(src[x]);
                // With alpha in the palette, Alpha8 takes the entry's top byte; otherwise it takes
                // the mean of its three colour bytes.
                dst[x] = paletteHasAlpha ? uint8_t(e >> 24) : grey(e & 0xFF, (e >> 8) & 0xFF, (e >> 16) & 0xFF);
                break;
            }
            // Widened to three bytes, the Alpha8 byte repeats in all three channels.
            case Format_Alpha8 * 256 + Format_Rgb24: std::memset(dst + x * 3, src[x], 3); break;
            // Widened to Rgba32, the pixel becomes white with the source byte as alpha.
            case Format_Alpha8 * 256 + Format_Rgba32:
                std::memset(dst + x * 4, 255, 3);
                dst[x * 4 + 3] = src[x];
                break;
            default: return false;
        }
    }
    return true;
}

GImageScanlineReader::~GImageScanlineReader() = default;
GImageScanlineSource::~GImageScanlineSource() = default;

GImage::GImage() = default;

GImage::GImage(ImageFormat format, uint32_t width, uint32_t height, Fill fill) {
    // A refused size, or a format with no bytes such as Format_None, leaves pData null, which
    // GImage_CreateImage checks.
    if (!IsAcceptableSize(width, height)) return;
    const uint64_t size = LevelByteSize(format, width, height);
    if (!size) return;
    // Pixels go to the heap that owns this object, so an image placed in a given heap keeps its
    // pixels there; otherwise they go to the global heap.
    GMemoryHeap* heap = GMemoryHeap::GetOwnerHeap(this);
    if (!heap) heap = GMemoryHeap::GetGlobalHeap();
    pData = heap ? static_cast<uint8_t*>(heap->Alloc(size_t(size))) : nullptr;
    if (!pData) return;
    Format = format;
    Width = width;
    Height = height;
    Pitch = uint32_t(PitchOf(format, width));
    DataSize = size_t(size);
    const size_t rowBytes = size_t(width) * BytesPerPixelOf(format);
    // Block formats and Fill_Zeros are cleared whole. With Fill_RowsOverwritten only each row's
    // padding past width*bpp is zeroed, e.g. byte 15 of every 16-byte row for Rgb24 width 5.
    if (fill == Fill_Zeros || IsBlockFormat(format) || !Pitch) {
        std::memset(pData, 0, size_t(size));
    } else if (Pitch > rowBytes) {
        for (uint32_t y = 0; y < height; ++y) std::memset(pData + size_t(y) * Pitch + rowBytes, 0, Pitch - rowBytes);
    }
}

GImage::GImage(const GImageBase& source) { CopyFrom(source); }

// The base classes are built fresh rather than copied, so the new image has its own reference
// count and palette.
GImage::GImage(const GImage& source) : GRefCountNTSImpl(), GImageBase() { CopyFrom(source); }

GImage::~GImage() { DropPixels(); }

// A source without pixels leaves this image empty. Otherwise pixels and palette are copied into
// the global heap, and format, size, pitch and mip count follow the source.
void GImage::CopyFrom(const GImageBase& source) {
    if (!source.pData || !source.DataSize) return;
    GMemoryHeap* global = GMemoryHeap::GetGlobalHeap();
    pData = global ? static_cast<uint8_t*>(global->Alloc(source.DataSize)) : nullptr;
    if (!pData) return;
    std::memcpy(pData, source.pData, source.DataSize);
    Format = source.Format;
    Width = source.Width;
    Height = source.Height;
    Pitch = source.Pitch;
    DataSize = source.DataSize;
    MipLevels = source.MipLevels;
    // The palette is copied only when resizing succeeded and the source has entries.
    if (ColorPalette.Resize(source.ColorPalette.GetSize()) && source.ColorPalette.GetSize())
        std::memcpy(ColorPalette.GetData(), source.ColorPalette.GetData(),
                    source.ColorPalette.GetSize() * sizeof(uint32_t));
}

// Leaves every field as a default-constructed GImage has it, including MipLevels 1 and an empty
// palette.
void GImage::DropPixels() {
    GMemoryHeap::FreeBlock(pData);
    pData = nullptr;
    Format = Format_None;
    Width = Height = Pitch = 0;
    DataSize = 0;
    MipLevels = 1;
    ColorPalette.Clear();
}

GImage* GImage_CreateImage(GImageBase::ImageFormat format, uint32_t width, uint32_t height, GMemoryHeap* heap,
                           GImage::Fill fill) {
    // Constructed in the given heap; through GetOwnerHeap the constructor's pixels land there too.
    GImage* image = new (HeapOrGlobal(heap)) GImage(format, width, height, fill);
    // A constructor that got no pixels leaves pData null; dropping the reference frees the failed
    // image.
    if (image && !image->pData) {
        image->Release();
        return nullptr;
    }
    return image;
}

void* GImage_AllocImageMemory(size_t size) {
    GMemoryHeap* global = GMemoryHeap::GetGlobalHeap();
    return global ? global->Alloc(size) : nullptr;
}

// ---------------------------------------------------------------------------------------
// Targa

namespace {

// Swaps bytes 0 and 2 of each pixel in place.
void SwapRedBlue(uint8_t* row, uint32_t width, uint32_t bpp) {
    for (uint32_t x = 0; x < width; ++x) std::swap(row[x * bpp], row[x * bpp + 2]);
}

}  // namespace

GImage* GImage::DecodeTargaFile(GFile* file, ImageFormat requested, GMemoryHeap* heap) {
    if (!file || !file->IsValid()) return nullptr;
    uint8_t header[18];
    // The fixed 18-byte header; the first map index and the origins are read only to step past
    // them.
    if (!ReadExactly(file, header, sizeof header)) return nullptr;
    ByteReader r(header, sizeof header);
    const uint8_t idLength = r.U8(), mapType = r.U8(), imageType = r.U8();
    r.U16();  // first colour-map index
    const uint16_t mapLength = r.U16();
    const uint8_t mapEntryBits = r.U8();
    r.U16();  // x origin
    r.U16();  // y origin
    const uint16_t width = r.U16(), height = r.U16();
    const uint8_t depth = r.U8(), descriptor = r.U8();

    // Only uncompressed images are taken: type 2 true-colour without a map, or type 1
    // colour-mapped with one.
    if (!((mapType == 0 && imageType == 2) || (mapType == 1 && imageType == 1))) return nullptr;
    if (mapEntryBits != 0 && mapEntryBits != 24 && mapEntryBits != 32) return nullptr;
    uint8_t id[255];
    // The ID field is skipped; its length is one byte, so the 255-byte buffer always holds it.
    if (!ReadExactly(file, id, idLength)) return nullptr;

    ImageFormat fileFormat;
    switch (depth) {
        case 8: fileFormat = Format_Palette8; break;
        case 24: fileFormat = Format_Rgb24; break;
        case 32: fileFormat = Format_Rgba32; break;
        default: return nullptr;
    }
    ImageFormat format;
    switch (requested) {
        case Format_None:
            // With no requested format, a colour-mapped file expands to Rgba32 when its map
            // entries are 32-bit and to Rgb24 otherwise. A true-colour file keeps its own format.
            format = mapType == 1 ? (mapEntryBits > 31 ? Format_Rgba32 : Format_Rgb24) : fileFormat;
            break;
        case Format_Rgba32:
        case Format_Rgb24:
        case Format_Alpha8:
        case Format_Palette8: format = requested; break;
        default: return nullptr;
    }

    uint32_t palette[256] = {};
    size_t paletteSize = 0;
    if (mapType == 1) {
        const uint32_t entryBytes = mapEntryBits / 8;
        const uint32_t mapBytes = uint32_t(mapLength) * entryBytes;
        // An 8-bit index reaches 256 entries; a longer map does not fit the palette.
        if (mapLength > 256 || mapBytes > 1024) return nullptr;
        uint8_t map[1024];
        if (!ReadExactly(file, map, mapBytes)) return nullptr;
        // A map with 0-bit entries reads no bytes and gives an empty palette, so every index
        // converts to 0.
        paletteSize = entryBytes ? mapLength : 0;
        for (size_t i = 0; i < paletteSize; ++i) {
            const uint8_t* e = map + i * entryBytes;
            const uint32_t alpha = entryBytes == 4 ? e[3] : 255;
            // Entries keep the file's byte order in the low three bytes, with alpha 255 when the
            // map has no alpha byte.
            palette[i] = uint32_t(e[0]) | uint32_t(e[1]) << 8 | uint32_t(e[2]) << 16 | alpha << 24;
        }
    }

    // The rows must be in the file before the image is made: a header alone can announce a
    // gigabyte.
    const uint32_t fileBpp = depth / 8;
    const size_t fileRow = size_t(width) * fileBpp;
    const int64_t rest = file->LGetLength() - file->LTell();
    // Example: 100 x 50 at 24 bits needs 300 * 50 = 15000 bytes after the header, ID and map
    // before any pixels are allocated.
    if (rest < 0 || uint64_t(rest) < uint64_t(fileRow) * height) return nullptr;
    // Every row is written below, so only row padding needs zeroing.
    GImage* image = GImage_CreateImage(format, width, height, heap, GImage::Fill_RowsOverwritten);
    if (!image) return nullptr;
    // The palette is kept only for a Palette8 result; converted formats carry their colours in the
    // pixels.
    if (format == Format_Palette8 && paletteSize) {
        if (!image->ColorPalette.Resize(paletteSize)) {
            image->Release();
            return nullptr;
        }
        std::memcpy(image->ColorPalette.GetData(), palette, paletteSize * sizeof(uint32_t));
    }

    const bool convert = format != fileFormat;
    std::vector<uint8_t> scratch(convert ? fileRow : 0);
    // Rows run bottom-up unless descriptor bit 0x20 is set; file row i then goes to image row
    // height-1-i.
    const bool topDown = (descriptor & 0x20) != 0;
    const uint32_t dstBpp = BytesPerPixelOf(format);
    for (uint32_t i = 0; i < height; ++i) {
        uint8_t* row = image->pData + size_t(topDown ? i : height - 1 - i) * image->Pitch;
        // Unconverted rows are read straight into the image; converted ones pass through a scratch
        // row in the file's format.
        uint8_t* in = convert ? scratch.data() : row;
        // A short read, or a pair with no conversion (such as a true-colour file asked for
        // Palette8), releases the image at that row.
        if (!ReadExactly(file, in, fileRow) ||
            (convert && !ConvertScanline(format, row, fileFormat, in, width, palette, paletteSize,
                                         mapEntryBits == 32))) {
            image->Release();
            return nullptr;
        }
        // Red and blue trade places in every 3- and 4-byte destination row, whether it was copied
        // or converted.
        if (dstBpp >= 3) SwapRedBlue(row, width, dstBpp);
    }
    return image;
}

// ---------------------------------------------------------------------------------------
// DirectDraw surfaces

namespace {

// Returns the shift that brings the mask's lowest set bit to bit 0; an empty mask gives 0.
uint32_t LowestSetBit(uint32_t mask) {
    uint32_t shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Masks and shifts, keeping the low 8 bits: mask 0x00FF0000 shifts by 16.
uint8_t Channel(uint32_t value, uint32_t mask) { return mask ? uint8_t((value & mask) >> LowestSetBit(mask)) : 0; }

}  // namespace

GImage* GImage::DecodeDdsFile(GFile* file, GMemoryHeap* heap) {
    if (!file || !file->IsValid()) return nullptr;
    uint8_t head[128];
    if (!ReadExactly(file, head, sizeof head)) return nullptr;
    ByteReader r(head, sizeof head);
    if (r.U32() != 0x20534444u || r.U32() != 124) return nullptr;  // "DDS ", header size
    const uint32_t flags = r.U32();
    const uint32_t height = r.U32(), width = r.U32(), pitchOrLinear = r.U32();
    r.U32();  // depth
    const uint32_t mipCount = r.U32();
    r.Skip(44);
    const uint32_t pfSize = r.U32(), pfFlags = r.U32(), fourCC = r.U32(), bits = r.U32();
    const uint32_t rMask = r.U32(), gMask = r.U32(), bMask = r.U32(), aMaskField = r.U32();
    if (!r.Ok()) return nullptr;

    // Width and height count only when their flag bits are set. A missing one becomes 0, which
    // IsAcceptableSize refuses below.
    const uint32_t w = (flags & 0x4) ? width : 0, h = (flags & 0x2) ? height : 0;
    // The mip count is used only under its flag, and it is at least one level.
    uint32_t levels = (flags & 0x20000) ? std::max(1u, mipCount) : 1;
    ImageFormat format = Format_None;
    uint64_t pitch = (flags & 0x8) ? pitchOrLinear : 0;
    uint32_t aMask = 0;
    // Without the pixel-format flag, or with an unknown FourCC or bit count, the format stays
    // Format_None and the file is refused.
    if (flags & 0x1000) {
        if (pfSize != 32) return nullptr;
        if (pfFlags & 0x4) {
            if (fourCC == 0x31545844u) format = Format_Dxt1;        // "DXT1"
            else if (fourCC == 0x33545844u) format = Format_Dxt3;   // "DXT3"
            else if (fourCC == 0x35545844u) format = Format_Dxt5;   // "DXT5"
        } else if (pfFlags & (0x40 | 0x2)) {
            if (bits == 32) format = Format_Rgba32;
            else if (bits == 24) format = Format_Rgb24;
            else if (bits == 8 && (pfFlags & 0x2)) format = Format_Alpha8;
            // Row formats without a declared pitch get bpp times width, unpadded.
            if (format != Format_None && !(flags & 0x8)) pitch = uint64_t(bits / 8) * w;
            // The alpha mask counts only under its pixel-format flag; otherwise 32-bit pixels
            // become opaque below.
            if (pfFlags & 0x1) aMask = aMaskField;
        }
    }
    // More than 32 levels is refused.
    if (format == Format_None || !IsAcceptableSize(w, h) || levels > 32) return nullptr;
    // A linear size says nothing about rows: block data has as many blocks per row as the
    // width needs.
    if (IsBlockFormat(format)) pitch = std::max<uint64_t>(1, (uint64_t(w) + 3) / 4) * (format == Format_Dxt1 ? 8 : 16);
    else if (pitch < uint64_t(BytesPerPixelOf(format)) * w || pitch > 4 * uint64_t(kMaxImageSide) + 3) return nullptr;

    const int64_t rest = file->LGetLength() - file->LTell();
    // Everything after the header is taken as pixel data in one read. An empty rest, or one too
    // large for an int-sized read, is refused.
    if (rest <= 0 || rest > int64_t(INT32_MAX)) return nullptr;
    GImage* image = new (HeapOrGlobal(heap)) GImage();
    if (!image) return nullptr;
    // On failure the image is released, and its destructor frees whatever block was allocated.
    image->pData = static_cast<uint8_t*>(HeapOrGlobal(heap)->Alloc(size_t(rest)));
    if (!image->pData || !ReadExactly(file, image->pData, size_t(rest))) {
        image->Release();
        return nullptr;
    }
    image->Format = format;
    image->Width = w;
    image->Height = h;
    image->Pitch = uint32_t(pitch);
    image->DataSize = size_t(rest);
    image->MipLevels = levels;
    // A file shorter than the levels it declares would send later reads past the data.
    if (!image->LevelDataOf(levels - 1, nullptr, nullptr, nullptr)) {
        image->Release();
        return nullptr;
    }

    // Rewrites each pixel of every level in place, from the file's masked layout to red, green,
    // blue (and alpha) bytes. Each pixel is read whole into v before its bytes are overwritten,
    // and a 3-byte pixel leaves v's top byte 0.
    if (format == Format_Rgba32 || format == Format_Rgb24) {
        const uint32_t bpp = bits / 8;
        for (uint32_t l = 0; l < levels; ++l) {
            uint32_t lw = 0, lh = 0, lp = 0;
            uint8_t* level = image->LevelDataOf(l, &lw, &lh, &lp);
            for (uint32_t y = 0; y < lh; ++y) {
                uint8_t* p = level + size_t(y) * lp;
                for (uint32_t x = 0; x < lw; ++x, p += bpp) {
                    uint32_t v = 0;
                    std::memcpy(&v, p, bpp);
                    p[0] = Channel(v, rMask);
                    p[1] = Channel(v, gMask);
                    p[2] = Channel(v, bMask);
                    // Without an alpha mask, 4-byte pixels become opaque.
                    if (bpp == 4) p[3] = aMask ? Channel(v, aMask) : 255;
                }
            }
        }
    }
    return image;
}

// ---------------------------------------------------------------------------------------

GImage* GImage_ReadRgbScanlines(GImageScanlineReader* reader, GMemoryHeap* heap, GImageBase::ImageFormat format) {
    const uint32_t width = reader->GetWidth(), height = reader->GetHeight();
    // Rows always arrive as Rgb24; any other accepted format (only Rgba32) is converted row by row
    // through the rgb scratch buffer.
    const bool convert = format != GImageBase::Format_Rgb24;
    if (!GImageBase::IsAcceptableSize(width, height) || (convert && format != GImageBase::Format_Rgba32))
        return nullptr;
    // Example: Rgb24 width 1000 has pitch 3000, and 1000 rows total 3,000,000 bytes.
    const size_t pitch = size_t(GImageBase::PitchOf(format, width));
    const size_t rowBytes = size_t(width) * GImageBase::BytesPerPixelOf(format);
    const size_t total = pitch * height;
    std::vector<uint8_t> rgb(convert ? size_t(width) * 3 : 0);
    GMemoryHeap* home = HeapOrGlobal(heap);
    // Starts at 1 MiB (or one row if larger, never past the total) and doubles as rows arrive,
    // capped at the total. In the example, row 349 grows it to 2 MiB and row 699 to the full
    // 3,000,000.
    size_t capacity = std::min(total, std::max(pitch, size_t(1) << 20));
    auto* rows = static_cast<uint8_t*>(home->Alloc(capacity));
    // A failed first allocation skips the loop and ends in the null return below.
    for (uint32_t y = 0; rows && y < height; ++y) {
        if (size_t(y + 1) * pitch > capacity) {
            capacity = std::min(total, capacity * 2);
            // ReallocBlock may move the rows, so the row pointer is taken only after growing.
            auto* grown = static_cast<uint8_t*>(GMemoryHeap::ReallocBlock(rows, capacity));
            if (!grown) {
                GMemoryHeap::FreeBlock(rows);
                return nullptr;
            }
            rows = grown;
        }
        uint8_t* row = rows + size_t(y) * pitch;
        if (!reader->ReadScanline(convert ? rgb.data() : row) ||
            (convert && !GImageBase::ConvertScanline(format, row, GImageBase::Format_Rgb24, rgb.data(), width,
                                                     nullptr, 0, false))) {
            GMemoryHeap::FreeBlock(rows);
            return nullptr;
        }
        // Row padding is zeroed: for Rgb24 width 5 this is byte 15 of each 16-byte row.
        std::memset(row + rowBytes, 0, pitch - rowBytes);
    }
    if (!rows) return nullptr;
    // The image takes ownership of the rows. Once every row is read, capacity has reached exactly
    // total, which becomes DataSize.
    GImage* image = new (home) GImage();
    if (!image) {
        GMemoryHeap::FreeBlock(rows);
        return nullptr;
    }
    image->pData = rows;
    image->Format = format;
    image->Width = width;
    image->Height = height;
    image->Pitch = uint32_t(pitch);
    image->DataSize = total;
    return image;
}

GImage* GImage::BuildFromScanlineSource(GFile* file, GImageScanlineSource* source, GMemoryHeap* heap) {
    if (!source) return nullptr;
    GImageScanlineReader* reader = source->OpenScanlineReader(file);
    if (!reader) return nullptr;
    // The reader is released whether or not the image was built.
    GImage* image = !reader->HasError() && reader->StartImage() ? GImage_ReadRgbScanlines(reader, heap) : nullptr;
    reader->ReleaseReader();
    return image;
}
