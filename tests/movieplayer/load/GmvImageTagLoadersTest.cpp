// The bitmap tags through a load run: decoded images kept for the binding under their ids,
// the image files and regions of the player's format recorded for the binding, and the
// messages when a decoder state is missing.
#include "movieplayer/load/GmvImageTagLoaders.h"

#include <algorithm>
#include <cstdlib>

#include "movieplayer/image/GImage.h"
#include "movieplayer/image/GmvJpegCodec.h"
#include "movieplayer/load/GmvImageCreators.h"
#include "movieplayer/load/GmvImageFileInfo.h"
#include "movieplayer/load/GmvImageMaker.h"
#include "movieplayer/load/GmvBitmapResource.h"
#include "movieplayer/load/LoadTestSupport.h"
#include "swf/Bitmaps.h"

namespace {

using namespace loadtest;

// Each test gets a new harness from SetUp. Load ends the tag list with a ShowFrame and runs the
// built movie. RecordOf follows the id's handle to its bind index and searches the list of records
// waiting to be bound. ImageOf reads the image out of that record, while Registered only asks
// whether the id has a handle at all.
class ImageTags : public LoadTest {
protected:
    void SetUp() override {
        LoadTest::SetUp();
        // The harness exists before any test body runs, so a test can replace its states (the last
        // test swaps the image maker) before calling Load.
        Fresh();
    }
    // A new harness with a JPEG codec state and an image maker that keeps CPU images: the
    // decoded images are kept for the binding.
    void Fresh() {
        harness = std::make_unique<LoadHarness>();
        // Without this codec state, the JPEG tags log an error and decode nothing, as
        // MissingDecoderStatesAreReportedAndTheIdsStillRegistered shows.
        harness->core->AssignState(State_JpegCodec, Own(new GmvJpegCodecState(Own(GmvJpegSystem::Create()).Get())).Get());
        // With this maker, images are left as deferred records for the binding. The last test
        // installs a maker that makes resources during the load, and there the handle is no longer
        // an index.
        harness->core->AssignState(State_ImageMaker, Own(new GmvImageMaker(true)).Get());
    }
    void TearDown() override {
        // The harness is released before the base teardown, so everything the load made is gone by
        // then.
        harness.reset();
        LoadTest::TearDown();
    }
    // The ShowFrame appended here closes the first frame after the given tags. The default FWS
    // signature gives an uncompressed file.
    GmvMovieLoadData* Load(std::vector<swf::Tag> tags, swf::Signature sig = swf::Signature::FWS) {
        tags.push_back(swf::ShowFrameTag());
        return harness->Load(Build(MovieOf(sig, std::move(tags))));
    }
    // The record the binding makes the id's resource from, or null.
    const GmvResourceToBind* RecordOf(uint32_t id) {
        GmvMovieLoadData* d = harness->definition->GetLoadData();
        GmvResourceHandle handle;
        // A handle that is not an index already holds a made resource, so there is no waiting
        // record to return.
        if (!d->GetResourceHandle(&handle, id) || !handle.IsIndex()) return nullptr;
        // The records form a singly linked list through Next, and the first one with the handle's
        // bind index is the match.
        for (const GmvResourceToBind* r = d->GetFirstResourceToBind(); r; r = r->Next)
            if (r->BindIndex == handle.GetBindIndex()) return r;
        return nullptr;
    }
    // The decoded image the binding will make the id's resource from; null when the id has
    // no record or its image is null.
    GImage* ImageOf(uint32_t id) {
        const GmvResourceToBind* r = RecordOf(id);
        if (!r) return nullptr;
        // Any record found for these tags is expected to come from the deferred image creator; a
        // mismatch fails the test but still returns the data.
        EXPECT_EQ(r->Creator, &GmvDeferredImageCreator::Instance());
        return static_cast<GImage*>(r->Data);
    }
    // True whenever the id got a handle, even when decoding failed and ImageOf is null. The tests
    // for broken data rely on this difference.
    bool Registered(uint32_t id) {
        GmvResourceHandle handle;
        return harness->definition->GetLoadData()->GetResourceHandle(&handle, id);
    }
    std::unique_ptr<LoadHarness> harness;
};

// Copies one pixel's bytes. Rows are Pitch bytes apart and pixels are BytesPerPixelOf(Format)
// apart, so in a 3-byte format pixel (2, 1) starts at Pitch + 6.
std::vector<uint8_t> Pixel(const GImage& image, uint32_t x, uint32_t y) {
    const uint32_t bytes = GImageBase::BytesPerPixelOf(image.Format);
    // The offsets are computed in size_t, so a large pitch times a row number does not overflow
    // 32-bit arithmetic.
    const uint8_t* p = image.pData + size_t(y) * image.Pitch + size_t(x) * bytes;
    return std::vector<uint8_t>(p, p + bytes);
}

// ---- Lossless bitmaps ---------------------------------------------------------------------

TEST_F(ImageTags, LosslessBitmapsOfEachFormatAndTag) {
    // One lossless bitmap, the image format it should decode to, and its expected pixels.
    struct Case {
        const char* what;
        swf::LosslessBitmap bitmap;
        GImageBase::ImageFormat format;
        std::vector<std::vector<uint8_t>> pixels;  // row by row, left to right
    };
    // Every case uses id 5. Version 1 cases expect a 3-channel format and version 2 cases a
    // 4-channel one, and the format byte selects colour-mapped (3), 15-bit (4) or 32-bit (5) data,
    // as the case names say.
    auto bitmap = [](int version, uint8_t format, uint16_t w, uint16_t h) {
        swf::LosslessBitmap b;
        b.id = 5;
        b.version = version;
        b.format = format;
        b.width = w;
        b.height = h;
        return b;
    };
    std::vector<Case> cases;
    {
        Case c{"colour-mapped RGB, an index beyond the table", bitmap(1, 3, 3, 1), GImageBase::Format_Rgb24, {}};
        c.bitmap.palette = {{10, 20, 30, 255}, {40, 50, 60, 255}};
        // Index 9 lies past the two-entry palette, and that pixel decodes to black.
        c.bitmap.indices = {1, 0, 9};
        c.pixels = {{40, 50, 60}, {10, 20, 30}, {0, 0, 0}};
        cases.push_back(c);
    }
    {
        Case c{"colour-mapped RGBA", bitmap(2, 3, 2, 1), GImageBase::Format_Rgba32, {}};
        c.bitmap.palette = {{255, 0, 0, 255}};
        c.bitmap.indices = {0, 0};
        c.pixels = {{255, 0, 0, 255}, {255, 0, 0, 255}};
        cases.push_back(c);
    }
    {
        Case c{"15-bit RGB", bitmap(1, 4, 3, 1), GImageBase::Format_Rgb24, {}};
        c.bitmap.pixels = {{255, 255, 255, 255}, {255, 0, 0, 255}, {0, 0, 8, 255}};  // 0x7FFF, 0x7C00, 0x0001
        // Each 5-bit channel is shifted left by 3 with nothing filled in below: 31 gives 0xF8 and
        // a blue of 1 gives 8.
        c.pixels = {{0xF8, 0xF8, 0xF8}, {0xF8, 0, 0}, {0, 0, 8}};
        cases.push_back(c);
    }
    {
        Case c{"15-bit RGBA", bitmap(2, 4, 1, 2), GImageBase::Format_Rgba32, {}};
        c.bitmap.pixels = {{0, 255, 0, 255}, {0, 0, 255, 255}};
        c.pixels = {{0, 0xF8, 0, 255}, {0, 0, 0xF8, 255}};
        cases.push_back(c);
    }
    {
        Case c{"32-bit RGB", bitmap(1, 5, 2, 1), GImageBase::Format_Rgb24, {}};
        c.bitmap.pixels = {{1, 2, 3, 255}, {4, 5, 6, 255}};
        c.pixels = {{1, 2, 3}, {4, 5, 6}};
        cases.push_back(c);
    }
    {
        // Premultiplied colours stored as A, R, G, B: alpha is divided out; a transparent
        // pixel beside an opaque red one turns red.
        Case c{"32-bit RGBA, alpha divided out", bitmap(2, 5, 1, 1), GImageBase::Format_Rgba32, {}};
        c.bitmap.pixels = {{64, 32, 0, 128}};
        // The expected values follow colour × 255 / alpha, truncated: 64 × 255 / 128 = 127.5 gives
        // 127, and 32 × 255 / 128 = 63.75 gives 63.
        c.pixels = {{127, 63, 0, 128}};
        cases.push_back(c);
    }
    {
        // A transparent pixel among transparent ones keeps its colour; one beside an opaque
        // red pixel turns red.
        Case c{"32-bit RGBA, transparent pixels", bitmap(2, 5, 4, 1), GImageBase::Format_Rgba32, {}};
        c.bitmap.pixels = {{7, 8, 9, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {255, 0, 0, 255}};
        // Pixel 2 has opaque red pixel 3 beside it, so it takes 255, 0, 0 and keeps alpha 0. Pixel
        // 1 sits between two transparent pixels and stays 0, 0, 0.
        c.pixels = {{7, 8, 9, 0}, {0, 0, 0, 0}, {255, 0, 0, 0}, {255, 0, 0, 255}};
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        // Each case gets a new harness, so id 5 from the previous case is not already defined.
        Fresh();
        Load({swf::DefineBitsLossless(c.bitmap)});
        GImage* image = ImageOf(5);
        ASSERT_TRUE(image) << c.what << "\n" << harness->log->All();
        EXPECT_EQ(image->Format, c.format) << c.what;
        // Expected pixels run row by row: in the 1 × 2 case, index 1 is (0, 1).
        for (uint32_t i = 0; i < c.pixels.size(); ++i)
            EXPECT_EQ(Pixel(*image, i % image->Width, i / image->Width), c.pixels[i]) << c.what << " pixel " << i;
    }
}

TEST_F(ImageTags, BrokenOrShortZlibDataLeavesTheIdWithoutAnImage) {
    swf::LosslessBitmap b;
    b.id = 3;
    b.format = 5;
    b.width = 64;
    b.height = 64;
    // A 64 × 64 block of one colour gives a deflated body long enough that byte 9 lies inside the
    // stream.
    b.pixels.assign(64 * 64, swf::Rgba{1, 2, 3, 255});
    swf::Tag broken = swf::DefineBitsLossless(b);
    broken.body[9] ^= 0xFF;  // inside the deflated stream
    swf::Tag cut = swf::DefineBitsLossless(b);
    // Cut to 12 bytes, this copy's deflated data ends early. Its first byte, the low byte of the
    // id, is changed so it registers under id 4.
    cut.body.resize(12);
    cut.body[0] = 4;  // a second id
    Load({broken, cut});
    // Both ids get handles but no images. The log names the inflate wrapper and the tag, and the
    // load still ends Loaded, so a bad image does not fail the movie.
    EXPECT_TRUE(Registered(3));
    EXPECT_FALSE(ImageOf(3));
    EXPECT_TRUE(Registered(4));
    EXPECT_FALSE(ImageOf(4));
    EXPECT_TRUE(harness->log->Has(16, "Gmv_InflateWrapper")) << harness->log->All();
    EXPECT_TRUE(harness->log->Has(16, "tag 20 at offset")) << harness->log->All();
    EXPECT_EQ(harness->State(), GmvMovieLoadData::Load_Loaded);
}

// ---- JPEG images --------------------------------------------------------------------------

swf::RgbImage Solid(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    // rgb holds w × h triplets, row by row.
    swf::RgbImage image{w, h, {}};
    for (int i = 0; i < w * h; ++i) image.rgb.insert(image.rgb.end(), {r, g, b});
    return image;
}

// Within JPEG's error of a flat colour.
void ExpectNear(const std::vector<uint8_t>& got, std::initializer_list<int> want, const char* what) {
    // The ASSERT only returns from this helper; the calling test goes on.
    ASSERT_GE(got.size(), want.size()) << what;
    size_t i = 0;
    for (int w : want) {
        // Each channel may differ from the flat colour by at most 3, which allows for JPEG's lossy
        // encoding.
        EXPECT_LE(std::abs(int(got[i]) - w), 3) << what << " channel " << i;
        ++i;
    }
}

TEST_F(ImageTags, JpegImagesWithSharedTablesTheirOwnTablesAndAlpha) {
    std::string error;
    std::vector<uint8_t> whole, tables, data;
    // A 16 × 8 red image with its own tables, used by the JPEG2 and JPEG3 tags.
    ASSERT_TRUE(swf::EncodeJpeg(Solid(16, 8, 200, 40, 40), 90, whole, error)) << error;
    // An 8 × 8 green image encoded as separate tables and data, for the DefineBits tags that need
    // the shared tables.
    ASSERT_TRUE(swf::EncodeJpegSplit(Solid(8, 8, 40, 200, 40), 90, tables, data, error)) << error;
    // One alpha byte per pixel of the 16 × 8 image, all opaque except pixel (0, 0).
    std::vector<uint8_t> alpha(16 * 8, 255);
    alpha[0] = 0;
    // JpegTables comes before both DefineBits tags that need its tables.
    Load({swf::JpegTables(tables), swf::DefineBits(1, data), swf::DefineBits(2, data), swf::DefineBitsJpeg2(3, whole),
          swf::DefineBitsJpeg3(4, whole, alpha)});
    struct Case {
        uint32_t id;
        uint32_t width;
        GImageBase::ImageFormat format;
        std::initializer_list<int> colour;
    };
    const Case cases[] = {
        {1, 8, GImageBase::Format_Rgb24, {40, 200, 40}},
        {2, 8, GImageBase::Format_Rgb24, {40, 200, 40}},  // the tables serve every DefineBits
        {3, 16, GImageBase::Format_Rgb24, {200, 40, 40}},
        {4, 16, GImageBase::Format_Rgba32, {200, 40, 40, 255}},
    };
    for (const Case& c : cases) {
        GImage* image = ImageOf(c.id);
        ASSERT_TRUE(image) << c.id << "\n" << harness->log->All();
        EXPECT_EQ(image->Width, c.width) << c.id;
        EXPECT_EQ(image->Format, c.format) << c.id;
        // Pixel (3, 3) lies away from the transparent corner.
        ExpectNear(Pixel(*image, 3, 3), c.colour, "a pixel inside");
    }
    // The JPEG3 image is image 3 with alpha: opaque pixels keep their colour, and the
    // transparent corner takes the colour of its block weighted by alpha (its three opaque
    // neighbours and itself, over 3 × 255).
    const GImage& plain = *ImageOf(3);
    const GImage& withAlpha = *ImageOf(4);
    // An opaque pixel of the JPEG3 image equals image 3's pixel with alpha 255 added.
    EXPECT_EQ(Pixel(withAlpha, 5, 5), (std::vector<uint8_t>{Pixel(plain, 5, 5)[0], Pixel(plain, 5, 5)[1],
                                                            Pixel(plain, 5, 5)[2], 255}));
    const std::vector<uint8_t> corner = Pixel(withAlpha, 0, 0);
    EXPECT_EQ(corner[3], 0);
    for (int c = 0; c < 3; ++c) {
        const int sum = Pixel(plain, 0, 0)[c] + Pixel(plain, 1, 0)[c] + Pixel(plain, 0, 1)[c] + Pixel(plain, 1, 1)[c];
        // For example, if all four red values were 200, then 800 × 256 / 765 = 267, which is
        // capped at 255; green values of 40 would give 160 × 256 / 765 = 53.
        EXPECT_EQ(corner[c], std::min(255, sum * 256 / 765)) << "channel " << c;
    }
    EXPECT_EQ(harness->State(), GmvMovieLoadData::Load_Loaded);
}

// With no JpegTables tag in the file, the DefineBits data is a complete JPEG and decodes on its
// own.
TEST_F(ImageTags, DefineBitsWithoutTablesReadsAWholeJpeg) {
    std::string error;
    std::vector<uint8_t> whole;
    ASSERT_TRUE(swf::EncodeJpeg(Solid(4, 4, 10, 10, 250), 90, whole, error)) << error;
    Load({swf::DefineBits(7, whole)});
    GImage* image = ImageOf(7);
    ASSERT_TRUE(image) << harness->log->All();
    ExpectNear(Pixel(*image, 1, 1), {10, 10, 250}, "DefineBits");
}

TEST_F(ImageTags, AJpegCutShortEndsAtItsTagAndTheNextTagStillLoads) {
    std::string error;
    std::vector<uint8_t> whole;
    ASSERT_TRUE(swf::EncodeJpeg(Solid(8, 8, 250, 250, 10), 90, whole, error)) << error;
    // Only the first two thirds of the encoded JPEG are kept.
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() * 2 / 3));
    Load({swf::DefineBitsJpeg2(1, cut), swf::DefineBitsJpeg2(2, whole)});
    // The cut image still registers its id, and the whole image that follows decodes normally.
    EXPECT_TRUE(Registered(1));
    GImage* second = ImageOf(2);
    ASSERT_TRUE(second) << harness->log->All();
    ExpectNear(Pixel(*second, 4, 4), {250, 250, 10}, "the next image");
    EXPECT_EQ(harness->State(), GmvMovieLoadData::Load_Loaded);
}

