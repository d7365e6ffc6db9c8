/*
 * Turns platform-level input into the Windows messages a real system would produce, and posts them
 * to the queue of the thread that owns the target window; the input covers keys, typed text,
 * input-method compositions, mouse buttons, motion and wheel, window-manager changes, and session
 * and power events. One mutex-guarded TranslatorState is shared by the On* functions: it tracks
 * whether another key went down while Alt was held, which press may start a double click, and
 * which window has a running composition. ResetInputTranslator clears that state. Key and button
 * changes are written to the async key state before messages are built, so the modifier flags in
 * those messages already include the change. SendInput feeds keyboard entries through OnKey.
 */
#include "platform/window/InputTranslator.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "platform/input/Ime.h"
#include "platform/input/Keyboard.h"
#include "platform/input/RawInput.h"
#include "platform/sync/Sync.h"
#include "platform/time/Clock.h"
#include "platform/window/Backend.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/Window.h"
#include "platform/window/WindowInternal.h"

namespace plat::detail {
namespace {

// otherKeyWhileAlt is cleared on a fresh Alt press and set when any other key goes down while Alt
// is held. Releasing Alt becomes a system key only while it is still false.
struct TranslatorState {
    bool otherKeyWhileAlt = false;
    // Double clicks: the last press that could start one.
    HWND clickWindow = nullptr;
    MouseButton clickButton = MouseButton::Left;
    uint32_t clickTime = 0;
    POINT clickPoint{};
    bool clickArmed = false;
    // The composition the platform's input method is running, if any.
    HWND composingWindow = nullptr;
};

std::mutex g_mutex;
TranslatorState g_state;

// A key counts as held when the high bit of its async key state is set.
bool Held(uint8_t vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

// A message for a window with no owning thread is dropped without a trace. The time and cursor
// position are stamped when the message is posted, not when it is delivered.
void Post(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam,
          std::shared_ptr<const ImeSnapshot> ime = nullptr) {
    const uint32_t thread = WindowThreadId(hwnd);
    if (!thread) return;
    QueuedMessage qm;
    qm.msg = MSG{hwnd, message, wParam, lParam, TimeGetTime(), LastCursorPos()};
    // Input-method messages are sent at once on the client's home system, ahead of anything
    // queued; here they go with the posted messages, which come before input.
    const bool input = !ime;
    qm.ime = std::move(ime);
    PostQueued(thread, std::move(qm), input);
}

// Keyboard and text input go to the active window. When no window is active, that input is
// dropped.
HWND KeyboardTarget() { return GetActiveWindow(); }

uint32_t MouseKeys() {
    uint32_t mk = 0;
    if (Held(VK_LBUTTON)) mk |= MK_LBUTTON;
    if (Held(VK_RBUTTON)) mk |= MK_RBUTTON;
    if (Held(VK_SHIFT)) mk |= MK_SHIFT;
    if (Held(VK_CONTROL)) mk |= MK_CONTROL;
    if (Held(VK_MBUTTON)) mk |= MK_MBUTTON;
    if (Held(VK_XBUTTON1)) mk |= MK_XBUTTON1;
    if (Held(VK_XBUTTON2)) mk |= MK_XBUTTON2;
    return mk;
}

// Mouse messages go to the window holding the capture, in its client coordinates.
HWND MouseTarget(HWND hwnd, POINT client, POINT* targetClient) {
    POINT screen = client;
    ClientToScreen(hwnd, &screen);
    SetLastCursorPos(screen);
    HWND target = GetCapture() ? GetCapture() : hwnd;
    *targetClient = screen;
    ScreenToClient(target, targetClient);
    return target;
}

// Raw input is posted only while a raw-mouse target is set and that window still exists. Motion is
// always reported as relative.
void PostRawMouse(uint16_t buttonFlags, uint16_t buttonData, int32_t dx, int32_t dy) {
    HWND target = RawMouseTarget();
    if (!target || !IsWindow(target)) return;
    RAWMOUSE m{};
    m.usFlags = MOUSE_MOVE_RELATIVE;
    m.usButtonFlags = buttonFlags;
    m.usButtonData = buttonData;
    m.lLastX = dx;
    m.lLastY = dy;
    Post(target, WM_INPUT, RIM_INPUT, LPARAM(StoreRawMouseInput(m)));
}

bool KoreanLayout() { return (GetKeyboardLayout(0) & 0xFF) == 0x12; }

std::shared_ptr<ImeSnapshot> Snapshot() { return std::make_shared<ImeSnapshot>(); }

// Ends the running composition with a result (or without one for an empty result).
void FinishComposition(HWND hwnd, const std::u16string* result) {
    if (result) {
        auto s = Snapshot();
        s->hasResult = true;
        s->result = *result;
        Post(hwnd, WM_IME_COMPOSITION, result->empty() ? 0 : result->back(), GCS_RESULTSTR, s);
    } else {
        Post(hwnd, WM_IME_COMPOSITION, 0, 0, Snapshot());
    }
    Post(hwnd, WM_IME_ENDCOMPOSITION, 0, 0, Snapshot());
}

bool IsCompositionMessage(uint32_t m) {
    return m == WM_IME_STARTCOMPOSITION || m == WM_IME_COMPOSITION || m == WM_IME_ENDCOMPOSITION;
}

}  // namespace

// Picks between the WM_SYS* and plain key messages. Alt released with nothing else pressed in
// between is a system key-up, and so is any key while Alt is held without Ctrl, or F10. Ctrl+Alt
// combinations stay plain key messages.
void OnKey(uint8_t vk, uint8_t scan, bool extended, bool down, std::optional<std::u16string> text) {
    const uint8_t generic = GenericVirtualKey(vk);
    // The previous state is read before SetAsyncKeyDown changes it. It sets bit 30 of lParam, so a
    // second KeyDown without a KeyUp in between is reported as a repeat.
    const bool wasDown = Held(vk);
    SetAsyncKeyDown(vk, down);
    const bool alt = Held(VK_MENU);
    const bool ctrl = Held(VK_CONTROL);
    bool sys;
    {
        std::lock_guard lock(g_mutex);
        if (down && generic == VK_MENU && !wasDown) g_state.otherKeyWhileAlt = false;
        if (down && generic != VK_MENU && alt) g_state.otherKeyWhileAlt = true;
        if (generic == VK_MENU && !down)
            sys = !ctrl && !g_state.otherKeyWhileAlt;  // Alt pressed and released alone
        else
            sys = (alt && !ctrl) || generic == VK_F10;
    }
    HWND target = KeyboardTarget();
    if (!target) return;
    // The context bit is set only for a system key with Alt involved. F10 on its own is a system
    // key with the context bit clear.
    const bool context = sys && (alt || generic == VK_MENU);
    // lParam carries a repeat count of 1, the scan code in bits 16–23, the extended flag in bit
    // 24, context in bit 29, the previous state in bit 30 (always set on release) and the
    // transition in bit 31. For example, a first press with scan code 0x1E gives 0x001E0001.
    const uint32_t lParam = 1u | (uint32_t(scan) << 16) | (extended ? 1u << 24 : 0) | (context ? 1u << 29 : 0) |
                            ((down ? wasDown : true) ? 1u << 30 : 0) | (down ? 0 : 1u << 31);
    const uint32_t message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    QueuedMessage qm;
    // wParam carries the generic code, so VK_RCONTROL arrives as VK_CONTROL. The side can still be
    // seen through the scan code and the extended bit.
    qm.msg = MSG{target, message, generic, LPARAM(lParam), TimeGetTime(), LastCursorPos()};
    // Only presses carry text. Without a given text, the characters are worked out from the
    // current Shift, Ctrl, Alt, Caps Lock and Num Lock state.
    if (down) {
        const bool shift = Held(VK_SHIFT);
        const bool caps = AsyncToggled(VK_CAPITAL), num = AsyncToggled(VK_NUMLOCK);
        qm.hasKeyText = true;
        if (!text) {
            qm.keyText = KeyCharacters(generic, shift, ctrl, alt, caps, num);
        } else if (!text->empty()) {
            qm.keyText = *text;
        } else {
            // The platform typed nothing printable: only the control characters remain.
            const std::u16string c = KeyCharacters(generic, shift, ctrl, alt, caps, num);
            if (c.size() == 1 && (c[0] < 0x20 || c[0] == 0x7F)) qm.keyText = c;
        }
    }
    PostQueued(WindowThreadId(target), std::move(qm), true);
}

// While a composition is running, typed text becomes that composition's result instead of
// characters. Otherwise each UTF-16 unit is posted as its own WM_CHAR, so a surrogate pair arrives
// as two messages.
void OnText(const std::u16string& text) {
    HWND target = KeyboardTarget();
    if (!target || text.empty()) return;
    {
        std::lock_guard lock(g_mutex);
        if (g_state.composingWindow) {
            HWND h = g_state.composingWindow;
            g_state.composingWindow = nullptr;
            FinishComposition(h, &text);
            return;
        }
    }
    for (char16_t c : text) Post(target, WM_CHAR, c, 1);
}

// The first non-empty text starts a composition on the active window. Later updates go to that
// same window even if the focus has moved. An empty text cancels the composition, or does nothing
// when none is running.
void OnTextEditing(const std::u16string& text, int32_t cursor, int32_t selection) {
    HWND target = KeyboardTarget();
    if (!target) return;
    std::lock_guard lock(g_mutex);
    if (!g_state.composingWindow) {
        if (text.empty()) return;
        g_state.composingWindow = target;
        Post(target, WM_IME_STARTCOMPOSITION, 0, 0, Snapshot());
    }
    HWND h = g_state.composingWindow;
    if (text.empty()) {
        g_state.composingWindow = nullptr;
        FinishComposition(h, nullptr);
        return;
    }
    auto s = Snapshot();
    s->composition = text;
    s->cursor = std::clamp<int32_t>(cursor, 0, int32_t(text.size()));
    s->attributes.assign(text.size(), ATTR_INPUT);
    // The selection marks units from the caret onward as the converted target, cut off at the end
    // of the text. For "abcd" with cursor 1 and selection 2, the attributes are INPUT,
    // TARGET_CONVERTED, TARGET_CONVERTED, INPUT.
    const int32_t end = std::min<int32_t>(int32_t(text.size()), s->cursor + std::max(0, selection));
    for (int32_t i = s->cursor; i < end; ++i) s->attributes[size_t(i)] = ATTR_TARGET_CONVERTED;
    // A single-unit composition on a Korean layout is reported as a character inserted at the
    // caret, so the caret is reported as 0.
    if (KoreanLayout() && text.size() == 1) {
        // Korean input methods report the syllable being built as a character inserted at
        // the caret.
        s->cursor = 0;
        Post(h, WM_IME_COMPOSITION, text[0], GCS_COMPSTR | GCS_COMPATTR | CS_INSERTCHAR | CS_NOMOVECARET, s);
    } else {
        Post(h, WM_IME_COMPOSITION, text.back(), GCS_COMPSTR | GCS_COMPATTR | GCS_CURSORPOS | GCS_DELTASTART, s);
    }
}

// Unlike OnTextEditing, an empty text does nothing here, not even a cancel. Units without a given
// attribute get ATTR_INPUT, and surplus attributes are ignored.
void OnTextEditingAttributed(const std::u16string& text, int32_t cursor, const std::vector<uint8_t>& attributes,
                             bool insert, const std::u16string& reading) {
    HWND target = KeyboardTarget();
    if (!target || text.empty()) return;
    std::lock_guard lock(g_mutex);
    if (!g_state.composingWindow) {
        g_state.composingWindow = target;
        Post(target, WM_IME_STARTCOMPOSITION, 0, 0, Snapshot());
    }
    HWND h = g_state.composingWindow;
    auto s = Snapshot();
    s->composition = text;
    s->attributes.assign(text.size(), ATTR_INPUT);
    for (size_t i = 0; i < text.size() && i < attributes.size(); ++i) s->attributes[i] = attributes[i];
    s->reading = reading;
    // The reading flag is set only when a reading was given, so a reader of the message asks for
    // one only then.
    const uint32_t readingFlags = reading.empty() ? 0 : GCS_COMPREADSTR;
    if (insert) {
        s->cursor = 0;
        Post(h, WM_IME_COMPOSITION, text[0], readingFlags | GCS_COMPSTR | GCS_COMPATTR | CS_INSERTCHAR | CS_NOMOVECARET,
             s);
        return;
    }
    // A negative cursor puts the caret at the end of the text. For a three-unit text, cursor -1
    // gives 3.
    s->cursor = std::clamp<int32_t>(cursor < 0 ? int32_t(text.size()) : cursor, 0, int32_t(text.size()));
    Post(h, WM_IME_COMPOSITION, text.back(),
         readingFlags | GCS_COMPSTR | GCS_COMPATTR | GCS_CURSORPOS | GCS_DELTASTART, s);
}

void OnMouseMove(HWND hwnd, POINT client) {
    if (!IsWindow(hwnd)) return;
    POINT pt;
    HWND target = MouseTarget(hwnd, client, &pt);
    Post(target, WM_MOUSEMOVE, MouseKeys(), MAKELPARAM(pt.x, pt.y));
}

// The tables are indexed by the button's enum value, in the order Left, Right, Middle, X1, X2. The
// release message is the press message + 1, the double-click message is the press message + 2, and
// each raw release flag is the press flag shifted left one bit.
void OnMouseButton(HWND hwnd, MouseButton button, bool down, POINT client) {
    if (!IsWindow(hwnd)) return;
    static constexpr uint8_t kVk[] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2};
    static constexpr uint32_t kDown[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN, WM_XBUTTONDOWN, WM_XBUTTONDOWN};
    static constexpr uint16_t kRawDown[] = {RI_MOUSE_LEFT_BUTTON_DOWN, RI_MOUSE_RIGHT_BUTTON_DOWN,
                                            RI_MOUSE_MIDDLE_BUTTON_DOWN, 0x0040, 0x0100};
    const int b = int(button);
    // The async state changes before MouseKeys is read, so wParam includes the button on its press
    // and leaves it out on its release.
    SetAsyncKeyDown(kVk[b], down);
    POINT pt;
    HWND target = MouseTarget(hwnd, client, &pt);
    PostRawMouse(uint16_t(down ? kRawDown[b] : kRawDown[b] << 1), 0, 0, 0);
    uint32_t message = down ? kDown[b] : kDown[b] + 1;
    if (down) {
        const uint32_t now = TimeGetTime();
        std::lock_guard lock(g_mutex);
        TranslatorState& s = g_state;
        // A press is a double click only if it is on the same window with the same button as the
        // armed press and within the double-click time. It must also be within half the
        // double-click rectangle in each direction (with SM_CXDOUBLECLK 4, |dx| ≤ 2), and the
        // window's class must accept double clicks. The unsigned subtraction keeps the elapsed
        // time correct when the clock wraps.
        const bool dbl = s.clickArmed && s.clickWindow == target && s.clickButton == button &&
                         now - s.clickTime <= GetDoubleClickTime() &&
                         std::abs(pt.x - s.clickPoint.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                         std::abs(pt.y - s.clickPoint.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2 &&
                         WindowClassHasDoubleClicks(target);
        if (dbl) {
            message = kDown[b] + 2;
            s.clickArmed = false;  // a third press starts over
        } else {
            // Records this press as the one the next press may pair with. The composing window is
            // carried over.
            s = TranslatorState{false, target, button, now, pt, true, s.composingWindow};
        }
    }
    WPARAM wParam = MouseKeys();
    // For the X buttons, the button number goes in the high word of wParam.
    if (button == MouseButton::X1 || button == MouseButton::X2)
        wParam = MAKEWPARAM(int32_t(wParam), button == MouseButton::X1 ? XBUTTON1 : XBUTTON2);
    Post(target, message, wParam, MAKELPARAM(pt.x, pt.y));
}

// The raw wheel data is the 16-bit two's complement of delta, so -120 becomes 0xFF88. The capture
// does not redirect the wheel.
void OnMouseWheel(HWND hwnd, int32_t delta, POINT client) {
    if (!IsWindow(hwnd) || delta == 0) return;
    POINT screen = client;
    ClientToScreen(hwnd, &screen);
    SetLastCursorPos(screen);
    PostRawMouse(RI_MOUSE_WHEEL, uint16_t(int16_t(delta)), 0, 0);
    // The wheel goes to the window with the keyboard focus, with screen coordinates.
    HWND target = KeyboardTarget() ? KeyboardTarget() : hwnd;
    Post(target, WM_MOUSEWHEEL, MAKEWPARAM(int32_t(MouseKeys()), delta), MAKELPARAM(screen.x, screen.y));
}

void OnRawMouseMotion(int32_t dx, int32_t dy) {
    if (dx || dy) PostRawMouse(0, 0, dx, dy);
}

// A call that would not change which window is active posts nothing, so repeated Focus calls send
// one WM_ACTIVATE. The high word tells whether the window is minimised.
void OnFocus(HWND hwnd, bool gained) {
    if (!IsWindow(hwnd)) return;
    const WPARAM minimized = IsIconic(hwnd) ? 1 : 0;
    if (gained) {
        if (GetActiveWindow() == hwnd) return;
        NoteActiveWindow(hwnd);
        Post(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, int32_t(minimized)), 0);
    } else {
        if (GetActiveWindow() != hwnd) return;
        NoteActiveWindow(nullptr);
        Post(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, int32_t(minimized)), 0);
    }
}

void OnMinimized(HWND hwnd) {
    if (!IsWindow(hwnd) || GetShowState(hwnd) == ShowState::Minimized) return;
    NoteShowState(hwnd, ShowState::Minimized);
    Post(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

void OnMaximized(HWND hwnd) {
    if (!IsWindow(hwnd) || GetShowState(hwnd) == ShowState::Maximized) return;
    NoteShowState(hwnd, ShowState::Maximized);
    Post(hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
}

// A window that is already normal or hidden gets nothing. Restoring from maximised posts only
// SC_RESTORE.
void OnRestored(HWND hwnd) {
    if (!IsWindow(hwnd)) return;
    const ShowState before = GetShowState(hwnd);
    if (before == ShowState::Normal || before == ShowState::Hidden) return;
    NoteShowState(hwnd, ShowState::Normal);
    Post(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    // A window activated while minimised was told so with the minimised flag; now that it
    // is restored it hears once more that it is active.
    if (before == ShowState::Minimized && GetActiveWindow() == hwnd)
        Post(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
}

// The new rectangle is recorded immediately. WM_EXITSIZEMOVE is posted only when none is waiting
// for this window, so several moves before the loop runs produce one.
void OnMovedOrResized(HWND hwnd, const RECT& client) {
    if (!IsWindow(hwnd)) return;
    NoteClientRect(hwnd, client);
    // One WM_EXITSIZEMOVE for a run of moves the loop has not taken yet.
    const bool pending = AnyQueued(WindowThreadId(hwnd), [hwnd](const QueuedMessage& m) {
        return m.msg.hwnd == hwnd && m.msg.message == WM_EXITSIZEMOVE;
    });
    if (!pending) Post(hwnd, WM_EXITSIZEMOVE, 0, 0);
}

void OnCloseRequested(HWND hwnd) {
    if (IsWindow(hwnd)) Post(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void OnExposed(HWND hwnd) {
    if (IsWindow(hwnd)) MarkNeedsPaint(hwnd);
}

// Only windows of the calling thread are asked. The answer to the WM_QUERYENDSESSION sent to each
// window becomes the wParam of the WM_ENDSESSION posted to it.
void OnSessionEnding(bool logoff) {
    const LPARAM reason = logoff ? LPARAM(ENDSESSION_LOGOFF) : 0;
    for (HWND h : WindowsOfThread(GetCurrentThreadId())) {
        const LRESULT agreed = SendMessageW(h, WM_QUERYENDSESSION, 0, reason);
        Post(h, WM_ENDSESSION, agreed ? 1 : 0, reason);
    }
}

// Every window hears the power event, whichever thread owns it.
void OnPowerEvent(uint32_t pbtEvent) {
    for (HWND h : AllWindows()) Post(h, WM_POWERBROADCAST, pbtEvent, 0);
}

// Composition messages still queued for the window are removed, so they are never seen. The finish
// or cancel is posted only if the input method still shows a composition. An empty shown text is
// cancelled even when completion was asked for.
void EndCompositionFromApplication(HWND hwnd, bool complete) {
    const uint32_t thread = WindowThreadId(hwnd);
    if (!thread) return;
    {
        std::lock_guard lock(g_mutex);
        if (g_state.composingWindow == hwnd) g_state.composingWindow = nullptr;
    }
    // What the window has not taken yet it will never see.
    RemoveQueued(thread, [hwnd](const QueuedMessage& m) {
        return m.msg.hwnd == hwnd && IsCompositionMessage(m.msg.message);
    });
    if (WindowBackend* b = Backend()) b->ClearComposition();
    std::u16string shown;
    if (!ImeShownComposition(hwnd, &shown)) return;
    if (complete && !shown.empty())
        FinishComposition(hwnd, &shown);
    else
        FinishComposition(hwnd, nullptr);
}

void ResetInputTranslator() {
    std::lock_guard lock(g_mutex);
    g_state = TranslatorState{};
}

}  // namespace plat::detail

namespace plat {

// Handles only keyboard entries, and stops at the first entry of another type. It returns how many
// entries were handled, or 0 for a null array or a size that does not match INPUT. When no scan
// code is given, one is mapped from the key code.
uint32_t SendInput(uint32_t count, const INPUT* inputs, int size) {
    if (!inputs || size != int(sizeof(INPUT))) return 0;
    uint32_t sent = 0;
    for (; sent < count; ++sent) {
        const INPUT& input = inputs[sent];
        if (input.type != INPUT_KEYBOARD) break;
        const uint8_t vk = uint8_t(input.ki.wVk);
        const uint8_t scan = input.ki.wScan ? uint8_t(input.ki.wScan) : uint8_t(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
        detail::OnKey(vk, scan, IsExtendedKey(vk), !(input.ki.dwFlags & KEYEVENTF_KEYUP), std::nullopt);
    }
    return sent;
}

}  // namespace plat
