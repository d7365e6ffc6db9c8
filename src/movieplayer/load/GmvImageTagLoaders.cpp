/*
 * Reads the bitmap tags of a movie and registers what they give with the load run. JPEG tags
 * decode through the installed JPEG codec, reading a file view that the run limits to the open
 * tag. DefineBitsJpeg3 then inflates a separate alpha plane into the decoded RGBA rows, and the
 * lossless tags inflate their pixels through the zlib state and expand them into a new image.
 * Every tag that decodes an image ends in AddImage, with a null image when decoding failed. The
 * player-format tags read file names or regions and queue them through AddResourceToBind with the
 * creator that builds them at bind time.
 */
#include "movieplayer/load/GmvImageTagLoaders.h"

#include <vector>

#include "movieplayer/image/GImage.h"
#include "movieplayer/image/GmvJpegCodec.h"
#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/load/GmvImageCreators.h"
#include "movieplayer/load/GmvImageFileInfo.h"
#include "movieplayer/load/GmvLoadRun.h"
#include "movieplayer/load/GmvLoadStateSet.h"
#include "movieplayer/load/GmvLosslessBitmap.h"
#include "movieplayer/load/GmvMovieDefinition.h"
#include "movieplayer/load/GmvTagTable.h"
#include "movieplayer/load/GmvZlibState.h"

namespace {

// Null when the run has no state set or the set has no JPEG codec; every JPEG loader checks this
// before it decodes.
GmvJpegCodecState* JpegCodec(GmvLoadRun* run) {
    return run->GetLoadStates() ? run->GetLoadStates()->GetJpegCodec() : nullptr;
}

GmvZlibState* Zlib(GmvLoadRun* run) { return run->GetLoadStates() ? run->GetLoadStates()->GetZlibState() : nullptr; }

void NoJpegSystem(GmvLoadRun* run) { run->LogError("Error: Jpeg System is not installed - can't load jpeg image data\n"); }

void NoZlibState(GmvLoadRun* run) { run->LogError("Error: GmvZlibState is not set - can't load zipped image data\n"); }

// A zlib block that must give `size` bytes from fewer than that many compressed bytes at
// deflate's best ratio cannot be whole.
bool InflatedSizeFits(GmvLoadRun* run, const GmvTagDesc& tag, size_t compressed, size_t size) {
    // Example: 100 compressed bytes allow at most 100 * kMaxDeflateRatio output bytes. A larger
    // `size` is refused before any buffer is allocated for it, so a short tag cannot make the
    // loader reserve a huge block.
    if (size <= compressed * GImageBase::kMaxDeflateRatio) return true;
    run->LogError("Error: GmvLoader - tag %d at offset %d is too short\n", tag.TagType, tag.TagOffset);
    return false;
}

// The zlib block at a stream's position and the compressed bytes it may use: the rest of the
// open tag, or of the memory the stream reads.
struct ZlibSource {
    GmvStream* stream;
    size_t compressed;
};

// The budget is what remains of the open tag from the stream's current position, so the caller
// must place the stream at the start of the zlib data first.
ZlibSource TagRest(GmvLoadRun* run) { return {run->GetStream(), size_t(run->GetStream()->GetTagBytesLeft())}; }

// Inflates the block into `size` bytes; false (the reason logged) when the data is short or
// broken.
bool InflateInto(GmvLoadRun* run, const GmvTagDesc& tag, GmvZlibState* zlib, const ZlibSource& source,
                 uint8_t* destination, size_t size) {
    // The size check runs first, so nothing is inflated for a block that cannot fill `size`; a
    // result of 0 from Gmv_InflateWrapper counts as success.
    return InflatedSizeFits(run, tag, source.compressed, size) &&
           zlib->Gmv_InflateWrapper(source.stream, destination, int(size)) == 0;
}

// Inflates into a scratch block of the global heap and hands it to `use`.
template <class Use>
bool InflateScratch(GmvLoadRun* run, const GmvTagDesc& tag, GmvZlibState* zlib, const ZlibSource& source, size_t size,
                    Use use) {
    if (!InflatedSizeFits(run, tag, source.compressed, size)) return false;
    // A zero size still asks for one byte, so a null block here can only mean the heap refused.
    auto* scratch = static_cast<uint8_t*>(GMemoryHeap::GetGlobalHeap()->Alloc(size ? size : 1));
    if (!scratch) {
        run->LogError("Error: GmvLoader - no memory for the image data of tag %d at offset %d\n", tag.TagType,
                      tag.TagOffset);
        return false;
    }
    // `use` runs only when inflation succeeded, and the block is freed right after, so `use` must
    // not keep the pointer.
    const bool ok = zlib->Gmv_InflateWrapper(source.stream, scratch, int(size)) == 0;
    if (ok) use(scratch);
    GMemoryHeap::FreeBlock(scratch);
    return ok;
}

}  // namespace

