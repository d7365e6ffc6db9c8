#pragma once
// What the host hands a movie for window input: pointer moves, buttons and wheel turns in
// view pixels, keys and characters, focus changes and input-method messages.
#include <cstdint>

struct GmvInputEvent {
    enum Type : uint32_t {
        MouseMove = 1,
        MouseDown = 2,
        MouseUp = 3,
        MouseWheel = 4,
        KeyDown = 5,
        KeyUp = 6,
        SetFocus = 8,
        KillFocus = 9,
        Character = 13,
        InputMethod = 14,
    };
    // Toggle-key states carried in the modifier byte; the other bits are key modifiers.
    enum Modifier : uint8_t {
        Mod_CapsLock = 0x8,
        Mod_NumLock = 0x10,
        Mod_ScrollLock = 0x20,
    };

    uint32_t type = 0;
    uint8_t modifiers = 0;
    // Pointer events: the position in view pixels.
    float x = 0, y = 0;
    // Keys: the key code; a character event carries its character here.
    uint32_t keyCode = 0;
    uint8_t characterByte = 0;
    float wheelDelta = 0;
    // Key down: the wide character the key produced.
    uint32_t wideCharacter = 0;
    uint32_t button = 0;  // 0 to 15
    uint32_t pointer = 0;  // 0 to 3
    // Input-method messages: the window message and its two parameters.
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    // 1 when a key or mouse message is passed to the input method for a look first.
    uint32_t keyPreview = 0;
    // The window that received the message (a platform window handle).
    uintptr_t window = 0;
    uint32_t option = 1;
};
