#pragma once
// The clipboard, for Unicode text, and the chain of windows that watch it change.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/window/WinTypes.h"

namespace plat {

constexpr uint32_t CF_UNICODETEXT = 13;

// One window (or none) holds the clipboard open at a time; false while another has it.
bool OpenClipboard(HWND owner);
bool CloseClipboard();
bool EmptyClipboard();
// Takes a copy of the text (no terminator needed). The watchers hear of it when the
// clipboard is closed.
bool SetClipboardData(uint32_t format, const std::u16string& text);
// The text on the clipboard; nullopt when there is none or the clipboard is not open.
std::optional<std::u16string> GetClipboardData(uint32_t format);
bool IsClipboardFormatAvailable(uint32_t format);

// Joins the watchers: the window becomes the first one to receive WM_DRAWCLIPBOARD and is
// given the next one, to which it passes the message on.
HWND SetClipboardViewer(HWND viewer);
// Leaves the chain: sends WM_CHANGECBCHAIN(removed, next) to the first watcher.
bool ChangeClipboardChain(HWND removed, HWND next);

}  // namespace plat
