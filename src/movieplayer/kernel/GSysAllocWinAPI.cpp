/*
 * Forwards allocation, free and resize to a bit-set page engine that reserves address space and
 * commits pages through a page mapper, either the object's own or one the caller supplies.
 */
#include "movieplayer/kernel/GSysAllocWinAPI.h"

#include <new>

GSysAllocWinAPI::GSysAllocWinAPI(size_t granularity, size_t reserveSize)
    : engine_(&ownMapper_, reserveSize, granularity, true) {}

GSysAllocWinAPI::GSysAllocWinAPI(GOsPageMapper* mapper, size_t granularity, size_t reserveSize)
    : engine_(mapper, reserveSize, granularity, true) {}

GSysAllocWinAPI::~GSysAllocWinAPI() = default;

void GSysAllocWinAPI::QueryInfo(GSysAllocInfo* info) const {
    const size_t page = engine_.PageSize();
    info->MinAlign = page;
    info->Reserved = 0;
    const size_t g = engine_.Granule();
    // A granularity of 4096 or less is reported as 0, meaning any size; a larger one is reported
    // so users round their requests to it.
    info->Granularity = g > 4096 ? g : 0;
    info->HasRealloc = 1;
}

void* GSysAllocWinAPI::AllocSpace(size_t size, size_t align) { return engine_.AllocSpace(size, align); }

bool GSysAllocWinAPI::FreeSpace(void* address, size_t size, size_t align) {
    return engine_.FreeSpace(address, size, align);
}

bool GSysAllocWinAPI::ResizeInPlace(void* address, size_t oldSize, size_t newSize, size_t align) {
    return engine_.ResizeInPlace(address, oldSize, newSize, align);
}
