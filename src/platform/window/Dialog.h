#pragma once
// Modal dialog boxes from a template: a window of the dialog class with static texts,
// edit boxes and push buttons, a dialog procedure that receives WM_INITDIALOG and
// WM_COMMAND, and a modal loop until the procedure calls EndDialog. The dialog manager
// keeps the focus (Tab moves it, a click gives it), types characters into the focused edit
// box (Enter makes a new line in a multi-line one, Backspace removes), presses buttons on
// a click or Enter, and turns Escape and closing the window into IDCANCEL.
//
// On the SDL2 backend the dialog is drawn with FreeType in a font of Debian's font
// packages. On the headless backend a dialog is shown only when a script says how to
// answer it (headless::ScriptDialog); without one it cannot be shown.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/window/WinMessages.h"
#include "platform/window/WinTypes.h"

namespace plat {

constexpr uint32_t WM_INITDIALOG = 0x0110;
constexpr uint32_t EM_LIMITTEXT = 0x00C5;
constexpr uint32_t ES_MULTILINE = 0x0004;
constexpr uint32_t ES_WANTRETURN = 0x1000;
constexpr uint32_t BS_DEFPUSHBUTTON = 0x0001;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
// What DialogBoxIndirectParamW answers when the dialog cannot be shown.
constexpr intptr_t kDialogFailed = -1;

enum class DialogControlKind { Static, Edit, Button };

struct DialogControl {
    DialogControlKind kind = DialogControlKind::Static;
    int id = 0;
    std::u16string text;
    RECT rect{};  // in the dialog's client area, pixels
    uint32_t style = 0;
};

struct DialogTemplate {
    std::u16string caption;
    int32_t width = 0;  // client area, pixels
    int32_t height = 0;
    std::vector<DialogControl> controls;
};

// Answers TRUE (non-zero) for a message it handled.
using DialogProc = std::function<intptr_t(HWND dialog, uint32_t message, WPARAM wParam, LPARAM lParam)>;

// Shows the dialog modally (centred on the desktop) and returns what the procedure gave
// EndDialog, or kDialogFailed when it cannot be shown (the window system is not started,
// or it is headless and has no script for it). Runs on the thread that started the window
// system.
intptr_t DialogBoxIndirectParamW(const DialogTemplate& dialog, HWND owner, DialogProc proc, LPARAM initParam);
bool EndDialog(HWND dialog, intptr_t result);

// The control's text, cut to `maxCount - 1` units and terminated; its length.
uint32_t GetDlgItemTextW(HWND dialog, int id, char16_t* buffer, int maxCount);
bool SetDlgItemTextW(HWND dialog, int id, const char16_t* text);
// EM_LIMITTEXT (wParam units; 0 restores the default of 30000) on an edit box.
LRESULT SendDlgItemMessageW(HWND dialog, int id, uint32_t message, WPARAM wParam, LPARAM lParam);

namespace headless {
// How the next dialog shown on the headless backend is answered: `text` is typed into its
// first edit box, then the button `buttonId` is clicked (0: the window is closed instead).
void ScriptDialog(const std::u16string& text, int buttonId);
// Forgets a script no dialog has used.
void ClearDialogScript();
}  // namespace headless

namespace detail {
// What the dialog shows, drawn into `pixels` (0xAARRGGBB, width x height): the background,
// the controls with their texts, the focus caret. Also used by tests.
struct DialogView {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<DialogControl> controls;
    int focus = -1;  // index of the focused control
    int pressed = -1;
};
bool RenderDialog(const DialogView& view, std::vector<uint32_t>* pixels);
}  // namespace detail

}  // namespace plat
