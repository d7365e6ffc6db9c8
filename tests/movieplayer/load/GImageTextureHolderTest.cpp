// Image holders and the image maker with a renderer over the recording device: when
// textures are made, when images go, and what the renderer's notices do to the holders.
#include "movieplayer/load/GImageTextureHolder.h"

#include "common/thread/QelThreadLock.h"
#include "movieplayer/load/GmvImageMaker.h"
#include "movieplayer/load/GmvRendererBinding.h"
#include "movieplayer/load/LoadTestSupport.h"
#include "movieplayer/render/GRendererD3DxImpl.h"
#include "platform/render/RenderTestDevice.h"

namespace {

using namespace loadtest;

// Each test gets a renderer bound to a recording device with a 64 × 32 windowed back buffer, plus
// a shared 4 × 2 RGBA image that holders are made from.
class Holders : public LoadTest {
protected:
    void SetUp() override {
        LoadTest::SetUp();
        device = std::make_unique<RecordingDeviceFixture>();
        renderer = Own(GRendererD3DxImpl::Create(&lock));
        plat::d3d::PresentParameters pp{};
        pp.BackBufferWidth = 64;
        pp.BackBufferHeight = 32;
        pp.BackBufferFormat = plat::d3d::FMT_X8R8G8B8;
        pp.Windowed = true;
        // Binding the video mode gives the renderer a device to make textures on. Without it,
        // GetTexture has nothing to create them with.
        ASSERT_TRUE(renderer->SetDependentVideoMode(device->device, &pp, 0, nullptr));
        image = Own(GImage_CreateImage(GImageBase::Format_Rgba32, 4, 2, nullptr));
    }
    void TearDown() override {
        // Teardown runs in the reverse order of creation, so the image and the renderer are
        // released before the device is destroyed.
        image.Clear();
        renderer.Clear();
        device.reset();
        LoadTest::TearDown();
    }
    // Builds a maker and a renderer binding just for this call and fills a make record from them.
    // The maker and binding references drop on return, so the returned holder is the only object
    // the caller keeps.
    GImageHolder* Make(bool keep, uint32_t renderFlags, bool onThread) {
        auto maker = Own(new GmvImageMaker(keep));
        auto binding = Own(new GmvRendererBinding(renderer.Get(), renderFlags));
        GmvImageMakeRecord r;
        r.Image = image.Get();
        r.RendererBinding = binding.Get();
        r.OnThread = onThread;
        return static_cast<GImageHolder*>(maker->Make(r));
    }

    QelThreadLock lock;
    std::unique_ptr<RecordingDeviceFixture> device;
    GCountedRef<GRendererD3DxImpl> renderer;
    GCountedRef<GImage> image;
};

TEST_F(Holders, TheMakerMakesTexturesNowLaterOrNeverAsItsByteAndTheRenderFlagsSay) {
    struct Case {
        const char* what;
        bool keep;
        uint32_t flags;
        bool onThread;
        bool textureNow, imageKept, dropsImage;
    };
    // Per the case names: keeping CPU images, or flag 0x10000, keeps the image and makes no
    // texture yet. A loader thread keeps the image but will drop it later. Flag 0x100000 on a
    // loader thread, or the render thread, makes the texture at once and keeps no image.
    const Case cases[] = {
        {"keeps CPU images", true, 0, false, false, true, false},
        {"the renderer keeps images", false, 0x10000, false, false, true, false},
        {"a loader thread", false, 0, true, false, true, true},
        {"a loader thread that may make textures", false, 0x100000, true, true, false, false},
        {"the render thread", false, 0, false, true, false, false},
    };
    for (const Case& c : cases) {
        GCountedRef<GImageHolder> h = Own(Make(c.keep, c.flags, c.onThread));
        ASSERT_TRUE(h) << c.what;
        EXPECT_EQ(h->PeekTexture() != nullptr, c.textureNow) << c.what;
        EXPECT_EQ(h->GetImage() != nullptr, c.imageKept) << c.what;
        EXPECT_EQ(h->DropsImage(), c.dropsImage) << c.what;
        // The size comes from the image even when the holder no longer keeps it.
        EXPECT_EQ(h->GetWidth(), 4u) << c.what;  // the image's size, with or without the image
        EXPECT_EQ(h->GetHeight(), 2u) << c.what;
    }
    // Without a renderer nothing can be shown.
    GmvImageMakeRecord r;
    r.Image = image.Get();
    // This record has no renderer binding, so Make returns null.
    EXPECT_FALSE(Own(GmvImageMaker(false).Make(r)));
}

TEST_F(Holders, OnALoaderThreadTheFirstRequestMakesTheTextureAndDropsTheImage) {
    GCountedRef<GImageHolder> h = Own(Make(false, 0, true));
    ASSERT_TRUE(h && h->GetImage());
    GRenderTexture* first = h->GetTexture(renderer.Get());
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->HasTexture());
    EXPECT_FALSE(h->GetImage());
    // A second request returns the same texture instead of making one again.
    EXPECT_EQ(h->GetTexture(renderer.Get()), first);
    EXPECT_EQ(h->GetWidth(), 4u);  // the size stays known
}

