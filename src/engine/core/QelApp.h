#pragma once
// The application base of the engine. Built on the main window, it creates the engine log
// and the engine root, carries the settings the render device is created with, creates the
// default render window, and runs one frame as an update step and a render step. The game
// derives from it; the engine only ever sees a QelApp.
//
// Start-up: construct with the window, CreateLog (which publishes the log as the engine
// log), InitEngine (which calls ModifyDeviceOption), Initialize, Continue. Until Continue the application is paused: the
// update step still releases idle resources, the render step does nothing.
//
// Process-wide values (static members): the engine window, the frame tick every update
// step takes (resources stamp their last use with it), the frame rate, the frame counter
// and the quality class the render step sets.
#include <cstdint>
#include <memory>
#include <vector>

#include "common/log/QelLog.h"
#include "common/string/MoString.h"
#include "common/util/FrameTimer.h"
#include "platform/window/WinTypes.h"

class QelLibMain;
class QelRender;
class QelRenderWindow;

class QelApp {
public:
    // How a start-up that cannot go on ends the process (its exit code).
    enum class StartupFailure : uint32_t {
        kNoRenderWindow = 1,
        kNoPixelShader2 = 2,
    };
    // A step of the update step's idle release: the manager and its pass.
    struct Step {
        const char* name;
        void (*run)();
    };

    explicit QelApp(plat::HWND window);
    virtual ~QelApp();
    QelApp(const QelApp&) = delete;
    QelApp& operator=(const QelApp&) = delete;

    // The operations in their slot order.
    virtual bool InitEngine();
    // Creates the default render window; a failure ends the process (StartupFailure).
    virtual bool Initialize();
    virtual void ModifyDeviceOption();
    virtual void Frame();
    virtual void Update();
    virtual void Render();
    virtual void CreateLog(const MoString& name, const MoString& folder, bool echoToDebugger, bool echoToConsole);
    virtual void CreateSecondLog(const MoString& name, const MoString& folder, bool echoToDebugger,
                                 bool echoToConsole);
    virtual void OnResize();

    // Ends the paused state; the next frame's time counts from here.
    void Continue();

    // The managers whose idle resources the update step releases, in their order.
    static const std::vector<Step>& IdleReleaseOrder();

    static plat::HWND GetEngineWindow();
    static uint32_t GetFrameTick();
    static void SetFrameTick(uint32_t tick);
    static float GetFrameRate();
    static uint32_t GetFrameCount();
    // 1 above 50 frames a second, 2 above 29, 3 above 19, 5 above 10, else 10.
    static int32_t GetQualityClass();
    static int32_t QualityClassOf(float framesPerSecond);

    bool IsPaused() const { return m_bPaused; }
    QelLibMain* GetEngine() const { return m_pEngine.get(); }
    QelRender* GetRender() const { return m_pRender; }
    QelRenderWindow* GetDefaultRenderWindow() const { return m_pDefaultWindow; }
    QelLogHolder& GetMainLog() { return *m_pMainLog; }

    // The device settings, filled by ModifyDeviceOption (and the game's window creation).
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
    uint32_t m_nDepth = 0;
    uint32_t m_nRefreshRate = 0;
    bool m_bFullScreen = false;
    bool m_bAutoDepthStencil = true;
    bool m_bBgLoading = true;
    uint32_t m_nMultiSampleLevel = 0;
    bool m_bVerticalSync = false;
    bool m_bThreeBackBuffers = false;
    bool m_bHdrEnabled = false;

protected:
    // Logs the failure, shows its message box, closes the logs and ends the process.
    [[noreturn]] void FailStartup(StartupFailure failure);

    plat::HWND m_hWnd;
    std::unique_ptr<QelLibMain> m_pEngine;
    QelRender* m_pRender = nullptr;
    QelRenderWindow* m_pDefaultWindow = nullptr;
    bool m_bPaused = true;
    FrameTimer m_Timer;
    double m_dAccumulated = 0.00001;
    std::unique_ptr<QelLogHolder> m_pMainLog;
    std::unique_ptr<QelLogHolder> m_pSecondLog;
};
