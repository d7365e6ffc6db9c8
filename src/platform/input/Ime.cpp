/*
 * Keeps one input context per window in a map, guarded by one mutex and keyed by the window
 * handle, and hands that handle out as the HIMC, so a context is found again by casting back. The
 * platform side writes a context through ApplyImeSnapshot and SetScriptedCandidates. The window's
 * code reads and changes it through the Imm functions, which turn the UTF-16 state into byte
 * counts, UTF-8 and candidate records. Changes made by the application are announced by posting
 * input-method messages to the window after the mutex is released. The keyboard layout is one
 * process-wide atomic value, seeded from the locale environment.
 */
#include "platform/input/Ime.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/text/Unicode.h"
#include "platform/window/Backend.h"
#include "platform/window/InputTranslator.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/Window.h"
#include "platform/window/WindowInternal.h"

namespace plat {
namespace detail {
namespace {

// Per-window state. A new entry is associated and open in native conversion mode, with no
// composition and no candidate list.
struct Context {
    bool associated = true;
    bool open = true;
    uint32_t conversion = IME_CMODE_NATIVE;
    uint32_t sentence = 0;
    ImeSnapshot state;
    bool composing = false;  // between the WM_IME_STARTCOMPOSITION and WM_IME_ENDCOMPOSITION taken
    COMPOSITIONFORM composition{};
    CANDIDATEFORM candidates[4]{};
    // Whether `scripted` holds a live list. ImmGetCandidateListW, and the selection and paging in
    // ImmNotifyIME, answer only while it is set.
    bool hasCandidates = false;
    ScriptedCandidates scripted;
    // Each selection or page change asked through ImmNotifyIME, in order, as "select N" or "page
    // N". It is never cleared here; it goes only with the whole context.
    std::vector<std::string> requests;
};

// Guards g_contexts and every Context in it. Functions that post messages or call the backend do
// so after leaving it.
std::mutex g_mutex;
std::map<HWND, Context> g_contexts;

// The first of LC_ALL, LC_CTYPE and LANG that is set and not empty decides alone. A prefix of "ko"
// picks Korean, "ja" Japanese, "zh_TW" or "zh_HK" one Chinese layout and any other "zh" the other;
// anything else picks English. LANG=ja_JP.UTF-8 with the other two unset gives Japanese, while
// LC_ALL=C gives English even when LANG is Korean.
HKL LayoutFromLocale() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(name);
        if (!v || !*v) continue;
        const std::string s(v);
        if (s.rfind("ko", 0) == 0) return 0x04120412;
        if (s.rfind("ja", 0) == 0) return 0x04110411;
        if (s.rfind("zh_TW", 0) == 0 || s.rfind("zh_HK", 0) == 0) return 0x04040404;
        if (s.rfind("zh", 0) == 0) return 0x08040804;
        return 0x04090409;
    }
    return 0x04090409;
}

// Read on every GetKeyboardLayout call and swapped by ActivateKeyboardLayout, from any thread and
// without the mutex.
std::atomic<HKL> g_layout{LayoutFromLocale()};

// An HIMC is the window handle itself, so there is no separate handle table; ImmGetContext makes
// the reverse cast.
HWND WindowOf(HIMC himc) { return reinterpret_cast<HWND>(himc); }

// The context of a live window whose input methods are on; null otherwise. Caller locks.
Context* Lookup(HIMC himc) {
    HWND hwnd = WindowOf(himc);
    if (!himc || !IsWindow(hwnd)) return nullptr;
    // operator[] creates a default context for a live window not seen before, so a dissociation
    // lasts only as long as the entry does.
    Context& c = g_contexts[hwnd];
    return c.associated ? &c : nullptr;
}

// The point must satisfy 0 <= x < right and 0 <= y < bottom of the client rectangle. For a client
// of right 640 and bottom 480, (639,479) passes and (640,0) fails.
bool InsideClient(HWND hwnd, POINT pt) {
    RECT rc;
    return GetClientRect(hwnd, &rc) && pt.x >= 0 && pt.y >= 0 && pt.x < rc.right && pt.y < rc.bottom;
}

// The backend gets a rectangle one pixel wide and 20 high with its top-left corner at the point;
// (100,50) becomes {100,50,101,70}.
void MovePlatformWindows(HWND hwnd, POINT pt) {
    if (!InsideClient(hwnd, pt)) return;
    if (WindowBackend* b = Backend()) b->SetTextInputRect(RECT{pt.x, pt.y, pt.x + 1, pt.y + 20}, hwnd);
}

}  // namespace

