#include "platform/memory/VirtualMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "platform/memory/Poison.h"

namespace plat {

size_t GetPageSize() {
    static const size_t size = [] {
        const long n = ::sysconf(_SC_PAGESIZE);
        return n > 0 ? size_t(n) : size_t(4096);
    }();
    return size;
}

void* ReserveAddressSpace(size_t size, void* exactAddress) {
    if (size == 0) return nullptr;
    int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    if (exactAddress) flags |= MAP_FIXED_NOREPLACE;
    void* p = ::mmap(exactAddress, size, PROT_NONE, flags, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    if (exactAddress && p != exactAddress) {  // kernels without MAP_FIXED_NOREPLACE treat it as a hint
        ::munmap(p, size);
        return nullptr;
    }
    // A range the sanitizer saw poisoned in an earlier life must start clean.
    UnpoisonMemory(p, size);
    return p;
}

bool ReleaseAddressSpace(void* base, size_t size) {
    if (!base || size == 0) return false;
    UnpoisonMemory(base, size);
    return ::munmap(base, size) == 0;
}

void* CommitPages(void* address, size_t size) {
    if (!address) return nullptr;
    if (size == 0) return address;
    if (::mprotect(address, size, PROT_READ | PROT_WRITE) != 0) return nullptr;
    return address;
}

bool DecommitPages(void* address, size_t size) {
    if (!address) return false;
    if (size == 0) return true;
    UnpoisonMemory(address, size);
    // MADV_DONTNEED on private anonymous memory gives back the frames; the next commit
    // reads zeros, as a fresh commit must.
    if (::madvise(address, size, MADV_DONTNEED) != 0) return false;
    return ::mprotect(address, size, PROT_NONE) == 0;
}

void PrefaultForWrite(void* address, size_t size) {
    const uintptr_t page = GetPageSize();
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(address) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(address) + size) & ~(page - 1);
    if (!address || end <= begin) return;
    // Memory the heap hands out again was backed by its earlier use: walking its pages once
    // more would cost as much as writing them, so only a block with a missing page is backed.
    {
        const size_t pages = (end - begin) / page;
        unsigned char small[1024];
        std::vector<unsigned char> large;
        unsigned char* resident = small;
        if (pages > sizeof small) {
            large.resize(pages);
            resident = large.data();
        }
        if (::mincore(reinterpret_cast<void*>(begin), end - begin, resident) == 0) {
            size_t k = 0;
            while (k < pages && (resident[k] & 1)) ++k;
            if (k == pages) return;
        }
    }
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kLargePage = uintptr_t(2) << 20;
    const uintptr_t largeBegin = (begin + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t largeEnd = end & ~(kLargePage - 1);
    if (largeEnd > largeBegin) ::madvise(reinterpret_cast<void*>(largeBegin), largeEnd - largeBegin, MADV_HUGEPAGE);
#endif
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // older headers; an older kernel answers EINVAL
#endif
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

}  // namespace plat
