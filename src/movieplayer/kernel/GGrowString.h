#pragma once
// A growable UTF-8 buffer for building text piece by piece, in the heap given at
// construction; always NUL-terminated once it has a buffer.
#include <cstddef>
#include <cstdint>

class GMemoryHeap;

class GGrowString {
public:
    static constexpr size_t kGranularity = 512;

    explicit GGrowString(GMemoryHeap* heap = nullptr);
    GGrowString(const char* text, ptrdiff_t length, GMemoryHeap* heap = nullptr);
    ~GGrowString();
    GGrowString(const GGrowString&) = delete;
    GGrowString& operator=(const GGrowString&) = delete;

    // When n reaches the capacity, the capacity becomes the next multiple of the
    // granularity above n. False when the memory cannot be had (nothing changes).
    bool Reserve(size_t n);
    bool Resize(size_t n);
    void Clear();
    void AppendChar(uint32_t codePoint);
    void AppendString(const char* bytes, ptrdiff_t length = -1);
    void AppendWide(const char16_t* text, ptrdiff_t count = -1);
    // Inserts at a character position (a byte offset while every byte is a character).
    void InsertString(const char* text, size_t charPosition, ptrdiff_t length = -1);
    size_t GetLength() const;

    const char* ToCStr() const { return buffer_ ? buffer_ : ""; }
    const char* GetBuffer() const { return buffer_; }
    size_t GetSize() const { return size_; }
    size_t GetCapacity() const { return capacity_; }
    GMemoryHeap* GetHeap() const { return heap_; }

private:
    char* buffer_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    mutable bool lengthKnown_ = false;  // every byte is a character
    GMemoryHeap* heap_;
};

// 16-bit text carried to and from the host, in an inline buffer the owner supplies while it
// fits and in the global heap beyond.
class GWideTextBuffer {
public:
    GWideTextBuffer() = default;
    GWideTextBuffer(char16_t* inlineBuffer, size_t inlineCapacity)
        : units_(inlineBuffer), inline_(inlineBuffer), inlineCapacity_(inlineCapacity) {
        if (units_ && inlineCapacity_) units_[0] = 0;
    }
    // Copies the text and its terminator and takes count + 1 as its length.
    GWideTextBuffer(const char16_t* units, size_t count);
    ~GWideTextBuffer();
    GWideTextBuffer(const GWideTextBuffer&) = delete;
    GWideTextBuffer& operator=(const GWideTextBuffer&) = delete;

    // False, and the buffer unchanged, when the memory cannot be had.
    bool Resize(size_t n);
    bool SetText(const char16_t* units, ptrdiff_t count = -1);
    bool SetFromUtf8(const char* text);
    void TrimTrailingNewlines();

    const char16_t* GetBuffer() const { return units_ ? units_ : u""; }
    char16_t* GetBuffer() { return units_; }
    size_t GetLength() const { return length_; }

private:
    void FreeHeapStorage();

    char16_t* units_ = nullptr;
    size_t length_ = 0;
    char16_t* inline_ = nullptr;
    size_t inlineCapacity_ = 0;
};
