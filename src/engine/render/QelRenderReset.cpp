// The render device's handling of device loss and display changes: every device-dependent
// object gives up its device resources in one fixed order, the device is reset with the
// default window's presentation parameters, and everything is restored in a second order.
#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "engine/dendra/CDendraRenderer.h"
#include "engine/render/QelRender.h"
#include "engine/gui/QelGUIRootContainer.h"

#include "engine/render/QelRenderWindow.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/world/QelRenderToTexture.h"
#include "engine/world/QelWorld.h"
#include "engine/fx/QelFxManager.h"
#include "engine/resource/QelFxTxtrMgr.h"
#include "engine/resource/QelGuiTxtrMgr.h"
#include "engine/resource/QelMeshTxtrMgr.h"
#include "engine/resource/QelShadowTxtrMgr.h"
#include "engine/resource/QelTerrainTxtrMgr.h"
#include "movieplayer/render/GRendererD3DxImpl.h"
#include "platform/time/Clock.h"

using namespace plat::d3d;

namespace {

// Failed resets go on while multisampling can still be lowered. Once it is off, the loop gives up
// as soon as the total attempt count, multisample retries included, reaches this number.
constexpr uint32_t kResetAttempts = 3;
// The pause after each failed reset that does not end the loop.
constexpr uint32_t kResetRetryMs = 100;

// Halves the quality while it is above 1, so 6 goes to 3 and then 1. At 1 or 0 it turns
// multisampling off and zeroes the quality, so repeated calls end at none.
void LowerMultiSample(PresentParameters& params) {
    if (params.MultiSampleQuality > 1) {
        params.MultiSampleQuality /= 2;
    } else {
        params.MultiSampleType = MULTISAMPLE_NONE;
        params.MultiSampleQuality = 0;
    }
}

}  // namespace

// Objects of later parts of the engine take their places in these lists when they exist.
const std::vector<QelRender::Step>& QelRender::ReleaseOrder() {
    // ReleaseRef runs these steps in list order. The local static is built once, on the first
    // call, and each step checks for its own object, so a missing manager or world is skipped.
    static const std::vector<Step> order = {
        {"screen fonts",
         [](QelRender& r) {
             for (plat::d3dx::Font* font : r.m_pFonts)
                 if (font) font->OnLostDevice();
         }},
        {"QelGUIRootContainer",
         [](QelRender&) {
             if (QelGUIRootContainer* root = QelGUIRootContainer::GetInstance()) root->OnLostDevice();
         }},
        {"QelFxManager",
         [](QelRender& r) {
             if (r.m_pFxManager) r.m_pFxManager->Invalidate();
         }},
        {"QelShadowTxtrMgr",
         [](QelRender&) {
             if (QelShadowTxtrMgr* m = QelShadowTxtrMgr::GetInstance()) m->ReleaseDeviceObjects();
         }},
        {"QelShaderMgr",
         [](QelRender&) {
             if (QelShaderMgr* m = QelShaderMgr::GetInstance()) m->ReleaseDeviceObjects();
         }},
        {"m_pGfxRenderer",
         [](QelRender& r) {
             // A graphics renderer that cannot drop its video mode is only logged, and the release
             // goes on to the next step.
             if (r.m_pGfxRenderer && !r.m_pGfxRenderer->DropVideoMode()) QelLogPrintf(u"GFX Doesn't Reset Video Mode\n");
         }},
        {"QelRenderToTexture",
         [](QelRender& r) {
             // Only the current world's render-to-texture targets are reset. Without a world this
             // step does nothing.
             if (r.m_pCurrentWorld && r.m_pCurrentWorld->GetRenderToTexture())
                 r.m_pCurrentWorld->GetRenderToTexture()->ResetTextures();
         }},
        {"QelMeshTxtrMgr",
         [](QelRender&) {
             if (QelMeshTxtrMgr* m = QelMeshTxtrMgr::GetInstance()) m->ReleaseDeviceObjects();
         }},
        {"QelTerrainTxtrMgr",
         [](QelRender&) {
             if (QelTerrainTxtrMgr* m = QelTerrainTxtrMgr::GetInstance()) m->ReleaseDeviceObjects();
         }},
        {"QelGuiTxtrMgr",
         [](QelRender&) {
             if (QelGuiTxtrMgr* m = QelGuiTxtrMgr::GetInstance()) m->ReleaseDeviceObjects();
         }},
        {"QelFxTxtrMgr",
         [](QelRender&) {
             if (QelFxTxtrMgr* m = QelFxTxtrMgr::GetInstance()) m->ReleaseDeviceObjects();
         }},
        {"render windows",
         [](QelRender& r) {
             // Every named render window releases its surfaces. On restore they come back second,
             // right after the fonts.
             for (auto& [name, window] : r.m_Windows) window->ReleaseSurfaces();
         }},
        {"CDendraRenderer",
         [](QelRender& r) {
             if (r.m_pCurrentWorld && r.m_pCurrentWorld->GetDendraRenderer())
                 r.m_pCurrentWorld->GetDendraRenderer()->ReleaseShaders();
         }},
    };
    return order;
}

