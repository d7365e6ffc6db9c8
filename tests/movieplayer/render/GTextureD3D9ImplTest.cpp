/*
 * Tests the Direct3D 9 texture class through the RendererTest fixture, which builds a device,
 * attaches a renderer and records the Direct3D calls made so tests can filter them by name. Each
 * test gets textures from the renderer and feeds them images, update rectangles or native
 * textures. It then checks the created formats, sizes and level counts, texel bytes, listener
 * events and live resource counts. Listener tests use Holder, which records events and refuses
 * reloads, and LeavingHolder, which removes listeners from inside an event. Device caps and format
 * support are set between MakeDevice and Attach.
 */
#include "movieplayer/render/GTextureD3D9Impl.h"

#include <cstdarg>
#include <filesystem>
#include <cstring>
#include <thread>

#include "common/log/QelLog.h"
#include "common/log/QelTraceHook.h"
#include "movieplayer/image/GImage.h"
#include "movieplayer/render/RenderTestSupport.h"
#include "platform/process/Process.h"

using namespace rendertest;

namespace {

// Listener that appends each event number in arrival order and counts how often it is asked to
// reload.
class Holder : public GTextureListener {
public:
    void OnTextureEvent(GRenderBackend*, int event) override { events.push_back(event); }
    // Returning false declines every reload, so AskListenersToReload on holders alone yields
    // false, and the count shows that each listener was asked once.
    bool ReloadTexture(GRenderBackend*) override {
        ++reloads;
        return false;
    }
    std::vector<int> events;
    int reloads = 0;
};

class TextureTest : public RendererTest {
protected:
    // The renderer hands out the base texture type; the cast lets tests reach D3D9 members such as
    // NativeTexture, IsPadded and D3DFormat.
    GTextureD3D9Impl* NewTexture() { return static_cast<GTextureD3D9Impl*>(renderer->NewTexture()); }
    // The Direct3D creation calls since the last clear.
    std::vector<std::string> Creations() const { return CallsMatching({"CreateTexture"}); }
};

// Sets every byte of the image's DataSize to value; the caller owns the returned image and must
// Release it.
GImage* Filled(GImageBase::ImageFormat format, uint32_t w, uint32_t h, uint8_t value) {
    GImage* image = GImage_CreateImage(format, w, h, nullptr);
    std::memset(image->pData, value, image->DataSize);
    return image;
}

// One row of the creation table: the image format and size, the device TextureCaps and usage bits,
// the exact CreateTexture call expected, and whether the picture sits padded in a larger texture
// with its coordinate scales.
struct InitCase {
    const char* what;
    GImageBase::ImageFormat format;
    uint32_t width, height;
    uint32_t textureCaps;
    uint32_t usage;
    std::string creation;
    bool padded;
    float uScale, vScale;
};

TEST_F(TextureTest, FormatsSizesAndLevelsOfNewTextures) {
    // Worked example: 1030 x 770 has sides that are not multiples of 4, so both round up to powers
    // of two, 2048 x 1024, and the U scale is 1030 / 2048, about 0.503, so coordinates cover only
    // the picture.
    const InitCase cases[] = {
        {"large RGBA to DXT5", GImageBase::Format_Rgba32, 1024, 768, 0, 0,
         "CreateTexture(1024, 768, 1, 0x00000000, DXT5, 1)", false, 1, 1},
        {"large RGBA, conditional sizes, usage 0", GImageBase::Format_Rgba32, 1024, 768, PTEXTURECAPS_NONPOW2CONDITIONAL,
         0, "CreateTexture(1024, 768, 1, 0x00000000, DXT5, 1)", false, 1, 1},
        {"large RGB to DXT1", GImageBase::Format_Rgb24, 1024, 768, 0, 0,
         "CreateTexture(1024, 768, 1, 0x00000000, DXT1, 1)", false, 1, 1},
        {"sides not a multiple of 4 become powers of two", GImageBase::Format_Rgba32, 1030, 770, 0, 0,
         "CreateTexture(2048, 1024, 1, 0x00000000, DXT5, 1)", true, 1030.0f / 2048, 770.0f / 1024},
        {"alpha on a power-of-two device: 7 levels counted, one less made", GImageBase::Format_Alpha8, 100, 50,
         PTEXTURECAPS_POW2, 0, "CreateTexture(128, 64, 6, 0x00000000, A8, 1)", true, 100.0f / 128, 50.0f / 64},
        {"usage bit 0 on a conditional device", GImageBase::Format_Rgba32, 100, 50, PTEXTURECAPS_NONPOW2CONDITIONAL, 1,
         "CreateTexture(128, 64, 1, 0x00000000, A8R8G8B8, 1)", true, 100.0f / 128, 50.0f / 64},
        {"RGB of the texture's size", GImageBase::Format_Rgb24, 4, 2, 0, 0,
         "CreateTexture(4, 2, 1, 0x00000000, A8R8G8B8, 1)", false, 1, 1},
        // Three levels counted (4 less one), but the image holds one.
        {"DXT image of one level", GImageBase::Format_Dxt5, 8, 8, PTEXTURECAPS_POW2, 0,
         "CreateTexture(8, 8, 1, 0x00000000, DXT5, 1)", false, 1, 1},
    };
    // Each case gets a fresh renderer and device, so caps written for one case cannot carry into
    // the next; the caps are set before Attach.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        renderer->Release();
        renderer = GRendererD3DxImpl::Create(&deviceLock);
        MakeDevice();
        DeviceCaps().TextureCaps = c.textureCaps;
        ASSERT_TRUE(Attach());
        GImage* image = Filled(c.format, c.width, c.height, 0x80);
        GTextureD3D9Impl* texture = NewTexture();
        Holder holder;
        texture->AddListener(&holder);
        ASSERT_TRUE(texture->InitTexture(image, c.usage));
        // The recorded call ends with the tag of the native texture it produced, so the comparison
        // also ties the call to this texture.
        EXPECT_EQ(Creations(), (std::vector<std::string>{c.creation + " = " + texture->NativeTexture()->Tag()}));
        EXPECT_EQ(texture->IsPadded(), c.padded);
        EXPECT_FLOAT_EQ(texture->UScale(), c.uScale);
        EXPECT_FLOAT_EQ(texture->VScale(), c.vScale);
        // A successful InitTexture sends exactly one event 0 to the listener.
        EXPECT_EQ(holder.events, (std::vector<int>{0}));
        EXPECT_TRUE(texture->IsLockable()) << "textures of the managed pool";
        texture->Release();
        image->Release();
    }
}

