/*
 * Checks images in memory and the decoders that fill them. The size table pins pitch and level
 * byte counts for every format. Images are then created, copied, written pixel by pixel and walked
 * level by level, and rows are converted between formats. Byte-built Targa and DirectDraw surface
 * files go through their decoders, which must either produce the expected rows or return null for
 * malformed headers and short data. A scripted scanline source shows how rows are pulled into an
 * RGB image and that its reader is released whether the build succeeds or fails.
 */
#include "movieplayer/image/GImage.h"

#include "common/io/ByteWriter.h"
#include "imagefixtures/ImageFixtures.h"
#include "movieplayer/image/ImageTestSupport.h"

using namespace imagetest;
using IF = GImageBase::ImageFormat;

namespace {

struct SizeCase {
    IF format;
    uint32_t width, height;
    uint32_t bytesPerPixel;
    uint64_t pitch, levelBytes;
};
// Rgb24 rows pad to a multiple of four bytes (5 x 3 = 15 becomes 16), while the one-byte formats
// here keep their width as pitch. Block formats report no pitch. Their level size counts 4 x 4
// blocks, rounding up: 5 x 3 Dxt5 is 2 x 1 blocks of 16 bytes = 32, and 9 x 8 Dxt1 is 3 x 2 blocks
// of 8 bytes.
const SizeCase kSizeCases[] = {
    {GImageBase::Format_Rgba32, 5, 3, 4, 20, 60},
    {GImageBase::Format_Rgb24, 5, 3, 3, 16, 48},
    {GImageBase::Format_Rgb24, 4, 1, 3, 12, 12},
    {GImageBase::Format_Gray8, 5, 3, 1, 5, 15},
    {GImageBase::Format_Alpha8, 7, 2, 1, 7, 14},
    {GImageBase::Format_Palette8, 3, 3, 1, 3, 9},
    {GImageBase::Format_Dxt1, 1, 1, 0, 0, 8},
    {GImageBase::Format_Dxt3, 4, 4, 0, 0, 16},
    {GImageBase::Format_Dxt5, 5, 3, 0, 0, 32},
    {GImageBase::Format_Dxt1, 9, 8, 0, 0, 3 * 2 * 8},
    {GImageBase::Format_None, 4, 4, 0, 0, 0},
    // 65535 x 65535 RGBA needs more than 32 bits.
    {GImageBase::Format_Rgba32, 65535, 65535, 4, 262140, 262140ull * 65535},
};

TEST(GImageBaseTest, PitchesAndLevelSizesOfEveryFormat) {
    for (const auto& c : kSizeCases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.width << "x" << c.height);
        EXPECT_EQ(GImageBase::BytesPerPixelOf(c.format), c.bytesPerPixel);
        EXPECT_EQ(GImageBase::PitchOf(c.format, c.width), c.pitch);
        EXPECT_EQ(GImageBase::LevelByteSize(c.format, c.width, c.height), c.levelBytes);
        EXPECT_EQ(GImageBase::IsBlockFormat(c.format),
                  c.format == GImageBase::Format_Dxt1 || c.format == GImageBase::Format_Dxt3 ||
                      c.format == GImageBase::Format_Dxt5);
    }
}

TEST_F(ImageTest, NewImagesAreZeroFilledWithTheirPitch) {
    // With no heap given the image goes in the global heap. Five Rgb24 pixels take 15 bytes,
    // padded to a 16-byte pitch, times 2 rows = 32.
    GImage* image = GImage_CreateImage(GImageBase::Format_Rgb24, 5, 2, nullptr);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Pitch, 16u);
    EXPECT_EQ(image->DataSize, 32u);
    EXPECT_EQ(image->MipLevels, 1u);
    EXPECT_EQ(GMemoryHeap::GetOwnerHeap(image->pData), Global());
    for (size_t i = 0; i < image->DataSize; ++i) ASSERT_EQ(image->pData[i], 0) << i;
    image->Release();

    // A default image holds no pixels but still counts one mip level.
    GImage empty;
    EXPECT_EQ(empty.Format, GImageBase::Format_None);
    EXPECT_EQ(empty.pData, nullptr);
    EXPECT_EQ(empty.MipLevels, 1u);
}

