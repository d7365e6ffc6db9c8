/*
 * Joins the game's text clipboard to the system one: TakeSystemText stores incoming system text
 * with fromSystem_ set, and while it is set OnTextStore skips the system write. Other stores go
 * out to the system clipboard.
 */
#include "engine/world/QelSystemTextClipboard.h"

#include <string>
#include <string_view>

#include "platform/window/Clipboard.h"

void QelSystemTextClipboard::TakeSystemText(const char16_t* text, size_t length) {
    // Null text counts as empty.
    const std::u16string_view taken(text ? text : u"", text ? length : 0);
    if (taken == std::u16string_view(GetText() ? GetText() : u"", GetTextLength())) return;
    fromSystem_ = true;
    SetText(taken.data(), ptrdiff_t(taken.size()));
    fromSystem_ = false;
}

void QelSystemTextClipboard::OnTextStore(const char16_t* text, size_t length) {
    if (fromSystem_) return;
    // Another window holding the clipboard open keeps the copy inside the game only.
    if (!plat::OpenClipboard(nullptr)) return;
    plat::EmptyClipboard();
    plat::SetClipboardData(plat::CF_UNICODETEXT, std::u16string(text, length));
    plat::CloseClipboard();
}
