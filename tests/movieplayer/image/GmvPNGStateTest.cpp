/*
 * Tests PNG decoding through the free function ReadPngImage and through GmvPNGState, using PNGs
 * built by the fixtures from an explicit spec of size, bit depth, colour type, rows, palette and
 * gamma. A table of cases checks that each colour type and depth comes out as 8-bit Rgb24 or
 * Rgba32, with its pitch and row bytes. The other tests check gamma correction against a screen
 * gamma of 2.2, refusal of damaged, oversized or unreadable input with null, and allocation into a
 * heap the caller supplies.
 */
#include "movieplayer/image/GmvPNGState.h"

#include "imagefixtures/ImageFixtures.h"
#include "movieplayer/image/ImageTestSupport.h"

using namespace imagetest;

namespace {

GImage* ReadPng(const std::vector<uint8_t>& bytes, GMemoryHeap* heap = nullptr) {
    auto file = FileOf(bytes, "image.png");
    return ReadPngImage(file.Get(), heap);
}

fixtures::PngSpec Spec(uint32_t w, uint32_t h, int depth, int type, std::vector<uint8_t> rows) {
    fixtures::PngSpec s;
    s.width = w;
    s.height = h;
    s.bitDepth = depth;
    s.colorType = type;
    s.rows = std::move(rows);
    return s;
}

struct DecodeCase {
    const char* what;
    fixtures::PngSpec spec;
    GImageBase::ImageFormat format;
    uint32_t pitch;
    std::vector<std::vector<uint8_t>> rows;
};

TEST_F(ImageTest, PngTransformsGiveEightBitRgbOrRgba) {
    fixtures::PngSpec palette = Spec(3, 1, 8, PNG_COLOR_TYPE_PALETTE, {0, 1, 2});
    palette.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
    fixtures::PngSpec paletteAlpha = palette;
    paletteAlpha.paletteAlpha = {0, 128};  // entry 2 keeps full alpha
    // One byte holds four 2-bit indices, read from the top bits: 00, 01, 10, 11 select entries 0
    // to 3, giving 1, 2, 3, 4.
    fixtures::PngSpec lowPalette = Spec(4, 1, 2, PNG_COLOR_TYPE_PALETTE, {0b00011011});
    lowPalette.palette = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}};
    // Pitches round each row up to a multiple of 4 bytes. For example, 5 RGB pixels take 15 bytes
    // and get a pitch of 16, and 3 pixels take 9 and get 12. The expected rows hold only width ×
    // pixel-size bytes.
    const DecodeCase cases[] = {
        {"RGB 5 wide", Spec(5, 2, 8, PNG_COLOR_TYPE_RGB, [] {
             std::vector<uint8_t> r(30);
             for (size_t i = 0; i < r.size(); ++i) r[i] = uint8_t(i);
             return r;
         }()),
         GImageBase::Format_Rgb24, 16,
         {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, {15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}}},
        {"RGBA", Spec(2, 1, 8, PNG_COLOR_TYPE_RGB_ALPHA, {1, 2, 3, 4, 5, 6, 7, 8}), GImageBase::Format_Rgba32, 8,
         {{1, 2, 3, 4, 5, 6, 7, 8}}},
        {"palette", palette, GImageBase::Format_Rgb24, 12, {{10, 20, 30, 40, 50, 60, 70, 80, 90}}},
        {"palette with transparency", paletteAlpha, GImageBase::Format_Rgba32, 12,
         {{10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255}}},
        {"2-bit palette", lowPalette, GImageBase::Format_Rgb24, 12, {{1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}}},
        {"grey", Spec(2, 1, 8, PNG_COLOR_TYPE_GRAY, {9, 200}), GImageBase::Format_Rgb24, 8, {{9, 9, 9, 200, 200, 200}}},
        {"1-bit grey", Spec(3, 1, 1, PNG_COLOR_TYPE_GRAY, {0b10100000}), GImageBase::Format_Rgb24, 12,
         {{255, 255, 255, 0, 0, 0, 255, 255, 255}}},
        {"grey with alpha", Spec(1, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, {7, 99}), GImageBase::Format_Rgba32, 4,
         {{7, 7, 7, 99}}},
        {"16-bit RGBA", Spec(1, 1, 16, PNG_COLOR_TYPE_RGB_ALPHA, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}),
         GImageBase::Format_Rgba32, 4, {{0x12, 0x56, 0x9A, 0xDE}}},
    };
    // In the 1-bit grey case, the bits 1, 0, 1 expand to 255, 0, 255. In the 16-bit case, each
    // sample keeps its high byte, so 0x1234 becomes 0x12.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bytes = fixtures::MakePngRaw(c.spec);
        ASSERT_FALSE(bytes.empty());
        GImage* image = ReadPng(bytes);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->Format, c.format);
        EXPECT_EQ(image->Width, c.spec.width);
        EXPECT_EQ(image->Height, c.spec.height);
        EXPECT_EQ(image->Pitch, c.pitch);
        for (uint32_t y = 0; y < c.rows.size(); ++y) EXPECT_EQ(RowOf(*image, y), c.rows[y]) << "row " << y;
        image->Release();
    }
}