// Replaces the whole state with the platform's snapshot, except for the result kept below. The
// start and end composition messages set and clear the composing flag that ImmShownComposition and
// ImmSetCompositionStringW check.
void ApplyImeSnapshot(HWND hwnd, uint32_t message, const ImeSnapshot& snapshot) {
    std::lock_guard lock(g_mutex);
    Context& c = g_contexts[hwnd];
    const std::u16string keptResult = c.state.result;
    c.state = snapshot;
    if (!snapshot.hasResult) c.state.result = keptResult;  // a result stays readable until the next
    if (message == WM_IME_STARTCOMPOSITION) c.composing = true;
    if (message == WM_IME_ENDCOMPOSITION) c.composing = false;
}

// A null list clears the candidates: nothing is posted if there were none, IMN_CLOSECANDIDATE
// otherwise. A non-null list is copied over any previous one and announced as IMN_CHANGECANDIDATE
// if a list was already shown, or IMN_OPENCANDIDATE if not.
void SetScriptedCandidates(HWND hwnd, const ScriptedCandidates* list) {
    uint32_t notification;
    {
        std::lock_guard lock(g_mutex);
        Context& c = g_contexts[hwnd];
        if (!list && !c.hasCandidates) return;
        notification = !list ? IMN_CLOSECANDIDATE : c.hasCandidates ? IMN_CHANGECANDIDATE : IMN_OPENCANDIDATE;
        c.hasCandidates = list != nullptr;
        c.scripted = list ? *list : ScriptedCandidates();
    }
    // Posted after the lock is released, like every other notification in this file.
    PostMessageW(hwnd, WM_IME_NOTIFY, notification, 1);
}

// Drops all of the window's state. A later lookup of a live window with the same handle starts
// again from defaults.
void ForgetImeContext(HWND hwnd) {
    std::lock_guard lock(g_mutex);
    g_contexts.erase(hwnd);
}

std::u16string ImeResultString(HWND hwnd) {
    std::lock_guard lock(g_mutex);
    auto it = g_contexts.find(hwnd);
    return it == g_contexts.end() ? std::u16string() : it->second.state.result;
}

// False outside a composition, leaving *composition untouched. Otherwise it copies the current
// composition string, which may be empty.
bool ImeShownComposition(HWND hwnd, std::u16string* composition) {
    std::lock_guard lock(g_mutex);
    auto it = g_contexts.find(hwnd);
    if (it == g_contexts.end() || !it->second.composing) return false;
    *composition = it->second.state.composition;
    return true;
}

}  // namespace detail

using namespace detail;

// Creates the window's entry if needed. The handle is answered as the context only while the entry
// is associated; a dissociated or dead window gets 0.
HIMC ImmGetContext(HWND hwnd) {
    if (!IsWindow(hwnd)) return 0;
    std::lock_guard lock(g_mutex);
    return g_contexts[hwnd].associated ? reinterpret_cast<HIMC>(hwnd) : 0;
}

// There is nothing to release: true for any non-zero context on a live window.
bool ImmReleaseContext(HWND hwnd, HIMC himc) { return himc != 0 && IsWindow(hwnd); }

