#pragma once
// The library's dynamic array. Its storage is either its own (a tracked block that grows to
// 17, then 2n + 1 elements) or external memory that belongs to someone else (a caller's
// buffer, a temporary heap block), which the array fills but never grows or frees.
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "vegetation/core/Memory.h"

namespace Dendra {

template <class T>
class CArray {
public:
    CArray() = default;
    CArray(const CArray&) = delete;
    CArray& operator=(const CArray&) = delete;
    virtual ~CArray() { clear(); }

    uint32_t size() const { return m_uiSize; }
    uint32_t capacity() const { return m_uiCapacity; }
    bool empty() const { return m_uiSize == 0; }
    bool IsExternalMemory() const { return m_bExternalMemory; }
    T* data() { return m_pData; }
    const T* data() const { return m_pData; }
    T& operator[](uint32_t i) { return m_pData[i]; }
    const T& operator[](uint32_t i) const { return m_pData[i]; }
    T& back() { return m_pData[m_uiSize - 1]; }
    T* begin() { return m_pData; }
    T* end() { return m_pData + m_uiSize; }
    const T* begin() const { return m_pData; }
    const T* end() const { return m_pData + m_uiSize; }

    bool push_back(const T& value) {
        if (m_uiSize == m_uiCapacity) {
            if (m_bExternalMemory) return false;
            const uint64_t base = m_uiCapacity < 8 ? 8 : m_uiCapacity;
            const uint64_t grown = base * 2 + 1;
            if (grown > UINT32_MAX || !reserve(uint32_t(grown))) return false;
        }
        m_pData[m_uiSize++] = value;
        return true;
    }

    // Makes room for n elements. A refused allocation leaves the array as it was.
    bool reserve(uint32_t n) {
        if (n <= m_uiCapacity) return true;
        if (m_bExternalMemory) return false;
        T* fresh = TrackedNewArray<T>(n);
        if (!fresh) return false;
        for (uint32_t i = 0; i < m_uiSize; ++i) fresh[i] = m_pData[i];
        TrackedDeleteArray(m_pData);
        m_pData = fresh;
        m_uiCapacity = n;
        return true;
    }

    // When the room cannot be made the size becomes the capacity.
    void resize(uint32_t n) { m_uiSize = reserve(n) ? n : m_uiCapacity; }

    bool insert(uint32_t pos, const T& value) {
        if (!push_back(value)) return false;
        if (pos >= m_uiSize - 1) return true;
        T moved = m_pData[m_uiSize - 1];
        for (uint32_t i = m_uiSize - 1; i > pos; --i) m_pData[i] = m_pData[i - 1];
        m_pData[pos] = moved;
        return true;
    }

    // Removes element pos; later elements move down by one.
    void erase(uint32_t pos) {
        if (pos >= m_uiSize) return;
        for (uint32_t i = pos + 1; i < m_uiSize; ++i) m_pData[i - 1] = m_pData[i];
        --m_uiSize;
    }

    // Forgets the elements but keeps the storage.
    void Empty() { m_uiSize = 0; }

    void clear() {
        ReleaseStorage();
        m_bExternalMemory = false;
    }

    // Uses sizeInBytes bytes at block as storage (the block must suit T's alignment); a null
    // block returns the array to own, empty storage.
    void SetExternalMemory(void* block, size_t sizeInBytes) {
        ReleaseStorage();
        if (!block) {
            m_bExternalMemory = false;
            return;
        }
        const size_t n = sizeInBytes / sizeof(T);
        const uint32_t capacity = n > UINT32_MAX ? UINT32_MAX : uint32_t(n);
        T* data = static_cast<T*>(block);
        // Through locals: stores of bytes may alias the members, which would keep the loop from
        // becoming one fill of the block.
        for (uint32_t i = 0; i < capacity; ++i) ::new (static_cast<void*>(data + i)) T();
        m_uiCapacity = capacity;
        m_pData = data;
        m_bExternalMemory = true;
    }

private:
    void ReleaseStorage() {
        if (m_bExternalMemory) {
            if constexpr (!std::is_trivially_destructible_v<T>)
                for (uint32_t i = 0; i < m_uiCapacity; ++i) m_pData[i].~T();
        } else {
            TrackedDeleteArray(m_pData);
        }
        m_pData = nullptr;
        m_uiSize = 0;
        m_uiCapacity = 0;
    }

    T* m_pData = nullptr;
    uint32_t m_uiSize = 0;
    uint32_t m_uiCapacity = 0;
    bool m_bExternalMemory = false;
};

}  // namespace Dendra