// ---- JPEG images ------------------------------------------------------------------------

void Gmv_JpegTablesLoader(GmvLoadRun* run, const GmvTagDesc& tag) {
    GmvJpegCodecState* codec = JpegCodec(run);
    if (!codec) {
        NoJpegSystem(run);
        return;
    }
    // An empty tag leaves any earlier tables in place.
    if (tag.TagLength <= 0) return;
    GFile* file = run->OpenTagFile(run->GetStream()->GetTagEndPosition());
    // The reader is adopted here, and SetJpegTables takes its own reference. A failed open stores
    // null and drops earlier tables, so later DefineBits tags fall back to ReadImage.
    GCountedRef<GmvJpegReader> tables = GCountedRef<GmvJpegReader>::Adopt(file ? codec->OpenReader(file) : nullptr);
    run->SetJpegTables(tables.Get());
}

void Gmv_DefineBitsJpegLoader(GmvLoadRun* run, const GmvTagDesc& tag) {
    if (!run->CheckTagBytes(tag, 2)) return;
    const uint16_t id = run->ReadU16();
    GCountedRef<GImage> image;
    if (GmvJpegCodecState* codec = JpegCodec(run)) {
        if (GFile* file = run->OpenTagFile(run->GetStream()->GetTagEndPosition())) {
            if (GmvJpegReader* tables = run->GetJpegTables()) {
                // The shared tables reader is reset before each image it decodes, and it reads the
                // image from the tag view just opened with this tag's end as its limit.
                tables->ResetInput();
                image = GCountedRef<GImage>::Adopt(codec->ReadImageFromReader(tables, run->GetImageHeap()));
            } else {
                image = GCountedRef<GImage>::Adopt(codec->ReadImage(file, run->GetImageHeap()));
            }
        }
    } else {
        NoJpegSystem(run);
    }
    // Runs also with a null image, so the id is still registered.
    run->AddImage(id, image.Get());
}

void Gmv_DefineBitsJpeg2Loader(GmvLoadRun* run, const GmvTagDesc& tag) {
    if (!run->CheckTagBytes(tag, 2)) return;
    const uint16_t id = run->ReadU16();
    GCountedRef<GImage> image;
    if (GmvJpegCodecState* codec = JpegCodec(run)) {
        // Each of these tags carries its own tables, so the codec reads straight from the tag
        // view.
        if (GFile* file = run->OpenTagFile(run->GetStream()->GetTagEndPosition()))
            image = GCountedRef<GImage>::Adopt(codec->ReadImageFromFile(file, run->GetImageHeap()));
    } else {
        run->LogError("Error: Jpeg system is not installed - can't load jpeg image data\n");
    }
    run->AddImage(id, image.Get());
}