TEST_F(ImageTest, ImagesOfNoSizeOrAboveTheBoundAreNotMade) {
    // A zero side gives no image, and so does any side of 16385. The last pair also needs more
    // than 32 bits of bytes. A side of exactly 16384 is still accepted.
    const uint32_t sizes[][2] = {{0, 4}, {4, 0}, {16385, 1}, {1, 16385}, {65535, 65535}};
    for (const auto& s : sizes) EXPECT_EQ(GImage_CreateImage(GImageBase::Format_Rgba32, s[0], s[1], nullptr), nullptr);
    GImage* largest = GImage_CreateImage(GImageBase::Format_Alpha8, 16384, 2, nullptr);
    ASSERT_NE(largest, nullptr);
    largest->Release();
}

TEST_F(ImageTest, ImagesAreMadeInTheGivenHeap) {
    GMemoryHeap::HeapDesc desc;
    GMemoryHeap* heap = Global()->CreateChildHeap("images", desc);
    ASSERT_NE(heap, nullptr);
    GImage* image = GImage_CreateImage(GImageBase::Format_Rgba32, 4, 4, heap);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(GMemoryHeap::GetOwnerHeap(image), heap);
    EXPECT_EQ(GMemoryHeap::GetOwnerHeap(image->pData), heap);
    // A copy lives in the global heap.
    GImage* copy = new GImage(*image);
    EXPECT_EQ(GMemoryHeap::GetOwnerHeap(copy->pData), Global());
    copy->Release();
    image->Release();
    heap->Release();
}

TEST_F(ImageTest, CopiesTakeEveryFieldThePixelsAndThePalette) {
    GImage* source = GImage_CreateImage(GImageBase::Format_Palette8, 3, 2, nullptr);
    ASSERT_NE(source, nullptr);
    // With a pitch of 3, pixel (2, 1) is byte 1 * 3 + 2 = 5, which the copy must show at the same
    // offset.
    source->PutPixel(2, 1, 7);
    ASSERT_TRUE(source->ColorPalette.Resize(2));
    source->ColorPalette[1] = 0x80112233u;
    GImage copy(*source);
    EXPECT_EQ(copy.Format, GImageBase::Format_Palette8);
    EXPECT_EQ(copy.Width, 3u);
    EXPECT_EQ(copy.Height, 2u);
    EXPECT_EQ(copy.Pitch, 3u);
    EXPECT_NE(copy.pData, source->pData);
    EXPECT_EQ(copy.pData[5], 7);
    ASSERT_EQ(copy.ColorPalette.GetSize(), 2u);
    EXPECT_EQ(copy.ColorPalette[1], 0x80112233u);
    source->Release();

    // Copying an image with no pixels yields another empty one rather than an allocation.
    GImage fromEmpty{GImage()};
    EXPECT_EQ(fromEmpty.pData, nullptr);
    EXPECT_EQ(fromEmpty.Format, GImageBase::Format_None);

    // Dropping the pixels also resets the format and empties the palette.
    copy.DropPixels();
    EXPECT_EQ(copy.pData, nullptr);
    EXPECT_EQ(copy.Format, GImageBase::Format_None);
    EXPECT_EQ(copy.ColorPalette.GetSize(), 0u);
}

