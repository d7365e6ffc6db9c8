// Key state: one process-wide table that follows the input as it arrives, and one table per
// thread that follows the input messages the thread has taken from its queue.
#include <atomic>
#include <cstring>

#include "platform/input/Keyboard.h"
#include "platform/window/WinMessages.h"

namespace plat {
namespace {

// Each table entry keeps the down state in its high bit and the toggle in its low bit, the layout
// GetKeyState reports.
constexpr uint8_t kDown = 0x80;
constexpr uint8_t kToggled = 0x01;

// Shared by all threads and written as input arrives. t_sync starts zeroed in each thread and
// changes only as that thread takes messages.
std::atomic<uint8_t> g_async[256];
thread_local uint8_t t_sync[256];

bool IsToggleKey(uint8_t vk) { return vk == VK_CAPITAL || vk == VK_NUMLOCK || vk == VK_SCROLL; }

// Generic Shift, Ctrl and Alt are down while either side is.
template <typename Get, typename Set>
void UpdateGeneric(uint8_t vk, Get get, Set set) {
    uint8_t left = 0, right = 0, generic = 0;
    switch (vk) {
    case VK_LSHIFT: case VK_RSHIFT: left = VK_LSHIFT; right = VK_RSHIFT; generic = VK_SHIFT; break;
    case VK_LCONTROL: case VK_RCONTROL: left = VK_LCONTROL; right = VK_RCONTROL; generic = VK_CONTROL; break;
    case VK_LMENU: case VK_RMENU: left = VK_LMENU; right = VK_RMENU; generic = VK_MENU; break;
    default: return;
    }
    // The generic key's down bit is recomputed from both sides, and its toggle bit is kept.
    // Releasing the left Shift while the right is still held leaves VK_SHIFT down.
    const bool down = ((get(left) | get(right)) & kDown) != 0;
    set(generic, uint8_t(down ? (get(generic) | kDown) : (get(generic) & ~kDown)));
}

uint8_t NextState(uint8_t old, uint8_t vk, bool down) {
    uint8_t s = old;
    if (down) {
        // The toggle flips only on a press from the up state, so auto-repeated key-downs do not
        // flip Caps Lock again.
        if (!(old & kDown) && IsToggleKey(vk)) s ^= kToggled;
        s |= kDown;
    } else {
        s &= uint8_t(~kDown);
    }
    return s;
}

// The side of a modifier from the scan code and extended bit of a key message.
uint8_t SpecificVk(uint8_t vk, intptr_t lParam) {
    // Bits 16..23 of lParam hold the scan code and bit 24 the extended flag. Scan code 0x36 marks
    // the right Shift, and the extended flag marks the right Ctrl and Alt.
    const uint8_t scan = uint8_t((uintptr_t(lParam) >> 16) & 0xFF);
    const bool ext = (uintptr_t(lParam) >> 24) & 1;
    switch (vk) {
    case VK_SHIFT: return scan == 0x36 ? VK_RSHIFT : VK_LSHIFT;
    case VK_CONTROL: return ext ? VK_RCONTROL : VK_LCONTROL;
    case VK_MENU: return ext ? VK_RMENU : VK_LMENU;
    default: return vk;
    }
}

}  // namespace

// Only the down bit is reported, as 0x8000; codes outside 0..255 answer 0.
int16_t GetAsyncKeyState(int vk) {
    if (vk < 0 || vk > 255) return 0;
    return (g_async[vk].load() & kDown) ? int16_t(0x8000) : 0;
}

int16_t GetKeyState(int vk) {
    if (vk < 0 || vk > 255) return 0;
    const uint8_t s = t_sync[vk];
    // Down gives 0xFF80, a negative value, and the toggle adds 1. Caps Lock answers 0xFF81 while
    // its first press is held, then 1 after it is released.
    return int16_t(((s & kDown) ? 0xFF80 : 0) | (s & kToggled));
}

bool GetKeyboardState(uint8_t state[256]) {
    if (!state) return false;
    std::memcpy(state, t_sync, 256);
    return true;
}

namespace detail {

void SetAsyncKeyDown(uint8_t vk, bool down) {
    g_async[vk].store(NextState(g_async[vk].load(), vk, down));
    UpdateGeneric(vk, [](uint8_t k) { return g_async[k].load(); },
                  [](uint8_t k, uint8_t v) { g_async[k].store(v); });
}

bool AsyncToggled(uint8_t vk) { return (g_async[vk].load() & kToggled) != 0; }

// Key messages update the side-specific entry, then the generic one. Mouse messages update the
// button entries, with double-clicks counting as presses; other messages change nothing.
void ApplyMessageToThreadKeyState(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    auto set = [](uint8_t vk, bool down) {
        t_sync[vk] = NextState(t_sync[vk], vk, down);
        UpdateGeneric(vk, [](uint8_t k) { return t_sync[k]; }, [](uint8_t k, uint8_t v) { t_sync[k] = v; });
    };
    switch (message) {
    case WM_KEYDOWN: case WM_SYSKEYDOWN:
    case WM_KEYUP: case WM_SYSKEYUP: {
        const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
        const uint8_t vk = uint8_t(wParam & 0xFF);
        set(SpecificVk(vk, lParam), down);
        break;
    }
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: set(VK_LBUTTON, true); break;
    case WM_LBUTTONUP: set(VK_LBUTTON, false); break;
    case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK: set(VK_RBUTTON, true); break;
    case WM_RBUTTONUP: set(VK_RBUTTON, false); break;
    case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: set(VK_MBUTTON, true); break;
    case WM_MBUTTONUP: set(VK_MBUTTON, false); break;
    case WM_XBUTTONDOWN: case WM_XBUTTONDBLCLK: case WM_XBUTTONUP: {
        // A high word of XBUTTON2 in wParam picks the second extra button; any other value counts
        // as the first.
        const uint8_t vk = HIWORD(wParam) == XBUTTON2 ? VK_XBUTTON2 : VK_XBUTTON1;
        set(vk, message != WM_XBUTTONUP);
        break;
    }
    default:
        break;
    }
}

// Clears the shared table, and only the calling thread's own table.
void ResetKeyStates() {
    for (auto& k : g_async) k.store(0);
    std::memset(t_sync, 0, sizeof t_sync);
}

}  // namespace detail
}  // namespace plat
