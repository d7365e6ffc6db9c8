/*
 * Shares character and paragraph formats through their format sets in the allocator's heap, and
 * makes each paragraph in that heap with the next id.
 */
#include "movieplayer/text/GmvTextAllocator.h"

#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/text/GmvTextParagraph.h"

GmvTextAllocator::GmvTextAllocator(GMemoryHeap* heap, uint8_t flags)
    : heap_(heap ? heap : GMemoryHeap::GetGlobalHeap()), defaultCharFormat_(heap_), flags_(flags) {}

GmvTextCharFormat* GmvTextAllocator::AllocCharFormat(const GmvTextCharFormat& format) {
    // Only character formats pass the no-font-handles flag on to their set.
    return charFormats_.Share(format, heap_, (flags_ & Flag_NoFontHandles) != 0);
}

GmvTextParaFormat* GmvTextAllocator::AllocParaFormat(const GmvTextParaFormat& format) {
    return paraFormats_.Share(format, heap_, false);
}

GmvTextParagraph* GmvTextAllocator::AllocParagraph() {
    return new (heap_) GmvTextParagraph(heap_, NextParagraphId());
}

GmvTextParagraph* GmvTextAllocator::AllocParagraphCopy(const GmvTextParagraph& source) {
    GmvTextParagraph* p = AllocParagraph();
    if (p) p->CopyConstruct(source, this);
    return p;
}
