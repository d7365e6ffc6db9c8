#include "movieplayer/ime/GmvIMEHandler.h"

#include <algorithm>
#include <vector>

#include "movieplayer/core/GmvInputEvent.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/ime/GmvIME.h"
#include "movieplayer/ime/GmvIMETable.h"
#include "platform/input/Ime.h"
#include "platform/text/Unicode.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/Window.h"
#include "platform/window/WinMessages.h"

namespace {

using namespace plat;

constexpr uint32_t kLanguageJapanese = 0x411, kLanguageKorean = 0x412;

bool IsOneOf(int32_t kind, std::initializer_list<int32_t> kinds) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// How a kind shows its composition string in the field.
enum class Inline { Shown, Hidden, ShownWithCursor, Untouched };

Inline InlineOf(int32_t kind) {
    if (IsOneOf(kind, {2, 4, 6, 0x100, 0x200, 0x300, 0x400, 0x40000, 0x70000, 0xD00002, 0xD00800, 0xD00900}))
        return Inline::Shown;
    if (IsOneOf(kind, {1, 3, 5, 7, 0x10000, 0x20000, 0x30000, 0x60000, 0xD00001})) return Inline::Hidden;
    if (IsOneOf(kind, {0x110000, 0x210000, 0x410000, 0x810000, 0x910000, 0xC10000})) return Inline::ShownWithCursor;
    return Inline::Untouched;
}

}  // namespace

bool GmvIMEHandlerXP::ReadString(HIMC himc, uint32_t index, std::u16string* out) {
    out->clear();
    const int32_t bytes = ImmGetCompositionStringW(himc, index, nullptr, 0);
    if (bytes == IMM_ERROR_NODATA || bytes == IMM_ERROR_GENERAL || bytes < 0) return false;
    std::vector<char16_t> buffer(size_t(bytes) / 2 + 1, 0);
    const int32_t read = ImmGetCompositionStringW(himc, index, buffer.data(), uint32_t(bytes));
    if (read < 0) return false;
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
    startFromOne_ = false;
    if (kind_ == GmvIMEKind::WuXia) startFromOne_ = false;
    if (IsOneOf(kind_, {6, 0xA10000, 0xB10000})) startFromOne_ = true;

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
    return kind_ == GmvIMEKind::Unsupported ? 0 : 1;
}

void GmvIMEHandlerXP::OnComposition(uintptr_t wParam, intptr_t lParam, uint32_t) {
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
        if (himc) ImmReleaseContext(window_, himc);
        manager_->CommitText(result.c_str(), -1);
        const std::string utf8 = Utf16ToUtf8Lossy(result);
        manager_->SetLastResult(utf8.c_str());
        manager_->OnIMEComposition(GString(utf8.c_str()));
        return;
    }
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
    if ((lParam & GCS_COMPSTR) && (lParam & GCS_CURSORPOS)) ReadCompositionString(himc);
    if (lParam & GCS_COMPATTR) {
        std::vector<uint8_t> attributes(size_t(std::max(ImmGetCompositionStringW(himc, GCS_COMPATTR, nullptr, 0), 0)));
        const int32_t got =
            attributes.empty() ? 0 : ImmGetCompositionStringW(himc, GCS_COMPATTR, attributes.data(), uint32_t(attributes.size()));
        attributes.resize(size_t(std::clamp<int32_t>(got, 0, int32_t(attributes.size()))));
        ReadString(himc, GCS_COMPREADSTR, &reading_);
        const int32_t cursor = ImmGetCompositionStringW(himc, GCS_CURSORPOS, nullptr, 0);
        manager_->SetCursorInCompositionString(cursor);
        const int32_t n = std::min<int32_t>(int32_t(attributes.size()), compositionLength_);
        clauseOffset_ = n;
        for (int32_t start = 0; start < n;) {
            int32_t end = start;
            while (end + 1 < n && attributes[size_t(end + 1)] == attributes[size_t(start)]) ++end;
            const uint8_t a = attributes[size_t(start)];
            if (a == ATTR_TARGET_CONVERTED || a == ATTR_TARGET_NOTCONVERTED) clauseOffset_ = n - start;
            if (!(kind_ & GmvIMEKind::KoreanMask) && a <= ATTR_INPUT_ERROR) {
                const int32_t style = a == ATTR_INPUT ? 0 : a == ATTR_CONVERTED ? 2 : a == ATTR_INPUT_ERROR ? 4 : 1;
                manager_->HighlightCompositionString(start, end - start + 1, style);
            }
            start = end + 1;
        }
    }
    if (lParam == (GCS_CURSORPOS | GCS_DELTASTART)) reading_.clear();
    ImmReleaseContext(window_, himc);
}

void GmvIMEHandlerXP::ReadCompositionString(HIMC himc) {
    std::u16string text;
    if (!ReadString(himc, GCS_COMPSTR, &text)) return;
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
    const HIMC himc = ImmGetContext(window_);
    if (himc) {
        ImmNotifyIME(himc, NI_COMPOSITIONSTR, CPS_COMPLETE, 0);
        // The completed text belongs to the field being composed into, which is let go right
        // after this: its result is taken now, not when the queue gets to it.
        MSG m;
        while (PeekMessageW(&m, window_, WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION, PM_REMOVE))
            DispatchMessageW(&m);
        ImmNotifyIME(himc, NI_CLOSECANDIDATE, 0, 0);
        ImmNotifyIME(himc, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
        ImmReleaseContext(window_, himc);
    }
    reading_.clear();
    lastKey_ = 0;
}

void GmvIMEHandlerXP::ResetComposition() {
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
    if (event.message == WM_KEYDOWN && event.wParam != 229) {
        inKeySequence_ = true;
        sawUIMessage_ = false;
        lastKey_ = char16_t(event.wParam);
    } else if (event.message == WM_KEYUP && inKeySequence_) {
        inKeySequence_ = false;
        if (!sawUIMessage_ && compositionLength_ == 0) ResetComposition();
    } else if (inKeySequence_) {
        sawUIMessage_ = true;
    }
}

void GmvIMEHandlerXP::EnableIME(bool allowed) { ImmAssociateContextEx(window_, 0, allowed ? IACE_DEFAULT : 0); }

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
    const std::u16string wide = Utf8ToUtf16(text ? text : "").value_or(std::u16string());
    const bool ok = ImmSetCompositionStringW(himc, SCS_SETSTR, wide.c_str(), uint32_t(wide.size() * 2), nullptr, 0);
    ImmReleaseContext(window_, himc);
    return ok;
}

void GmvIMEHandlerXP::GetInputLanguageName(GString* out) const {
    if (!out) return;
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
    default: break;
    }
    // A refused mode changes nothing, the open status included.
    if (accepted) {
        if (!ImmGetOpenStatus(himc)) ImmSetOpenStatus(himc, true);
        ImmSetConversionStatus(himc, (conversion & ~0xFu) | add, sentence);
        open_ = true;
    }
    return accepted;
}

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
