#pragma once
// Shared between the window system's parts; not for code above the platform layer.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/WinTypes.h"

namespace plat::detail {

// The state of a window's input context that an input-method message describes. It rides
// with the message and becomes the context's state when the message is taken from the
// queue, so each message reads the composition it was made for, however many are queued.
struct ImeSnapshot {
    std::u16string composition;
    std::vector<uint8_t> attributes;  // one per UTF-16 unit of the composition
    int32_t cursor = 0;
    int32_t deltaStart = 0;
    std::u16string reading;  // what was typed for the composition (scripted input methods only)
    bool hasResult = false;
    std::u16string result;
};

struct QueuedMessage {
    MSG msg{};
    std::shared_ptr<const ImeSnapshot> ime;
    // The characters the platform reported for a key press, for TranslateMessage.
    bool hasKeyText = false;
    std::u16string keyText;
};

// Queues. `input` selects the input queue (keyboard, mouse and window events) over the
// posted queue. False when the thread has no queue.
bool PostQueued(uint32_t threadId, QueuedMessage qm, bool input);
size_t RemoveQueued(uint32_t threadId, const std::function<bool(const QueuedMessage&)>& pred);
bool AnyQueued(uint32_t threadId, const std::function<bool(const QueuedMessage&)>& pred);
// Makes sure the calling thread has a queue (a thread that creates a window gets one).
void EnsureQueue();

// Windows.
uint32_t WindowThreadId(HWND hwnd);  // 0 when the handle names no window
bool IsWindowOfThread(HWND hwnd, uint32_t threadId);
HWND TakePaintRequest(uint32_t threadId, HWND filter);
// The messages the window system sends while a mouse message is taken from the queue.
void SendMouseRetrievalMessages(const MSG& msg);
bool WindowClassHasDoubleClicks(HWND hwnd);
LRESULT CallWindowProcedure(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);
// Window state the input translator keeps up to date.
enum class ShowState;
ShowState GetShowState(HWND hwnd);
void NoteShowState(HWND hwnd, ShowState state);
void NoteClientRect(HWND hwnd, const RECT& clientOnScreen);
bool ClientOrigin(HWND hwnd, POINT* origin);  // the client area's top left on the screen
void NoteActiveWindow(HWND hwnd);            // null when no window of ours is active
void MarkNeedsPaint(HWND hwnd);
std::vector<HWND> WindowsOfThread(uint32_t threadId);
std::vector<HWND> AllWindows();
// Drops every window left when the system stops (those of other threads, which cannot be
// sent their WM_DESTROY from here).
void ForgetAllWindows();

// The characters TranslateMessage uses for a key message the calling thread took last.
void RememberKeyText(const QueuedMessage& qm);

// The cursor in screen coordinates as the input last reported it (or SetCursorPos set it).
POINT LastCursorPos();
void SetLastCursorPos(POINT pt);

// Input contexts.
void ApplyImeSnapshot(HWND hwnd, uint32_t message, const ImeSnapshot& snapshot);
void ForgetImeContext(HWND hwnd);
std::u16string ImeResultString(HWND hwnd);
// The composition the window has been shown (between the start and end messages it took).
bool ImeShownComposition(HWND hwnd, std::u16string* composition);
// A scripted candidate list for the window's context (none: closed); the window hears
// IMN_OPENCANDIDATE, IMN_CHANGECANDIDATE or IMN_CLOSECANDIDATE.
struct ScriptedCandidates {
    uint32_t style = 0;
    uint32_t selection = 0;
    uint32_t pageStart = 0;
    uint32_t pageSize = 0;
    std::vector<std::u16string> items;
};
void SetScriptedCandidates(HWND hwnd, const ScriptedCandidates* list);

// The thread that started the window system; it takes in the platform's input.
uint32_t UiThreadId();
// Takes in the platform's pending input (UI thread only).
void PumpPlatformInput();
// Waits for platform input or a wake-up, at most timeoutMs (UI thread only).
void WaitPlatformInput(uint32_t timeoutMs);
void WakePlatformInput();

}  // namespace plat::detail
