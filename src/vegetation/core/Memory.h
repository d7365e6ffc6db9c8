#pragma once
// Tracked heap blocks: every allocation of the vegetation library comes through here, so the
// library can account for what it holds and refuse sizes a block cannot describe. A block
// carries a header in front of its payload with the element count and the byte size; the
// header is as large as the strictest fundamental alignment, so payloads suit any element.
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace Dendra {

namespace Memory {

// The largest payload one block may hold. The library's files and arrays were designed for a
// 32-bit process, where no single block could come near this size.
constexpr size_t kMaxBlockBytes = 0x7FFFFFFF;
constexpr size_t kHeaderBytes = alignof(std::max_align_t);

// Returns the payload of a block of count x elemSize bytes, or null when the size overflows,
// exceeds kMaxBlockBytes or the heap refuses. The payload is not initialised.
void* AllocBlock(size_t count, size_t elemSize);
// Releases a block returned by AllocBlock; null does nothing.
void FreeBlock(void* payload);
// The element count the block was allocated with.
size_t BlockCount(const void* payload);

// Payload bytes held in tracked blocks right now, and the number of blocks ever allocated.
int64_t ByteTotal();
int64_t AllocationCount();

}  // namespace Memory

// An array of n default-constructed elements, or null. Release with TrackedDeleteArray.
template <class T>
T* TrackedNewArray(size_t n) {
    static_assert(alignof(T) <= Memory::kHeaderBytes, "element alignment exceeds the block header");
    T* p = static_cast<T*>(Memory::AllocBlock(n, sizeof(T)));
    if (!p) return nullptr;
    for (size_t i = 0; i < n; ++i) ::new (static_cast<void*>(p + i)) T();
    return p;
}

// Runs the destructors of as many elements as the block was made with, then frees it.
template <class T>
void TrackedDeleteArray(T* p) {
    if (!p) return;
    if constexpr (!std::is_trivially_destructible_v<T>) {
        const size_t n = Memory::BlockCount(p);
        for (size_t i = 0; i < n; ++i) p[i].~T();
    }
    Memory::FreeBlock(p);
}

// A byte block of exactly n bytes (not initialised), or null.
inline uint8_t* TrackedNewBytes(size_t n) { return static_cast<uint8_t*>(Memory::AllocBlock(n, 1)); }
inline void TrackedDeleteBytes(void* p) { Memory::FreeBlock(p); }

// One object; a polymorphic object may be released through a base pointer with a virtual
// destructor, since the block records its own size.
template <class T, class... Args>
T* TrackedNew(Args&&... args) {
    static_assert(alignof(T) <= Memory::kHeaderBytes, "object alignment exceeds the block header");
    void* p = Memory::AllocBlock(1, sizeof(T));
    if (!p) return nullptr;
    return ::new (p) T(static_cast<Args&&>(args)...);
}

template <class T>
void TrackedDelete(T* p) {
    if (!p) return;
    // The most-derived object starts where the block's payload starts.
    void* block;
    if constexpr (std::is_polymorphic_v<T>)
        block = dynamic_cast<void*>(p);
    else
        block = p;
    p->~T();
    Memory::FreeBlock(block);
}

}  // namespace Dendra
