/*
 * Tests the JPEG codec state, the system object it is bound to, and the readers and writers that
 * system opens. Each test builds its input from fixture JPEGs or hand-edited byte vectors, reads
 * it back through one or more read paths, and compares the result channel by channel with the
 * source picture within a tolerance. The JpegTest fixture creates a GmvJpegSystem and a
 * GmvJpegCodecState bound to it before each test, and releases them in reverse order afterwards.
 * The failure tests check that bad input gives null or false. They also check that an error, once
 * set on a reader or writer, makes every later call fail.
 */
#include "movieplayer/image/GmvJpegCodec.h"

#include <cstdlib>

#include "imagefixtures/ImageFixtures.h"
#include "movieplayer/image/ImageTestSupport.h"
#include "movieplayer/support/MemoryBound.h"

using namespace imagetest;

namespace {

// Smooth enough that quality 100 keeps every channel within a few steps.
plat::d3d::RgbaImage Picture(uint32_t w, uint32_t h) {
    plat::d3d::RgbaImage image;
    image.Resize(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = image.Row(y) + x * 4;
            // Red rises 6 per column and green 5 per row, so the largest pictures used here stay
            // below 256 without wrapping: at x = 23, red is 40 + 138 = 178, and at y = 11, green
            // is 60 + 55 = 115.
            p[0] = uint8_t(40 + x * 6);
            p[1] = uint8_t(60 + y * 5);
            p[2] = 150;
            p[3] = 255;
        }
    return image;
}

// Every pixel of `image` within `tolerance` of the picture's colour channels.
void ExpectNear(const GImage& image, const plat::d3d::RgbaImage& picture, int tolerance) {
    ASSERT_EQ(image.Width, picture.width);
    ASSERT_EQ(image.Height, picture.height);
    // The step per pixel comes from the decoded format, so one check serves both Rgb24 (3 bytes)
    // and Rgba32 (4 bytes). The picture always steps by 4, and only the three colour channels are
    // compared, never alpha.
    const uint32_t bpp = GImageBase::BytesPerPixelOf(image.Format);
    for (uint32_t y = 0; y < image.Height; ++y)
        for (uint32_t x = 0; x < image.Width; ++x)
            for (uint32_t k = 0; k < 3; ++k)
                ASSERT_NEAR(image.pData[y * image.Pitch + x * bpp + k], picture.Row(y)[x * 4 + k], tolerance)
                    << x << "," << y << " channel " << k;
}

class JpegTest : public ImageTest {
protected:
    void SetUp() override {
        ImageTest::SetUp();
        // Adopt takes over the reference returned by Create. The codec state is then built around
        // the raw system pointer.
        system_ = GCountedRef<GmvJpegSystem>::Adopt(GmvJpegSystem::Create());
        state_ = GCountedRef<GmvJpegCodecState>::Adopt(new GmvJpegCodecState(system_.Get()));
    }
    void TearDown() override {
        // The state was built from system_, so it is released first, reversing the order of
        // creation.
        state_.Clear();
        system_.Clear();
        ImageTest::TearDown();
    }
    GCountedRef<GmvJpegSystem> system_;
    GCountedRef<GmvJpegCodecState> state_;
};

void PutBe16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    // Big-endian, as JPEG stores sizes: 16384 = 0x4000 becomes the bytes 0x40, 0x00.
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

// The JPEG with the size in its frame header replaced.
std::vector<uint8_t> Announce(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height) {
    // The search starts at 2 to skip the start-of-image marker and stops at the first 0xFF 0xC0
    // frame header. In that header the two length bytes and one precision byte come first, so
    // height sits at i+5 and width at i+7. The bound i+9 keeps i+8 inside the vector.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            PutBe16(jpeg, i + 5, height);
            PutBe16(jpeg, i + 7, width);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

TEST_F(JpegTest, AJpegWhoseScanEndsBeforeItsLastRowIsRefused) {
    const auto picture = fixtures::Gradient(64, 64);
    const std::vector<uint8_t> whole = fixtures::MakeJpeg(picture, 90);
    // An announced 16384 by 16384 image would need 16384 × 16384 × 3 = 768 MiB as RGB. The 8 MiB
    // limit below therefore requires each reader to refuse such an image before allocating it.
    const std::vector<uint8_t> huge = Announce(whole, 16384, 16384);
    // The file is cut at half its length, so the entropy-coded scan ends long before row 64.
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(whole.size() / 2));
    using Read = GImage* (*)(GmvJpegCodecState*, GFile*);
    const std::pair<const char*, Read> paths[] = {
        {"rgb", [](GmvJpegCodecState* s, GFile* f) { return s->ReadImage(f, nullptr); }},
        {"rgba", [](GmvJpegCodecState* s, GFile* f) { return s->ReadImageRgba(f, nullptr); }},
    };
    for (const auto& [name, read] : paths) {
        {
            GCountedRef<GImage> image = GCountedRef<GImage>::Adopt(read(state_.Get(), FileOf(whole).Get()));
            ASSERT_TRUE(image) << name;
            EXPECT_EQ(image->Height, 64u) << name;
        }
        for (const auto* bytes : {&huge, &cut}) {
            memorybound::LargestAllocation largest;
            EXPECT_EQ(read(state_.Get(), FileOf(*bytes).Get()), nullptr) << name;
            // 8 << 20 is 8 MiB.
            EXPECT_LT(largest.Bytes(), size_t(8) << 20) << name;
        }
    }
}

TEST_F(JpegTest, EveryReadPathDecodesTheSamePicture) {
    // At 19 by 11, neither side is a multiple of the 8-pixel block, so partial edge blocks are
    // decoded as well.
    const auto picture = Picture(19, 11);
    const auto bytes = fixtures::MakeJpeg(picture, 100);
    EXPECT_EQ(state_->GetStateType(), uint32_t(State_JpegCodec));
    using Read = GImage* (*)(GmvJpegCodecState*, GFile*);
    const std::pair<const char*, Read> paths[] = {
        {"ReadImage", [](GmvJpegCodecState* s, GFile* f) { return s->ReadImage(f, nullptr); }},
        {"ReadImageFromFile", [](GmvJpegCodecState* s, GFile* f) { return s->ReadImageFromFile(f, nullptr); }},
        {"ReadImageRgba", [](GmvJpegCodecState* s, GFile* f) { return s->ReadImageRgba(f, nullptr); }},
        {"BuildFromScanlineSource", [](GmvJpegCodecState* s, GFile* f) { return GImage::BuildFromScanlineSource(f, s, nullptr); }},
    };
    for (const auto& [name, read] : paths) {
        SCOPED_TRACE(name);
        auto file = FileOf(bytes, "image.jpg");
        GImage* image = read(state_.Get(), file.Get());
        ASSERT_NE(image, nullptr);
        // Only ReadImageRgba yields four bytes per pixel. The other three paths produce Rgb24.
        EXPECT_EQ(image->Format, std::string(name) == "ReadImageRgba" ? GImageBase::Format_Rgba32 : GImageBase::Format_Rgb24);
        ExpectNear(*image, picture, 4);
        image->Release();
    }
}

TEST_F(JpegTest, RgbaImagesHaveFullAlpha) {
    plat::d3d::RgbaImage picture;
    picture.Resize(2, 1);
    // The source alpha is 0, yet the decoded alpha must be 255, since JPEG carries no alpha.
    picture.pixels = {200, 10, 10, 0, 10, 10, 200, 0};
    auto file = FileOf(fixtures::MakeJpeg(picture, 100));
    GImage* image = state_->ReadImageRgba(file.Get(), nullptr);
    ASSERT_NE(image, nullptr);
    // 2 pixels × 4 bytes = 8, so no padding follows the single row.
    EXPECT_EQ(image->DataSize, 8u);
    EXPECT_EQ(image->pData[3], 255);
    EXPECT_EQ(image->pData[7], 255);
    image->Release();
}

TEST_F(JpegTest, GreyFilesComeOutAsRgb) {
    const auto picture = Picture(8, 8);
    auto file = FileOf(fixtures::MakeJpeg(picture, 100, true));
    GImage* image = state_->ReadImage(file.Get(), nullptr);
    ASSERT_NE(image, nullptr);
    for (uint32_t x = 0; x < 8; ++x) {
        EXPECT_NEAR(image->pData[x * 3], picture.Row(0)[x * 4], 3);
        // Equal first and third channels show that the single grey component was copied into all
        // three.
        EXPECT_EQ(image->pData[x * 3], image->pData[x * 3 + 2]);
    }
    image->Release();
}

TEST_F(JpegTest, DataBeginningWithAnEndMarkerDecodesAsIfItBeganWithAStartMarker) {
    const auto picture = Picture(16, 16);
    const auto jpeg = fixtures::MakeJpeg(picture, 100);
    // The first 4 bytes are end-of-image followed by start-of-image. The plain variant has
    // start-of-image followed by end-of-image. Both prefixes come before a complete JPEG, and the
    // two results must match byte for byte.
    std::vector<uint8_t> swapped = {0xFF, 0xD9, 0xFF, 0xD8};
    swapped.insert(swapped.end(), jpeg.begin(), jpeg.end());
    std::vector<uint8_t> plain = {0xFF, 0xD8, 0xFF, 0xD9};
    plain.insert(plain.end(), jpeg.begin(), jpeg.end());
    auto a = FileOf(swapped), b = FileOf(plain);
    GImage* fromSwapped = state_->ReadImageFromFile(a.Get(), nullptr);
    GImage* fromPlain = state_->ReadImageFromFile(b.Get(), nullptr);
    ASSERT_NE(fromSwapped, nullptr);
    ASSERT_NE(fromPlain, nullptr);
    ExpectNear(*fromSwapped, picture, 4);
    EXPECT_EQ(std::vector<uint8_t>(fromSwapped->pData, fromSwapped->pData + fromSwapped->DataSize),
              std::vector<uint8_t>(fromPlain->pData, fromPlain->pData + fromPlain->DataSize));
    fromSwapped->Release();
    fromPlain->Release();
}

TEST_F(JpegTest, MissingEndMarkerIsMadeUp) {
    const auto picture = Picture(24, 8);
    auto jpeg = fixtures::MakeJpeg(picture, 100);
    // This confirms the file ends in 0xFF 0xD9, so dropping two bytes removes exactly the
    // end-of-image marker.
    ASSERT_EQ(jpeg[jpeg.size() - 1], 0xD9);
    jpeg.resize(jpeg.size() - 2);
    auto file = FileOf(jpeg);
    GImage* image = state_->ReadImage(file.Get(), nullptr);
    ASSERT_NE(image, nullptr);
    ExpectNear(*image, picture, 4);
    image->Release();
    // The memory reader makes it up too.
    GmvJpegReader* reader = system_->OpenMemoryReader(jpeg.data(), jpeg.size());
    ASSERT_NE(reader, nullptr);
    ASSERT_FALSE(reader->HasError());
    image = state_->ReadImageFromReader(reader, nullptr);
    ASSERT_NE(image, nullptr);
    ExpectNear(*image, picture, 4);
    image->Release();
    reader->Release();
}

TEST_F(JpegTest, MarkersLongerThanTheBufferAreSkipped) {
    const auto picture = Picture(8, 8);
    // The fourth argument adds a 5000-byte segment. Both the file reader and the memory reader
    // below must step over it.
    const auto jpeg = fixtures::MakeJpeg(picture, 100, false, std::vector<uint8_t>(5000, 'c'));
    ASSERT_GT(jpeg.size(), 5000u);
    auto file = FileOf(jpeg);
    GImage* image = state_->ReadImage(file.Get(), nullptr);
    ASSERT_NE(image, nullptr);
    ExpectNear(*image, picture, 4);
    image->Release();
    GmvJpegReader* reader = system_->OpenMemoryReader(jpeg.data(), jpeg.size());
    image = state_->ReadImageFromReader(reader, nullptr);
    ASSERT_NE(image, nullptr);
    image->Release();
    reader->Release();
}

TEST_F(JpegTest, FailuresGiveNullAndStayFailed) {
    auto empty = FileOf({});
    EXPECT_EQ(state_->ReadImage(empty.Get(), nullptr), nullptr);
    EXPECT_EQ(state_->ReadImageFromFile(empty.Get(), nullptr), nullptr);
    // An empty file still yields a reader object, flagged with an error. A null file or a closed
    // file, by contrast, yields no reader at all.
    GmvJpegReader* reader = system_->OpenReader(empty.Get());
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->HasError());
    reader->Release();