const std::vector<QelRender::Step>& QelRender::RestoreOrder() {
    // Restore runs these after a successful reset. Windows and the stored material, ambient,
    // lighting and fog states come back before the GUI and the managers, and the effect manager is
    // restored with Restore, paired with Invalidate above.
    static const std::vector<Step> order = {
        {"screen fonts",
         [](QelRender& r) {
             for (plat::d3dx::Font* font : r.m_pFonts)
                 if (font) font->OnResetDevice();
         }},
        {"render windows",
         [](QelRender& r) {
             for (auto& [name, window] : r.m_Windows) window->Restore();
         }},
        {"material", [](QelRender& r) { r.SetMaterial(r.m_Material); }},
        {"ambient",
         [](QelRender& r) {
             // A device reset returns render states to their defaults, so the stored ambient
             // colour is sent again from its four stored components.
             r.m_pDevice->SetRenderState(RS_AMBIENT,
                                         ToD3DColor(r.m_Ambient[0], r.m_Ambient[1], r.m_Ambient[2], r.m_Ambient[3]));
         }},
        {"lighting", [](QelRender& r) { r.SetLightEnable(); }},
        // The stored fog switch comes back as it was: a screen that turned fog off (the
        // lobby) keeps it off across a reset.
        {"fog", [](QelRender& r) { r.SetFogEnable(r.m_bFogEnable); }},
        {"QelGUIRootContainer",
         [](QelRender&) {
             if (QelGUIRootContainer* root = QelGUIRootContainer::GetInstance()) root->OnResetDevice();
         }},
        {"Fx buffers",
         [](QelRender& r) {
             if (r.m_pFxManager) r.m_pFxManager->Restore();
         }},
        {"QelShadowTxtrMgr",
         [](QelRender&) {
             if (QelShadowTxtrMgr* m = QelShadowTxtrMgr::GetInstance()) m->RestoreDeviceObjects();
         }},
        {"QelShaderMgr",
         [](QelRender&) {
             if (QelShaderMgr* m = QelShaderMgr::GetInstance()) m->RestoreDeviceObjects();
         }},
        {"QelMeshTxtrMgr",
         [](QelRender&) {
             if (QelMeshTxtrMgr* m = QelMeshTxtrMgr::GetInstance()) m->RestoreDeviceObjects();
         }},
        {"QelTerrainTxtrMgr",
         [](QelRender&) {
             if (QelTerrainTxtrMgr* m = QelTerrainTxtrMgr::GetInstance()) m->RestoreDeviceObjects();
         }},
        {"QelGuiTxtrMgr",
         [](QelRender&) {
             if (QelGuiTxtrMgr* m = QelGuiTxtrMgr::GetInstance()) m->RestoreDeviceObjects();
         }},
        {"QelFxTxtrMgr",
         [](QelRender&) {
             if (QelFxTxtrMgr* m = QelFxTxtrMgr::GetInstance()) m->RestoreDeviceObjects();
         }},
        {"CDendraRenderer",
         [](QelRender& r) {
             // Without a world or a tree renderer the step returns. Otherwise the renderer is
             // marked ready before its shaders and the grass shader are loaded again.
             if (!r.m_pCurrentWorld || !r.m_pCurrentWorld->GetDendraRenderer()) return;
             Dendra::CDendraRenderer* trees = r.m_pCurrentWorld->GetDendraRenderer();
             trees->SetShadersReady();
             trees->LoadShader(true);
             trees->Grass().InitShader();
         }},
    };
    return order;
}

