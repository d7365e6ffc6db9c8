// The movie's allocator-presenter and screen quad on a recording device: the letterbox, the
// power-of-two surfaces, the fades, what a frame draws, the private texture of YUV frames, the
// surfaces handed out, and every drawing failure stopping the movie with its line.
#include "engine/movie/CVMRAllocator.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/movie/CPlaneScene.h"
#include "engine/movie/QelMoviePlayer.h"
#include "engine/render/RenderTestSupport.h"
#include "platform/render/D3DXMath.h"
#include "platform/window/Window.h"

namespace {

using namespace rendertest;
using namespace plat::dshow;
namespace com = plat::com;

class Presenter : public RenderFixture {
protected:
    void SetUp() override {
        ASSERT_NE(CreateWindowed(), nullptr);
        device = Device().GetDevice();
        ASSERT_EQ(com::CoInitializeEx(nullptr, com::COINIT_APARTMENTTHREADED), com::S_OK);
        ASSERT_EQ(com::CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, com::CLSCTX_INPROC,
                                        IID_IVMRSurfaceAllocatorNotify9, reinterpret_cast<void**>(&notify)),
                  com::S_OK);
    }
    void TearDown() override {
        if (allocator) allocator->Release();
        if (notify) notify->Release();
        com::CoUninitialize();
        RenderFixture::TearDown();
    }
    // The allocator on the render device, advised of the video renderer's helper.
    CVMRAllocator* Make() {
        com::HRESULT hr = com::E_FAIL;
        allocator = new CVMRAllocator(hr, window.Handle(), Device().GetD3D(), device);
        EXPECT_EQ(hr, com::S_OK);
        EXPECT_EQ(allocator->AdviseNotify(notify), com::S_OK);
        return allocator;
    }
    com::HRESULT Initialize(uint32_t width, uint32_t height, plat::d3d::Format format, uint32_t buffers = 2) {
        VMR9AllocationInfo info{0, width, height, format, plat::d3d::POOL_DEFAULT, buffers};
        return allocator->InitializeDevice(QelMoviePlayer::kUserId, &info, &buffers);
    }
    com::HRESULT Present(plat::d3d::Surface* surface) {
        VMR9PresentationInfo info{0, surface, 0, 400'000};
        return allocator->PresentImage(QelMoviePlayer::kUserId, &info);
    }
    plat::d3d::Surface* SurfaceAt(uint32_t index) {
        plat::d3d::Surface* s = nullptr;
        EXPECT_EQ(allocator->GetSurface(QelMoviePlayer::kUserId, index, 0, &s), com::S_OK);
        return s;
    }
    void SetPowerOfTwo(bool on) {
        plat::d3d::Caps& caps = system->MutableCaps();
        caps.TextureCaps = on ? (caps.TextureCaps | plat::d3d::PTEXTURECAPS_POW2)
                              : (caps.TextureCaps & ~(plat::d3d::PTEXTURECAPS_POW2 |
                                                      plat::d3d::PTEXTURECAPS_NONPOW2CONDITIONAL));
    }

    QelMoviePlayer player;
    plat::d3d::Device* device = nullptr;
    IVMRSurfaceAllocatorNotify9* notify = nullptr;
    CVMRAllocator* allocator = nullptr;
};

// Each size is laid out in client pixels and then scaled to the 1024 x 768 viewport, which the
// resize leaves unchanged.
TEST_F(Presenter, TheQuadIsLetterboxedTo16By9InTheWindow) {
    using plat::d3d::MatrixValue;
    // Identity transforms and the whole 1024 x 768 viewport: the unprojected corners land back
    // on the band's edges.
    MatrixValue identity{};
    // With identity world, view and projection, Vec3Project maps the quad's coordinates straight
    // onto the viewport, so each expected corner is a viewport pixel.
    plat::d3dx::MatrixIdentity(&identity);
    for (uint32_t t : {plat::d3d::TS_WORLD, plat::d3d::TS_VIEW, plat::d3d::TS_PROJECTION}) device->SetTransform(t, &identity);
    struct Case {
        uint32_t w, h;
        float left, top, right, bottom;  // in viewport pixels
    };
    // For 1024 x 768 the 16:9 band is 1024 x 576, so (768 - 576) / 2 = 96 rows lie above it and it
    // ends at 672. For 2520 x 1080 the band is 1080 * 16 / 9 = 1920 wide, from 300 to 2220, scaled
    // by 1024 / 2520. For 801 x 601 the height is 801 * 9 / 16 = 450 after truncation, the top
    // (601 - 450) / 2 = 75 and the bottom 525, scaled by 768 / 601.
    const Case cases[] = {
        {1024, 768, 0, 96, 1024, 672},                                   // 4:3: bands above and below
        {1280, 720, 0, 0, 1024, 768},                                    // exactly 16:9
        {2520, 1080, 1024.0f * 300 / 2520, 0, 1024.0f * 2220 / 2520, 768},  // 21:9: bands left and right
        {801, 601, 0, 768.0f * 75 / 601, 1024, 768.0f * 525 / 601},      // odd sizes: integer halves
    };
    for (const Case& c : cases) {
        // The window's client area changes; the device's viewport stays.
        plat::SetWindowPos(window.Handle(), nullptr, 0, 0, int32_t(c.w), int32_t(c.h),
                           plat::SWP_NOZORDER | plat::SWP_NOMOVE);
        plat::RECT client{};
        plat::GetClientRect(window.Handle(), &client);
        // Confirms the window really took the new client width before the scene is laid out.
        ASSERT_EQ(client.right, int32_t(c.w));
        // A fresh scene is made for each size and initialised after the resize, so its vertices
        // follow the new client area.
        CPlaneScene scene(window.Handle());
        ASSERT_EQ(scene.Init(device), com::S_OK);
        plat::d3d::Viewport viewport{};
        device->GetViewport(&viewport);
        // The vertex order is top-left, bottom-left, top-right, bottom-right, the order the strip
        // of two triangles uses.
        const float corners[4][2] = {{c.left, c.top}, {c.left, c.bottom}, {c.right, c.top}, {c.right, c.bottom}};
        for (int i = 0; i < 4; ++i) {
            const plat::d3dx::Vector3 world{scene.m_vertices[i].x, scene.m_vertices[i].y, scene.m_vertices[i].z};
            plat::d3dx::Vector3 screen{};
            plat::d3dx::Vec3Project(&screen, &world, &viewport, &identity, &identity, &identity);
            EXPECT_NEAR(screen.x, corners[i][0], 0.01f) << c.w << "x" << c.h << " corner " << i;
            EXPECT_NEAR(screen.y, corners[i][1], 0.01f) << c.w << "x" << c.h << " corner " << i;
            // Every corner projects to depth 0.5.
            EXPECT_NEAR(screen.z, 0.5f, 1e-5f);
        }
    }
}

TEST_F(Presenter, APowerOfTwoDeviceGetsRoundedSurfacesAndTextureCoordinates) {
    struct Case {
        bool pow2;
        uint32_t surfaceW, surfaceH;
        float u, v;
    };
    // With power-of-two textures, 720 x 480 rounds up to 1024 x 512. The quad's far corner
    // therefore samples only 720 / 1024 = 0.703125 across and 480 / 512 = 0.9375 down. Without
    // that requirement the surfaces keep the movie's size and the coordinates reach 1.
    for (const Case& c : {Case{true, 1024, 512, 0.703125f, 0.9375f}, Case{false, 720, 480, 1.0f, 1.0f}}) {
        SetPowerOfTwo(c.pow2);
        // A new allocator is made for each case, after the caps have been set.
        if (allocator) allocator->Release();
        Make();
        ASSERT_EQ(Initialize(720, 480, plat::d3d::FMT_X8R8G8B8), com::S_OK);
        ASSERT_EQ(allocator->Surfaces().size(), 2u);
        for (plat::d3d::Surface* s : allocator->Surfaces()) {
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->Width(), c.surfaceW);
            EXPECT_EQ(s->Height(), c.surfaceH);
            // RGB frames are levels of textures, so the quad can draw them directly.
            EXPECT_NE(s->Container(), nullptr) << "a texture surface";
        }
        // Vertex 3 is the bottom-right corner, which carries the largest texture coordinates.
        const CPlaneScene::Vertex& corner = allocator->Scene().m_vertices[3];
        EXPECT_FLOAT_EQ(corner.u, c.u);
        EXPECT_FLOAT_EQ(corner.v, c.v);
        // An RGB format needs no private texture; the YUY2 tests below get one.
        EXPECT_EQ(allocator->PrivateTexture(), nullptr);
    }
}

