/*
 * Owns the Direct3D object, the render windows and the device's resource managers, and mirrors
 * device facts into process-wide atomics that the static getters and the vegetation library's
 * callbacks read. The constructor publishes the singleton, installs those callbacks, creates the
 * non-Ex Direct3D object with windowed, non-WDDM defaults, and starts the timer period and update
 * pool. CreateRenderWindow makes the device through a window, and only then publishes the device
 * and fills the capability report. That report sets the shader versions and other values that the
 * later format, pool, alpha-to-coverage and float-target checks rely on. The destructor tears
 * things down in dependency order: effects before their textures, windows before the device is
 * unpublished.
 */
#include "engine/render/QelRender.h"

#include <atomic>

#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "engine/core/QelSingletonPointer.h"
#include "engine/frk/FrkMgr.h"
#include "engine/fx/QelFxManager.h"
#include "engine/render/QelD3DFunc.h"
#include "engine/render/QelRenderWindow.h"
#include "engine/resource/FrkTxtrMgr.h"
#include "engine/resource/QelFxTxtrMgr.h"
#include "engine/resource/QelGuiTxtrMgr.h"
#include "engine/resource/QelMeshTxtrMgr.h"
#include "engine/resource/QelTerrainTxtrMgr.h"
#include "movieplayer/render/GRendererD3DxImpl.h"
#include "platform/process/MemoryStatus.h"
#include "platform/sys/Version.h"
#include "platform/time/TimerPeriod.h"
#include "platform/window/Window.h"
#include "vegetation/render/DX9.h"

using namespace plat::d3d;

namespace {
// The Frk manager of the render device's device-side group (one device per process): made in
// the start-up order, deleted with the group.
std::unique_ptr<FrkMgr>& DeviceFrkMgr() {
    // A function-local static, so it is made on first use. The destructor resets it at a fixed
    // point between the effect manager and the effect textures.
    static std::unique_ptr<FrkMgr> manager;
    return manager;
}
}  // namespace

namespace {

// These are atomics so that the static getters, and through them the vegetation callbacks, can
// read them without reaching the render object.
std::atomic<Device*> g_device{nullptr};
std::atomic<bool> g_defaultPoolTexture{false};
std::atomic<bool> g_defaultPoolDynamicTexture{false};
std::atomic<bool> g_d3dEx{false};
std::atomic<bool> g_shaderModel3{false};

// Intel adapters whose drivers keep default-pool textures well, and those that do not.
constexpr uint32_t kIntelVendor = 0x8086;
// Only membership matters: CreateRenderWindow looks up the adapter's device id in these lists when
// the vendor is Intel.
constexpr uint32_t kIntelDefaultPool[] = {0x29C2, 0x29C3, 0x2A02, 0x2A03, 0x29A2, 0x29A3};
constexpr uint32_t kIntelManagedPool[] = {0x27A2, 0x27A6, 0x2772, 0x2776, 0x2592, 0x2792, 0x2582, 0x2782};

// A linear scan that returns false when nothing matches.
template <size_t N>
bool Listed(const uint32_t (&list)[N], uint32_t id) {
    for (uint32_t v : list)
        if (v == id) return true;
    return false;
}

// The report's flag lines, in the order they are written.
struct CapsLine {
    uint32_t flag;
    const char16_t* line;
};
// An entry with no line still marks a flag that InitHardwareCaps sets, but nothing is written for
// it.
constexpr CapsLine kCapsLines[] = {
    {QelHardwareCaps::kAutoMipmapping, u"AUTO_MIPMAPPING enabled"},
    {QelHardwareCaps::kHardwareBlending, u"HARDWARE_BLENDING enabled"},
    {QelHardwareCaps::kAnisotropy, u"ANISOTROPY_TEXTURE enabled"},
    {QelHardwareCaps::kDotProduct3, u"TEXTURE_DOT_PRODUCT3 enabled"},
    {QelHardwareCaps::kCubeMapping, u"CUBE_MAPPING enabled"},
    {QelHardwareCaps::kHardwareStencil, u"HARDWARE_STENCIL enabled"},
    {QelHardwareCaps::kVertexBufferObject, u"VERTEX_BUFFER_OBJECT enabled"},
    {QelHardwareCaps::kAlways800, nullptr},
    {QelHardwareCaps::kDxtCompression, u"DXT_TEXTURE_COMPRESSION enabled"},
    {QelHardwareCaps::kScissorTest, u"SCISSOR_TEST enabled"},
    {QelHardwareCaps::kTwoSidedStencil, u"TWO_SIDE_STENCIL enabled"},
    {QelHardwareCaps::kStencilWrap, u"STENCIL_WRAP enabled"},
    {QelHardwareCaps::kOcclusion, u"HARDWARE_OCCLUSION enabled"},
    {QelHardwareCaps::kUserClipPlanes, u"USER_CLIP_PLANES enabled"},
    {QelHardwareCaps::kVertexUbyte4, u"VERTEX_UBYTE4 enabled"},
    {QelHardwareCaps::kFullScreenGamma, u"FullScreen Gamma"},
};

// The vegetation library's texture creation: the engine's own, at the full size.
Result CreateVegetationTexture(Device* device, const void* data, uint32_t size, uint32_t width, uint32_t height,
                               uint32_t mipLevels, Format format, Pool pool, uint32_t filter, uint32_t mipFilter,
                               uint32_t colorKey, plat::d3dx::ImageInfo* info, BaseTexture** out) {
    // Every argument is passed through unchanged; only the final false is added.
    return QelCreateTextureFromFileInMemoryEx(device, data, size, width, height, mipLevels, format, pool, filter,
                                              mipFilter, colorKey, info, out, false);
}

// These are rules of 67 and 48 equals signs that frame the report's sections.
const MoString kBanner67(67, u'=');
const MoString kBanner48(48, u'=');

}  // namespace

