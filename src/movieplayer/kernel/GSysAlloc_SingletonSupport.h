#pragma once
// Static storage for one process-wide copy of a system allocator. InitSystemSingleton builds
// the allocator there and its Shutdown (called by GSystem::Destroy) destroys it again and
// marks the storage empty, so a later start builds a fresh one.
#include <new>

#include "movieplayer/kernel/GSysAlloc.h"

template <class Alloc>
class GSysAlloc_SingletonSupport : public GSysAlloc {
public:
    // A second call while the first copy serves heaps answers that copy: rebuilding it
    // under live heaps would drop every segment they hold.
    static Alloc* InitSystemSingleton() {
        alignas(Alloc) static unsigned char storage[sizeof(Alloc)];
        static bool held = false;
        if (held) return std::launder(reinterpret_cast<Alloc*>(storage));
        Alloc* alloc = new (storage) Alloc();
        alloc->singletonHeld_ = &held;
        held = true;
        return alloc;
    }

    void Shutdown() override {
        if (bool* held = singletonHeld_) {
            static_cast<Alloc*>(this)->~Alloc();
            *held = false;
        }
    }

private:
    bool* singletonHeld_ = nullptr;  // set for the copy in static storage
};
