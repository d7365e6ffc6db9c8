#pragma once
// The one render device of the engine: the Direct3D object, the hardware capabilities and
// usable display modes, the named render windows (the first carries the device), the
// managers that depend on the device, the fixed-function state and the frame calls, and
// the handling of device loss, colour-depth and video-mode changes.
//
// The engine root creates it; everything else reaches it through GetInstance. Its
// process-wide values (the published device, the texture pool flags, the 9Ex mirror and
// the shader-model mirror) are static members, read by the resource managers.
//
// Locks: the device lock (GetDeviceLock, also handed to QelD3DFunc) is taken around every
// reset, release, restore, colour-depth change, screen-font creation and present; a
// texture manager's own lock and a resource map's lock are taken only after it.
//
// The object-update worker pool: min(processors, 16) threads, made in the constructor only
// on machines with two or more processors and joined in the destructor. Jobs posted on a
// machine without a pool run at once on the posting thread, so callers have one path.
//
// Its operations are split over four files: QelRender.cpp (construction, windows,
// hardware report), QelRenderFrame.cpp (states and frame), QelRenderReset.cpp (device loss
// and display changes), QelRenderJobs.cpp (the worker pool).
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "common/string/MoString.h"
#include "common/thread/QelThreadLock.h"
#include "common/util/FrameTimer.h"
#include "engine/render/QelDisplayModeInfo.h"
#include "engine/render/QelHardwareCaps.h"
#include "engine/render/QelUpdateJobQueue.h"
#include "platform/render/D3DXFont.h"
#include "platform/render/D3DXMath.h"
#include "platform/render/Device.h"
#include "platform/window/WinTypes.h"

class GRendererD3DxImpl;
class QelRenderWindow;
class QelRenderTarget;
class QelViewport;
class QelWorld;
class QelMeshTxtrMgr;
class QelTerrainTxtrMgr;
class QelGuiTxtrMgr;
class QelFxTxtrMgr;
class QelFxManager;
class FrkTxtrMgr;
class QelNode;
class QelCamera;
class QelRenderQueue;
class QelQuadTreeJob;

class QelRender {
public:
    static constexpr size_t kScreenFonts = 4;
    static constexpr size_t kMultiSampleEntries = 17;
    // Below this much texture memory the device keeps its textures in the managed pool.
    static constexpr uint32_t kMinTextureMemory = 64u << 20;
    // Present failures logged per render device.
    static constexpr uint32_t kLoggedPresentErrors = 100;
    static constexpr uint32_t kFogColor = 0x00788178;
    static constexpr float kFogStart = 2000.0f;
    static constexpr float kFogEnd = 2660.0f;

    struct VideoMode {
        uint8_t pending = 0;
        uint8_t fullScreen = 0;
        uint16_t width = 0;
        uint16_t height = 0;
        uint16_t depth = 0;
        uint16_t multiSample = 0;
    };

    // A step of the device-loss lists and of the device-side managers' table: its name (the
    // class or object it reaches) and what it does.
    struct Step {
        const char* name;
        void (*run)(QelRender& render);
    };

    QelRender();
    virtual ~QelRender();
    QelRender(const QelRender&) = delete;
    QelRender& operator=(const QelRender&) = delete;
    static QelRender* GetInstance();

    // ---- Process-wide values ----
    // The device of the default render window, once made (and after each reset).
    static plat::d3d::Device* GetD3DDevice();
    static void PublishD3DDevice(plat::d3d::Device* device);
    // Textures (and dynamic textures) go to the default pool, made again after a reset,
    // instead of the managed one.
    static bool IsDefaultPoolTexture();
    static bool IsDefaultPoolDynamicTexture();
    static void SetTexturePoolFlags(bool textures, bool dynamicTextures);
    // The device runs on the 9Ex object, whose default-pool textures survive a reset.
    static bool IsD3DEx();
    static void SetD3DExMirror(bool ex);
    static bool IsShaderModel3();