// ---- Process-wide values --------------------------------------------------------------------

Device* QelRender::GetD3DDevice() { return g_device.load(); }
// The device is published when a window gets its device and cleared to null in the destructor.
void QelRender::PublishD3DDevice(Device* device) { g_device = device; }
bool QelRender::IsDefaultPoolTexture() { return g_defaultPoolTexture.load(); }
bool QelRender::IsDefaultPoolDynamicTexture() { return g_defaultPoolDynamicTexture.load(); }
// Both flags are always written together.
void QelRender::SetTexturePoolFlags(bool textures, bool dynamicTextures) {
    g_defaultPoolTexture = textures;
    g_defaultPoolDynamicTexture = dynamicTextures;
}
bool QelRender::IsD3DEx() { return g_d3dEx.load(); }
void QelRender::SetD3DExMirror(bool ex) { g_d3dEx = ex; }
bool QelRender::IsShaderModel3() { return g_shaderModel3.load(); }

QelRender* QelRender::GetInstance() { return QelSingletonPointer<QelRender>::Get(); }

// ---- Construction -----------------------------------------------------------------------------

QelRender::QelRender() {
    // The object is published first, so the getters and any code run later in this constructor can
    // find it.
    QelSingletonPointer<QelRender>::Publish(this);
    // A value of -1 marks a sample count as unsupported. GetMaxMultiSampleLevel reads anything
    // from 0 up as supported.
    m_MultiSample.fill(-1);
    m_Material.Diffuse = m_Material.Ambient = m_Material.Specular = ColorValue{1.0f, 1.0f, 1.0f, 1.0f};
    QelD3DFunc::SetDeviceLock(&m_DeviceLock);
    // The installed getters read the atomics, so they follow later publishes without being
    // installed again. Remove in the destructor undoes this.
    Dendra::DX9::Install({&QelRender::GetD3DDevice, &QelRender::IsShaderModel3, &QelRender::IsD3DEx,
                          &CreateVegetationTexture, &QelFillTextureColor});

    // The system answers as XP, so the plain Direct3D object serves and the driver is never
    // taken for a newer-model one.
    m_pD3D = Direct3DCreate9(SDK_VERSION);
    if (!m_pD3D) QelLogPrintf(u"Failed to create D3D object (1)");
    // The Ex and WDDM mirrors, and the texture pool flags, start off. CreateRenderWindow may turn
    // the pool flags on later for some Intel devices.
    m_bD3DEx = false;
    m_bWddm = false;
    SetD3DExMirror(false);
    QelD3DFunc::SetWddm(false);
    SetTexturePoolFlags(false, false);

    InitDeviceMode();
    m_Timer.Reset();
    // Each gamma channel starts at 256.
    m_GammaLevels[0] = m_GammaLevels[1] = m_GammaLevels[2] = 256;

    plat::MemoryStatusEx memory{};
    // Memory in use is total minus available at start-up. It is recorded only when the query
    // succeeds.
    if (plat::GlobalMemoryStatusEx(&memory)) m_nPhysicalInUseAtStart = memory.ullTotalPhys - memory.ullAvailPhys;
    m_pGfxRenderer = GRendererD3DxImpl::Create(&m_DeviceLock);
    // This period is paired with timeEndPeriod(1) in the destructor.
    plat::timeBeginPeriod(1);
    StartUpdatePool();
}

