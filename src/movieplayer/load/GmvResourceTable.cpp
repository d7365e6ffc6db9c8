/*
 * Maps keys to library entries. A flag 1 entry holds a pending load, and a flag 0 entry holds a
 * loaded resource that points back to this table. BindKey gives a caller a load to wait on, a live
 * resource, or a new pending slot. The pending resource later reports through PendingResolved,
 * PendingFailed or PendingAbandoned, and each of these changes the entry only while it still holds
 * that pending object. Pinning adds one reference per resource to the library's pin set, under
 * this table's lock.
 */
#include "movieplayer/load/GmvResourceTable.h"

#include "movieplayer/load/GmvResourceLibrary.h"

GmvResourceTable::GmvResourceTable(GmvResourceLibrary* library, bool threadSafe) : library_(library) {
    GMemoryHeap::HeapDesc desc;
    // Images made for the library come from a child of the global heap; a thread-safe library adds
    // 0x1000 to the option bits.
    desc.OptionBits = threadSafe ? 0x1004 : 0x4;
    desc.BlockAlign = 64;
    desc.GrowStep = 4096;
    desc.ReserveSize = 0;
    desc.LargeBlockSize = GMemoryHeap::kNoLargeBlocks;
    desc.SoftLimit = 0;
    desc.HeapTag = 7;
    desc.ArenaIndex = 0;
    if (GMemoryHeap* global = GMemoryHeap::GetGlobalHeap()) imageHeap_ = global->CreateChildHeap("_ResourceLib_Images", desc);
}

GmvResourceTable::~GmvResourceTable() {
    lock_.Enter();
    // The resources outlive the table as ordinary counted objects.
    for (int i = entries_.Begin(); i != entries_.End(); i = entries_.Next(i)) {
        GmvResLibEntry& e = entries_.ItemAt(i);
        if (e.Flag == 0 && e.Object) static_cast<GmvResource*>(e.Object)->SetLibrary(nullptr);
    }
    if (imageHeap_) imageHeap_->Release();
    imageHeap_ = nullptr;
    entries_.Clear();
    lock_.Leave();
}

size_t GmvResourceTable::GetEntryCount() {
    lock_.Enter();
    const size_t n = entries_.Size();
    lock_.Leave();
    return n;
}

GmvResourceTicket::State GmvResourceTable::BindKey(GmvResourceTicket* ticket, const GmvIndirectRef& key) {
    lock_.Enter();
    if (GmvResLibEntry* e = entries_.Find(key)) {
        // A load is under way: the caller gets a reference to the pending object and waits on it.
        if (e->Flag == 1) {
            e->Object->AddRef();
            ticket->Set(GmvResourceTicket::Ticket_Waiting, e->Object);
            lock_.Leave();
            return GmvResourceTicket::Ticket_Waiting;
        }
        // A live resource is shared only if a reference can still be added to it.
        if (e->Object->AddRefNotZero()) {
            ticket->Set(GmvResourceTicket::Ticket_Resource, e->Object);
            lock_.Leave();
            return GmvResourceTicket::Ticket_Resource;
        }
        // Dying on another thread: its entry goes now; its own removal will find the entry
        // gone or another object in it, and leave it.
        entries_.Remove(key);
    }
    GmvPendingResource* pending = new GmvPendingResource(this, key);
    // Until the load resolves or fails, later BindKey calls for this key find this entry and wait
    // on it.
    if (!pending || !entries_.Add(GmvResLibEntry{1, pending})) {
        lock_.Leave();
        if (pending) {
            // Never entered: its destruction must not touch the table's entries.
            pending->Fail("out of memory");
            pending->Release();
        }
        ticket->Set(GmvResourceTicket::Ticket_None, nullptr);
        return GmvResourceTicket::Ticket_None;
    }
    ticket->Set(GmvResourceTicket::Ticket_NewSlot, pending);
    lock_.Leave();
    return GmvResourceTicket::Ticket_NewSlot;
}

GmvResource* GmvResourceTable::GetResource(const GmvIndirectRef& key) {
    GmvResource* found = nullptr;
    lock_.Enter();
    if (GmvResLibEntry* e = entries_.Find(key))
        if (e->Flag == 0 && e->Object->AddRefNotZero()) found = static_cast<GmvResource*>(e->Object);
    lock_.Leave();
    return found;
}

void GmvResourceTable::RemoveEntryOf(const GmvIndirectRef& key, const GRefCountImpl* object) {
    // Removes nothing when the key is now held by another object, such as a newer pending load
    // made after a dying entry was dropped.
    const int i = entries_.FindIndex(key);
    if (i >= 0 && entries_.ItemAt(i).Object == object) entries_.Remove(key);
}

void GmvResourceTable::RemoveResource(GmvResource* resource) {
    lock_.Enter();
    const GmvIndirectRef key = resource->KeyOf();
    const int i = entries_.FindIndex(key);
    // Only a resource entry that holds this very resource goes; a key taken over by a newer load
    // stays.
    if (i >= 0 && entries_.ItemAt(i).Flag == 0 && entries_.ItemAt(i).Object == resource) entries_.Remove(key);
    lock_.Leave();
}

void GmvResourceTable::PendingResolved(GmvPendingResource* pending, GmvResource* resource) {
    const GmvIndirectRef& key = pending->GetKey();
    const int i = entries_.FindIndex(key);
    // A pending entry that was already dropped or replaced is left alone.
    if (i < 0 || entries_.ItemAt(i).Object != pending) return;
    if (resource) {
        // Resolved: the entry now names the resource with flag 0, and the resource points back at
        // this table.
        entries_.ItemAt(i) = GmvResLibEntry{0, resource};
        resource->SetLibrary(this);
    } else {
        entries_.Remove(key);
    }
}

void GmvResourceTable::PendingFailed(GmvPendingResource* pending) { RemoveEntryOf(pending->GetKey(), pending); }

void GmvResourceTable::PendingAbandoned(GmvPendingResource* pending) { RemoveEntryOf(pending->GetKey(), pending); }

void GmvResourceTable::PinResource(GmvResource* resource) {
    if (!resource) return;
    lock_.Enter();
    // A resource is pinned at most once, with one reference. Once the library is gone, pinning
    // does nothing.
    if (library_ && !library_->pins_.Find(resource) && library_->pins_.Add(resource)) resource->AddRef();
    lock_.Leave();
}

void GmvResourceTable::UnpinResource(GmvResource* resource) {
    if (!resource) return;
    lock_.Enter();
    // The reference is released only if the resource was actually pinned.
    if (library_ && library_->pins_.Remove(resource)) resource->Release();
    lock_.Leave();
}

void GmvResourceTable::UnpinAll() {
    lock_.Enter();
    if (library_) {
        auto& pins = library_->pins_;
        while (!pins.Empty()) {
            GmvResource* r = pins.ItemAt(pins.Begin());
            pins.Remove(r);
            r->Release();
        }
    }
    lock_.Leave();
}
