#pragma once
// The text clipboard the game installs in its movie loader: what a text field copies also
// goes to the system clipboard as Unicode text, so that it can be pasted into other programs.
#include "movieplayer/text/GmvTextClipboard.h"

class QelSystemTextClipboard : public GmvTextClipboard {
protected:
    void OnTextStore(const char16_t* text, size_t length) override;
};