QelRender::~QelRender() {
    if (m_pGfxRenderer) m_pGfxRenderer->Release();
    m_pGfxRenderer = nullptr;
    // The caps and display-mode info go first; nothing after them in this destructor reads either
    // one.
    m_pHardwareCaps.reset();
    m_pDisplayModeInfo.reset();
    m_pMeshTxtrMgr.reset();
    m_pTerrainTxtrMgr.reset();
    // The effect manager goes before the effect textures its effects hold.
    m_pFxManager.reset();
    // The particle effects go before the particle textures their files hold.
    DeviceFrkMgr().reset();
    m_pFxTxtrMgr.reset();
    m_pGuiTxtrMgr.reset();
    m_pFrkTxtrMgr.reset();
    // The default window owns the device; it goes with the other windows.
    m_pCurrentViewport = nullptr;
    m_pCurrentTarget = nullptr;
    m_pDefaultWindow = nullptr;
    m_Windows.clear();
    m_pDevice = nullptr;
    // The device is unpublished so the getters, and the vegetation callbacks, return null once the
    // windows are gone.
    PublishD3DDevice(nullptr);
    for (plat::d3dx::Font*& font : m_pFonts) SafeRelease(font);
    SafeRelease(m_pD3D);
    plat::timeEndPeriod(1);
    StopUpdatePool();
    // The device lock is cleared only if it is still this object's own, so a lock set elsewhere is
    // left in place.
    if (QelD3DFunc::GetDeviceLock() == &m_DeviceLock) QelD3DFunc::SetDeviceLock(nullptr);
    Dendra::DX9::Remove();
    QelSingletonPointer<QelRender>::Withdraw(this);
}

void QelRender::InitDeviceMode() {
    QelLogPrintf(u"[QelRender::InitDeviceMode] usable device mode");
    m_pDisplayModeInfo = std::make_unique<QelDisplayModeInfo>(m_pD3D, 0);
}

// The list is built once. Each step creates its manager only when it is absent, so running the
// list again fills only the gaps. The effect manager and the Frk manager are initialised right
// after they are made.
const std::vector<QelRender::Step>& QelRender::DeviceManagerOrder() {
    static const std::vector<Step> order = {
        {"QelMeshTxtrMgr",
         [](QelRender& r) {
             if (!r.m_pMeshTxtrMgr) r.m_pMeshTxtrMgr = std::make_unique<QelMeshTxtrMgr>();
         }},
        {"QelTerrainTxtrMgr",
         [](QelRender& r) {
             if (!r.m_pTerrainTxtrMgr) r.m_pTerrainTxtrMgr = std::make_unique<QelTerrainTxtrMgr>();
         }},
        {"QelGuiTxtrMgr",
         [](QelRender& r) {
             if (!r.m_pGuiTxtrMgr) r.m_pGuiTxtrMgr = std::make_unique<QelGuiTxtrMgr>();
         }},
        {"QelFxTxtrMgr",
         [](QelRender& r) {
             if (!r.m_pFxTxtrMgr) r.m_pFxTxtrMgr = std::make_unique<QelFxTxtrMgr>();
         }},
        {"QelFxManager",
         [](QelRender& r) {
             if (r.m_pFxManager) return;
             r.m_pFxManager = std::make_unique<QelFxManager>();
             r.m_pFxManager->Init();
         }},
        {"FrkMgr",
         [](QelRender& r) {
             std::unique_ptr<FrkMgr>& manager = DeviceFrkMgr();
             if (manager) return;
             manager = std::make_unique<FrkMgr>();
             manager->Init();
         }},
        {"FrkTxtrMgr",
         [](QelRender& r) {
             if (!r.m_pFrkTxtrMgr) r.m_pFrkTxtrMgr = std::make_unique<FrkTxtrMgr>();
         }},
    };
    return order;
}

void QelRender::CreateResourceManagers() {
    for (const Step& step : DeviceManagerOrder()) step.run(*this);
}

// Both display-mode calls rely on the info made by InitDeviceMode in the constructor.
const std::vector<QelDisplayMode>& QelRender::GetDisplayModes() { return m_pDisplayModeInfo->GetDisplayModes(); }

bool QelRender::HasDisplayMode(uint32_t refreshRate, uint32_t width, uint32_t height) {
    return m_pDisplayModeInfo->HasDisplayMode(refreshRate, width, height);
}

// The index is the sample count, searched from 4 down. For example, the table {-1, 0, 0, -1, -1}
// gives 2, and a table of all -1 gives 0.
uint32_t QelRender::GetMaxMultiSampleLevel() const {
    for (uint32_t n = 4; n >= 1; --n)
        if (m_MultiSample[n] >= 0) return n;
    return 0;
}

