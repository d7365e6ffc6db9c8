#pragma once
// The game's translator of interface movie texts. A movie text that begins with "$" is the
// key of an interface text (the flash texts of the client base data); the movie shows that
// text instead, and where the text ends in a key hint in parentheses, the hint becomes the
// key combination that the player bound to the action.
//
// The world hands it to the movie loader as the text translator (state 3); the movie player
// asks it for every text while a movie loads. It only answers while the game object exists.
#include <cstdint>

#include "movieplayer/load/GmvTextTranslatorBase.h"

class QelGameTranslator : public GmvTextTranslatorBase {
public:
    // What the movie player asks of it: strip a trailing line end from HTML keys.
    static constexpr uint32_t kCapabilities = Cap_StripTrailingNewLines;

    // The one translator of the process.
    static QelGameTranslator& Instance();

    uint32_t GetCapabilityFlags() const override { return kCapabilities; }
    // Sets the text the movie shows for the record's key, with the bound key where the text
    // asks for it; sets nothing when the movie keeps its own text.
    void Translate(GmvTranslateRecord* record) const override;
    // The interface text of a "$" key without any key text; false, leaving `buffer` alone,
    // when there is none.
    bool TranslateText(GWideTextBuffer* buffer, const char16_t* key) const override;
};
