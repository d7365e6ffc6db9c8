/*
 * Models one clipboard holding optional UTF-16 text. Opening copies the stored text into
 * g_pending. Edits by the opening thread change only that copy, and closing writes it to the
 * window backend (or to g_local without one) only if an edit happened, then tells the first
 * watcher. All state sits under g_mutex, and watchers are told only after it is released.
 */
#include "platform/window/Clipboard.h"

#include <mutex>

#include "platform/process/Process.h"
#include "platform/sync/Sync.h"
#include "platform/window/Backend.h"
#include "platform/window/InputTranslator.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/Window.h"
#include "platform/window/WindowInternal.h"

namespace plat {
namespace {

std::mutex g_mutex;
bool g_open = false;
// Every edit and read compares the caller with this thread, so no other thread can use an open
// clipboard.
uint32_t g_openThread = 0;
bool g_changed = false;
std::optional<std::u16string> g_pending;
// Without a window system the clipboard lives here.
std::optional<std::u16string> g_local;
HWND g_firstViewer = nullptr;

std::optional<std::u16string> Stored() {
    if (detail::WindowBackend* b = detail::Backend()) return b->ClipboardText();
    return g_local;
}

bool HeldByCaller() { return g_open && g_openThread == GetCurrentThreadId(); }

void Tell(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (!IsWindow(hwnd)) return;
    // The watcher hears at once on its own thread, through its queue from elsewhere.
    if (detail::WindowThreadId(hwnd) == GetCurrentThreadId())
        SendMessageW(hwnd, message, wParam, lParam);
    else
        PostMessageW(hwnd, message, wParam, lParam);
}

}  // namespace

namespace detail {
void OnClipboardChanged() {
    HWND first;
    {
        std::lock_guard lock(g_mutex);
        first = g_firstViewer;
    }
    // Read under the lock but told outside it, since SendMessageW may run the watcher at once and
    // it may call back into these functions.
    if (first) Tell(first, WM_DRAWCLIPBOARD, 0, 0);
}
}  // namespace detail

bool OpenClipboard(HWND) {
    std::lock_guard lock(g_mutex);
    if (g_open) return false;
    g_open = true;
    g_openThread = GetCurrentThreadId();
    g_changed = false;
    // Later reads and edits by the opener work on this copy, not on the backend.
    g_pending = Stored();
    return true;
}

bool CloseClipboard() {
    bool changed;
    {
        std::lock_guard lock(g_mutex);
        if (!HeldByCaller()) return false;
        g_open = false;
        changed = g_changed;
        if (changed) {
            if (detail::WindowBackend* b = detail::Backend()) {
                // A cleared clipboard reaches the backend as empty text.
                if (!b->SetClipboardText(g_pending.value_or(u""))) {
                    OutputDebugStringA("[CloseClipboard] the platform refused the text\n");
                }
            } else {
                g_local = g_pending;
            }
        }
    }
    // Told after the lock is released, for the same reason as in OnClipboardChanged.
    if (changed) detail::OnClipboardChanged();
    return true;
}

bool EmptyClipboard() {
    std::lock_guard lock(g_mutex);
    if (!HeldByCaller()) return false;
    g_pending.reset();
    g_changed = true;
    return true;
}

bool SetClipboardData(uint32_t format, const std::u16string& text) {
    std::lock_guard lock(g_mutex);
    if (format != CF_UNICODETEXT || !HeldByCaller()) return false;
    g_pending = text;
    g_changed = true;
    return true;
}

std::optional<std::u16string> GetClipboardData(uint32_t format) {
    std::lock_guard lock(g_mutex);
    if (format != CF_UNICODETEXT || !HeldByCaller()) return std::nullopt;
    return g_pending;
}

bool IsClipboardFormatAvailable(uint32_t format) {
    std::lock_guard lock(g_mutex);
    // The opener sees its own unsaved edits; anyone else sees the stored text.
    return format == CF_UNICODETEXT && (HeldByCaller() ? g_pending : Stored()).has_value();
}

HWND SetClipboardViewer(HWND viewer) {
    if (!IsWindow(viewer)) return nullptr;
    std::lock_guard lock(g_mutex);
    // A first watcher that has been destroyed is not handed on as the next one.
    HWND next = IsWindow(g_firstViewer) ? g_firstViewer : nullptr;
    g_firstViewer = viewer;
    return next;
}

bool ChangeClipboardChain(HWND removed, HWND next) {
    HWND first;
    {
        std::lock_guard lock(g_mutex);
        first = g_firstViewer;
        // Removing the first watcher makes `next` the head and tells no one; otherwise the head
        // hears and passes the notice down the chain.
        if (first == removed) g_firstViewer = next;
    }
    if (first && first != removed) Tell(first, WM_CHANGECBCHAIN, WPARAM(removed), LPARAM(next));
    return true;
}

}  // namespace plat