    // ---- Device and windows (QelRender.cpp) ----
    // Creates the device through the first window and completes the device's set-up; null
    // (with a log line) when the window or its device cannot be made.
    QelRenderWindow* CreateRenderWindow(plat::HWND window, const MoString& name, uint32_t width, uint32_t height,
                                        uint32_t depth, uint32_t refreshRate, bool fullScreen, bool autoDepthStencil,
                                        bool verticalSync, bool threeBackBuffers);
    QelRenderWindow* GetRenderWindow(const MoString& name) const;
    // No viewport of any window shows the camera from now on (its world deletes it).
    void ForgetCamera(const QelCamera* camera);
    // The seven managers that depend on the device, those that do not exist yet.
    void CreateResourceManagers();
    bool HasDisplayMode(uint32_t refreshRate, uint32_t width, uint32_t height);
    const std::vector<QelDisplayMode>& GetDisplayModes();
    // The highest of 4, 3, 2, 1 samples the device accepts, else 0.
    uint32_t GetMaxMultiSampleLevel() const;
    // With the flag, no shaders; then shaders need pixel shader 2.0 at least.
    void LimitShaderVersions(bool noShaders);
    void SetShaderModel(uint32_t model);
    // Fills the multisample table for a back-buffer format (1 to 16 samples, full screen)
    // and chooses the type from the configured level: 4 samples, 2 samples or none.
    void ChooseMultiSample(plat::d3d::Format format, plat::d3d::PresentParameters* params);
    // The depth-stencil format of a back buffer of this colour depth, with its log line.
    plat::d3d::Format ChooseDepthStencilFormat(uint32_t depth, plat::d3d::Format adapterFormat,
                                               plat::d3d::Format backBufferFormat);

    // ---- States and frame (QelRenderFrame.cpp) ----
    void SetViewport(QelViewport* viewport);
    void SetMaterial(const plat::d3d::Material& material);
    void SetProjMatrix(const plat::d3d::MatrixValue& matrix);
    void SetViewMatrix(const plat::d3d::MatrixValue& matrix);
    void SetLightEnable();
    void DisableLight(uint32_t index);
    void SetGlobalAmbient1(float r, float g, float b, float a);
    const std::array<float, 4>& GetGlobalAmbient() const { return m_Ambient; }
    void SetFogEnable(bool enable);
    void SetFogStart(float start) { m_fFogStart = start; }
    void SetFogColor(uint32_t color) { m_FogColor = color; }
    void SetFogEnd(float end) { m_fFogEnd = end; }
    void SetGammaRamp(int32_t red, int32_t green, int32_t blue);
    const plat::d3d::GammaRamp& GetGammaRamp() const { return m_GammaRamp; }
    void ApplyTextureFilter();
    void SetDefaultRenderStates();
    bool ClearBuffer(const float color[4], uint32_t flags);
    bool BeginScene();
    void EndScene();
    void EndSceneForShadow();
    void PresentWindows();
    void CreateScrMsg();
    void DisplayMemeryStatus(plat::d3d::Rect rect);
    void UpdateFrameTime();
    void AddFrameSample(const MoString& text);
    void GetMemoryUsage(uint32_t* available, uint32_t* used) const;
    // The colour conversion of every float colour: each channel clamped to 0..1, times 255
    // plus a half, truncated; alpha, red, green, blue from the high byte down.
    static uint32_t ToD3DColor(float r, float g, float b, float a);

    // ---- Device loss and display changes (QelRenderReset.cpp) ----
    void ResetDevice();
    void ReleaseRef();
    void Restore();
    bool LostDeviceRestore();
    bool ChangeBPP(uint32_t depth);
    void RequestVideoMode(uint16_t width, uint8_t fullScreenCode, uint16_t height, uint16_t multiSample);
    bool ApplyVideoModeRequest();
    // The game's render step gives a pending request the window's size before it applies it.
    void SetVideoModeRequestSize(uint16_t width, uint16_t height) {
        m_VideoModeRequest.width = width;
        m_VideoModeRequest.height = height;
    }
    bool ResizeBackBuffer(uint32_t width, uint32_t height);
    // The fixed orders of ReleaseRef and Restore; steps whose object does not exist are
    // skipped as they run.
    static const std::vector<Step>& ReleaseOrder();
    static const std::vector<Step>& RestoreOrder();
    static const std::vector<Step>& DeviceManagerOrder();

