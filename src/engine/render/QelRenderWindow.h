#pragma once
// The render target of an application window: it creates and owns the Direct3D device with
// its presentation parameters, presents, paces the frame on the beam position, and drops
// and takes again its surfaces around a device reset. The render device keeps the windows
// by name; the first one carries the device of the whole engine.
#include <cstdint>

#include "engine/render/QelRenderTarget.h"
#include "platform/render/Device.h"
#include "platform/window/WinTypes.h"

class QelDisplayModeInfo;

class QelRenderWindow : public QelRenderTarget {
public:
    // The pacing keeps the frame at most this many scan lines ahead of the vertical blank.
    static constexpr uint32_t kPacingScanLines = 300;

    explicit QelRenderWindow(const MoString& name);
    // Releases both surfaces and the device.
    ~QelRenderWindow() override;

    // Stores the settings and creates the device; a null window does nothing. Windowed, the
    // colour depth is the desktop's.
    void Create(plat::HWND window, QelDisplayModeInfo* modes, uint32_t width, uint32_t height, uint32_t depth,
                uint32_t refreshRate, bool fullScreen, bool autoDepthStencil, bool verticalSync,
                bool threeBackBuffers, bool ex);
    // Presentation parameters, back-buffer and depth formats, multisampling and the
    // creation with its fall-backs (fewer samples, then mixed, then software vertex
    // processing). No device when every attempt fails.
    void CreateDevice();
    // Not created: 0. Otherwise the viewports, the present, the end of frame of each shown
    // world (its interface movies advance), and the pacing.
    plat::d3d::Result Update() override;
    plat::d3d::Result Present();
    void ReleaseSurfaces() override;
    void Restore() override;
    // The window's client area changed: new size for the viewports and the back buffer,
    // then a device reset.
    virtual void OnResize();
    // Viewport 0 shows the camera from now on (the console's switch between the game and
    // the free camera).
    void SetViewportCamera(QelCamera* camera);

    plat::d3d::Surface* GetColorSurface() const override { return m_pRenderTarget; }
    plat::d3d::Surface* GetDepthSurface() const override { return m_pDepthStencil; }

    plat::d3d::Device* GetDevice() const { return m_pDevice; }
    plat::d3d::PresentParameters& GetPresentParameters() { return m_Params; }
    plat::HWND GetWindowHandle() const { return m_hWnd; }
    uint32_t GetDepth() const { return m_nDepth; }
    void SetDepth(uint32_t depth) { m_nDepth = depth; }
    plat::d3d::Format GetBackBufferFormat() const { return m_BackBufferFormat; }
    void SetBackBufferFormat(plat::d3d::Format format) { m_BackBufferFormat = format; }
    // The target's size and the back buffer's together.
    void SetSize(uint32_t width, uint32_t height);
    bool IsCreated() const { return m_bCreated; }
    bool IsDeviceWindow() const { return m_bDeviceWindow; }
    void SetDeviceWindow(bool on) { m_bDeviceWindow = on; }
    bool IsFullScreen() const { return m_bFullScreen; }

private:
    plat::HWND m_hWnd = nullptr;
    uint32_t m_nDepth = 0;
    plat::d3d::Device* m_pDevice = nullptr;
    plat::d3d::PresentParameters m_Params{};
    plat::d3d::Surface* m_pRenderTarget = nullptr;
    plat::d3d::Surface* m_pDepthStencil = nullptr;
    plat::d3d::SurfaceDesc m_BackBufferDesc{};
    plat::d3d::Format m_BackBufferFormat = plat::d3d::FMT_UNKNOWN;
    bool m_bCreated = false;
    bool m_bDeviceWindow = false;
    int32_t m_nClientTop = 0;
    int32_t m_nClientLeft = 0;
    uint32_t m_nRefreshRate = 0;
    QelDisplayModeInfo* m_pModes = nullptr;
    bool m_bFullScreen = false;
    bool m_bVerticalSync = false;
    bool m_bThreeBackBuffers = false;
    bool m_bEx = false;
};
