/*
 * Tests in-memory DDS texture loading and QelD3DFunc's helpers on a recording device. The
 * fixture's Create forwards to QelCreateTextureFromFileInMemoryEx with defaults for everything but
 * the pool, level count and drop option. The tests then read back the recorded device calls, level
 * bits and result codes. Files whose levels can be copied directly, checked here with power-of-two
 * block-format files, make one CreateTexture per texture. The non-power-of-two file and the
 * one-level file asked for zero levels get sizes or level counts this code does not itself
 * produce. TearDown resets the two process-wide switches that some tests turn on.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "engine/render/CapturedLog.h"
#include "engine/render/QelD3DFunc.h"
#include "imagefixtures/ImageFixtures.h"
#include "platform/render/RenderTestDevice.h"

using namespace plat::d3d;
namespace dx = plat::d3dx;

namespace {

// One flat colour per level, different for each level.
void LevelColour(uint32_t level, uint32_t, uint32_t, uint8_t* p) {
    // Level 0 gives (0, 255, 0x33, 0xFF) and level 1 gives (40, 215, 0x33, 0xFF). The first two
    // bytes differ for every level a test uses.
    p[0] = uint8_t(40 * level);
    p[1] = uint8_t(255 - 40 * level);
    p[2] = 0x33;
    p[3] = 0xFF;
}

struct D3DFuncTest : ::testing::Test {
    RecordingDeviceFixture f;
    void TearDown() override {
        QelD3DFunc::SetWddm(false);
        QelD3DFunc::SetTextureQualitySwitches(false, false);
    }
    BaseTexture* Create(const std::vector<uint8_t>& file, Pool pool, uint32_t mips = dx::DEFAULT, bool drop = false,
                        dx::ImageInfo* info = nullptr, Result* result = nullptr) {
        BaseTexture* t = nullptr;
        const Result r = QelCreateTextureFromFileInMemoryEx(f.device, file.data(), uint32_t(file.size()), dx::DEFAULT,
                                                            dx::DEFAULT, mips, FMT_UNKNOWN, pool, dx::DEFAULT,
                                                            dx::DEFAULT, 0, info, &t, drop);
        // The result is reported even when no texture comes back, which is how refusals are
        // checked.
        if (result) *result = r;
        return t;
    }
};

TEST_F(D3DFuncTest, DdsBlockFormatsTakeTheFastPathLevelByLevel) {
    for (Format format : {FMT_DXT1, FMT_DXT3, FMT_DXT5}) {
        const auto payload = fixtures::MakeLevels(format, 16, 16, 5, LevelColour);
        const auto file = fixtures::MakeDds(format, 16, 16, 5, payload);
        f.backend->ClearCalls();
        dx::ImageInfo info{};
        auto* t = static_cast<Texture*>(Create(file, POOL_MANAGED, dx::DEFAULT, false, &info));
        ASSERT_NE(t, nullptr) << FormatName(format);
        EXPECT_EQ(info.MipLevels, 5u);
        // Exactly one CreateTexture, with the file's 5 levels, and one PreLoad show that the file
        // went through the fast path.
        EXPECT_EQ(f.backend->CallsMatching({"CreateTexture", "PreLoad"}),
                  (std::vector<std::string>{"CreateTexture(16, 16, 5, 0x00000000, " + FormatName(format) + ", 1) = " +
                                                t->Tag(),
                                            "PreLoad(" + t->Tag() + ")"}));
        // The payload packs the levels back to back. Each level's expected bytes therefore start
        // at the sum of the sizes of the levels above it.
        size_t offset = 0;
        for (uint32_t l = 0; l < 5; ++l) {
            Surface* s = t->Level(l);
            const size_t bytes = size_t(FormatLevelBytes(format, s->Width(), s->Height()));
            EXPECT_EQ(std::memcmp(s->Bits(), payload.data() + offset, bytes), 0) << FormatName(format) << " level " << l;
            offset += bytes;
        }
        t->Release();
    }
}

TEST_F(D3DFuncTest, LevelsAreCopiedRowByRowWhenPitchesDiffer) {
    // A 16-pixel ARGB row is 64 bytes, but each surface row is 256. A single block copy would
    // therefore put file rows in the wrong place, so every pixel is checked.
    f.system->SetPitchAlignment(256);
    const auto payload = fixtures::MakeLevels(FMT_A8R8G8B8, 16, 8, 4, [](uint32_t l, uint32_t x, uint32_t y, uint8_t* p) {
        p[0] = uint8_t(x * 15);
        p[1] = uint8_t(y * 30);
        p[2] = uint8_t(l * 60);
        p[3] = 0xFF;
    });
    const auto file = fixtures::MakeDds(FMT_A8R8G8B8, 16, 8, 4, payload);
    auto* t = static_cast<Texture*>(Create(file, POOL_MANAGED));
    ASSERT_NE(t, nullptr);
    for (uint32_t l = 0; l < 4; ++l) {
        Surface* s = t->Level(l);
        ASSERT_EQ(s->Pitch(), 256u);
        RgbaImage got;
        ASSERT_TRUE(ReadRegion(FMT_A8R8G8B8, s->Bits(), s->Pitch(), s->Width(), s->Height(),
                               Rect{0, 0, int32_t(s->Width()), int32_t(s->Height())}, &got));
        for (uint32_t y = 0; y < s->Height(); ++y)
            for (uint32_t x = 0; x < s->Width(); ++x) {
                ASSERT_EQ(got.Row(y)[x * 4], uint8_t(x * 15)) << l << " " << x << "," << y;
                ASSERT_EQ(got.Row(y)[x * 4 + 1], uint8_t(y * 30));
                ASSERT_EQ(got.Row(y)[x * 4 + 2], uint8_t(l * 60));
            }
    }
    t->Release();
}

TEST_F(D3DFuncTest, TruncatedOrLyingDdsFilesAreRefused) {
    const auto payload = fixtures::MakeLevels(FMT_DXT5, 16, 16, 5, LevelColour);
    auto truncated = fixtures::MakeDds(FMT_DXT5, 16, 16, 5, payload);
    // One byte short of the final level.
    truncated.pop_back();
    QelDdsImage image;
    EXPECT_FALSE(QelD3DFunc::ReadDds(truncated.data(), truncated.size(), &image));
    Result r = OK;
    EXPECT_EQ(Create(truncated, POOL_MANAGED, dx::DEFAULT, false, nullptr, &r), nullptr);
    EXPECT_EQ(r, dx::ERR_INVALIDDATA);
    // A header announcing 64x64 over the bytes of 16x16.
    const auto liar = fixtures::MakeDds(FMT_DXT5, 64, 64, 5, payload);
    EXPECT_FALSE(QelD3DFunc::ReadDds(liar.data(), liar.size(), &image));
    EXPECT_EQ(Create(liar, POOL_MANAGED, dx::DEFAULT, false, nullptr, &r), nullptr);
    EXPECT_EQ(r, dx::ERR_INVALIDDATA);
    // Each refused file must leave no texture behind.
    EXPECT_EQ(f.device->LiveResourceCount(), 2u) << "only the back buffer and depth buffer are left";
}

TEST_F(D3DFuncTest, NonPowerOfTwoDdsGoesThroughTheGeneralPath) {
    const auto payload = fixtures::MakeLevels(FMT_A8R8G8B8, 300, 200, 1, LevelColour);
    const auto file = fixtures::MakeDds(FMT_A8R8G8B8, 300, 200, 1, payload);
    // The file is 300x200 and four levels are asked for. The result is 512x256, the next powers of
    // two up.
    auto* t = static_cast<Texture*>(Create(file, POOL_MANAGED, 4));
    ASSERT_NE(t, nullptr);
    SurfaceDesc desc{};
    t->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 512u) << "the helper library scales mipmapped textures to powers of two";
    EXPECT_EQ(desc.Height, 256u);
    EXPECT_EQ(t->GetLevelCount(), 4u);
    t->Release();
}

TEST_F(D3DFuncTest, OneLevelAskedWithZeroLevelsGoesThroughTheGeneralPath) {
    const auto file = fixtures::MakeDds(FMT_DXT1, 16, 16, 1, fixtures::MakeLevels(FMT_DXT1, 16, 16, 1, LevelColour));
    // A level count of 0 asks for the full chain, and 16x16 down to 1x1 is 5 levels.
    auto* t = static_cast<Texture*>(Create(file, POOL_MANAGED, 0));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetLevelCount(), 5u) << "the helper library made the whole chain";
    t->Release();
}

TEST_F(D3DFuncTest, DefaultPoolStagesOnNewerDriversAndIsDynamicOtherwise) {
    const auto payload = fixtures::MakeLevels(FMT_DXT5, 256, 256, 9, LevelColour);
    const auto file = fixtures::MakeDds(FMT_DXT5, 256, 256, 9, payload);
    // With WDDM on, the default-pool texture is filled through a staging texture (last field 2)
    // and UpdateTexture. The 9-level file is created with 8 levels here.
    QelD3DFunc::SetWddm(true);
    f.backend->ClearCalls();
    BaseTexture* t = Create(file, POOL_DEFAULT);
    ASSERT_NE(t, nullptr);
    const auto calls = f.backend->CallsMatching({"CreateTexture", "UpdateTexture"});
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], "CreateTexture(256, 256, 8, 0x00000000, DXT5, 0) = " + t->Tag());
    EXPECT_NE(calls[1].find("CreateTexture(256, 256, 8, 0x00000000, DXT5, 2)"), std::string::npos);
    EXPECT_EQ(calls[2].rfind("UpdateTexture(", 0), 0u);
    // Three resources remain: the back buffer, the depth buffer and the texture.
    EXPECT_EQ(f.device->LiveResourceCount(), 3u) << "the staging texture is gone";
    t->Release();

    QelD3DFunc::SetWddm(false);
    f.backend->ClearCalls();
    // With WDDM off, one CreateTexture is made directly, with a different usage word and no
    // staging.
    t = Create(file, POOL_DEFAULT);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(f.backend->CallsMatching({"CreateTexture", "UpdateTexture"}),
              (std::vector<std::string>{"CreateTexture(256, 256, 8, 0x00000200, DXT5, 0) = " + t->Tag()}));
    t->Release();
}

TEST_F(D3DFuncTest, TheTopLevelIsDroppedOnlyWhenTheOptionAsks) {
    // Five levels: the smallest, 2x1, is not empty (with six it would be, and the file
    // would go to the helper library).
    const auto payload = fixtures::MakeLevels(FMT_DXT1, 32, 16, 5, LevelColour);
    const auto file = fixtures::MakeDds(FMT_DXT1, 32, 16, 5, payload);
    dx::ImageInfo info{};
    // Drop is asked, but the quality switch is still off, so all 5 levels stay.
    auto* t = static_cast<Texture*>(Create(file, POOL_MANAGED, dx::DEFAULT, true, &info));
    EXPECT_EQ(t->GetLevelCount(), 5u) << "the option is off";
    t->Release();
    QelD3DFunc::SetTextureQualitySwitches(false, true);
    t = static_cast<Texture*>(Create(file, POOL_MANAGED, dx::DEFAULT, true, &info));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetLevelCount(), 4u);
    EXPECT_EQ(t->Level(0)->Width(), 16u);
    EXPECT_EQ(info.Width, 16u);
    EXPECT_EQ(info.Height, 8u);
    EXPECT_EQ(info.MipLevels, 4u);
    // The new level 0 must hold the file's second level, which starts right after the 32x16 top
    // level's bytes.
    const size_t top = size_t(FormatLevelBytes(FMT_DXT1, 32, 16));
    EXPECT_EQ(std::memcmp(t->Level(0)->Bits(), payload.data() + top, size_t(FormatLevelBytes(FMT_DXT1, 16, 8))), 0);
    t->Release();
}

TEST_F(D3DFuncTest, FillTextureWritesOneColourEverywhere) {
    Texture* t = nullptr;
    ASSERT_EQ(QelD3DFunc::CreateTexture(f.device, 4, 4, 0, 0, FMT_A8R8G8B8, POOL_MANAGED, &t), OK);
    const float colour[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    EXPECT_EQ(QelD3DFunc::FillTexture(t, colour), OK);
    for (uint32_t l = 0; l < t->GetLevelCount(); ++l) {
        uint32_t v;
        std::memcpy(&v, t->Level(l)->Bits(), 4);
        // (1, 0.5, 0, 1) packs as A, R, G, B from the high byte down: 0.5 becomes 0x80, giving
        // 0xFFFF8000 on every level.
        EXPECT_EQ(v, 0xFFFF8000u) << l;
    }
    t->Release();
}

TEST(QelD3DFuncMemory, TiersAndLowMemory) {
    // Tier 1 from 1000 MiB up, tier 2 from 700 to 999 and tier 3 below 700. Low memory is below
    // 300.
    struct Case { uint32_t mib; int32_t tier; bool low; };
    const Case kCases[] = {{2000, 1, false}, {1000, 1, false}, {999, 2, false}, {700, 2, false},
                           {699, 3, false},  {300, 3, false},  {299, 3, true},  {0, 3, true}};
    for (const Case& c : kCases) {
        EXPECT_EQ(QelD3DFunc::MemoryTierOf(c.mib), c.tier) << c.mib;
        EXPECT_EQ(QelD3DFunc::IsLowMemoryOf(c.mib), c.low) << c.mib;
    }
    EXPECT_GT(QelD3DFunc::GetMemoryStatus(), 0u);
    EXPECT_FALSE(QelD3DFunc::IsVistaOrLater()) << "the platform answers as Windows XP";
}

TEST(QelD3DFuncBits, LowestSetBit) {
    // 0 gives 0. Otherwise the answer is the index of the lowest set bit, so 0x00FF00 gives 8.
    const uint32_t kCases[][2] = {{0, 0}, {1, 0}, {0xFF000000u, 24}, {0x00FF00, 8}, {0x80000000u, 31}};
    for (const auto& c : kCases) EXPECT_EQ(QelD3DFunc::LowestSetBit(c[0]), c[1]) << c[0];
}

TEST(QelD3DFuncDds, ReaderDescribesInterfaceImages) {
    const auto payload = fixtures::MakeLevels(FMT_A8R8G8B8, 4, 2, 1, LevelColour);
    const auto file = fixtures::MakeDds(FMT_A8R8G8B8, 4, 2, 1, payload);
    QelDdsImage image;
    ASSERT_TRUE(QelD3DFunc::ReadDds(file.data(), file.size(), &image));
    EXPECT_EQ(image.format, QelDdsImage::kRgba32);
    EXPECT_EQ(image.width, 4u);
    // 4 pixels of 4 bytes make a 16-byte pitch.
    EXPECT_EQ(image.pitch, 16u);
    EXPECT_EQ(image.alphaMask, 0xFF000000u);
    EXPECT_EQ(image.data, payload);
    // A 32-bit format without an alpha mask and an unknown four-character code are refused.
    const auto noAlpha = fixtures::MakeDds(FMT_X8R8G8B8, 4, 2, 1, payload);
    EXPECT_FALSE(QelD3DFunc::ReadDds(noAlpha.data(), noAlpha.size(), &image));
    const auto other = fixtures::MakeDds(Format(MakeFourCC('A', 'T', 'I', '2')), 4, 4, 1, payload);
    EXPECT_FALSE(QelD3DFunc::ReadDds(other.data(), other.size(), &image));
    // An 8x8 DXT3 image is 4 blocks of 16 bytes, 64 in all. 64 / 8 x 4 = 32.
    const auto dxt = fixtures::MakeDds(FMT_DXT3, 8, 8, 1, std::vector<uint8_t>(64, 0));
    ASSERT_TRUE(QelD3DFunc::ReadDds(dxt.data(), dxt.size(), &image));
    EXPECT_EQ(image.format, QelDdsImage::kDxt3);
    EXPECT_EQ(image.pitch, 32u) << "linear size / height x 4";
}

TEST_F(D3DFuncTest, HostileDdsFilesNeverCrash) {
    const auto payload = fixtures::MakeLevels(FMT_DXT5, 16, 8, 5, LevelColour);
    const auto original = fixtures::MakeDds(FMT_DXT5, 16, 8, 5, payload);
    std::mt19937 random(4105);
    // Tries every prefix in steps of 7 bytes, the empty one included. For the empty prefix, Create
    // gets the whole file instead.
    for (size_t cut = 0; cut <= original.size(); cut += 7) {
        std::vector<uint8_t> bytes(original.begin(), original.begin() + long(cut));
        QelDdsImage image;
        QelD3DFunc::ReadDds(bytes.data(), bytes.size(), &image);
        if (BaseTexture* t = Create(bytes.empty() ? original : bytes, POOL_MANAGED)) t->Release();
    }
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> bytes = original;
        // Flips three random bits within the first 128 bytes, the magic word and header, and
        // leaves the payload intact.
        for (int i = 0; i < 3; ++i) bytes[random() % 128] ^= uint8_t(1u << (random() % 8));
        QelDdsImage image;
        QelD3DFunc::ReadDds(bytes.data(), bytes.size(), &image);
        // Alternates pools, so both the managed and the default creation paths meet the damaged
        // headers.
        if (BaseTexture* t = Create(bytes, round % 2 ? POOL_MANAGED : POOL_DEFAULT)) t->Release();
    }
}

}  // namespace
