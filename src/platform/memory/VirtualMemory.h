#pragma once
// Address space reserved without backing, committed and decommitted page by page, the way
// the movie player's page allocator expects the operating system to hand out memory.
#include <cstddef>

namespace plat {

// Bytes per page of the virtual-memory interface.
size_t GetPageSize();

// Reserves `size` bytes of address space that nothing may touch until committed. With a
// hint, the range is placed exactly there or not at all (null when the range is taken).
void* ReserveAddressSpace(size_t size, void* exactAddress = nullptr);
// Gives back a whole reservation made by ReserveAddressSpace.
bool ReleaseAddressSpace(void* base, size_t size);
// Makes pages inside a reservation readable and writable; fresh pages read as zero.
// Returns `address`, or null on failure.
void* CommitPages(void* address, size_t size);
// Drops the pages' contents and backing and makes them inaccessible again.
bool DecommitPages(void* address, size_t size);

// Backs the whole pages inside [address, address + size) of ordinary writable memory now,
// in one call and in large pages where the system allows them, for a block about to be
// written from end to end: one call instead of a fault every page. A range whose pages are
// all backed already is left as it is. A hint only: the contents stay as they are, and a
// system that refuses changes nothing.
void PrefaultForWrite(void* address, size_t size);

}  // namespace plat
