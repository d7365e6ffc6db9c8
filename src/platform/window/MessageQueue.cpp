/*
 * Keeps a message queue for each thread that uses one, in a table keyed by thread id that any
 * thread can post into. Each queue holds posted messages, input messages and a quit flag under its
 * own mutex, and a change counter lets a waiter tell whether anything arrived since it last
 * looked. Retrieval takes posted messages, then input, then the quit request, then a paint
 * request, and applies key, composition and mouse effects only when a message is removed. On the
 * UI thread, getting and waiting also pump platform input and block in the platform's wait instead
 * of the condition variable.
 */
#include "platform/window/MessageQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/input/Keyboard.h"
#include "platform/process/Process.h"
#include "platform/sync/Sync.h"
#include "platform/time/Clock.h"
#include "platform/window/WindowInternal.h"

namespace plat {
namespace detail {
namespace {

// One thread's queue. Every field except threadId is read and written under mutex, and changed is
// notified after each addition.
struct ThreadQueue {
    explicit ThreadQueue(uint32_t id) : threadId(id) {}
    const uint32_t threadId;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<QueuedMessage> posted;
    std::deque<QueuedMessage> input;
    // Set by PostQuitMessage and cleared only when WM_QUIT is removed. A second call before that
    // overwrites quitCode, so only one WM_QUIT comes out.
    bool quit = false;
    int quitCode = 0;
    uint64_t changes = 0;  // counts every addition, so a waiter can tell it missed none
};

// Guards the table only; each queue's contents have their own mutex. The shared_ptr lets a poster
// keep using a queue after its thread has dropped it from the table.
std::mutex g_queuesMutex;
std::unordered_map<uint32_t, std::shared_ptr<ThreadQueue>> g_queues;

// A thread's queue is created on first use and leaves the table when the thread ends.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    // Runs at thread exit. The entry is erased only if it still holds this very queue, so a newer
    // queue registered under a reused thread id is kept.
    ~QueueHolder() {
        if (!queue) return;
        std::lock_guard lock(g_queuesMutex);
        auto it = g_queues.find(queue->threadId);
        if (it != g_queues.end() && it->second == queue) g_queues.erase(it);
    }
};
thread_local QueueHolder t_queue;
// Set while PumpPlatformInput runs, so a message call made from inside the pump does not pump
// again.
thread_local bool t_pumping = false;

// Creates and registers the calling thread's queue on first use. Later calls return it without
// taking the table lock.
ThreadQueue& OwnQueue() {
    if (!t_queue.queue) {
        const uint32_t id = GetCurrentThreadId();
        auto q = std::make_shared<ThreadQueue>(id);
        std::lock_guard lock(g_queuesMutex);
        g_queues[id] = q;
        t_queue.queue = q;
    }
    return *t_queue.queue;
}

// A thread only ever creates a queue for itself. For another thread the answer stays null until
// that thread has called a message function.
std::shared_ptr<ThreadQueue> QueueOf(uint32_t threadId) {
    if (threadId == GetCurrentThreadId()) {
        OwnQueue();
        return t_queue.queue;
    }
    std::lock_guard lock(g_queuesMutex);
    auto it = g_queues.find(threadId);
    return it == g_queues.end() ? nullptr : it->second;
}

// Filter value that takes only messages posted with no window, that is, thread messages.
const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(intptr_t(-1));

// A null filter takes every window and thread message. With both bounds 0 every message number
// passes; otherwise the range is inclusive, so equal bounds take exactly one message.
bool Matches(const MSG& m, HWND filter, uint32_t minFilter, uint32_t maxFilter) {
    if (filter == kThreadMessagesOnly) {
        if (m.hwnd != nullptr) return false;
    } else if (filter && m.hwnd != filter) {
        return false;
    }
    if (minFilter == 0 && maxFilter == 0) return true;
    return m.message >= minFilter && m.message <= maxFilter;
}

// Same range rule as Matches, used for WM_QUIT and WM_PAINT, which never sit in the lists.
bool InRange(uint32_t message, uint32_t minFilter, uint32_t maxFilter) {
    return (minFilter == 0 && maxFilter == 0) || (message >= minFilter && message <= maxFilter);
}

bool IsMouseMessage(uint32_t m) { return m >= WM_MOUSEFIRST && m <= WM_MOUSELAST; }

// Takes the first message that passes the filter; posted messages before input, then the
// quit request, then a window that needs painting.
bool TryRetrieve(ThreadQueue& q, MSG* out, HWND filter, uint32_t minFilter, uint32_t maxFilter,
                 bool remove) {
    QueuedMessage taken;
    bool found = false;
    {
        std::lock_guard lock(q.mutex);
        // posted is searched to its end before input, so a posted message wins over input that
        // arrived earlier.
        for (auto* list : {&q.posted, &q.input}) {
            for (auto it = list->begin(); it != list->end(); ++it) {
                if (!Matches(it->msg, filter, minFilter, maxFilter)) continue;
                taken = *it;
                if (remove) list->erase(it);
                found = true;
                break;
            }
            if (found) break;
        }
        // The quit request goes only to filters that can take thread messages, and only once no
        // listed message passed the filter.
        if (!found && q.quit && (filter == nullptr || filter == kThreadMessagesOnly) &&
            InRange(WM_QUIT, minFilter, maxFilter)) {
            taken.msg = MSG{nullptr, WM_QUIT, WPARAM(intptr_t(q.quitCode)), 0, TimeGetTime(), LastCursorPos()};
            if (remove) q.quit = false;
            found = true;
        }
    }
    if (!found && InRange(WM_PAINT, minFilter, maxFilter) && filter != kThreadMessagesOnly) {
        // Paint requests stay until the window is validated, so they are never "removed".
        if (HWND h = TakePaintRequest(q.threadId, filter)) {
            *out = MSG{h, WM_PAINT, 0, 0, TimeGetTime(), LastCursorPos()};
            return true;
        }
    }
    if (!found) return false;
    *out = taken.msg;
    // The effects on thread key state, the composition snapshot, remembered key text and mouse
    // messages happen only on removal. Peeking without PM_REMOVE leaves them untouched until the
    // message is actually taken.
    if (remove) {
        ApplyMessageToThreadKeyState(taken.msg.message, taken.msg.wParam, taken.msg.lParam);
        if (taken.ime && taken.msg.hwnd) ApplyImeSnapshot(taken.msg.hwnd, taken.msg.message, *taken.ime);
        RememberKeyText(taken);
        if (IsMouseMessage(taken.msg.message) && taken.msg.hwnd) SendMouseRetrievalMessages(taken.msg);
    }
    return true;
}

bool OnUiThread() {
    const uint32_t ui = UiThreadId();
    return ui != 0 && ui == GetCurrentThreadId();
}

// Pumps only on the UI thread, and only once UiThreadId is nonzero.
void Pump() {
    if (!OnUiThread() || t_pumping) return;
    t_pumping = true;
    PumpPlatformInput();
    t_pumping = false;
}

// Waits until something is added to the calling thread's queue after `seen` changes were
// counted, or the platform has input for the UI thread.
void WaitForChange(ThreadQueue& q, uint64_t seen) {
    // The UI thread blocks in the platform's wait, not on changed; Notify reaches it through
    // WakePlatformInput. The counter check first returns at once if something arrived since seen.
    if (OnUiThread()) {
        {
            std::lock_guard lock(q.mutex);
            if (q.changes != seen) return;
        }
        WaitPlatformInput(kInfinite);
        return;
    }
    // The predicate also covers spurious wakeups of the condition variable.
    std::unique_lock lock(q.mutex);
    q.changed.wait(lock, [&] { return q.changes != seen; });
}

uint64_t Changes(ThreadQueue& q) {
    std::lock_guard lock(q.mutex);
    return q.changes;
}

void Notify(ThreadQueue& q) {
    {
        std::lock_guard lock(q.mutex);
        // Incremented under the lock and notified after the lock is released, so a waiter that
        // read the count earlier sees it differ.
        ++q.changes;
    }
    q.changed.notify_all();
    if (UiThreadId() == q.threadId) WakePlatformInput();
}

}  // namespace

// Fails only when the target thread has no queue. A post to the calling thread creates that
// thread's queue through QueueOf.
bool PostQueued(uint32_t threadId, QueuedMessage qm, bool input) {
    std::shared_ptr<ThreadQueue> q = QueueOf(threadId);
    if (!q) return false;
    {
        std::lock_guard lock(q->mutex);
        (input ? q->input : q->posted).push_back(std::move(qm));
    }
    Notify(*q);
    return true;
}

// pred runs with the queue's mutex held, so it must not post to or query the same queue. The
// result is the number erased across both lists.
size_t RemoveQueued(uint32_t threadId, const std::function<bool(const QueuedMessage&)>& pred) {
    std::shared_ptr<ThreadQueue> q = QueueOf(threadId);
    if (!q) return 0;
    std::lock_guard lock(q->mutex);
    size_t n = 0;
    for (auto* list : {&q->posted, &q->input}) {
        for (auto it = list->begin(); it != list->end();) {
            if (pred(*it)) {
                it = list->erase(it);
                ++n;
            } else {
                ++it;
            }
        }
    }
    return n;
}

// Runs the same locked scan as RemoveQueued, but stops at the first match and erases nothing.
bool AnyQueued(uint32_t threadId, const std::function<bool(const QueuedMessage&)>& pred) {
    std::shared_ptr<ThreadQueue> q = QueueOf(threadId);
    if (!q) return false;
    std::lock_guard lock(q->mutex);
    for (auto* list : {&q->posted, &q->input})
        for (const QueuedMessage& m : *list)
            if (pred(m)) return true;
    return false;
}

void EnsureQueue() { OwnQueue(); }

}  // namespace detail

