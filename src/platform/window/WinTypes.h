#pragma once
// The data of the window system that the client's code reads: handles, message records,
// points and rectangles, and the packing of message parameters. Values and bit layouts are
// the ones the client was written against; the code relies on them (signed coordinates in
// the low and high words, the wheel delta in the high word of wParam).
#include <cstdint>
#include <functional>

namespace plat {

// A window handle. It names a window without owning it: the value is looked up on every
// use, so a handle kept after DestroyWindow is simply refused.
struct HWND__;
using HWND = HWND__*;
// A display monitor; the render device names the one each adapter shows on.
struct HMONITOR__;
using HMONITOR = HMONITOR__*;
// Raw-input handle carried in the lParam of WM_INPUT.
using HRAWINPUT = uintptr_t;
// Keyboard layout: the low word is the input language (0x0412 Korean), the high word the device.
using HKL = uintptr_t;

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

struct POINT {
    int32_t x;
    int32_t y;
};

struct RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct MSG {
    HWND hwnd;
    uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
    uint32_t time;  // the platform clock's millisecond count when the message was made
    POINT pt;       // the cursor in screen coordinates at that moment
};

using WindowProc = std::function<LRESULT(HWND, uint32_t, WPARAM, LPARAM)>;

constexpr uint16_t LOWORD(uintptr_t v) { return uint16_t(v & 0xFFFF); }
constexpr uint16_t HIWORD(uintptr_t v) { return uint16_t((v >> 16) & 0xFFFF); }
constexpr int32_t GET_X_LPARAM(LPARAM l) { return int16_t(LOWORD(uintptr_t(l))); }
constexpr int32_t GET_Y_LPARAM(LPARAM l) { return int16_t(HIWORD(uintptr_t(l))); }
constexpr int16_t GET_WHEEL_DELTA_WPARAM(WPARAM w) { return int16_t(HIWORD(w)); }
constexpr uint16_t GET_KEYSTATE_WPARAM(WPARAM w) { return LOWORD(w); }
// Both make a 32-bit value from two 16-bit halves; an LPARAM keeps it zero-extended, as
// Windows does, so GET_X_LPARAM and GET_Y_LPARAM recover negative coordinates.
constexpr LPARAM MAKELPARAM(int32_t lo, int32_t hi) {
    return LPARAM((uint32_t(uint16_t(lo))) | (uint32_t(uint16_t(hi)) << 16));
}
constexpr WPARAM MAKEWPARAM(int32_t lo, int32_t hi) {
    return WPARAM((uint32_t(uint16_t(lo))) | (uint32_t(uint16_t(hi)) << 16));
}

}  // namespace plat
