// The default image loader, the placeholder, user images and the image maker's make.
#include "movieplayer/load/GmvImageLoading.h"

#include "imagefixtures/ImageFixtures.h"
#include "movieplayer/image/GmvJpegCodec.h"
#include "movieplayer/image/GmvPNGState.h"
#include "movieplayer/load/GImageTextureHolder.h"
#include "movieplayer/load/GmvBitmapResource.h"
#include "movieplayer/load/GmvFileFormat.h"
#include "movieplayer/load/GmvImageFileInfo.h"
#include "movieplayer/load/GmvImageMaker.h"
#include "movieplayer/load/LoadTestSupport.h"

namespace {

using namespace loadtest;
using ImageLoading = LoadTest;

// The row offset uses Pitch rather than width times pixel size, so padded rows are handled. For
// example, an Rgba32 pixel at (3, 1) starts at Pitch + 12.
std::vector<uint8_t> PixelAt(const GImage& image, uint32_t x, uint32_t y) {
    const uint32_t bytes = GImageBase::BytesPerPixelOf(image.Format);
    const uint8_t* p = image.pData + size_t(y) * image.Pitch + size_t(x) * bytes;
    return std::vector<uint8_t>(p, p + bytes);
}

// Each case pairs a format and a use with the expected image format and log text. JPEG and PNG
// need their codec states, while TGA and DDS decode without them. TGA with use 3 becomes Alpha8.
// GIF is not decoded and is reported by name, and a broken PNG yields nothing and logs nothing.
TEST_F(ImageLoading, TheDefaultLoaderDecodesByFormatAndNamesWhatItCannot) {
    const plat::d3d::RgbaImage picture = fixtures::Gradient(4, 2);
    auto jpeg = Own(new GmvJpegCodecState(Own(GmvJpegSystem::Create()).Get()));
    auto png = Own(new GmvPNGState);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t format, use;
        bool withStates;
        GImageBase::ImageFormat result;  // Format_None: no image
        const char* message;             // kind 18, or null
    };
    const Case cases[] = {
        {"JPEG", fixtures::MakeJpeg(picture), FileFormat_JPEG, 1, true, GImageBase::Format_Rgb24, nullptr},
        {"JPEG without its state", fixtures::MakeJpeg(picture), FileFormat_JPEG, 1, false, GImageBase::Format_None,
         "Unable to load JPEG at URL \"pic\" - libjpeg not included\n"},
        {"PNG", fixtures::MakePng(picture), FileFormat_PNG, 1, true, GImageBase::Format_Rgba32, nullptr},
        {"PNG without its state", fixtures::MakePng(picture), FileFormat_PNG, 1, false, GImageBase::Format_None,
         "Unable to load PNG at URL \"pic\" - GmvPNGState not set\n"},
        {"TGA", fixtures::MakeTga32(picture), FileFormat_TGA, 1, false, GImageBase::Format_Rgba32, nullptr},
        {"TGA font texture", fixtures::MakeTga32(picture), FileFormat_TGA, 3, false, GImageBase::Format_Alpha8, nullptr},
        {"DDS", fixtures::MakeDds(plat::d3d::FMT_DXT1, 4, 4, 1, std::vector<uint8_t>(8, 0)), FileFormat_DDS, 1, false,
         GImageBase::Format_Dxt1, nullptr},
        {"GIF", {'G', 'I', 'F', '8', '9', 'a'}, FileFormat_GIF, 1, true, GImageBase::Format_None,
         "Default image loader failed to load 'pic'"},
        {"a PNG that is not one", {1, 2, 3, 4, 5, 6, 7, 8, 9}, FileFormat_PNG, 1, true, GImageBase::Format_None, nullptr},
    };
    for (const Case& c : cases) {
        auto log = Own(new RecordingLog);
        auto file = Own(new MemoryFile(c.bytes, "pic"));
        // The codec states are passed only in cases marked withStates. Otherwise both are null.
        GCountedRef<GImage> image = Own(LoadImageFile(file.Get(), c.format, c.use, log.Get(),
                                                      c.withStates ? jpeg.Get() : nullptr,
                                                      c.withStates ? png.Get() : nullptr, nullptr));
        if (c.result == GImageBase::Format_None) {
            EXPECT_FALSE(image) << c.what;
        } else {
            ASSERT_TRUE(image) << c.what;
            EXPECT_EQ(image->Format, c.result) << c.what;
            EXPECT_EQ(image->Width, 4u) << c.what;
        }
        if (c.message) {
            ASSERT_EQ(log->messages.size(), 1u) << c.what;
            // Every expected message arrives as a single entry of kind 18.
            EXPECT_EQ(log->messages[0].kind, 18) << c.what;
            EXPECT_EQ(log->messages[0].text, c.message) << c.what;
        } else {
            EXPECT_TRUE(log->messages.empty()) << c.what << "\n" << log->All();
        }
        // Without a log nothing is said and nothing breaks.
        file->Seek(0, SeekFrom_Start);
        Own(LoadImageFile(file.Get(), c.format, c.use, nullptr, nullptr, nullptr, nullptr));
    }
}