TEST_F(ImageTest, PutPixelStoresTheBytesOfEachFormat) {
    struct Case {
        IF format;
        std::vector<uint8_t> expected;
    };
    // The 32-bit value is stored low byte first. Rgba32 keeps all four bytes, Rgb24 the low three,
    // Gray8 and Palette8 the lowest, and Alpha8 the highest byte, 0x11.
    const Case cases[] = {
        {GImageBase::Format_Rgba32, {0x44, 0x33, 0x22, 0x11}},
        {GImageBase::Format_Rgb24, {0x44, 0x33, 0x22}},
        {GImageBase::Format_Gray8, {0x44}},
        {GImageBase::Format_Alpha8, {0x11}},
        {GImageBase::Format_Palette8, {0x44}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        GImage image(c.format, 3, 2);
        image.PutPixel(1, 1, 0x11223344u);
        // The pixel at (1, 1) begins one pitch plus one pixel's bytes into the data.
        const uint8_t* p = image.pData + image.Pitch + GImageBase::BytesPerPixelOf(c.format);
        EXPECT_EQ(std::vector<uint8_t>(p, p + c.expected.size()), c.expected);
        // Outside the image nothing changes.
        const std::vector<uint8_t> before(image.pData, image.pData + image.DataSize);
        // x 3 and y 2 are each one past the 3 x 2 image.
        image.PutPixel(3, 0, 0xFFFFFFFFu);
        image.PutPixel(0, 2, 0xFFFFFFFFu);
        EXPECT_EQ(std::vector<uint8_t>(image.pData, image.pData + image.DataSize), before);
    }
    // Writing into a block-compressed image leaves its first block all zero.
    GImage blocks(GImageBase::Format_Dxt1, 4, 4);
    blocks.PutPixel(0, 0, 0xFFFFFFFFu);
    EXPECT_EQ(std::vector<uint8_t>(blocks.pData, blocks.pData + 8), std::vector<uint8_t>(8, 0));
}

TEST_F(ImageTest, LevelDataWalksTheMipChain) {
    GImage image(GImageBase::Format_Rgba32, 4, 4);
    // Three levels need 64 + 16 + 4 bytes: make room as a DDS reader would.
    GMemoryHeap::FreeBlock(image.pData);
    // The default allocation holds only level 0. The buffer is swapped for 64 + 16 + 4 = 84 bytes,
    // allocated with the image allocator so the image can free it later.
    image.pData = static_cast<uint8_t*>(GImage_AllocImageMemory(84));
    image.DataSize = 84;
    image.MipLevels = 3;
    uint32_t w = 0, h = 0, pitch = 0;
    EXPECT_EQ(image.LevelDataOf(0, &w, &h, &pitch), image.pData);
    EXPECT_EQ(w, 4u);
    EXPECT_EQ(pitch, 16u);
    // Level 1 starts after level 0's 4 x 4 x 4 = 64 bytes and is 2 x 2 with an 8-byte pitch. Level
    // 2 starts at 64 + 16 = 80.
    EXPECT_EQ(image.LevelDataOf(1, &w, &h, &pitch), image.pData + 64);
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(h, 2u);
    EXPECT_EQ(pitch, 8u);
    EXPECT_EQ(image.LevelDataOf(2, &w, &h, &pitch), image.pData + 80);
    EXPECT_EQ(w, 1u);
    EXPECT_EQ(pitch, 4u);
    // An index equal to MipLevels is past the chain.
    EXPECT_EQ(image.LevelDataOf(3, &w, &h, &pitch), nullptr);
    // A level whose bytes are not all there is not handed out.
    image.DataSize = 83;
    // Level 2 spans bytes 80 to 84, one past DataSize 83, while level 1 (64 to 80) still fits.
    EXPECT_EQ(image.LevelDataOf(2, nullptr, nullptr, nullptr), nullptr);
    EXPECT_NE(image.LevelDataOf(1, nullptr, nullptr, nullptr), nullptr);

    // Level 0 of 8 x 4 Dxt5 is 2 blocks = 32 bytes. Level 1 (4 x 2, one block) would need bytes 32
    // to 48, which the image does not have.
    GImage dxt(GImageBase::Format_Dxt5, 8, 4);
    dxt.MipLevels = 2;
    EXPECT_EQ(dxt.LevelDataOf(1, nullptr, nullptr, nullptr), nullptr);  // 32 bytes only
}

TEST(GImageBaseTest, ScanlineConversions) {
    const uint32_t palette[2] = {0x80302010u, 0x00605040u};  // bytes 10 20 30 80, 40 50 60 00
    struct Case {
        IF from, to;
        std::vector<uint8_t> in, out;
        bool paletteHasAlpha;
    };
    // Rows to alpha take the byte that carries it: the fourth of Rgba32, and the middle (green)
    // byte of Rgb24 and of palette entries without alpha. With paletteHasAlpha the entry's fourth
    // byte is used instead (0x80, 0x00). Alpha8 widens to grey RGB, or to white RGB with the alpha
    // kept.
    const Case cases[] = {
        {GImageBase::Format_Rgba32, GImageBase::Format_Alpha8, {1, 2, 3, 4, 5, 6, 7, 8}, {4, 8}, false},
        {GImageBase::Format_Rgba32, GImageBase::Format_Rgb24, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 5, 6, 7}, false},
        {GImageBase::Format_Rgb24, GImageBase::Format_Alpha8, {30, 60, 90, 0, 1, 2}, {60, 1}, false},
        {GImageBase::Format_Rgb24, GImageBase::Format_Rgba32, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255, 4, 5, 6, 255}, false},
        {GImageBase::Format_Palette8, GImageBase::Format_Rgba32, {1, 0}, {0x40, 0x50, 0x60, 0, 0x10, 0x20, 0x30, 0x80}, false},
        {GImageBase::Format_Palette8, GImageBase::Format_Rgb24, {0, 1}, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60}, false},
        {GImageBase::Format_Palette8, GImageBase::Format_Alpha8, {0, 1}, {0x80, 0x00}, true},
        {GImageBase::Format_Palette8, GImageBase::Format_Alpha8, {0, 1}, {0x20, 0x50}, false},
        // An index the palette does not have reads as transparent black.
        {GImageBase::Format_Palette8, GImageBase::Format_Rgba32, {9}, {0, 0, 0, 0}, false},
        {GImageBase::Format_Alpha8, GImageBase::Format_Rgb24, {7, 9}, {7, 7, 7, 9, 9, 9}, false},
        {GImageBase::Format_Alpha8, GImageBase::Format_Rgba32, {7}, {255, 255, 255, 7}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        // The pixel count comes from the expected output's size and the target format's bytes per
        // pixel. Prefilling with 0xEE makes any byte the conversion skips show as a mismatch.
        const uint32_t width = uint32_t(c.out.size() / GImageBase::BytesPerPixelOf(c.to));
        std::vector<uint8_t> out(c.out.size(), 0xEE);
        ASSERT_TRUE(GImageBase::ConvertScanline(c.to, out.data(), c.from, c.in.data(), width, palette, 2,
                                                c.paletteHasAlpha));
        EXPECT_EQ(out, c.out);
    }
    uint8_t row[8] = {};
    const IF refused[][2] = {{GImageBase::Format_Rgb24, GImageBase::Format_Palette8},
                             {GImageBase::Format_Gray8, GImageBase::Format_Rgba32},
                             {GImageBase::Format_Rgba32, GImageBase::Format_Rgba32},
                             {GImageBase::Format_Dxt1, GImageBase::Format_Rgba32}};
    // Each of these pairs is refused with false: into a palette, from grey, to the same format,
    // and out of a block format.
    for (const auto& r : refused)
        EXPECT_FALSE(GImageBase::ConvertScanline(r[1], row, r[0], row, 1, nullptr, 0, false)) << r[0] << " " << r[1];
}

