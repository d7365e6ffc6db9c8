/*
 * Builds the cache over a heap and hands each request to the matching sharing set, which returns
 * one counted instance for equal formats.
 */
#include "movieplayer/text/GmvTextFormatCache.h"

#include "movieplayer/kernel/GMemoryHeap.h"

GmvTextFormatCache::GmvTextFormatCache(GMemoryHeap* heap, uint32_t options)
    : heap_(heap ? heap : GMemoryHeap::GetGlobalHeap()), options_(options) {}

GmvTextCharFormat* GmvTextFormatCache::GetTextFormat(const GmvTextCharFormat& value) {
    // Option bit 0 makes the set strip the font handle from each new character-format copy it
    // makes.
    return textFormats_.Share(value, heap_, (options_ & Option_NoFontHandles) != 0);
}

GmvTextParaFormat* GmvTextFormatCache::GetParagraphFormat(const GmvTextParaFormat& value) {
    return paraFormats_.Share(value, heap_, false);
}
