/*
 * Creates and runs the client's main window: it registers the class, sizes the window from the
 * game options, makes the game objects once and handles window messages. MainWndProc gives each
 * message first to the interface movies' input-method filter, then to the Japanese Enter filter,
 * then to QelGame::MsgProc (session end, power, the world's mouse handling, the hook), and only
 * then to its own switch and DefWindowProcW. QelMessageLoop handles one queued message per step
 * and runs a game frame when a tick has passed. The window handle, the splash choice and the
 * loop's exception filter are file-level globals shared by these functions.
 */
#include "game/shell/QelMainWindow.h"

#include <atomic>

#include "common/crash/QelCrashHandler.h"
#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "common/util/MoException.h"
#include "engine/movie/QelMoviePlayer.h"
#include "engine/mss/QelMssMgr.h"
#include "engine/render/QelRender.h"
#include "engine/world/QelWorld.h"
#include "game/network/QelPacketSender.h"
#include "game/options/QelClientProperty.h"
#include "game/options/QelGameOption.h"
#include "game/shell/ProcessConstants.h"
#include "game/shell/QelExitCode.h"
#include "game/shell/QelGame.h"
#include "game/shell/QelGameFlow.h"
#include "game/shell/QelZoneLoadControl.h"
#include "platform/crash/FaultCapture.h"
#include "platform/fs/FileSystem.h"
#include "platform/input/Ime.h"
#include "platform/input/RawInput.h"
#include "platform/input/VirtualKeys.h"
#include "platform/process/Process.h"
#include "platform/process/Resources.h"
#include "platform/render/D3DXTexture.h"
#include "platform/sync/NativeThread.h"
#include "platform/text/Format.h"
#include "platform/time/Clock.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"

