/*
 * Runs the engine's application frame and owns its start-up and shut-down. The constructor
 * publishes the window and resets the frame counters. InitEngine builds the engine root and pushes
 * the device settings that ModifyDeviceOption fills, and Initialize creates the default render
 * window or ends the process through FailStartup. Each Frame runs Update under one lock, stamping
 * the tick and walking IdleReleaseOrder, then Render under a second lock, which measures the frame
 * rate over windows of about a second and derives the quality class. The process-wide values are
 * atomics, so the static getters can be read from any thread.
 */
#include "engine/core/QelApp.h"

#include <atomic>

#include "common/thread/QelAutoLock.h"
#include "common/thread/QelThreadLock.h"
#include "engine/core/QelLibMain.h"
#include "engine/fx/QelFxRscMgr.h"
#include "engine/loading/QelBaseBgLoader.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderWindow.h"
#include "engine/frk/FrkMgr.h"
#include "engine/resource/FrkTxtrMgr.h"
#include "engine/resource/QelAniDataMgr.h"
#include "engine/resource/QelBipDataMgr.h"
#include "engine/resource/QelFxTxtrMgr.h"
#include "engine/resource/QelGuiTxtrMgr.h"
#include "engine/resource/QelMeshMgr.h"
#include "engine/resource/QelMeshTxtrMgr.h"
#include "engine/resource/QelTZoneMgr.h"
#include "engine/resource/QelTerrainTxtrMgr.h"
#include "platform/process/Process.h"
#include "platform/time/Clock.h"

namespace {

// Only the constructor and the destructor write it, and the destructor clears it only while it
// still holds this application's window.
std::atomic<plat::HWND> g_engineWindow{nullptr};
// Relaxed order: the tick is a stamp and orders no other memory.
std::atomic<uint32_t> g_frameTick{0};
std::atomic<float> g_frameRate{0.0f};
// Frames drawn since the last reset, which Render performs once at least a second has accumulated.
std::atomic<uint32_t> g_frameCount{0};
// Starts at class 1 until the first one-second window ends.
std::atomic<int32_t> g_qualityClass{1};

// The two locks live as long as the process: the steps may run until its end.
QelThreadLock& UpdateLock() {
    // A function-local static is initialized exactly once, even when two threads reach it first
    // together.
    static QelThreadLock* lock = new QelThreadLock;
    return *lock;
}
QelThreadLock& RenderLock() {
    static QelThreadLock* lock = new QelThreadLock;
    return *lock;
}

// A manager that is not published, as after a failed allocation in the engine root's creation
// order, is skipped rather than dereferenced.
template <class Manager>
void ReleaseIdleOf() {
    if (Manager* m = Manager::GetInstance()) m->ReleaseIdle();
}

constexpr char16_t kCaption[] = u"Lorvane";

}  // namespace

// Built on first call and kept for the process; Update runs the entries in this order every frame,
// and the names are not read in this file.
const std::vector<QelApp::Step>& QelApp::IdleReleaseOrder() {
    static const std::vector<Step> order = {
        {"QelMeshMgr", ReleaseIdleOf<QelMeshMgr>},
        {"QelMeshTxtrMgr", ReleaseIdleOf<QelMeshTxtrMgr>},
        {"QelTerrainTxtrMgr", ReleaseIdleOf<QelTerrainTxtrMgr>},
        {"QelGuiTxtrMgr", ReleaseIdleOf<QelGuiTxtrMgr>},
        {"QelFxRscMgr", ReleaseIdleOf<QelFxRscMgr>},
        {"QelFxTxtrMgr", ReleaseIdleOf<QelFxTxtrMgr>},
        {"QelBipDataMgr", ReleaseIdleOf<QelBipDataMgr>},
        {"QelAniDataMgr", ReleaseIdleOf<QelAniDataMgr>},
        {"QelTZoneMgr", ReleaseIdleOf<QelTZoneMgr>},
        {"FrkMgr", ReleaseIdleOf<FrkMgr>},
        {"FrkTxtrMgr", ReleaseIdleOf<FrkTxtrMgr>},
    };
    return order;
}