    auto garbage = FileOf(std::vector<uint8_t>(100, 0x42));
    EXPECT_EQ(state_->ReadImage(garbage.Get(), nullptr), nullptr);
    EXPECT_EQ(state_->ReadImageRgba(garbage.Get(), nullptr), nullptr);

    EXPECT_EQ(system_->OpenReader(nullptr), nullptr);
    EXPECT_EQ(system_->OpenStartedReader(nullptr), nullptr);
    auto closed = GCountedRef<GClosedFile>::Adopt(new GClosedFile);
    EXPECT_EQ(system_->OpenReader(closed.Get()), nullptr);
    EXPECT_EQ(system_->OpenWriter(closed.Get()), nullptr);
    EXPECT_EQ(state_->ReadImageFromReader(nullptr, nullptr), nullptr);

    // A state built without a system refuses to open or read even a valid JPEG.
    GmvJpegCodecState without(nullptr);
    auto good = FileOf(fixtures::MakeJpeg(Picture(4, 4)));
    EXPECT_EQ(without.OpenReader(good.Get()), nullptr);
    EXPECT_EQ(without.ReadImage(good.Get(), nullptr), nullptr);
}

TEST_F(JpegTest, AFailedScanlineFailsEveryLaterCall) {
    auto file = FileOf(fixtures::MakeJpeg(Picture(8, 8)));
    GmvJpegReader* reader = system_->OpenReader(file.Get());
    ASSERT_NE(reader, nullptr);
    ASSERT_FALSE(reader->HasError());
    uint8_t row[8 * 3];
    // Decompression was never started: libjpeg refuses the call.
    EXPECT_FALSE(reader->ReadScanline(row));
    EXPECT_TRUE(reader->HasError());
    // Once set, the error makes every later reading call fail, including a full read through the
    // state.
    EXPECT_STRNE(reader->GetErrorText(), "");
    EXPECT_FALSE(reader->ReadScanline(row));
    EXPECT_FALSE(reader->StartImage());
    EXPECT_FALSE(reader->ReadHeader());
    EXPECT_FALSE(reader->ReadCoefficients(nullptr));
    EXPECT_EQ(state_->ReadImageFromReader(reader, nullptr), nullptr);
    reader->Release();
}

