/*
 * Provides two text buffers. GGrowString builds UTF-8 text in a block from its heap, or the global
 * heap when none is given, growing in kGranularity steps through Reserve, which each mutator calls
 * before writing. lengthKnown_ caches that the byte count equals the character count, letting
 * GetLength and InsertString skip scanning. GWideTextBuffer keeps 16-bit text in an owner-supplied
 * inline buffer while it fits and in the global heap otherwise; Resize moves text between the two
 * and only heap storage is ever freed.
 */
#include "movieplayer/kernel/GGrowString.h"

#include <cstring>

#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/kernel/GUtf8.h"

GGrowString::GGrowString(GMemoryHeap* heap) : heap_(heap ? heap : GMemoryHeap::GetGlobalHeap()) {}

GGrowString::GGrowString(const char* text, ptrdiff_t length, GMemoryHeap* heap) : GGrowString(heap) {
    AppendString(text, length);
}

GGrowString::~GGrowString() { GMemoryHeap::FreeBlock(buffer_); }

bool GGrowString::Reserve(size_t n) {
    if (n < capacity_) return true;
    // Reserve succeeds at once only while n is below capacity_, so capacity always exceeds the
    // size and leaves room for the NUL; n = 100 gives 512, n = 512 gives 1024, n = 0 gives 512.
    const size_t cap = (n + kGranularity) & ~(kGranularity - 1);
    // An existing block is grown through ReallocBlock; only the first block comes from heap_.
    char* grown = buffer_ ? static_cast<char*>(GMemoryHeap::ReallocBlock(buffer_, cap))
                          : static_cast<char*>(heap_ ? heap_->Alloc(cap) : nullptr);
    if (!grown) return false;
    // A fresh block gets an empty string so ToCStr returns terminated text.
    if (!buffer_) grown[0] = 0;
    buffer_ = grown;
    capacity_ = cap;
    return true;
}

bool GGrowString::Resize(size_t n) {
    if (!Reserve(n)) return false;
    size_ = n;
    // Bytes between the old and new size are not written; only the terminator at n is.
    buffer_[n] = 0;
    lengthKnown_ = false;
    return true;
}

void GGrowString::Clear() {
    // Clear allocates on first use so buffer_[0] exists; if that fails, nothing changes.
    if (capacity_ == 0 && !Reserve(0)) return;
    size_ = 0;
    buffer_[0] = 0;
    lengthKnown_ = false;
}

void GGrowString::AppendString(const char* bytes, ptrdiff_t length) {
    if (!bytes) return;
    // A negative length means NUL-terminated; zero length or a failed Reserve leaves the string
    // unchanged.
    const size_t n = length < 0 ? std::strlen(bytes) : size_t(length);
    if (n == 0 || !Reserve(size_ + n)) return;
    std::memcpy(buffer_ + size_, bytes, n);
    size_ += n;
    buffer_[size_] = 0;
    lengthKnown_ = false;
}

void GGrowString::AppendChar(uint32_t codePoint) {
    char buf[8];
    size_t n = 0;
    GUtf8::EncodeChar(buf, &n, codePoint);
    AppendString(buf, ptrdiff_t(n));
}

void GGrowString::AppendWide(const char16_t* text, ptrdiff_t count) {
    if (!text || count == 0) return;
    // The encoded byte count is taken first so one Reserve covers the whole conversion.
    const size_t n = GUtf8::GetEncodedLength(text, count);
    if (n == 0 || !Reserve(size_ + n)) return;
    GUtf8::EncodeString(buffer_ + size_, text, count);
    size_ += n;
    lengthKnown_ = false;
}

void GGrowString::InsertString(const char* text, size_t charPosition, ptrdiff_t length) {
    if (!text) return;
    const size_t n = length < 0 ? std::strlen(text) : size_t(length);
    if (n == 0 || !Reserve(size_ + n)) return;
    // While every byte is a character, the position is already the byte offset; a position past
    // the end appends.
    size_t at = lengthKnown_ ? charPosition : GUtf8::GetByteIndex(charPosition, buffer_, ptrdiff_t(size_));
    if (at > size_) at = size_;
    // The tail moves with its terminator (+1) before the copy, since the two ranges overlap.
    std::memmove(buffer_ + at + n, buffer_ + at, size_ - at + 1);
    std::memcpy(buffer_ + at, text, n);
    size_ += n;
    lengthKnown_ = false;
}

