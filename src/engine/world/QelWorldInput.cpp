// The window's input to the world's interface movies: keys and characters to the focused
// movies, the mouse through the two input layers with the right and middle buttons' and the
// double click's notifications, the clipboard's change notices and viewer chain, and the
// input-method messages.
#include <cstring>
#include <optional>
#include <string>

#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "engine/world/QelAppCommandHandler.h"
#include "engine/world/QelFlashMovie.h"
#include "engine/world/QelSystemTextClipboard.h"
#include "engine/world/QelWorld.h"
#include "movieplayer/core/GmvInputEvent.h"
#include "movieplayer/load/GmvLoader.h"
#include "platform/input/Ime.h"
#include "platform/time/Clock.h"
#include "platform/window/Clipboard.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/WinMessages.h"
#include "platform/window/Window.h"

namespace {

// The buttons as the movies number them.
constexpr uint32_t kLeftButton = 0;
constexpr uint32_t kRightButton = 1;
// The hit tests of the routing: the visible shapes for a press or a wheel, the mouse
// targets for the buttons' notifications.
constexpr int kShapeHit = 3;
constexpr int kTargetHit = 2;
// The input layer that sees the mouse first.
constexpr int32_t kUpperLayer = 1;
constexpr float kWheelScale = 0.05f;
// A double click this soon after the mouse left an element is meant for that element.
constexpr uint32_t kDoubleClickAfterLeavingMs = 250;
// A message the window system asks the world about; the world answers that it handles it.
constexpr uint32_t kMessage9 = 9;

GmvInputEvent MouseEvent(uint32_t type, uint32_t button, int32_t x, int32_t y) {
    GmvInputEvent e;
    e.type = type;
    e.button = button;
    e.x = float(x);
    e.y = float(y);
    return e;
}

// The record of a window message for the movies' input method, as the movie player's
// input-method manager makes it.
GmvInputEvent InputMethodEvent(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
    GmvInputEvent e;
    e.type = GmvInputEvent::InputMethod;
    e.message = message;
    e.wParam = wParam;
    e.lParam = lParam;
    e.window = reinterpret_cast<uintptr_t>(hwnd);
    return e;
}

bool IsInputMethodMessage(uint32_t message) {
    switch (message) {
    case plat::WM_INPUTLANGCHANGE:
    case plat::WM_IME_STARTCOMPOSITION:
    case plat::WM_IME_ENDCOMPOSITION:
    case plat::WM_IME_COMPOSITION:
    case plat::WM_IME_NOTIFY:
    case plat::WM_IME_CHAR:
    case plat::WM_IME_KEYDOWN: return true;
    default: return false;
    }
}

bool Loaded(const QelFlashMovie* movie) { return movie && movie->GetState() == QelFlashMovie::kLoaded; }

}  // namespace

uint32_t QelWorld::TranslateKey(uint32_t virtualKey) {
    // Letters, digits, the numeric pad and F1 to F15 keep their code, and so does every key
    // of the movies' own table (backspace, tab, enter, shift, control, alt, pause, caps lock,
    // escape, space, the page, arrow, insert, delete and help keys, num lock, scroll lock),
    // each of which the movies number as Windows does; any other key keeps its code too.
    return virtualKey;
}

bool QelWorld::RouteMouse(int32_t layer, const GmvInputEvent& event) {
    const bool targeted = event.type == GmvInputEvent::MouseDown || event.type == GmvInputEvent::MouseWheel;
    for (QelFlashMovie* movie : m_FlashMovies) {
        if (!Loaded(movie) || movie->GetInputLayer() != layer || !movie->HasFocus()) continue;
        if (targeted && !movie->HitTest(int32_t(event.x), int32_t(event.y), kShapeHit)) continue;
        if (event.type == GmvInputEvent::MouseDown) m_bPressedOnInterface = 1;
        {
            QelAutoLock lock(movie->GetLock(), __FILE__, __LINE__);
            movie->DeliverEvent(event);
            // A button or wheel is seen in the movie at once, not at the next frame.
            if (event.type != GmvInputEvent::MouseMove) movie->Advance(plat::GetTickCount(), 0);
        }
        if (layer == kUpperLayer && event.type != GmvInputEvent::MouseUp) return true;
    }
    return false;
}

