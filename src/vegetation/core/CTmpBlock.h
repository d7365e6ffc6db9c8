#pragma once
// A locked temporary heap block of raw bytes, named by the operation that asks for it and
// unlocked when it goes; its data is null when no block could be had.
#include <cstdint>

#include "vegetation/tree/CCore.h"

namespace Dendra {

class CTmpBlock {
public:
    CTmpBlock(uint64_t bytes, const char* owner) {
        if (bytes > 0 && bytes <= UINT32_MAX) m_pData = CCore::LockTmpBuffer(uint32_t(bytes), owner, m_nHandle);
    }
    CTmpBlock(const CTmpBlock&) = delete;
    CTmpBlock& operator=(const CTmpBlock&) = delete;
    ~CTmpBlock() {
        if (m_nHandle >= 0) CCore::UnlockTmpBuffer(m_nHandle);
    }
    template <class T>
    T* As() const {
        return static_cast<T*>(m_pData);
    }

private:
    void* m_pData = nullptr;
    int m_nHandle = -1;
};

}  // namespace Dendra