TEST_F(ImageTags, AnAlphaOffsetPastTheTagGivesNoImage) {
    std::string error;
    std::vector<uint8_t> whole;
    ASSERT_TRUE(swf::EncodeJpeg(Solid(4, 4, 1, 2, 3), 90, whole, error)) << error;
    // The last argument places the alpha data 500 bytes past the JPEG, beyond the end of the tag.
    Load({swf::DefineBitsJpeg3(9, whole, std::vector<uint8_t>(16, 255), uint32_t(whole.size() + 500))});
    EXPECT_TRUE(Registered(9));
    EXPECT_FALSE(ImageOf(9));
    // Besides the logged message, the id gets a handle but no image.
    EXPECT_TRUE(harness->log->Has(16, "the alpha data of image 9 lies past the end of tag 35")) << harness->log->All();
}

TEST_F(ImageTags, MissingDecoderStatesAreReportedAndTheIdsStillRegistered) {
    std::string error;
    std::vector<uint8_t> whole;
    ASSERT_TRUE(swf::EncodeJpeg(Solid(4, 4, 1, 2, 3), 90, whole, error)) << error;
    swf::LosslessBitmap b;
    b.id = 4;
    b.width = b.height = 1;
    b.pixels = {{1, 2, 3, 255}};
    struct Case {
        const char* what;
        uint32_t missing;  // the state type left out
        swf::Tag tag;
        uint32_t id;
        const char* message;
    };
    const Case cases[] = {
        {"DefineBits", State_JpegCodec, swf::DefineBits(1, whole), 1,
         "Error: Jpeg System is not installed - can't load jpeg image data\n"},
        {"DefineBitsJPEG2", State_JpegCodec, swf::DefineBitsJpeg2(2, whole), 2,
         "Error: Jpeg system is not installed - can't load jpeg image data\n"},
        {"DefineBitsJPEG3", State_JpegCodec, swf::DefineBitsJpeg3(3, whole, {1, 1, 1, 1}), 3,
         "Error: Jpeg System is not installed - can't load jpeg image data\n"},
        {"DefineBitsJPEG3", State_Zlib, swf::DefineBitsJpeg3(3, whole, {1, 1, 1, 1}), 3,
         "Error: GmvZlibState is not set - can't load zipped image data\n"},
        {"DefineBitsLossless", State_Zlib, swf::DefineBitsLossless(b), 4,
         "Error: GmvZlibState is not set - can't load zipped image data\n"},
    };
    for (const Case& c : cases) {
        // Each case gets its own harness, without the states Fresh assigns. The codec state is
        // added back in every case except those that test its absence.
        auto h = std::make_unique<LoadHarness>();
        if (c.missing != State_JpegCodec)
            h->core->AssignState(State_JpegCodec, Own(new GmvJpegCodecState(Own(GmvJpegSystem::Create()).Get())).Get());
        // Assigning null leaves the harness without a zlib state for the image tags.
        if (c.missing == State_Zlib) h->core->AssignState(State_Zlib, nullptr);
        // An uncompressed file: without a zlib state only the images need one.
        h->Load(Build(MovieOf(swf::Signature::FWS, {c.tag, swf::ShowFrameTag()})));
        // Each case's exact message must appear under the same log kind, 16, that the other tests
        // check.
        EXPECT_TRUE(h->log->Has(16, c.message)) << c.what << "\n" << h->log->All();
        GmvResourceHandle handle;
        // The id gets a handle even though nothing was decoded, and the load still ends Loaded.
        EXPECT_TRUE(h->definition->GetLoadData()->GetResourceHandle(&handle, c.id)) << c.what;
        EXPECT_EQ(h->State(), GmvMovieLoadData::Load_Loaded) << c.what;
    }
}