TEST_F(TextureTest, PaddingIsZeroAndRgbGetsFullAlpha) {
    MakeDevice();
    DeviceCaps().TextureCaps = PTEXTURECAPS_POW2;
    ASSERT_TRUE(Attach());
    GImage* alpha = Filled(GImageBase::Format_Alpha8, 100, 50, 0x80);
    GTextureD3D9Impl* texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(alpha, 0));
    const Surface* level0 = texture->NativeTexture()->Level(0);
    ASSERT_EQ(level0->Width(), 128u);
    // Samples the last picture row and column and the padding just past them: 0..99 by 0..49 keep
    // 0x80, while columns 100..127 and rows 50..63 must read 0, not leftover memory.
    for (uint32_t y : {0u, 49u, 50u, 63u})
        for (uint32_t x : {0u, 99u, 100u, 127u}) {
            const uint8_t expected = x < 100 && y < 50 ? 0x80 : 0;
            EXPECT_EQ(level0->Bits()[y * level0->Pitch() + x], expected) << x << "," << y;
        }
    // Each level averages 2 x 2 of the one above: level 1 at (49, 24) covers picture only,
    // at (50, 24) and (49, 25) padding only.
    const Surface* level1 = texture->NativeTexture()->Level(1);
    EXPECT_EQ(level1->Bits()[24 * level1->Pitch() + 49], 0x80);
    EXPECT_EQ(level1->Bits()[24 * level1->Pitch() + 50], 0);
    EXPECT_EQ(level1->Bits()[25 * level1->Pitch() + 49], 0);
    // Level 2 at (24, 12) averages level 1's (48..49, 24..25): two of four are picture.
    const Surface* level2 = texture->NativeTexture()->Level(2);
    // Two of the four averaged texels are 0x80 and two are 0: (0x80 + 0x80) / 4 = 0x40.
    EXPECT_EQ(level2->Bits()[12 * level2->Pitch() + 24], 0x40);
    texture->Release();
    alpha->Release();

    GImage* rgb = GImage_CreateImage(GImageBase::Format_Rgb24, 2, 2, nullptr);
    rgb->PutPixel(1, 0, 0x00332211);  // red 0x11, green 0x22, blue 0x33
    texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(rgb, 0));
    const Surface* s = texture->NativeTexture()->Level(0);
    // A8R8G8B8 texels are bytes blue, green, red, alpha.
    EXPECT_EQ(std::vector<uint8_t>(s->Bits() + 4, s->Bits() + 8), (std::vector<uint8_t>{0x33, 0x22, 0x11, 0xFF}));
    texture->Release();
    rgb->Release();
}