    // ---- Object-update worker pool (QelRenderJobs.cpp) ----
    static constexpr uint32_t kMaxUpdateWorkers = 16;
    // Jobs each ring of the pool holds at once; a post into a full ring runs the job at once.
    static constexpr uint32_t kUpdateJobCapacity = 8192;
    // How long the destructor waits for the workers before it says so in the log.
    static constexpr uint32_t kWorkerStopWaitMs = 3000;
    // The node's visibility step with the camera, its data (the render queue) and clip
    // state: queued for a worker, or run at once without a pool. A node posted a second time
    // before WaitForUpdateJobs is logged and the second post dropped.
    void PostUpdateJob(QelNode* node, QelRenderQueue* data, QelCamera* camera, int32_t clipState);
    // A quad-tree node's culling job, the same way.
    void PostQuadTreeJob(QelQuadTreeJob* node, void* data, QelCamera* camera, int32_t clipState);
    // A plain function with its data, the same way.
    void PostFunctionJob(void (*function)(void*), void* data);
    // Helps until every posted job has run; then a new frame of posts begins.
    void WaitForUpdateJobs();
    // Helps with the queued jobs, waiting at most 1 ms for a first one, until it finds no
    // more; the jobs it ran are then counted done. True (stop helping for now).
    bool RunOneUpdateJob();
    bool HasUpdatePool() const { return m_pJobQueue != nullptr; }
    uint32_t GetUpdateWorkerCount() const { return m_nWorkerCount; }
    int32_t GetPendingUpdateJobs() const { return plat::InterlockedExchangeAdd(&m_nPendingJobs, 0); }
    // While jobs are pending, lights are not added or removed and entities not attached or
    // detached on nodes without a lock (checked in debug builds).
    bool AreUpdateJobsRunning() const { return GetPendingUpdateJobs() != 0; }
    static bool UpdateJobsRunning();

    // ---- Fields other parts read and write ----
    plat::d3d::Direct3D* GetD3D() const { return m_pD3D; }
    plat::d3d::Device* GetDevice() const { return m_pDevice; }
    QelThreadLock& GetDeviceLock() { return m_DeviceLock; }
    // The interface movie renderer; null when it could not be made (the movie player's
    // kernel not started).
    GRendererD3DxImpl* GetGfxRenderer() const { return m_pGfxRenderer; }
    QelRenderWindow* GetDefaultWindow() const { return m_pDefaultWindow; }
    QelDisplayModeInfo* GetDisplayModeInfo() const { return m_pDisplayModeInfo.get(); }
    const plat::d3d::Caps& GetCaps() const { return m_Caps; }
    const QelHardwareCaps* GetHardwareCaps() const { return m_pHardwareCaps.get(); }
    // The application window; the background loader posts its notices to it.
    plat::HWND GetWindowHandle() const { return m_hWnd.load(); }
    bool IsFullScreen() const { return m_bFullScreen; }
    bool IsWddm() const { return m_bWddm; }

    bool IsRenderEnable() const { return m_bRenderEnable; }
    void SetRenderEnable(bool on) { m_bRenderEnable = on; }
    QelWorld* GetCurrentWorld() const { return m_pCurrentWorld; }
    void SetCurrentWorld(QelWorld* world) { m_pCurrentWorld = world; }
    QelViewport* GetCurrentViewport() const { return m_pCurrentViewport; }

    bool HasPixelShader2() const { return m_bPixelShader2; }
    uint32_t GetVertexShaderMajor() const { return m_nVSMajor; }
    uint32_t GetVertexShaderMinor() const { return m_nVSMinor; }
    uint32_t GetPixelShaderMajor() const { return m_nPSMajor; }
    uint32_t GetPixelShaderMinor() const { return m_nPSMinor; }
    uint32_t GetShaderModel() const { return m_nShaderModel; }

