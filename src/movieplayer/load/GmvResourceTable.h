#pragma once
// The shared side of the resource library: a table from keys to loaded resources or to
// loads under way, which resources and pending resources point to (so it may outlive the
// library). Entries do not own their resources: a resource that loses its last reference
// removes its own entry. The pins, kept by the library, are guarded by this table's lock.
#include "movieplayer/kernel/GmvHashStorage.h"
#include "movieplayer/kernel/GmvResource.h"
#include "platform/sync/Sync.h"

class GmvResourceLibrary;

class GmvResourceTable : public GmvResourceLib {
public:
    GmvResourceTable(GmvResourceLibrary* library, bool threadSafe);
    ~GmvResourceTable() override;

    // Looks the key up: a load under way gives Ticket_Waiting, a live resource
    // Ticket_Resource, an absent key a new pending resource that the caller must resolve or
    // fail (Ticket_NewSlot); Ticket_None when none could be made.
    GmvResourceTicket::State BindKey(GmvResourceTicket* ticket, const GmvIndirectRef& key);
    // A live resource of the key with a reference for the caller; null for a load under
    // way, a dying resource or an absent key.
    GmvResource* GetResource(const GmvIndirectRef& key);

    void RemoveResource(GmvResource* resource) override;
    void PinResource(GmvResource* resource) override;
    void UnpinResource(GmvResource* resource) override;
    void UnpinAll();

    void LockEntries() override { lock_.Enter(); }
    void UnlockEntries() override { lock_.Leave(); }
    void PendingResolved(GmvPendingResource* pending, GmvResource* resource) override;
    void PendingFailed(GmvPendingResource* pending) override;
    void PendingAbandoned(GmvPendingResource* pending) override;

    // The heap of the images made for the library's users ("_ResourceLib_Images").
    GMemoryHeap* GetImageHeap() const { return imageHeap_; }
    size_t GetEntryCount();

private:
    friend class GmvResourceLibrary;
    struct EntryHash {
        uint32_t operator()(const GmvResLibEntry& e) const { return GmvResLibEntry::Hash(e); }
        uint32_t operator()(const GmvIndirectRef& k) const { return k.Hash(); }
    };
    struct EntryMatch {
        bool operator()(const GmvResLibEntry& e, const GmvIndirectRef& k) const {
            return GmvResLibEntry::Matches(e, k);
        }
    };
    struct SameObject {
        bool operator()(const GmvResLibEntry& e, const GRefCountImpl* object) const { return e.Object == object; }
    };
    // Removes the entry of `key` when it holds exactly `object`.
    void RemoveEntryOf(const GmvIndirectRef& key, const GRefCountImpl* object);

    GmvResourceLibrary* library_;
    plat::CriticalSection lock_{0};
    GmvHashStorage<GmvResLibEntry, EntryHash, EntryMatch> entries_;
    GMemoryHeap* imageHeap_ = nullptr;
};