// The placeholder is 57 × 36 pixels: 19 columns × 12 rows of 3 × 3 cells, each filled with one
// colour.
TEST_F(ImageLoading, ThePlaceholderIsDrawnFromItsGrid) {
    GCountedRef<GImage> image = Own(MakePlaceholderPicture());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Format, GImageBase::Format_Rgba32);
    EXPECT_EQ(image->Width, 57u);
    EXPECT_EQ(image->Height, 36u);
    using Px = std::vector<uint8_t>;
    // The stored words are little-endian: 0x80FF00FF is FF 00 FF 80 in memory.
    struct Case {
        uint32_t row, column;  // of the 19 × 12 cells
        Px value;
    };
    const Case cases[] = {
        {0, 0, {0xFF, 0x00, 0xFF, 0x80}},   // a
        {2, 1, {0x20, 0x20, 0xFF, 0x80}},   // r
        {2, 2, {0x00, 0x00, 0x00, 0xFF}},   // #
        {3, 16, {0x00, 0x00, 0x00, 0xFF}},  // #
        {4, 0, {0x20, 0xFF, 0x20, 0x80}},   // g
        {6, 2, {0x00, 0x00, 0x00, 0xFF}},   // #
        {7, 0, {0xFF, 0x20, 0x20, 0x80}},   // b
        {8, 0, {0x00, 0xFF, 0xFF, 0x80}},   // y
        {9, 13, {0x00, 0x00, 0x00, 0xFF}},  // #
        {11, 18, {0xFF, 0xFF, 0x00, 0x80}}, // c
    };
    for (const Case& c : cases)
        for (uint32_t dy = 0; dy < 3; ++dy)
            for (uint32_t dx = 0; dx < 3; ++dx)
                EXPECT_EQ(PixelAt(*image, c.column * 3 + dx, c.row * 3 + dy), c.value) << c.row << "," << c.column;

    // The placeholder holder reports the same 57 × 36 size and the Image kind.
    GCountedRef<GImageTextureHolder> holder = Own(MakePlaceholderImage());
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->GetWidth(), 57u);
    EXPECT_EQ(holder->GetHeight(), 36u);
    EXPECT_EQ(holder->GetKind(), uint32_t(GImageTextureHolder::Kind_Image));
}

// Serves one URL with a holder of a 2 × 2 image.
class OneImageLoader : public GmvImageLoader {
public:
    GImageTextureHolder* LoadImage(const char* url) override {
        if (std::string(url) != "img://ok") return nullptr;
        GCountedRef<GImage> image = Own(GImage_CreateImage(GImageBase::Format_Rgba32, 2, 2, nullptr));
        return new GImageHolder(image.Get(), false);
    }
};

