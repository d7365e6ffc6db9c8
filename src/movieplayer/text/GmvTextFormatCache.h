#pragma once
// The movie root's cache of shared text formats: requests with equal formats get one
// counted instance. The movie root makes it on first use and purges it when its heap runs
// short; the sharing itself is that of every document's allocator (GmvTextFormatSet).
#include <cstddef>
#include <cstdint>

#include "movieplayer/text/GmvTextCharFormat.h"
#include "movieplayer/text/GmvTextFormatSet.h"
#include "movieplayer/text/GmvTextParaFormat.h"

class GMemoryHeap;

class GmvTextFormatCache : public GNewOverrideBase {
public:
    // Bit 0 of the options: cached text formats keep no font handle.
    enum : uint32_t { Option_NoFontHandles = 0x1 };

    explicit GmvTextFormatCache(GMemoryHeap* heap = nullptr, uint32_t options = 0);
    GmvTextFormatCache(const GmvTextFormatCache&) = delete;
    GmvTextFormatCache& operator=(const GmvTextFormatCache&) = delete;

    // The cached format equal to the value, or a new copy that is then cached; with a
    // reference for the caller. A format that carries an image is copied every time and
    // never cached.
    GmvTextCharFormat* GetTextFormat(const GmvTextCharFormat& value);
    GmvTextParaFormat* GetParagraphFormat(const GmvTextParaFormat& value);

    // Drop the formats nobody else holds; true when the count changed.
    bool PurgeTextFormats(bool keepCapacity) { return textFormats_.Purge(keepCapacity); }
    bool PurgeParagraphFormats(bool keepCapacity) { return paraFormats_.Purge(keepCapacity); }

    const GmvTextFormatSet<GmvTextCharFormat>& GetTextFormats() const { return textFormats_; }
    const GmvTextFormatSet<GmvTextParaFormat>& GetParagraphFormats() const { return paraFormats_; }

private:
    GmvTextFormatSet<GmvTextCharFormat> textFormats_;
    GmvTextFormatSet<GmvTextParaFormat> paraFormats_;
    GMemoryHeap* heap_;
    uint32_t options_;
};
