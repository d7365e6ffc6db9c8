/*
 * Keeps one counted state per type in a hash under a lock, and falls back to a delegate store for
 * the types it lacks.
 */
#include "movieplayer/load/GmvStateStore.h"

GmvStateStore::GmvStateStore(GmvStateBag* delegate) : delegate_(delegate) {}

GmvStateStore::~GmvStateStore() = default;

void GmvStateStore::AssignState(uint32_t type, GmvStateRefBase* state) {
    GmvStateRef released;  // let go of outside the lock: a state's destructor may call back
    lock_.Enter();
    if (state) {
        // The state's own type is the key; the type argument only selects what a null state
        // removes.
        const uint32_t own = state->GetStateType();
        if (Entry* e = states_.Find(own)) {
            released = e->state;
            e->state = GmvStateRef(state);
        } else {
            states_.Add(Entry{own, GmvStateRef(state)});
        }
    } else if (Entry* e = states_.Find(type)) {
        released = e->state;
        states_.Remove(type);
    }
    lock_.Leave();
}

GmvStateRef GmvStateStore::FetchState(uint32_t type) {
    GmvStateRef found;
    lock_.Enter();
    if (Entry* e = states_.Find(type)) found = e->state;
    lock_.Leave();
    // The delegate is asked only when this store has nothing for the type.
    if (!found && delegate_) return delegate_->FetchState(type);
    return found;
}

void GmvStateStore::FetchStates(GmvStateRef* states, const uint32_t* types, unsigned count) {
    bool missing = false;
    lock_.Enter();
    for (unsigned i = 0; i < count; ++i) {
        // Entries the caller already filled are kept, and the delegate later fills only the
        // entries still null.
        if (states[i]) continue;
        if (Entry* e = states_.Find(types[i]))
            states[i] = e->state;
        else
            missing = true;
    }
    lock_.Leave();
    // A single missing type sends the whole array to the delegate.
    if (missing && delegate_) delegate_->FetchStates(states, types, count);
}

size_t GmvStateStore::GetStateCount() {
    lock_.Enter();
    const size_t n = states_.Size();
    lock_.Leave();
    return n;
}