    bool IsDepthTexture() const { return m_bDepthTexture; }
    bool IsAlphaToCoverage() const { return m_bAlphaToCoverage; }
    bool IsAlphaToCoverageAlternate() const { return m_bAlphaToCoverageAlt; }
    bool IsFloatTarget() const { return m_bFloatTarget; }
    plat::d3d::Format GetLuminanceFormat() const { return m_LuminanceFormat; }
    bool IsFloatTargetMultiSample() const { return m_bFloatTargetMultiSample; }
    // Cleared when the multisampled HDR scene target or its depth cannot be made.
    void SetFloatTargetMultiSample(bool on) { m_bFloatTargetMultiSample = on; }
    // The back buffer rounded down to multiples of 8, which the HDR chain works at; written
    // when its targets are made.
    uint32_t GetCropWidth() const { return m_nCropWidth; }
    uint32_t GetCropHeight() const { return m_nCropHeight; }
    void SetCropSize(uint32_t width, uint32_t height) {
        m_nCropWidth = width;
        m_nCropHeight = height;
    }
    uint32_t GetFloatTargetMultiSampleLimit() const { return m_nFloatTargetMultiSampleLimit; }
    // Depth formats usable with an A16B16G16R16F target: D16, D32, D24X8.
    bool IsFloatTargetDepth(size_t index) const { return m_bFloatDepth[index]; }

    bool IsDeviceLost() const { return m_bDeviceLost; }
    void SetDeviceLost(bool lost) { m_bDeviceLost = lost; }
    int32_t GetMultiSampleEntry(size_t samples) const { return m_MultiSample[samples]; }
    uint32_t GetMultiSampleLevel() const { return m_nMultiSampleLevel; }
    void SetMultiSampleLevel(uint32_t level) { m_nMultiSampleLevel = level; }
    plat::d3d::MultiSampleType GetMultiSampleType() const { return m_MultiSampleType; }
    uint32_t GetMultiSampleQuality() const { return m_nMultiSampleQuality; }
    uint32_t GetTextureMemory() const { return m_nTextureMemory; }

    // The settings the application copies when it starts the engine.
    bool IsHdrEnabled() const { return m_bHdrEnabled; }
    void SetHdrEnabled(bool on) { m_bHdrEnabled = on; }
    // The HDR switch of the options: sets the flag and clears the built mark, so the HDR
    // resources are made again when next needed.
    void SetHdr(uint8_t value);
    bool IsHdrBuilt() const { return m_bHdrBuilt; }
    void SetHdrBuilt(bool built) { m_bHdrBuilt = built; }
    bool IsBgLoading() const { return m_bBgLoading; }
    void SetBgLoading(bool on) { m_bBgLoading = on; }

    const VideoMode& GetVideoModeRequest() const { return m_VideoModeRequest; }
    const VideoMode& GetVideoMode() const { return m_VideoMode; }
    float GetScreenBrightness() const { return m_fScreenBrightness; }
    void SetScreenBrightness(float value) { m_fScreenBrightness = value; }
    float GetElapsedTime() const { return m_fElapsedTime; }
    // The frame time the effects advance by, for programs that step frames themselves.
    void SetElapsedTime(float seconds) { m_fElapsedTime = seconds; }
    FrameTimer& GetTimer() { return m_Timer; }
    bool IsScenePrepared() const { return m_bScenePrepared; }
    void SetScenePrepared(bool on) { m_bScenePrepared = on; }

