/*
 * Drives an application window's Direct3D device. Create stores the mode settings and calls
 * CreateDevice, which builds the presentation parameters, picks formats, retries creation with
 * weaker settings, then takes the back-buffer and depth surfaces. Each frame, Update runs the base
 * viewport pass, the after-scene hook, Present, each shown world's end of frame and the beam
 * pacing. ReleaseSurfaces and Restore bracket a device reset, with m_bCreated turning Update into
 * a no-op while the surfaces are gone. OnResize feeds a new client size into the viewports and
 * back buffer before asking the render device to reset.
 */
#include "engine/render/QelRenderWindow.h"

#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "engine/camera/QelCamera.h"
#include "engine/core/QelDebugTrace.h"
#include "engine/frk/FrkMgr.h"
#include "engine/mss/QelMssMgr.h"
#include "engine/render/QelDisplayModeInfo.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderMeshItem.h"
#include "engine/resource/QelBaseTxtr.h"
#include "engine/world/QelWorld.h"
#include "platform/time/Clock.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"

using namespace plat::d3d;

namespace {

// The three vertex-processing modes tried in turn, each with the multithreaded flag.
constexpr uint32_t kHardwareVertexProcessing = CREATE_HARDWARE_VERTEXPROCESSING | CREATE_MULTITHREADED;
constexpr uint32_t kMixedVertexProcessing = CREATE_MIXED_VERTEXPROCESSING | CREATE_MULTITHREADED;
constexpr uint32_t kSoftwareVertexProcessing = CREATE_SOFTWARE_VERTEXPROCESSING | CREATE_MULTITHREADED;

// Bits per pixel of a desktop format: 32 for the two 8-bit-per-channel formats and 16 for any
// other; the full-screen depth check compares against it.
uint32_t FormatBits(Format format) { return format == FMT_X8R8G8B8 || format == FMT_A8R8G8B8 ? 32 : 16; }

}  // namespace

QelRenderWindow::QelRenderWindow(const MoString& name) : QelRenderTarget(name) {}

// The surfaces are released before the device they came from.
QelRenderWindow::~QelRenderWindow() {
    SafeRelease(m_pRenderTarget);
    SafeRelease(m_pDepthStencil);
    SafeRelease(m_pDevice);
}

// Keeps the target size and the back-buffer size in m_Params equal; GetPresentParameters hands out
// the latter.
void QelRenderWindow::SetSize(uint32_t width, uint32_t height) {
    width_ = width;
    height_ = height;
    m_Params.BackBufferWidth = width;
    m_Params.BackBufferHeight = height;
}

void QelRenderWindow::Create(plat::HWND window, QelDisplayModeInfo* modes, uint32_t width, uint32_t height,
                             uint32_t depth, uint32_t refreshRate, bool fullScreen, bool autoDepthStencil,
                             bool verticalSync, bool threeBackBuffers, bool ex) {
    QelLogPrintf(u"[QelRenderWindow::Create]");
    // A null window leaves every setting, the device and the created flag untouched.
    if (!window) return;
    m_hWnd = window;
    m_pModes = modes;
    width_ = width;
    height_ = height;
    m_nDepth = depth;
    m_nRefreshRate = refreshRate;
    m_bFullScreen = fullScreen;
    autoDepthStencil_ = autoDepthStencil;
    m_bVerticalSync = verticalSync;
    m_bThreeBackBuffers = threeBackBuffers;
    m_bEx = ex;
    if (!fullScreen) {
        const plat::HDC dc = plat::GetDC(window);
        // Windowed, the requested depth is replaced by the desktop's bits per pixel, which then
        // drives the depth-stencil choice in CreateDevice.
        m_nDepth = uint32_t(plat::GetDeviceCaps(dc, plat::BITSPIXEL));
        plat::ReleaseDC(window, dc);
        QelLogPrintf(u"ReleaseDC");
    }
    CreateDevice();
    // Set whether or not a device came out; Present returns OK when there is none.
    present_ = true;
    m_bCreated = true;
}

