#pragma once
// The keyboard as the client's code sees it: key state by virtual-key code, the scan codes
// and names of the keys, and the characters a key types.
#include <cstdint>
#include <string>

#include "platform/input/VirtualKeys.h"
#include "platform/window/WinTypes.h"

namespace plat {

// State of a key right now, as the input arrived: the high bit (0x8000) is set while the key
// is down. Shift, Ctrl and Alt answer for either side; VK_LSHIFT..VK_RMENU for one side.
int16_t GetAsyncKeyState(int vk);
// State of a key as of the last input message the calling thread took from its queue: high
// bit down, low bit toggled (Caps Lock, Num Lock and Scroll Lock are on while it is set).
int16_t GetKeyState(int vk);
// All 256 keys of the calling thread's state at once: 0x80 down, 0x01 toggled.
bool GetKeyboardState(uint8_t state[256]);

// MapVirtualKeyW translations.
constexpr uint32_t MAPVK_VK_TO_VSC = 0;     // virtual key -> scan code (no extended prefix)
constexpr uint32_t MAPVK_VSC_TO_VK = 1;     // scan code -> virtual key, sides not told apart
constexpr uint32_t MAPVK_VK_TO_CHAR = 2;    // virtual key -> unshifted character (upper-case letters)
constexpr uint32_t MAPVK_VSC_TO_VK_EX = 3;  // scan code -> virtual key, left and right told apart
// Answers 0 where there is no translation.
uint32_t MapVirtualKeyW(uint32_t code, uint32_t mapType);

// The name of a key as a key-message lParam gives it: scan code in bits 16-23, the extended
// bit 24, and bit 25 "do not tell left from right". Writes at most size - 1 characters and a
// terminator; answers the number of characters written (0 for an unknown key).
int GetKeyNameTextW(int32_t lParam, char16_t* buffer, int size);
std::u16string KeyNameFromLParam(int32_t lParam);

// True for keys whose messages carry the extended bit (the navigation block, the right-hand
// Ctrl and Alt, the keypad's Enter and divide, Num Lock, the Windows and menu keys).
bool IsExtendedKey(uint8_t vk);

// The characters a key types on the US layout, given which modifiers are down and whether
// Caps Lock and Num Lock are on; empty for keys that type nothing. Control characters are
// included (Backspace 8, Tab 9, Enter 13, Escape 27, Ctrl+A 1 ...). Used where the platform
// gives no text of its own for a key (scripted input, and keys pressed without text).
std::u16string KeyCharacters(uint8_t vk, bool shift, bool ctrl, bool alt, bool capsLock, bool numLock);

// The characters the key `vk` types given a keyboard state as GetKeyboardState fills it
// (Shift, Ctrl and Alt down, Caps Lock and Num Lock toggled); every layout types as the US
// one. Writes at most `size` characters; answers how many (0 for a key that types nothing).
int ToUnicodeEx(uint32_t vk, uint32_t scanCode, const uint8_t state[256], char16_t* buffer, int size, uint32_t flags,
                HKL layout);

// Key presses put into the input as if typed: only keyboard inputs are known.
constexpr uint32_t INPUT_KEYBOARD = 1;
constexpr uint32_t KEYEVENTF_KEYUP = 0x0002;
struct KEYBDINPUT {
    uint16_t wVk;
    uint16_t wScan;
    uint32_t dwFlags;
    uint32_t time;
    uintptr_t dwExtraInfo;
};
struct INPUT {
    uint32_t type;
    KEYBDINPUT ki;
};
// Answers how many inputs went in; inputs of another type or a wrong size stop it.
uint32_t SendInput(uint32_t count, const INPUT* inputs, int size);

// VK_LSHIFT..VK_RMENU as the generic VK_SHIFT, VK_CONTROL and VK_MENU; other keys as they are.
uint8_t GenericVirtualKey(uint8_t vk);

namespace detail {
// Called by the input translator as keys and buttons change (specific and generic codes).
void SetAsyncKeyDown(uint8_t vk, bool down);
// Caps Lock, Num Lock and Scroll Lock as the input left them.
bool AsyncToggled(uint8_t vk);
// Called when the calling thread removes an input message from its queue.
void ApplyMessageToThreadKeyState(uint32_t message, uintptr_t wParam, intptr_t lParam);
// Forgets every key held (the shared table and the calling thread's), e.g. when the
// window system starts.
void ResetKeyStates();
}  // namespace detail

}  // namespace plat