    // Screen messages and statistics.
    plat::d3dx::Font* GetScreenFont(size_t index) const { return m_pFonts[index]; }
    const MoString& GetFrameRateText() const { return m_strFrameRate; }
    void SetSecondLine(const MoString& text) { m_strSecondLine = text; }
    void SetOneShotLine(const MoString& text) { m_strOneShot = text; }
    const MoString& GetOneShotLine() const { return m_strOneShot; }
    // The water's reflection drawers for a camera (its view and projection set as the
    // device's transforms around the drawing, the device's own put back after): the
    // current world's terrain, and the opaque groups its render queue collected this frame.
    void DrawReflectionTerrain(QelCamera* camera);
    void DrawReflectionObjects(QelCamera* camera);
    // Work a tool runs after the default window's scenes and before their present (the
    // frame effects that no scene branch draws yet); empty by default.
    void SetAfterSceneHook(std::function<void()> hook) { m_AfterScene = std::move(hook); }
    const std::function<void()>& GetAfterSceneHook() const { return m_AfterScene; }
    bool IsFrameRateShown() const { return m_bShowFrameRate; }
    void SetFrameRateShown(bool on) { m_bShowFrameRate = on; }
    void SetTextColor(float r, float g, float b, float a) { m_TextColor = {r, g, b, a}; }
    const plat::d3d::Rect& GetFirstTextRect() const { return m_rcFirst; }
    void SetFirstTextRect(const plat::d3d::Rect& rect) { m_rcFirst = rect; }
    const plat::d3d::Rect& GetSecondTextRect() const { return m_rcSecond; }
    float GetFrameAverage() const { return m_fFrameAverage; }
    float GetLastFrameValue() const { return m_fLastFrame; }
    bool IsMemoryDisplay() const { return m_bMemoryDisplay; }
    void SetMemoryDisplay(bool on) { m_bMemoryDisplay = on; }
    void SetSecondDisplay(bool on) { m_bSecondDisplay = on; }

    const plat::d3d::Material& GetMaterial() const { return m_Material; }
    bool IsLighting() const { return m_bLighting; }
    bool IsFogEnable() const { return m_bFogEnable; }
    uint32_t GetFogColor() const { return m_FogColor; }
    float GetFogStart() const { return m_fFogStart; }
    float GetFogEnd() const { return m_fFogEnd; }
    int32_t GetAnisotropy() const { return m_nAnisotropy; }
    void SetAnisotropy(int32_t level) { m_nAnisotropy = level; }

