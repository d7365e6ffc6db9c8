#pragma once
// The notices the category handlers show for a text id ("IDS_..."): the game message of the
// id as a chat line of a chat type, or in the message dialog. Each is skipped silently when
// the game object, the window manager or (for the chat line) its chat window manager does
// not exist.
#include <cstdint>

#include "common/string/MoString.h"

class QelGuiMsgDlg;

class QelChatNotice {
public:
    // The chat line; true when it was added.
    static bool Chat(const char16_t* textId, int32_t chatType);
    // The message dialog with id 0; true when a dialog was shown.
    static bool Dialog(const char16_t* textId);
    // The game message of the id (empty without the game object).
    static MoString Text(const char16_t* textId);
    // The same for a text already made (a formatted message): the chat line, true when it
    // was added; the message dialog for a non-empty text, the dialog or null.
    static bool ChatText(const MoString& text, int32_t chatType);
    static QelGuiMsgDlg* DialogText(const MoString& text);
};