// Copies the requested field of the snapshot under the mutex. Strings count two bytes per UTF-16
// unit and attributes one byte per character. The cursor and delta start come back as unit
// positions, and the buffer is ignored for them.
int32_t ImmGetCompositionStringW(HIMC himc, uint32_t index, void* buffer, uint32_t bufferBytes) {
    std::lock_guard lock(g_mutex);
    Context* c = Lookup(himc);
    if (!c) return IMM_ERROR_GENERAL;
    auto copy = [&](const void* data, size_t bytes, size_t unit) -> int32_t {
        // A null buffer or a zero size asks for the size: the full byte count is answered and
        // nothing is copied.
        if (bufferBytes == 0 || !buffer) return int32_t(bytes);
        // Copies whole units only: with 2-byte units, a 5-byte buffer for a 6-byte string copies 4
        // bytes and answers 4.
        const size_t n = std::min<size_t>(bytes, bufferBytes) / unit * unit;
        std::memcpy(buffer, data, n);
        return int32_t(n);
    };
    const ImeSnapshot& s = c->state;
    switch (index) {
    case GCS_COMPSTR: return copy(s.composition.data(), s.composition.size() * 2, 2);
    case GCS_COMPATTR: return copy(s.attributes.data(), s.attributes.size(), 1);
    case GCS_RESULTSTR: return copy(s.result.data(), s.result.size() * 2, 2);
    case GCS_COMPREADSTR: return copy(s.reading.data(), s.reading.size() * 2, 2);
    case GCS_RESULTREADSTR:
    case GCS_COMPCLAUSE:
    case GCS_RESULTCLAUSE:
        return 0;  // no input method here reports clauses or the result's reading
    case GCS_CURSORPOS: return s.cursor;
    case GCS_DELTASTART: return s.deltaStart;
    default: return IMM_ERROR_GENERAL;
    }
}

// Reads each needed field through the W call, first for its size and then to fill it. Positions
// and attributes are converted from UTF-16 units to UTF-8 bytes.
int32_t ImmGetCompositionStringA(HIMC himc, uint32_t index, void* buffer, uint32_t bufferBytes) {
    auto wide = [&](uint32_t which, std::u16string* out) {
        const int32_t bytes = ImmGetCompositionStringW(himc, which, nullptr, 0);
        if (bytes < 0) return bytes;
        out->assign(size_t(bytes) / 2, u'\0');
        // An empty field answers 0 without a second call.
        return out->empty() ? 0 : ImmGetCompositionStringW(himc, which, out->data(), uint32_t(bytes));
    };
    auto copy = [&](const std::string& bytes) -> int32_t {
        if (bufferBytes == 0 || !buffer) return int32_t(bytes.size());
        const size_t n = std::min<size_t>(bytes.size(), bufferBytes);
        std::memcpy(buffer, bytes.data(), n);
        return int32_t(n);
    };
    std::u16string text;
    switch (index) {
    case GCS_COMPSTR:
    case GCS_RESULTSTR:
    case GCS_COMPREADSTR:
    case GCS_RESULTREADSTR: {
        const int32_t got = wide(index, &text);
        // An error from the W call is passed through unchanged; otherwise the UTF-8 length or the
        // bytes that fit are answered.
        return got < 0 ? got : copy(Utf16ToUtf8Lossy(text));
    }
    // Repeats each UTF-16 unit's attribute once for every UTF-8 byte that unit becomes, and units
    // past the attribute array count as ATTR_INPUT. For u"한a" with attributes {1,0}, the result is
    // three 1s followed by one 0.
    case GCS_COMPATTR: {
        const int32_t got = wide(GCS_COMPSTR, &text);
        if (got < 0) return got;
        std::string units(size_t(std::max(ImmGetCompositionStringW(himc, GCS_COMPATTR, nullptr, 0), 0)), '\0');
        if (!units.empty()) ImmGetCompositionStringW(himc, GCS_COMPATTR, units.data(), uint32_t(units.size()));
        std::string bytes;
        for (size_t i = 0; i < text.size(); ++i) {
            const size_t width = Utf16ToUtf8Lossy(text.substr(i, 1)).size();
            bytes.append(width, i < units.size() ? units[i] : char(ATTR_INPUT));
        }
        return copy(bytes);
    }
    // Turns the unit position into a byte offset by measuring the UTF-8 of the composition up to
    // that position, clamped to the composition's length. Cursor 1 in u"한a" gives 3, and cursor 9
    // gives 4.
    case GCS_CURSORPOS:
    case GCS_DELTASTART: {
        const int32_t at = ImmGetCompositionStringW(himc, index, nullptr, 0);
        if (at < 0 || wide(GCS_COMPSTR, &text) < 0) return at;
        return int32_t(Utf16ToUtf8Lossy(text.substr(0, std::min<size_t>(size_t(at), text.size()))).size());
    }
    default: return ImmGetCompositionStringW(himc, index, buffer, bufferBytes);
    }
}

