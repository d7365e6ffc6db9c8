/*
 * Drives input methods for a window from its input-method messages: it reads the composition
 * string, clause attributes and candidate lists from the window's input context and mirrors them
 * into the text field through the manager. It also draws the candidate list and a reading window
 * through calls on the candidate-list movie. OnStartComposition resets the per-composition state.
 * TranslateKey runs on each key-down and records the typed character and its reading symbol, which
 * OnComposition (through UpdateReadingWindow) and OnOtherNotify then read. pageStart_ and
 * pageSize_, set when a list is filled, are what SelectCandidate and page keys later count from.
 */
#include "movieplayer/ime/GmvIMEHandler.h"

#include <algorithm>
#include <vector>

#include "movieplayer/core/GmvIMECandidateListStyle.h"
#include "movieplayer/core/GmvInputEvent.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/ime/GmvIME.h"
#include "movieplayer/ime/GmvIMETable.h"
#include "platform/input/Ime.h"
#include "platform/input/Keyboard.h"
#include "platform/text/Unicode.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/Window.h"
#include "platform/window/WinMessages.h"

namespace {

using namespace plat;

// Primary language identifiers, compared against the low word of the keyboard layout handle in
// ApplyConversionMode.
constexpr uint32_t kLanguageJapanese = 0x411, kLanguageKorean = 0x412;

bool IsOneOf(int32_t kind, std::initializer_list<int32_t> kinds) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// How a kind shows its composition string in the field.
enum class Inline { Shown, Hidden, ShownWithCursor, Untouched };

// A kind missing from all three lists is Untouched, so ReadCompositionString leaves the field and
// compositionLength_ as they were.
Inline InlineOf(int32_t kind) {
    if (IsOneOf(kind, {2, 4, 6, 0x100, 0x200, 0x300, 0x400, 0x40000, 0x70000, 0xD00002, 0xD00800, 0xD00900}))
        return Inline::Shown;
    if (IsOneOf(kind, {1, 3, 5, 7, 0x10000, 0x20000, 0x30000, 0x60000, 0xD00001})) return Inline::Hidden;
    if (IsOneOf(kind, {0x110000, 0x210000, 0x410000, 0x810000, 0x910000, 0xC10000})) return Inline::ShownWithCursor;
    return Inline::Untouched;
}

// The Zhuyin symbol and slot (0 initial, 1 medial, 2 final, 3 tone) of a key of the
// standard Zhuyin keyboard.
struct ZhuyinKey {
    char key;
    char16_t symbol;
    int32_t slot;
};
// TranslateKey compares the lowered typed key with every entry. Each key appears once, so at most
// one entry matches. Every slot is 0 to 3 and indexes the four phonetic slots.
constexpr ZhuyinKey kZhuyinKeys[] = {
    {'1', u'\u3105', 0}, {'q', u'\u3106', 0}, {'a', u'\u3107', 0}, {'z', u'\u3108', 0}, {'2', u'\u3109', 0},
    {'w', u'\u310A', 0}, {'s', u'\u310B', 0}, {'x', u'\u310C', 0}, {'e', u'\u310D', 0}, {'d', u'\u310E', 0},
    {'c', u'\u310F', 0}, {'r', u'\u3110', 0}, {'f', u'\u3111', 0}, {'v', u'\u3112', 0}, {'5', u'\u3113', 0},
    {'t', u'\u3114', 0}, {'g', u'\u3115', 0}, {'b', u'\u3116', 0}, {'y', u'\u3117', 0}, {'h', u'\u3118', 0},
    {'n', u'\u3119', 0}, {'u', u'\u3127', 1}, {'j', u'\u3128', 1}, {'m', u'\u3129', 1}, {'8', u'\u311A', 2},
    {'i', u'\u311B', 2}, {'k', u'\u311C', 2}, {',', u'\u311D', 2}, {'9', u'\u311E', 2}, {'o', u'\u311F', 2},
    {'l', u'\u3120', 2}, {'.', u'\u3121', 2}, {'0', u'\u3122', 2}, {'p', u'\u3123', 2}, {';', u'\u3124', 2},
    {'/', u'\u3125', 2}, {'-', u'\u3126', 2}, {'3', u'\u02C7', 3}, {'4', u'\u02CB', 3}, {'6', u'\u02CA', 3},
    {'7', u'\u02D9', 3},
};

// The ChangJie radicals of the keys a to y; z is its own.
constexpr char16_t kChangJieRadicals[] = u"\u65E5\u6708\u91D1\u6728\u6C34\u706B\u571F\u7AF9\u6208\u5341\u5927"
                                         u"\u4E2D\u4E00\u5F13\u4EBA\u5FC3\u624B\u53E3\u5C38\u5EFF\u5C71\u5973"
                                         u"\u7530\u96E3\u535CZ";

// Kinds whose selected row is the selection's place on the page.
bool SelectsOnPage(int32_t kind) {
    // Used by FillCandidateList: for other kinds no row is marked selected (-1).
    return (kind & GmvIMEKind::JapaneseMask) || IsOneOf(kind, {2, 4, 0x40000, 0x70000, 0x110000, 0x210000, 0x410000});
}

// Only ASCII capitals are lowered; every other character comes back unchanged.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

}  // namespace

GmvIMEHandlerXP::GmvIMEHandlerXP(GmvIME* manager, HWND window) : manager_(manager), window_(window) {}

GmvIMEHandlerXP::~GmvIMEHandlerXP() = default;