using namespace detail;

// With a window, the target is its owner thread, which must already have a queue. With no window,
// the target is the caller's own thread, whose queue PostQueued creates.
bool PostMessageW(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    uint32_t thread = GetCurrentThreadId();
    if (hwnd) {
        thread = WindowThreadId(hwnd);
        if (thread == 0) {
            OutputDebugStringA("[PostMessageW] no such window\n");
            return false;
        }
    }
    QueuedMessage qm;
    qm.msg = MSG{hwnd, message, wParam, lParam, TimeGetTime(), LastCursorPos()};
    if (!PostQueued(thread, std::move(qm), false)) {
        OutputDebugStringA("[PostMessageW] the window's thread has no message queue\n");
        return false;
    }
    return true;
}

bool PostThreadMessageW(uint32_t threadId, uint32_t message, WPARAM wParam, LPARAM lParam) {
    QueuedMessage qm;
    qm.msg = MSG{nullptr, message, wParam, lParam, TimeGetTime(), LastCursorPos()};
    if (!PostQueued(threadId, std::move(qm), false)) {
        OutputDebugStringA("[PostThreadMessageW] the thread has no message queue\n");
        return false;
    }
    return true;
}

// Sets a flag instead of queuing a message, so WM_QUIT comes only after everything already in
// posted and input.
void PostQuitMessage(int exitCode) {
    ThreadQueue& q = OwnQueue();
    {
        std::lock_guard lock(q.mutex);
        q.quit = true;
        q.quitCode = exitCode;
    }
    Notify(q);
}

