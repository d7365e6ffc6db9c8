#pragma once
// The message queue of a thread: every thread that calls one of these gets its own. Posted
// messages come first, then input, then the quit request, then paint requests. Posting is
// safe from any thread; peeking and getting serve the calling thread's own queue, and on the
// thread that started the window system they also take in the platform's input.
#include <cstdint>

#include "platform/window/WinMessages.h"
#include "platform/window/WinTypes.h"

namespace plat {

// Posts to the queue of the thread that owns the window; with no window, to the calling
// thread's own queue as a thread message. False for a window that does not exist.
bool PostMessageW(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);
// False when the thread has no queue (it has never called a message function).
bool PostThreadMessageW(uint32_t threadId, uint32_t message, WPARAM wParam, LPARAM lParam);
// Asks the calling thread's loop to end: WM_QUIT (wParam = exitCode) comes once the posted
// messages and the input before it have been taken.
void PostQuitMessage(int exitCode);

// hwnd filter: null takes any message of the thread, a window takes that window's messages
// only. min and max filter by message number; 0, 0 takes every message.
bool PeekMessageW(MSG* msg, HWND hwnd, uint32_t minFilter, uint32_t maxFilter, uint32_t removeFlags);
// Waits until a message comes. Answers 0 for WM_QUIT, -1 for a bad window filter or a null
// record, else 1.
int GetMessageW(MSG* msg, HWND hwnd, uint32_t minFilter, uint32_t maxFilter);
// Waits until the calling thread's queue holds something new.
bool WaitMessage();

}  // namespace plat