TEST_F(TextureTest, RefusedAlphaFormatsAreLoweredForThisAndLaterTextures) {
    MakeDevice();
    // Marking A8 unsupported before Attach makes texture creation fall back to another alpha
    // format.
    dev->system->SetFormatSupport(RTYPE_TEXTURE, 0, FMT_A8, false);
    ASSERT_TRUE(Attach());
    GImage* alpha = Filled(GImageBase::Format_Alpha8, 4, 4, 0x80);
    GTextureD3D9Impl* first = NewTexture();
    ASSERT_TRUE(first->InitTexture(alpha, 0));
    EXPECT_EQ(first->D3DFormat(), FMT_A8L8);
    // The fallback is stored on the renderer, so later alpha textures start from A8L8 instead of
    // trying A8 first.
    EXPECT_EQ(renderer->AlphaTextureFormat(), FMT_A8L8);
    // Clearing the recorded calls limits the count below to the second texture, where a single
    // CreateTexture shows no A8 attempt came first.
    ClearCalls();
    GTextureD3D9Impl* second = NewTexture();
    ASSERT_TRUE(second->InitTexture(alpha, 0));
    EXPECT_EQ(Creations().size(), 1u) << "A8 is not asked for again";
    EXPECT_EQ(second->D3DFormat(), FMT_A8L8);
    second->Release();
    first->Release();

    // A8L8 refused too: A4R4G4B4.
    renderer->DropVideoMode();
    MakeDevice();
    dev->system->SetFormatSupport(RTYPE_TEXTURE, 0, FMT_A8, false);
    dev->system->SetFormatSupport(RTYPE_TEXTURE, 0, FMT_A8L8, false);
    ASSERT_TRUE(Attach());
    GTextureD3D9Impl* third = NewTexture();
    ASSERT_TRUE(third->InitTexture(alpha, 0));
    EXPECT_EQ(third->D3DFormat(), FMT_A4R4G4B4);
    third->Release();
    alpha->Release();
}

TEST_F(TextureTest, NullImagesEmptyTheTexture) {
    ASSERT_TRUE(Attach());
    GTextureD3D9Impl* texture = NewTexture();
    Holder holder;
    texture->AddListener(&holder);
    GImage* image = Filled(GImageBase::Format_Rgba32, 4, 4, 1);
    ASSERT_TRUE(texture->InitTexture(image, 0));
    // A null image succeeds and empties the texture, and listeners get a second event 0.
    EXPECT_TRUE(texture->InitTexture(nullptr, 0));
    EXPECT_FALSE(texture->HasTexture());
    EXPECT_EQ(holder.events, (std::vector<int>{0, 0}));
    GImage palette(GImageBase::Format_Palette8, 4, 4);
    // A palette image is refused and InitTexture returns false.
    EXPECT_FALSE(texture->InitTexture(&palette, 0));
    texture->Release();
    image->Release();
    // Without a device nothing is made.
    GRendererD3DxImpl* detached = GRendererD3DxImpl::Create(&deviceLock);
    GRenderTexture* orphan = detached->NewTexture();
    EXPECT_FALSE(orphan->InitTexture(nullptr, 0));
    orphan->Release();
    detached->Release();
}

