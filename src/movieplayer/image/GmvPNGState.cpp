/*
 * Decodes a PNG from a GFile into an 8-bit-per-channel RGB or RGBA GImage through libpng.
 * ReadPngImage checks the signature, creates the libpng structures and points libpng's error and
 * read callbacks at a PngReadRecord on its own stack. DecodeUnderRecovery then sets the recovery
 * point, applies the transforms, sizes and allocates the image and reads every row. Any libpng
 * error jumps back to that recovery point, which frees the partial image and row table.
 */
#include "movieplayer/image/GmvPNGState.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "movieplayer/kernel/GFile.h"
#include "movieplayer/kernel/GMemoryHeap.h"

GmvPNGState::~GmvPNGState() = default;

namespace {

// Shared by both callbacks through libpng's error and io pointers; `recovery` is the target of
// every libpng error raised after setjmp in DecodeUnderRecovery.
struct PngReadRecord {
    png_structp png;
    png_infop info;
    GFile* file;
    char path[256];
    char error[100];
    png_uint_32 width, height;
    int bitDepth, colorType;
    size_t rowBytes;
    jmp_buf recovery;
};

// Keeps at most 99 characters of the message, always terminated, then jumps to the recovery point;
// control never goes back into libpng.
[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
    auto* record = static_cast<PngReadRecord*>(png_get_error_ptr(png));
    std::strncpy(record->error, message ? message : "", sizeof record->error - 1);
    record->error[sizeof record->error - 1] = 0;
    longjmp(record->recovery, 1);
}

// File::Read takes an int, so counts above INT32_MAX are refused first. A negative or short read
// becomes a libpng error and ends the decode.
void OnPngRead(png_structp png, png_bytep data, size_t count) {
    auto* record = static_cast<PngReadRecord*>(png_get_io_ptr(png));
    if (count > size_t(INT32_MAX)) png_error(png, "Read Error.");
    const int got = record->file->Read(data, int(count));
    if (got < 0 || size_t(got) != count) png_error(png, "Read Error.");
}

// Called again after png_read_update_info, so that colorType and bitDepth then describe the
// transformed rows rather than the file.
void ReadHeader(PngReadRecord& r) {
    png_get_IHDR(r.png, r.info, &r.width, &r.height, &r.bitDepth, &r.colorType, nullptr, nullptr, nullptr);
}

// Everything after the structures exist; false after an error, with the image (if any)
// released. Kept apart from ReadPngImage so that no object with a destructor lives across
// the non-local returns.
GImage* DecodeUnderRecovery(PngReadRecord& r, GMemoryHeap* heap) {
    // Volatile so that values assigned after setjmp are still valid after longjmp returns here.
    GImage* volatile image = nullptr;
    uint8_t** volatile rows = nullptr;
    if (setjmp(r.recovery)) {
        if (image) image->Release();
        GMemoryHeap::FreeBlock(rows);
        return nullptr;
    }
    // ReadPngImage has already consumed the 8 signature bytes.
    png_set_sig_bytes(r.png, 8);
    png_set_user_limits(r.png, GImageBase::kMaxImageSide, GImageBase::kMaxImageSide);
    png_read_info(r.png, r.info);
    ReadHeader(r);
    {
        // The rows must fit what the rest of the file can inflate to before the image is made.
        const uint64_t rowBytes = (uint64_t(r.width) * png_get_channels(r.png, r.info) * uint64_t(r.bitDepth) + 7) / 8;
        // For example, 100 pixels of 3 channels at depth 8 give (2400 + 7) / 8 = 300 bytes per
        // row. Height times that must not exceed the remaining bytes times kMaxDeflateRatio.
        const int64_t rest = r.file->LGetLength() - r.file->LTell();
        if (rest < 0 || uint64_t(r.height) * rowBytes > uint64_t(rest) * GImageBase::kMaxDeflateRatio)
            png_error(r.png, "Image data too short.");
    }
    if (r.bitDepth == 16) png_set_strip_16(r.png);
    if (r.colorType == PNG_COLOR_TYPE_PALETTE || r.bitDepth < 8) png_set_expand(r.png);
    if (png_get_valid(r.png, r.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(r.png);
    if (r.colorType == PNG_COLOR_TYPE_GRAY || r.colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(r.png);
    double fileGamma = 0;
    if (png_get_gAMA(r.png, r.info, &fileGamma)) png_set_gamma(r.png, 2.2, fileGamma);
    png_read_update_info(r.png, r.info);
    ReadHeader(r);
    r.rowBytes = png_get_rowbytes(r.png, r.info);

    GImageBase::ImageFormat format;
    // After the expand, tRNS and gray-to-rgb transforms, only RGB and RGB_ALPHA are accepted here;
    // any other type fails the decode.
    if (r.colorType == PNG_COLOR_TYPE_RGB) format = GImageBase::Format_Rgb24;
    else if (r.colorType == PNG_COLOR_TYPE_RGB_ALPHA) format = GImageBase::Format_Rgba32;
    else png_error(r.png, "Unsupported colour type.");
    image = GImage_CreateImage(format, r.width, r.height, heap, GImage::Fill_RowsOverwritten);
    if (!image) png_error(r.png, "Out of memory.");
    // Rounded up to a multiple of 4. For example, rowBytes 30 gives a stride of 32.
    size_t stride = r.rowBytes ? r.rowBytes : size_t(r.width) * (format == GImageBase::Format_Rgb24 ? 3 : 4);
    stride = (stride + 3) & ~size_t(3);
    // libpng writes whole rows of rowBytes: a row that would not fit the image is refused.
    if (stride > image->Pitch) png_error(r.png, "Row too long.");
    GMemoryHeap* global = GMemoryHeap::GetGlobalHeap();
    // The row table comes from the global heap rather than `heap`, and is freed on both the
    // success and the error path.
    rows = static_cast<uint8_t**>(global ? global->Alloc(sizeof(uint8_t*) * r.height) : nullptr);
    if (!rows) png_error(r.png, "Out of memory.");
    for (png_uint_32 y = 0; y < r.height; ++y) rows[y] = image->pData + size_t(y) * stride;
    png_read_image(r.png, rows);
    png_read_end(r.png, nullptr);
    GMemoryHeap::FreeBlock(rows);
    return image;
}

}  // namespace

GImage* ReadPngImage(GFile* file, GMemoryHeap* heap) {
    if (!file || !file->IsValid()) return nullptr;
    PngReadRecord r;
    // Zeroing the record leaves the terminators that strncpy may not write into path and error.
    std::memset(&r, 0, sizeof r);
    r.file = file;
    if (const char* path = file->GetPath()) {
        std::strncpy(r.path, path, sizeof r.path - 1);
    }
    uint8_t signature[8];
    if (file->Read(signature, 8) != 8 || png_sig_cmp(signature, 0, 8) != 0) return nullptr;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, OnPngError, nullptr);
    if (!r.png) return nullptr;
    r.info = png_create_info_struct(r.png);
    if (!r.info) {
        png_destroy_read_struct(&r.png, nullptr, nullptr);
        return nullptr;
    }
    png_set_read_fn(r.png, &r, OnPngRead);
    GImage* image = DecodeUnderRecovery(r, heap);
    // Runs on success and failure alike; the structures exist by this point in both cases.
    png_destroy_read_struct(&r.png, &r.info, nullptr);
    return image;
}