TEST_F(JpegTest, TablesOnlyStreamsAreAcceptedByTheMemoryReader) {
    // This stream is a start marker directly followed by an end marker. The memory reader opens it
    // without error, but StartImage then fails.
    const uint8_t tablesOnly[] = {0xFF, 0xD8, 0xFF, 0xD9};
    GmvJpegReader* reader = system_->OpenMemoryReader(tablesOnly, sizeof tablesOnly);
    ASSERT_NE(reader, nullptr);
    EXPECT_FALSE(reader->HasError());
    // There is no image in it.
    EXPECT_FALSE(reader->StartImage());
    reader->Release();
    // No bytes at all, by contrast, give a reader that already has an error.
    reader = system_->OpenMemoryReader(nullptr, 0);
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->HasError());
    reader->Release();
}

TEST_F(JpegTest, WrittenImagesReadBack) {
    const auto picture = Picture(20, 12);
    auto out = GCountedRef<WritableFile>::Adopt(new WritableFile);
    GmvJpegWriter* writer = system_->OpenImageWriter(out.Get(), 20, 12, 100);
    ASSERT_NE(writer, nullptr);
    std::vector<uint8_t> row(20 * 3);
    for (uint32_t y = 0; y < 12; ++y) {
        // The writer takes packed 3-byte RGB rows, so the alpha byte of each source pixel is
        // dropped.
        for (uint32_t x = 0; x < 20; ++x) std::memcpy(&row[x * 3], picture.Row(y) + x * 4, 3);
        ASSERT_TRUE(writer->WriteScanline(row.data()));
    }
    EXPECT_TRUE(writer->FinishImage());
    writer->Release();
    auto in = FileOf(out->data);
    GImage* image = state_->ReadImage(in.Get(), nullptr);
    ASSERT_NE(image, nullptr);
    ExpectNear(*image, picture, 4);
    image->Release();
}

