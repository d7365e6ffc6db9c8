#pragma once
// A store of loader states, one per type, under a lock. A store may fall back to a delegate
// (a movie's store to its loader's): a type the store lacks is asked of the delegate, after
// the store's own lock has been left.
#include <cstdint>

#include "movieplayer/kernel/GAcquireInterface.h"
#include "movieplayer/kernel/GmvHashStorage.h"
#include "movieplayer/load/GmvStateBag.h"
#include "platform/sync/Sync.h"

class GmvStateStore : public GmvStateBag, public GAcquireInterface {
public:
    explicit GmvStateStore(GmvStateBag* delegate = nullptr);
    ~GmvStateStore() override;

    void AssignState(uint32_t type, GmvStateRefBase* state) override;
    GmvStateRef FetchState(uint32_t type) override;
    void FetchStates(GmvStateRef* states, const uint32_t* types, unsigned count) override;

    GmvStateBag* GetDelegate() const { return delegate_.Get(); }
    size_t GetStateCount();

private:
    struct Entry {
        uint32_t type;
        GmvStateRef state;
    };
    struct EntryHash {
        uint32_t operator()(const Entry& e) const { return e.type; }
        uint32_t operator()(uint32_t type) const { return type; }
    };
    struct EntryMatch {
        bool operator()(const Entry& e, uint32_t type) const { return e.type == type; }
    };

    GCountedRef<GmvStateBag> delegate_;
    GmvHashStorage<Entry, EntryHash, EntryMatch> states_;
    plat::CriticalSection lock_{0};
};