void QelRenderWindow::CreateDevice() {
    QelLogPrintf(u"[QelRenderWindow::CreateDevice]");
    QelRender* render = QelRender::GetInstance();
    // Without the mode info, its Direct3D object or the render device, nothing is created and
    // m_pDevice stays as it was.
    if (!m_pModes || !m_pModes->GetD3D() || !render) return;
    Direct3D* d3d = m_pModes->GetD3D();
    const uint32_t adapter = m_pModes->GetAdapter();

    // Parameters start from zero on each call, so fields not set below, such as Flags without an
    // auto depth buffer, stay at their defaults.
    m_Params = PresentParameters{};
    m_Params.BackBufferWidth = width_;
    m_Params.BackBufferHeight = height_;
    m_Params.BackBufferCount = m_bThreeBackBuffers ? 3 : 1;
    m_Params.SwapEffect = SWAPEFFECT_DISCARD;
    m_Params.hDeviceWindow = m_hWnd;
    m_Params.Windowed = !m_bFullScreen;
    m_Params.EnableAutoDepthStencil = autoDepthStencil_;
    if (autoDepthStencil_) m_Params.Flags = PRESENTFLAG_DISCARD_DEPTHSTENCIL;
    m_Params.PresentationInterval = m_bVerticalSync ? PRESENT_INTERVAL_ONE : PRESENT_INTERVAL_IMMEDIATE;
    // Windowed mode takes a refresh rate of 0; full screen takes the requested one.
    m_Params.FullScreen_RefreshRateInHz = m_bFullScreen ? m_nRefreshRate : 0;
    if (m_bFullScreen)
        QelLogPrintf(u"[QelRenderWindow::CreateDevice] Full Screen");
    else
        QelLogPrintf(u"[QelRenderWindow::CreateDevice] Window Mode");

    const Format desktopFormat = m_pModes->GetDesktopMode().Format;
    // Full screen with a depth the desktop format can hold picks a fixed format: depth 32 on an
    // X8R8G8B8 desktop gives X8R8G8B8, and depth 16 on it gives R5G6B5. Depth 32 on a 16-bit
    // desktop, or any windowed case, takes the desktop format.
    if (m_bFullScreen && m_nDepth <= FormatBits(desktopFormat))
        m_BackBufferFormat = m_nDepth > 16 ? FMT_X8R8G8B8 : FMT_R5G6B5;
    else
        m_BackBufferFormat = desktopFormat;
    m_Params.BackBufferFormat = m_BackBufferFormat;

    // Multisampling is chosen before the depth format, and the creation loop below may lower it
    // again.
    render->ChooseMultiSample(m_BackBufferFormat, &m_Params);
    m_Params.AutoDepthStencilFormat = render->ChooseDepthStencilFormat(m_nDepth, m_BackBufferFormat, m_BackBufferFormat);

    Result r = d3d->CreateDevice(adapter, DEVTYPE_HAL, m_hWnd, kHardwareVertexProcessing, &m_Params, &m_pDevice);
    // While multisampling is on, the quality halves as long as it is above 1 (4, 2, 1).
    // Multisampling is then turned off for one last hardware attempt, after which the loop ends
    // whatever the result.
    while (Failed(r) && m_Params.MultiSampleType != MULTISAMPLE_NONE) {
        if (m_Params.MultiSampleQuality > 1) {
            m_Params.MultiSampleQuality /= 2;
        } else {
            m_Params.MultiSampleType = MULTISAMPLE_NONE;
            m_Params.MultiSampleQuality = 0;
        }
        r = d3d->CreateDevice(adapter, DEVTYPE_HAL, m_hWnd, kHardwareVertexProcessing, &m_Params, &m_pDevice);
    }
    // Reaching here means the loop has left multisampling off, so the mixed and software attempts
    // run without it.
    if (Failed(r)) {
        QelLogPrintf(u"Failed to create Direct3DDevice. MODE : HARDWARE_VERTEX_PROCESSING (%d)", r);
        r = d3d->CreateDevice(adapter, DEVTYPE_HAL, m_hWnd, kMixedVertexProcessing, &m_Params, &m_pDevice);
    }
    if (Failed(r)) {
        QelLogPrintf(u"Failed to create Direct3DDevice. MODE : MIXED_VERTEX_PROCESSING (%d)", r);
        r = d3d->CreateDevice(adapter, DEVTYPE_HAL, m_hWnd, kSoftwareVertexProcessing, &m_Params, &m_pDevice);
    }
    if (Failed(r)) {
        QelLogWriteError(u"QelLib::QelRenderWindow::CreateDevice", __LINE__, FormatString(u"CreateDevice Failed (%d)", r));
        // A failed creation leaves no surfaces either; later code tests m_pDevice for null.
        m_pDevice = nullptr;
        return;
    }

    // The actual back-buffer format replaces the chosen one when the surface's description can be
    // read.
    m_pDevice->GetBackBuffer(0, 0, BACKBUFFER_TYPE_MONO, &m_pRenderTarget);
    if (m_pRenderTarget && Succeeded(m_pRenderTarget->GetDesc(&m_BackBufferDesc)))
        m_BackBufferFormat = m_BackBufferDesc.Format;
    m_pDevice->GetDepthStencilSurface(&m_pDepthStencil);

    // Only the first device created records the available texture memory. Below kMinTextureMemory,
    // the texture pool flags are set from the render device's WDDM flag.
    if (render->m_bFirstDevice) {
        render->m_bFirstDevice = false;
        render->m_nTextureMemory = m_pDevice->GetAvailableTextureMem();
        if (render->m_nTextureMemory < QelRender::kMinTextureMemory) {
            QelLogPrintf(u"[QelRenderWindow::CreateDevice] Too short TextureMem : %d", render->m_nTextureMemory);
            QelRender::SetTexturePoolFlags(render->m_bWddm, render->m_bWddm);
        }
    }
}