void Gmv_DefineBitsJpeg3Loader(GmvLoadRun* run, const GmvTagDesc& tag) {
    // Six bytes: the id and a 32-bit count of JPEG bytes, which are followed by the zlib alpha
    // plane up to the tag end.
    if (!run->CheckTagBytes(tag, 6)) return;
    GmvStream& s = *run->GetStream();
    const uint16_t id = s.ReadU16();
    const uint32_t alphaOffset = s.ReadU32();
    // Computed in 64 bits so a large offset cannot wrap before the comparison; e.g. position 106
    // plus offset 500 gives 606, which must not pass the tag end.
    const int64_t alphaStart = int64_t(s.GetPosition()) + alphaOffset;
    GmvZlibState* zlib = Zlib(run);
    GmvJpegCodecState* codec = JpegCodec(run);
    GCountedRef<GImage> image;
    if (!zlib) {
        NoZlibState(run);
    } else if (!codec) {
        NoJpegSystem(run);
    } else if (alphaStart > s.GetTagEndPosition()) {
        run->LogError("Error: GmvLoader - the alpha data of image %d lies past the end of tag %d at offset %d\n", id,
                      tag.TagType, tag.TagOffset);
    } else if (GFile* file = run->OpenTagFile(int32_t(alphaStart))) {
        image = GCountedRef<GImage>::Adopt(codec->ReadImageRgba(file, run->GetImageHeap()));
        if (image) {
            // The decoder read through the view, not the stream, so the stream is set to the alpha
            // data explicitly before inflating.
            s.SetPosition(int32_t(alphaStart));
            GImage& rgba = *image;
            // One alpha byte per pixel: a 3x2 image needs 6 inflated bytes, and byte y*Width+x
            // becomes the fourth byte of pixel (x, y).
            const size_t count = size_t(rgba.Width) * rgba.Height;
            const bool alpha = InflateScratch(run, tag, zlib, TagRest(run), count, [&](const uint8_t* values) {
                for (uint32_t y = 0; y < rgba.Height; ++y) {
                    uint8_t* p = rgba.pData + size_t(y) * rgba.Pitch;
                    for (uint32_t x = 0; x < rgba.Width; ++x, p += 4) p[3] = values[size_t(y) * rgba.Width + x];
                }
                // Runs only after every alpha byte has been written.
                Gmv_RepairPremultipliedAlpha(rgba.pData, rgba.Pitch, rgba.Width, rgba.Height);
            });
            // An alpha plane that fails to inflate drops the whole image, and the id is registered
            // with null.
            if (!alpha) image.Clear();
        }
    }
    run->AddImage(id, image.Get());
}

// ---- Lossless bitmaps -------------------------------------------------------------------

namespace {

// Inflates the tag's pixels and turns them into the image's rows with Gmv_ExpandLosslessPixels.
bool ReadLosslessPixels(GmvLoadRun* run, const GmvTagDesc& tag, GmvZlibState* zlib, const ZlibSource& source,
                        const GmvLosslessLayout& layout, GImage* image) {
    const size_t size = layout.SourceBytes();
    // Only 32-bit pixels with alpha share the image's row layout. The DataSize check keeps
    // inflating in place within the image buffer.
    if (layout.Alpha && layout.Format == GmvLosslessLayout::Format_Rgb32) {
        // The rows have the image's own layout: inflated in place and reordered there.
        if (size > image->DataSize || !InflateInto(run, tag, zlib, source, image->pData, size)) return false;
        Gmv_ExpandLosslessPixels(layout, image->pData, image->pData, image->Pitch);
        Gmv_RepairPremultipliedAlpha(image->pData, image->Pitch, image->Width, image->Height);
        return true;
    }
    // The other known formats have a source layout that differs from the image rows, so they
    // inflate into a scratch block and expand from there.
    return InflateScratch(run, tag, zlib, source, size, [&](const uint8_t* pixels) {
        Gmv_ExpandLosslessPixels(layout, pixels, image->pData, image->Pitch);
    });
}

}  // namespace

