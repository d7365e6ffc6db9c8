#pragma once
// A list that owns its objects: what is added is destroyed, through its own destructor, when
// the list releases everything or goes itself.
#include <cstddef>
#include <type_traits>

#include "movieplayer/kernel/GmvArrayStorage.h"

template <class T>
class GASObjectList {
    static_assert(std::has_virtual_destructor_v<T>, "objects are destroyed through their base");

public:
    GASObjectList() = default;
    // The list's own storage lives in `heap` (the global heap when null).
    explicit GASObjectList(GMemoryHeap* heap) : objects_(heap) {}
    ~GASObjectList() { ReleaseAll(); }
    GASObjectList(const GASObjectList&) = delete;
    GASObjectList& operator=(const GASObjectList&) = delete;

    // Takes the object; when the list cannot grow the object is destroyed at once and the
    // answer is false.
    bool Add(T* object) {
        if (!object) return false;
        if (objects_.PushBack(object)) return true;
        delete object;
        return false;
    }
    size_t GetSize() const { return objects_.GetSize(); }
    T* operator[](size_t i) const { return objects_[i]; }

    // Destroys every object, first to last, and empties the list.
    void ReleaseAll() {
        for (size_t i = 0; i < objects_.GetSize(); ++i) delete objects_[i];
        objects_.Clear();
    }

private:
    GmvArrayStorage<T*> objects_;
};
