/*
 * Serves the video mixing renderer as both its surface allocator and its image presenter.
 * AdviseNotify must come first: InitializeDevice fails without the notify object it stores, and
 * uses it to allocate the frame surfaces, falling back to offscreen surfaces and a private
 * texture. PresentImage draws each frame through the CPlaneScene quad and presents it; drawing
 * failures stop the movie. m_ObjectLock is taken again by nested calls such as PresentImage into
 * DrawFrame.
 */
#include "engine/movie/CVMRAllocator.h"

#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "engine/movie/QelMoviePlayer.h"
#include "platform/window/Window.h"

using namespace plat::d3d;
using namespace plat::dshow;
using plat::com::E_INVALIDARG;
using plat::com::E_POINTER;
using plat::com::FAILED;
using plat::com::HRESULT;
using plat::com::S_OK;
using plat::com::SUCCEEDED;

#define ALLOCATOR_LOCK QelAutoLock lock(m_ObjectLock, __FILE__, __LINE__)

namespace {

// A drawing failure ends the movie.
void StopMovie() {
    if (QelMoviePlayer* player = QelMoviePlayer::GetInstance()) player->SetState(3);
}

uint32_t PowerOfTwoAtLeast(uint32_t v) {
    uint32_t p = 1;
    while (p < v && p < 0x80000000u) p <<= 1;
    return p;
}

}  // namespace

CVMRAllocator::CVMRAllocator(HRESULT& hr, plat::HWND window, Direct3D* d3d, Device* device)
    : m_window(window), m_scene(window) {
    ALLOCATOR_LOCK;
    // The result goes out through hr; it stays E_FAIL when Direct3DCreate9 gives null.
    hr = E_FAIL;
    if (!plat::IsWindow(window)) {
        hr = E_INVALIDARG;
        return;
    }
    // A given Direct3D object or device is borrowed; only ones made here set the own flags the
    // destructor checks.
    if (d3d) {
        m_D3D = d3d;
    } else {
        m_D3D = Direct3DCreate9(SDK_VERSION);
        if (!m_D3D) return;
        m_ownD3D = true;
    }
    if (device) {
        m_D3DDev = device;
        // This render target is the one DrawFrame binds before each frame and the destructor
        // releases.
        hr = device->GetRenderTarget(0, &m_renderTarget);
    } else {
        hr = CreateOwnDevice();
    }
}

CVMRAllocator::~CVMRAllocator() {
    {
        ALLOCATOR_LOCK;
        SafeRelease(m_renderTarget);
        ReleaseSurfaces();
        m_scene.Release();
        // The device goes after the surfaces and the scene's buffer made from it.
        if (m_ownDevice) SafeRelease(m_D3DDev);
        if (m_ownD3D) SafeRelease(m_D3D);
    }
}

HRESULT CVMRAllocator::CreateOwnDevice() {
    ALLOCATOR_LOCK;
    DisplayMode mode{};
    HRESULT hr = m_D3D->GetAdapterDisplayMode(ADAPTER_DEFAULT, &mode);
    if (FAILED(hr)) return hr;
    PresentParameters params{};
    params.Windowed = true;
    params.hDeviceWindow = m_window;
    params.SwapEffect = SWAPEFFECT_COPY;
    params.BackBufferFormat = mode.Format;
    hr = m_D3D->CreateDevice(ADAPTER_DEFAULT, DEVTYPE_HAL, m_window,
                             CREATE_HARDWARE_VERTEXPROCESSING | CREATE_MULTITHREADED, &params, &m_D3DDev);
    if (FAILED(hr)) return hr;
    m_ownDevice = true;
    return m_D3DDev->GetRenderTarget(0, &m_renderTarget);
}