TEST_F(Presenter, TheQuadFadesInToFullAndOutToTheStop) {
    CPlaneScene scene(window.Handle());
    ASSERT_EQ(scene.Init(device), com::S_OK);
    plat::d3d::Texture* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, plat::d3d::FMT_X8R8G8B8, plat::d3d::POOL_MANAGED, &texture, nullptr), 0);
    player.SetState(0);
    std::vector<int16_t> alphas;
    // With the player in state 0, the alpha is 10 after the first draw and climbs 10 per draw. It
    // reaches 250 on the 25th draw and is then capped at 255.
    for (int i = 0; i < 27; ++i) {
        scene.DrawScene(device, texture);
        alphas.push_back(scene.m_alpha);
    }
    EXPECT_EQ(alphas[0], 10);
    EXPECT_EQ(alphas[24], 250);
    EXPECT_EQ(alphas[25], 255) << "capped";
    EXPECT_EQ(alphas[26], 255);
    // Fading out from full takes 26 frames to no alpha; the 27th stops the movie.
    player.SetState(2);
    // In state 2 each draw subtracts 10: after i draws from 255 the alpha is 255 - 10i, floored at
    // 0. It takes 26 draws to reach 0, since 255 - 260 < 0.
    for (int i = 1; i <= 26; ++i) {
        scene.DrawScene(device, texture);
        EXPECT_EQ(scene.m_alpha, std::max(255 - 10 * i, 0)) << i;
        EXPECT_EQ(player.GetState(), 2) << i;
    }
    scene.DrawScene(device, texture);
    // The draw after the alpha hits zero moves the player to state 3 and records state 2 as the
    // scene's last.
    EXPECT_EQ(player.GetState(), 3);
    EXPECT_EQ(scene.m_lastState, 2);
    texture->Release();
}