// The candidate list keeps its own movie pointer, so it is set here too, and its calls reach the
// same movie.
void GmvIMEHandlerXP::SetMovie(MovieImpl* movie) {
    movie_ = movie;
    candidateList_.SetMovie(movie);
}

// A null path becomes empty in both places, and the list's calls then do nothing.
void GmvIMEHandlerXP::SetCandidateListPath(const char* path) {
    candidateListPath_ = path ? path : "";
    candidateList_.SetPath(path);
}

// The command table is scanned by exact name up to its id-0 entry. An unknown name returns false
// so that another handler can take it.
bool GmvIMEHandlerXP::DispatchListCommand(MovieImpl* movie, const char* command, const char* parameter) {
    if (!command) return false;
    for (const GmvIMECandidateList::Command* c = GmvIMECandidateList::GetCommandTable(); c->id; ++c)
        if (std::strcmp(c->name, command) == 0) return candidateList_.OnCommand(movie, c->id, command, parameter);
    return false;
}

// A member whose bit is missing from presentMask goes as -1. With only Has_FontSize set, the first
// call gets "-1 -1 -1 -1 fontSize -1 -1". The order of the values must match the format.
void GmvIMEHandlerXP::SetCandidateListStyle(const GmvIMECandidateListStyle& style) {
    using S = GmvIMECandidateListStyle;
    auto value = [&](uint32_t bit, int32_t v) { return GASHostValue::Of((style.presentMask & bit) ? v : -1); };
    candidateList_.Call(".SetCandidateListProps", "%d %d %d %d %d %d %d",
                        {value(S::Has_TextColor, style.textColor),
                         value(S::Has_SelectedTextColor, style.selectedTextColor),
                         value(S::Has_BackgroundColor, style.backgroundColor),
                         value(S::Has_SelectedTextBackgroundColor, style.selectedTextBackgroundColor),
                         value(S::Has_FontSize, style.fontSize),
                         value(S::Has_IndexBackgroundColor, style.indexBackgroundColor),
                         value(S::Has_SelectedIndexBackgroundColor, style.selectedIndexBackgroundColor)});
    candidateList_.Call(".SetReadingWindowProps", "%d %d %d",
                        {value(S::Has_ReadingWindowTextColor, style.readingWindowTextColor),
                         value(S::Has_ReadingWindowBackgroundColor, style.readingWindowBackgroundColor),
                         value(S::Has_ReadingWindowFontSize, style.readingWindowFontSize)});
}

// The first call only asks for the size. The buffer is made of 32-bit words so the record is
// aligned, rounded up: 50 bytes gives 13 words. The call fails with no context or a record shorter
// than its fixed header.
bool GmvIMEHandlerXP::ReadCandidateList(uint32_t index, Candidates* out) {
    const HIMC himc = ImmGetContext(window_);
    if (!himc) return false;
    const uint32_t size = ImmGetCandidateListW(himc, index, nullptr, 0);
    // Bytes before the table of string offsets; each offset in that table is 4 bytes.
    const size_t header = offsetof(CANDIDATELIST, dwOffset);
    if (size < header) {
        ImmReleaseContext(window_, himc);
        return false;
    }
    std::vector<uint32_t> words((size_t(size) + 3) / 4, 0);
    auto* list = reinterpret_cast<CANDIDATELIST*>(words.data());
    const uint32_t got = ImmGetCandidateListW(himc, index, list, size);
    ImmReleaseContext(window_, himc);
    if (got < header || got > size) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(words.data());
    // The record is the input method's: offsets and counts are checked against its size.
    const size_t fit = (got - header) / 4;
    const size_t count = std::min<size_t>(list->dwCount, fit);
    out->count = int32_t(count);
    // Clamped so the cast to int32_t never turns negative.
    out->selection = int32_t(std::min<uint32_t>(list->dwSelection, uint32_t(INT32_MAX)));
    out->pageStart = int32_t(std::min<uint32_t>(list->dwPageStart, uint32_t(INT32_MAX)));
    out->pageSize = int32_t(std::min<uint32_t>(list->dwPageSize, uint32_t(INT32_MAX)));
    out->items.clear();
    for (size_t i = 0; i < count; ++i) {
        uint32_t offset;
        std::memcpy(&offset, bytes + header + i * 4, 4);
        std::u16string text;
        // The text is read two bytes at a time until a NUL or the end of the returned bytes. An
        // offset that points into the header gives an empty item, but the item is still pushed, so
        // items always holds exactly count entries.
        for (size_t at = offset; offset >= header && at + 1 < got; at += 2) {
            char16_t c;
            std::memcpy(&c, bytes + at, 2);
            if (!c) break;
            text.push_back(c);
        }
        out->items.push_back(Utf16ToUtf8Lossy(text));
    }
    return true;
}

