/*
 * Default bodies for the optional parts of the system allocator interface: no in-place resize, no
 * large blocks and zero for every statistic, so a subclass overrides only what it supports.
 */
#include "movieplayer/kernel/GSysAlloc.h"

bool GSysAlloc::ResizeInPlace(void*, size_t, size_t, size_t) { return false; }
void* GSysAlloc::AllocLargeSpace(size_t, size_t, size_t*, size_t*) { return nullptr; }
bool GSysAlloc::FreeLargeSpace(void*, size_t, size_t) { return false; }
uintptr_t GSysAlloc::LowestAddress() const { return 0; }
size_t GSysAlloc::TotalSize() const { return 0; }
size_t GSysAlloc::SystemBytes() const { return 0; }
size_t GSysAlloc::UsedBytes() const { return 0; }
GSysAlloc::~GSysAlloc() = default;
void GSysAlloc::Shutdown() {}