namespace {

plat::HWND g_mainWindow = nullptr;
// Once set, a later CreateMainWindow makes no new game objects; only ForgetMainWindow clears it.
bool g_instanceStored = false;
std::atomic<bool> g_largeSplash{true};
// Run consults this filter when an exception escapes the loop; SetExceptionFilter swaps it, and a
// null request restores the crash handler's entry.
std::atomic<QelMessageLoop::ExceptionFilter> g_loopFilter{&QelCrashHandler::UnhandledExceptionEntry};

// The start-up splash bitmaps: large, large after a maximise or restore, small.
constexpr uint32_t kLargeSplash = 289;
constexpr uint32_t kLargeSplashRestored = 275;
constexpr uint32_t kSmallSplash = 286;
constexpr uint32_t kLargeIcon = 213;
constexpr uint32_t kSmallIcon = 214;
// The input-method notification that ends a Japanese composition with Enter.
constexpr plat::WPARAM kImeCompositionEnter = 0x10d;
constexpr int32_t kJapanese = 1;
// The answers of the world's input-method filter besides 0 (not the input method's).
constexpr int32_t kImeConsumed = 1;
constexpr int32_t kImeDefault = 2;

// Paints the splash: the client area black with the bitmap centred. The program carries
// no bitmaps, so the black fill (the window's own background) is all that shows.
void PaintSplash(plat::HWND hwnd, uint32_t bitmap) {
    plat::PAINTSTRUCT ps{};
    // BeginPaint and EndPaint validate the update region, so WM_PAINT is not sent again for the
    // same area.
    plat::BeginPaint(hwnd, &ps);
    (void)plat::FindResourceW(0, bitmap, plat::RT_BITMAP);
    plat::EndPaint(hwnd, &ps);
}

// The sound follows the window: muted while it is inactive, the options' switches again
// when it comes back.
void HandOverSound(uint8_t active) {
    QelMssMgr* sound = QelMssMgr::GetInstance();
    const QelGameOption* options = QelGameOption::Instance();
    if (!sound || !options) return;
    // The active flag is the last argument; the options' switches pass as they stand, so
    // reactivation restores what the player chose.
    sound->ApplySoundOptions(options->soundEffects, 0, options->backgroundMusic, options->surroundSound,
                             options->surroundSound, active);
}

// The window goes inactive: in full screen the device stops drawing and presenting unless
// the game renders in the background.
void Deactivate(QelGame& game) {
    QelLogPrintf(u"[WM_ACTIVATE] Inactivate");
    game.m_bWindowActive = 0;
    HandOverSound(0);
    QelRender* render = QelRender::GetInstance();
    if (render && render->IsFullScreen() && !game.m_bBackgroundRender) {
        render->m_bActive = 0;
        render->m_bPresent = 0;
    }
}

void Activate(plat::HWND hwnd, QelGame& game) {
    // Activating a minimised window changes nothing, so the game stays inactive until it is
    // activated while not minimised.
    if (plat::IsIconic(hwnd)) return;
    game.m_bWindowActive = 1;
    QelLogPrintf(u"[WM_ACTIVATE] Activate");
    HandOverSound(1);
    if (game.m_bCursorRefreshOnActivate) game.SetCursorType(1);
    QelRender* render = QelRender::GetInstance();
    if (render && render->IsFullScreen()) render->m_bActive = 1;
}

plat::LRESULT OnSysCommand(plat::HWND hwnd, QelGame* game, plat::WPARAM wParam, plat::LPARAM lParam) {
    switch (uint32_t(wParam)) {
    case plat::SC_SIZE:
    case plat::SC_MOVE:
    case plat::SC_KEYMENU:
    case plat::SC_SCREENSAVE:
    case plat::SC_MONITORPOWER:
        // Returning without DefWindowProcW drops these commands: the system menu cannot move or
        // size the window, Alt opens no menu, and no screensaver or monitor power change starts.
        return 1;
    case plat::SC_MAXIMIZE:
    // The system uses the low four bits of the command value, so the variants with bit 2 set must
    // be listed too.
    case plat::SC_MAXIMIZE | 2:
    case plat::SC_RESTORE:
    case plat::SC_RESTORE | 2:
        if (!game) break;
        // The default handler maximises or restores first, so the splash repaint and OnSize see
        // the new size.
        plat::DefWindowProcW(hwnd, plat::WM_SYSCOMMAND, wParam, lParam);
        PaintSplash(hwnd, kLargeSplashRestored);
        game->OnSize();
        return 1;
    case plat::SC_CLOSE: {
        if (!game) break;
        const int32_t flow = game->GetCurrentFlowId();
        QelMoviePlayer* player = QelMoviePlayer::GetInstance();
        if ((flow == QelGame::kFlowZone || flow == QelGame::kFlowLobby) && player && player->IsPlaying()) {
            // A playing movie fades out instead; the game goes on.
            player->SetState(2);
        } else if (flow == QelGame::kFlowZone) {
            // The zone opens its system menu, which comes with its window.
        } else if (flow == QelGame::kFlowLobby && game->GetLobby()) {
            game->ConfirmLobbyQuit();
        } else {
            // Any other flow, and flow 2 while it has no lobby (nothing could ask to quit).
            game->ClearGame();
        }
        // Every handled close returns here without the default handler, so the system never turns
        // the command into WM_CLOSE.
        return 1;
    }
    default:
        break;
    }
    return plat::DefWindowProcW(hwnd, plat::WM_SYSCOMMAND, wParam, lParam);
}

}  // namespace

bool RegisterMainWindowClass(uintptr_t) {
    plat::WNDCLASSEXW cls;
    cls.style = plat::CS_VREDRAW | plat::CS_HREDRAW | plat::CS_DBLCLKS;
    cls.lpfnWndProc = MainWndProc;
    cls.hIcon = kLargeIcon;
    cls.hIconSm = kSmallIcon;
    cls.lpszClassName = kMainWindowClass;
    return plat::RegisterClassExW(cls);
}

