/*
 * Keeps the single raw-mouse registration and a 256-slot ring of stored mouse inputs, all guarded
 * by g_mutex. StoreRawMouseInput gives each input a rising handle and files it in slot handle %
 * 256. GetRawInputData later copies it out only if that slot still holds the same handle, so an
 * input overwritten by a newer one is refused. RawMouseTarget chooses the window the input is sent
 * to.
 */
#include "platform/input/RawInput.h"

#include <array>
#include <cstring>
#include <mutex>

#include "platform/process/Process.h"
#include "platform/window/Window.h"

namespace plat {
namespace {

std::mutex g_mutex;
HWND g_target = nullptr;
bool g_registered = false;

// Inputs live in a ring: a handle stays good until 256 newer inputs replaced it.
constexpr size_t kRing = 256;
struct Slot {
    HRAWINPUT handle = 0;
    RAWINPUT input{};
};
std::array<Slot, kRing> g_ring;
// Handles start at 0x100 and only grow, so 0 is never issued and GetRawInputData can refuse it
// outright.
HRAWINPUT g_nextHandle = 0x100;

}  // namespace

bool RegisterRawInputDevices(const RAWINPUTDEVICE* devices, uint32_t count, uint32_t size) {
    if (!devices || count == 0 || size != sizeof(RAWINPUTDEVICE)) return false;
    std::lock_guard lock(g_mutex);
    for (uint32_t i = 0; i < count; ++i) {
        const RAWINPUTDEVICE& d = devices[i];
        // A non-mouse entry fails the call, though entries earlier in the array have already taken
        // effect.
        if (d.usUsagePage != 1 || d.usUsage != 2) {
            OutputDebugStringA("[RegisterRawInputDevices] only the mouse is supported\n");
            return false;
        }
        // Only one registration is kept, so with several entries the last one decides the target.
        if (d.dwFlags & RIDEV_REMOVE) {
            g_registered = false;
            g_target = nullptr;
        } else {
            g_registered = true;
            g_target = d.hwndTarget;
        }
    }
    return true;
}

uint32_t GetRawInputData(HRAWINPUT input, uint32_t command, void* data, uint32_t* size, uint32_t headerSize) {
    if (!size || headerSize != sizeof(RAWINPUTHEADER)) return 0xFFFFFFFFu;
    // RID_HEADER copies just the header's bytes; RID_INPUT copies the header and the mouse data
    // together.
    const uint32_t needed = command == RID_HEADER ? sizeof(RAWINPUTHEADER) : sizeof(RAWINPUT);
    if (command != RID_INPUT && command != RID_HEADER) return 0xFFFFFFFFu;
    std::lock_guard lock(g_mutex);
    const Slot& slot = g_ring[input % kRing];
    // Handles 0x100 and 0x200 share slot 0; once 0x200 is stored, asking for 0x100 fails here.
    if (input == 0 || slot.handle != input) return 0xFFFFFFFFu;
    if (!data) {
        *size = needed;
        return 0;
    }
    if (*size < needed) return 0xFFFFFFFFu;
    std::memcpy(data, &slot.input, needed);
    return needed;
}

namespace detail {

HWND RawMouseTarget() {
    std::lock_guard lock(g_mutex);
    if (!g_registered) return nullptr;
    // A registration without a target follows the keyboard focus.
    return g_target ? g_target : GetActiveWindow();
}

HRAWINPUT StoreRawMouseInput(const RAWMOUSE& mouse) {
    std::lock_guard lock(g_mutex);
    const HRAWINPUT h = g_nextHandle++;
    Slot& slot = g_ring[h % kRing];
    slot.handle = h;
    slot.input = RAWINPUT{};
    // The header's size is the whole RAWINPUT, matching what RID_INPUT copies.
    slot.input.header = RAWINPUTHEADER{RIM_TYPEMOUSE, uint32_t(sizeof(RAWINPUT)), 0, RIM_INPUT};
    slot.input.mouse = mouse;
    return h;
}

}  // namespace detail
}  // namespace plat