// create builds a new list in the movie; otherwise the rows of the existing one are replaced. If
// the read fails, count is 0: creating then draws nothing, and updating removes the list. An
// update keeps the largest page size seen in this composition.
void GmvIMEHandlerXP::FillCandidateList(uint32_t index, bool create) {
    Candidates list;
    if (!ReadCandidateList(index, &list)) list.count = 0;
    const int32_t count = list.count;
    int32_t pageSize = list.pageSize;
    if (create) {
        pageSize_ = pageSize;
    } else {
        pageSize_ = std::max(pageSize_, pageSize);
        candidateCount_ = count;
        if (count == 0) {
            candidateList_.Call(".RemoveList");
            return;
        }
    }
    if (count == 0) return;
    // count is at least 1 here, so both clamps stay at 0 or above.
    const int32_t selection = std::min(list.selection, count - 1);
    pageStart_ = std::min(list.pageStart, count - 1);
    // Japanese kinds start the page that holds the selection: selection 13 with page size 9 gives
    // start 9.
    if ((kind_ & GmvIMEKind::JapaneseMask) && pageSize_ > 0) pageStart_ = selection - selection % pageSize_;
    int32_t rowsPerPage = pageSize_;
    int32_t n = count;
    // Five rows per page. On an update the window starts at the selection: with 12 candidates and
    // selection 8 it shows 4 rows (8 to 11).
    if (kind_ == 0x410000) {
        rowsPerPage = 5;
        if (create) {
            n = std::min(count, 5);
        } else {
            pageStart_ = selection;
            n = count <= 5 ? count : std::min(5, count - selection);
        }
    } else if (kind_ == 0x60000) {
        // Starts at the selection and uses this read's page size, not the largest seen.
        pageStart_ = selection;
        n = std::min(pageSize, count - selection);
    } else if (kind_ == 0x40000 || (kind_ != 0xD00001 && count >= pageSize)) {
        n = std::min(count - pageStart_, pageSize);
    }
    // Keeps pageStart_ + n within count, so every items index below is in range; a negative n
    // becomes 0.
    n = std::clamp(n, 0, count - pageStart_);
    visibleRows_ = n;
    if (create) {
        candidateList_.Call(".RemoveList");
        // The old list is removed first. The second argument is 1 when rows are numbered from one.
        candidateList_.Call(".CreateList", "%d %d",
                            {GASHostValue::Of(rowsPerPage), GASHostValue::Of(int32_t(startFromOne_ ? 1 : 0))});
    }
    candidateList_.Clear();
    for (int32_t i = 0; i < n; ++i) candidateList_.AddItem(list.items[size_t(pageStart_ + i)].c_str());
    int32_t selected = -1;
    if (SelectsOnPage(kind_)) {
        // On creation the row is the selection's place within a page (selection 13, page size 9
        // gives 4); on an update it is the offset from pageStart_, floored at 0.
        if (create) selected = pageSize_ > 0 ? selection % pageSize_ : 0;
        else selected = std::max(0, selection - pageStart_);
    }
    candidateList_.SetSelected(selected);
    candidateList_.Refresh();
    // Set only on creation; the next key-up in OnKeyEvent repositions the window once and clears
    // the flag.
    if (create) candidateListShown_ = true;
}

void GmvIMEHandlerXP::CreateCandidateList(uint32_t index) { FillCandidateList(index, true); }

void GmvIMEHandlerXP::UpdateCandidateList(uint32_t index) { FillCandidateList(index, false); }

uint32_t GmvIMEHandlerXP::OnCandidateNotify(uint32_t message, uintptr_t wParam, intptr_t lParam, uint32_t) {
    switch (wParam) {
    case IMN_CHANGECANDIDATE:
        UpdateCandidateList(0);
        // Kinds 5 and 6 get 0 after a change or open; every other kind gets 1.
        return IsOneOf(kind_, {5, 6}) ? 0 : 1;
    case IMN_CLOSECANDIDATE:
        candidateList_.Clear();
        candidateListShown_ = false;
        candidateList_.Call(".RemoveList");
        return 0;
    case IMN_OPENCANDIDATE:
        CreateCandidateList(0);
        return IsOneOf(kind_, {5, 6}) ? 0 : 1;
    case IMN_PRIVATE:
        // These private notifications for kind 4 (only with this file version) and for kind 2 are
        // answered with 1 and never reach OnOtherNotify.
        if (kind_ == 4 && imeFileVersion_ == 0x04040404 && (lParam == 1 || lParam == 2)) return 1;
        if (kind_ == 2 && (lParam == 16 || lParam == 17 || lParam == 26 || lParam == 27 || lParam == 28)) return 1;
        [[fallthrough]];
    default: OnOtherNotify(message, wParam, lParam); return 0;
    }
}

// Acts only on the private notification with lParam 18, and decides by the key TranslateKey
// recorded last. Backspace (8) for kinds 4 and 0x40000 drops the last reading character and
// redraws the window. Backspace for kind 2 blanks the highest filled phonetic slot. Space for kind
// 4 clears the reading.
void GmvIMEHandlerXP::OnOtherNotify(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message != WM_IME_NOTIFY || wParam != IMN_PRIVATE || lParam != 18) return;
    if (lastKey_ == 8 && (kind_ == 4 || kind_ == 0x40000)) {
        candidateList_.Call(".RemoveInputWindow");
        // With no candidate-list path the window stays removed and the reading is left as it is.
        if (candidateListPath_.IsEmpty()) return;
        if (!reading_.empty()) reading_.pop_back();
        ShowInputWindow(reading_, false);
    } else if (lastKey_ == 8 && kind_ == 2) {
        candidateList_.Call(".RemoveInputWindow");
        for (int32_t slot = 3; slot >= 0; --slot) {
            if (phoneticSlots_[size_t(slot)] != u' ') {
                phoneticSlots_[size_t(slot)] = u' ';
                break;
            }
        }
        ShowInputWindow(phoneticSlots_, false);
    } else if (lastKey_ == u' ' && kind_ == 4) {
        candidateList_.Call(".RemoveInputWindow");
        reading_.clear();
    }
}