TEST_F(Presenter, AFrameClearsTheTargetAloneAndDrawsTheQuadWithTheFadeAsTextureFactor) {
    Make();
    // Clearing the calls first keeps only the ones made while Initialize builds the scene.
    Backend()->ClearCalls();
    ASSERT_EQ(Initialize(640, 360, plat::d3d::FMT_X8R8G8B8), com::S_OK);
    // What Init set.
    EXPECT_EQ(CallsWith({"SetRenderState(", "SetSamplerState(", "CreateVertexBuffer("}),
              (std::vector<std::string>{
                  "SetRenderState(CULLMODE, 1)", "SetRenderState(LIGHTING, 0)", "SetRenderState(ALPHABLENDENABLE, 1)",
                  "SetRenderState(SRCBLEND, 5)", "SetRenderState(DESTBLEND, 6)", "SetRenderState(ALPHATESTENABLE, 1)",
                  "SetRenderState(ALPHAREF, 16)", "SetRenderState(ALPHAFUNC, 5)", "SetRenderState(ZENABLE, 0)",
                  "SetSamplerState(0, ADDRESSU, 3)",
                  "SetSamplerState(0, ADDRESSV, 3)", "SetSamplerState(0, MAGFILTER, 2)", "SetSamplerState(0, MINFILTER, 2)",
                  "SetSamplerState(0, MIPFILTER, 2)",
                  "CreateVertexBuffer(96, 0x00000208, 0x00000142, 0) = " + allocator->Scene().m_vertexBuffer->Tag()}));
    // This is the first frame surface; Present draws from the texture it is a level of.
    plat::d3d::Surface* frame = SurfaceAt(0);
    Backend()->ClearCalls();
    EXPECT_EQ(Present(frame), com::S_OK);
    const std::string texture = static_cast<plat::d3d::Resource*>(frame->Container())->Tag();
    const std::string vb = allocator->Scene().m_vertexBuffer->Tag();
    // A frame clears the target alone and puts the fade's alpha into the texture factor before the
    // scene begins. It binds the frame's texture only around the one strip draw and unbinds it
    // before EndScene, then presents once.
    EXPECT_EQ(CallsWith({"Clear(", "TEXTUREFACTOR", "Scene(", "SetTexture(", "SetTextureStageState(", "SetStreamSource(",
                         "SetFVF(", "DrawPrimitive(", "Present("}),
              (std::vector<std::string>{"Clear(0, 0x00000001, 0xFF000000, 1, 0)",
                                        "SetRenderState(TEXTUREFACTOR, 167772160)",  // alpha 10 in the top byte
                                        "BeginScene()", "SetTexture(0, " + texture + ")",
                                        "SetTextureStageState(0, ALPHAOP, 2)", "SetTextureStageState(0, ALPHAARG1, 3)",
                                        "SetStreamSource(0, " + vb + ", 0, 24)", "SetFVF(0x00000142)",
                                        "DrawPrimitive(TRIANGLESTRIP, 0, 2)", "SetTexture(0, null)", "EndScene()",
                                        "Present()"}));
    // The vertices went into the buffer as laid out.
    CPlaneScene::Vertex written[4];
    // Reads back the buffer's bytes: every vertex went in white with full alpha, leaving the fade
    // to the texture factor.
    std::memcpy(written, allocator->Scene().m_vertexBuffer->Bytes(), sizeof written);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(written[i].x, allocator->Scene().m_vertices[i].x);
        EXPECT_EQ(written[i].color, 0xFFFFFFFFu);
    }
    // Gives back the reference SurfaceAt handed out.
    frame->Release();
}

