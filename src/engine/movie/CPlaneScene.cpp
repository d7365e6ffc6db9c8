/*
 * Draws each movie frame as one textured quad. Init sets the device states and makes a four-vertex
 * dynamic buffer, and LayoutQuad puts the corners on the letterboxed screen rectangle. DrawScene
 * then steps the fade, copies the corners into the buffer and draws. The corners wait in
 * m_vertices, so SetTexCoords and LayoutQuad only show at the next DrawScene.
 */
#include "engine/movie/CPlaneScene.h"

#include <algorithm>
#include <cstring>

#include "common/log/QelLog.h"
#include "engine/movie/QelMoviePlayer.h"
#include "platform/render/D3DXMath.h"
#include "platform/window/Window.h"

using namespace plat::d3d;
using plat::com::E_POINTER;
using plat::com::HRESULT;
using plat::com::S_OK;

CPlaneScene::CPlaneScene(plat::HWND window) : m_hWnd(window) {
    // Strip order top-left, bottom-left, top-right, bottom-right, so two triangles cover the quad;
    // positions stay at the origin until LayoutQuad runs.
    const float uv[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (int i = 0; i < 4; ++i) m_vertices[i] = Vertex{0, 0, 0, 0xFFFFFFFFu, uv[i][0], uv[i][1]};
}

CPlaneScene::~CPlaneScene() { Release(); }

void CPlaneScene::Release() { SafeRelease(m_vertexBuffer); }

HRESULT CPlaneScene::Init(Device* device) {
    if (!device) {
        QelLogPrintf(u"CPlaneScene [Init] d3ddev is NULL");
        return E_POINTER;
    }
    device->SetRenderState(RS_CULLMODE, CULL_NONE);
    device->SetRenderState(RS_LIGHTING, 0);
    device->SetRenderState(RS_ALPHABLENDENABLE, 1);
    device->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    device->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    // The stage's alpha is the fade alpha, so while it is 16 or less no pixel passes and the frame
    // is the black clear alone.
    device->SetRenderState(RS_ALPHATESTENABLE, 1);
    device->SetRenderState(RS_ALPHAREF, 0x10);
    device->SetRenderState(RS_ALPHAFUNC, CMP_GREATER);
    // The quad covers the screen at depth 0.5: whatever the depth buffer still holds (the
    // game's last frame, or nothing cleared yet) must not hide the movie.
    device->SetRenderState(RS_ZENABLE, ZB_FALSE);
    // Clamped addressing keeps the linear filter from pulling texels in from the opposite edge at
    // the quad's borders.
    device->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_CLAMP);
    device->SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_CLAMP);
    device->SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
    device->SetSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
    device->SetSamplerState(0, SAMP_MIPFILTER, TEXF_LINEAR);
    // Init runs again on every surface allocation, so the previous buffer goes first.
    Release();
    const Result r = device->CreateVertexBuffer(kBufferBytes, USAGE_WRITEONLY | USAGE_DYNAMIC, kFVF, POOL_DEFAULT,
                                                &m_vertexBuffer, nullptr);
    if (Failed(r)) {
        QelLogPrintf(u"QelMoviePlayer[PlaneScen] Not CreateVertexBuffer");
        m_vertexBuffer = nullptr;
        return r;
    }
    // Each successful Init starts the fade again from zero.
    m_alpha = 0;
    m_lastState = 0;
    LayoutQuad(device);
    return S_OK;
}

void CPlaneScene::SetTexCoords(float u, float v) {
    m_vertices[0].u = 0;
    m_vertices[0].v = 0;
    m_vertices[1].u = 0;
    m_vertices[1].v = v;
    m_vertices[2].u = u;
    m_vertices[2].v = 0;
    m_vertices[3].u = u;
    m_vertices[3].v = v;
}