// Pixel shader major versions below 2 zero out all four versions, so a device with vertex shader 3
// and pixel shader 1.4 ends up with none. High capacity needs both majors at 3 or above.
void QelRender::LimitShaderVersions(bool noShaders) {
    if (noShaders) m_nVSMajor = m_nVSMinor = m_nPSMajor = m_nPSMinor = 0;
    m_bPixelShader2 = m_nPSMajor >= 2;
    if (!m_bPixelShader2) m_nVSMajor = m_nVSMinor = m_nPSMajor = m_nPSMinor = 0;
    m_bHighCapacity = m_nVSMajor >= 3 && m_nPSMajor >= 3 ? 1 : 0;
}

void QelRender::SetShaderModel(uint32_t model) {
    m_nShaderModel = model;
    // The model is mirrored into the atomic that IsShaderModel3 reads.
    g_shaderModel3 = model == 3;
}

void QelRender::SetHdr(uint8_t value) {
    m_bHdrEnabled = value != 0;
    // The built mark is cleared even when the value does not change.
    m_bHdrBuilt = false;
}

// For each sample count n, the table holds the highest quality level (levels minus 1), or -1 if
// unsupported. Level 2 or above asks for 4 samples and level 1 asks for 2, with no fallback: at
// level 2 with only 2-sample support, no multisampling is used. The quality is always 0.
void QelRender::ChooseMultiSample(Format format, PresentParameters* params) {
    m_MultiSample.fill(-1);
    for (uint32_t n = 1; n < kMultiSampleEntries; ++n) {
        uint32_t levels = 0;
        if (m_pD3D && Succeeded(m_pD3D->CheckDeviceMultiSampleType(0, DEVTYPE_HAL, format, false, MultiSampleType(n),
                                                                    &levels)) && levels > 0)
            m_MultiSample[n] = int32_t(levels) - 1;
    }
    MultiSampleType type = MULTISAMPLE_NONE;
    if (m_nMultiSampleLevel >= 2 && m_MultiSample[4] >= 0)
        type = MultiSampleType(4);
    else if (m_nMultiSampleLevel == 1 && m_MultiSample[2] >= 0)
        type = MultiSampleType(2);
    m_MultiSampleType = type;
    m_nMultiSampleQuality = 0;
    // With HDR the scene target carries the samples; the back buffer has none.
    params->MultiSampleType = m_bHdrEnabled ? MULTISAMPLE_NONE : type;
    params->MultiSampleQuality = 0;
    params->SwapEffect = SWAPEFFECT_DISCARD;
}

// A depth of 16 or less takes D16 without any check. Above 16, the first usable of D24S8, D24X8
// (matched to the back buffer) and D32 is chosen, with D16 as the last resort.
Format QelRender::ChooseDepthStencilFormat(uint32_t depth, Format adapterFormat, Format backBufferFormat) {
    auto depthSurface = [&](Format f) {
        return m_pD3D &&
               Succeeded(m_pD3D->CheckDeviceFormat(0, DEVTYPE_HAL, adapterFormat, USAGE_DEPTHSTENCIL, RTYPE_SURFACE, f));
    };
    Format chosen = FMT_D16;
    if (depth > 16) {
        if (depthSurface(FMT_D24S8))
            chosen = FMT_D24S8;
        else if (m_pD3D && Succeeded(m_pD3D->CheckDepthStencilMatch(0, DEVTYPE_HAL, adapterFormat, backBufferFormat,
                                                                     FMT_D24X8)))
            chosen = FMT_D24X8;
        else if (depthSurface(FMT_D32))
            chosen = FMT_D32;
    }
    switch (chosen) {
        case FMT_D24S8: QelLogPrintf(u"DEPTH_STENCIL Format : D3DFMT_D24S8"); break;
        case FMT_D24X8: QelLogPrintf(u"DEPTH_STENCIL Format : D3DFMT_D24X8"); break;
        case FMT_D32: QelLogPrintf(u"DEPTH_STENCIL Format : D3DFMT_D32"); break;
        default: QelLogPrintf(u"DEPTH_STENCIL Format : D3DFMT_D16"); break;
    }
    return chosen;
}

// ---- Windows ----------------------------------------------------------------------------------

QelRenderWindow* QelRender::GetRenderWindow(const MoString& name) const {
    // Returns null for a name that has no window.
    auto it = m_Windows.find(name);
    return it == m_Windows.end() ? nullptr : it->second.get();
}

void QelRender::ForgetCamera(const QelCamera* camera) {
    for (auto& [name, window] : m_Windows) window->ForgetCamera(camera);
}