// ---------------------------------------------------------------------------------------
// Targa

struct TgaHeader {
    // The defaults describe an uncompressed true-colour image of 2 x 2 pixels at 24 bits, with
    // descriptor 0 meaning rows stored bottom first.
    uint8_t idLength = 0, mapType = 0, imageType = 2;
    uint16_t mapFirst = 0, mapLength = 0;
    uint8_t mapBits = 0;
    uint16_t width = 2, height = 2;
    uint8_t depth = 24, descriptor = 0;
};

// Writes the fields in header order with a zero x and y origin between the colour map fields and
// the size, then appends the id field, colour map and pixels as given.
std::vector<uint8_t> Tga(const TgaHeader& h, const std::vector<uint8_t>& rest) {
    ByteWriter w;
    w.U8(h.idLength);
    w.U8(h.mapType);
    w.U8(h.imageType);
    w.U16(h.mapFirst);
    w.U16(h.mapLength);
    w.U8(h.mapBits);
    w.U16(0);
    w.U16(0);
    w.U16(h.width);
    w.U16(h.height);
    w.U8(h.depth);
    w.U8(h.descriptor);
    std::vector<uint8_t> out = w.Take();
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// Format_None leaves the output format to the decoder.
GImage* DecodeTga(const std::vector<uint8_t>& bytes, IF requested = GImageBase::Format_None) {
    auto file = FileOf(bytes, "image.tga");
    return GImage::DecodeTargaFile(file.Get(), requested, nullptr);
}

TEST_F(ImageTest, BottomUpTgaComesOutTopDownInRgbOrder) {
    // File rows bottom first, pixels blue, green, red.
    const std::vector<uint8_t> rows = {
        0x03, 0x02, 0x01, 0x06, 0x05, 0x04,  // bottom row: (1,2,3) (4,5,6)
        0x13, 0x12, 0x11, 0x16, 0x15, 0x14,  // top row: (11,12,13) (14,15,16)
    };
    GImage* image = DecodeTga(Tga({}, rows));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Format, GImageBase::Format_Rgb24);
    EXPECT_EQ(image->Width, 2u);
    // Two RGB pixels are 6 bytes, padded to an 8-byte pitch.
    EXPECT_EQ(image->Pitch, 8u);
    EXPECT_EQ(RowOf(*image, 0), (std::vector<uint8_t>{0x11, 0x12, 0x13, 0x14, 0x15, 0x16}));
    EXPECT_EQ(RowOf(*image, 1), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    image->Release();
}

TEST_F(ImageTest, TopDownTgaWithAnIdFieldAndRequestedFormats) {
    TgaHeader h;
    h.idLength = 3;
    h.depth = 32;
    h.width = 2;
    h.height = 1;
    // Bit 0x20 marks rows stored top first, and the low bits give 8 bits of alpha per pixel.
    h.descriptor = 0x28;
    // The three id bytes are skipped, then come two BGRA pixels.
    const std::vector<uint8_t> rest = {'a', 'b', 'c', 0x30, 0x20, 0x10, 0x40, 0x70, 0x60, 0x50, 0x80};
    struct Case {
        IF requested, format;
        std::vector<uint8_t> row;
    };
    const Case cases[] = {
        {GImageBase::Format_None, GImageBase::Format_Rgba32, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80}},
        {GImageBase::Format_Rgba32, GImageBase::Format_Rgba32, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80}},
        {GImageBase::Format_Rgb24, GImageBase::Format_Rgb24, {0x10, 0x20, 0x30, 0x50, 0x60, 0x70}},
        {GImageBase::Format_Alpha8, GImageBase::Format_Alpha8, {0x40, 0x80}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        GImage* image = DecodeTga(Tga(h, rest), c.requested);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->Format, c.format);
        EXPECT_EQ(RowOf(*image, 0), c.row);
        image->Release();
    }
    // No conversion makes a palette out of true colour, and grey is no requested format.
    EXPECT_EQ(DecodeTga(Tga(h, rest), GImageBase::Format_Palette8), nullptr);
    EXPECT_EQ(DecodeTga(Tga(h, rest), GImageBase::Format_Gray8), nullptr);
}