// Written by RecordTrace while it is installed as QelTraceHook: one count per trace, and only the
// last message kept, cut to 255 characters by the 256-byte buffer.
int traceCalls = 0;
std::string traceText;
int RecordTrace(const char* format, ...) {
    ++traceCalls;
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    traceText = buffer;
    return 0;
}

TEST_F(TextureTest, UpdatesOfDefaultPoolTexturesGoThroughScratchTiles) {
    // With staged textures the texture is made in the default pool, as checked below, and updates
    // are copied in through scratch tiles.
    ASSERT_TRUE(Attach(GRendererD3DxImpl::Config_CallerScenes | GRendererD3DxImpl::Config_StagedTextures));
    GImage* picture = GImage_CreateImage(GImageBase::Format_Rgba32, 600, 600, nullptr);
    GTextureD3D9Impl* texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(picture, 0));
    EXPECT_EQ(texture->NativeTexture()->GetPool(), POOL_DEFAULT);
    for (uint32_t y = 0; y < 600; ++y)
        for (uint32_t x = 0; x < 600; ++x) picture->PutPixel(x, y, 0xFF000000u | (y << 10) | x);
    traceCalls = 0;
    const QelTraceHookFn old = QelTraceHook;
    QelTraceHook = RecordTrace;
    ClearCalls();
    // A 600 x 600 update over 512-wide scratch tiles splits into 2 x 2 tiles, 512 + 88 each way,
    // hence four UpdateSurface calls.
    const GTextureUpdateRect whole{0, 0, 0, 0, 600, 600};
    texture->Update(0, 1, &whole, picture);
    // The old hook goes back right after Update, so only traces from this one call are counted.
    QelTraceHook = old;
    EXPECT_EQ(CallsMatching({"UpdateSurface"}).size(), 4u);
    EXPECT_EQ(traceCalls, 1);
    // rfind from position 0 succeeds only when the message begins with the prefix.
    EXPECT_EQ(traceText.rfind("(!)GTextureD3D9Impl::Update(", 0), 0u) << traceText;
    const Surface* level = texture->NativeTexture()->Level(0);
    // Points on both sides of the tile edge at 512 and at the far corner touch all four tiles:
    // (0,0) and (511,511) in the first, (512,0), (5,530) and (599,599) in the others.
    for (auto [x, y] : {std::pair{0u, 0u}, {511u, 511u}, {512u, 0u}, {599u, 599u}, {5u, 530u}}) {
        uint32_t texel;
        std::memcpy(&texel, level->Bits() + y * level->Pitch() + x * 4, 4);
        // PutPixel stored the value's bytes R = x, G, B = y bits; the texel holds them as is.
        uint32_t expected;
        std::memcpy(&expected, picture->pData + y * picture->Pitch + x * 4, 4);
        EXPECT_EQ(texel, expected) << x << "," << y;
    }
    // The scratch texture is made once.
    texture->Update(0, 1, &whole, picture);
    // The count spans both updates because ClearCalls ran before the first, so a single 512
    // creation shows the scratch texture was reused.
    EXPECT_EQ(CallsMatching({"CreateTexture(512"}).size(), 1u);
    texture->Release();
    picture->Release();
}

