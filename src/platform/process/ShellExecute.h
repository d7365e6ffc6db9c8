#pragma once
// Starting another program, as the shell's "open" verb does for an executable file: the
// program runs as a process of its own, detached from the caller (its own session, not the
// caller's child once started), in the caller's current folder unless one is given, with
// the caller's environment. Nothing waits for it.
//
// A web address ("http://" or "https://") goes to the desktop's opener ("xdg-open" on the
// search path) while a desktop session is there (DISPLAY or WAYLAND_DISPLAY); without one,
// or without the opener, the answer is SE_ERR_NOASSOC and nothing starts.
#include <cstdint>

#include "platform/window/WinTypes.h"

namespace plat {

// Answers above 32 on success.
constexpr uintptr_t SE_ERR_FNF = 2;        // no such file
constexpr uintptr_t SE_ERR_PNF = 3;        // a folder on the way is missing
constexpr uintptr_t SE_ERR_ACCESSDENIED = 5;
constexpr uintptr_t SE_ERR_NOASSOC = 31;   // a verb other than "open", or not a program
constexpr uintptr_t kShellExecuteStarted = 42;

// `file` is a game path (resolved case-blind); `parameters` are split at spaces into the
// program's arguments; `directory` (null: the current folder) is where it starts. The owner
// window and the show command are only recorded by the platform's window manager here.
uintptr_t ShellExecuteW(HWND owner, const char16_t* verb, const char16_t* file, const char16_t* parameters,
                        const char16_t* directory, int showCommand);

}  // namespace plat