TEST_F(ImageTest, ColourMappedTga) {
    TgaHeader h;
    h.mapType = 1;
    h.imageType = 1;
    h.mapLength = 2;
    h.depth = 8;
    h.width = 3;
    h.height = 1;
    // The index rows are stored top first. Each file has a two-entry map in blue, green, red order
    // (plus alpha in the 32-bit file), followed by the indices 1, 0, 1.
    h.descriptor = 0x20;
    auto file24 = [&] {
        TgaHeader g = h;
        g.mapBits = 24;
        return Tga(g, {0x30, 0x20, 0x10, 0x60, 0x50, 0x40, 1, 0, 1});
    }();
    auto file32 = [&] {
        TgaHeader g = h;
        g.mapBits = 32;
        return Tga(g, {0x30, 0x20, 0x10, 0x99, 0x60, 0x50, 0x40, 0x11, 1, 0, 1});
    }();
    struct Case {
        const std::vector<uint8_t>* file;
        IF requested, format;
        std::vector<uint8_t> row;
    };
    // With no request, 24-bit entries give Rgb24 and 32-bit ones give Rgba32. Alpha from 24-bit
    // entries falls back to their green byte, as in the row conversions.
    const Case cases[] = {
        {&file24, GImageBase::Format_None, GImageBase::Format_Rgb24, {0x40, 0x50, 0x60, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60}},
        {&file32, GImageBase::Format_None, GImageBase::Format_Rgba32,
         {0x40, 0x50, 0x60, 0x11, 0x10, 0x20, 0x30, 0x99, 0x40, 0x50, 0x60, 0x11}},
        {&file24, GImageBase::Format_Rgba32, GImageBase::Format_Rgba32,
         {0x40, 0x50, 0x60, 255, 0x10, 0x20, 0x30, 255, 0x40, 0x50, 0x60, 255}},
        {&file32, GImageBase::Format_Alpha8, GImageBase::Format_Alpha8, {0x11, 0x99, 0x11}},
        {&file24, GImageBase::Format_Alpha8, GImageBase::Format_Alpha8, {0x50, 0x20, 0x50}},
        {&file24, GImageBase::Format_Palette8, GImageBase::Format_Palette8, {1, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.requested << " " << c.file->size());
        GImage* image = DecodeTga(*c.file, c.requested);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->Format, c.format);
        EXPECT_EQ(RowOf(*image, 0), c.row);
        if (c.format == GImageBase::Format_Palette8) {
            ASSERT_EQ(image->ColorPalette.GetSize(), 2u);
            // The palette values hold 0xFF in the top byte above the entry's red, green and blue.
            EXPECT_EQ(image->ColorPalette[0], 0xFF102030u);
            EXPECT_EQ(image->ColorPalette[1], 0xFF405060u);
        }
        image->Release();
    }
}