void QelRender::ReleaseRef() {
    // ResetDevice calls this while it holds m_DeviceLock, so the same thread takes this lock a
    // second time.
    QelAutoLock lock(m_DeviceLock, __FILE__, __LINE__);
    QelLogPrintf(u"[QelRender::ReleaseRef] Start");
    for (const Step& step : ReleaseOrder()) step.run(*this);
    QelLogPrintf(u"[QelRender::ReleaseRef] End");
}

void QelRender::Restore() {
    QelAutoLock lock(m_DeviceLock, __FILE__, __LINE__);
    QelLogPrintf(u"[QelRender::Restore] Start");
    for (const Step& step : RestoreOrder()) step.run(*this);
    QelLogPrintf(u"[QelRender::Restore] End");
}

void QelRender::ResetDevice() {
    QelLogPrintf(u"(!) QelRender::ResetDevice - START");
    QelAutoLock lock(m_DeviceLock, __FILE__, __LINE__);
    // Without a device or a default window there is nothing to reset, and no release or restore
    // step runs.
    if (!m_pDevice || !m_pDefaultWindow) {
        QelLogPrintf(u"(!) QelRender::ResetDevice - FAILED");
        return;
    }
    uint32_t attempts = 0;
    for (;;) {
        // The release steps run before every attempt, not just once, so each retry starts with the
        // device resources given up again.
        ReleaseRef();
        ++attempts;
        QelLogPrintf(u"QelRender::ResetDevice - Now Reset count : %d", attempts);
        // A copy goes to Reset. On failure it is the stored parameters that are lowered, so the
        // next attempt and every later reset use the reduced multisampling.
        PresentParameters params = m_pDefaultWindow->GetPresentParameters();
        const Result r = m_pDevice->Reset(&params);
        if (Succeeded(r)) break;
        PresentParameters& stored = m_pDefaultWindow->GetPresentParameters();
        if (stored.MultiSampleType != MULTISAMPLE_NONE) {
            LowerMultiSample(stored);
        } else if (attempts >= kResetAttempts) {
            QelLogPrintf(u"(!) QelRender::ResetDevice - FAILED");
            return;
        }
        plat::Sleep(kResetRetryMs);
    }
    // After a good reset the depth texture is checked and the resources are rebuilt. Then the
    // device pointer is published again and given to the graphics renderer.
    CheckDepthTexture(u"QelLib::QelRender::ResetDevice", u"ResetDevice CheckDeviceFormat Failed (%d)");
    Restore();
    PublishD3DDevice(m_pDevice);
    GiveGfxRendererDevice();
    QelLogPrintf(u"(!) QelRender::ResetDevice - END");
}

bool QelRender::LostDeviceRestore() {
    // Returns true when no loss is recorded or the device is still lost, and false when the device
    // is missing or the reset did not take.
    if (!m_bDeviceLost) return true;
    if (!m_pDevice) return false;
    const Result level = m_pDevice->TestCooperativeLevel();
    // While the device is still lost nothing can be reset yet, so the call reports true and a
    // later call tries again.
    if (level == ERR_DEVICELOST) return true;
    if (level == ERR_DEVICENOTRESET) {
        ResetDevice();
        // The lost flag is cleared only when the device tests usable after the reset. Otherwise it
        // stays set for a later call.
        if (Succeeded(m_pDevice->TestCooperativeLevel())) {
            m_bDeviceLost = false;
            return true;
        }
        return false;
    }
    // Any other failure is logged with its code. A success code here also returns false and leaves
    // the lost flag set.
    if (Failed(level))
        QelLogWriteError(u"QelLib::QelRender::LostDeviceRestore", __LINE__,
                         FormatString(u"TestCooperativeLevel Failed (%d)", level));
    return false;
}