void CPlaneScene::LayoutQuad(Device* device) {
    Viewport viewport{};
    device->GetViewport(&viewport);
    plat::RECT client{};
    plat::GetClientRect(m_hWnd, &client);
    const int32_t w = client.right - client.left, h = client.bottom - client.top;
    float left = 0, top = 0, right = float(viewport.Width), bottom = float(viewport.Height);
    // The movie keeps 16:9 inside the window: bands above and below a taller window, left and
    // right of a wider one.
    if (w > 0 && h > 0 && int64_t(h) * 16 > int64_t(w) * 9) {
        const int32_t band = w * 9 / 16;
        const int32_t bandTop = int32_t(float(h / 2) - float(band) * 0.5f);
        top = float(viewport.Height) * float(bandTop) / float(h);
        bottom = float(viewport.Height) * float(bandTop + band) / float(h);
    } else if (w > 0 && h > 0 && int64_t(h) * 16 < int64_t(w) * 9) {
        // A 1920 x 800 window: band = 1422 and bandLeft = 960 - 711 = 249, so a 1920-wide viewport
        // gets left 249 and right 1671; window pixels scale to viewport pixels by the ratio of the
        // widths.
        const int32_t band = h * 16 / 9;
        const int32_t bandLeft = int32_t(float(w / 2) - float(band) * 0.5f);
        left = float(viewport.Width) * float(bandLeft) / float(w);
        right = float(viewport.Width) * float(bandLeft + band) / float(w);
    }
    MatrixValue projection{}, view{}, world{};
    device->GetTransform(TS_PROJECTION, &projection);
    device->GetTransform(TS_VIEW, &view);
    device->GetTransform(TS_WORLD, &world);
    const float corners[4][2] = {{left, top}, {left, bottom}, {right, top}, {right, bottom}};
    for (int i = 0; i < 4; ++i) {
        const plat::d3dx::Vector3 screen{corners[i][0], corners[i][1], 0.5f};
        plat::d3dx::Vector3 out{};
        // Unprojecting through the device's current transforms gives points that those same
        // transforms put back on these screen corners, in the order the texture coordinates use.
        plat::d3dx::Vec3Unproject(&out, &screen, &viewport, &projection, &view, &world);
        m_vertices[i].x = out.x;
        m_vertices[i].y = out.y;
        m_vertices[i].z = out.z;
    }
}

void CPlaneScene::UpdateFade() {
    QelMoviePlayer* player = QelMoviePlayer::GetInstance();
    // No player counts as state 0, so the quad fades in.
    m_lastState = player ? player->GetState() : 0;
    if (m_lastState == 0) {
        // From 0 the alpha runs 10, 20, ... 250 and then holds at 255.
        m_alpha = int16_t(std::min<int32_t>(m_alpha + kFadeStep, 255));
    } else if (m_lastState == 2) {
        // The state moves to 3 on the call after alpha has reached 0; any other state leaves alpha
        // where it is.
        if (m_alpha <= 0)
            player->SetState(3);
        else
            m_alpha = int16_t(std::max<int32_t>(m_alpha - kFadeStep, 0));
    }
}

HRESULT CPlaneScene::DrawScene(Device* device, BaseTexture* texture) {
    if (!device || !texture) {
        QelLogPrintf(u"QelMoviePlayer [DrawScene] d3ddev or texture is NULL");
        return E_POINTER;
    }
    if (!m_vertexBuffer) {
        QelLogPrintf(u"QelMoviePlayer [DrawScene] m_vertexBuffer is NULL");
        return ERR_INVALIDCALL;
    }
    UpdateFade();
    // A buffer that cannot be locked keeps last frame's corners.
    void* bytes = nullptr;
    // The whole buffer, 96 bytes for the four vertices, is rewritten every frame.
    if (Succeeded(m_vertexBuffer->Lock(0, 0, &bytes, 0)) && bytes) {
        std::memcpy(bytes, m_vertices, sizeof m_vertices);
        m_vertexBuffer->Unlock();
    }
    device->Clear(0, nullptr, CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    // Only the top byte is used: alpha 200 gives 0xC8000000.
    device->SetRenderState(RS_TEXTUREFACTOR, uint32_t(uint8_t(m_alpha)) << 24);
    if (Failed(device->BeginScene())) {
        QelLogPrintf(u"QelMoviePlayer [DrawScene] d3ddev->BegineScene() return FAILED");
        // Only the BeginScene and EndScene failures give E_FAIL, the value DrawFrame checks before
        // stopping the movie.
        return E_FAIL;
    }
    device->SetTexture(0, texture);
    device->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    // Alpha comes from the texture factor alone, so the movie texture's own alpha plays no part.
    device->SetTextureStageState(0, TSS_ALPHAARG1, TA_TFACTOR);
    device->SetStreamSource(0, m_vertexBuffer, 0, sizeof(Vertex));
    device->SetFVF(kFVF);
    device->DrawPrimitive(PT_TRIANGLESTRIP, 0, 2);
    device->SetTexture(0, nullptr);
    if (Failed(device->EndScene())) {
        QelLogPrintf(u"QelMoviePlayer [DrawScene] d3ddev->EndScene() return FAILED");
        return E_FAIL;
    }
    return S_OK;
}
