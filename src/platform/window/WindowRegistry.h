#pragma once
// The title registry of the top-level windows of every process on the machine that runs the
// window system, so that FindWindowW finds another program's window by its title (the game
// waits for its updater's window to close this way). Each window is one small file in the
// registry folder: the environment variable QEL_WINDOW_REGISTRY names it, else a folder of
// the user's in the system's temporary folder. Entries of processes that have ended are
// ignored and cleared.
#include <string>
#include <string_view>

#include "platform/window/WinTypes.h"

namespace plat::detail {

void RegistryPut(HWND hwnd, std::u16string_view className, std::u16string_view title);
void RegistryRemove(HWND hwnd);
// Removes every entry of this process.
void RegistryRemoveAll();
// A window of another process with that class and title (null: any), or null. The handle
// names the process's window for comparison only: no call accepts it as a window here.
HWND RegistryFindForeign(const char16_t* className, const char16_t* title);

}  // namespace plat::detail
