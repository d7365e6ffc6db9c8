/*
 * In the sanitizer build, forwards to AddressSanitizer's manual poisoning calls, ignoring null
 * addresses and zero sizes; otherwise compiles to nothing and the header's inline no-ops apply.
 */
#include "platform/memory/Poison.h"

#if defined(QEL_SANITIZE) && QEL_SANITIZE
#include <sanitizer/asan_interface.h>

namespace plat {

bool MemoryPoisoningActive() { return true; }

void PoisonMemory(const void* address, size_t size) {
    if (address && size) ASAN_POISON_MEMORY_REGION(address, size);
}

void UnpoisonMemory(const void* address, size_t size) {
    if (address && size) ASAN_UNPOISON_MEMORY_REGION(address, size);
}

bool IsMemoryPoisoned(const void* address) {
    return address && __asan_address_is_poisoned(address) != 0;
}

}  // namespace plat
#endif