// Only SCS_SETSTR is taken, and a null text must have a zero length. An odd byte count loses its
// last byte.
bool ImmSetCompositionStringW(HIMC himc, uint32_t index, const void* composition, uint32_t compositionBytes,
                              const void*, uint32_t) {
    if (index != SCS_SETSTR || (!composition && compositionBytes)) return false;
    bool wasComposing;
    {
        std::lock_guard lock(g_mutex);
        Context* c = Lookup(himc);
        if (!c) return false;
        std::u16string text(compositionBytes / 2, u'\0');
        if (!text.empty()) std::memcpy(text.data(), composition, text.size() * 2);
        c->state.composition = text;
        // The new text is all input, with the caret after its last unit, and any reading from the
        // platform is cleared.
        c->state.attributes.assign(text.size(), ATTR_INPUT);
        c->state.reading.clear();
        c->state.cursor = int32_t(text.size());
        wasComposing = c->composing;
        c->composing = true;
    }
    // WM_IME_STARTCOMPOSITION is posted only when no composition was under way. Repeated calls
    // therefore give one start, plus one WM_IME_COMPOSITION per call.
    if (!wasComposing) PostMessageW(WindowOf(himc), WM_IME_STARTCOMPOSITION, 0, 0);
    PostMessageW(WindowOf(himc), WM_IME_COMPOSITION, 0, LPARAM(GCS_COMPSTR | GCS_COMPATTR | GCS_CURSORPOS));
    return true;
}

// Only list 0 of a scripted list answers. The record holds the six header words, one offset per
// item, then each item with its terminator. The two items "ab" and "c" give a 32-byte header (24 +
// 2x4), offsets 32 and 38, and a size of 42.
uint32_t ImmGetCandidateListW(HIMC himc, uint32_t index, CANDIDATELIST* list, uint32_t bufferBytes) {
    std::lock_guard lock(g_mutex);
    Context* c = Lookup(himc);
    if (!c || !c->hasCandidates || index != 0) return 0;
    const ScriptedCandidates& s = c->scripted;
    const size_t header = offsetof(CANDIDATELIST, dwOffset) + s.items.size() * sizeof(uint32_t);
    size_t size = header;
    for (const std::u16string& item : s.items) size += (item.size() + 1) * 2;
    // A size that cannot be reported in 32 bits answers 0.
    if (size > UINT32_MAX) return 0;
    // A zero-size query answers the needed size. A null or too-small buffer with a non-zero size
    // answers 0 and copies nothing.
    if (!list || bufferBytes < size) return bufferBytes == 0 ? uint32_t(size) : 0;
    // The record is built in a zeroed scratch vector and copied once, so the caller's buffer
    // receives exactly `size` bytes.
    std::vector<uint8_t> bytes(size, 0);
    const uint32_t words[6] = {uint32_t(size), s.style, uint32_t(s.items.size()), s.selection, s.pageStart, s.pageSize};
    std::memcpy(bytes.data(), words, sizeof words);
    size_t at = header;
    for (size_t i = 0; i < s.items.size(); ++i) {
        const uint32_t offset = uint32_t(at);
        std::memcpy(bytes.data() + offsetof(CANDIDATELIST, dwOffset) + i * 4, &offset, 4);
        std::memcpy(bytes.data() + at, s.items[i].c_str(), (s.items[i].size() + 1) * 2);
        at += (s.items[i].size() + 1) * 2;
    }
    std::memcpy(list, bytes.data(), size);
    return uint32_t(size);
}