size_t GGrowString::GetLength() const {
    if (lengthKnown_) return size_;
    if (!buffer_) return 0;
    const size_t chars = GUtf8::GetLength(buffer_, ptrdiff_t(size_));
    // The cache is set only when the count equals the byte count, and it is mutable so this const
    // method can set it.
    if (chars == size_) lengthKnown_ = true;
    return chars;
}

// ---- GWideTextBuffer --------------------------------------------------------------------

GWideTextBuffer::GWideTextBuffer(const char16_t* units, size_t count) {
    // The length counts the terminator (count + 1); if allocation fails the buffer stays empty.
    auto* mem = static_cast<char16_t*>(GMemoryHeap::GetGlobalHeap()->Alloc((count + 1) * sizeof(char16_t)));
    if (!mem) return;
    if (units) std::memcpy(mem, units, count * sizeof(char16_t));
    mem[count] = 0;
    units_ = mem;
    length_ = count + 1;
}

GWideTextBuffer::~GWideTextBuffer() { FreeHeapStorage(); }

void GWideTextBuffer::FreeHeapStorage() {
    // The inline buffer belongs to the owner and is never freed here.
    if (units_ && units_ != inline_) GMemoryHeap::FreeBlock(units_);
}

bool GWideTextBuffer::Resize(size_t n) {
    // Shrinking, or keeping the length, moves the terminator and keeps the storage.
    if (units_ && n <= length_) {
        units_[n] = 0;
        length_ = n;
        return true;
    }
    // n must stay below the inline capacity to leave room for the terminator: with capacity 64, n
    // = 63 fits inline and n = 64 goes to the heap.
    if (inline_ && n < inlineCapacity_) {
        // The inline buffer holds it: text living in the heap moves back in.
        if (units_ != inline_) {
            if (units_) std::memcpy(inline_, units_, (length_ + 1) * sizeof(char16_t));
            FreeHeapStorage();
            if (!units_) inline_[0] = 0;
            units_ = inline_;
        }
        units_[n] = 0;
        length_ = n;
        return true;
    }
    // Heap path: the old text and its terminator are copied before old heap storage is freed; on
    // failure nothing changes.
    auto* mem = static_cast<char16_t*>(GMemoryHeap::GetGlobalHeap()->Alloc((n + 1) * sizeof(char16_t)));
    if (!mem) return false;
    if (units_)
        std::memcpy(mem, units_, (length_ + 1) * sizeof(char16_t));
    else
        mem[0] = 0;
    FreeHeapStorage();
    units_ = mem;
    units_[n] = 0;
    length_ = n;
    return true;
}

bool GWideTextBuffer::SetText(const char16_t* units, ptrdiff_t count) {
    // A negative count measures the text, and a null pointer counts as empty.
    const size_t n = count < 0 ? (units ? std::char_traits<char16_t>::length(units) : 0) : size_t(count);
    if (!Resize(n)) return false;
    if (n) std::memcpy(units_, units, n * sizeof(char16_t));
    units_[n] = 0;
    return true;
}

bool GWideTextBuffer::SetFromUtf8(const char* text) {
    const size_t n = text ? GUtf8::GetLength(text) : 0;
    if (!Resize(n)) return false;
    if (text)
        GUtf8::DecodeString(units_, text, ptrdiff_t(n));
    else
        units_[0] = 0;
    return true;
}

void GWideTextBuffer::TrimTrailingNewlines() {
    if (!units_) return;
    size_t end = length_;
    // The loop strips trailing LF (10) and CR (13) units, shortening length_ by one for each.
    if (end && units_[end - 1] == 0) --end;  // a final NUL unit does not count
    while (end && (units_[end - 1] == 10 || units_[end - 1] == 13)) {
        units_[--end] = 0;
        --length_;
    }
}