TEST_F(ImageTest, BadTgaHeadersAndShortFiles) {
    std::vector<uint8_t> pixels(12, 0x55);
    struct Case {
        const char* what;
        TgaHeader header;
        size_t restBytes;
    };
    auto with = [](auto change) {
        TgaHeader h;
        change(h);
        return h;
    };
    // Each header would otherwise be valid with 12 bytes after it, the 2 x 2 x 3 pixels of the
    // default header, so only the named fault decides.
    const Case cases[] = {
        {"run-length image type", with([](TgaHeader& h) { h.imageType = 10; }), 12},
        {"colour map on a true-colour image", with([](TgaHeader& h) { h.mapType = 1; }), 12},
        {"colour-mapped type without a map", with([](TgaHeader& h) { h.imageType = 1; }), 12},
        {"16-bit pixels", with([](TgaHeader& h) { h.depth = 16; }), 12},
        {"16-bit map entries", with([](TgaHeader& h) { h.mapBits = 16; }), 12},
        // 257 entries of 4 bytes: 1028 bytes of colour map.
        {"colour map over 1024 bytes",
         with([](TgaHeader& h) {
             h.mapType = 1;
             h.imageType = 1;
             h.mapBits = 32;
             h.mapLength = 257;
             h.depth = 8;
         }),
         1028 + 4},
        {"short pixel data", TgaHeader{}, 11},
        {"no width", with([](TgaHeader& h) { h.width = 0; }), 12},
        {"65535 x 65535", with([](TgaHeader& h) { h.width = h.height = 65535; }), 12},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> rest(c.restBytes, 0x55);
        EXPECT_EQ(DecodeTga(Tga(c.header, rest)), nullptr) << c.what;
    }
    // Exactly 1024 bytes of colour map is still read.
    TgaHeader h;
    h.mapType = 1;
    h.imageType = 1;
    h.mapBits = 32;
    h.mapLength = 256;
    h.depth = 8;
    // 256 four-byte entries make exactly 1024 bytes, followed by 4 index bytes.
    std::vector<uint8_t> rest(1024 + 4, 0x55);
    GImage* image = DecodeTga(Tga(h, rest));
    ASSERT_NE(image, nullptr);
    image->Release();
    // Seventeen bytes are one short of the 18-byte header.
    EXPECT_EQ(DecodeTga(std::vector<uint8_t>(17, 0)), nullptr);
    EXPECT_EQ(GImage::DecodeTargaFile(nullptr, GImageBase::Format_None, nullptr), nullptr);
    auto closed = GCountedRef<GClosedFile>::Adopt(new GClosedFile);
    // A null file and a file that cannot be read both give no image.
    EXPECT_EQ(GImage::DecodeTargaFile(closed.Get(), GImageBase::Format_None, nullptr), nullptr);
}

// ---------------------------------------------------------------------------------------
// DirectDraw surfaces

GImage* DecodeDds(const std::vector<uint8_t>& bytes) {
    auto file = FileOf(bytes, "image.dds");
    return GImage::DecodeDdsFile(file.Get(), nullptr);
}

