#include "movieplayer/support/MemoryBound.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocation hooks (its allocator interface, which this compiler's
// headers do not declare).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace memorybound {

namespace {

#if defined(__SANITIZE_ADDRESS__)
void OnMalloc(const volatile void*, size_t size) { detail::Record(size); }
void OnFree(const volatile void*) {}

// The runtime keeps a handful of hook pairs and cannot take one back: installed once.
bool InstallHooks() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    return installed;
}
#else
bool InstallHooks() { return false; }
#endif

}  // namespace

LargestAllocation::LargestAllocation() {
    InstallHooks();
    detail::largest = 0;
    detail::active = true;
}

LargestAllocation::~LargestAllocation() { detail::active = false; }

size_t LargestAllocation::Bytes() const { return detail::largest.load(); }

bool LargestAllocation::SeesMalloc() { return InstallHooks(); }

}  // namespace memorybound