int CreateMainWindow(uintptr_t instance, int showCommand) {
    const QelGameOption* options = QelGameOption::Instance();
    const bool fullScreen = options && options->fullScreen;
    const uint32_t style = fullScreen ? plat::WS_POPUP : plat::WS_OVERLAPPEDWINDOW;
    plat::RECT rect{0, 0, 1024, 768};
    if (fullScreen)
        rect = {0, 0, plat::GetSystemMetrics(plat::SM_CXSCREEN), plat::GetSystemMetrics(plat::SM_CYSCREEN)};
    else if (options)
        rect = {0, 0, int32_t(options->windowWidth), int32_t(options->windowHeight)};
    // AdjustWindowRect grows the rectangle by frame, caption and, with the menu flag, a menu bar;
    // that bar's height is taken off again because the window is created without a menu.
    plat::AdjustWindowRect(&rect, style, true);
    rect.bottom -= plat::GetSystemMetrics(plat::SM_CYMENU);
    const plat::HWND hwnd =
        plat::CreateWindowExW(0, kMainWindowClass, kProductName, style, plat::CW_USEDEFAULT, plat::CW_USEDEFAULT,
                              rect.right - rect.left, rect.bottom - rect.top, nullptr, 0, instance, nullptr);
    // After the message box the process ends with kQelExitFailure, so the function only ever
    // returns 1.
    if (!hwnd) {
        plat::MessageBoxW(u"Create Window Fail", u"Error", plat::kMbOk);
        plat::ExitProcess(uint32_t(kQelExitFailure));
    }
    g_mainWindow = hwnd;
    // Usage page 1 with usage 2 is the generic mouse; RIDEV_INPUTSINK sends its WM_INPUT here even
    // when another window has the focus.
    const plat::RAWINPUTDEVICE mouse{1, 2, plat::RIDEV_INPUTSINK, hwnd};
    plat::RegisterRawInputDevices(&mouse, 1, sizeof mouse);
    plat::SetWindowTextW(hwnd, kVersionString);
    // The game objects outlive the window: they are made on the first creation only, or again
    // after ForgetMainWindow.
    if (!g_instanceStored) {
        QelGame* game = new QelGame(hwnd);
        new QelZoneLoadControl;
        const QelClientProperty* properties = QelClientProperty::Instance();
        game->m_bFullScreen = fullScreen;
        game->m_bBgLoading = properties ? properties->backgroundLoading != 0 : true;
        game->m_nMultiSampleLevel = options ? options->antiAliasing : 0;
    }
    g_instanceStored = true;
    plat::ShowWindow(hwnd, showCommand);
    plat::UpdateWindow(hwnd);
    return 1;
}

plat::HWND GetMainWindow() { return g_mainWindow; }

void ForgetMainWindow() {
    g_mainWindow = nullptr;
    g_instanceStored = false;
}

void SetLargeSplash(bool large) { g_largeSplash = large; }
bool IsLargeSplash() { return g_largeSplash; }

