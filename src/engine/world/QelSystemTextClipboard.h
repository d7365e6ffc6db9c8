#pragma once
// The text clipboard the world installs in its movie loader: what a text field copies also
// goes to the system clipboard as Unicode text, so that it can be pasted into other programs;
// what another program copies comes in through the world's clipboard-change notice.
#include "movieplayer/text/GmvTextClipboard.h"

class QelSystemTextClipboard : public GmvTextClipboard {
public:
    // The system clipboard's text after a change notice: kept for the movies' fields without
    // being written back (the write would notify again, and the notice arrives on the thread
    // that closed the clipboard, at once). A text equal to the one held is not stored again.
    void TakeSystemText(const char16_t* text, size_t length);

protected:
    void OnTextStore(const char16_t* text, size_t length) override;

private:
    bool fromSystem_ = false;
};