// A copy of the request log; a window with no entry gets an empty one.
std::vector<std::string> ImmScriptedCandidateRequests(HWND hwnd) {
    std::lock_guard lock(g_mutex);
    auto it = g_contexts.find(hwnd);
    return it == g_contexts.end() ? std::vector<std::string>() : it->second.requests;
}

// Selection and paging change the scripted list under the mutex, then post IMN_CHANGECANDIDATE.
// NI_COMPOSITIONSTR with complete, cancel or revert ends the composition through the window code,
// committing only for CPS_COMPLETE. Opening and closing candidates are accepted with no effect,
// and any other action is refused.
bool ImmNotifyIME(HIMC himc, uint32_t action, uint32_t index, uint32_t value) {
    {
        std::lock_guard lock(g_mutex);
        Context* c = Lookup(himc);
        if (!c) return false;
        if (action == NI_SELECTCANDIDATESTR || action == NI_SETCANDIDATE_PAGESTART) {
            // Only a scripted list takes these; the change is announced like the system's.
            if (!c->hasCandidates || index != 0) return false;
            const bool select = action == NI_SELECTCANDIDATESTR;
            // The value must name an existing item, for paging as well as for selection: with
            // three items, page 3 fails.
            if (value >= c->scripted.items.size()) return false;
            (select ? c->scripted.selection : c->scripted.pageStart) = value;
            c->requests.push_back((select ? "select " : "page ") + std::to_string(value));
        }
    }
    if (action == NI_SELECTCANDIDATESTR || action == NI_SETCANDIDATE_PAGESTART) {
        PostMessageW(WindowOf(himc), WM_IME_NOTIFY, IMN_CHANGECANDIDATE, 1);
        return true;
    }
    if (action == NI_COMPOSITIONSTR) {
        if (index != CPS_COMPLETE && index != CPS_CANCEL && index != CPS_REVERT) return false;
        EndCompositionFromApplication(WindowOf(himc), index == CPS_COMPLETE);
        return true;
    }
    return action == NI_CLOSECANDIDATE || action == NI_OPENCANDIDATE;
}

bool ImmGetOpenStatus(HIMC himc) {
    std::lock_guard lock(g_mutex);
    Context* c = Lookup(himc);
    return c && c->open;
}

// Asking for the status it already has returns true and posts nothing. Closing drops any
// composition uncommitted before the backend's text input is switched off.
bool ImmSetOpenStatus(HIMC himc, bool open) {
    {
        std::lock_guard lock(g_mutex);
        Context* c = Lookup(himc);
        if (!c) return false;
        if (c->open == open) return true;
        c->open = open;
    }
    if (!open) EndCompositionFromApplication(WindowOf(himc), false);
    if (WindowBackend* b = Backend()) b->SetTextInput(open);
    PostMessageW(WindowOf(himc), WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0);
    return true;
}

// Either out pointer may be null.
bool ImmGetConversionStatus(HIMC himc, uint32_t* conversion, uint32_t* sentence) {
    std::lock_guard lock(g_mutex);
    Context* c = Lookup(himc);
    if (!c) return false;
    if (conversion) *conversion = c->conversion;
    if (sentence) *sentence = c->sentence;
    return true;
}

// Stores both modes. IMN_SETCONVERSIONMODE is posted only when either mode changed, so setting the
// same values twice notifies once.
bool ImmSetConversionStatus(HIMC himc, uint32_t conversion, uint32_t sentence) {
    bool changed;
    {
        std::lock_guard lock(g_mutex);
        Context* c = Lookup(himc);
        if (!c) return false;
        changed = c->conversion != conversion || c->sentence != sentence;
        c->conversion = conversion;
        c->sentence = sentence;
    }
    if (changed) PostMessageW(WindowOf(himc), WM_IME_NOTIFY, IMN_SETCONVERSIONMODE, 0);
    return true;
}