Result QelRenderWindow::Update() {
    // Before Create, and between ReleaseSurfaces and Restore, the window draws nothing and reports
    // OK.
    if (!m_bCreated) return OK;
    // The base result is dropped; the window returns the present's result.
    QelRenderTarget::Update();
    // The hook runs once per window frame, after every viewport has drawn and before the present.
    if (QelRender* render = QelRender::GetInstance(); render && render->GetAfterSceneHook()) render->GetAfterSceneHook()();
    const Result r = Present();

    // Each shown world ends its frame after the present, and the sound manager takes the
    // listener the game wrote (not for the second world, which is only shown); the frame is
    // then paced on the beam.
    for (auto& [z, viewport] : viewports_) {
        if (!viewport || !viewport->IsActive() || !viewport->GetCamera()) continue;
        QelWorld* world = viewport->GetCamera()->GetWorld();
        if (world) world->AdvanceFlash();
        QelMssMgr* sound = QelMssMgr::GetInstance();
        if (sound && !(world && world->GetName() == u"Second World")) sound->SetListener();
    }
    QelRender* render = QelRender::GetInstance();
    if (m_pDevice && render) {
        // The device lock is held while the beam is polled but released around each 1 ms sleep, so
        // other users of the device are not held up.
        QelAutoLock lock(render->GetDeviceLock(), __FILE__, __LINE__);
        RasterStatus status{};
        while (Succeeded(m_pDevice->GetRasterStatus(0, &status)) && !status.InVBlank &&
               uint32_t(height_ - status.ScanLine) >= kPacingScanLines) {
            lock.Unlock();
            plat::Sleep(1);
            lock.Lock();
        }
    }
    // Debug overlay of the live mesh-item and texture counts.
    QelDebugScreenText(60, 1, "RMI %05d", QelRenderMeshItem::GetLiveCount());
    QelDebugScreenText(60, 6, "TC[%4d]", QelBaseTxtr::GetLiveCount());
    return r;
}

Result QelRenderWindow::Present() {
    if (!m_pDevice) return OK;
    QelRender* render = QelRender::GetInstance();
    Result r = OK;
    {
        // The lock covers only the Present call, so the logging runs outside it.
        QelAutoLock lock(render->GetDeviceLock(), __FILE__, __LINE__);
        r = m_pDevice->Present(nullptr, nullptr, nullptr, nullptr);
    }
    // Only the first kLoggedPresentErrors failures are logged, counted on the render device across
    // all windows; the result is returned either way.
    if (Failed(r) && render->m_nPresentErrors < QelRender::kLoggedPresentErrors) {
        ++render->m_nPresentErrors;
        QelLogPrintf(u"Present Error : %x\n", r);
    }
    return r;
}

// The device stays; only the surfaces it handed out are dropped, and the window stops drawing
// until Restore.
void QelRenderWindow::ReleaseSurfaces() {
    SafeRelease(m_pRenderTarget);
    SafeRelease(m_pDepthStencil);
    m_bCreated = false;
}

void QelRenderWindow::Restore() {
    if (!m_pDevice) return;
    // Takes the surfaces again from the reset device. A failed description only logs, and
    // m_BackBufferFormat is not refreshed here.
    m_pDevice->GetBackBuffer(0, 0, BACKBUFFER_TYPE_MONO, &m_pRenderTarget);
    if (m_pRenderTarget) {
        const Result r = m_pRenderTarget->GetDesc(&m_BackBufferDesc);
        if (Failed(r)) QelLogPrintf(u"QelRenderWindow::Restore  m_pRenderTarget->GetDesc Failed (%d)", r);
    }
    m_pDevice->GetDepthStencilSurface(&m_pDepthStencil);
    // A reset put the device's target, depth buffer and viewport back to their defaults.
    MarkViewportsChanged();
    m_bCreated = true;
}

void QelRenderWindow::SetViewportCamera(QelCamera* camera) {
    // Only viewport 0 is changed, and a missing one leaves the viewports as they are; the particle
    // manager takes the camera either way.
    if (QelViewport* viewport = GetViewport(0)) viewport->SetCamera(camera);
    // The particle paths draw with the camera of the window's view.
    if (FrkMgr* particles = FrkMgr::GetInstance()) particles->SetCamera(camera);
}

void QelRenderWindow::OnResize() {
    plat::RECT client{};
    plat::GetClientRect(m_hWnd, &client);
    m_nClientTop = client.top;
    m_nClientLeft = client.left;
    // The client rectangle's extent becomes the target size. The viewports are rescaled first,
    // then SetSize copies the same size into the back-buffer parameters before the reset.
    width_ = uint32_t(client.right - client.left);
    height_ = uint32_t(client.bottom - client.top);
    UpdateViewportRects();
    SetSize(width_, height_);
    if (QelRender* render = QelRender::GetInstance()) render->ResetDevice();
}