plat::LRESULT MainWndProc(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
    QelGame* game = QelGame::Instance();

    // The interface movies take input-method messages first; the system draws none of its
    // own input-method windows.
    if (game && game->m_nMovieInput) {
        QelWorld* world = game->GetWorld();
        // Without a world the answer is 0, and the message goes on to the filters below.
        const int32_t answer = world ? QelWorld::OnGfxMsgProcIME(world, message, wParam, lParam, hwnd) : 0;
        if (answer == kImeConsumed) return 0;
        if (message == plat::WM_IME_SETCONTEXT) return plat::DefWindowProcW(hwnd, message, wParam, 0);
        if (answer == kImeDefault) return plat::DefWindowProcW(hwnd, message, wParam, lParam);
    }

    const QelClientProperty* properties = QelClientProperty::Instance();
    if (game && properties && properties->textLanguage == kJapanese) {
        // Enter that completes a composition is the input method's, and so is its key-up.
        if (message == plat::WM_IME_NOTIFY && wParam == kImeCompositionEnter) game->m_bEnterSwallow = 1;
        // Trace: the kImeCompositionEnter notification sets the flag, the next Enter key-down is
        // swallowed, its key-up is swallowed and clears the flag, and later Enters pass. Returning
        // 1 skips MsgProc and DefWindowProcW.
        if (game->m_bEnterSwallow && wParam == plat::VK_RETURN) {
            if (message == plat::WM_KEYDOWN) return 1;
            if (message == plat::WM_KEYUP) {
                game->m_bEnterSwallow = 0;
                return 1;
            }
        }
    }

    // A message the game handles returns 0 here and reaches neither the switch nor the default
    // handler.
    if (game && game->MsgProc(message, wParam, lParam, hwnd)) return 0;

    switch (message) {
    case plat::WM_ACTIVATE:
        if (game) {
            if (plat::LOWORD(wParam) == plat::WA_INACTIVE)
                Deactivate(*game);
            else
                Activate(hwnd, *game);
        }
        break;
    case plat::WM_PAINT:
        PaintSplash(hwnd, IsLargeSplash() ? kLargeSplash : kSmallSplash);
        break;
    case plat::WM_CLOSE:
        // Posts the quit that ends the loop; the break still passes WM_CLOSE to DefWindowProcW,
        // which destroys the window.
        plat::PostQuitMessage(0);
        break;
    case plat::WM_ERASEBKGND:
        // Reporting the background as erased keeps the system from filling it before each paint.
        return 1;
    case plat::WM_SETCURSOR:
        if (game) game->SetCursorType(game->GetCursorKind());
        break;
    case plat::WM_NCHITTEST:
        // In full screen the whole window counts as client area, so no border or caption hit-test
        // can start a move or size.
        if (QelRender* render = QelRender::GetInstance(); render && render->IsFullScreen()) return plat::HTCLIENT;
        break;
    case plat::WM_INPUT: {
        // The zone's mouse look takes the relative movement once the zone exists.
        static plat::RAWINPUT input;
        uint32_t size = sizeof input;
        // The default handler still runs after the break, which WM_INPUT needs for the system's
        // clean-up of the input.
        plat::GetRawInputData(plat::HRAWINPUT(lParam), plat::RID_INPUT, &input, &size, sizeof(plat::RAWINPUTHEADER));
        break;
    }
    case plat::WM_COMMAND:
        if (plat::LOWORD(wParam) == kDestroyWindowCommand) plat::DestroyWindow(hwnd);
        break;
    case plat::WM_SYSCOMMAND:
        return OnSysCommand(hwnd, game, wParam, lParam);
    case plat::WM_EXITSIZEMOVE:
        if (game) game->OnSize();
        break;
    // The three loading notices go to the current flow; with no game or no flow, only the default
    // handler sees them.
    case plat::WM_USER + 40:
    case plat::WM_USER + 41:
    case plat::WM_USER + 48:
        if (QelGameFlow* flow = game ? game->GetCurrentFlow() : nullptr) {
            if (message == plat::WM_USER + 40) flow->OnLoadingNotice1();
            if (message == plat::WM_USER + 41) flow->OnLoadingNotice2();
            if (message == plat::WM_USER + 48) flow->OnLoadingNotice3();
        }
        break;
    default:
        break;
    }
    return plat::DefWindowProcW(hwnd, message, wParam, lParam);
}