plat::HWND QelApp::GetEngineWindow() { return g_engineWindow.load(); }
uint32_t QelApp::GetFrameTick() { return g_frameTick.load(std::memory_order_relaxed); }
void QelApp::SetFrameTick(uint32_t tick) { g_frameTick.store(tick, std::memory_order_relaxed); }
float QelApp::GetFrameRate() { return g_frameRate.load(); }
uint32_t QelApp::GetFrameCount() { return g_frameCount.load(); }
int32_t QelApp::GetQualityClass() { return g_qualityClass.load(); }

// The thresholds are strict: exactly 50 gives 2, 29 gives 3, 19 gives 5 and 10 gives 10, and NaN
// fails every test and gives 10.
int32_t QelApp::QualityClassOf(float fps) {
    if (fps > 50.0f) return 1;
    if (fps > 29.0f) return 2;
    if (fps > 19.0f) return 3;
    if (fps > 10.0f) return 5;
    return 10;
}

// Both log holders exist from construction, so CreateLog, the destructor and FailStartup use them
// unchecked; the tick and quality class are not reset here.
QelApp::QelApp(plat::HWND window)
    : m_hWnd(window), m_pMainLog(std::make_unique<QelLogHolder>()), m_pSecondLog(std::make_unique<QelLogHolder>()) {
    g_engineWindow = window;
    g_frameRate = 0.0f;
    g_frameCount = 0;
}

// The engine root goes first, while the logs still exist for its messages; a log's published
// pointer is cleared only while it still names this holder.
QelApp::~QelApp() {
    m_pEngine.reset();
    m_pSecondLog->Delete();
    if (SecondLogHolder() == m_pSecondLog.get()) PublishSecondLogHolder(nullptr);
    m_pSecondLog.reset();
    m_pMainLog->Delete();
    if (MainLogHolder() == m_pMainLog.get()) PublishMainLogHolder(nullptr);
    m_pMainLog.reset();
    plat::HWND self = m_hWnd;
    // Clears the engine window only if it still holds this application's; `self` is the lvalue
    // that compare_exchange_strong needs.
    g_engineWindow.compare_exchange_strong(self, nullptr);
}

void QelApp::CreateLog(const MoString& name, const MoString& folder, bool echoToDebugger, bool echoToConsole) {
    m_pMainLog->Create(name, folder, echoToDebugger, echoToConsole);
    // Publishing after Create means readers of the engine log never see a holder that has not been
    // created.
    PublishMainLogHolder(m_pMainLog.get());
}

void QelApp::CreateSecondLog(const MoString& name, const MoString& folder, bool echoToDebugger,
                             bool echoToConsole) {
    m_pSecondLog->Create(name, folder, echoToDebugger, echoToConsole);
    PublishSecondLogHolder(m_pSecondLog.get());
}

bool QelApp::InitEngine() {
    m_pEngine = std::make_unique<QelLibMain>();
    m_pRender = m_pEngine->GetRender();
    // Runs after the engine root exists and before the settings reach the device, so a derived
    // override's values are the ones applied.
    ModifyDeviceOption();
    if (m_pRender) {
        m_pRender->SetHdrEnabled(m_bHdrEnabled);
        m_pRender->SetBgLoading(m_bBgLoading);
        m_pRender->SetMultiSampleLevel(m_nMultiSampleLevel);
        m_pRender->CreateResourceManagers();
    }
    // The first frame's time counts from here; the function always answers true.
    m_Timer.Reset();
    return true;
}

// Leaves m_bHdrEnabled and m_bBgLoading at their member defaults, off and on.
void QelApp::ModifyDeviceOption() {
    m_nWidth = 1024;
    m_nHeight = 768;
    m_nDepth = 32;
    m_nRefreshRate = 60;
    m_bFullScreen = false;
    m_bAutoDepthStencil = true;
    m_nMultiSampleLevel = 2;
    m_bVerticalSync = false;
    m_bThreeBackBuffers = false;
}

