#pragma once
// The operating system's page interface under GBitSetPageAlloc: reserve address space,
// commit and decommit pages inside it, release it.
#include <cstddef>

class GOsPageMapper {
public:
    virtual ~GOsPageMapper();
    virtual size_t GetPageSize() const;
    virtual void* ReservePages(size_t size);
    virtual bool ReleasePages(void* address, size_t size);
    virtual void* CommitPages(void* address, size_t size);
    virtual bool DecommitPages(void* address, size_t size);
};