// A true result makes MainWndProc return 0 and skip its own switch; false lets the message
// continue.
bool QelGame::MsgProc(uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam, plat::HWND hwnd) {
    switch (message) {
    case plat::WM_QUERYENDSESSION: {
        QelLogPrintf(u"WM_QUERYENDSESSION: %d", int32_t(wParam));
        QelLogPrintf(u"RequestExitGame: exitCode %d\n", 4);
        if (QelPacketSender* sender = QelPacketSender::Instance()) {
            sender->SendLeaveZone();
            sender->SendExitAsk();
        }
        // The window thread waits a second after the two requests before answering the session
        // query.
        plat::Sleep(1000);
        QelLogPrintf(u"RequestExitGame: done\n");
        return true;
    }
    case plat::WM_ENDSESSION:
        QelLogPrintf(u"WM_ENDSESSION: %d", int32_t(wParam));
        ClearGame();
        return true;
    case plat::WM_POWERBROADCAST:
        // Suspending asks to leave the game; resuming drops the main connection, whose server
        // has long given up on it, keeping its objects.
        if (wParam == plat::PBT_APMSUSPEND) {
            RequestExitGame(1);
            return true;
        }
        if (wParam == plat::PBT_APMRESUMESUSPEND) {
            DisconnectToMainServer(true);
            return true;
        }
        break;
    default:
        break;
    }
    // Session and power messages never reach the world; the world's mouse handling comes before
    // the optional hook, whose answer is final.
    if (world_ && world_->OnMouseMessage(hwnd, message, wParam, lParam)) return true;
    if (messageHook_) return messageHook_(hwnd, message, wParam, lParam);
    return false;
}

void HideImeWindows(bool moveAway) {
    // With moveAway false nothing happens, and nothing happens without a game or an input context.
    if (!QelGame::Instance() || !moveAway) return;
    const plat::HWND hwnd = QelApp::GetEngineWindow();
    const plat::HIMC context = plat::ImmGetContext(hwnd);
    if (!context) return;
    plat::COMPOSITIONFORM composition{};
    composition.dwStyle = plat::CFS_FORCE_POSITION;
    composition.ptCurrentPos = {-500, -500};
    plat::ImmSetCompositionWindow(context, &composition);
    // Indices 0 to 3 are the four candidate forms an input context holds; each list is placed off
    // screen and kept out of the 5000 by 2000 area from the origin.
    for (uint32_t i = 0; i < 4; ++i) {
        plat::CANDIDATEFORM candidate{};
        candidate.dwIndex = i;
        candidate.dwStyle = plat::CFS_EXCLUDE;
        candidate.ptCurrentPos = {-500, -500};
        candidate.rcArea = {0, 0, 5000, 2000};
        plat::ImmSetCandidateWindow(context, &candidate);
    }
    plat::ImmReleaseContext(hwnd, context);
}

MoString SaveScreenshot() {
    QelRender* render = QelRender::GetInstance();
    if (!render) return MoString();
    // The device lock is held until return, covering both the back-buffer read and the file write.
    QelAutoLock lock(render->GetDeviceLock(), __FILE__, __LINE__);
    plat::d3d::Device* device = render->GetDevice();
    plat::d3d::Surface* surface = nullptr;
    if (!device || plat::d3d::Failed(device->GetBackBuffer(0, 0, plat::d3d::BACKBUFFER_TYPE_MONO, &surface)) ||
        !surface)
        return MoString();
    plat::SystemTime now{};
    plat::GetLocalTime(&now);
    const QelClientProperty* properties = QelClientProperty::Instance();
    const MoString folder = (properties ? properties->GetBaseFolder() : MoString()) + u"ScreenShot\\";
    if (!plat::FileExists(folder)) plat::CreateDirectory(folder);
    // The fields are not zero-padded: the name is Lorvane_Y-M-D-h-m-s-ms.jpg with each part a
    // plain number.
    const MoString path =
        folder + plat::FormatW(u"Lorvane_%d-%d-%d-%d-%d-%d-%d.jpg", int32_t(now.wYear), int32_t(now.wMonth),
                               int32_t(now.wDay), int32_t(now.wHour), int32_t(now.wMinute), int32_t(now.wSecond),
                               int32_t(now.wMilliseconds));
    const bool saved =
        plat::d3d::Succeeded(plat::d3dx::SaveSurfaceToFile(path, plat::d3dx::IFF_JPG, surface, nullptr, nullptr));
    // The surface is released whether or not the save worked; an empty string reports any failure.
    surface->Release();
    return saved ? path : MoString();
}

