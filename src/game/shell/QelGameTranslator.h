#pragma once
// The game's translator of interface movie texts. A movie text that begins with "$" is the
// key of an interface text (the flash texts of the client base data); the movie shows that
// text instead, and where the text ends in a key hint in parentheses, the hint becomes the
// key combination that the player bound to the action.
//
// The movie loader asks it for every text while a movie loads; it only answers while the
// game object exists.
#include <cstdint>
#include <string_view>

#include "common/string/MoString.h"

class QelGameTranslator {
public:
    // What the movie player asks of it: strip a trailing line end from HTML keys.
    static constexpr uint32_t kCapabilities = 2;

    // The one translator of the process.
    static QelGameTranslator& Instance();

    uint32_t GetCapabilityFlags() const { return kCapabilities; }
    // The text the movie shows for `source`, with the bound key where the text asks for it.
    // False, leaving `result` alone, when the movie keeps its own text.
    bool Translate(std::u16string_view source, MoString& result) const;
    // The interface text of a "$" key without any key text; false, leaving `buffer` alone,
    // when there is none.
    bool TranslateText(MoString& buffer, std::u16string_view source) const;
};
