#pragma once
// The process-wide pointer of an engine singleton (the managers, the render device): its
// constructor publishes the object, its destructor withdraws it, and the rest of the engine
// reaches it only through the pointer.
#include <atomic>

template <class T>
class QelSingletonPointer {
public:
    static T* Get() { return pointer_.load(); }
    static void Publish(T* object) { pointer_.store(object); }
    // Only the published object withdraws itself.
    static void Withdraw(T* object) { pointer_.compare_exchange_strong(object, nullptr); }

private:
    static inline std::atomic<T*> pointer_{nullptr};
};
