/*
 * Tests that decode image files into pixels, build textures from files held in memory, save a
 * surface as a JPEG, build effects from text descriptions, and check the matrix and vector
 * helpers. The fixtures helpers write PNG, TGA, BMP and DDS bytes from known pixels. These bytes
 * go to DecodeImage, GetImageInfoFromFileInMemory or CreateTextureFromFileInMemoryEx on a
 * RecordingDeviceFixture, and the results are compared with the source pixels through ReadRegion
 * or Argb. PngClaiming and JpegClaiming rewrite the size in a valid file's header, so the parsers
 * can be tested against sizes the data does not hold.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>

#include "imagefixtures/ImageFixtures.h"
#include "platform/fs/File.h"
#include "platform/render/D3DXEffect.h"
#include "platform/render/D3DXMath.h"
#include "platform/render/D3DXTexture.h"
#include "platform/render/RenderTestDevice.h"

using namespace plat::d3d;
namespace dx = plat::d3dx;

namespace {

// Reads the four bytes at (x, y) as one native 32-bit value, so the surface must hold 4 bytes per
// texel. With a pitch of 64, (3, 2) reads bytes 140 to 143. memcpy avoids a misaligned uint32_t
// read.
uint32_t Argb(const Surface* s, uint32_t x, uint32_t y) {
    uint32_t v;
    std::memcpy(&v, s->Bits() + size_t(y) * s->Pitch() + x * 4, 4);
    return v;
}

// Every level of a DXT texture made from one flat colour per level decodes to that colour.
TEST(TextureFromFile, DdsBlockFormatsKeepTheirLevels) {
    RecordingDeviceFixture f;
    for (Format format : {FMT_DXT1, FMT_DXT3, FMT_DXT5}) {
        // Each level's colour is set by its index alone. Level 0 sets byte 0, level 1 sets byte 1
        // and levels 2 to 4 set byte 2, so a level read back from the wrong position shows the
        // wrong byte.
        const auto levelColour = [](uint32_t l, uint32_t, uint32_t, uint8_t* p) {
            p[0] = uint8_t(l == 0 ? 255 : 0);
            p[1] = uint8_t(l == 1 ? 255 : 0);
            p[2] = uint8_t(l >= 2 ? 255 : 0);
            p[3] = 255;
        };
        // Five levels of 16 x 16 means sizes 16, 8, 4, 2 and 1.
        const auto payload = fixtures::MakeLevels(format, 16, 16, 5, levelColour);
        const auto file = fixtures::MakeDds(format, 16, 16, 5, payload);
        Texture* t = nullptr;
        dx::ImageInfo info{};
        // DEFAULT sizes and level count and FMT_UNKNOWN take every one of these from the file.
        // info receives the file's own description.
        ASSERT_EQ(dx::CreateTextureFromFileInMemoryEx(f.device, file.data(), file.size(), dx::DEFAULT, dx::DEFAULT,
                                                      dx::DEFAULT, 0, FMT_UNKNOWN, POOL_MANAGED, dx::DEFAULT,
                                                      dx::DEFAULT, 0, &info, nullptr, &t),
                  OK)
            << FormatName(format);
        EXPECT_EQ(info.Format, format);
        EXPECT_EQ(info.MipLevels, 5u);
        EXPECT_EQ(info.ImageFileFormat, dx::IFF_DDS);
        ASSERT_EQ(t->GetLevelCount(), 5u);
        SurfaceDesc desc{};
        t->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Format, format);
        // The file's bytes were copied as they are.
        EXPECT_EQ(std::memcmp(t->Level(0)->Bits(), payload.data(), 16 * 16 / 16 * FormatUnitBytes(format)), 0);
        RgbaImage level1;
        // Level 1 is 8 x 8. At pixel (3, 3), byte 1 at 255 and byte 0 at 0 show level 1's colour,
        // not level 0's.
        ASSERT_TRUE(ReadRegion(format, t->Level(1)->Bits(), t->Level(1)->Pitch(), 8, 8, Rect{0, 0, 8, 8}, &level1));
        EXPECT_EQ(level1.Row(3)[3 * 4 + 1], 255);
        EXPECT_EQ(level1.Row(3)[3 * 4 + 0], 0);
        t->Release();
    }
}

TEST(TextureFromFile, CompressesUncompressedImagesIntoDxtTextures) {
    RecordingDeviceFixture f;
    RgbaImage flat;
    // Every pixel is (0, 0, 255, 255) in byte order, so a lossy DXT5 encoding can still reproduce
    // it exactly.
    flat.Resize(8, 8);
    for (size_t i = 0; i < flat.pixels.size(); i += 4) {
        flat.pixels[i] = 0;
        flat.pixels[i + 1] = 0;
        flat.pixels[i + 2] = 255;
        flat.pixels[i + 3] = 255;
    }
    const auto png = fixtures::MakePng(flat);
    Texture* t = nullptr;
    // One level, a forced FMT_DXT5 and no filtering make the loader compress the decoded PNG
    // itself.
    ASSERT_EQ(dx::CreateTextureFromFileInMemoryEx(f.device, png.data(), png.size(), dx::DEFAULT, dx::DEFAULT, 1, 0,
                                                  FMT_DXT5, POOL_MANAGED, dx::FILTER_NONE, dx::FILTER_NONE, 0,
                                                  nullptr, nullptr, &t),
              OK);
    RgbaImage back;
    ASSERT_TRUE(ReadRegion(FMT_DXT5, t->Level(0)->Bits(), t->Level(0)->Pitch(), 8, 8, Rect{0, 0, 8, 8}, &back));
    EXPECT_EQ(back.Row(5)[5 * 4 + 2], 255);
    EXPECT_EQ(back.Row(5)[5 * 4 + 0], 0);
    t->Release();
}

TEST(TextureFromFile, NonPowerOfTwoImagesAreScaledUpThroughTheGeneralPath) {
    RecordingDeviceFixture f;
    // 300 x 200 is not a power of two in either direction.
    const auto png = fixtures::MakePng(fixtures::Gradient(300, 200));
    Texture* t = nullptr;
    dx::ImageInfo info{};
    ASSERT_EQ(dx::CreateTextureFromFileInMemoryEx(f.device, png.data(), png.size(), dx::DEFAULT, dx::DEFAULT,
                                                  dx::DEFAULT, 0, FMT_UNKNOWN, POOL_DEFAULT, dx::DEFAULT, dx::DEFAULT,
                                                  0, &info, nullptr, &t),
              OK);
    EXPECT_EQ(info.Width, 300u);
    EXPECT_EQ(info.Height, 200u);
    SurfaceDesc desc{};
    t->GetLevelDesc(0, &desc);
    // Each side rounds up to the next power of two: 300 to 512 and 200 to 256. info still reports
    // the file's 300 x 200.
    EXPECT_EQ(desc.Width, 512u);
    EXPECT_EQ(desc.Height, 256u);
    EXPECT_EQ(desc.Pool, POOL_DEFAULT);
    // A full chain from 512 down to 1 holds log2(512) + 1 = 10 levels.
    EXPECT_EQ(t->GetLevelCount(), 10u);
    // Level 9 is 1 x 1; its top byte is the A of ARGB.
    EXPECT_EQ(Argb(t->Level(9), 0, 0) >> 24, 0xFFu) << "every level was filled";
    t->Release();
}

TEST(ImageFiles, PngTgaAndBmpDecodeToTheirPixels) {
    const RgbaImage picture = fixtures::Gradient(5, 3);
    struct Case { const char* name; std::vector<uint8_t> file; dx::ImageFileFormat kind; };
    // All three cases encode the same 5 x 3 gradient in lossless formats, so the decoded pixels
    // must equal it byte for byte.
    const Case kCases[] = {
        {"png", fixtures::MakePng(picture), dx::IFF_PNG},
        {"tga", fixtures::MakeTga32(picture), dx::IFF_TGA},
        {"bmp", fixtures::MakeBmp24(picture), dx::IFF_BMP},
    };
    for (const Case& c : kCases) {
        dx::DecodedImage image;
        ASSERT_EQ(dx::DecodeImage(c.file.data(), c.file.size(), &image), OK) << c.name;
        EXPECT_EQ(image.info.ImageFileFormat, c.kind);
        ASSERT_EQ(image.image.width, 5u);
        ASSERT_EQ(image.image.height, 3u);
        EXPECT_EQ(image.image.pixels, picture.pixels) << c.name;
    }
}

TEST(ImageFiles, JpegDecodesToKnownColours) {
    RgbaImage picture;
    // Four flat 8 x 8 quadrants. Each probe below lies well inside one quadrant, away from the
    // edges where the lossy coding blurs colours together.
    picture.Resize(16, 16);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            uint8_t* p = picture.Row(y) + x * 4;
            p[0] = x < 8 ? 200 : 20;
            p[1] = 100;
            p[2] = y < 8 ? 50 : 150;
            p[3] = 255;
        }
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(dx::EncodeJpeg(picture, 100, &jpeg));
    dx::DecodedImage image;
    ASSERT_EQ(dx::DecodeImage(jpeg.data(), jpeg.size(), &image), OK);
    // The decoded JPEG reports no alpha channel.
    EXPECT_EQ(image.info.Format, FMT_X8R8G8B8);
    const uint32_t probes[][2] = {{2, 2}, {13, 2}, {2, 13}, {13, 13}};
    for (const auto& pr : probes)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(image.image.Row(pr[1])[pr[0] * 4 + c], picture.Row(pr[1])[pr[0] * 4 + c], 6)
                << pr[0] << "," << pr[1] << " channel " << c;
}

TEST(ImageFiles, DdsTooShortForItsLevelsIsRefused) {
    const auto payload = fixtures::MakeLevels(FMT_DXT1, 16, 16, 5, [](uint32_t, uint32_t, uint32_t, uint8_t* p) {
        p[0] = p[1] = p[2] = p[3] = 255;
    });
    auto file = fixtures::MakeDds(FMT_DXT1, 16, 16, 5, payload);
    dx::ImageInfo info{};
    // The intact file passes header inspection. Dropping its last byte leaves the last level
    // short, and the header check alone then refuses it.
    EXPECT_EQ(dx::GetImageInfoFromFileInMemory(file.data(), file.size(), &info), OK);
    file.pop_back();
    EXPECT_EQ(dx::GetImageInfoFromFileInMemory(file.data(), file.size(), &info), dx::ERR_INVALIDDATA);
    // A header that claims a larger image than the file holds.
    auto liar = fixtures::MakeDds(FMT_DXT1, 1024, 1024, 1, payload);
    dx::DecodedImage image;
    EXPECT_EQ(dx::DecodeImage(liar.data(), liar.size(), &image), dx::ERR_INVALIDDATA);
}

// A big-endian u32 written at `at`.
void PutU32BE(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(v >> (24 - 8 * i));
}

// The PNG with its header's size replaced (and the header's checksum with it).
std::vector<uint8_t> PngClaiming(std::vector<uint8_t> png, uint32_t width, uint32_t height) {
    // Signature (8), IHDR length and type (8), then width and height.
    PutU32BE(png, 16, width);
    PutU32BE(png, 20, height);
    // The CRC covers bytes 12 to 28, the 4-byte chunk type and the 13 bytes of IHDR data, and is
    // stored right after them at 29. Without this the forged size would fail the checksum instead
    // of the size check.
    PutU32BE(png, 29, uint32_t(crc32(0, png.data() + 12, 17)));
    return png;
}

// The offset just past the marker segment `marker` (0xFF, marker, big-endian length).
size_t JpegSegmentEnd(const std::vector<uint8_t>& jpeg, uint8_t marker) {
    // The scan starts at 2, past the leading marker. The stored length counts itself but not the
    // two marker bytes, so the end is i + 2 + length. For 0xDA this is where the entropy-coded
    // scan data begins. A result of 0 means no such marker.
    for (size_t i = 2; i + 4 <= jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == marker) return i + 2 + (size_t(jpeg[i + 2]) << 8 | jpeg[i + 3]);
    return 0;
}

// The JPEG with its frame header's size replaced.
std::vector<uint8_t> JpegClaiming(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height) {
    // In the 0xFFC0 segment the bytes after the marker are a 2-byte length and a 1-byte precision,
    // so height sits at i + 5 and width at i + 7, both big-endian. Only the first such segment
    // changes; a file without one comes back unchanged.
    for (size_t i = 2; i + 9 <= jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = uint8_t(height >> 8);
            jpeg[i + 6] = uint8_t(height);
            jpeg[i + 7] = uint8_t(width >> 8);
            jpeg[i + 8] = uint8_t(width);
            break;
        }
    return jpeg;
}

// A header that announces more pixels than the compressed data present can give is refused
// before the image is allocated; data that ends before the image does is not made up.
TEST(ImageFiles, HeadersThatAnnounceMoreThanTheirDataAreRefused) {
    const RgbaImage picture = fixtures::Gradient(64, 64);
    const std::vector<uint8_t> png = fixtures::MakePng(picture);
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(dx::EncodeJpeg(picture, 90, &jpeg));
    const size_t scanStart = JpegSegmentEnd(jpeg, 0xDA);
    ASSERT_GT(scanStart, 0u);
    // scanCut keeps only 16 bytes of scan data. scanEmpty ends with the end marker (FF D9) right
    // after the scan header.
    std::vector<uint8_t> scanCut(jpeg.begin(), jpeg.begin() + scanStart + 16);
    std::vector<uint8_t> scanEmpty(jpeg.begin(), jpeg.begin() + scanStart);
    scanEmpty.push_back(0xFF);
    scanEmpty.push_back(0xD9);
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        Result info;  // of the header alone
    };
    // The forged PNG sizes are already refused from the header. A JPEG header by itself passes,
    // because its mismatch with the data shows only when the scan is decoded.
    const Case kCases[] = {
        {"png of 8192 x 8192 with the data of 64 x 64", PngClaiming(png, 8192, 8192), dx::ERR_INVALIDDATA},
        {"png of 2048 x 2048 with the data of 64 x 64", PngClaiming(png, 2048, 2048), dx::ERR_INVALIDDATA},
        {"jpeg of 8192 x 8192 with the data of 64 x 64", JpegClaiming(jpeg, 8192, 8192), OK},
        {"jpeg cut 16 bytes into its scan", scanCut, OK},
        {"jpeg whose scan ends at once", scanEmpty, OK},
    };
    for (const Case& c : kCases) {
        dx::ImageInfo info{};
        EXPECT_EQ(dx::GetImageInfoFromFileInMemory(c.file.data(), c.file.size(), &info), c.info) << c.name;
        dx::DecodedImage image;
        EXPECT_EQ(dx::DecodeImage(c.file.data(), c.file.size(), &image), dx::ERR_INVALIDDATA) << c.name;
        // 8192 x 8192 x 4 bytes is 256 MiB, so an allocation trusting the header would break the
        // 64 MiB bound. The 2048 x 2048 case, at 16 MiB, is covered by the refusal alone.
        EXPECT_LE(image.image.pixels.capacity(), size_t(64) << 20) << c.name;
    }
    // The bound leaves room for the best compression there is: a flat picture.
    RgbaImage flat;
    // 1024 x 1024 x 4 = 4 MiB of one byte value compresses to a very small PNG. The size check
    // must still accept it.
    flat.Resize(1024, 1024);
    std::memset(flat.pixels.data(), 0x40, flat.pixels.size());
    const std::vector<uint8_t> flatPng = fixtures::MakePng(flat);
    dx::DecodedImage image;
    ASSERT_EQ(dx::DecodeImage(flatPng.data(), flatPng.size(), &image), OK) << flatPng.size() << " bytes";
    EXPECT_EQ(image.image.pixels, flat.pixels);
    std::vector<uint8_t> flatJpeg;
    ASSERT_TRUE(dx::EncodeJpeg(flat, 90, &flatJpeg));
    ASSERT_EQ(dx::DecodeImage(flatJpeg.data(), flatJpeg.size(), &image), OK);
    EXPECT_EQ(image.image.pixels.size(), flat.pixels.size());
    // Pixel (900, 700), byte 0, is compared against the fill value.
    EXPECT_NEAR(image.image.Row(700)[4 * 900], 0x40, 2);
}

// Truncated and bit-flipped files are refused or decoded, never read out of bounds.
TEST(ImageFiles, HostileInputNeverCrashes) {
    const RgbaImage picture = fixtures::Gradient(9, 7);
    std::vector<uint8_t> jpeg;
    dx::EncodeJpeg(picture, 80, &jpeg);
    const auto dxt = fixtures::MakeLevels(FMT_DXT5, 8, 8, 4, [](uint32_t l, uint32_t x, uint32_t, uint8_t* p) {
        p[0] = uint8_t(x * 30);
        p[1] = uint8_t(l * 60);
        p[2] = 7;
        p[3] = 128;
    });
    const std::vector<std::vector<uint8_t>> files = {
        fixtures::MakeDds(FMT_DXT5, 8, 8, 4, dxt),
        fixtures::MakeDds(FMT_A8R8G8B8, 9, 7, 1, fixtures::MakeLevels(FMT_A8R8G8B8, 9, 7, 1, [](auto...) {})),
        fixtures::MakeTga32(picture),
        fixtures::MakeBmp24(picture),
        fixtures::MakePng(picture),
        jpeg,
    };
    // A fixed seed makes every run flip the same bits, so a failure reproduces.
    std::mt19937 random(20260612);
    RecordingDeviceFixture f;
    for (const auto& original : files) {
        // The step is 1 + size / 97, so each file is tried at no more than 97 prefix lengths,
        // starting from the empty one.
        for (size_t cut = 0; cut < original.size(); cut += 1 + original.size() / 97) {
            dx::DecodedImage image;
            dx::DecodeImage(original.data(), cut, &image);
        }
        for (int round = 0; round < 300; ++round) {
            std::vector<uint8_t> bytes = original;
            const int flips = 1 + int(random() % 4);
            // Each round starts from the original file and flips 1 to 4 single bits at random
            // positions.
            for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8));
            dx::DecodedImage image;
            dx::DecodeImage(bytes.data(), bytes.size(), &image);
            // Every tenth round, 30 per file, also builds a texture from the damaged bytes. The
            // texture is released only when creation succeeds.
            if (round % 10 == 0) {
                Texture* t = nullptr;
                if (Succeeded(dx::CreateTextureFromFileInMemoryEx(f.device, bytes.data(), bytes.size(), dx::DEFAULT,
                                                                  dx::DEFAULT, dx::DEFAULT, 0, FMT_UNKNOWN,
                                                                  POOL_MANAGED, dx::DEFAULT, dx::DEFAULT, 0, nullptr,
                                                                  nullptr, &t)))
                    t->Release();
            }
        }
    }
}

TEST(Screenshots, SaveSurfaceWritesAJpegOfItsPixels) {
    // A 16 x 16 target, so (8, 8) lies inside a uniformly cleared area.
    RecordingDeviceFixture f(16, 16);
    Surface* back = nullptr;
    f.device->GetBackBuffer(0, 0, BACKBUFFER_TYPE_MONO, &back);
    f.device->Clear(0, nullptr, CLEAR_TARGET, 0xFF3080C0, 1.0f, 0);
    const std::u16string path = u"render_screenshot_test.jpg";
    ASSERT_EQ(dx::SaveSurfaceToFile(path, dx::IFF_JPG, back, nullptr, nullptr), OK);
    back->Release();
    plat::File file;
    ASSERT_TRUE(file.Open(path, "rb"));
    std::vector<uint8_t> bytes(size_t(file.Size()));
    file.Read(bytes.data(), 1, bytes.size());
    file.Close();
    dx::DecodedImage image;
    ASSERT_EQ(dx::DecodeImage(bytes.data(), bytes.size(), &image), OK);
    // The comparison expects the decoded bytes 0 to 2 to hold 0x30, 0x80 and 0xC0 from the
    // 0xFF3080C0 clear. A tolerance of 4 allows for JPEG loss.
    EXPECT_NEAR(image.image.Row(8)[8 * 4 + 0], 0x30, 4);
    EXPECT_NEAR(image.image.Row(8)[8 * 4 + 1], 0x80, 4);
    EXPECT_NEAR(image.image.Row(8)[8 * 4 + 2], 0xC0, 4);
    // Removes the same file named by path.
    std::remove("render_screenshot_test.jpg");
}

// Each line of a description declares up to 64 KiB of values it does not hold; together
// they may take no more than the largest effect file.
TEST(Effects, ADescriptionsParametersAreBoundedTogether) {
    RecordingDeviceFixture f;
    std::string text = "effect 1\n";
    // Each float4x4[1024] takes 64 * 1024 bytes = 64 KiB. 256 of them take 16 MiB = 16777216
    // bytes, exactly the limit, so this description is accepted.
    for (int i = 0; i < 256; ++i) text += "param float4x4 M" + std::to_string(i) + "[1024]\n";
    dx::Effect* e = nullptr;
    ASSERT_EQ(dx::CreateEffect(f.device, text.data(), uint32_t(text.size()), nullptr, nullptr, 0, nullptr, &e, nullptr),
              OK) << "16 MiB of parameters";
    e->Release();
    text += "param float Over\n";
    e = nullptr;
    std::string errors;
    EXPECT_EQ(dx::CreateEffect(f.device, text.data(), uint32_t(text.size()), nullptr, nullptr, 0, nullptr, &e, &errors),
              dx::ERR_INVALIDDATA);
    // A failed build leaves the output pointer null.
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(errors, "line 258: the parameters take more than 16777216 bytes");
}

TEST(Effects, DescriptionGivesParametersWithSemanticsAndRecordsCalls) {
    RecordingDeviceFixture f;
    const std::string text =
        "effect 1\n"
        "param float4x4 Mvp : ModelViewProjection\n"
        "param float4 Lights[4] : PointLightPos\n"
        "param texture Diffuse : DiffuseMap0\n"
        "param float Alpha\n"
        "technique Tech0\n"
        "pass P0\n"
        "pass P1\n";
    dx::Effect* e = nullptr;
    ASSERT_EQ(dx::CreateEffect(f.device, text.data(), uint32_t(text.size()), nullptr, nullptr, 0, nullptr, &e, nullptr),
              OK);
    dx::EffectDesc desc{};
    e->GetDesc(&desc);
    // Parameters are indexed in declaration order: 0 Mvp, 1 Lights, 2 Diffuse, 3 Alpha. Alpha
    // declares no semantic, so its Semantic is null.
    EXPECT_EQ(desc.Parameters, 4u);
    dx::ParameterDesc pd{};
    e->GetParameterDesc(e->GetParameter(nullptr, 1), &pd);
    EXPECT_STREQ(pd.Semantic, "PointLightPos");
    EXPECT_EQ(pd.Elements, 4u);
    e->GetParameterDesc(e->GetParameter(nullptr, 3), &pd);
    EXPECT_EQ(pd.Semantic, nullptr);
    // Clearing here makes the recorded calls start at SetTechnique. Refused calls are recorded
    // with "-> INVALIDCALL".
    f.backend->ClearCalls();
    dx::Matrix m;
    dx::MatrixIdentity(&m);
    EXPECT_EQ(e->SetTechnique("Tech0"), OK);
    uint32_t passes = 0;
    EXPECT_EQ(e->Begin(&passes, 0), OK);
    EXPECT_EQ(passes, 2u);
    EXPECT_EQ(e->BeginPass(1), OK);
    e->SetMatrix(e->GetParameter(nullptr, 0), &m);
    e->CommitChanges();
    e->EndPass();
    e->End();
    // End has closed the technique, so BeginPass is refused.
    EXPECT_EQ(e->BeginPass(0), ERR_INVALIDCALL) << "no pass outside Begin";
    EXPECT_EQ(e->SetTechnique("Missing"), ERR_INVALIDCALL);
    const std::string t = e->Tag();
    const std::vector<std::string> expected = {t + ".SetTechnique(Tech0)", t + ".Begin()", t + ".BeginPass(1)",
                                               t + ".SetMatrix(Mvp)", t + ".CommitChanges()", t + ".EndPass()",
                                               t + ".End()", t + ".BeginPass(0) -> INVALIDCALL",
                                               t + ".SetTechnique(Missing) -> INVALIDCALL"};
    EXPECT_EQ(f.backend->Calls(), expected);
    std::string errors;
    dx::Effect* none = nullptr;
    // Bytes that are not description text are refused, with a message in errors.
    const uint8_t compiled[] = {0x01, 0x09, 0xFF, 0xFE};
    EXPECT_EQ(dx::CreateEffect(f.device, compiled, 4, nullptr, nullptr, 0, nullptr, &none, &errors),
              dx::ERR_INVALIDDATA);
    EXPECT_FALSE(errors.empty());
    e->Release();
}

TEST(Maths, RowVectorsLeftHandedDepthZeroToOne) {
    dx::Matrix proj;
    // A 90 degree field of view, aspect 1, near 1 and far 100. After the divide by w, the near
    // plane's depth maps to 0 and the far plane's to 1.
    dx::MatrixPerspectiveFovLH(&proj, 3.14159265f / 2, 1.0f, 1.0f, 100.0f);
    const dx::Vector3 nearPoint{0, 0, 1}, farPoint{0, 0, 100};
    dx::Vector3 a, b;
    dx::Vec3TransformCoord(&a, &nearPoint, &proj);
    dx::Vec3TransformCoord(&b, &farPoint, &proj);
    EXPECT_NEAR(a.z, 0.0f, 1e-5f);
    EXPECT_NEAR(b.z, 1.0f, 1e-5f);
    dx::Matrix t, inv, id;
    dx::MatrixTranslation(&t, 1, 2, 3);
    const dx::Vector3 origin{0, 0, 0};
    dx::Vec3TransformCoord(&a, &origin, &t);
    // The origin moves to y = 2 only when row vectors meet a translation stored in the fourth row.
    EXPECT_FLOAT_EQ(a.y, 2.0f) << "translation sits in the fourth row";
    ASSERT_NE(dx::MatrixInverse(&inv, nullptr, &t), nullptr);
    // t times its inverse must give the identity.
    dx::MatrixMultiply(&id, &t, &inv);
    EXPECT_TRUE(dx::MatrixIsIdentity(&id));
    // Rotating by q1 then q2 equals the matrices multiplied in that order.
    const dx::Vector3 x{1, 0, 0}, y{0, 1, 0};
    dx::Quaternion q1, q2, q;
    dx::QuaternionRotationAxis(&q1, &x, 0.5f);
    dx::QuaternionRotationAxis(&q2, &y, 0.7f);
    dx::QuaternionMultiply(&q, &q1, &q2);
    dx::Matrix m1, m2, m12, mq;
    dx::MatrixRotationQuaternion(&m1, &q1);
    dx::MatrixRotationQuaternion(&m2, &q2);
    dx::MatrixMultiply(&m12, &m1, &m2);
    dx::MatrixRotationQuaternion(&mq, &q);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(mq.m[r][c], m12.m[r][c], 1e-5f);
    dx::Matrix rx;
    // An axis rotation of 0.5 about x must equal the matrix built from q1.
    dx::MatrixRotationAxis(&rx, &x, 0.5f);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(rx.m[r][c], m1.m[r][c], 1e-5f);
}

TEST(Maths, Vec3LerpIsTheStartPlusTheFractionOfTheDifference) {
    struct Case {
        dx::Vector3 a, b;
        float s;
    };
    // s at 1.5 and -0.5 extrapolate beyond the ends. In the fourth case x = -4 + 1.5 * 8 = 8.
    const Case cases[] = {
        {{1, 2, 3}, {5, -2, 3}, 0.0f}, {{1, 2, 3}, {5, -2, 3}, 1.0f},   {{1, 2, 3}, {5, -2, 3}, 0.25f},
        {{-4, 0, 8}, {4, 1, -8}, 1.5f}, {{0.1f, 0.2f, 0.3f}, {0.7f, 0.9f, 0.4f}, -0.5f},
    };
    for (const Case& c : cases) {
        dx::Vector3 got{9, 9, 9};
        EXPECT_EQ(dx::Vec3Lerp(&got, &c.a, &c.b, c.s), &got);
        EXPECT_FLOAT_EQ(got.x, c.a.x + c.s * (c.b.x - c.a.x)) << c.s;
        EXPECT_FLOAT_EQ(got.y, c.a.y + c.s * (c.b.y - c.a.y)) << c.s;
        EXPECT_FLOAT_EQ(got.z, c.a.z + c.s * (c.b.z - c.a.z)) << c.s;
    }
    dx::Vector3 same{1, 2, 3};
    // Here the output is also the first input: x = 1 + 0.5 * (5 - 1) = 3 and y = 2 + 0.5 * (-2 -
    // 2) = 0.
    dx::Vec3Lerp(&same, &same, &cases[0].b, 0.5f);
    EXPECT_FLOAT_EQ(same.x, 3.0f) << "the output may be an input";
    EXPECT_FLOAT_EQ(same.y, 0.0f);
}

}  // namespace
