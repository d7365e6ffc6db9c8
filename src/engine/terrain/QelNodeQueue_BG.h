#pragma once
// A small locked queue of pointers between the terrain loader thread and the main thread:
// the loaded patches waiting for the main thread, and each patch's scene nodes waiting for
// insertion. The queue does not own what it holds. Pop needs a queue that is not empty;
// callers look with Empty first.
#include <deque>

#include "common/thread/QelAutoLock.h"
#include "common/thread/QelThreadLock.h"

template <class T>
class QelNodeQueue_BG {
public:
    // The lock sites the lock records.
    static constexpr const char* kSite = "terrain\\QelNodeQueue_BG";

    void Push(T* item) {
        QelAutoLock lock(m_Lock, kSite, 41);
        m_Items.push_back(item);
    }
    T* Pop() {
        QelAutoLock lock(m_Lock, kSite, 48);
        if (m_Items.empty()) return nullptr;
        T* front = m_Items.front();
        m_Items.pop_front();
        return front;
    }
    bool Empty() {
        QelAutoLock lock(m_Lock, kSite, 65);
        return m_Items.empty();
    }
    void Clear() {
        QelAutoLock lock(m_Lock, kSite, 72);
        m_Items.clear();
    }

private:
    std::deque<T*> m_Items;
    QelThreadLock m_Lock;
};