bool QelRender::ChangeBPP(uint32_t depth) {
    QelAutoLock lock(m_DeviceLock, __FILE__, __LINE__);
    // Only 16 and 32 bits are accepted. Any other depth returns false before anything changes.
    if (depth != 16 && depth != 32) return false;
    if (!m_pDefaultWindow || !m_pD3D) return false;
    PresentParameters params = m_pDefaultWindow->GetPresentParameters();
    Format format;
    // In a window the back buffer takes the desktop format whatever depth was asked for, and the
    // refresh rate must be 0. Full screen uses R5G6B5 for 16 bits and X8R8G8B8 for 32.
    if (!m_bFullScreen) {
        format = m_pDisplayModeInfo->GetDesktopMode().Format;
        params.Windowed = true;
        params.FullScreen_RefreshRateInHz = 0;
        QelLogPrintf(u"[QelRender::ChangeBPP] Window Mode");
    } else {
        const QelDisplayMode* mode = m_pDisplayModeInfo->FindMode(m_VideoMode.width, m_VideoMode.height);
        // Without a listed mode at the current size, the full-screen refresh rate falls back to
        // 60.
        params.FullScreen_RefreshRateInHz = mode ? mode->refreshRate : 60;
        format = depth == 16 ? FMT_R5G6B5 : FMT_X8R8G8B8;
        params.Windowed = false;
        QelLogPrintf(u"[QelRender::ChangeBPP] Full Screen");
    }
    params.BackBufferFormat = format;
    m_pDefaultWindow->SetBackBufferFormat(format);
    m_pDefaultWindow->SetDepth(depth);
    // The depth-stencil format and the multisampling are chosen for the new format. The parameters
    // are then stored on the window, where ResetDevice reads them.
    params.AutoDepthStencilFormat = ChooseDepthStencilFormat(depth, format, format);
    ChooseMultiSample(format, &params);
    m_pDefaultWindow->GetPresentParameters() = params;
    ResetDevice();
    return true;
}

void QelRender::RequestVideoMode(uint16_t width, uint8_t fullScreenCode, uint16_t height, uint16_t multiSample) {
    // Only records the request for ApplyVideoModeRequest to act on later. The depth is always 32,
    // and full screen is chosen only when the code is exactly 1, so code 2 gives a window.
    m_VideoModeRequest = VideoMode{1, uint8_t(fullScreenCode == 1), width, height, 32, multiSample};
}

bool QelRender::ApplyVideoModeRequest() {
    if (!m_VideoModeRequest.pending) return false;
    // When the depth or window check fails, the request keeps its pending flag and is tried again
    // on the next call.
    if (m_VideoModeRequest.depth != 16 && m_VideoModeRequest.depth != 32) return false;
    if (!m_pDefaultWindow) return false;
    const VideoMode request = m_VideoModeRequest;
    // The current mode takes the request, with its pending flag cleared, before ChangeBPP reads
    // the full-screen switch and the mode's width and height.
    m_bFullScreen = request.fullScreen != 0;
    m_nMultiSampleLevel = request.multiSample;
    m_VideoMode = request;
    m_VideoMode.pending = 0;
    // The window is resized and its viewports updated before ChangeBPP resets the device.
    m_pDefaultWindow->SetSize(request.width, request.height);
    m_pDefaultWindow->UpdateViewportRects();
    ChangeBPP(request.depth);
    // The request is cleared whatever ChangeBPP returns.
    m_VideoModeRequest.pending = 0;
    return true;
}

bool QelRender::ResizeBackBuffer(uint32_t width, uint32_t height) {
    // The reset's outcome is not reported, so true only means a default window existed.
    if (!m_pDefaultWindow) return false;
    m_pDefaultWindow->SetSize(width, height);
    m_pDefaultWindow->UpdateViewportRects();
    ResetDevice();
    return true;
}
