/*
 * Looks up the game message for a text id through the game object and shows it as a chat line or
 * in the message dialog. It returns false or null whenever the game object, the window manager or
 * the chat window manager is absent.
 */
#include "game/network/QelChatNotice.h"

#include "game/gui/QelGuiChatWindowMgr.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/shell/QelGame.h"

bool QelChatNotice::Chat(const char16_t* textId, int32_t chatType) {
    const QelGame* game = QelGame::Instance();
    if (!game || !g_spGuiWindowMgr) return false;
    QelGuiChatWindowMgr* chat = g_spGuiWindowMgr->GetChatWindowMgr();
    if (!chat) return false;
    chat->AddChat(game->GetGameMessage(textId), chatType);
    return true;
}

bool QelChatNotice::Dialog(const char16_t* textId) {
    const QelGame* game = QelGame::Instance();
    if (!game || !g_spGuiWindowMgr) return false;
    // Success means ShowMsgDlg returned a dialog; the dialog id passed is always 0.
    return g_spGuiWindowMgr->ShowMsgDlg(game->GetGameMessage(textId), 0) != nullptr;
}

MoString QelChatNotice::Text(const char16_t* textId) {
    const QelGame* game = QelGame::Instance();
    return game ? game->GetGameMessage(textId) : MoString();
}

bool QelChatNotice::ChatText(const MoString& text, int32_t chatType) {
    if (!QelGame::Instance() || !g_spGuiWindowMgr) return false;
    QelGuiChatWindowMgr* chat = g_spGuiWindowMgr->GetChatWindowMgr();
    if (!chat) return false;
    chat->AddChat(text, chatType);
    return true;
}

QelGuiMsgDlg* QelChatNotice::DialogText(const MoString& text) {
    // An empty text shows nothing and returns null before the game object is checked.
    if (text.empty() || !QelGame::Instance() || !g_spGuiWindowMgr) return nullptr;
    return g_spGuiWindowMgr->ShowMsgDlg(text, 0);
}