bool QelApp::Initialize() {
    if (m_pRender)
        m_pDefaultWindow = m_pRender->CreateRenderWindow(m_hWnd, u"QelDefRenderWindow", m_nWidth, m_nHeight, m_nDepth,
                                                         m_nRefreshRate, m_bFullScreen, m_bAutoDepthStencil,
                                                         m_bVerticalSync, m_bThreeBackBuffers);
    // A failure ends the process here, so the true below is reached only when both checks pass.
    if (!m_pDefaultWindow) FailStartup(StartupFailure::kNoRenderWindow);
    if (!m_pRender->HasPixelShader2()) FailStartup(StartupFailure::kNoPixelShader2);
    return true;
}

void QelApp::FailStartup(StartupFailure failure) {
    if (failure == StartupFailure::kNoRenderWindow) {
        QelLogPrintf(u"[QelApp::Initialize] Render Window Create Error");
        plat::MessageBoxW(u"Failed to execute Lorvane.\nPlease install the Graphic card or Graphic card driver.",
                          kCaption, plat::kMbIconError);
    } else {
        QelLogPrintf(u"[QelApp::Initialize] Shader version 2.0, an error less than");
        plat::MessageBoxW(u"Failed to execute Lorvane.\nLorvane require at least shader version 2 or later.", kCaption,
                          plat::kMbIconError);
    }
    // The logs are complete on disk before the process goes; nothing else runs.
    m_pSecondLog->Delete();
    m_pMainLog->Delete();
    // The exit code is the enumerator's value, 1 or 2; any value but kNoRenderWindow takes the
    // shader branch.
    plat::ExitProcess(uint32_t(failure));
}

void QelApp::Frame() {
    // Qualified calls skip virtual dispatch, so Frame runs the base steps even when a derived
    // class overrides Update or Render.
    QelApp::Update();
    QelApp::Render();
}

void QelApp::Update() {
    QelAutoLock lock(UpdateLock(), __FILE__, __LINE__);
    // The millisecond tick is a 32-bit value and wraps after about 49.7 days.
    SetFrameTick(plat::GetTickCount());
    for (const Step& step : IdleReleaseOrder()) step.run();
}

void QelApp::Render() {
    QelAutoLock lock(RenderLock(), __FILE__, __LINE__);
    // While paused or without an enabled device, the count and accumulated time freeze and the
    // published rate keeps its last value.
    if (!m_pRender || !m_pRender->IsRenderEnable() || m_bPaused) return;
    // m_dAccumulated is never zero (it starts at 0.00001 and resets to 0.000001), so the division
    // stays finite; 60 frames over 1.002 s give about 59.9.
    const float rate = float(double(g_frameCount.load()) / m_dAccumulated);
    g_frameRate = rate;
    if (m_dAccumulated >= 1.0) {
        // The sample text is five characters wide, for example " 59.9"; the quality class changes
        // only here, once per window.
        m_pRender->AddFrameSample(FormatString(u"%5.1f", rate));
        m_dAccumulated = 0.000001;
        g_frameCount = 0;
        g_qualityClass = QualityClassOf(rate);
    }
    // Time and count are added after the check, so a window is reported at the start of the first
    // call after it passes one second.
    m_dAccumulated += m_Timer.Step();
    ++g_frameCount;
    m_pRender->UpdateFrameTime();
    m_pRender->PresentWindows();
    // Only slot 0 is asked for, the one AttachBgLoader fills.
    if (QelBaseBgLoader* loader = m_pEngine ? m_pEngine->FindBgLoader(0) : nullptr) loader->Kick();
}

void QelApp::Continue() {
    m_bPaused = false;
    // Restarting the timer keeps the paused span out of the next frame's step.
    m_Timer.Start();
    QelLogPrintf(u"== QelApp Continued ==");
}

void QelApp::OnResize() {
    if (!m_pRender) return;
    // Does nothing before InitEngine or while the device has no default window.
    if (QelRenderWindow* window = m_pRender->GetDefaultWindow()) window->OnResize();
}
