/*
 * Passes each page operation straight to the platform's virtual-memory calls and keeps no state;
 * every method is virtual, so a subclass can stand in for the operating system.
 */
#include "movieplayer/kernel/GOsPageMapper.h"

#include "platform/memory/VirtualMemory.h"

GOsPageMapper::~GOsPageMapper() = default;
size_t GOsPageMapper::GetPageSize() const { return plat::GetPageSize(); }
void* GOsPageMapper::ReservePages(size_t size) { return plat::ReserveAddressSpace(size); }
bool GOsPageMapper::ReleasePages(void* address, size_t size) {
    return plat::ReleaseAddressSpace(address, size);
}
void* GOsPageMapper::CommitPages(void* address, size_t size) {
    return plat::CommitPages(address, size);
}
bool GOsPageMapper::DecommitPages(void* address, size_t size) {
    return plat::DecommitPages(address, size);
}
