#pragma once
// One of the 16 process-wide temporary heap blocks. A block keeps its data between users and
// only grows, so per-frame scratch arrays stop touching the heap after the first frames.
#include <cstdint>

#include "vegetation/core/CStrBuf.h"

namespace Dendra {

class CSharedHeapBlock {
public:
    enum { NUM_BLOCKS = 16 };

    // The block's data, grown to at least size bytes, or null when the block is locked or
    // its growth was refused (then the block is left unlocked and empty).
    void* Lock(uint32_t size, const char* owner);
    bool Unlock();
    // Releases the data when the capacity is at least minimumSize; refused while locked.
    bool Delete(uint32_t minimumSize);

    uint8_t* GetData() const { return m_pData; }
    uint32_t GetCapacity() const { return m_uiCapacity; }
    const char* GetOwner() const { return m_strOwner.c_str(); }
    bool IsLocked() const { return m_bLocked; }

    // The block of a handle (0 to 15), or null.
    static CSharedHeapBlock* Get(int handle);
    // By handle, under the table's lock; a handle outside 0 to 15 is refused.
    static bool Delete(int handle, uint32_t minimumSize);

private:
    uint8_t* m_pData = nullptr;
    uint32_t m_uiCapacity = 0;
    CStrBuf256 m_strOwner;
    bool m_bLocked = false;
};

}  // namespace Dendra