bool GmvIMEHandlerXP::SelectsByNumber() const { return IsOneOf(kind_, {0x110000, 0x210000, 0xC10000, 0x60000}); }

// `row` counts from the top of the shown page.
void GmvIMEHandlerXP::SelectCandidate(int32_t row) {
    if (row < 0) return;
    // Rows 0 to 8 become one synthesized keyboard input of the digits 1 to 9; higher rows are
    // dropped.
    if (SelectsByNumber()) {
        // These input methods take a candidate by its number only.
        if (row > 8) return;
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = uint16_t('1' + row);
        input.ki.wScan = uint16_t(MapVirtualKeyW(input.ki.wVk, MAPVK_VK_TO_VSC));
        SendInput(1, &input, sizeof(INPUT));
        return;
    }
    const HIMC himc = ImmGetContext(window_);
    if (!himc) return;
    // The input method takes the absolute index, so pageStart_ is added. The list is then closed
    // and its page start restored.
    ImmNotifyIME(himc, NI_SELECTCANDIDATESTR, 0, uint32_t(pageStart_ + row));
    ImmNotifyIME(himc, NI_CLOSECANDIDATE, 0, 0);
    ImmNotifyIME(himc, NI_SETCANDIDATE_PAGESTART, 0, uint32_t(pageStart_));
    ImmReleaseContext(window_, himc);
}

// Returns false without touching the outputs when the manager has no rectangle for this offset.
// Height is bottom minus top.
bool GmvIMEHandlerXP::AnchorBox(int32_t offset, int32_t* left, int32_t* bottom, int32_t* height) {
    GRect<float> box;
    if (!manager_->GetCompositionRects(nullptr, &box, offset)) return false;
    *left = int32_t(box.left);
    *bottom = int32_t(box.bottom);
    *height = int32_t(box.bottom - box.top);
    return true;
}

void GmvIMEHandlerXP::RepositionCandidateWindow(int32_t offset) {
    int32_t left, bottom, height;
    if (!AnchorBox(offset, &left, &bottom, &height)) return;
    candidateList_.Call(".RepositionCandWindow", "%d %d %d",
                        {GASHostValue::Of(left), GASHostValue::Of(bottom), GASHostValue::Of(height)});
}

// If there is no anchor rectangle, the window is drawn at 0,0. withHeight false sends a height of
// 0.
void GmvIMEHandlerXP::ShowInputWindow(const std::u16string& text, bool withHeight) {
    int32_t left = 0, bottom = 0, height = 0;
    AnchorBox(-clauseOffset_, &left, &bottom, &height);
    const std::string utf8 = Utf16ToUtf8Lossy(text);
    candidateList_.Call(".DisplayInputWindow", "%s %d %d %d",
                        {GASHostValue::Of(utf8.c_str()), GASHostValue::Of(left), GASHostValue::Of(bottom),
                         GASHostValue::Of(withHeight ? height : 0)});
}

// Rebuilds reading_ according to the kind. The input window is always removed first and drawn
// again only if a reading remains. Escape (27) clears the reading and leaves the window removed.
void GmvIMEHandlerXP::UpdateReadingWindow(uintptr_t messageCharacter, const std::vector<uint8_t>& attributes,
                                          const std::u16string& imeReading) {
    candidateList_.Call(".RemoveInputWindow");
    const char16_t c = lastKey_;
    if (c == 27) {
        reading_.clear();
        return;
    }
    // Only a message character of 0x3000 counts as typed keys; for other characters the kinds
    // below reset their reading.
    const bool fromKeys = messageCharacter == 0x3000;
    if (IsOneOf(kind_, {0x10000, 0x20000, 0x30000, 0x60000, 0xA10000, 0xB10000, 0xD00001, 0xD00002, 1, 3, 5, 7})) {
        // These kinds show the input method's own reading string as it is.
        reading_ = imeReading;
    } else if (kind_ == 0x110000) {
        // Built from typed lowercase letters; backspace removes the last one.
        if (c == 8) {
            if (!reading_.empty()) reading_.pop_back();
        } else if (c >= u'a' && c <= u'z') {
            reading_.push_back(c);
        }
    } else if (IsOneOf(kind_, {0x40000, 0x50000, 0x70000})) {
        if (!fromKeys) {
            reading_.clear();
        } else if (c == 8) {
            if (!reading_.empty()) reading_.pop_back();
        } else if (c != 13 && c != u' ') {
            const auto target = std::find(attributes.begin(), attributes.end(), ATTR_TARGET_CONVERTED);
            // Without a target-converted attribute the function returns here, so the window stays
            // removed.
            if (target == attributes.end()) return;
            const int32_t clause = int32_t(target - attributes.begin());
            // clause is the position of the first target-converted character. While it stays the
            // same, keys are appended. When it moves, say from 1 to 3, the reading restarts with
            // this key and the new position is remembered.
            if (clause == targetClause_) {
                reading_.push_back(c);
            } else {
                targetClause_ = clause;
                reading_.assign(1, c);
            }
        }
    } else if (kind_ == 2) {
        if (!fromKeys) {
            phoneticSlots_ = u"    ";
            return;
        }
        // The symbol TranslateKey found overwrites its slot. Blank slots stay as spaces in the
        // reading.
        if (readingSymbol_) phoneticSlots_[size_t(std::clamp(readingSlot_, 0, 3))] = readingSymbol_;
        reading_ = phoneticSlots_;
    } else if (kind_ == 4) {
        if (!fromKeys) {
            reading_.clear();
            return;
        }
        if (c == 8) {
            if (!reading_.empty()) reading_.pop_back();
        } else if (c != 13 && c != u' ' && readingSymbol_ && reading_.size() <= 4) {
            reading_.push_back(readingSymbol_);
        }
    }
    if (!reading_.empty()) ShowInputWindow(reading_, true);
}

