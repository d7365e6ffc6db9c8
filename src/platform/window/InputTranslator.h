#pragma once
// Turns the platform's input into window messages, the same way for every backend: key
// messages with their virtual-key codes and lParam bits, characters for TranslateMessage,
// mouse messages with double clicks, raw mouse input, activation, the window commands the
// user gave through the platform, and the input-method messages of a composition.
// Called on the UI thread by the backends.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/window/WinTypes.h"

namespace plat {
enum class MouseButton { Left, Right, Middle, X1, X2 };
}  // namespace plat

namespace plat::detail {

// A key went down or up. `vk` tells the side of Shift, Ctrl and Alt (VK_LSHIFT ...).
// `text` is what the platform says the press types: nullopt lets the US layout decide,
// an empty text types only the control characters (Enter, Backspace, Ctrl+letter ...).
void OnKey(uint8_t vk, uint8_t scan, bool extended, bool down, std::optional<std::u16string> text);
// Text typed without a key press that carried it, or the result of a composition.
void OnText(const std::u16string& text);
// The platform's input method shows `text` with the caret at `cursor` (UTF-16 units) and
// `selection` units after it selected; an empty text ends the composition without result.
void OnTextEditing(const std::u16string& text, int32_t cursor, int32_t selection);
// A composition with the attributes given (missing ones are ATTR_INPUT) and the reading typed
// for it, or with `insert` a one-character composition in the insert-character form whatever
// the layout.
void OnTextEditingAttributed(const std::u16string& text, int32_t cursor, const std::vector<uint8_t>& attributes,
                             bool insert, const std::u16string& reading = {});

void OnMouseMove(HWND hwnd, POINT client);
void OnMouseButton(HWND hwnd, MouseButton button, bool down, POINT client);
// delta in WHEEL_DELTA units (120 a notch), positive away from the user.
void OnMouseWheel(HWND hwnd, int32_t delta, POINT client);
void OnRawMouseMotion(int32_t dx, int32_t dy);

void OnFocus(HWND hwnd, bool gained);
void OnMinimized(HWND hwnd);
void OnMaximized(HWND hwnd);
void OnRestored(HWND hwnd);
// The user moved or resized the window; `client` is the new client area on the screen.
void OnMovedOrResized(HWND hwnd, const RECT& client);
void OnCloseRequested(HWND hwnd);
void OnExposed(HWND hwnd);
void OnSessionEnding(bool logoff);
void OnPowerEvent(uint32_t pbtEvent);
void OnClipboardChanged();

// The application completed (true) or cancelled the composition (ImmNotifyIME): drops
// what the platform still had queued and ends the composition the window has seen.
void EndCompositionFromApplication(HWND hwnd, bool complete);
// Forgets presses, double-click timing and the composition (start and stop of the system).
void ResetInputTranslator();

}  // namespace plat::detail