TEST_F(Presenter, ABufferThatCannotBeLockedIsNotWrittenAndTheFrameStillDraws) {
    CPlaneScene scene(window.Handle());
    ASSERT_EQ(scene.Init(device), com::S_OK);
    plat::d3d::Texture* texture = nullptr;
    device->CreateTexture(8, 8, 1, 0, plat::d3d::FMT_X8R8G8B8, plat::d3d::POOL_MANAGED, &texture, nullptr);
    void* held = nullptr;
    // The test holds the lock itself, so the draw cannot lock the buffer. The 0xAB fill surviving
    // shows DrawScene skipped writing the vertices but still drew.
    ASSERT_EQ(scene.m_vertexBuffer->Lock(0, 0, &held, 0), 0);
    std::memset(held, 0xAB, CPlaneScene::kBufferBytes);
    Backend()->ClearCalls();
    EXPECT_EQ(scene.DrawScene(device, texture), com::S_OK);
    EXPECT_EQ(scene.m_vertexBuffer->Bytes()[0], 0xAB);
    EXPECT_EQ(CountCalls("DrawPrimitive("), 1u);
    // Unlocks only after the checks, so the buffer is not left locked when the scene goes away.
    scene.m_vertexBuffer->Unlock();
    texture->Release();
}

TEST_F(Presenter, YuvFramesAreCopiedIntoOnePrivateTextureForTheWholeMovie) {
    Make();
    // With YUY2, the frame surfaces are plain off-screen surfaces, and a render-target private
    // texture is made at initialisation.
    ASSERT_EQ(Initialize(64, 48, plat::d3d::FMT_YUY2), com::S_OK);
    plat::d3d::Texture* privateTexture = allocator->PrivateTexture();
    ASSERT_NE(privateTexture, nullptr);
    EXPECT_EQ(privateTexture->GetUsage(), plat::d3d::USAGE_RENDERTARGET);
    for (plat::d3d::Surface* s : allocator->Surfaces()) {
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetFormat(), plat::d3d::FMT_YUY2);
        EXPECT_EQ(s->Container(), nullptr) << "an off-screen surface";
    }
    Backend()->ClearCalls();
    // Five presents alternate between the two surfaces. Each is copied by StretchRect into the
    // same private texture, which is what gets bound, and no texture is created along the way.
    for (uint32_t i = 0; i < 5; ++i) {
        plat::d3d::Surface* frame = SurfaceAt(i % 2);
        EXPECT_EQ(Present(frame), com::S_OK);
        frame->Release();
    }
    EXPECT_EQ(CountCalls("StretchRect("), 5u);
    EXPECT_EQ(CountCalls("SetTexture(0, " + privateTexture->Tag() + ")"), 5u);
    EXPECT_EQ(CountCalls("CreateTexture("), 0u);
    EXPECT_EQ(allocator->PrivateTexture(), privateTexture);
}

