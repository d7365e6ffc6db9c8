// The movie's own Korean composition, used when no input-method manager is installed.
#include <vector>

#include "movieplayer/core/GmvInputEvent.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/text/GmvIMEManager.h"
#include "movieplayer/text/GmvTextField.h"
#include "platform/input/Ime.h"
#include "platform/window/WinMessages.h"

uint32_t GmvMovieRoot::HandleKoreanIMEEvent(const GmvInputEvent& e) {
    using namespace plat;
    if (e.keyPreview || (GetKeyboardLayout(0) & 0xFFFF) != 0x412) return 0;
    if (e.message == WM_IME_CHAR) return 2;
    if (e.message != WM_IME_STARTCOMPOSITION && e.message != WM_IME_ENDCOMPOSITION && e.message != WM_IME_COMPOSITION)
        return 0;
    GCountedRef<GmvTextField> field = GmvIMEManager::FocusedTextField(this);
    if (!field || !field->AcceptsIME()) return 2;
    if (e.message == WM_IME_STARTCOMPOSITION) {
        field->ReplaceSelectedText(u"", field->GetSelectionBegin(), field->GetSelectionEnd(), 0);
        field->CreateCompositionString();
    } else if (e.message == WM_IME_ENDCOMPOSITION) {
        field->SetIMECursorMode(false);
        field->ClearCompositionString();
    } else if (e.lParam & GCS_RESULTSTR) {
        const HWND window = reinterpret_cast<HWND>(e.window);
        const HIMC himc = ImmGetContext(window);
        const int32_t bytes = himc ? ImmGetCompositionStringW(himc, GCS_RESULTSTR, nullptr, 0) : IMM_ERROR_GENERAL;
        std::vector<char16_t> text(bytes > 0 ? size_t(bytes) / 2 + 1 : 1, 0);
        const int32_t read = bytes > 0 ? ImmGetCompositionStringW(himc, GCS_RESULTSTR, text.data(), uint32_t(bytes)) : bytes;
        if (himc) ImmReleaseContext(window, himc);
        field->SetIMECursorMode(false);
        // A result that cannot be read leaves the syllable the field shows.
        field->CommitCompositionString(read >= 0 ? text.data() : nullptr, -1);
    } else if ((e.lParam & CS_INSERTCHAR) && (e.lParam & CS_NOMOVECARET)) {
        const char16_t syllable[2] = {char16_t(e.wParam), 0};
        field->SetIMECursorMode(true);
        const int32_t cursor = field->GetCursorPosition();
        field->SetCompositionStringPosition(size_t(cursor < 0 ? 0 : cursor));
        field->SetCompositionStringText(syllable, 1);
        field->SetCursorInCompositionString(0);
    }
    return 2;
}
