#pragma once
// The text editor's clipboard (state 24): plain text and, for rich copies, a private styled
// copy. A host that wants the copies elsewhere too (the system clipboard) overrides
// OnTextStore.
#include <cstddef>

#include "movieplayer/kernel/GGrowString.h"
#include "movieplayer/load/GmvStateRefBase.h"

class GmvStyledText;

class GmvTextClipboard : public GmvStateRefBase {
public:
    GmvTextClipboard();
    ~GmvTextClipboard() override;

    // Drops the styled copy, then stores the text (-1: up to its terminator) and tells
    // OnTextStore.
    void SetText(const char16_t* text, ptrdiff_t length = -1);
    void SetTextAndStyledText(const char16_t* text, ptrdiff_t length, const GmvStyledText* styled);
    // Keeps a copy of the whole document in a document and allocator of its own, so that
    // later changes to the source do not reach it.
    void SetStyledText(const GmvStyledText* styled);

    const char16_t* GetText() const { return text_.GetBuffer(); }
    size_t GetTextLength() const;
    const GmvStyledText* GetStyledText() const { return styled_; }

protected:
    // Every store of plain text, with the stored characters ("" when none).
    virtual void OnTextStore(const char16_t* text, size_t length);

private:
    void DropStyledText();

    GWideTextBuffer text_;
    GmvStyledText* styled_ = nullptr;
};
