#pragma once
// A scratch array whose storage is a locked temporary heap block, named by the operation that
// asks for it. When every block is taken it works on storage of its own instead.
#include <cstdint>

#include "vegetation/core/CArray.h"
#include "vegetation/tree/CCore.h"

namespace Dendra {

template <class T>
class CTmpArray : public CArray<T> {
public:
    CTmpArray(uint32_t count, const char* owner) {
        const uint64_t bytes = uint64_t(count) * sizeof(T);
        if (count > 0 && bytes <= UINT32_MAX) {
            int handle = -1;
            if (void* block = CCore::LockTmpBuffer(uint32_t(bytes), owner, handle)) {
                m_nHandle = handle;
                this->SetExternalMemory(block, size_t(bytes));
            }
        }
        this->resize(count);
    }
    ~CTmpArray() override {
        this->clear();
        if (m_nHandle >= 0) CCore::UnlockTmpBuffer(m_nHandle);
    }

    // The temporary block in use, or -1 when the array has storage of its own.
    int GetHandle() const { return m_nHandle; }

private:
    int m_nHandle = -1;
};

}  // namespace Dendra