// A failed or negative size leaves `out` empty and returns false. The size is in bytes: 6 bytes
// gives a buffer of 4 units, of which 3 are kept.
bool GmvIMEHandlerXP::ReadString(HIMC himc, uint32_t index, std::u16string* out) {
    out->clear();
    const int32_t bytes = ImmGetCompositionStringW(himc, index, nullptr, 0);
    if (bytes == IMM_ERROR_NODATA || bytes == IMM_ERROR_GENERAL || bytes < 0) return false;
    std::vector<char16_t> buffer(size_t(bytes) / 2 + 1, 0);
    const int32_t read = ImmGetCompositionStringW(himc, index, buffer.data(), uint32_t(bytes));
    if (read < 0) return false;
    // The count read is capped at the size first asked for.
    out->assign(buffer.data(), size_t(std::min(read, bytes)) / 2);
    return true;
}

uint32_t GmvIMEHandlerXP::OnStartComposition(uintptr_t, intptr_t, bool) {
    manager_->StartComposition();
    compositionLength_ = 0;
    clauseOffset_ = 0;
    reading_.clear();
    targetClause_ = 1;
    shown_.clear();
    candidateCount_ = 0;
    pageSize_ = 0;
    phoneticSlots_ = u"    ";
    // The keys of an earlier composition build nothing in this one.
    lastKey_ = 0;
    readingSymbol_ = 0;
    // The layout's property decides first; the kind overrides below replace it.
    startFromOne_ = (ImmGetProperty(GetKeyboardLayout(0), IGP_PROPERTY) & IME_PROP_CANDLIST_START_FROM_1) != 0;
    if (kind_ == GmvIMEKind::WuXia) startFromOne_ = false;
    if (IsOneOf(kind_, {6, 0xA10000, 0xB10000})) startFromOne_ = true;

    // For every kind but Unsupported, the input method's composition and candidate windows are
    // placed at (-1000, -1000). Unsupported falls back to that point when the caret has no
    // rectangle.
    POINT at{-1000, -1000};
    if (kind_ == GmvIMEKind::Unsupported) {
        // The input method draws its own windows: at the caret.
        GRect<float> cursor;
        if (manager_->GetCompositionRects(nullptr, &cursor, 0)) at = {int32_t(cursor.left), int32_t(cursor.bottom)};
    }
    CANDIDATEFORM candidates{};
    candidates.dwIndex = 0;
    candidates.dwStyle = CFS_CANDIDATEPOS;
    candidates.ptCurrentPos = at;
    COMPOSITIONFORM composition{};
    composition.dwStyle = CFS_FORCE_POSITION;
    composition.ptCurrentPos = at;
    if (const HIMC himc = ImmGetContext(window_)) {
        ImmSetCompositionWindow(himc, &composition);
        ImmSetCandidateWindow(himc, &candidates);
        ImmReleaseContext(window_, himc);
    }
    // The return value is 0 for Unsupported and 1 otherwise.
    return kind_ == GmvIMEKind::Unsupported ? 0 : 1;
}