// ---- Image files and regions of the player's format --------------------------------------

TEST_F(ImageTags, ExternalImagesAreRecordedUnderTheirIdsWithTheirUse) {
    // The player's format (GFX signature) is needed for these tags, and they register under ids
    // derived from the raw ones in the tags.
    Load({swf::DefineExternalImage(7, 11, 64, 32, "exported", "images/a.png"),
          swf::DefineExternalImage2(0x12345, 10, 8, 8, "", "b.jpg"), swf::DefineExternalImage2(0xA1234, 13, 8, 8, "", "c.tga"),
          swf::DefineExternalImage2(0x60010, 13, 4, 4, "", "glyphs.tga"),
          swf::DefineExternalGradientImage(3, 14, 256, "grad.dds")},
         swf::Signature::GFX);
    struct Case {
        uint32_t id;
        uint32_t format;
        uint16_t width, height;
        uint32_t use;
        const char* file;
        const char* exportName;
    };
    const Case cases[] = {
        {7, 11, 64, 32, 1, "images/a.png", "exported"},
        {0x12345, 10, 8, 8, 1, "b.jpg", ""},
        {0x81234, 13, 8, 8, 1, "c.tga", ""},  // the id keeps bits 0 to 16 and 19
        {0x00010, 13, 4, 4, 3, "glyphs.tga", ""},  // type bits 6: a font texture
        {0x50003, 14, 256, 256, 1, "grad.dds", ""},
    };
    for (const Case& c : cases) {
        const GmvResourceToBind* r = RecordOf(c.id);
        ASSERT_TRUE(r) << std::hex << c.id;
        EXPECT_EQ(r->Creator, &GmvExternalImageCreator::Instance());
        const auto* info = static_cast<const GmvImageFileInfo*>(r->Data);
        EXPECT_EQ(info->Format, c.format) << std::hex << c.id;
        EXPECT_EQ(info->TargetWidth, c.width) << std::hex << c.id;
        EXPECT_EQ(info->TargetHeight, c.height) << std::hex << c.id;
        EXPECT_EQ(info->ImageUse, c.use) << std::hex << c.id;
        EXPECT_STREQ(info->FileName.ToCStr(), c.file) << std::hex << c.id;
        EXPECT_STREQ(info->ExportName.ToCStr(), c.exportName) << std::hex << c.id;
        // Every record found here must carry a non-null exporter record.
        EXPECT_TRUE(info->Exporter) << "a player-format file carries its exporter record";
    }
    // Only the masked id is registered, not the raw one from the tag.
    EXPECT_FALSE(Registered(0xA1234));
}

