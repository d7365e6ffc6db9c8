#pragma once
// One paragraph of a styled-text document: its 16-bit characters with their terminator, its
// shared paragraph format and the runs of its character formats. The terminator is the
// document's line break (counted as text) or, in the last paragraph, a stored NUL that is
// not text. Every format a paragraph stores is shared through the document's allocator.
#include <cstddef>
#include <cstdint>

#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/text/GmvTextFormatRunArray.h"

class GMemoryHeap;
class GmvTextAllocator;
class GmvTextCharFormat;
class GmvTextParaFormat;

class GmvTextParagraph : public GNewOverrideBase {
public:
    static constexpr size_t npos = size_t(-1);

    GmvTextParagraph(GMemoryHeap* heap, uint32_t id);
    ~GmvTextParagraph();
    GmvTextParagraph(const GmvTextParagraph&) = delete;
    GmvTextParagraph& operator=(const GmvTextParagraph&) = delete;

    // Becomes a copy of the source (text, runs, format, start index) with its formats
    // shared through `allocator`; keeps its own id and starts its counter at 0.
    void CopyConstruct(const GmvTextParagraph& source, GmvTextAllocator* allocator);

    const char16_t* GetText() const { return text_ ? text_ : u""; }
    // Stored characters, the terminator included.
    size_t GetSize() const { return size_; }
    // The characters that count as text: the stored ones less a final NUL.
    size_t GetLength() const { return HasTermNull() ? size_ - 1 : size_; }
    bool HasTermNull() const { return size_ > 0 && text_[size_ - 1] == 0; }
    bool HasNewLine() const { return size_ > 0 && (text_[size_ - 1] == 13 || text_[size_ - 1] == 10); }
    char16_t GetCharAt(size_t offset) const { return offset < size_ ? text_[offset] : 0; }

    GmvTextParaFormat* GetFormat() const { return format_; }
    // Takes a reference to an already shared format.
    void SetFormatShared(GmvTextParaFormat* format);
    size_t GetStartIndex() const { return startIndex_; }
    void SetStartIndex(size_t index) { startIndex_ = index; }
    uint32_t GetId() const { return id_; }
    uint16_t GetModCounter() const { return modCounter_; }
    const GmvTextFormatRunArray& GetRuns() const { return runs_; }
    GMemoryHeap* GetHeap() const { return heap_; }

    // Inserts the characters at the offset (count -1: up to a NUL); the runs at the offset
    // grow over them, and a given format (already shared) is set over them. Returns the
    // number inserted.
    size_t InsertString(GmvTextAllocator* allocator, const char16_t* text, size_t offset, ptrdiff_t count,
                        GmvTextCharFormat* format);
    // Inserts `count` characters of another paragraph and their formats; text in a gap of
    // the source stays in a gap.
    size_t Copy(GmvTextAllocator* allocator, const GmvTextParagraph& source, size_t sourceOffset,
                size_t destinationOffset, size_t count);
    void Remove(size_t start, size_t end = npos);
    // Merges the format over the formats of the range.
    void SetTextFormat(GmvTextAllocator* allocator, const GmvTextCharFormat& format, size_t start,
                       size_t end = npos);
    // Sets an already shared format over the range as it is, replacing what was there.
    void SetRunFormat(size_t start, size_t length, GmvTextCharFormat* shared);
    // Merges the format over the paragraph's format.
    void SetFormat(GmvTextAllocator* allocator, const GmvTextParaFormat& format);
    // The format common to the runs of the range; false when no run lies in it.
    bool GetTextFormat(GmvTextCharFormat* out, size_t start, size_t end) const;
    const GmvTextCharFormat* GetTextFormatAt(size_t offset) const;
    // Adds the NUL terminator when it is missing.
    void AppendTermNull(GmvTextAllocator* allocator, const GmvTextCharFormat* format);
    // Replaces the text (runs untouched), cut after the last NUL within the count.
    void SetText(const char16_t* text, ptrdiff_t count = -1);
    void Clear();
    // Room for count characters at the offset; where to write them, or null without memory.
    char16_t* CreatePosition(size_t offset, size_t count);
    void SetCharAt(size_t offset, char16_t c);

private:
    bool Reserve(size_t n);
    // A final NUL takes the format of the text before it.
    void ApplyTerminatorFormat();
    void Touch() { ++modCounter_; }

    char16_t* text_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    GmvTextParaFormat* format_ = nullptr;
    GmvTextFormatRunArray runs_;
    size_t startIndex_ = 0;
    uint32_t id_;
    uint16_t modCounter_ = 0;
    GMemoryHeap* heap_;
};

// Whether the line breaker may break before a CJK character: U+1100-U+11FF, U+3000-U+D7AF,
// U+F900-U+FAFF and U+FF00-U+FFDC; with flag 0x4 Hangul is excluded, so that Korean breaks
// between words only.
bool GmvTextIsCJKBreakChar(uint32_t flags, uint32_t c);
