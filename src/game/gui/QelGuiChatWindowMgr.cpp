#include "game/gui/QelGuiChatWindowMgr.h"

#include "game/shell/QelGame.h"

// Without a game instance the raw key is shown as the line.
void QelGuiChatWindowMgr::AddChatById(const MoString& key, int32_t chatType) {
    const QelGame* game = QelGame::Instance();
    AddChat(game ? game->GetGameMessage(key) : key, chatType);
}

void QelGuiChatWindowMgr::AddChatById(const MoString& key, int32_t chatType, std::span<const plat::FormatArg> args) {
    constexpr size_t kMaxChars = 1024;
    const QelGame* game = QelGame::Instance();
    const MoString pattern = game ? game->GetGameMessage(key) : MoString();
    // An empty message, or no game instance, queues the key unformatted.
    if (pattern.empty()) {
        AddChat(key, chatType);
        return;
    }
    MoString text = VFormatString(pattern.c_str(), args);
    // Keeps 1023 characters, so a 1500-character result loses its last 477.
    if (text.size() > kMaxChars - 1) text.resize(kMaxChars - 1);
    AddChat(text, chatType);
}