TEST_F(ImageTags, AnImageRegionNamesItsImageInTheRegionRange) {
    Load({swf::ImageRegion(20, 5, 1, 2, 30, 40)}, swf::Signature::GFX);
    const GmvResourceToBind* r = RecordOf(20);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Creator, &GmvSubImageCreator::Instance());
    const auto* region = static_cast<const GmvImageRegion*>(r->Data);
    // The region's image id 5 is recorded as 0x90005.
    EXPECT_EQ(region->ImageId, 0x90005u);
    EXPECT_EQ(region->Region.left, 1);
    EXPECT_EQ(region->Region.top, 2);
    EXPECT_EQ(region->Region.right, 30);
    EXPECT_EQ(region->Region.bottom, 40);
}

TEST_F(ImageTags, ShortExternalImageTagsAreReadNoFurther) {
    swf::Tag shortName = swf::DefineExternalImage(7, 11, 64, 32, "exported", "images/a.png");
    shortName.body.resize(12);  // the export name's length says more than is there
    // A region tag with only three bytes of body.
    Load({shortName, swf::RawTag(swf::code::ImageRegion, {1, 0, 2})}, swf::Signature::GFX);
    // Neither short tag leaves a record. Both are logged with their tag codes, and the load still
    // ends Loaded.
    EXPECT_FALSE(RecordOf(7));
    EXPECT_FALSE(RecordOf(1));
    EXPECT_TRUE(harness->log->Has(16, "tag 1001 at offset")) << harness->log->All();
    EXPECT_TRUE(harness->log->Has(16, "tag 1008 at offset")) << harness->log->All();
    EXPECT_EQ(harness->State(), GmvMovieLoadData::Load_Loaded);
}

