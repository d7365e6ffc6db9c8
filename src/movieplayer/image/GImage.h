#pragma once
// The movie player's image in system memory: decoded bitmaps, glyph pages and placeholder
// pictures, later turned into textures by the renderer. Images read from files are bounded
// to sides of kMaxImageSide pixels, and every size is worked out in 64 bits, so a hostile
// header can neither overflow a size nor ask for gigabytes.
#include <cstddef>
#include <cstdint>

#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/kernel/GmvArrayStorage.h"

class GFile;
class GMemoryHeap;

class GImageBase {
public:
    enum ImageFormat : uint32_t {
        Format_None = 0,
        Format_Rgba32 = 1,
        Format_Rgb24 = 2,
        Format_Gray8 = 8,
        Format_Alpha8 = 9,
        Format_Dxt1 = 10,
        Format_Dxt3 = 11,
        Format_Dxt5 = 12,
        Format_Palette8 = 100,
    };
    static constexpr uint32_t kMaxImageSide = 16384;
    // Deflate makes at most 1032 bytes of one compressed byte: rows that need more than that
    // many times the compressed bytes at hand cannot all be there.
    static constexpr uint32_t kMaxDeflateRatio = 1032;

    GImageBase();
    GImageBase(const GImageBase&) = delete;
    GImageBase& operator=(const GImageBase&) = delete;

    static uint32_t BytesPerPixelOf(ImageFormat format);
    // 0 for the block formats, which have no rows of pixels.
    static uint64_t PitchOf(ImageFormat format, uint32_t width);
    static uint64_t LevelByteSize(ImageFormat format, uint32_t width, uint32_t height);
    static bool IsBlockFormat(ImageFormat format) {
        return format == Format_Dxt1 || format == Format_Dxt3 || format == Format_Dxt5;
    }
    // Whether an image of this size may exist at all (neither side 0 nor above the bound).
    static bool IsAcceptableSize(uint32_t width, uint32_t height) {
        return width && height && width <= kMaxImageSide && height <= kMaxImageSide;
    }

    bool IsBlockFormat() const { return IsBlockFormat(Format); }
    // The pixels of a mip level with its size and pitch; null for a level the image does not
    // have or whose bytes lie beyond the data. Any of the outputs may be null.
    uint8_t* LevelDataOf(uint32_t level, uint32_t* width, uint32_t* height, uint32_t* pitch) const;
    // Outside the image or in a block format nothing happens.
    void PutPixel(uint32_t x, uint32_t y, uint32_t value);

    // Converts one row of `width` pixels between two of the row formats; false for a pair
    // that has no conversion. Palette indices beyond the palette read as entry 0 of an empty
    // palette: transparent black.
    static bool ConvertScanline(ImageFormat dstFormat, uint8_t* dst, ImageFormat srcFormat, const uint8_t* src,
                                uint32_t width, const uint32_t* palette, size_t paletteSize, bool paletteHasAlpha);

    ImageFormat Format = Format_None;
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t Pitch = 0;
    uint8_t* pData = nullptr;
    size_t DataSize = 0;
    uint32_t MipLevels = 1;
    // Entries 0xAARRGGBB (blue, green, red, alpha in memory), in the global heap.
    GmvArrayStorage<uint32_t> ColorPalette;
};

// Reads rows one at a time for BuildFromScanlineSource; the JPEG reader is one.
class GImageScanlineReader {
public:
    virtual ~GImageScanlineReader();
    virtual bool HasError() = 0;
    virtual bool StartImage() = 0;
    virtual uint32_t GetWidth() = 0;
    virtual uint32_t GetHeight() = 0;
    // One row of GetWidth() pixels, three bytes each.
    virtual bool ReadScanline(uint8_t* row) = 0;
    // Ends the reader's use by its opener.
    virtual void ReleaseReader() = 0;
};

// Opens scanline readers over files.
class GImageScanlineSource {
public:
    virtual ~GImageScanlineSource();
    virtual GImageScanlineReader* OpenScanlineReader(GFile* file) = 0;
};

class GImage : public GRefCountNTSImpl, public GImageBase {
public:
    GImage();
    // What a new image's pixels hold: zeros, or (for a reader that writes every row) nothing
    // yet but the zeroed row padding, so that an image never read to its end costs no more
    // than the pages its rows touched.
    enum Fill : uint8_t { Fill_Zeros = 0, Fill_RowsOverwritten = 1 };
    // Pixels in the heap holding the image; an image that cannot have its data (no memory,
    // a side 0 or above the bound) stays empty.
    GImage(ImageFormat format, uint32_t width, uint32_t height, Fill fill = Fill_Zeros);
    // Copies of the record, the palette and the pixels (into the global heap).
    explicit GImage(const GImageBase& source);
    GImage(const GImage& source);
    ~GImage() override;

    void DropPixels();

    // Null for an invalid file, a refused header, a short read or no memory.
    static GImage* DecodeTargaFile(GFile* file, ImageFormat requested, GMemoryHeap* heap);
    static GImage* DecodeDdsFile(GFile* file, GMemoryHeap* heap);
    static GImage* BuildFromScanlineSource(GFile* file, GImageScanlineSource* source, GMemoryHeap* heap);

private:
    void CopyFrom(const GImageBase& source);
};

// An image in `heap` (the global heap when null); null when its data cannot be had.
GImage* GImage_CreateImage(GImageBase::ImageFormat format, uint32_t width, uint32_t height, GMemoryHeap* heap,
                           GImage::Fill fill = GImage::Fill_Zeros);
// An image of the started reader's size filled row by row, in Rgb24 or (each row converted)
// Rgba32; null when a row fails. The rows grow as they are read, so a header that announces
// more rows than its data holds costs no more than the rows that were there.
GImage* GImage_ReadRgbScanlines(GImageScanlineReader* reader, GMemoryHeap* heap,
                                GImageBase::ImageFormat format = GImageBase::Format_Rgb24);
// A plain block of image memory in the global heap, freed with GMemoryHeap::FreeBlock.
void* GImage_AllocImageMemory(size_t size);
