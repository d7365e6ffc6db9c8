#include "game/gui/QelGuiChatWindowMgr.h"

#include "game/shell/QelGame.h"

void QelGuiChatWindowMgr::AddChatById(const MoString& key, int32_t chatType) {
    const QelGame* game = QelGame::Instance();
    AddChat(game ? game->GetGameMessage(key) : key, chatType);
}
