// The movie's own Korean composition, used when no input-method manager is installed.
#include <vector>

#include "movieplayer/core/GmvInputEvent.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/text/GmvIMEManager.h"
#include "movieplayer/text/GmvTextField.h"
#include "platform/input/Ime.h"
#include "platform/window/WinMessages.h"

// Returns 0 for events this path leaves alone and 2 for the Korean input-method messages it takes,
// whether or not a field changed.
uint32_t GmvMovieRoot::HandleKoreanIMEEvent(const GmvInputEvent& e) {
    using namespace plat;
    if (!imm_.module) {
        // errorCode is cleared after logging, so the failure is reported once and later events
        // return 0 silently.
        if (imm_.errorCode && log) {
            log->LogError("Error: IMM32.DLL is not available, error code = 0x%X\n", imm_.errorCode);
            imm_.errorCode = 0;
        }
        return 0;
    }
    // 0x412 is the id GmvIMELanguage::OfLanguageId maps to Korean; it is compared with the low
    // word of the active layout.
    if (e.keyPreview || (GetKeyboardLayout(0) & 0xFFFF) != 0x412) return 0;
    if (e.message == WM_IME_CHAR) return 2;
    if (e.message != WM_IME_STARTCOMPOSITION && e.message != WM_IME_ENDCOMPOSITION && e.message != WM_IME_COMPOSITION)
        return 0;
    GCountedRef<GmvTextField> field = GmvIMEManager::FocusedTextField(this);
    if (!field || !field->AcceptsIME()) return 2;
    if (e.message == WM_IME_STARTCOMPOSITION) {
        // The selection is replaced by empty text first, so the new syllable takes its place.
        field->ReplaceSelectedText(u"", field->GetSelectionBegin(), field->GetSelectionEnd(), 0);
        field->CreateCompositionString();
    } else if (e.message == WM_IME_ENDCOMPOSITION) {
        field->SetIMECursorMode(false);
        field->ClearCompositionString();
    } else if (e.lParam & GCS_RESULTSTR) {
        const HWND window = reinterpret_cast<HWND>(e.window);
        const HIMC himc = imm_.ImmGetContext ? imm_.ImmGetContext(window) : 0;
        const auto read = [&](void* buffer, uint32_t size) {
            return himc && imm_.ImmGetCompositionStringW ? imm_.ImmGetCompositionStringW(himc, GCS_RESULTSTR, buffer, size)
                                                          : IMM_ERROR_GENERAL;
        };
        // The first call, with no buffer, asks for the result size in bytes. The buffer holds
        // bytes/2 UTF-16 units plus a zero, so 4 bytes give 3 units. A missing context or function
        // yields the negative error code, a one-unit buffer and a null commit. A size of 0 commits
        // an empty string.
        const int32_t bytes = read(nullptr, 0);
        std::vector<char16_t> text(bytes > 0 ? size_t(bytes) / 2 + 1 : 1, 0);
        const int32_t got = bytes > 0 ? read(text.data(), uint32_t(bytes)) : bytes;
        if (himc && imm_.ImmReleaseContext) imm_.ImmReleaseContext(window, himc);
        field->SetIMECursorMode(false);
        // A result that cannot be read leaves the syllable the field shows.
        field->CommitCompositionString(got >= 0 ? text.data() : nullptr, -1);
    } else if ((e.lParam & CS_INSERTCHAR) && (e.lParam & CS_NOMOVECARET)) {
        const char16_t syllable[2] = {char16_t(e.wParam), 0};
        field->SetIMECursorMode(true);
        const int32_t cursor = field->GetCursorPosition();
        // A negative cursor is clamped to 0. The syllable from wParam is shown as a one-character
        // composition with the caret at its start.
        field->SetCompositionStringPosition(size_t(cursor < 0 ? 0 : cursor));
        field->SetCompositionStringText(syllable, 1);
        field->SetCursorInCompositionString(0);
    }
    return 2;
}