TEST_F(Presenter, SurfacesAreHandedOutWithAReferenceAndEmptiedEntriesAreRefused) {
    Make();
    // Three buffers make 0 to 2 the valid indices.
    ASSERT_EQ(Initialize(64, 48, plat::d3d::FMT_X8R8G8B8, 3), com::S_OK);
    plat::d3d::Surface* s = nullptr;
    EXPECT_EQ(allocator->GetSurface(QelMoviePlayer::kUserId, 0, 0, nullptr), com::E_POINTER);
    // Index 3 is one past the end, so it is refused.
    EXPECT_EQ(allocator->GetSurface(QelMoviePlayer::kUserId, 3, 0, &s), com::E_FAIL);
    plat::d3d::Surface* first = SurfaceAt(0);
    EXPECT_EQ(first, allocator->Surfaces()[0]);
    // AddRef returns the new count: the allocator's reference, the one from SurfaceAt and the one
    // just added. The two Releases leave only the allocator's.
    const uint32_t held = first->AddRef();
    first->Release();
    first->Release();
    EXPECT_EQ(held, 3u) << "the allocator's, the one handed out and the one just added";
    // TerminateDevice empties the entries but keeps the vector's length. Index 1 is therefore in
    // range yet refused, and the out pointer stays null.
    EXPECT_EQ(allocator->TerminateDevice(QelMoviePlayer::kUserId), com::S_OK);
    EXPECT_EQ(allocator->Surfaces().size(), 3u);
    EXPECT_EQ(allocator->GetSurface(QelMoviePlayer::kUserId, 1, 0, &s), com::E_FAIL);
    EXPECT_EQ(s, nullptr);
}

TEST_F(Presenter, EveryDrawingFailureStopsTheMovieWithItsLine) {
    struct Case {
        plat::d3d::Format format;  // YUY2: the private texture's path
        bool plainFrame;           // the frame is not a texture's level
        const char* script;        // the scripted device call
        const char* line;
    };
    // The first two cases fail on the private texture's path. The third presents a plain surface
    // that has no containing texture. The fourth fails BeginScene while drawing a frame texture's
    // level. Each must stop the player and log its own line exactly once.
    const Case cases[] = {
        {plat::d3d::FMT_YUY2, false, "GetSurfaceLevel", "VMRAllocator_GetSuface_FAIL"},
        {plat::d3d::FMT_YUY2, false, "BeginScene()", "VMRAllocator_DrawScene_FAIL(m_privateTexture->release())"},
        {plat::d3d::FMT_X8R8G8B8, true, nullptr, "FAILED_VMRAllocator_GetTexture"},
        {plat::d3d::FMT_X8R8G8B8, false, "BeginScene()", "VMRAllocator_DrawScene_FAIL_(texture->release())"},
    };
    for (const Case& c : cases) {
        if (allocator) allocator->Release();
        Make();
        ASSERT_EQ(Initialize(64, 48, c.format), com::S_OK);
        // The state and the log are reset for each case, so the stop and the line are counted
        // afresh.
        player.SetState(0);
        log.Reset();
        plat::d3d::Surface* frame = SurfaceAt(0);
        plat::d3d::Surface* plain = nullptr;
        if (c.plainFrame)
            device->CreateOffscreenPlainSurface(64, 48, plat::d3d::FMT_X8R8G8B8, plat::d3d::POOL_DEFAULT, &plain, nullptr);
        // GetSurfaceLevel is scripted against the private texture's tag, so only that call fails;
        // the other scripts match the call text directly.
        if (c.script && std::string(c.script) == "GetSurfaceLevel")
            Backend()->QueueCallResult("GetSurfaceLevel(" + allocator->PrivateTexture()->Tag() + ", 0)",
                                       plat::d3d::ERR_INVALIDCALL);
        else if (c.script)
            Backend()->QueueCallResult(c.script, com::E_FAIL);
        EXPECT_EQ(Present(plain ? plain : frame), com::E_FAIL) << c.line;
        EXPECT_EQ(player.GetState(), 3) << c.line;
        EXPECT_EQ(CountLog(c.line), 1u) << c.line;
        // On the YUY2 path the failure also drops the private texture.
        if (c.format == plat::d3d::FMT_YUY2) {
            EXPECT_EQ(allocator->PrivateTexture(), nullptr) << c.line;
        }
        frame->Release();
        if (plain) plain->Release();
    }
}