void GmvIMEHandlerXP::OnComposition(uintptr_t wParam, intptr_t lParam, uint32_t) {
    // lParam 0 means the composition is now empty.
    if (lParam == 0) {
        compositionLength_ = 0;
        return;
    }
    const HIMC himc = ImmGetContext(window_);
    if (lParam & GCS_RESULTSTR) {
        std::u16string result;
        if (himc && ReadString(himc, GCS_RESULTSTR, &result)) {
            manager_->SetIMECursorMode(false);
        } else {
            // The result could not be read: keep what the field shows rather than lose it.
            result = shown_;
        }
        compositionLength_ = 0;
        koreanInsert_ = false;
        reading_.clear();
        lastKey_ = 0;
        shown_.clear();
        candidateList_.Call(".RemoveInputWindow");
        // The context is released here because this branch returns before the release at the end.
        if (himc) ImmReleaseContext(window_, himc);
        // The text is committed first, then recorded as the last result, then passed on to
        // OnIMEComposition.
        manager_->CommitText(result.c_str(), -1);
        const std::string utf8 = Utf16ToUtf8Lossy(result);
        manager_->SetLastResult(utf8.c_str());
        manager_->OnIMEComposition(GString(utf8.c_str()));
        return;
    }
    // Shown as a one-character composition with the cursor before it. Processing goes on, so other
    // flags in the same lParam are still handled.
    if ((lParam & CS_INSERTCHAR) && (lParam & CS_NOMOVECARET)) {
        const char16_t text[2] = {char16_t(wParam), 0};
        koreanInsert_ = true;
        compositionLength_ = 1;
        manager_->SetIMECursorMode(true);
        manager_->MoveCompositionStringToCursor();
        manager_->SetCompositionStringText(text, 1);
        manager_->SetCursorInCompositionString(0);
        shown_ = std::u16string(1, text[0]);
    }
    if (!himc) return;
    // The composition string is read only when the cursor position comes in the same message.
    if ((lParam & GCS_COMPSTR) && (lParam & GCS_CURSORPOS)) ReadCompositionString(himc);
    if (lParam & GCS_COMPATTR) {
        // A negative size gives an empty vector, and the vector is then cut to the bytes actually
        // returned.
        std::vector<uint8_t> attributes(size_t(std::max(ImmGetCompositionStringW(himc, GCS_COMPATTR, nullptr, 0), 0)));
        const int32_t got =
            attributes.empty() ? 0 : ImmGetCompositionStringW(himc, GCS_COMPATTR, attributes.data(), uint32_t(attributes.size()));
        attributes.resize(size_t(std::clamp<int32_t>(got, 0, int32_t(attributes.size()))));
        std::u16string imeReading;
        ReadString(himc, GCS_COMPREADSTR, &imeReading);
        const int32_t cursor = ImmGetCompositionStringW(himc, GCS_CURSORPOS, nullptr, 0);
        manager_->SetCursorInCompositionString(cursor);
        // Attributes past compositionLength_ are ignored, so kinds that hide their composition
        // highlight nothing and keep clauseOffset_ at 0.
        const int32_t n = std::min<int32_t>(int32_t(attributes.size()), compositionLength_);
        clauseOffset_ = n;
        for (int32_t start = 0; start < n;) {
            int32_t end = start;
            while (end + 1 < n && attributes[size_t(end + 1)] == attributes[size_t(start)]) ++end;
            const uint8_t a = attributes[size_t(start)];
            // Each run of equal attributes is one clause. For [input, input, target, target,
            // target], clauseOffset_ becomes 3: the length from the last target clause to the end.
            // Korean kinds get no highlighting, and attributes above input-error are not styled.
            if (a == ATTR_TARGET_CONVERTED || a == ATTR_TARGET_NOTCONVERTED) clauseOffset_ = n - start;
            if (!(kind_ & GmvIMEKind::KoreanMask) && a <= ATTR_INPUT_ERROR) {
                const int32_t style = a == ATTR_INPUT ? 0 : a == ATTR_CONVERTED ? 2 : a == ATTR_INPUT_ERROR ? 4 : 1;
                manager_->HighlightCompositionString(start, end - start + 1, style);
            }
            start = end + 1;
        }
        if (kind_ == 0x40000) RepositionCandidateWindow(-clauseOffset_);
        // Only the attributes of the shown part reach UpdateReadingWindow's search for the target
        // clause.
        attributes.resize(size_t(std::max(n, 0)));
        UpdateReadingWindow(wParam, attributes, imeReading);
    }
    // Only when lParam is exactly these two flags: the reading is shown once without height, then
    // cleared.
    if (lParam == (GCS_CURSORPOS | GCS_DELTASTART)) {
        candidateList_.Call(".RemoveInputWindow");
        ShowInputWindow(reading_, false);
        reading_.clear();
    }
    ImmReleaseContext(window_, himc);
}

void GmvIMEHandlerXP::ReadCompositionString(HIMC himc) {
    std::u16string text;
    if (!ReadString(himc, GCS_COMPSTR, &text)) return;
    // Plain and ideographic spaces become no-break spaces before the text reaches the field.
    for (char16_t& c : text)
        if (c == u' ' || c == u'\u3000') c = u'\u00A0';
    switch (InlineOf(kind_)) {
    case Inline::Shown:
        manager_->SetCompositionStringText(text.c_str(), -1);
        compositionLength_ = int32_t(text.size());
        shown_ = text;
        break;
    case Inline::Hidden:
        manager_->SetCompositionStringText(u"", -1);
        compositionLength_ = 0;
        shown_.clear();
        break;
    case Inline::ShownWithCursor: {
        manager_->SetCompositionStringText(text.c_str(), -1);
        compositionLength_ = int32_t(text.size());
        shown_ = text;
        const int32_t cursor = ImmGetCompositionStringW(himc, GCS_CURSORPOS, nullptr, 0);
        manager_->SetCursorInCompositionString(cursor);
        // The number of characters after the cursor: length 5 with the cursor at 2 gives 3. The
        // whole string gets style 0.
        clauseOffset_ = compositionLength_ - cursor;
        manager_->HighlightCompositionString(0, compositionLength_, 0);
        break;
    }
    case Inline::Untouched: break;
    }
}

void GmvIMEHandlerXP::OnEndComposition(uintptr_t, intptr_t, bool) {
    manager_->SetIMECursorMode(false);
    manager_->ClearCompositionString();
    shown_.clear();
}