TEST_F(ImageTest, PngGammaIsCorrectedForAScreenGammaOf22) {
    // A file gamma of 1/2.2 matches the screen: nothing changes.
    fixtures::PngSpec matched = Spec(2, 1, 8, PNG_COLOR_TYPE_GRAY, {64, 200});
    matched.gamma = 1 / 2.2;
    GImage* image = ReadPng(fixtures::MakePngRaw(matched));
    ASSERT_NE(image, nullptr);
    EXPECT_NEAR(image->pData[0], 64, 1);
    EXPECT_NEAR(image->pData[3], 200, 1);
    image->Release();
    // Linear samples (gamma 1) are raised to the power 1/2.2: 64/255 becomes about 136.
    fixtures::PngSpec linear = matched;
    linear.gamma = 1.0;
    image = ReadPng(fixtures::MakePngRaw(linear));
    ASSERT_NE(image, nullptr);
    EXPECT_NEAR(image->pData[0], 136, 2);
    image->Release();
}

TEST_F(ImageTest, BadPngFilesGiveNull) {
    const std::vector<uint8_t> good = fixtures::MakePngRaw(Spec(4, 4, 8, PNG_COLOR_TYPE_RGB, std::vector<uint8_t>(48, 77)));
    ASSERT_GT(good.size(), 60u);
    // cut(7) is shorter than the 8-byte signature, and cut(20) ends inside the 13-byte header
    // data, which spans bytes 16 to 28.
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + n); };
    auto flipped = [&](size_t at) {
        std::vector<uint8_t> b = good;
        // Byte 29 is the first byte of the header chunk's checksum: 8 signature bytes, plus a
        // 4-byte length, a 4-byte type and 13 data bytes, gives 29. Flipping one bit there breaks
        // the checksum.
        b[at] ^= 0x40;
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"7 bytes", cut(7)},
        {"8 bytes that are no signature", std::vector<uint8_t>(8, 0x89)},
        {"signature only", cut(8)},
        {"header chunk cut", cut(20)},
        {"image data cut", cut(good.size() - 20)},
        {"header checksum broken", flipped(29)},
        {"width above the bound", fixtures::MakePngRaw(Spec(16385, 1, 8, PNG_COLOR_TYPE_GRAY, std::vector<uint8_t>(16385)))},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadPng(c.bytes), nullptr) << c.what;
    EXPECT_EQ(ReadPngImage(nullptr, nullptr), nullptr);
    auto closed = GCountedRef<GClosedFile>::Adopt(new GClosedFile);
    EXPECT_EQ(ReadPngImage(closed.Get(), nullptr), nullptr);
    auto failing = FileOf(good);
    // The file has valid bytes but its reads fail, so the null here comes from the read error
    // rather than the content.
    failing->failReads = true;
    EXPECT_EQ(ReadPngImage(failing.Get(), nullptr), nullptr);
}

TEST_F(ImageTest, PngStateReadsThroughTheReaderIntoTheGivenHeap) {
    GMemoryHeap* heap = Global()->CreateChildHeap("png", GMemoryHeap::HeapDesc{});
    auto state = GCountedRef<GmvPNGState>::Adopt(new GmvPNGState);
    EXPECT_EQ(state->GetStateType(), uint32_t(State_PNG));
    auto file = FileOf(fixtures::MakePng(fixtures::Gradient(3, 2)));
    GImage* image = state->ReadImage(file.Get(), heap);
    ASSERT_NE(image, nullptr);
    // The image must have been allocated from the supplied child heap.
    EXPECT_EQ(GMemoryHeap::GetOwnerHeap(image), heap);
    EXPECT_EQ(image->Format, GImageBase::Format_Rgba32);
    EXPECT_EQ(RowOf(*image, 1), (std::vector<uint8_t>{0, 16, 0x80, 0xFF, 16, 16, 0x80, 0xFF, 32, 16, 0x80, 0xFF}));
    // The image is released before its heap.
    image->Release();
    heap->Release();
}

}  // namespace