TEST_F(JpegTest, CoefficientsCopyAcrossWithoutDecoding) {
    const auto picture = Picture(16, 8);
    auto in = FileOf(fixtures::MakeJpeg(picture, 100));
    GmvJpegReader* reader = system_->OpenReader(in.Get());
    jvirt_barray_ptr* coefficients = nullptr;
    ASSERT_TRUE(reader->ReadCoefficients(&coefficients));
    auto out = GCountedRef<WritableFile>::Adopt(new WritableFile);
    GmvJpegWriter* writer = system_->OpenWriter(out.Get());
    ASSERT_NE(writer, nullptr);
    // Parameters are copied from the reader's decompress object before the coefficients are
    // written. The reader is released only after FinishImage, because in libjpeg the coefficient
    // arrays belong to the decompress object.
    ASSERT_TRUE(writer->CopyCriticalParameters(reader->GetDecompressObject()));
    ASSERT_TRUE(writer->WriteCoefficients(coefficients));
    EXPECT_TRUE(writer->FinishImage());
    writer->Release();
    reader->Release();
    auto copy = FileOf(out->data);
    GImage* image = state_->ReadImage(copy.Get(), nullptr);
    ASSERT_NE(image, nullptr);
    ExpectNear(*image, picture, 4);
    image->Release();
}