TEST_F(ImageTest, DdsBlockFormatsByFourCharacterCode) {
    using namespace plat::d3d;
    struct Case {
        Format format;
        IF expected;
        uint32_t width, height, levels;
        uint32_t pitch;
        size_t bytes;
    };
    // Each level halves and rounds up to whole 4 x 4 blocks. DXT1 8 x 8 is 2 x 2 blocks = 32
    // bytes, then three one-block levels of 8 bytes. DXT5 16 x 4 is 64, then 32 (8 x 2), then 16
    // (4 x 1). The pitch is blocks across times block bytes: 2 x 8 = 16 and 4 x 16 = 64.
    const Case cases[] = {
        {FMT_DXT1, GImageBase::Format_Dxt1, 8, 8, 4, 16, 32 + 8 + 8 + 8},
        {FMT_DXT3, GImageBase::Format_Dxt3, 5, 3, 1, 32, 32},
        {FMT_DXT5, GImageBase::Format_Dxt5, 16, 4, 3, 64, 64 + 32 + 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        std::vector<uint8_t> payload(c.bytes);
        // Each byte holds its own index, so any reordering or truncation changes the comparison.
        for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i);
        GImage* image = DecodeDds(fixtures::MakeDds(c.format, c.width, c.height, c.levels, payload));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->Format, c.expected);
        EXPECT_EQ(image->Width, c.width);
        EXPECT_EQ(image->Height, c.height);
        EXPECT_EQ(image->MipLevels, c.levels);
        // The pitch comes from the width, whatever the header's linear size says.
        EXPECT_EQ(image->Pitch, c.pitch);
        EXPECT_EQ(image->DataSize, c.bytes);
        EXPECT_EQ(std::vector<uint8_t>(image->pData, image->pData + image->DataSize), payload);
        EXPECT_NE(image->LevelDataOf(c.levels - 1, nullptr, nullptr, nullptr), nullptr);
        image->Release();
    }
}

TEST_F(ImageTest, DdsRgbPixelsAreRearrangedByTheirMasks) {
    using namespace plat::d3d;
    // Little-endian A8R8G8B8 pixels are bytes blue, green, red, alpha.
    const std::vector<uint8_t> argb = {0x30, 0x20, 0x10, 0x40, 0x70, 0x60, 0x50, 0x80,
                                       // level 1 (1 x 1)
                                       0x03, 0x02, 0x01, 0x04};
    GImage* image = DecodeDds(fixtures::MakeDds(FMT_A8R8G8B8, 2, 1, 2, argb));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Format, GImageBase::Format_Rgba32);
    EXPECT_EQ(image->Pitch, 8u);
    EXPECT_EQ(RowOf(*image, 0), (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80}));
    // Level 1 starts after level 0's 8 bytes and is rearranged the same way.
    EXPECT_EQ(std::vector<uint8_t>(image->pData + 8, image->pData + 12), (std::vector<uint8_t>{1, 2, 3, 4}));
    image->Release();

    // Without alpha pixels the alpha byte becomes 255.
    image = DecodeDds(fixtures::MakeDds(FMT_X8R8G8B8, 1, 1, 1, {0x30, 0x20, 0x10, 0x00}));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(RowOf(*image, 0), (std::vector<uint8_t>{0x10, 0x20, 0x30, 0xFF}));
    image->Release();

    image = DecodeDds(fixtures::MakeDds(FMT_R8G8B8, 2, 1, 1, {0x30, 0x20, 0x10, 0x60, 0x50, 0x40}));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Format, GImageBase::Format_Rgb24);
    EXPECT_EQ(RowOf(*image, 0), (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x40, 0x50, 0x60}));
    image->Release();

    image = DecodeDds(fixtures::MakeDds(FMT_A8, 3, 1, 1, {7, 8, 9}));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Format, GImageBase::Format_Alpha8);
    EXPECT_EQ(RowOf(*image, 0), (std::vector<uint8_t>{7, 8, 9}));
    image->Release();
}