// The window handle and full-screen flag are recorded even when the call then fails. A name
// already in use gives null.
QelRenderWindow* QelRender::CreateRenderWindow(plat::HWND window, const MoString& name, uint32_t width,
                                               uint32_t height, uint32_t depth, uint32_t refreshRate, bool fullScreen,
                                               bool autoDepthStencil, bool verticalSync, bool threeBackBuffers) {
    QelLogPrintf(u"[QelRender::CreateRenderWindow]");
    m_hWnd = window;
    m_bFullScreen = fullScreen;
    if (!window || m_Windows.count(name)) return nullptr;
    if (fullScreen) {
        if (!HasDisplayMode(refreshRate, width, height)) return nullptr;
    } else {
        plat::RECT client{};
        plat::GetClientRect(window, &client);
        // In a window, the client area's size replaces the width and height passed in.
        width = uint32_t(client.right - client.left);
        height = uint32_t(client.bottom - client.top);
    }

    auto created = std::make_unique<QelRenderWindow>(name);
    QelRenderWindow* w = created.get();
    w->SetDeviceWindow(true);
    // The map owns the window from here on. If Create yields no device, it stays registered under
    // its name and a later call with that name returns null.
    m_Windows.emplace(name, std::move(created));
    w->Create(window, m_pDisplayModeInfo.get(), width, height, depth, refreshRate, fullScreen, autoDepthStencil,
              verticalSync, threeBackBuffers, m_bWddm);
    m_pDevice = w->GetDevice();
    if (!m_pDevice) {
        QelLogPrintf(u"[QelRender::CreateRenderWindow] Device Is NULL");
        return nullptr;
    }

    // The device is published before InitHardwareCaps, which reads it. The caps and shader
    // versions that report fills are used by the checks below.
    PublishD3DDevice(m_pDevice);
    InitHardwareCaps();
    m_pDefaultWindow = w;
    QelD3DFunc::SetWddm(m_bWddm);
    Material material{};
    material.Diffuse = material.Ambient = ColorValue{1.0f, 1.0f, 1.0f, 1.0f};
    material.Power = 130.0f;
    SetMaterial(material);

    const AdapterIdentifier& id = m_pDisplayModeInfo->GetIdentifier();
    if (id.VendorId == kIntelVendor) {
        // A device on the default-pool list only logs and keeps the current flags. One on the
        // managed list turns both flags off, or both on under WDDM. Any other device id keeps the
        // flags from the constructor.
        if (Listed(kIntelDefaultPool, id.DeviceId)) {
            QelLogPrintf(u"[QelRender::CreateRenderWindow] Intel Device : default pool");
        } else if (Listed(kIntelManagedPool, id.DeviceId)) {
            SetTexturePoolFlags(false, false);
            if (m_bWddm) SetTexturePoolFlags(true, true);
            QelLogPrintf(u"[QelRender::CreateRenderWindow] Intel Device : managed pool");
        }
    }

    // This needs the adapter ordinal and device type filled into m_Caps by InitHardwareCaps.
    CheckDepthTexture(u"QelLib::QelRender::CreateRenderWindow", u"ChekDeviceFormat Failed (%d)");
    // Alpha to coverage is turned on for any pixel shader version. The alternative flag is set
    // when the format check fails.
    if (m_nPSMajor > 0) {
        m_bAlphaToCoverage = true;
        if (Failed(m_pD3D->CheckDeviceFormat(0, DEVTYPE_HAL, FMT_X8R8G8B8, 0, RTYPE_SURFACE, FOURCC_ATOC)))
            m_bAlphaToCoverageAlt = true;
    }
    CheckFloatTargetFormats();
    CreateScrMsg();
    GiveGfxRendererDevice();
    SetGammaRamp(50, 50, 50);
    // The width, height, depth and multisample level are stored as 16-bit values.
    m_VideoMode = VideoMode{0, uint8_t(fullScreen), uint16_t(width), uint16_t(height), uint16_t(depth),
                            uint16_t(m_nMultiSampleLevel)};
    return w;
}

void QelRender::GiveGfxRendererDevice() {
    if (!m_pGfxRenderer || !m_pDefaultWindow) return;
    // The flag value is chosen by the dynamic-texture pool flag and WDDM, and it is handed over
    // with a copy of the default window's present parameters.
    const uint32_t flags = (IsDefaultPoolDynamicTexture() ? 5u : 13u) | (m_bWddm ? 0x10u : 0u);
    PresentParameters params = m_pDefaultWindow->GetPresentParameters();
    if (m_pGfxRenderer->SetDependentVideoMode(m_pDevice, &params, flags, nullptr))
        QelLogPrintf(u"m_pGfxRenderer->SetDependentVideoMode() OK");
    else
        QelLogPrintf(u"m_pGfxRenderer->SetDependentVideoMode() FAILED");
}