void QelWorld::RouteMouseBothLayers(const GmvInputEvent& event) {
    const bool consumed = RouteMouse(kUpperLayer, event);
    if (!consumed || event.type == GmvInputEvent::MouseUp) RouteMouse(0, event);
}

void QelWorld::NotifyButton(const char* notification, bool press, int32_t x, int32_t y) {
    QelRollOverState& rollOver = QelRollOver();
    if (press)
        std::memcpy(rollOver.pressedName, rollOver.currentName, QelRollOverState::kTextSize);
    else if (std::strcmp(rollOver.currentName, rollOver.pressedName) != 0)
        return;
    std::string name = rollOver.currentName;
    std::string subName = rollOver.currentSubName;
    if (const size_t dot = name.find('.'); dot != std::string::npos) {
        subName = name.substr(dot + 1);
        name.resize(dot);
    }
    bool hit = false;
    for (QelFlashMovie* movie : m_FlashMovies) {
        if (!Loaded(movie) || !movie->HitTest(x, y, kTargetHit)) continue;
        hit = true;
        movie->InvokeArgs(notification, "%s,%s", name.c_str(), subName.c_str());
        movie->Invoke("HideToolTip");
    }
    if (!hit) std::strcpy(rollOver.currentName, "RollOut");
}

void QelWorld::NotifyDoubleClick() {
    QelRollOverState& rollOver = QelRollOver();
    const bool justLeft = std::strcmp(rollOver.currentName, "RollOut") == 0 &&
                          plat::GetTickCount() - rollOver.lastInformTick < kDoubleClickAfterLeavingMs;
    const std::string name = justLeft ? rollOver.previousName : rollOver.currentName;
    const std::string subName = justLeft ? rollOver.previousSubName : rollOver.currentSubName;
    for (QelFlashMovie* movie : m_FlashMovies) {
        if (!Loaded(movie) || !movie->IsAvailable("ProcessDBLClick")) continue;
        movie->InvokeArgs("ProcessDBLClick", "%s,%s", name.c_str(), subName.c_str());
        movie->Invoke("HideToolTip");
    }
    rollOver.currentName[0] = '\0';
    rollOver.currentSubName[0] = '\0';
}

void QelWorld::OnClipboardChanged() {
    if (m_pGfxLoader && plat::OpenClipboard(m_hWindow)) {
        const std::optional<std::u16string> text = plat::GetClipboardData(plat::CF_UNICODETEXT);
        plat::CloseClipboard();
        const GmvStateRef state = text ? m_pGfxLoader->FetchState(State_Clipboard) : GmvStateRef();
        if (auto* system = dynamic_cast<QelSystemTextClipboard*>(state.Get()))
            system->TakeSystemText(text->data(), text->size());
        else if (auto* clipboard = dynamic_cast<GmvTextClipboard*>(state.Get()))
            clipboard->SetText(text->data(), ptrdiff_t(text->size()));
    }
    // The viewers that joined before the world hear of the change too.
    if (m_hNextViewer) plat::SendMessageW(m_hNextViewer, plat::WM_DRAWCLIPBOARD, 0, 0);
}

void QelWorld::OnClipboardChainChanged(plat::WPARAM removed, plat::LPARAM next) {
    if (reinterpret_cast<plat::HWND>(removed) == m_hNextViewer)
        m_hNextViewer = reinterpret_cast<plat::HWND>(next);
    else if (m_hNextViewer)
        plat::SendMessageW(m_hNextViewer, plat::WM_CHANGECBCHAIN, removed, next);
}

