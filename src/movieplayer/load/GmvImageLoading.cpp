/*
 * Decodes image files by format, builds the placeholder picture from a letter grid, and loads user
 * images through the game's image loader, falling back to the placeholder. LoadImageFile is the
 * one decoding path. MakePlaceholderImage wraps MakePlaceholderPicture in a holder, and
 * ImageLoader_LoadUserImage uses it when the loader is missing or gives nothing.
 */
#include "movieplayer/load/GmvImageLoading.h"

#include "movieplayer/image/GmvJpegCodec.h"
#include "movieplayer/image/GmvPNGState.h"
#include "movieplayer/kernel/GFile.h"
#include "movieplayer/load/GImageTextureHolder.h"
#include "movieplayer/load/GmvBitmapResource.h"
#include "movieplayer/load/GmvFileFormat.h"
#include "movieplayer/load/GmvLogSink.h"

GmvImageLoader::~GmvImageLoader() = default;

GImage* LoadImageFile(GFile* file, uint32_t format, uint32_t use, GmvLogSink* log, GmvJpegCodecState* jpeg,
                      GmvPNGState* png, GMemoryHeap* heap) {
    // Messages print an empty path when there is no file or the file has no path.
    const char* path = file && file->GetPath() ? file->GetPath() : "";
    switch (format) {
        case FileFormat_JPEG:
            if (jpeg) return jpeg->ReadImageFromFile(file, heap);
            if (log) log->LogMessage("Unable to load JPEG at URL \"%s\" - libjpeg not included\n", path);
            return nullptr;
        case FileFormat_PNG:
            if (png) return png->ReadImage(file, heap);
            if (log) log->LogMessage("Unable to load PNG at URL \"%s\" - GmvPNGState not set\n", path);
            return nullptr;
        case FileFormat_TGA:
            // Only TGA looks at use: 3 asks the decoder for an alpha image, and any other use
            // leaves the format to the file.
            return GImage::DecodeTargaFile(file, use == 3 ? GImageBase::Format_Alpha8 : GImageBase::Format_None, heap);
        case FileFormat_DDS:
            return GImage::DecodeDdsFile(file, heap);
        default:
            if (log) log->LogMessage("Default image loader failed to load '%s'", path);
            return nullptr;
    }
}

namespace {

// The placeholder's cells, 3 × 3 pixels each, top row first.
constexpr int kCellsAcross = 19;
constexpr int kCellsDown = 12;
constexpr int kCellSize = 3;
const char* const kPlaceholderGrid[kCellsDown] = {
    "aaaaaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaaaaa", "rr#rrrrrrrrrrrrrrrr", "rrrrrrrrrrrrrrrr##r",
    "g##gg##g#ggg###g##g", "gg#gg#g#g#g#gg#gggg", "bb#bb#b#b#b#bb#b##b", "bb#bb#b#b#bb###b##b",
    "y###y#y#y#yyyy#yyyy", "yyyyyyyyyyy###yyyyy", "ccccccccccccccccccc", "ccccccccccccccccccc",
};

// Each grid letter maps to one 32-bit pixel value; a letter not listed gives 0.
uint32_t CellValue(char letter) {
    switch (letter) {
        case '#': return 0xFF000000u;
        case 'a': return 0x80FF00FFu;
        case 'r': return 0x80FF2020u;
        case 'g': return 0x8020FF20u;
        case 'b': return 0x802020FFu;
        case 'y': return 0x80FFFF00u;
        case 'c': return 0x8000FFFFu;
        default: return 0;
    }
}

}  // namespace

GImage* MakePlaceholderPicture() {
    // 19 cells of 3 pixels across and 12 cells down make the 57 × 36 picture.
    GImage* image = GImage_CreateImage(GImageBase::Format_Rgba32, kCellsAcross * kCellSize, kCellsDown * kCellSize,
                                       nullptr);
    if (!image) return nullptr;
    for (int row = 0; row < kCellsDown; ++row)
        for (int column = 0; column < kCellsAcross; ++column) {
            const uint32_t value = CellValue(kPlaceholderGrid[row][column]);
            // Each cell fills a 3 × 3 block: the cell in column 2, row 3 covers x 6 to 8 and y 9
            // to 11.
            for (int y = 0; y < kCellSize; ++y)
                for (int x = 0; x < kCellSize; ++x)
                    image->PutPixel(uint32_t(column * kCellSize + x), uint32_t(row * kCellSize + y), value);
        }
    return image;
}

GImageTextureHolder* MakePlaceholderImage() {
    GCountedRef<GImage> image = GCountedRef<GImage>::Adopt(MakePlaceholderPicture());
    return image ? new GImageHolder(image.Get(), false) : nullptr;
}

GmvBitmapResource* ImageLoader_LoadUserImage(const char* url, GmvImageLoader* loader, GmvLogSink* log,
                                             GMemoryHeap* heap) {
    GCountedRef<GImageTextureHolder> holder;
    // The loader's holder is adopted because LoadImage returns a reference for the caller.
    if (loader) holder = GCountedRef<GImageTextureHolder>::Adopt(loader->LoadImage(url));
    if (!holder) {
        if (log)
            log->LogMessageByType(LogKind_ScriptWarning,
                                  "Could not load user image \"%s\" - GmvImageLoader failed or not specified\n",
                                  url ? url : "");
        // A new placeholder picture is made on each failure; null is returned only when that fails
        // too.
        holder = GCountedRef<GImageTextureHolder>::Adopt(MakePlaceholderImage());
        if (!holder) return nullptr;
    }
    GMemoryHeap* home = heap ? heap : GMemoryHeap::GetGlobalHeap();
    return new (home) GmvBitmapResource(holder.Get(), GmvBitmapResource::Use_Bitmap);
}
