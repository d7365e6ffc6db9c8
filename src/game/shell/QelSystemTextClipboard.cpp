#include "game/shell/QelSystemTextClipboard.h"

#include <string>

#include "platform/window/Clipboard.h"

void QelSystemTextClipboard::OnTextStore(const char16_t* text, size_t length) {
    // Another window holding the clipboard open keeps the copy inside the game only.
    if (!plat::OpenClipboard(nullptr)) return;
    plat::EmptyClipboard();
    plat::SetClipboardData(plat::CF_UNICODETEXT, std::u16string(text, length));
    plat::CloseClipboard();
}