plat::LRESULT QelWorld::OnMouseMessage(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
    const int32_t x = plat::GET_X_LPARAM(lParam);
    const int32_t y = plat::GET_Y_LPARAM(lParam);
    switch (message) {
    case plat::WM_KEYDOWN:
    case plat::WM_KEYUP:
    case plat::WM_SYSKEYDOWN:
    case plat::WM_SYSKEYUP: {
        const uint32_t key = TranslateKey(uint32_t(wParam));
        if (!key) break;
        GmvInputEvent e;
        e.type = message == plat::WM_KEYDOWN || message == plat::WM_SYSKEYDOWN ? GmvInputEvent::KeyDown
                                                                                 : GmvInputEvent::KeyUp;
        e.keyCode = key;
        for (QelFlashMovie* movie : m_FlashMovies)
            if (Loaded(movie) && movie->HasFocus()) movie->DeliverEvent(e);
        break;
    }
    case plat::WM_CHAR: {
        GmvInputEvent e;
        e.type = GmvInputEvent::Character;
        e.keyCode = uint32_t(wParam);
        for (QelFlashMovie* movie : m_FlashMovies)
            if (Loaded(movie) && movie->HasFocus()) movie->DeliverEvent(e);
        break;
    }
    case plat::WM_MOUSEMOVE:
        // A drag that began over the world stays the world's.
        if (!m_bRightHeld && (!m_bLeftHeld || m_bPressedOnInterface))
            RouteMouseBothLayers(MouseEvent(GmvInputEvent::MouseMove, 0, x, y));
        break;
    case plat::WM_LBUTTONDOWN:
        m_bLeftHeld = 1;
        RouteMouseBothLayers(MouseEvent(GmvInputEvent::MouseDown, kLeftButton, x, y));
        break;
    case plat::WM_LBUTTONUP:
        m_bLeftHeld = 0;
        m_bPressedOnInterface = 0;
        RouteMouseBothLayers(MouseEvent(GmvInputEvent::MouseUp, kLeftButton, x, y));
        break;
    case plat::WM_LBUTTONDBLCLK:
        NotifyDoubleClick();
        RouteMouseBothLayers(MouseEvent(GmvInputEvent::MouseDown, kLeftButton, x, y));
        break;
    case plat::WM_RBUTTONDOWN:
        m_bRightHeld = 1;
        NotifyButton("ProcessRDown", true, x, y);
        RouteMouseBothLayers(MouseEvent(GmvInputEvent::MouseDown, kRightButton, x, y));
        break;
    case plat::WM_RBUTTONUP:
        m_bRightHeld = 0;
        NotifyButton("ProcessRClick", false, x, y);
        RouteMouseBothLayers(MouseEvent(GmvInputEvent::MouseUp, kRightButton, x, y));
        break;
    case plat::WM_MBUTTONDOWN:
        m_bMiddleHeld = 1;
        NotifyButton("ProcessMDown", true, x, y);
        break;
    case plat::WM_MBUTTONUP:
        m_bMiddleHeld = 0;
        NotifyButton("ProcessMClick", false, x, y);
        break;
    case plat::WM_MOUSEWHEEL: {
        plat::POINT at{x, y};
        plat::ScreenToClient(hwnd, &at);
        GmvInputEvent e = MouseEvent(GmvInputEvent::MouseWheel, 0, at.x, at.y);
        e.wheelDelta = float(plat::GET_WHEEL_DELTA_WPARAM(wParam)) * kWheelScale;
        RouteMouseBothLayers(e);
        break;
    }
    case plat::WM_DRAWCLIPBOARD:
        OnClipboardChanged();
        break;
    case plat::WM_CHANGECBCHAIN:
        OnClipboardChainChanged(wParam, lParam);
        break;
    case kMessage9:
        return 1;
    default:
        break;
    }
    return 0;
}

int32_t QelWorld::OnGfxMsgProcIME(QelWorld* world, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam,
                                  plat::HWND hwnd) {
    if (message == plat::WM_IME_SETCONTEXT) return 1;
    if (!world || !IsInputMethodMessage(message)) return 0;
    const GmvInputEvent e = InputMethodEvent(hwnd, message, wParam, lParam);
    bool focused = false;
    for (QelFlashMovie* movie : world->m_FlashMovies) {
        if (!Loaded(movie) || movie->GetDrawGroup() <= 0 || !movie->HasFocus()) continue;
        focused = true;
        if (movie->DeliverEvent(e) & 2) return 1;
    }
    if (!focused) QelLogPrintf(u"[QelWorld::OnGfxMsgProcIME] No Focus");
    return 2;
}

int32_t QelWorld::PreviewKeyMessage(const plat::MSG& msg) {
    if (msg.message != plat::WM_KEYDOWN && msg.message != plat::WM_KEYUP &&
        !plat::ImmIsUIMessageW(nullptr, msg.message, msg.wParam, msg.lParam))
        return 0;
    GmvInputEvent e = InputMethodEvent(msg.hwnd, msg.message, msg.wParam, msg.lParam);
    e.keyPreview = 1;
    for (QelFlashMovie* movie : m_FlashMovies)
        if (Loaded(movie) && movie->GetDrawGroup() > 0) movie->DeliverEvent(e);
    return 0;
}