// Stores the form whatever its style, then moves the platform's windows to ptCurrentPos.
bool ImmSetCompositionWindow(HIMC himc, const COMPOSITIONFORM* form) {
    if (!form) return false;
    {
        std::lock_guard lock(g_mutex);
        Context* c = Lookup(himc);
        if (!c) return false;
        c->composition = *form;
    }
    MovePlatformWindows(WindowOf(himc), form->ptCurrentPos);
    return true;
}

bool ImmGetCompositionWindow(HIMC himc, COMPOSITIONFORM* form) {
    std::lock_guard lock(g_mutex);
    Context* c = Lookup(himc);
    if (!c || !form) return false;
    *form = c->composition;
    return true;
}

// dwIndex picks one of four slots; an index above 3 fails before any lookup.
bool ImmSetCandidateWindow(HIMC himc, const CANDIDATEFORM* form) {
    if (!form || form->dwIndex > 3) return false;
    {
        std::lock_guard lock(g_mutex);
        Context* c = Lookup(himc);
        if (!c) return false;
        c->candidates[form->dwIndex] = *form;
    }
    MovePlatformWindows(WindowOf(himc), form->ptCurrentPos);
    return true;
}

bool ImmGetCandidateWindow(HIMC himc, uint32_t index, CANDIDATEFORM* form) {
    std::lock_guard lock(g_mutex);
    Context* c = Lookup(himc);
    if (!c || !form || index > 3) return false;
    *form = c->candidates[index];
    return true;
}

// Works on the window's entry directly and creates it if needed. Only whether himc is non-zero is
// checked, not its value: non-zero or IACE_DEFAULT associates, anything else dissociates. Nothing
// happens when the entry already matches.
bool ImmAssociateContextEx(HWND hwnd, HIMC himc, uint32_t flags) {
    if (!IsWindow(hwnd)) return false;
    const bool associate = (flags & IACE_DEFAULT) != 0 || himc != 0;
    bool wasOpen;
    {
        std::lock_guard lock(g_mutex);
        Context& c = g_contexts[hwnd];
        if (c.associated == associate) return true;
        c.associated = associate;
        wasOpen = c.open;
    }
    // Dissociating drops any composition uncommitted. The backend's text input follows the change
    // only for the active window, and only when its context was open.
    if (!associate) EndCompositionFromApplication(hwnd, false);
    if (wasOpen && GetActiveWindow() == hwnd)
        if (WindowBackend* b = Backend()) b->SetTextInput(associate);
    return true;
}

HKL GetKeyboardLayout(uint32_t) { return g_layout.load(); }

// A layout whose low word is zero is refused with 0, and the current layout stays. When the layout
// changes, every window gets WM_INPUTLANGCHANGE with the new layout as lParam. The previous layout
// is answered in either case.
HKL ActivateKeyboardLayout(HKL layout, uint32_t) {
    if ((layout & 0xFFFF) == 0) return 0;
    const HKL previous = g_layout.exchange(layout);
    if (previous != layout)
        for (HWND h : AllWindows()) PostMessageW(h, WM_INPUTLANGCHANGE, 0, LPARAM(layout));
    return previous;
}

uint32_t ImmGetProperty(HKL, uint32_t) { return 0; }

uint32_t ImmGetVirtualKey(HWND) { return 0; }

HWND ImmGetDefaultIMEWnd(HWND) { return nullptr; }

// The ANSI form forwards unchanged, since the answer depends only on the message.
bool ImmIsUIMessageA(HWND imeWindow, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return ImmIsUIMessageW(imeWindow, message, wParam, lParam);
}

bool ImmIsUIMessageW(HWND, uint32_t message, uintptr_t, intptr_t) {
    switch (message) {
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_SETCONTEXT:
    case WM_IME_NOTIFY:
    case WM_IME_COMPOSITIONFULL:
    case WM_IME_SELECT: return true;
    default: return false;
    }
}

}  // namespace plat