TEST_F(TextureTest, LockedUpdatesOfAlphaIntoWiderFormats) {
    MakeDevice();
    dev->system->SetFormatSupport(RTYPE_TEXTURE, 0, FMT_A8, false);
    ASSERT_TRUE(Attach());
    GImage* alpha = Filled(GImageBase::Format_Alpha8, 4, 4, 0);
    // One alpha value 0x90 at row 1, column 2 of the source.
    alpha->pData[1 * alpha->Pitch + 2] = 0x90;
    GTextureD3D9Impl* texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(alpha, 0));
    ASSERT_EQ(texture->D3DFormat(), FMT_A8L8);
    const GTextureUpdateRect r{1, 1, 2, 1, 3, 2};  // one pixel to (1, 1)
    texture->Update(0, 1, &r, alpha);
    const Surface* s = texture->NativeTexture()->Level(0);
    // A8L8 has two bytes per texel, so texel (1, 1) is bytes 2 and 3 of row 1; luminance is
    // written as 255 and the alpha byte takes the source 0x90.
    EXPECT_EQ(s->Bits()[1 * s->Pitch() + 2], 255) << "luminance";
    EXPECT_EQ(s->Bits()[1 * s->Pitch() + 3], 0x90) << "alpha";
    // A rectangle outside the image or the texture changes nothing and reads nothing.
    const GTextureUpdateRect outside{3, 3, 0, 0, 4, 4};
    texture->Update(0, 1, &outside, alpha);
    // The load from alpha data left luminance 0 there.
    EXPECT_EQ(s->Bits()[3 * s->Pitch() + 6], 0);
    texture->Release();
    alpha->Release();
}

TEST_F(TextureTest, AFailedStagingCopyReleasesBothTexturesAndLogs) {
    ASSERT_TRUE(Attach(GRendererD3DxImpl::Config_CallerScenes | GRendererD3DxImpl::Config_StagedTextures));
    // The count taken first lets the test show that both the texture and its staging copy were
    // released after the failure.
    const size_t before = dev->device->LiveResourceCount();
    std::string debug;
    // Debug output is gathered into a string; the earlier sink is put back before the assertions
    // on it.
    const plat::DebugSink old = plat::SetDebugOutputSink([&](std::string_view s) { debug += s; });
    std::filesystem::create_directories("log_tests/texture");
    QelLogHolder holder;
    holder.Create(u"texture.log", u"log_tests\\texture\\", true, false);
    // A log holder is made main log for the failure so the logging path runs; it is deleted and
    // unpublished before its directory is removed.
    PublishMainLogHolder(&holder);
    // The next UpdateTexture returns ERR_INVALIDCALL, failing the staging copy inside InitTexture.
    dev->backend->QueueCallResult("UpdateTexture", ERR_INVALIDCALL);
    GImage* image = Filled(GImageBase::Format_Rgba32, 4, 4, 7);
    GTextureD3D9Impl* texture = NewTexture();
    EXPECT_FALSE(texture->InitTexture(image, 0));
    EXPECT_FALSE(texture->HasTexture());
    EXPECT_EQ(dev->device->LiveResourceCount(), before);
    holder.Delete();
    PublishMainLogHolder(nullptr);
    plat::SetDebugOutputSink(old);
    std::error_code ec;
    std::filesystem::remove_all("log_tests/texture", ec);
    EXPECT_NE(debug.find("updatetexture failed"), std::string::npos) << debug;
    EXPECT_NE(debug.find("GTextureD3D9Impl::InitTexture"), std::string::npos);
    EXPECT_NE(debug.find("4747"), std::string::npos);
    texture->Release();
    image->Release();
}