void Gmv_DefineBitsLosslessLoader(GmvLoadRun* run, const GmvTagDesc& tag) {
    // Seven bytes: id (2), format (1), width (2), height (2).
    if (!run->CheckTagBytes(tag, 7)) return;
    GmvStream& s = *run->GetStream();
    GmvLosslessLayout layout;
    const uint16_t id = s.ReadU16();
    layout.Format = s.ReadU8();
    layout.Width = s.ReadU16();
    layout.Height = s.ReadU16();
    // Tag 36 is the alpha variant and gives an RGBA image; tag 20 gives RGB.
    layout.Alpha = tag.TagType == 36;
    if (layout.Format == GmvLosslessLayout::Format_ColorMapped) {
        if (!run->CheckTagBytes(tag, 1)) return;
        // The stored byte is the count minus one: 0 means a 1-entry table and 255 means a
        // 256-entry one.
        layout.TableEntries = uint32_t(s.ReadU8()) + 1;
    }
    GCountedRef<GImage> image;
    if (GmvZlibState* zlib = Zlib(run)) {
        // The compressed pixels are read first, as far as they really arrive, and the image is
        // made only when its rows fit what they can inflate to. Rows of another format (left
        // as they were made) would still take at least a byte a pixel.
        std::vector<uint8_t> compressed;
        // When the bytes cannot be read, the loader returns without registering the id.
        if (!s.ReadArrivingBytes(&compressed, s.GetTagBytesLeft())) return;
        // A stream over the copied bytes; the zlib budget is exactly their count.
        GmvStream bytes(compressed.data(), int(compressed.size()), nullptr, run->GetLog(), nullptr);
        const ZlibSource source{&bytes, compressed.size()};
        const bool known = layout.IsKnownFormat();
        // For an unknown format, Width*Height is the floor. E.g. 100x50 needs 5000 bytes, so fewer
        // than 5000 / kMaxDeflateRatio compressed bytes are refused.
        const size_t least = known ? layout.SourceBytes() : size_t(layout.Width) * layout.Height;
        if (InflatedSizeFits(run, tag, source.compressed, least)) {
            // Known formats overwrite every row, so their image need not be cleared; an unknown
            // format is zero-filled because nothing writes it.
            image = GCountedRef<GImage>::Adopt(GImage_CreateImage(
                layout.Alpha ? GImageBase::Format_Rgba32 : GImageBase::Format_Rgb24, layout.Width, layout.Height,
                run->GetImageHeap(), known ? GImage::Fill_RowsOverwritten : GImage::Fill_Zeros));
        }
        // Another format leaves the image as it was made.
        if (image && known && !ReadLosslessPixels(run, tag, zlib, source, layout, image.Get())) image.Clear();
    } else {
        NoZlibState(run);
    }
    run->AddImage(id, image.Get());
}

// ---- Image files and regions of the player's format -------------------------------------

namespace {

// An 8-bit length and that many bytes of the open tag.
bool ReadName(GmvLoadRun* run, const GmvTagDesc& tag, GString* out) {
    // `length` is at most 255, so the 256-byte buffer always holds it; the tag is checked before
    // the bytes are read.
    if (!run->CheckTagBytes(tag, 1)) return false;
    const uint8_t length = run->ReadU8();
    if (!run->CheckTagBytes(tag, length)) return false;
    char bytes[256];
    run->GetStream()->ReadToBuffer(reinterpret_cast<uint8_t*>(bytes), length);
    *out = GString(bytes, length);
    return true;
}

// The tag's fields after its id: BitmapFormat, TargetWidth, TargetHeight, ExportName,
// FileName. `rawId` is the id as the tag gives it, whose bits 16 to 27 tell font textures.
void AddImageFile(GmvLoadRun* run, const GmvTagDesc& tag, uint32_t id, uint32_t rawId, bool gradient) {
    GCountedRef<GmvImageFileInfo> info = GCountedRef<GmvImageFileInfo>::Adopt(new GmvImageFileInfo);
    if (!info) {
        run->Fail("no memory for an image file");
        return;
    }
    info->Format = run->ReadU16();
    // Gradient tags store one size, used for both width and height, and have no export name.
    if (gradient) {
        info->TargetWidth = info->TargetHeight = run->ReadU16();
    } else {
        info->TargetWidth = run->ReadU16();
        info->TargetHeight = run->ReadU16();
        if (!ReadName(run, tag, &info->ExportName)) return;
    }
    if (!ReadName(run, tag, &info->FileName)) return;
    // Example: raw id 0x60012 has 6 in bits 16 to 27 and marks a font texture.
    info->ImageUse = ((rawId >> 16) & 0xFFF) == 6 ? GmvImageFileInfo::Use_FontTexture : GmvImageFileInfo::Use_Bitmap;
    const GmvExporterRecord& exporter = run->GetLoadData()->GetHeader().Exporter;
    if (exporter.IsPresent()) info->Exporter = &exporter;
    GmvImageFileInfo* kept = info.Get();
    // The extra reference belongs to the load data's keep list; the adopted one is released when
    // `info` leaves scope.
    kept->AddRef();
    if (!run->GetLoadData()->KeepObject(kept)) {
        run->Fail("no memory for an image file");
        return;
    }
    // At bind time the creator builds the image from the kept info.
    run->AddResourceToBind(id, &GmvExternalImageCreator::Instance(), kept);
}

}  // namespace