void QelRender::CheckDepthTexture(const char16_t* function, const char16_t* failure) {
    DisplayMode desktop{};
    m_pD3D->GetAdapterDisplayMode(m_Caps.AdapterOrdinal, &desktop);
    const Result r = m_pD3D->CheckDeviceFormat(m_Caps.AdapterOrdinal, m_Caps.DeviceType, desktop.Format,
                                               USAGE_DEPTHSTENCIL, RTYPE_TEXTURE, FMT_D24S8);
    // Only a failure changes the depth-texture flag, so a success leaves whatever it held before.
    if (Failed(r)) {
        QelLogWriteError(function, __LINE__, FormatString(plat::RuntimeFormat(failure), r));
        m_bDepthTexture = false;
    }
}

void QelRender::CheckFloatTargetFormats() {
    const uint32_t adapter = m_Caps.AdapterOrdinal;
    const DevType type = m_Caps.DeviceType;
    Format adapterFormat = FMT_X8R8G8B8;
    if (!m_bFullScreen) adapterFormat = m_pDisplayModeInfo->GetDesktopMode().Format;
    auto check = [&](uint32_t usage, ResourceType rtype, Format format) {
        return Succeeded(m_pD3D->CheckDeviceFormat(adapter, type, adapterFormat, usage, rtype, format));
    };
    constexpr uint32_t kBlend = USAGE_QUERY_POSTPIXELSHADER_BLENDING;
    // Each failed step returns with m_bFloatTarget left as it was. The device also needs pixel
    // shader 3.
    if (!check(kBlend, RTYPE_TEXTURE, adapterFormat) || m_nPSMajor < 3) return;
    if (!check(USAGE_RENDERTARGET | kBlend, RTYPE_TEXTURE, FMT_A16B16G16R16F)) return;
    const bool r16f = check(USAGE_RENDERTARGET, RTYPE_TEXTURE, FMT_R16F);
    if (!check(USAGE_RENDERTARGET, RTYPE_TEXTURE, FMT_R32F) && !r16f) return;
    if (!check(USAGE_RENDERTARGET | kBlend, RTYPE_SURFACE, adapterFormat)) return;

    m_bFloatTarget = true;
    // R16F is preferred, and R32F is used only when R16F cannot be a render target.
    m_LuminanceFormat = r16f ? FMT_R16F : FMT_R32F;
    int32_t samples[kMultiSampleEntries];
    samples[0] = -1;
    for (uint32_t n = 1; n < kMultiSampleEntries; ++n) {
        uint32_t levels = 0;
        samples[n] = Succeeded(m_pD3D->CheckDeviceMultiSampleType(adapter, type, FMT_A16B16G16R16F, false,
                                                                  MultiSampleType(n), &levels)) && levels > 0
                         ? int32_t(levels) - 1
                         : -1;
    }
    uint32_t limit = 0;
    if (samples[4] >= 0) {
        m_bFloatTargetMultiSample = true;
        limit = 4;
    } else if (samples[2] >= 0) {
        m_bFloatTargetMultiSample = true;
        limit = 2;
    }
    // The limit can only shrink. With neither 4 nor 2 samples on the float format, limit is 0, so
    // the stored limit becomes 0 and the multisample flag is left unchanged.
    m_nFloatTargetMultiSampleLimit = std::min(m_nFloatTargetMultiSampleLimit, limit);
    const Format depths[3] = {FMT_D16, FMT_D32, FMT_D24X8};
    // Each depth format's entry is set only when it is both usable as a depth surface and matches
    // the float target.
    for (size_t i = 0; i < 3; ++i)
        m_bFloatDepth[i] = check(USAGE_DEPTHSTENCIL, RTYPE_SURFACE, depths[i]) &&
                           Succeeded(m_pD3D->CheckDepthStencilMatch(adapter, type, adapterFormat, FMT_A16B16G16R16F,
                                                                    depths[i]));
}

// ---- Hardware report --------------------------------------------------------------------------