TEST_F(TextureTest, ListenersGrowIntoAnArrayAndCollapseBack) {
    ASSERT_TRUE(Attach());
    GTextureD3D9Impl* texture = NewTexture();
    Holder a, b, c;
    texture->AddListener(&a);
    // One listener is stored directly; adding a second moves storage into an array.
    EXPECT_FALSE(texture->ListenersInArray());
    texture->AddListener(&b);
    texture->AddListener(&c);
    EXPECT_TRUE(texture->ListenersInArray());
    EXPECT_EQ(texture->ListenerCount(), 3u);
    texture->NotifyListeners(1);
    EXPECT_EQ(a.events, (std::vector<int>{1}));
    EXPECT_EQ(c.events, (std::vector<int>{1}));
    // Every Holder refuses, so the answer is false, and the reload total of 3 shows each was asked
    // once.
    EXPECT_FALSE(texture->AskListenersToReload());
    EXPECT_EQ(a.reloads + b.reloads + c.reloads, 3);
    texture->RemoveListener(&b);
    EXPECT_TRUE(texture->ListenersInArray());
    texture->RemoveListener(&a);
    EXPECT_FALSE(texture->ListenersInArray()) << "one left: stored directly";
    EXPECT_EQ(texture->ListenerCount(), 1u);
    texture->NotifyListeners(2);
    EXPECT_EQ(c.events, (std::vector<int>{1, 2}));
    EXPECT_EQ(a.events, (std::vector<int>{1}));
    // Removing the last listener leaves a count of 0, and two added afterwards put storage back
    // into array form for Release to free.
    texture->RemoveListener(&c);
    EXPECT_EQ(texture->ListenerCount(), 0u);
    texture->AddListener(&a);
    texture->AddListener(&b);
    texture->Release();  // frees the array
}

// A holder that takes itself, and maybe another listener, off the texture when told of an
// event, as image holders do on events 1 and 2.
class LeavingHolder : public Holder {
public:
    LeavingHolder(GTextureD3D9Impl* texture, GTextureListener* alsoRemove) : texture_(texture), also_(alsoRemove) {}
    // The event is recorded before the listener removes itself, so it is counted even though the
    // listener leaves at once.
    void OnTextureEvent(GRenderBackend* renderer, int event) override {
        Holder::OnTextureEvent(renderer, event);
        texture_->RemoveListener(this);
        if (also_) texture_->RemoveListener(also_);
    }

private:
    GTextureD3D9Impl* texture_;
    GTextureListener* also_;
};

TEST_F(TextureTest, ListenersThatLeaveDuringAnEventDoNotHideOrResurrectOthers) {
    ASSERT_TRUE(Attach());
    GTextureD3D9Impl* texture = NewTexture();
    // The first leaves with the third; the array collapses to the second while the event is
    // being told, and the third, taken off, hears nothing.
    Holder second, third;
    LeavingHolder first(texture, &third);
    texture->AddListener(&first);
    texture->AddListener(&second);
    texture->AddListener(&third);
    texture->NotifyListeners(1);
    EXPECT_EQ(first.events, (std::vector<int>{1}));
    EXPECT_EQ(second.events, (std::vector<int>{1}));
    EXPECT_TRUE(third.events.empty());
    // After the first and third leave, only the second remains and is stored directly again.
    EXPECT_FALSE(texture->ListenersInArray());
    EXPECT_EQ(texture->ListenerCount(), 1u);
    // Every listener leaving on the same event: each is told once.
    texture->RemoveListener(&second);
    LeavingHolder a(texture, nullptr), b(texture, nullptr), c(texture, nullptr);
    texture->AddListener(&a);
    texture->AddListener(&b);
    texture->AddListener(&c);
    // Each holder removes itself during the notification; each must still be told once, and none
    // is left afterwards.
    texture->NotifyListeners(2);
    for (const LeavingHolder* h : {&a, &b, &c}) EXPECT_EQ(h->events, (std::vector<int>{2}));
    EXPECT_EQ(texture->ListenerCount(), 0u);
    texture->Release();
}