TEST_F(JpegTest, WriterErrorsReturnFalseInsteadOfEndingTheProcess) {
    // A library error: scanlines before compression started.
    auto out = GCountedRef<WritableFile>::Adopt(new WritableFile);
    GmvJpegWriter* writer = system_->OpenWriter(out.Get());
    ASSERT_NE(writer, nullptr);
    // 192 bytes make one 64-pixel RGB row. It is zero-filled for the first case and refilled with
    // noise for the second.
    uint8_t row[3 * 64] = {};
    EXPECT_FALSE(writer->WriteScanline(row));
    EXPECT_TRUE(writer->HasError());
    EXPECT_FALSE(writer->WriteScanline(row));
    EXPECT_FALSE(writer->FinishImage());
    writer->Release();

    // A file that takes only 100 bytes: noise does not compress, so the first full buffer
    // fails within the rows or at the finish at the latest.
    auto small = GCountedRef<WritableFile>::Adopt(new WritableFile(100));
    writer = system_->OpenImageWriter(small.Get(), 64, 64, 95);
    ASSERT_NE(writer, nullptr);
    uint32_t seed = 1;
    bool allRows = true;
    for (int y = 0; y < 64 && allRows; ++y) {
        // A linear congruential generator; only the top 8 bits of each step are used.
        for (auto& b : row) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
        allRows = writer->WriteScanline(row);
    }
    // The check passes if any row failed or the finish failed. A failed row skips FinishImage
    // through short-circuiting.
    EXPECT_FALSE(allRows && writer->FinishImage());
    writer->Release();
    // Nothing beyond the file's 100-byte capacity may have been written.
    EXPECT_LE(small->data.size(), 100u);

    // A bad parameter is a library error too.
    auto other = GCountedRef<WritableFile>::Adopt(new WritableFile);
    // A zero-sized image must be rejected as a library error, returning null rather than a writer.
    EXPECT_EQ(system_->OpenImageWriter(other.Get(), 0, 0, 90), nullptr);
}

}  // namespace
