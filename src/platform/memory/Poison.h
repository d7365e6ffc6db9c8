#pragma once
// Marks memory that a custom allocator holds free, so that AddressSanitizer reports a
// program touching it. Outside the sanitizer build these do nothing and cost nothing.
#include <cstddef>

namespace plat {

#if defined(QEL_SANITIZE) && QEL_SANITIZE
// True in the sanitizer build, where the calls below have an effect.
bool MemoryPoisoningActive();
void PoisonMemory(const void* address, size_t size);
void UnpoisonMemory(const void* address, size_t size);
// True when the byte is marked poisoned.
bool IsMemoryPoisoned(const void* address);
#else
inline bool MemoryPoisoningActive() { return false; }
inline void PoisonMemory(const void*, size_t) {}
inline void UnpoisonMemory(const void*, size_t) {}
inline bool IsMemoryPoisoned(const void*) { return false; }
#endif

}  // namespace plat
