/*
 * Builds bitmap tags. For a lossless bitmap, the header goes straight into the tag writer, while
 * the palette and pixels are gathered in a separate byte buffer and deflated as one block; the
 * writer's first failure is copied into the tag. JPEG data comes from libjpeg. A setjmp-guarded
 * core compresses into malloc'd memory buffers, and a wrapper checks the image and copies those
 * buffers into vectors. Two entry points choose either one self-contained stream or a tables-only
 * stream plus an image stream without tables. The remaining builders put a character id, and for
 * JPEG3 an alpha offset, before given data.
 */
#include "swf/Bitmaps.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "swf/Movie.h"

namespace swf {

Tag DefineBitsLossless(const LosslessBitmap& b) {
    BitWriter w;
    if (b.version != 1 && b.version != 2) w.Fail("lossless bitmap version must be 1 or 2");
    const bool alpha = b.version == 2;
    // The product is taken in size_t, so 65535 × 65535 cannot overflow.
    const size_t count = size_t(b.width) * b.height;
    w.U16(b.id);
    w.U8(b.format);
    w.U16(b.width);
    w.U16(b.height);
    ByteWriter data;
    if (b.format == 3) {
        if (b.palette.empty() || b.palette.size() > 256) w.Fail("a colour table holds 1 to 256 entries");
        // The stored table size is entries minus one, so a 256-entry palette writes 255. An empty
        // palette would wrap to 255 here, but it is already recorded as a failure.
        w.U8(b.colorTableSize.value_or(uint8_t(b.palette.size() - 1)));
        for (const Rgba& c : b.palette) {
            data.U8(c.r);
            data.U8(c.g);
            data.U8(c.b);
            if (alpha) data.U8(c.a);
        }
        if (b.indices.size() != count) w.Fail("colour-mapped bitmap needs one index a pixel");
        // Colour-mapped rows are padded to a multiple of four bytes. Width 5 gives row 8, so three
        // zero bytes follow each row's five indices.
        const size_t row = (size_t(b.width) + 3) & ~size_t(3);
        for (size_t y = 0; y < b.height; ++y)
            for (size_t x = 0; x < row; ++x) {
                // For x ≥ width, i points into the next row, but the x < width test turns those
                // pad positions into zeros.
                const size_t i = y * b.width + x;
                data.U8(x < b.width && i < b.indices.size() ? b.indices[i] : 0);
            }
    } else if (b.format == 4 || b.format == 5) {
        if (b.pixels.size() != count) w.Fail("bitmap needs one colour a pixel");
        // Format 4 uses two bytes a pixel, rounded up to four (width 3: 6 → 8). Format 5 rows are
        // four bytes a pixel and need no padding.
        const size_t rowBytes = b.format == 4 ? (2 * size_t(b.width) + 3) & ~size_t(3) : 4 * size_t(b.width);
        for (size_t y = 0; y < b.height; ++y) {
            const size_t start = data.Size();
            for (size_t x = 0; x < b.width; ++x) {
                const size_t i = y * b.width + x;
                // When the pixel count is wrong (already a failure), missing pixels become a
                // default Rgba so every row keeps its full length.
                const Rgba c = i < b.pixels.size() ? b.pixels[i] : Rgba{};
                if (b.format == 4) {
                    // Each channel keeps its top five bits, packed as 0RRRRRGGGGGBBBBB. For r=255,
                    // g=0, b=8 this gives 31<<10 | 0 | 1 = 0x7C01.
                    data.U16(uint16_t((c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3)));
                } else {
                    // Format 5 writes alpha before RGB. Version 1 has no alpha, so a zero byte
                    // takes its place.
                    data.U8(alpha ? c.a : 0);
                    data.U8(c.r);
                    data.U8(c.g);
                    data.U8(c.b);
                }
            }
            // Pads the row from the bytes actually written up to rowBytes. This adds zero bytes
            // for format 5.
            data.Zeros(rowBytes - (data.Size() - start));
        }
    } else {
        w.Fail("lossless bitmap format must be 3, 4 or 5");
    }
    // The tag is still built after a failure; t.error carries the first failure message.
    w.Raw(Deflate(data.Bytes()));
    Tag t;
    t.code = alpha ? code::DefineBitsLossless2 : code::DefineBitsLossless;
    t.error = w.Error();
    t.body = w.Take();
    return t;
}

namespace {

// mgr must stay the first member: libjpeg holds only a pointer to it, and OnJpegError casts that
// pointer back to the whole struct.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default exit. It formats the message into the struct and jumps back to the
// setjmp in CompressRaw, so control never returns into libjpeg.
void OnJpegError(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

// The part of the compression that libjpeg may leave through longjmp. It makes no object with
// a destructor and keeps its results in libjpeg's own buffers, so the jump skips nothing.
// `tables` and `stream` receive malloc'd buffers (the tables only when `wantTables`); on
// failure both are freed and `err.message` says why.
bool CompressRaw(const RgbImage& image, int quality, bool wantTables, JpegError& err,
                 unsigned char** tables, unsigned long* tablesSize, unsigned char** stream,
                 unsigned long* streamSize) {
    jpeg_compress_struct cinfo;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = OnJpegError;
    *tables = nullptr;
    *stream = nullptr;
    // setjmp returns nonzero only when OnJpegError jumps here. The out pointers were nulled first,
    // so free sees either null or a buffer that libjpeg allocated.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(*tables);
        std::free(*stream);
        *tables = nullptr;
        *stream = nullptr;
        return false;
    }
    jpeg_create_compress(&cinfo);
    cinfo.image_width = JDIMENSION(image.width);
    cinfo.image_height = JDIMENSION(image.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // The tables-only pass writes the quantization and Huffman tables into `tables`. It then marks
    // them as already sent, so the image pass can leave them out.
    if (wantTables) {
        jpeg_mem_dest(&cinfo, tables, tablesSize);
        jpeg_write_tables(&cinfo);
        jpeg_suppress_tables(&cinfo, TRUE);
    }
    jpeg_mem_dest(&cinfo, stream, streamSize);
    // In split mode write_all_tables is FALSE, so the suppressed tables stay out of the image
    // stream. Otherwise the stream is complete.
    jpeg_start_compress(&cinfo, wantTables ? FALSE : TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Row y starts at y × width × 3 bytes; the row type is non-const in libjpeg's interface.
        JSAMPROW row = const_cast<JSAMPROW>(image.rgb.data() + size_t(cinfo.next_scanline) * image.width * 3);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// Runs the compressor over `image`; `tablesOut` receives a tables-only stream when given, and
// the image stream then leaves the tables out.
bool Compress(const RgbImage& image, int quality, std::vector<uint8_t>* tablesOut,
              std::vector<uint8_t>& out, std::string& error) {
    // Checked before compressing, so the scanline loop never reads past rgb. A 2×3 image needs
    // exactly 18 bytes.
    if (image.width <= 0 || image.height <= 0 ||
        image.rgb.size() != size_t(image.width) * size_t(image.height) * 3) {
        error = "JPEG image needs width × height RGB pixels";
        return false;
    }
    JpegError err{};
    unsigned char* tables = nullptr;
    unsigned char* stream = nullptr;
    unsigned long tablesSize = 0;
    unsigned long streamSize = 0;
    if (!CompressRaw(image, quality, tablesOut != nullptr, err, &tables, &tablesSize, &stream, &streamSize)) {
        error = std::string("JPEG encoder: ") + err.message;
        return false;
    }
    // The buffers are copied and then freed. In single-stream mode tables is null, and freeing
    // null does nothing.
    if (tablesOut) tablesOut->assign(tables, tables + tablesSize);
    out.assign(stream, stream + streamSize);
    std::free(tables);
    std::free(stream);
    return true;
}

}  // namespace

bool EncodeJpeg(const RgbImage& image, int quality, std::vector<uint8_t>& out, std::string& error) {
    return Compress(image, quality, nullptr, out, error);
}

bool EncodeJpegSplit(const RgbImage& image, int quality, std::vector<uint8_t>& tables,
                     std::vector<uint8_t>& imageData, std::string& error) {
    return Compress(image, quality, &tables, imageData, error);
}

Tag JpegTables(const std::vector<uint8_t>& tables) { return RawTag(code::JPEGTables, tables); }

Tag DefineBits(uint16_t id, const std::vector<uint8_t>& jpegWithoutTables) {
    BitWriter w;
    w.U16(id);
    w.Raw(jpegWithoutTables);
    return RawTag(code::DefineBits, w.Take());
}

Tag DefineBitsJpeg2(uint16_t id, const std::vector<uint8_t>& jpeg) {
    BitWriter w;
    w.U16(id);
    w.Raw(jpeg);
    return RawTag(code::DefineBitsJPEG2, w.Take());
}

Tag DefineBitsJpeg3(uint16_t id, const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& alpha,
                    std::optional<uint32_t> alphaDataOffset) {
    BitWriter w;
    w.U16(id);
    // The default offset is the JPEG length, which is where the deflated alpha begins. An explicit
    // value is written as given.
    w.U32(alphaDataOffset.value_or(uint32_t(jpeg.size())));
    w.Raw(jpeg);
    w.Raw(Deflate(alpha));
    return RawTag(code::DefineBitsJPEG3, w.Take());
}

}  // namespace swf
