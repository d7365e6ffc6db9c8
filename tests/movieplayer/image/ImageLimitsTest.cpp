// PNG and Targa images whose headers announce far more than their data holds: each reader
// refuses them within a fixed small memory, before the image is made.
#include <zlib.h>

#include "imagefixtures/ImageFixtures.h"
#include "movieplayer/image/GmvPNGState.h"
#include "movieplayer/image/ImageTestSupport.h"
#include "movieplayer/support/MemoryBound.h"

using namespace imagetest;

namespace {

constexpr size_t kSmallMemory = size_t(8) << 20;

void PutBe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

using ImageLimitsTest = ImageTest;

TEST_F(ImageLimitsTest, APngWhoseRowsCannotFitItsDataIsRefusedBeforeTheImageIsMade) {
    fixtures::PngSpec spec;
    spec.width = 4;
    spec.height = 4;
    spec.rows.assign(4 * 4 * 3, 0x40);
    std::vector<uint8_t> png = fixtures::MakePngRaw(spec);
    ASSERT_GT(png.size(), 33u);
    {
        GCountedRef<GImage> image = GCountedRef<GImage>::Adopt(ReadPngImage(FileOf(png).Get(), nullptr));
        ASSERT_TRUE(image);
    }
    // The header (after the 8-byte signature, the chunk length and type) announces
    // 16384 x 16384: 768 MiB of rows from a few dozen bytes of data.
    PutBe32(png, 16, 16384);
    PutBe32(png, 20, 16384);
    PutBe32(png, 29, uint32_t(crc32(0, png.data() + 12, 17)));
    memorybound::LargestAllocation largest;
    EXPECT_EQ(ReadPngImage(FileOf(png).Get(), nullptr), nullptr);
    EXPECT_LT(largest.Bytes(), kSmallMemory);
}

// An 18-byte Targa header and what follows it.
std::vector<uint8_t> Targa(uint8_t mapType, uint8_t imageType, uint16_t mapLength, uint8_t mapBits, uint16_t width,
                           uint16_t height, uint8_t depth, size_t payload) {
    std::vector<uint8_t> b(18 + payload, 0);
    b[1] = mapType;
    b[2] = imageType;
    b[5] = uint8_t(mapLength);
    b[6] = uint8_t(mapLength >> 8);
    b[7] = mapBits;
    b[12] = uint8_t(width);
    b[13] = uint8_t(width >> 8);
    b[14] = uint8_t(height);
    b[15] = uint8_t(height >> 8);
    b[16] = depth;
    return b;
}

TEST_F(ImageLimitsTest, TargaHeadersAreCheckedAgainstTheFileBeforeTheImageIsMade) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        bool decodes;
    };
    const Case cases[] = {
        {"true colour, rows there", Targa(0, 2, 0, 0, 4, 2, 32, 4 * 2 * 4), true},
        {"true colour, 1 GiB announced", Targa(0, 2, 0, 0, 16384, 16384, 32, 64), false},
        {"rows one byte short", Targa(0, 2, 0, 0, 4, 2, 24, 4 * 2 * 3 - 1), false},
        {"256-entry map", Targa(1, 1, 256, 24, 2, 2, 8, 256 * 3 + 4), true},
        // 341 entries of three bytes fit the 1024-byte map buffer but not a 256-entry palette.
        {"341-entry map", Targa(1, 1, 341, 24, 2, 2, 8, 341 * 3 + 4), false},
    };
    for (const Case& c : cases) {
        memorybound::LargestAllocation largest;
        GCountedRef<GImage> image =
            GCountedRef<GImage>::Adopt(GImage::DecodeTargaFile(FileOf(c.file).Get(), GImageBase::Format_None, nullptr));
        EXPECT_EQ(bool(image), c.decodes) << c.what;
        EXPECT_LT(largest.Bytes(), kSmallMemory) << c.what;
    }
}

}  // namespace