void RunFrame() {
    QelGame* game = QelGame::Instance();
    if (!game) return;
    try {
        game->Frame();
    } catch (const MoException&) {
        // Only MoException is caught and logged with the time, and the loop goes on; any other
        // exception reaches Run.
        QelLogPrintf(u"MoException Catched(%d)\n", int32_t(plat::TimeGetTime()));
    }
}

QelMessageLoop::ExceptionFilter QelMessageLoop::SetExceptionFilter(ExceptionFilter filter) {
    // Returns the previous filter so a caller can put it back; the swap is atomic.
    return g_loopFilter.exchange(filter ? filter : &QelCrashHandler::UnhandledExceptionEntry);
}

QelMessageLoop::QelMessageLoop() {
    plat::SetCurrentThreadPriorityBoost(true);
    plat::AdviseCurrentThreadPriority(15);
    last_ = plat::TimeGetTime();
    // A first look fills the record: a quit already waiting ends the loop at once.
    plat::PeekMessageW(&msg_, nullptr, 0, 0, plat::PM_NOREMOVE);
    // Starting at the limit makes the first idle pass without a frame sleep at once.
    idle_ = kIdleLimit;
}

bool QelMessageLoop::Step() {
    // A quit seen by the constructor's peek or by the last dispatched message ends the loop before
    // anything else runs.
    if (msg_.message == plat::WM_QUIT) return false;
    QelGame* game = QelGame::Instance();
    if (!game) {
        // Without a game the thread blocks in GetMessageW; a return of 0 means WM_QUIT, which is
        // not dispatched.
        if (plat::GetMessageW(&msg_, nullptr, 0, 0) != 0) {
            plat::TranslateMessage(&msg_);
            plat::DispatchMessageW(&msg_);
        }
        return msg_.message != plat::WM_QUIT;
    }
    // One message is handled per step, and frames run only when the queue is empty, so a steady
    // stream of messages delays them.
    if (plat::PeekMessageW(&msg_, nullptr, 0, 0, plat::PM_REMOVE)) {
        if (game->m_nMovieInput) {
            // A minimised window that never heard of its deactivation hears of it here.
            if (msg_.hwnd && plat::IsIconic(msg_.hwnd) && game->m_bWindowActive) Deactivate(*game);
            HideImeWindows(false);
            if (QelWorld* world = game->GetWorld()) world->PreviewKeyMessage(msg_);
        }
        plat::TranslateMessage(&msg_);
        plat::DispatchMessageW(&msg_);
        return msg_.message != plat::WM_QUIT;
    }
    const uint32_t now = plat::TimeGetTime();
    // Unsigned subtraction keeps the interval right across the wrap of the millisecond timer.
    if (now - last_ < kTickMs) {
        ++idle_;
    } else {
        RunFrame();
        // Missed ticks are not made up.
        last_ += (now - last_) / kTickMs * kTickMs;
    }
    // idle_ counts passes without a frame and is not reset by one; past the limit the thread
    // sleeps 1 ms and starts counting again.
    if (idle_ > kIdleLimit) {
        plat::Sleep(1);
        idle_ = 0;
    }
    return true;
}

int QelMessageLoop::Run() {
    try {
        while (Step()) {
        }
    } catch (...) {
        // Any exception from Step goes to the current filter; only EXCEPTION_EXECUTE_HANDLER turns
        // it into a logged failure exit, and any other answer rethrows it.
        const int32_t answer =
            plat::CallWithCurrentContext(plat::EXCEPTION_CPP, plat::EXCEPTION_NONCONTINUABLE, g_loopFilter.load());
        if (answer != plat::EXCEPTION_EXECUTE_HANDLER) throw;
        QelLogPrintf(u"[EXCEPTION] RAISED(%d)\n", int32_t(plat::TimeGetTime()));
        return kQelExitFailure;
    }
    return kQelExitNormal;
}

int RunMessageLoop() {
    QelMessageLoop loop;
    return loop.Run();
}
