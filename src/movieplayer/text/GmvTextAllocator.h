#pragma once
// The per-document allocator: shares the document's character and paragraph formats (one
// instance for equal formats), numbers its paragraphs and names the heap in which formats
// and paragraphs are made. Documents that copy from one another may share one allocator.
#include <cstdint>

#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/text/GmvTextCharFormat.h"
#include "movieplayer/text/GmvTextFormatSet.h"
#include "movieplayer/text/GmvTextParaFormat.h"

class GMemoryHeap;
class GmvTextParagraph;

class GmvTextAllocator : public GRefCountNTSImpl {
public:
    // Bit 0 of the flags: shared character formats are stored without their font handle.
    enum : uint8_t { Flag_NoFontHandles = 0x01 };

    explicit GmvTextAllocator(GMemoryHeap* heap = nullptr, uint8_t flags = 0);

    // Shared formats equal to the argument, with a reference for the caller; null only when
    // memory runs out.
    GmvTextCharFormat* AllocCharFormat(const GmvTextCharFormat& format);
    GmvTextParaFormat* AllocParaFormat(const GmvTextParaFormat& format);
    // An empty paragraph with the next id, in the allocator's heap; null without memory.
    GmvTextParagraph* AllocParagraph();
    // A copy of a paragraph (its formats shared through this allocator) with the next id.
    GmvTextParagraph* AllocParagraphCopy(const GmvTextParagraph& source);
    uint32_t NextParagraphId() { return nextParagraphId_++; }

    GMemoryHeap* GetHeap() const { return heap_; }
    uint8_t GetFlags() const { return flags_; }
    // The format a new document starts from: nothing present.
    const GmvTextCharFormat& GetDefaultCharFormat() const { return defaultCharFormat_; }

    const GmvTextFormatSet<GmvTextCharFormat>& GetCharFormats() const { return charFormats_; }
    const GmvTextFormatSet<GmvTextParaFormat>& GetParaFormats() const { return paraFormats_; }

private:
    GmvTextFormatSet<GmvTextCharFormat> charFormats_;
    GmvTextFormatSet<GmvTextParaFormat> paraFormats_;
    uint32_t nextParagraphId_ = 1;
    GMemoryHeap* heap_;
    GmvTextCharFormat defaultCharFormat_;
    uint8_t flags_;
};
