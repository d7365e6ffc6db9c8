#pragma once
// What the HTML reader records of each IMG tag for the caller that places the pictures:
// the descriptor it made, the attributes, and the paragraph that holds the image.
#include <cstddef>
#include <cstdint>

#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/kernel/GString.h"
#include "movieplayer/text/GmvTextImageDesc.h"

struct GmvTextHtmlImageInfo {
    GCountedRef<GmvTextImageDesc> ImageDesc;
    GString Source;
    GString Id;
    int32_t Width = 0;   // twips
    int32_t Height = 0;  // twips
    int32_t VSpace = 0;  // twips
    int32_t HSpace = 0;  // twips
    uint32_t ParagraphId = 0;
    uint8_t Alignment = GmvTextImageDesc::Align_Baseline;
};

// The caller's list of images, in the global heap.
class GmvTextHtmlImageList {
public:
    GmvTextHtmlImageList() = default;
    ~GmvTextHtmlImageList() { Clear(); }
    GmvTextHtmlImageList(const GmvTextHtmlImageList&) = delete;
    GmvTextHtmlImageList& operator=(const GmvTextHtmlImageList&) = delete;

    size_t GetSize() const { return count_; }
    GmvTextHtmlImageInfo& operator[](size_t i) { return items_[i]; }
    const GmvTextHtmlImageInfo& operator[](size_t i) const { return items_[i]; }
    // A new empty entry at the end, or null without memory.
    GmvTextHtmlImageInfo* Append();
    void Clear();

private:
    GmvTextHtmlImageInfo* items_ = nullptr;
    size_t count_ = 0;
    size_t capacity_ = 0;
};
