// The game's image loader: "img://" URLs found in the movie archives, help pictures by their
// page, the common icon for what is missing or undecodable, and URLs too short to name a file.
#include "engine/resource/QelGfxImageLoader.h"

#include <gtest/gtest.h>

#include "engine/resource/QelMVDGFile.h"
#include "engine/resource/ResourceTestSupport.h"
#include "imagefixtures/ImageFixtures.h"
#include "movieplayer/kernel/GSystem.h"
#include "movieplayer/load/GImageTextureHolder.h"

namespace {

using namespace rsc_test;

// Encodes a real PNG of the given size from a blank RGBA image, so a decoded size can be matched
// against its URL's expectation.
std::vector<uint8_t> Png(uint32_t width, uint32_t height) {
    plat::d3d::RgbaImage image;
    image.Resize(width, height);
    return fixtures::MakePng(image);
}

class GfxImageLoader : public ::testing::Test {
protected:
    GSystem kernel;
    fstest::TempDir dir;
    QelVDiskMgr disks;
    GCountedRef<QelGfxImageLoader> loader = GCountedRef<QelGfxImageLoader>::Adopt(new QelGfxImageLoader);

    // Icon.mvd holds a 4x2 icon, a 3x3 help picture and broken.png, whose bytes start like a PNG
    // but hold no image. withCommonIcon decides whether the 8x8 icon_common.png fallback exists at
    // all.
    void Mount(bool withCommonIcon) {
        std::vector<mvd::PackEntry> icons = {
            File(u"icon\\item\\sword.png", Png(4, 2)),
            File(u"help\\helpimage01.png", Png(3, 3)),
            File(u"icon\\broken.png", Bytes("\x89PNG not really")),
        };
        if (withCommonIcon) icons.push_back(File(u"icon\\icon_common.png", Png(8, 8)));
        ASSERT_TRUE(disks.AddVDisk(Archive(dir, "Icon.mvd", icons)));
        ASSERT_TRUE(disks.AddVDisk(Archive(dir, "FlashUI.mvd", {File(u"flashui\\x.swf", Bytes("x"))})));
        // The list is cleared first, so it holds exactly these two archives whatever an earlier
        // test registered.
        ClearMovieArchives();
        ASSERT_TRUE(RegisterMovieArchive("Icon.mvd"));
        ASSERT_TRUE(RegisterMovieArchive("FlashUI.mvd"));
    }
    void TearDown() override { ClearMovieArchives(); }
    // The picture's size, "none" without one.
    std::string Size(const char* url) {
        // Each holder is released once its size is read, so no case leaves a reference behind; the
        // kind check makes sure fallback results are still image holders.
        GImageTextureHolder* holder = loader->LoadImage(url);
        if (!holder) return "none";
        const std::string size = std::to_string(holder->GetWidth()) + "x" + std::to_string(holder->GetHeight());
        EXPECT_EQ(holder->GetKind(), uint32_t(GImageTextureHolder::Kind_Image)) << url;
        holder->Release();
        return size;
    }
};

TEST_F(GfxImageLoader, UrlsFindTheirPicturesOrTheCommonIcon) {
    Mount(true);
    struct Case {
        const char* url;
        const char* size;
    };
    const Case cases[] = {
        {"img://icon/item/sword.png", "4x2"},
        {"img://ICON\\Item\\Sword.PNG", "4x2"},
        {"img://help/helpimage01#second", "3x3"},
        {"img://help/helpimage01", "3x3"},
        {"img://icon/missing.png", "8x8"},
        {"img://icon/broken.png", "8x8"},
        {"img://x", "8x8"},
        {"img://", "none"},
        {"img:/", "none"},
        {"", "none"},
        {nullptr, "none"},
    };
    for (const Case& c : cases) EXPECT_EQ(Size(c.url), c.size) << (c.url ? c.url : "null");
}

// Without icon_common.png, the cases that fell back to 8x8 above now give no holder, while a file
// that exists still loads.
TEST_F(GfxImageLoader, WithoutTheCommonIconAMissingPictureGivesNone) {
    Mount(false);
    EXPECT_EQ(Size("img://icon/item/sword.png"), "4x2");
    EXPECT_EQ(Size("img://icon/missing.png"), "none");
    EXPECT_EQ(Size("img://icon/broken.png"), "none");
}

}  // namespace
