// Hostile image files: every truncation of small TGA, DDS, PNG and JPEG files and seeded
// random bit flips of them, held in buffers of exactly their size, through every reader. A
// reader may accept a damaged file or refuse it, but never reads or writes out of bounds or
// leaks (the sanitizers watch), and an image it accepts is whole: its data covers its levels.
#include <random>

#include "imagefixtures/ImageFixtures.h"
#include "movieplayer/image/GmvJpegCodec.h"
#include "movieplayer/image/GmvPNGState.h"
#include "movieplayer/image/ImageTestSupport.h"

using namespace imagetest;

namespace {

void ExpectWhole(GImage* image) {
    if (!image) return;
    EXPECT_NE(image->pData, nullptr);
    EXPECT_NE(image->LevelDataOf(image->MipLevels - 1, nullptr, nullptr, nullptr), nullptr);
    if (!image->IsBlockFormat()) {
        EXPECT_GE(image->DataSize, uint64_t(image->Pitch) * image->Height);
    }
    image->Release();
}

struct Fixture {
    const char* name;
    std::vector<uint8_t> bytes;
};

std::vector<Fixture> Fixtures() {
    using namespace plat::d3d;
    const auto picture = fixtures::Gradient(9, 7);
    fixtures::PngSpec palette;
    palette.width = 3;
    palette.height = 2;
    palette.colorType = PNG_COLOR_TYPE_PALETTE;
    palette.rows = {0, 1, 0, 1, 0, 1};
    palette.palette = {{1, 2, 3}, {4, 5, 6}};
    palette.paletteAlpha = {9};
    std::vector<uint8_t> tgaMapped = {0, 1, 1, 0, 0, 2, 0, 32, 0, 0, 0, 0, 2, 0, 2, 0, 8, 0x20,
                                      1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 1, 0};
    return {
        {"tga32", fixtures::MakeTga32(picture)},
        {"tga mapped", tgaMapped},
        {"dds dxt5", fixtures::MakeDds(FMT_DXT5, 8, 8, 4, std::vector<uint8_t>(64 + 16 + 16 + 16, 0x5A))},
        {"dds argb", fixtures::MakeDds(FMT_A8R8G8B8, 4, 2, 3, std::vector<uint8_t>(32 + 8 + 4, 0x33))},
        {"png rgba", fixtures::MakePng(picture)},
        {"png palette", fixtures::MakePngRaw(palette)},
        {"jpeg", fixtures::MakeJpeg(picture, 80)},
        {"jpeg with comment", fixtures::MakeJpeg(picture, 50, false, std::vector<uint8_t>(300, 'x'))},
    };
}

class FuzzTest : public ImageTest {
protected:
    void ReadAll(const std::vector<uint8_t>& bytes) {
        // Exactly the file's size, so that any read past it is seen.
        auto file = [&] { return FileOf(bytes); };
        for (auto requested : {GImageBase::Format_None, GImageBase::Format_Alpha8, GImageBase::Format_Palette8}) {
            auto f = file();
            ExpectWhole(GImage::DecodeTargaFile(f.Get(), requested, nullptr));
        }
        auto f = file();
        ExpectWhole(GImage::DecodeDdsFile(f.Get(), nullptr));
        f = file();
        ExpectWhole(ReadPngImage(f.Get(), nullptr));
        f = file();
        ExpectWhole(jpeg_->ReadImage(f.Get(), nullptr));
        f = file();
        ExpectWhole(jpeg_->ReadImageRgba(f.Get(), nullptr));
        GmvJpegReader* reader = jpeg_->GetSystem()->OpenMemoryReader(bytes.data(), bytes.size());
        if (reader) {
            ExpectWhole(jpeg_->ReadImageFromReader(reader, nullptr));
            reader->Release();
        }
    }
    void SetUp() override {
        ImageTest::SetUp();
        jpeg_ = GCountedRef<GmvJpegCodecState>::Adopt(new GmvJpegCodecState(
            GCountedRef<GmvJpegSystem>::Adopt(GmvJpegSystem::Create()).Get()));
    }
    void TearDown() override {
        jpeg_.Clear();
        ImageTest::TearDown();
    }
    GCountedRef<GmvJpegCodecState> jpeg_;
};

TEST_F(FuzzTest, EveryTruncationOfEveryFixture) {
    for (const auto& f : Fixtures()) {
        SCOPED_TRACE(f.name);
        ASSERT_FALSE(f.bytes.empty());
        for (size_t n = 0; n < f.bytes.size(); ++n) ReadAll(std::vector<uint8_t>(f.bytes.begin(), f.bytes.begin() + n));
    }
}

TEST_F(FuzzTest, SeededBitFlips) {
    std::mt19937 random(20261212);
    for (const auto& f : Fixtures()) {
        SCOPED_TRACE(f.name);
        for (int round = 0; round < 150; ++round) {
            std::vector<uint8_t> bytes = f.bytes;
            const int flips = 1 + int(random() % 4);
            for (int i = 0; i < flips; ++i) {
                // Headers are where most of the decisions are: half the flips land there.
                const size_t span = (random() & 1) ? std::min<size_t>(bytes.size(), 160) : bytes.size();
                bytes[random() % span] ^= uint8_t(1u << (random() % 8));
            }
            ReadAll(bytes);
        }
    }
}

}  // namespace