TEST_F(ImageTest, BadDdsHeadersAndShortFiles) {
    using namespace plat::d3d;
    const std::vector<uint8_t> good = fixtures::MakeDds(FMT_DXT1, 4, 4, 1, std::vector<uint8_t>(8, 1));
    // Copies the given bytes, or the good file, and overwrites 32 bits at the offset. The offsets
    // used are the DDS header's magic, header size, flags, height, width, mip count, pixel format
    // size and four-character code.
    auto patched = [&](size_t at, uint32_t value, std::vector<uint8_t> b = {}) {
        if (b.empty()) b = good;
        std::memcpy(b.data() + at, &value, 4);
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"magic", patched(0, 0x20534444u + 1)},
        {"header size", patched(4, 120)},
        {"unknown four-character code", patched(84, MakeFourCC('D', 'X', 'T', '2'))},
        {"pixel format size", patched(76, 24)},
        {"no pixel format flag", patched(8, 0x1 | 0x2 | 0x4)},
        {"no width flag", patched(8, 0x1 | 0x2 | 0x1000)},
        {"zero height", patched(12, 0)},
        {"width above the bound", patched(16, 16385)},
        {"more levels than the data", fixtures::MakeDds(FMT_DXT1, 8, 8, 2, std::vector<uint8_t>(32 + 7, 1))},
        {"no data", fixtures::MakeDds(FMT_DXT1, 4, 4, 1, {})},
        {"short level", fixtures::MakeDds(FMT_A8R8G8B8, 2, 2, 1, std::vector<uint8_t>(15, 1))},
        {"16-bit pixels", fixtures::MakeDds(FMT_R5G6B5, 2, 2, 1, std::vector<uint8_t>(8, 1))},
        {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 100)},
        {"pitch below the row", fixtures::MakeDds(FMT_A8R8G8B8, 4, 1, 1, std::vector<uint8_t>(16, 1),
                                                  fixtures::DdsOptions{false, 8, true})},
        {"4 billion levels", patched(28, 0xFFFFFFFFu, fixtures::MakeDds(FMT_DXT1, 4, 4, 2, std::vector<uint8_t>(16, 1)))},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeDds(c.bytes), nullptr) << c.what;
    GImage* image = DecodeDds(good);
    ASSERT_NE(image, nullptr);
    image->Release();
}

// ---------------------------------------------------------------------------------------

class RowsReader : public GImageScanlineReader {
public:
    // Serves w x h RGB rows whose bytes are row * 16 + x. A failAt equal to a row index fails that
    // read, and -2 makes the reader report an error.
    RowsReader(uint32_t w, uint32_t h, int failAt, int* released) : w_(w), h_(h), failAt_(failAt), released_(released) {}
    bool HasError() override { return failAt_ == -2; }
    bool StartImage() override { return true; }
    uint32_t GetWidth() override { return w_; }
    uint32_t GetHeight() override { return h_; }
    bool ReadScanline(uint8_t* row) override {
        if (int(row_) == failAt_) return false;
        for (uint32_t x = 0; x < w_ * 3; ++x) row[x] = uint8_t(row_ * 16 + x);
        ++row_;
        return true;
    }
    // Counts the release in the source's counter before deleting itself, so a test can see every
    // reader let go.
    void ReleaseReader() override {
        ++*released_;
        delete this;
    }

private:
    uint32_t w_, h_, row_ = 0;
    int failAt_;
    int* released_;
};

class RowsSource : public GImageScanlineSource {
public:
    // A fresh reader is made for each open and takes the current failAt, so changing it between
    // builds alters only later ones.
    GImageScanlineReader* OpenScanlineReader(GFile*) override { return new RowsReader(3, 2, failAt, &released); }
    int failAt = -1;
    int released = 0;
};

TEST_F(ImageTest, ScanlineSourcesFillRgbImagesRowByRow) {
    auto file = FileOf({1});
    RowsSource source;
    GImage* image = GImage::BuildFromScanlineSource(file.Get(), &source, nullptr);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Format, GImageBase::Format_Rgb24);
    // Three RGB pixels are 9 bytes, padded to 12.
    EXPECT_EQ(image->Pitch, 12u);
    EXPECT_EQ(RowOf(*image, 1), (std::vector<uint8_t>{16, 17, 18, 19, 20, 21, 22, 23, 24}));
    image->Release();
    EXPECT_EQ(source.released, 1);
    for (int failAt : {1, -2}) {
        source.failAt = failAt;
        EXPECT_EQ(GImage::BuildFromScanlineSource(file.Get(), &source, nullptr), nullptr) << failAt;
    }
    // Both failing builds also released their readers, bringing the count from 1 to 3.
    EXPECT_EQ(source.released, 3);
}

}  // namespace
