/*
 * Tests CTextureRI's texture loads and its cache keyed by file name. Records that load the same
 * path share one device texture and one cache entry, whose count rises with each load and falls
 * with each release. The last release destroys both the texture and the cache map. Failed loads
 * report an error and cache nothing. Solid colours are made with mip levels, are never cached, and
 * work even without a device. Copies borrow the texture and release nothing. Image files are
 * written under one folder and deleted at TearDown.
 */
#include "vegetation/textures/CTextureRI.h"

#include <cstdio>
#include <fstream>
#include <string>

#include "imagefixtures/ImageFixtures.h"
#include "platform/fs/FileSystem.h"
#include "vegetation/render/RenderFixture.h"

namespace {

using namespace Dendra;
using namespace plat::d3d;

class TextureTest : public vegtest::RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        plat::CreateDirectories(u"vegetation_texture_tests\\");
    }
    void TearDown() override {
        // Some of these files were already deleted by the tests; std::remove just fails for those.
        for (const std::string& f : m_aWritten) std::remove(f.c_str());
        RenderTest::TearDown();
    }
    // A 4 x 2 image file on disk, where the data-file opener reads it without archives.
    std::string WriteImage(const char* name, const std::vector<uint8_t>& bytes) {
        const std::string path = std::string("vegetation_texture_tests/") + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        m_aWritten.push_back(path);
        return path;
    }
    static std::vector<uint8_t> Tga() {
        RgbaImage image;
        image.Resize(4, 2);
        // Each byte is i times 7 in uint8_t arithmetic, so the 32 channel bytes differ from one
        // another.
        for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = uint8_t(i * 7);
        return fixtures::MakeTga32(image);
    }
    std::vector<std::string> m_aWritten;
};