TEST_F(ImageLoading, AUserImageTheLoaderCannotServeShowsThePlaceholder) {
    auto loader = Own(new OneImageLoader);
    struct Case {
        const char* url;
        bool withLoader;
        uint32_t width;
        bool message;
    };
    // A served URL gives the 2 × 2 image and no message. An unserved URL, or no loader at all,
    // gives the 57-wide placeholder and a kind 33 message.
    const Case cases[] = {{"img://ok", true, 2, false}, {"img://missing", true, 57, true}, {"img://ok", false, 57, true}};
    for (const Case& c : cases) {
        auto log = Own(new RecordingLog);
        GCountedRef<GmvBitmapResource> r =
            Own(ImageLoader_LoadUserImage(c.url, c.withLoader ? loader.Get() : nullptr, log.Get(), nullptr));
        ASSERT_TRUE(r) << c.url;
        EXPECT_EQ(r->GetResourceTypeCode(), 0x101u) << c.url;
        EXPECT_EQ(r->GetHolder()->GetWidth(), c.width) << c.url;
        const std::string text =
            std::string("Could not load user image \"") + c.url + "\" - GmvImageLoader failed or not specified\n";
        EXPECT_EQ(log->Has(33, text), c.message) << c.url << "\n" << log->All();
    }
}

TEST_F(ImageLoading, AMakerThatKeepsCpuImagesHoldsThemAndOneThatDoesNotNeedsARenderer) {
    GCountedRef<GImage> image = Own(GImage_CreateImage(GImageBase::Format_Rgb24, 5, 3, nullptr));
    auto keeping = Own(new GmvImageMaker(true));
    auto rendering = Own(new GmvImageMaker(false));
    auto opener = Own(new MemoryOpener);
    opener->files["pic.png"] = fixtures::MakePng(fixtures::Gradient(8, 4));
    auto png = Own(new GmvPNGState);

    GmvImageMakeRecord fromImage;
    fromImage.Image = image.Get();
    GCountedRef<GImageTextureHolder> held = Own(keeping->Make(fromImage));
    ASSERT_TRUE(held);
    EXPECT_EQ(held->GetWidth(), 5u);
    EXPECT_EQ(held->GetHeight(), 3u);
    // The holder keeps the very image it was given and will not drop it.
    EXPECT_EQ(static_cast<GImageHolder*>(held.Get())->GetImage(), image.Get());
    EXPECT_FALSE(static_cast<GImageHolder*>(held.Get())->DropsImage());
    EXPECT_FALSE(Own(rendering->Make(fromImage)));  // no renderer is bound

    // An image file is shown at the size the movie gives it.
    GCountedRef<GmvImageFileInfo> info = Own(new GmvImageFileInfo);
    info->Format = FileFormat_PNG;
    info->FileName = "pic.png";
    info->TargetWidth = 16;
    info->TargetHeight = 9;
    GmvImageMakeRecord fromFile;
    fromFile.RecordKind = GmvImageMakeRecord::Kind_File;
    fromFile.File = info.Get();
    fromFile.Opener = opener.Get();
    fromFile.Png = png.Get();
    // The PNG decodes at 8 × 4, yet the holder reports the 16 × 9 target size from the file info.
    GCountedRef<GImageTextureHolder> fileHolder = Own(keeping->Make(fromFile));
    ASSERT_TRUE(fileHolder);
    EXPECT_EQ(fileHolder->GetWidth(), 16u);
    EXPECT_EQ(fileHolder->GetHeight(), 9u);
    EXPECT_EQ(static_cast<GImageHolder*>(fileHolder.Get())->GetImage()->Width, 8u);
    info->FileName = "gone.png";
    // Once the opener has no such file, Make returns null.
    EXPECT_FALSE(Own(keeping->Make(fromFile)));

    GmvImageMakeRecord other;
    // A record kind that is neither the default nor Kind_File still yields a holder, but one with
    // zero size and no image.
    other.RecordKind = 7;
    GCountedRef<GImageTextureHolder> empty = Own(keeping->Make(other));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->GetWidth(), 0u);
    EXPECT_FALSE(static_cast<GImageHolder*>(empty.Get())->GetImage());
}

}  // namespace