TEST_F(Holders, ATextureGivenToAHolderReplacesItsImageUnlessItIsTheSameTexture) {
    GCountedRef<GImageHolder> h = Own(new GImageHolder(image.Get(), false));
    GRenderTexture* own = h->GetTexture(renderer.Get());
    ASSERT_TRUE(own);
    // Giving the holder its own texture changes nothing, and the image stays.
    h->SetTexture(own);
    EXPECT_EQ(h->GetImage(), image.Get());
    EXPECT_EQ(h->PeekTexture(), own);

    GCountedRef<GRenderTexture> other = Own(renderer->NewTexture());
    // A different texture replaces the image, while the recorded 4 × 2 size remains.
    h->SetTexture(other.Get());
    EXPECT_FALSE(h->GetImage());
    EXPECT_EQ(h->GetWidth(), 4u);
    EXPECT_EQ(h->PeekTexture(), other.Get());
    EXPECT_EQ(h->GetTexture(renderer.Get()), other.Get());
}

TEST_F(Holders, LostContentsDropTheTextureOfAHolderWithoutAnImageAndARendererThatGoesDropsAll) {
    GCountedRef<GImageHolder> withImage = Own(new GImageHolder(image.Get(), false));
    GRenderTexture* kept = withImage->GetTexture(renderer.Get());
    GCountedRef<GImageHolder> textureOnly = Own(Make(false, 0, false));
    ASSERT_TRUE(kept && textureOnly && textureOnly->PeekTexture());

    // After the device loses its textures, the holder with an image keeps its texture object, but
    // the texture-only holder loses its texture for good.
    ASSERT_TRUE(renderer->DropVideoMode());  // the device's textures are lost (event 1)
    EXPECT_EQ(withImage->PeekTexture(), kept);
    EXPECT_FALSE(textureOnly->PeekTexture());
    EXPECT_FALSE(textureOnly->GetTexture(renderer.Get()));  // nothing to make it again from

    // FreeResources drops the texture even from a holder that still has its image.
    renderer->FreeResources();  // the renderer lets its textures go (event 2)
    EXPECT_FALSE(withImage->PeekTexture());
}

TEST_F(Holders, AnotherUsageDropsTheTextureForTheNextOne) {
    GCountedRef<GImageHolder> h = Own(new GImageHolder(image.Get(), false));
    ASSERT_TRUE(h->GetTexture(renderer.Get()));
    // Usage 1 leaves the texture in place, while 0 drops it. The next GetTexture then makes a
    // fresh texture from the kept image.
    h->SetTextureUsage(1);
    EXPECT_TRUE(h->PeekTexture());
    h->SetTextureUsage(0);
    EXPECT_FALSE(h->PeekTexture());
    EXPECT_EQ(h->GetTextureUsage(), 0u);
    EXPECT_TRUE(h->GetTexture(renderer.Get()));
}

}  // namespace
