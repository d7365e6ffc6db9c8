/*
 * Keeps the clipboard's plain text and an optional styled copy of it. SetText always drops the
 * styled copy first, so SetTextAndStyledText must store the text before it stores the styled copy.
 * The styled copy is built in a new document with a new allocator on the global heap.
 */
#include "movieplayer/text/GmvTextClipboard.h"

#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/text/GmvStyledText.h"
#include "movieplayer/text/GmvTextAllocator.h"

GmvTextClipboard::GmvTextClipboard() : GmvStateRefBase(State_Clipboard) {}

GmvTextClipboard::~GmvTextClipboard() { DropStyledText(); }

size_t GmvTextClipboard::GetTextLength() const { return text_.GetLength(); }

void GmvTextClipboard::DropStyledText() {
    if (styled_) styled_->Release();
    styled_ = nullptr;
}

void GmvTextClipboard::SetText(const char16_t* text, ptrdiff_t length) {
    DropStyledText();
    // If the store fails, the text ends up empty instead of keeping the old contents.
    if (!text_.SetText(text, length)) text_.SetText(u"", 0);
    OnTextStore(text_.GetBuffer(), text_.GetLength());
}

void GmvTextClipboard::SetTextAndStyledText(const char16_t* text, ptrdiff_t length, const GmvStyledText* styled) {
    SetText(text, length);
    SetStyledText(styled);
}

void GmvTextClipboard::SetStyledText(const GmvStyledText* styled) {
    DropStyledText();
    if (!styled) return;
    GMemoryHeap* heap = GMemoryHeap::GetGlobalHeap();
    auto* allocator = new (heap) GmvTextAllocator(heap);
    if (!allocator) return;
    styled_ = new (heap) GmvStyledText(allocator);
    // The local reference to the allocator is given up once the document has been built with it.
    allocator->Release();
    // If building the document failed, no styled copy is kept.
    if (styled_) styled->CopyStyledText(styled_, 0);
}

void GmvTextClipboard::OnTextStore(const char16_t*, size_t) {}
