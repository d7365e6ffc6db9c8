#pragma once
// The three store operations, shared by every holder of states: the state store itself,
// the loader core that forwards to its store, and the movie objects whose stores fall back
// to the loader's.
#include <cstdint>

#include "movieplayer/load/GmvStateRefBase.h"

using GmvStateRef = GCountedRef<GmvStateRefBase>;

class GmvStateBag : public GRefCountImpl {
public:
    ~GmvStateBag() override;

    // With a state: stores it under the state's own type (the type argument is not used),
    // replacing and releasing an earlier one. With null: removes the state of that type.
    virtual void AssignState(uint32_t type, GmvStateRefBase* state) = 0;
    // The state of the type with a reference for the caller, or null.
    virtual GmvStateRef FetchState(uint32_t type) = 0;
    // Fills every still-null out entry whose type is present; entries the caller filled
    // stay as they are.
    virtual void FetchStates(GmvStateRef* states, const uint32_t* types, unsigned count) = 0;

    // The state as its class; only a state of that type's class is ever stored under it.
    template <class T>
    GCountedRef<T> FetchStateAs(uint32_t type) {
        GmvStateRef state = FetchState(type);
        if (state) state->AddRef();
        return GCountedRef<T>::Adopt(static_cast<T*>(state.Get()));
    }
};