// Only the PM_REMOVE bit of removeFlags is tested. Pumping first lets this peek see platform input
// that has just arrived.
bool PeekMessageW(MSG* msg, HWND hwnd, uint32_t minFilter, uint32_t maxFilter, uint32_t removeFlags) {
    if (!msg) return false;
    ThreadQueue& q = OwnQueue();
    Pump();
    return TryRetrieve(q, msg, hwnd, minFilter, maxFilter, (removeFlags & PM_REMOVE) != 0);
}

int GetMessageW(MSG* msg, HWND hwnd, uint32_t minFilter, uint32_t maxFilter) {
    if (!msg) return -1;
    // A window filter must belong to the calling thread; null and kThreadMessagesOnly need no
    // check.
    if (hwnd && hwnd != kThreadMessagesOnly && !IsWindowOfThread(hwnd, GetCurrentThreadId())) {
        OutputDebugStringA("[GetMessageW] the filter names no window of this thread\n");
        return -1;
    }
    ThreadQueue& q = OwnQueue();
    for (;;) {
        // seen is read before pumping and retrieving, so a post that lands during either makes the
        // count differ and the wait returns at once. For example, seen is 5, a post during
        // TryRetrieve makes it 6, and the loop retries immediately.
        const uint64_t seen = Changes(q);
        Pump();
        if (TryRetrieve(q, msg, hwnd, minFilter, maxFilter, true)) return msg->message == WM_QUIT ? 0 : 1;
        WaitForChange(q, seen);
    }
}

// Returns at once if a posted or input message or a quit request is pending after the pump;
// otherwise it waits for the next addition. The result is always true.
bool WaitMessage() {
    ThreadQueue& q = OwnQueue();
    const uint64_t seen = Changes(q);
    Pump();
    {
        std::lock_guard lock(q.mutex);
        if (!q.posted.empty() || !q.input.empty() || q.quit) return true;
    }
    WaitForChange(q, seen);
    return true;
}

}  // namespace plat
