#pragma once
// The full-screen movie's allocator-presenter: the video renderer asks it for the surfaces it
// decodes into (made on the engine's own device) and hands it each frame, which it draws
// through its screen quad and presents. One reference-counted object with the two interfaces;
// the video renderer calls it from the movie's streaming thread, and every operation takes
// its own lock. A drawing failure stops the movie (the movie player's state 3).
#include <atomic>
#include <cstdint>
#include <vector>

#include "common/thread/QelThreadLock.h"
#include "engine/movie/CPlaneScene.h"
#include "platform/movie/DirectShow.h"

class CVMRAllocator : public plat::dshow::IVMRSurfaceAllocator9, public plat::dshow::IVMRImagePresenter9 {
public:
    using HRESULT = plat::com::HRESULT;
    using DWORD_PTR = plat::dshow::DWORD_PTR;

    // `hr` answers E_INVALIDARG for a handle that is not a window and E_FAIL when no device
    // can be had. Without a Direct3D object one is made; without a device one is made on the
    // window (the movie player always passes the render device's).
    CVMRAllocator(HRESULT& hr, plat::HWND window, plat::d3d::Direct3D* d3d = nullptr,
                  plat::d3d::Device* device = nullptr);

    // ---- IUnknown ----
    HRESULT QueryInterface(plat::com::REFIID iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    // ---- IVMRSurfaceAllocator9 ----
    HRESULT InitializeDevice(DWORD_PTR userId, plat::dshow::VMR9AllocationInfo* info, uint32_t* buffers) override;
    HRESULT TerminateDevice(DWORD_PTR userId) override;
    HRESULT GetSurface(DWORD_PTR userId, uint32_t index, uint32_t flags, plat::d3d::Surface** surface) override;
    HRESULT AdviseNotify(plat::dshow::IVMRSurfaceAllocatorNotify9* notify) override;

    // ---- IVMRImagePresenter9 ----
    HRESULT StartPresenting(DWORD_PTR userId) override;
    HRESULT StopPresenting(DWORD_PTR userId) override;
    HRESULT PresentImage(DWORD_PTR userId, plat::dshow::VMR9PresentationInfo* info) override;

    // ---- Internal ----
    HRESULT DrawFrame(plat::dshow::VMR9PresentationInfo* info);
    void ReleaseSurfaces();
    HRESULT CreateOwnDevice();

    // Read by tests.
    const std::vector<plat::d3d::Surface*>& Surfaces() const { return m_surfaces; }
    plat::d3d::Texture* PrivateTexture() const { return m_privateTexture; }
    CPlaneScene& Scene() { return m_scene; }

private:
    virtual ~CVMRAllocator();

    plat::HWND m_window;
    std::atomic<int32_t> m_refCount{1};
    plat::d3d::Direct3D* m_D3D = nullptr;
    plat::d3d::Device* m_D3DDev = nullptr;
    plat::dshow::IVMRSurfaceAllocatorNotify9* m_lpIVMRSurfAllocNotify = nullptr;
    std::vector<plat::d3d::Surface*> m_surfaces;
    plat::d3d::Surface* m_renderTarget = nullptr;
    plat::d3d::Texture* m_privateTexture = nullptr;
    CPlaneScene m_scene;
    QelThreadLock m_ObjectLock;
    // What this object made itself and releases with itself.
    bool m_ownD3D = false;
    bool m_ownDevice = false;
};