    // Graphic options: the settings windows write them, other parts read them.
    uint8_t m_bMixMapOption = 1;
    int32_t m_nGraphicQuality = 3;
    float m_fViewDistance = 960.0f;
    int32_t m_nShadowMode = 3;
    int32_t m_nPointLightOption = 3;
    int32_t m_nLakeWater = 2;
    int32_t m_nCloud = 0;
    int32_t m_nAccumulation = 0;
    // The terrain's detail level (its LOD threshold: level 1 gives 0.06, 2 gives 0.05, any
    // other 0.03; below 1 every patch is far); the settings window sets it.
    int32_t m_nTerrainDetail = 1;
    // Terrain patches gather the point and range lights that touch them before they draw.
    uint8_t m_bPatchLights = 1;
    // Effect objects of the terrain (kinds 15 to 17) update even without their own flag.
    uint8_t m_bUpdateAll = 0;
    // The terrain's inspection drawing (the height layers of the patches).
    uint8_t m_bDrawInspection = 0;
    // The high-capacity flag: set at device creation when the device has vertex and pixel
    // shaders of version 3 or more (the zone shows more players then).
    uint8_t m_bHighCapacity = 0;
    // The game's focus point (x, y, z) and its radius, which the zone gives every tick: 5
    // ahead of the local player and 10 above it.
    float m_FocusPoint[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The terrain's patch-size option (0 to 4, the view patch count 10, 10, 12, 12, 14); 2
    // until the settings window writes it.
    int32_t m_nPatchSizeOption = 2;
    // The effect-emission setting: 1 doubles every emitter's emission interval (fewer
    // particles); the settings page writes it.
    int32_t m_nEffectEmit = 0;

    // Written by the game: the active and present flags, both cleared while a full-screen
    // window is inactive; the developer flag; the loading-draw flag, set around each frame
    // the game draws while a zone loads.
    uint8_t m_bActive = 1;
    uint8_t m_bPresent = 1;
    uint8_t m_bDeveloper = 0;
    uint8_t m_bLoadingDraw = 0;
    // The bound display: the terrain patches draw their bounds boxes while it is set.
    uint8_t m_bBoundDisplay = 0;
    // The terrain's display switches: the light-map pass, the edit kind's second display and
    // the normal maps of the shader drawers.
    uint8_t m_bLightMapDisplay = 1;
    uint8_t m_bEditDisplay2 = 0;
    uint8_t m_bNormalMap = 0;
    // The effect cells' device values, all off until something turns them on: the rim light
    // of characters; the additive-blend override, on while the alternate target is drawn to
    // (destination blends of source or destination alpha become one); which of a draw hook's
    // two begin/apply/end triples runs; and vertex buffers in system memory instead of the
    // managed pool (the weapon traces' buffer reads it).
    uint8_t m_bRimLight = 0;
    uint8_t m_bAdditiveBlendOverride = 0;
    uint8_t m_bDrawHookVariant = 0;
    uint8_t m_bSystemMemoryBuffers = 0;
    // The device's own sun point light: the terrain's first point-light slot while on, and
    // the mesh cells' first point light.
    uint8_t m_bSunPointLight = 0;
    plat::d3dx::Vector3 m_vSunPointLightPos{0.0f, 0.0f, 0.0f};
    float m_SunPointLightColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The zone's two further fog values (its environment values 3 and 4).
    float m_fFogValue3 = 0.0f;
    float m_fFogValue4 = 0.0f;
    // Keeps the night's global ambient as the sun cycle computes it (no raise at night).
    uint8_t m_bAmbientOverride = 0;
    // Two value pairs the light manager resets to (0, 1) and (0, 150).
    float m_LightValuePairs[2][2] = {{0.0f, 1.0f}, {0.0f, 150.0f}};

private:
    void StartUpdatePool();
    void StopUpdatePool();
    void RunUpdateJob(const QelUpdateJobQueue::Job& job);
    // Counts the job pending and queues it; false when it must run at once.
    bool Enqueue(const QelUpdateJobQueue::Job& job);
    // Whether the node may be posted in this frame (a second post is logged).
    bool AdmitUpdateJob(QelNode* node);
    uint32_t ObjectUpdateThread(uint32_t ring);

    // The hardware report: capabilities, adapter, shader profiles and the flag word.
    void InitHardwareCaps();
    void InitDeviceMode();
    void CheckFloatTargetFormats();
    // Attaches the device to the interface movie renderer and logs the outcome.
    void GiveGfxRendererDevice();
    void CheckDepthTexture(const char16_t* function, const char16_t* failure);
    void ApplyGammaRamp();
    friend class QelRenderWindow;

    uint8_t m_bRenderEnable = 1;
    std::map<MoString, std::unique_ptr<QelRenderWindow>> m_Windows;
    plat::d3d::Direct3D* m_pD3D = nullptr;
    bool m_bD3DEx = false;
    bool m_bWddm = false;
    plat::d3d::Device* m_pDevice = nullptr;
    plat::d3d::Caps m_Caps{};
    bool m_bPixelShader2 = false;
    uint32_t m_nVSMajor = 0, m_nVSMinor = 0, m_nPSMajor = 0, m_nPSMinor = 0;
    uint32_t m_nShaderModel = 2;
    bool m_bFullScreen = false;
    std::atomic<plat::HWND> m_hWnd{nullptr};
    std::unique_ptr<QelDisplayModeInfo> m_pDisplayModeInfo;
    QelRenderWindow* m_pDefaultWindow = nullptr;
    std::unique_ptr<QelHardwareCaps> m_pHardwareCaps;
    QelViewport* m_pCurrentViewport = nullptr;
    QelRenderTarget* m_pCurrentTarget = nullptr;

    std::unique_ptr<QelMeshTxtrMgr> m_pMeshTxtrMgr;
    std::unique_ptr<QelTerrainTxtrMgr> m_pTerrainTxtrMgr;
    std::unique_ptr<QelGuiTxtrMgr> m_pGuiTxtrMgr;
    std::unique_ptr<QelFxTxtrMgr> m_pFxTxtrMgr;
    // Made by the device-side managers' step, deleted before the effect textures.
    std::unique_ptr<QelFxManager> m_pFxManager;
    std::unique_ptr<FrkTxtrMgr> m_pFrkTxtrMgr;

    QelWorld* m_pCurrentWorld = nullptr;
    plat::d3d::Material m_Material{};
    bool m_bLighting = false;
    std::array<float, 4> m_Ambient{};
    bool m_bFogEnable = false;
    uint32_t m_FogColor = kFogColor;
    float m_fFogStart = kFogStart;
    float m_fFogEnd = kFogEnd;
    int32_t m_GammaLevels[3] = {256, 256, 256};
    plat::d3d::GammaRamp m_GammaRamp{};
    int32_t m_nAnisotropy = 1;

    bool m_bDepthTexture = true;
    bool m_bAlphaToCoverage = false;
    bool m_bAlphaToCoverageAlt = false;
    bool m_bFloatTarget = false;
    plat::d3d::Format m_LuminanceFormat = plat::d3d::FMT_R32F;
    bool m_bFloatTargetMultiSample = false;
    uint32_t m_nCropWidth = 0;
    uint32_t m_nCropHeight = 0;
    // No limit until the floating-point target check finds the format's own.
    uint32_t m_nFloatTargetMultiSampleLimit = kMultiSampleEntries - 1;
    bool m_bFloatDepth[3] = {false, false, false};
    bool m_bDeviceLost = false;

    std::array<int32_t, kMultiSampleEntries> m_MultiSample;
    uint32_t m_nMultiSampleLevel = 2;
    plat::d3d::MultiSampleType m_MultiSampleType = plat::d3d::MULTISAMPLE_NONE;
    uint32_t m_nMultiSampleQuality = 0;
    uint32_t m_nTextureMemory = 0;
    bool m_bFirstDevice = true;

    bool m_bHdrEnabled = false;
    bool m_bHdrBuilt = false;
    bool m_bBgLoading = false;
    VideoMode m_VideoModeRequest;
    VideoMode m_VideoMode;
    float m_fScreenBrightness = 1.0f;
    bool m_bScenePrepared = false;

    FrameTimer m_Timer;
    float m_fElapsedTime = 0.0f;
    std::array<plat::d3dx::Font*, kScreenFonts> m_pFonts{};
    MoString m_strFrameRate, m_strSecondLine, m_strOneShot;
    std::function<void()> m_AfterScene;
    bool m_bShowFrameRate = false;
    std::array<float, 4> m_TextColor{0.0f, 1.0f, 0.0f, 1.0f};
    plat::d3d::Rect m_rcFirst{10, 40, 1024, 768};
    plat::d3d::Rect m_rcSecond{10, 555, 1024, 768};
    float m_fLastFrame = 0.0f;
    float m_fFrameTotal = 0.0f;
    uint32_t m_nFrameSamples = 0;
    float m_fFrameAverage = 100.0f;
    bool m_bMemoryDisplay = false;
    bool m_bSecondDisplay = false;
    uint64_t m_nPhysicalInUseAtStart = 0;
    uint32_t m_nPresentErrors = 0;

    QelThreadLock m_Lock;
    QelThreadLock m_DeviceLock;
    GRendererD3DxImpl* m_pGfxRenderer = nullptr;

    std::unique_ptr<QelUpdateJobQueue> m_pJobQueue;
    uint32_t m_nWorkerCount = 0;
    std::array<std::unique_ptr<plat::Thread>, kMaxUpdateWorkers> m_Workers;
    mutable volatile int32_t m_nPendingJobs = 0;
    // The frame mark of the posts since the last WaitForUpdateJobs.
    std::atomic<uint32_t> m_nJobFrame{1};
};