TEST_F(Presenter, TheScenesOwnFailuresAreLogged) {
    CPlaneScene scene(window.Handle());
    // Init without a device returns E_POINTER and logs its line.
    EXPECT_EQ(scene.Init(nullptr), com::E_POINTER);
    EXPECT_EQ(CountLog("CPlaneScene [Init] d3ddev is NULL"), 1u);
    plat::d3d::Texture* texture = nullptr;
    device->CreateTexture(8, 8, 1, 0, plat::d3d::FMT_X8R8G8B8, plat::d3d::POOL_MANAGED, &texture, nullptr);
    EXPECT_EQ(scene.DrawScene(device, nullptr), com::E_POINTER);
    EXPECT_EQ(CountLog("QelMoviePlayer [DrawScene] d3ddev or texture is NULL"), 1u);
    // The failed Init left no vertex buffer, so even a real device and texture give
    // ERR_INVALIDCALL.
    EXPECT_EQ(scene.DrawScene(device, texture), plat::d3d::ERR_INVALIDCALL);
    EXPECT_EQ(CountLog("QelMoviePlayer [DrawScene] m_vertexBuffer is NULL"), 1u);
    Backend()->QueueCallResult("CreateVertexBuffer(96, 0x00000208, 0x00000142, 0)", plat::d3d::ERR_OUTOFVIDEOMEMORY);
    // The scripted out-of-memory result comes back from Init unchanged.
    EXPECT_EQ(scene.Init(device), plat::d3d::ERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(CountLog("QelMoviePlayer[PlaneScen] Not CreateVertexBuffer"), 1u);
    ASSERT_EQ(scene.Init(device), com::S_OK);
    Backend()->QueueCallResult("EndScene()", com::E_FAIL);
    EXPECT_EQ(scene.DrawScene(device, texture), com::E_FAIL);
    EXPECT_EQ(CountLog("QelMoviePlayer [DrawScene] d3ddev->EndScene() return FAILED"), 1u);
    // Ends the scene the failed draw had begun, so the next case starts with no scene open.
    device->EndScene();
    Backend()->QueueCallResult("BeginScene()", com::E_FAIL);
    EXPECT_EQ(scene.DrawScene(device, texture), com::E_FAIL);
    EXPECT_EQ(CountLog("QelMoviePlayer [DrawScene] d3ddev->BegineScene() return FAILED"), 1u);
    texture->Release();
}

TEST_F(Presenter, ConstructionChecksTheWindowAndAnswersItsTwoInterfaces) {
    com::HRESULT hr = com::S_OK;
    // A handle that names no window makes the constructor report E_INVALIDARG.
    CVMRAllocator* bad = new CVMRAllocator(hr, reinterpret_cast<plat::HWND>(uintptr_t(0x7777)), Device().GetD3D(), device);
    EXPECT_EQ(hr, com::E_INVALIDARG);
    bad->Release();
    // Without a Direct3D object and a device it makes its own.
    CVMRAllocator* own = new CVMRAllocator(hr, window.Handle());
    EXPECT_EQ(hr, com::S_OK);
    EXPECT_EQ(own->StartPresenting(0), com::S_OK);
    own->Release();

    Make();
    void* out = nullptr;
    EXPECT_EQ(allocator->QueryInterface(IID_IVMRSurfaceAllocator9, nullptr), com::E_POINTER);
    EXPECT_EQ(allocator->QueryInterface(IID_IVMRImagePresenter9, &out), com::S_OK);
    // The answer is the object cast to the requested interface, with a reference added; the test
    // releases that reference.
    EXPECT_EQ(out, static_cast<IVMRImagePresenter9*>(allocator));
    static_cast<IVMRImagePresenter9*>(out)->Release();
    // IUnknown is answered with the surface-allocator pointer.
    EXPECT_EQ(allocator->QueryInterface(com::IID_IUnknown, &out), com::S_OK);
    EXPECT_EQ(out, static_cast<IVMRSurfaceAllocator9*>(allocator));
    static_cast<IVMRSurfaceAllocator9*>(out)->Release();
    EXPECT_EQ(allocator->QueryInterface(IID_IMediaControl, &out), com::E_NOINTERFACE);
    // Without the video renderer's helper nothing is allocated.
    CVMRAllocator* lone = new CVMRAllocator(hr, window.Handle(), Device().GetD3D(), device);
    uint32_t buffers = 2;
    VMR9AllocationInfo info{0, 64, 48, plat::d3d::FMT_X8R8G8B8, plat::d3d::POOL_DEFAULT, 2};
    // Never advised, the allocator fails InitializeDevice, and a null buffer count gives
    // E_POINTER.
    EXPECT_EQ(lone->InitializeDevice(0, &info, &buffers), com::E_FAIL);
    EXPECT_EQ(lone->InitializeDevice(0, &info, nullptr), com::E_POINTER);
    lone->Release();
}

}  // namespace