TEST_F(TextureTest, LockableUpdatableAdoptedAndVideoTextures) {
    MakeDevice();
    DeviceCaps().PixelShader1xMaxValue = 8;
    ASSERT_TRUE(Attach());
    GTextureD3D9Impl* texture = NewTexture();
    ASSERT_TRUE(texture->CreateLockable(16, 8, GImageBase::Format_Alpha8, 1));
    GTexturePlane plane;
    // Locking level 1 gives one plane of 8 x 4, half of 16 x 8 on each side.
    ASSERT_EQ(texture->LockLevel(1, 1, &plane, 0), 1);
    EXPECT_EQ(plane.Width, 8u);
    EXPECT_EQ(plane.Height, 4u);
    EXPECT_NE(plane.pData, nullptr);
    EXPECT_TRUE(texture->UnlockLevel(1, 1, &plane, 0));
    // Lost, then made again by the lock.
    texture->ReleaseNative();
    ASSERT_EQ(texture->LockLevel(0, 1, &plane, 0), 1);
    texture->UnlockLevel(0, 1, &plane, 0);
    EXPECT_EQ(texture->D3DFormat(), FMT_A8);
    // CreateUpdatable replaces the alpha texture on the same object, and RGB becomes A8R8G8B8.
    ASSERT_TRUE(texture->CreateUpdatable(4, 4, GImageBase::Format_Rgb24, 0));
    EXPECT_EQ(texture->D3DFormat(), FMT_A8R8G8B8);
    // DXT1 is refused for an updatable texture.
    EXPECT_FALSE(texture->CreateUpdatable(4, 4, GImageBase::Format_Dxt1, 0));

    Texture* own = nullptr;
    // A texture made directly on the device in the managed pool, to be adopted below.
    ASSERT_EQ(dev->device->CreateTexture(32, 16, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &own, nullptr), OK);
    Holder holder;
    texture->AddListener(&holder);
    // After adoption the wrapper reports the native size and object, and listeners get event 0 as
    // they do after InitTexture.
    ASSERT_TRUE(texture->AdoptD3DTexture(own, true));
    EXPECT_EQ(texture->Width(), 32);
    EXPECT_EQ(texture->NativeTexture(), own);
    EXPECT_EQ(holder.events, (std::vector<int>{0}));
    // Drops the reference the test got from CreateTexture before releasing the wrapper.
    own->Release();
    texture->Release();

    GRenderTexture* video = renderer->NewVideoTexture();
    ASSERT_NE(video, nullptr);
    ASSERT_TRUE(video->CreateLockable(16, 8, 1, 0));
    // With a third argument of 1 the video texture has alpha and locks as four planes: planes 1
    // and 2 are half size (8 x 4) and plane 3 is the full 16 wide.
    EXPECT_EQ(video->VideoKind(), GRenderTexture::Kind_VideoWithAlpha);
    GTexturePlane planes[4];
    ASSERT_EQ(video->LockLevel(0, 1, planes, 0), 4);
    EXPECT_EQ(planes[1].Width, 8u);
    EXPECT_EQ(planes[2].Height, 4u);
    EXPECT_EQ(planes[3].Width, 16u);
    video->UnlockLevel(0, 1, planes, 0);
    ClearCalls();
    video->BindToStage(0, 1, 1, 0);
    // Binding makes four SetTexture calls, one for each of the four planes.
    EXPECT_EQ(CallsMatching({"SetTexture"}).size(), 4u);
    ASSERT_TRUE(video->CreateLockable(16, 8, 2, 0));
    // Made again with 2, the same video texture locks as three planes.
    EXPECT_EQ(video->LockLevel(0, 1, planes, 0), 3);
    video->UnlockLevel(0, 1, planes, 0);
    // A video texture refuses InitTexture.
    EXPECT_FALSE(video->InitTexture(nullptr, 0));
    video->Release();
}

TEST_F(TextureTest, TexturesDestroyedOnAnotherThreadAreReleasedByTheRenderThread) {
    ASSERT_TRUE(Attach());
    GImage* image = Filled(GImageBase::Format_Rgba32, 4, 4, 1);
    GTextureD3D9Impl* texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(image, 0));
    const size_t withTexture = dev->device->LiveResourceCount();
    // Releasing on another thread does not free the native texture; the live count stays the same
    // until the render thread's display pass.
    std::thread([texture] { texture->Release(); }).join();
    EXPECT_EQ(dev->device->LiveResourceCount(), withTexture) << "kept until the render thread lets it go";
    dev->device->BeginScene();
    renderer->StartDisplay(0, GmvViewFrame{}, 0, 1, 0, 1);
    renderer->FinishDisplay();
    // A display start and finish on this thread frees the held texture, lowering the count by one.
    EXPECT_EQ(dev->device->LiveResourceCount(), withTexture - 1);
    image->Release();
}

}  // namespace