void Gmv_DefineExternalImageLoader(GmvLoadRun* run, const GmvTagDesc& tag) {
    // Id, format, width and height, 2 bytes each; the names are checked as they are read.
    if (!run->CheckTagBytes(tag, 8)) return;
    const uint16_t id = run->ReadU16();
    AddImageFile(run, tag, id, id, false);
}

void Gmv_DefineExternalImage2Loader(GmvLoadRun* run, const GmvTagDesc& tag) {
    // A 4-byte id plus the same 6 fixed bytes as tag 1001.
    if (!run->CheckTagBytes(tag, 10)) return;
    const uint32_t id = run->ReadU32();
    // The mask keeps bits 0 to 16 and bit 19. E.g. 0x60012 binds as 0x12, while the font-texture
    // bits still reach AddImageFile through rawId.
    AddImageFile(run, tag, id & 0x9FFFF, id, false);
}

void Gmv_DefineExternalGradientImageLoader(GmvLoadRun* run, const GmvTagDesc& tag) {
    // Id, format and size, 2 bytes each.
    if (!run->CheckTagBytes(tag, 6)) return;
    // E.g. id 7 becomes 0x50007. The same value goes in as rawId, and its 5 in bits 16 to 27 does
    // not mark a font texture.
    const uint32_t id = uint32_t(run->ReadU16()) | 0x50000;
    AddImageFile(run, tag, id, id, true);
}

void Gmv_ImageRegionLoader(GmvLoadRun* run, const GmvTagDesc& tag) {
    // Id, image id and four edges, 2 bytes each.
    if (!run->CheckTagBytes(tag, 12)) return;
    const uint16_t id = run->ReadU16();
    auto* region = new GmvImageRegion;
    if (!region) {
        run->Fail("no memory for an image region");
        return;
    }
    // E.g. image id 3 becomes 0x90003.
    region->ImageId = uint32_t(run->ReadU16()) | 0x90000;
    region->Region.left = run->ReadU16();
    region->Region.top = run->ReadU16();
    region->Region.right = run->ReadU16();
    region->Region.bottom = run->ReadU16();
    if (!run->GetLoadData()->KeepObject(region)) {
        run->Fail("no memory for an image region");
        return;
    }
    run->AddResourceToBind(id, &GmvSubImageCreator::Instance(), region);
}

void Gmv_InstallImageTagLoaders(GmvTagTable* table) {
    // Tags 20 and 36 share one loader, which tells them apart by TagType.
    table->SetTagLoader(6, Gmv_DefineBitsJpegLoader);
    table->SetTagLoader(8, Gmv_JpegTablesLoader);
    table->SetTagLoader(20, Gmv_DefineBitsLosslessLoader);
    table->SetTagLoader(21, Gmv_DefineBitsJpeg2Loader);
    table->SetTagLoader(35, Gmv_DefineBitsJpeg3Loader);
    table->SetTagLoader(36, Gmv_DefineBitsLosslessLoader);
    table->SetTagLoader(1001, Gmv_DefineExternalImageLoader);
    table->SetTagLoader(1003, Gmv_DefineExternalGradientImageLoader);
    table->SetTagLoader(1008, Gmv_ImageRegionLoader);
    table->SetTagLoader(1009, Gmv_DefineExternalImage2Loader);
}