void GmvIMEHandlerXP::FinalizeComposition() {
    // Only the synthesized Escape is sent to the input method. The field and the list are cleared
    // here without waiting for its messages.
    if (kind_ == 0xC10000) {
        // This input method ends its composition on Escape only.
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = 27;
        input.ki.wScan = uint16_t(MapVirtualKeyW(27, MAPVK_VK_TO_VSC));
        SendInput(1, &input, sizeof(INPUT));
        manager_->ClearCompositionString();
        candidateList_.Clear();
        candidateList_.Call(".RemoveList");
        return;
    }
    const HIMC himc = ImmGetContext(window_);
    if (himc) {
        ImmNotifyIME(himc, NI_COMPOSITIONSTR, CPS_COMPLETE, 0);
        // The completed text belongs to the field being composed into, which is let go right
        // after this: its result is taken now, not when the queue gets to it.
        MSG m;
        // The messages pulled here include WM_IME_COMPOSITION, and dispatching them lets the
        // window's handler commit the result before the cancel below.
        while (PeekMessageW(&m, window_, WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION, PM_REMOVE))
            DispatchMessageW(&m);
        ImmNotifyIME(himc, NI_CLOSECANDIDATE, 0, 0);
        ImmNotifyIME(himc, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
        ImmReleaseContext(window_, himc);
    }
    reading_.clear();
    lastKey_ = 0;
    candidateList_.Call(".RemoveInputWindow");
}

void GmvIMEHandlerXP::ResetComposition() {
    // The composition is cancelled, completed and reverted in this order. The reading and last key
    // are cleared even without a context.
    if (const HIMC himc = ImmGetContext(window_)) {
        ImmNotifyIME(himc, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
        ImmNotifyIME(himc, NI_COMPOSITIONSTR, CPS_COMPLETE, 0);
        ImmNotifyIME(himc, NI_COMPOSITIONSTR, CPS_REVERT, 0);
        ImmReleaseContext(window_, himc);
    }
    reading_.clear();
    lastKey_ = 0;
}

void GmvIMEHandlerXP::OnKeyEvent(const GmvInputEvent& event) {
    const uint32_t message = event.message;
    const bool down = message == WM_KEYDOWN, up = message == WM_KEYUP;
    // pageStart_ itself is not changed here. A press on the first page moves back to 0, not below
    // it.
    if (down && kind_ == 0x70000 && (event.wParam == VK_NEXT || event.wParam == VK_PRIOR)) {
        // Paged by the keys of the page, nine candidates at a time; once per press.
        if (const HIMC himc = ImmGetContext(window_)) {
            const int32_t start = std::max(0, pageStart_ + (event.wParam == VK_NEXT ? 9 : -9));
            ImmNotifyIME(himc, NI_OPENCANDIDATE, 0, 0);
            ImmNotifyIME(himc, NI_SETCANDIDATE_PAGESTART, 0, uint32_t(start));
            ImmReleaseContext(window_, himc);
        }
    }
    // A key-down other than VK_PROCESSKEY starts a sequence. If its key-up arrives with no UI
    // message seen and nothing composed, the composition is reset and the input window removed.
    if (down && event.wParam != VK_PROCESSKEY) {
        inKeySequence_ = true;
        sawUIMessage_ = false;
    } else if (up && inKeySequence_) {
        inKeySequence_ = false;
        if (!sawUIMessage_ && compositionLength_ == 0) {
            ResetComposition();
            candidateList_.Call(".RemoveInputWindow");
        }
    } else if (inKeySequence_ && ImmIsUIMessageW(nullptr, message, event.wParam, event.lParam)) {
        sawUIMessage_ = true;
    }
    // Every key-down records lastKey_ and readingSymbol_ for UpdateReadingWindow and
    // OnOtherNotify.
    if (down) TranslateKey(event);
    if (up && candidateListShown_) {
        RepositionCandidateWindow(-clauseOffset_);
        candidateListShown_ = false;
    }
}

void GmvIMEHandlerXP::TranslateKey(const GmvInputEvent& event) {
    uint8_t state[256] = {};
    GetKeyboardState(state);
    char16_t typed[20] = {};
    // For VK_PROCESSKEY the input method is asked for the real key. The scan code comes from bits
    // 16 to 23 of lParam.
    const uint32_t vk = event.wParam == VK_PROCESSKEY ? ImmGetVirtualKey(window_) : uint32_t(event.wParam);
    const int n = ToUnicodeEx(vk, uint32_t(event.lParam >> 16) & 0xFF, state, typed, 20, 0, GetKeyboardLayout(0));
    // Only the first UTF-16 unit is kept; no character (n of 0 or less) gives 0.
    lastKey_ = n > 0 ? typed[0] : 0;
    readingSymbol_ = 0;
    readingSlot_ = 0;
    const char16_t c = lastKey_;
    // Backspace, Enter, Escape and Space get no reading symbol.
    if (c == 8 || c == 13 || c == 27 || c == u' ') return;
    // A key missing from the table leaves the symbol 0, and UpdateReadingWindow then writes
    // nothing into the slots.
    if (kind_ == 2 && c >= u' ' && c <= u'z') {
        for (const ZhuyinKey& k : kZhuyinKeys) {
            if (char16_t(k.key) == Lower(c)) {
                readingSymbol_ = k.symbol;
                readingSlot_ = k.slot;
            }
        }
    } else if (kind_ == 4 && Lower(c) >= u'a' && Lower(c) <= u'z') {
        // Indexed by letter: 'C' lowers to 'c' and takes entry 2.
        readingSymbol_ = kChangJieRadicals[Lower(c) - u'a'];
    }
}

// IACE_DEFAULT gives the window its default context again; flags of 0 with no context leave it
// with none.
void GmvIMEHandlerXP::EnableIME(bool allowed) { ImmAssociateContextEx(window_, 0, allowed ? IACE_DEFAULT : 0); }

// A window with no context is given its default one for the time of the call, and `associated`
// tells ReleaseContext to undo that. If even then there is none, the association is undone here
// and null is returned.
HIMC GmvIMEHandlerXP::TakeContext(bool* associated) {
    *associated = false;
    HIMC himc = ImmGetContext(window_);
    if (himc) return himc;
    ImmAssociateContextEx(window_, 0, IACE_DEFAULT);
    *associated = true;
    himc = ImmGetContext(window_);
    if (!himc) {
        ImmAssociateContextEx(window_, 0, 0);
        *associated = false;
    }
    return himc;
}

void GmvIMEHandlerXP::ReleaseContext(HIMC himc, bool associated) {
    ImmReleaseContext(window_, himc);
    if (associated) ImmAssociateContextEx(window_, 0, 0);
}

bool GmvIMEHandlerXP::SetOpenStatus(bool open) {
    return WithContext(false, [&](HIMC himc) {
        open_ = open;
        return ImmSetOpenStatus(himc, open);
    });
}

bool GmvIMEHandlerXP::GetOpenStatus() {
    return WithContext(false, [](HIMC himc) { return ImmGetOpenStatus(himc); });
}

bool GmvIMEHandlerXP::SetCompositionString(const char* text) {
    const HIMC himc = ImmGetContext(window_);
    if (!himc) return false;
    // Text that is not valid UTF-8 becomes an empty string. The length passed is in bytes, two per
    // UTF-16 unit.
    const std::u16string wide = Utf8ToUtf16(text ? text : "").value_or(std::u16string());
    const bool ok = ImmSetCompositionStringW(himc, SCS_SETSTR, wide.c_str(), uint32_t(wide.size() * 2), nullptr, 0);
    ImmReleaseContext(window_, himc);
    return ok;
}

void GmvIMEHandlerXP::GetInputLanguageName(GString* out) const {
    if (!out) return;
    // The low word of the layout handle is its language identifier; four identifiers map to
    // English.
    switch (GetKeyboardLayout(0) & 0xFFFF) {
    case 0x404:
    case 0x804: *out = "Chinese"; break;
    case 0x409:
    case 0x809:
    case 0xC09:
    case 0x1009: *out = "English"; break;
    case 0x411: *out = "Japanese"; break;
    case 0x412: *out = "Korean"; break;
    case 0x419: *out = "Russian"; break;
    default: *out = "Unknown"; break;
    }
}

bool GmvIMEHandlerXP::SetConversionMode(int32_t mode) {
    return WithContext(false, [&](HIMC himc) { return ApplyConversionMode(himc, mode); });
}

// Only the low four bits of the conversion mode are replaced; the other bits and the sentence mode
// are kept. With conversion 0x18, Japanese mode 4 sets 0x19.
bool GmvIMEHandlerXP::ApplyConversionMode(HIMC himc, int32_t mode) {
    uint32_t conversion = 0, sentence = 0;
    ImmGetConversionStatus(himc, &conversion, &sentence);
    uint32_t add = 0;
    bool accepted = true;
    switch (GetKeyboardLayout(0) & 0xFFFF) {
    case kLanguageJapanese:
        switch (mode) {
        case 0: add = 8; break;
        case 1: add = 0; break;
        case 4: add = 9; break;
        case 8: add = 0xB; break;
        case 22: add = 3; break;
        default: accepted = false;
        }
        break;
    case kLanguageKorean:
        switch (mode) {
        case 50: add = 9; break;
        case 0: add = 8; break;
        case 1: add = 0; break;
        default: accepted = false;
        }
        break;
    case 0x404:
    case 0x804:
        switch (mode) {
        case 2: add = 9; break;
        case 0: add = 8; break;
        case 1: add = 0; break;
        default: accepted = false;
        }
        break;
    // Any other layout accepts every mode, so its low four bits are cleared.
    default: break;
    }
    // A refused mode changes nothing, the open status included.
    if (accepted) {
        // An accepted mode also opens the input method if it was closed.
        if (!ImmGetOpenStatus(himc)) ImmSetOpenStatus(himc, true);
        ImmSetConversionStatus(himc, (conversion & ~0xFu) | add, sentence);
        open_ = true;
    }
    return accepted;
}

// Reads the low four bits and names them by the current kind's language. For Japanese, 9 gives
// HIRAGANA, because only the low three bits are compared with 1, and 0xB gives KATAKANA_FULL. For
// Korean, 9 gives KOREAN. A kind with none of the three masks, or a failed read, gives "UNKNOWN".
GString GmvIMEHandlerXP::GetConversionMode() {
    uint32_t conversion = 0, sentence = 0;
    if (!WithContext(false, [&](HIMC himc) { return ImmGetConversionStatus(himc, &conversion, &sentence); }))
        return GString("UNKNOWN");
    const uint32_t m = conversion & 0xF;
    const char* name = "UNKNOWN";
    auto alphanumeric = [&] {
        if (m == 8) name = "ALPHANUMERIC_FULL";
        else if (m == 0) name = "ALPHANUMERIC_HALF";
    };
    if (kind_ & GmvIMEKind::JapaneseMask) {
        if ((m & 7) == 1) name = "JAPANESE_HIRAGANA";
        else if (m == 0xB) name = "JAPANESE_KATAKANA_FULL";
        else if (m == 3) name = "JAPANESE_KATAKANA_HALF";
        else alphanumeric();
    } else if (kind_ & GmvIMEKind::KoreanMask) {
        if ((m & ~8u) == 1) name = "KOREAN";
        else alphanumeric();
    } else if (kind_ & (GmvIMEKind::SimpChineseMask | GmvIMEKind::TradChineseMask)) {
        if ((m & ~8u) == 1) name = "CHINESE";
        else alphanumeric();
    }
    return GString(name);
}
