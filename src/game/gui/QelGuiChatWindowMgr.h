#pragma once
// The chat window manager, a member of the window manager, as far as the network client and
// the window manager reach it so far: the two forms of a chat line, a line by its text key,
// the world-message input, the word filter and item links. The social windows implement it.
#include <cstdint>
#include <span>

#include "common/string/MoString.h"
#include "platform/text/Format.h"

class QelItem;

class QelGuiChatWindowMgr {
public:
    virtual ~QelGuiChatWindowMgr() = default;

    // Queues a chat line of the chat type (3 a red system or error line, 17 a green server
    // notice, ...).
    virtual void AddChat(const MoString& text, int32_t chatType) = 0;
    // Queues a line that a character said: its key and name, the text, the sender's flag,
    // a value, the chat type (12 a whisper, the channel types) and a last value.
    virtual void AddChat(uint32_t senderKey, const MoString& senderName, const MoString& text, uint8_t flag,
                         uint8_t value, int32_t chatType, uint8_t lastValue) = 0;
    // Shows the input dialog "IDS_CHATTING_WORLDMSG" (160 characters) whose answer sends a
    // message to the whole world.
    virtual void OpenWorldChatInput() = 0;
    // The text with the chat word filter's words masked.
    virtual MoString FilterText(const MoString& text) = 0;
    // Adds the game message of the text key as a line of the chat type.
    virtual void AddChatById(const MoString& key, int32_t chatType);
    // The same with the message as a pattern for the arguments (typed: a translation with
    // wrong, missing or extra conversions prints safely), at most 1024 characters; the key
    // itself when the message has no text.
    void AddChatById(const MoString& key, int32_t chatType, std::span<const plat::FormatArg> args);
    template <class... Args>
    void AddChatByIdArgs(const MoString& key, int32_t chatType, const Args&... args) {
        const auto packed = plat::MakeFormatArgs(args...);
        AddChatById(key, chatType, std::span<const plat::FormatArg>(packed));
    }
    // The chat link of the item, which shows its name and opens its tooltip when clicked.
    virtual MoString MakeItemLinkString(QelItem* item) = 0;
};
