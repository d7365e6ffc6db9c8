#pragma once
// Raw mouse input: relative motion and button changes, delivered as WM_INPUT to the window
// that registered for them, before the pointer messages they cause.
#include <cstdint>

#include "platform/window/WinTypes.h"

namespace plat {

struct RAWINPUTDEVICE {
    uint16_t usUsagePage;  // 1: generic desktop
    uint16_t usUsage;      // 2: mouse
    uint32_t dwFlags;
    HWND hwndTarget;
};
constexpr uint32_t RIDEV_REMOVE = 0x00000001;
constexpr uint32_t RIDEV_INPUTSINK = 0x00000100;

constexpr uint32_t RIM_TYPEMOUSE = 0;
constexpr uint32_t RIM_INPUT = 0;  // WM_INPUT wParam: input while the window was in front
constexpr uint32_t RID_INPUT = 0x10000003;
constexpr uint32_t RID_HEADER = 0x10000005;
constexpr uint16_t MOUSE_MOVE_RELATIVE = 0;
constexpr uint16_t RI_MOUSE_LEFT_BUTTON_DOWN = 0x0001;
constexpr uint16_t RI_MOUSE_LEFT_BUTTON_UP = 0x0002;
constexpr uint16_t RI_MOUSE_RIGHT_BUTTON_DOWN = 0x0004;
constexpr uint16_t RI_MOUSE_RIGHT_BUTTON_UP = 0x0008;
constexpr uint16_t RI_MOUSE_MIDDLE_BUTTON_DOWN = 0x0010;
constexpr uint16_t RI_MOUSE_MIDDLE_BUTTON_UP = 0x0020;
constexpr uint16_t RI_MOUSE_WHEEL = 0x0400;

struct RAWINPUTHEADER {
    uint32_t dwType;
    uint32_t dwSize;
    uintptr_t hDevice;
    WPARAM wParam;
};

struct RAWMOUSE {
    uint16_t usFlags;
    uint16_t usButtonFlags;
    uint16_t usButtonData;  // the wheel delta with RI_MOUSE_WHEEL
    uint32_t ulRawButtons;
    int32_t lLastX;
    int32_t lLastY;
    uint32_t ulExtraInformation;
};

struct RAWINPUT {
    RAWINPUTHEADER header;
    RAWMOUSE mouse;
};

// Only the mouse (usage page 1, usage 2) can be registered; RIDEV_REMOVE unregisters it.
bool RegisterRawInputDevices(const RAWINPUTDEVICE* devices, uint32_t count, uint32_t size);
// Copies the input that a WM_INPUT lParam names. With data null, *size receives the size
// needed and 0 is answered; otherwise the bytes copied, or 0xFFFFFFFF when the handle is
// stale (the input of a message long taken) or *size is too small.
uint32_t GetRawInputData(HRAWINPUT input, uint32_t command, void* data, uint32_t* size, uint32_t headerSize);

namespace detail {
// The window that receives raw mouse input, or null.
HWND RawMouseTarget();
// Keeps the input and answers the handle for the message.
HRAWINPUT StoreRawMouseInput(const RAWMOUSE& mouse);
}  // namespace detail

}  // namespace plat