// ---- Images made while the file loads ------------------------------------------------------

// Makes holders of the images it is given, while loading.
class HoldingMaker : public GmvImageMaker {
public:
    // Counts each call and wraps the record's image in a holder right away, so the id gets a made
    // resource instead of a waiting record.
    GImageTextureHolder* Make(const GmvImageMakeRecord& record) override {
        ++made;
        return new GImageHolder(record.Image, false);
    }
    int made = 0;
};

TEST_F(ImageTags, AMakerThatMakesImagesWhileLoadingRegistersThemAtOnceButNotInsideSprites) {
    auto maker = Own(new HoldingMaker);
    // Replaces the maker that Fresh assigned, before anything is loaded.
    harness->core->AssignState(State_ImageMaker, maker.Get());
    swf::LosslessBitmap b;
    b.id = 4;
    b.width = 2;
    b.height = 1;
    b.pixels = {{1, 2, 3, 255}, {4, 5, 6, 255}};
    swf::LosslessBitmap inner = b;
    inner.id = 6;
    // The same bitmap appears again as id 6, this time inside sprite 9.
    Load({swf::DefineBitsLossless(b), swf::DefineSprite(9, {swf::DefineBitsLossless(inner), swf::ShowFrameTag()})});
    GmvResourceHandle handle;
    ASSERT_TRUE(harness->definition->GetLoadData()->GetResourceHandle(&handle, 4));
    // A non-index handle means the resource was made during the load.
    ASSERT_FALSE(handle.IsIndex());
    auto* resource = static_cast<GmvBitmapResource*>(handle.GetResource());
    ASSERT_TRUE(resource);
    EXPECT_EQ(resource->GetResourceTypeCode(), 0x101u);
    EXPECT_EQ(resource->GetHolder()->GetWidth(), 2u);
    // Pixel (1, 0) of the held image is the second pixel of the bitmap.
    EXPECT_EQ(Pixel(*static_cast<GImageHolder*>(resource->GetHolder())->GetImage(), 1, 0), (std::vector<uint8_t>{4, 5, 6}));
    // The bitmap inside the sprite gets no handle at all, and the maker was called once, for id 4.
    EXPECT_FALSE(Registered(6));
    EXPECT_EQ(maker->made, 1);
}

}  // namespace