HRESULT CVMRAllocator::QueryInterface(plat::com::REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // IUnknown answers with the allocator interface, so both queries give the same pointer.
    if (iid == IID_IVMRSurfaceAllocator9 || iid == plat::com::IID_IUnknown) {
        *out = static_cast<IVMRSurfaceAllocator9*>(this);
    } else if (iid == IID_IVMRImagePresenter9) {
        *out = static_cast<IVMRImagePresenter9*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

uint32_t CVMRAllocator::AddRef() { return uint32_t(++m_refCount); }

uint32_t CVMRAllocator::Release() {
    const int32_t left = --m_refCount;
    if (left == 0) delete this;
    return uint32_t(left);
}

void CVMRAllocator::ReleaseSurfaces() {
    ALLOCATOR_LOCK;
    SafeRelease(m_privateTexture);
    // The entries stay: GetSurface answers a failure for an emptied one.
    for (Surface*& s : m_surfaces) SafeRelease(s);
}

HRESULT CVMRAllocator::InitializeDevice(DWORD_PTR, VMR9AllocationInfo* info, uint32_t* buffers) {
    if (!buffers || !info) return E_POINTER;
    if (!m_lpIVMRSurfAllocNotify) return E_FAIL;
    ALLOCATOR_LOCK;
    Caps caps{};
    m_D3DDev->GetDeviceCaps(&caps);
    // Where textures must be powers of two the request grows and the quad shows only the movie's
    // part: 720 x 480 becomes 1024 x 512 with u = 0.703125 and v = 0.9375.
    if (caps.TextureCaps & PTEXTURECAPS_POW2) {
        const uint32_t width = PowerOfTwoAtLeast(info->dwWidth);
        const uint32_t height = PowerOfTwoAtLeast(info->dwHeight);
        m_scene.SetTexCoords(float(info->dwWidth) / float(width), float(info->dwHeight) / float(height));
        info->dwWidth = width;
        info->dwHeight = height;
    }
    // Texture surfaces let DrawFrame reach each frame's texture through GetContainer.
    info->dwFlags |= VMR9AllocFlag_TextureSurface;
    ReleaseSurfaces();
    m_surfaces.assign(*buffers, nullptr);
    HRESULT hr = m_lpIVMRSurfAllocNotify->AllocateSurfaceHelper(info, buffers, m_surfaces.data());
    if (FAILED(hr) && !(info->dwFlags & VMR9AllocFlag_3DRenderTarget)) {
        ReleaseSurfaces();
        // A decoder that writes YUV: its frames go to plain surfaces and are copied into a
        // texture of the display's format for drawing.
        if (uint32_t(info->Format) > 0x30303030u) {
            DisplayMode mode{};
            hr = m_D3DDev->GetDisplayMode(0, &mode);
            if (SUCCEEDED(hr))
                hr = m_D3DDev->CreateTexture(info->dwWidth, info->dwHeight, 1, USAGE_RENDERTARGET, mode.Format,
                                             POOL_DEFAULT, &m_privateTexture, nullptr);
        }
        if (SUCCEEDED(hr)) {
            info->dwFlags &= ~VMR9AllocFlag_TextureSurface;
            info->dwFlags |= VMR9AllocFlag_OffscreenSurface;
            hr = m_lpIVMRSurfAllocNotify->AllocateSurfaceHelper(info, buffers, m_surfaces.data());
        }
        if (FAILED(hr)) ReleaseSurfaces();
    }
    // A failed allocation still sets the scene up; its surface entries stay empty.
    const HRESULT scene = m_scene.Init(m_D3DDev);
    // An allocation failure wins over the scene's result.
    return FAILED(hr) ? hr : scene;
}

HRESULT CVMRAllocator::TerminateDevice(DWORD_PTR) {
    ReleaseSurfaces();
    return S_OK;
}

HRESULT CVMRAllocator::GetSurface(DWORD_PTR, uint32_t index, uint32_t, Surface** surface) {
    if (!surface) return E_POINTER;
    ALLOCATOR_LOCK;
    *surface = nullptr;
    if (index >= m_surfaces.size() || !m_surfaces[index]) return E_FAIL;
    // The caller gets its own reference to release.
    m_surfaces[index]->AddRef();
    *surface = m_surfaces[index];
    return S_OK;
}

HRESULT CVMRAllocator::AdviseNotify(IVMRSurfaceAllocatorNotify9* notify) {
    ALLOCATOR_LOCK;
    // Stored even when null, so a null notify also makes a later InitializeDevice fail.
    m_lpIVMRSurfAllocNotify = notify;
    if (!notify) return E_POINTER;
    return notify->SetD3DDevice(m_D3DDev, m_D3D->GetAdapterMonitor(ADAPTER_DEFAULT));
}

HRESULT CVMRAllocator::StartPresenting(DWORD_PTR) {
    ALLOCATOR_LOCK;
    return m_D3DDev ? S_OK : E_FAIL;
}

HRESULT CVMRAllocator::StopPresenting(DWORD_PTR) { return S_OK; }

HRESULT CVMRAllocator::PresentImage(DWORD_PTR, VMR9PresentationInfo* info) {
    ALLOCATOR_LOCK;
    const HRESULT hr = DrawFrame(info);
    // Only a lost device that can now be reset is handled here; any other failure goes back to the
    // renderer unchanged.
    if (hr == ERR_DEVICELOST && m_D3DDev->TestCooperativeLevel() == ERR_DEVICENOTRESET) {
        ReleaseSurfaces();
        StopMovie();
        // The reset itself waits for the movie player on the main thread: until the movie
        // has closed, this object's screen quad and render-target reference are still held,
        // and a reset that finds them fails every time.
        if (QelMoviePlayer* player = QelMoviePlayer::GetInstance()) player->RequestDeviceReset();
    }
    return hr;
}

HRESULT CVMRAllocator::DrawFrame(VMR9PresentationInfo* info) {
    if (!info || !info->lpSurf) return E_POINTER;
    ALLOCATOR_LOCK;
    // Binds the render target taken at construction, whatever was bound in between.
    m_D3DDev->SetRenderTarget(0, m_renderTarget);
    if (m_privateTexture) {
        Surface* level = nullptr;
        if (FAILED(m_privateTexture->GetSurfaceLevel(0, &level)) || !level) {
            QelLogPrintf(u"VMRAllocator_GetSuface_FAIL");
            StopMovie();
            SafeRelease(m_privateTexture);
            return E_FAIL;
        }
        // Copies the decoded frame into the private texture's top level, converting it to that
        // texture's format.
        m_D3DDev->StretchRect(info->lpSurf, nullptr, level, nullptr, TEXF_NONE);
        if (m_scene.DrawScene(m_D3DDev, m_privateTexture) == E_FAIL) {
            QelLogPrintf(u"VMRAllocator_DrawScene_FAIL(m_privateTexture->release())");
            StopMovie();
            level->Release();
            SafeRelease(m_privateTexture);
            return E_FAIL;
        }
        // GetSurfaceLevel added a reference, given back once the frame is drawn.
        level->Release();
    } else {
        Texture* texture = nullptr;
        // GetContainer adds a reference to the texture, released on both paths below.
        if (FAILED(info->lpSurf->GetContainer(&texture)) || !texture) {
            QelLogPrintf(u"FAILED_VMRAllocator_GetTexture");
            StopMovie();
            return E_FAIL;
        }
        if (m_scene.DrawScene(m_D3DDev, texture) == E_FAIL) {
            QelLogPrintf(u"VMRAllocator_DrawScene_FAIL_(texture->release())");
            StopMovie();
            texture->Release();
            return E_FAIL;
        }
        texture->Release();
    }
    // Presents the whole back buffer; this result, ERR_DEVICELOST included, is what PresentImage
    // tests.
    return m_D3DDev->Present(nullptr, nullptr, nullptr, nullptr);
}
