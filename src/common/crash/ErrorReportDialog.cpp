/*
 * Shows the Error Report dialog from an in-memory template and returns what the user chose. On
 * WM_INITDIALOG the dialog procedure fills the static text and limits the edit box. On Send it
 * copies the edit box's text into the answer, and either button ends the dialog with its own id.
 * After the modal loop returns, that id decides `send` and `shown`, and the text is dropped unless
 * Send was chosen.
 */
#include "common/crash/ErrorReportDialog.h"

#include <vector>

#include "platform/process/Process.h"
#include "platform/window/Dialog.h"

namespace {

plat::DialogTemplate ErrorReportTemplate() {
    plat::DialogTemplate t;
    t.caption = u"Error Report";
    t.width = 420;
    t.height = 262;
    t.controls = {
        {plat::DialogControlKind::Static, kErrorReportTextId, u"", {12, 12, 408, 100}, 0},
        {plat::DialogControlKind::Edit, kErrorReportEditId, u"", {12, 108, 408, 210},
         plat::ES_MULTILINE | plat::ES_WANTRETURN},
        {plat::DialogControlKind::Button, plat::IDOK, u"Send", {214, 222, 306, 250}, plat::BS_DEFPUSHBUTTON},
        {plat::DialogControlKind::Button, plat::IDCANCEL, u"Don't Send", {316, 222, 408, 250}, 0},
    };
    return t;
}

}  // namespace

ErrorReportAnswer ShowErrorReportDialog(plat::HWND owner) {
    ErrorReportAnswer answer;
    const intptr_t result = plat::DialogBoxIndirectParamW(
        ErrorReportTemplate(), owner,
        [&answer](plat::HWND dialog, uint32_t message, plat::WPARAM wParam, plat::LPARAM) -> intptr_t {
            if (message == plat::WM_INITDIALOG) {
                plat::OutputDebugStringA("[ShowErrorReportDialog] the Error Report dialog waits for an answer\n");
                plat::SetDlgItemTextW(dialog, kErrorReportTextId, kErrorReportText);
                plat::SendDlgItemMessageW(dialog, kErrorReportEditId, plat::EM_LIMITTEXT, kErrorReportMaxChars, 0);
                return 1;
            }
            if (message != plat::WM_COMMAND) return 0;
            const int id = plat::LOWORD(wParam);
            if (id == plat::IDOK) {
                // One unit beyond the limit leaves room for the terminator, so all 2048 characters
                // fit; only the returned count is kept.
                std::vector<char16_t> buf(kErrorReportMaxChars + 1);
                const uint32_t n = plat::GetDlgItemTextW(dialog, kErrorReportEditId, buf.data(), int(buf.size()));
                answer.text.assign(buf.data(), n);
                plat::EndDialog(dialog, plat::IDOK);
                return 1;
            }
            if (id == plat::IDCANCEL) {
                plat::EndDialog(dialog, plat::IDCANCEL);
                return 1;
            }
            return 0;
        },
        0);
    answer.shown = result != plat::kDialogFailed;
    answer.send = result == plat::IDOK;
    // Clears the text when the dialog failed or was cancelled, so text can be non-empty only
    // together with `send`.
    if (!answer.send) answer.text.clear();
    return answer;
}