TEST_F(TextureTest, RecordsOfOneNameShareOneReadAndTheLastReleaseDestroysTheCache) {
    const std::string path = WriteImage("bark.tga", Tga());
    CTextureRI a, b;
    ASSERT_TRUE(a.Load(path.c_str()));
    // The file is gone: the second record can only come from the cache.
    std::remove(path.c_str());
    ASSERT_TRUE(b.Load(path.c_str()));
    EXPECT_EQ(a.Texture(), b.Texture());
    EXPECT_EQ(b.Filename(), path.c_str());
    ASSERT_NE(CTextureRI::Cache(), nullptr);
    auto it = CTextureRI::Cache()->find(CStrBuf256(path.c_str()));
    ASSERT_NE(it, CTextureRI::Cache()->end());
    EXPECT_EQ(it->second.m_nRefCount, 2);
    BaseTexture* shared = a.Texture();
    shared->AddRef();
    const uint32_t held = shared->Release();

    // The first release lowers the cache entry's count but keeps the device reference, because b
    // still uses the texture.
    EXPECT_TRUE(a.ReleaseTexture());
    EXPECT_EQ(a.Texture(), nullptr);
    EXPECT_EQ(shared->RefCount(), held);
    EXPECT_EQ(CTextureRI::Cache()->find(CStrBuf256(path.c_str()))->second.m_nRefCount, 1);
    // A second release of the same record releases nothing more.
    EXPECT_FALSE(a.ReleaseTexture());
    EXPECT_EQ(shared->RefCount(), held);

    const size_t live = Device()->LiveResourceCount();
    EXPECT_TRUE(b.ReleaseTexture());
    // The last release drops one live device resource and sets the cache pointer back to null.
    EXPECT_EQ(Device()->LiveResourceCount(), live - 1);
    EXPECT_EQ(CTextureRI::Cache(), nullptr);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(TextureTest, AReleaseKeepingTheCountClearsTheRecordsPointer) {
    const std::string path = WriteImage("leaf.tga", Tga());
    CTextureRI a, b;
    ASSERT_TRUE(a.Load(path.c_str()));
    ASSERT_TRUE(b.Load(path.c_str()));
    BaseTexture* shared = a.Texture();
    const uint32_t refs = shared->RefCount();
    // CacheRelease lowers the entry's count and clears the record's pointer without touching the
    // device reference.
    EXPECT_TRUE(CTextureRI::CacheRelease(path.c_str(), a));
    EXPECT_EQ(a.Texture(), nullptr);
    EXPECT_EQ(shared->RefCount(), refs);
    // Loading into the record again counts the entry up once more; b still draws with it.
    ASSERT_TRUE(a.Load(path.c_str()));
    EXPECT_EQ(CTextureRI::Cache()->find(CStrBuf256(path.c_str()))->second.m_nRefCount, 2);
    EXPECT_EQ(shared->RefCount(), refs);
}

TEST_F(TextureTest, NamesThatGiveNoTextureReportAndCacheNothing) {
    WriteImage("broken.tga", {1, 2, 3, 4, 5});
    const char* cases[] = {"", "vegetation_texture_tests/missing.tga", "vegetation_texture_tests/broken.tga"};
    for (const char* name : cases) {
        // Globals are reset for each case so that Errors() holds only that case's message.
        vegtest::ResetGlobals();
        CTextureRI record;
        EXPECT_FALSE(record.Load(name)) << name;
        EXPECT_FALSE(record.IsValid());
        EXPECT_EQ(record.Filename().Length(), 0u);
        EXPECT_EQ(Errors(), std::vector<std::string>{"Failed to load texture [" + std::string(name) + "]\n"});
        EXPECT_EQ(CTextureRI::Cache(), nullptr) << name;
    }
    // The undecodable file is tried again once it decodes.
    WriteImage("broken.tga", Tga());
    CTextureRI record;
    EXPECT_TRUE(record.Load("vegetation_texture_tests/broken.tga"));
}

TEST_F(TextureTest, ReleasingAKeyNotInTheCacheLeavesTheCache) {
    const std::string path = WriteImage("bark.tga", Tga());
    CTextureRI cached, stranger;
    // With no cache, CacheRelease returns false. Once a cache exists, an unknown key returns true
    // and leaves the existing entry at 1.
    EXPECT_FALSE(CTextureRI::CacheRelease("any", stranger));
    ASSERT_TRUE(cached.Load(path.c_str()));
    EXPECT_TRUE(CTextureRI::CacheRelease("vegetation_texture_tests/other.tga", stranger));
    EXPECT_EQ(CTextureRI::Cache()->count(), 1u);
    EXPECT_EQ(CTextureRI::Cache()->find(CStrBuf256(path.c_str()))->second.m_nRefCount, 1);
}

TEST_F(TextureTest, SolidColoursFillEveryLevelAndAreNamedByTheirColour) {
    CTextureRI record;
    EXPECT_TRUE(record.LoadColor(0x7F7FFFFF));
    // The name is "Color_" plus the colour in lowercase hex without zero padding, so 0 gives
    // "Color_0".
    EXPECT_EQ(record.Filename(), "Color_7f7fffff");
    auto* texture = static_cast<Texture*>(record.Texture());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetLevelCount(), 3u);
    for (uint32_t level = 0; level < 3; ++level) {
        SurfaceDesc desc{};
        ASSERT_EQ(texture->GetLevelDesc(level, &desc), OK);
        EXPECT_EQ(desc.Format, FMT_A8R8G8B8);
        EXPECT_EQ(desc.Pool, POOL_MANAGED);
        LockedRect rect{};
        ASSERT_EQ(texture->LockRect(level, &rect, nullptr, LOCK_READONLY), OK);
        // Only the first texel of each level is read.
        const uint32_t texel = *static_cast<const uint32_t*>(rect.pBits);
        texture->UnlockRect(level);
        EXPECT_EQ(texel, 0x7F7FFFFFu) << level;
    }
    // A colour is not cached: releasing it destroys it.
    EXPECT_EQ(CTextureRI::Cache(), nullptr);
    const size_t live = Device()->LiveResourceCount();
    EXPECT_TRUE(record.ReleaseTexture());
    EXPECT_EQ(Device()->LiveResourceCount(), live - 1);

    // Without a device there is no texture, and still no failure.
    Dendra::DX9::Remove();
    CTextureRI none;
    EXPECT_TRUE(none.LoadColor(0));
    EXPECT_FALSE(none.IsValid());
    EXPECT_EQ(none.Filename(), "Color_0");
}

TEST_F(TextureTest, ACopyBorrowsTheTextureAndReleasesNothing) {
    CTextureRI owner;
    ASSERT_TRUE(owner.LoadColor(0xFF00FF00));
    const uint32_t refs = owner.Texture()->RefCount();
    {
        CTextureRI copy(owner);
        EXPECT_EQ(copy.Texture(), owner.Texture());
        EXPECT_EQ(copy.Filename(), "Color_ff00ff00");
        // A copy has an empty cache key, so destroying it gives up no cache count and no device
        // reference.
        EXPECT_EQ(copy.CacheKey().Length(), 0u);
    }
    EXPECT_EQ(owner.Texture()->RefCount(), refs);
}

TEST_F(TextureTest, A9ExDeviceMakesColoursInTheDefaultPool) {
    Publish(true, true);
    CTextureRI record;
    ClearCalls();
    record.LoadColor(0xFFFFFFFF);
    // This publish changes the texture creation call, which is compared without the call's tag.
    EXPECT_EQ(UntaggedCalls({"CreateTexture"}),
              std::vector<std::string>{"CreateTexture(4, 4, 0, 0x00000200, A8R8G8B8, 0)"});
    EXPECT_TRUE(record.IsValid());
}

}  // namespace