void QelRender::InitHardwareCaps() {
    QelLogPrintf(u"%s", kBanner67);
    QelLogPrintf(u"Begin check hardware capacity");
    QelLogPrintf(u"%s", kBanner67);

    plat::OSVERSIONINFOW os{};
    plat::GetVersionExW(&os);
    // Versions not listed fall through to the numeric line.
    const uint32_t major = os.dwMajorVersion, minor = os.dwMinorVersion;
    const char16_t* osPattern = nullptr;
    if (major == 5 && minor == 0) osPattern = u"OS Version : Windows 2000 %s BuildNumber : %d";
    if (major == 5 && minor == 1) osPattern = u"OS Version : Windows XP %s BuildNumber : %d";
    if (major == 5 && minor == 2) osPattern = u"OS Version : Windows 2003 %s BuildNumber : %d";
    if (major == 6 && minor == 0) osPattern = u"OS Version : Windows Vista %s BuildNumber : %d";
    if (major == 6 && minor == 1) osPattern = u"OS Version : Windows 7 %s BuildNumber : %d";
    if (osPattern)
        QelLogPrintf(plat::RuntimeFormat(osPattern), os.szCSDVersion, os.dwBuildNumber);
    else
        QelLogPrintf(u"OS Version : MajorVersion : %d, MinorVersion : %d , BuildNumber : %d", major, minor,
                     os.dwBuildNumber);

    // m_Caps is filled here. Every later capability check, and CheckDepthTexture, reads it.
    m_pD3D->GetDeviceCaps(m_pDisplayModeInfo->GetAdapter(), DEVTYPE_HAL, &m_Caps);
    const AdapterIdentifier& id = m_pDisplayModeInfo->GetIdentifier();
    const uint64_t version = uint64_t(id.DriverVersion);
    QelLogPrintf(u"Description : %S", id.Description);
    // The driver version splits into four 16-bit fields, high to low: product, version, subversion
    // and build.
    QelLogPrintf(u"Product : %d", uint32_t(version >> 48) & 0xFFFF);
    QelLogPrintf(u"Version : %d", uint32_t(version >> 32) & 0xFFFF);
    QelLogPrintf(u"SubVersion : %d", uint32_t(version >> 16) & 0xFFFF);
    QelLogPrintf(u"Build : %d", uint32_t(version) & 0xFFFF);

    auto caps = std::make_unique<QelHardwareCaps>();
    Format depthFormat = FMT_UNKNOWN;
    Surface* depth = nullptr;
    // The stencil flag below depends on this format. If there is no depth surface, it stays
    // FMT_UNKNOWN.
    const Result dr = m_pDevice->GetDepthStencilSurface(&depth);
    if (Failed(dr)) {
        QelLogPrintf(u"error : %x", dr);
    } else if (depth) {
        SurfaceDesc desc{};
        depth->GetDesc(&desc);
        depthFormat = desc.Format;
        depth->Release();
    }

    uint32_t& f = caps->flags;
    if (m_Caps.Caps2 & CAPS2_CANAUTOGENMIPMAP) f |= QelHardwareCaps::kAutoMipmapping;
    f |= QelHardwareCaps::kHardwareBlending;
    if (m_Caps.MaxAnisotropy > 1) f |= QelHardwareCaps::kAnisotropy;
    if (m_Caps.TextureOpCaps & TEXOPCAPS_DOTPRODUCT3) f |= QelHardwareCaps::kDotProduct3;
    if (m_Caps.TextureCaps & PTEXTURECAPS_CUBEMAP) f |= QelHardwareCaps::kCubeMapping;
    // D24X8 counts as a stencil format too, although it has no stencil bits.
    if (depthFormat == FMT_D24S8 || depthFormat == FMT_D24X8) {
        f |= QelHardwareCaps::kHardwareStencil;
        caps->stencilBits = 8;
    }
    f |= QelHardwareCaps::kVertexBufferObject | QelHardwareCaps::kAlways800 | QelHardwareCaps::kDxtCompression;
    if (m_Caps.RasterCaps & PRASTERCAPS_SCISSORTEST) f |= QelHardwareCaps::kScissorTest;
    if (m_Caps.StencilCaps & STENCILCAPS_TWOSIDED) f |= QelHardwareCaps::kTwoSidedStencil;
    if ((m_Caps.StencilCaps & STENCILCAPS_INCR) && (m_Caps.StencilCaps & STENCILCAPS_DECR))
        f |= QelHardwareCaps::kStencilWrap;
    // Passing null only asks whether occlusion queries are supported; no query is kept.
    if (Succeeded(m_pDevice->CreateQuery(QUERYTYPE_OCCLUSION, nullptr))) f |= QelHardwareCaps::kOcclusion;
    if (m_Caps.MaxUserClipPlanes > 0) f |= QelHardwareCaps::kUserClipPlanes;
    if (m_Caps.DeclTypes & DTCAPS_UBYTE4) f |= QelHardwareCaps::kVertexUbyte4;
    if (m_Caps.Caps2 & CAPS2_FULLSCREENGAMMA) f |= QelHardwareCaps::kFullScreenGamma;
    // The flags are written in table order, not in the order they were set above.
    for (const CapsLine& line : kCapsLines)
        if ((f & line.flag) && line.line) QelLogPrintf(u"%s", line.line);
    caps->textureStages = m_Caps.MaxSimultaneousTextures;
    QelLogPrintf(u"MAX_SIMULTANEOUS_TEXTURES enabled");
    if (m_Caps.Caps2 & CAPS2_CANCALIBRATEGAMMA) QelLogPrintf(u"Calibrate Gamma");

    m_nVSMajor = SHADER_VERSION_MAJOR(m_Caps.VertexShaderVersion);
    m_nVSMinor = SHADER_VERSION_MINOR(m_Caps.VertexShaderVersion);
    m_nPSMajor = SHADER_VERSION_MAJOR(m_Caps.PixelShaderVersion);
    m_nPSMinor = SHADER_VERSION_MINOR(m_Caps.PixelShaderVersion);
    caps->vertexShaderVersion = m_Caps.VertexShaderVersion;

    QelLogPrintf(u"%s", kBanner48);
    QelLogPrintf(u"Checking Vertex Shader");
    QelLogPrintf(u"%s", kBanner48);
    caps->vertexFloatConstants = m_Caps.MaxVertexShaderConst;
    if (m_nVSMajor == 1) {
        caps->profiles.push_back(u"VS_1_1");
    } else if (m_nVSMajor == 2 || m_nVSMajor == 3) {
        // A version 2 with minor above 0 is reported as 2_x. Boolean and integer counts of 16 are
        // stored for versions 2 and 3, but only logged for 3.
        const MoString profile = m_nVSMajor == 3 ? u"VS_3_0" : m_nVSMinor > 0 ? u"VS_2_x" : u"VS_2_0";
        caps->profiles.push_back(profile);
        caps->vertexBoolConstants = caps->vertexIntConstants = 16;
        QelLogPrintf(u"Vertex Shader Version : %s", profile);
        if (m_nVSMajor == 3) {
            QelLogPrintf(u"Usable Constant Boolean Count : %d", caps->vertexBoolConstants);
            QelLogPrintf(u"Usable Constant Int Count : %d", caps->vertexIntConstants);
        }
    } else {
        QelLogPrintf(u"Can't use Vertex Shader");
    }
    if (m_nVSMajor >= 1 && m_nVSMajor <= 3)
        QelLogPrintf(u"Usable Constant Float Count : %d", caps->vertexFloatConstants);

    QelLogPrintf(u"%s", kBanner48);
    QelLogPrintf(u"Checking Pixel Shader");
    QelLogPrintf(u"%s", kBanner48);
    struct PixelProfile {
        const char16_t* name;
        uint32_t bools, ints, floats;
    };
    PixelProfile pixel{nullptr, 0, 0, 0};
    if (m_nPSMajor == 1) {
        static const char16_t* const kPs1[] = {u"PS_1_1", u"PS_1_1", u"PS_1_2", u"PS_1_3", u"PS_1_4"};
        // The minor version is capped at 4, and both 0 and 1 name PS_1_1.
        pixel = {kPs1[std::min<uint32_t>(m_nPSMinor, 4)], 0, 0, 8};
    } else if (m_nPSMajor == 2) {
        pixel = m_nPSMinor > 0 ? PixelProfile{u"PS_2_X", 16, 16, 224} : PixelProfile{u"PS_2_0", 0, 0, 32};
    } else if (m_nPSMajor == 3) {
        pixel = {m_nPSMinor > 0 ? u"PS_3_X" : u"PS_3_0", 16, 16, 224};
    }
    if (pixel.name) {
        caps->profiles.push_back(pixel.name);
        caps->pixelBoolConstants = pixel.bools;
        caps->pixelIntConstants = pixel.ints;
        caps->pixelFloatConstants = pixel.floats;
        QelLogPrintf(u"PIXEL Shader Version : %s", pixel.name);
        QelLogPrintf(u"Usable Constant Boolean Count : %d", pixel.bools);
        QelLogPrintf(u"Usable Constant Int Count : %d", pixel.ints);
        QelLogPrintf(u"Usable Constant Float Count : %d", pixel.floats);
    } else {
        QelLogPrintf(u"Can't use Pixel Shader");
    }

    m_bPixelShader2 = m_nPSMajor >= 2;
    m_bHighCapacity = m_nVSMajor >= 3 && m_nPSMajor >= 3 ? 1 : 0;
    // The shader model is 3 only when both majors are 3 or above; otherwise it is 2, even with no
    // shaders.
    SetShaderModel(m_nVSMajor >= 3 && m_nPSMajor >= 3 ? 3 : 2);
    QelLogPrintf(u"%s", kBanner48);
    QelLogPrintf(u"Ending Hardware capacity check");
    QelLogPrintf(u"%s", kBanner48);
    // The previous report is replaced only once this one is complete.
    m_pHardwareCaps = std::move(caps);
}
