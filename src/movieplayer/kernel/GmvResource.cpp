/*
 * Resource keys here count references on their data, and a resource's last release removes its
 * library entry before deleting it. A pending load is resolved or failed by one thread under the
 * library lock, then signalled to the threads waiting on it. A caller holding a NewSlot ticket
 * must end its pending resource with Resolve or Fail; one destroyed while still pending is
 * reported as abandoned.
 */
#include "movieplayer/kernel/GmvResource.h"

#include "platform/sync/Sync.h"

GmvKeyInterface::~GmvKeyInterface() = default;
uint32_t GmvKeyInterface::KindOf(uintptr_t) const { return 0; }
const char* GmvKeyInterface::UrlOf(uintptr_t) const { return nullptr; }

void GmvResourceLib::PinResource(GmvResource*) {}
void GmvResourceLib::UnpinResource(GmvResource*) {}

GmvResourceReport::~GmvResourceReport() = default;

// Without an interface the data is forced to 0, so every empty key holds the same value and
// nothing is counted.
GmvIndirectRef::GmvIndirectRef(const GmvKeyInterface* keyInterface, uintptr_t data)
    : keyInterface_(keyInterface), keyData_(keyInterface ? data : 0) {
    if (keyInterface_) keyInterface_->AddRef(keyData_);
}

GmvIndirectRef::GmvIndirectRef(const GmvIndirectRef& other) : GmvIndirectRef(other.keyInterface_, other.keyData_) {}

GmvIndirectRef& GmvIndirectRef::operator=(const GmvIndirectRef& other) {
    // The new key's reference first, then the old one's release.
    if (other.keyInterface_) other.keyInterface_->AddRef(other.keyData_);
    // Adding before releasing matters when both keys share their data, as in self-assignment:
    // releasing first could drop the count to zero before the new reference is taken.
    if (keyInterface_) keyInterface_->Release(keyData_);
    keyInterface_ = other.keyInterface_;
    keyData_ = other.keyData_;
    return *this;
}

GmvIndirectRef::~GmvIndirectRef() {
    if (keyInterface_) keyInterface_->Release(keyData_);
}

void GmvResource::Release() {
    // fetch_sub returns the old count, so only the call that takes it from 1 to 0 goes on to
    // destroy the resource.
    if (refCount_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // The library is told first, so its entry no longer names this object when it is deleted.
    if (GmvResourceLib* library = library_) {
        library->RemoveResource(this);
        library_ = nullptr;
    }
    delete this;
}

GmvIndirectRef GmvResource::KeyOf() const { return GmvIndirectRef(); }
uint32_t GmvResource::GetResourceTypeCode() const { return 0; }
GmvResourceReport* GmvResource::GetReportInterface() { return nullptr; }

GmvPendingResource::GmvPendingResource(GmvResourceLib* library, const GmvIndirectRef& key)
    : library_(library), key_(key), loaderThread_(plat::GetCurrentThreadId()) {
    if (library_) library_->AddRef();
}

GmvPendingResource::~GmvPendingResource() {
    if (library_) library_->LockEntries();
    if (state_ == State_Resolved && resource_) resource_->Release();
    // Never finished: the next caller for the key starts a new load.
    if (state_ == State_Pending && library_) library_->PendingAbandoned(this);
    if (library_) {
        library_->UnlockEntries();
        library_->Release();
    }
}

void GmvPendingResource::Resolve(GmvResource* resource) {
    if (library_) library_->LockEntries();
    // The pending resource keeps its own reference until its destructor. A null resource still
    // marks it resolved, and GetResource reports that as a failed load.
    if (resource) resource->AddRef();
    resource_ = resource;
    state_ = State_Resolved;
    if (library_) {
        library_->PendingResolved(this, resource);
        library_->UnlockEntries();
    }
    // The event is set last, after the lock is released, so a woken waiter finds the final state
    // and resource.
    done_.SetEvent();
}

void GmvPendingResource::Fail(const char* errorText) {
    if (library_) library_->LockEntries();
    state_ = State_Failed;
    errorText_.AssignCStr(errorText);
    if (library_) {
        library_->PendingFailed(this);
        library_->UnlockEntries();
    }
    done_.SetEvent();
}

GmvPendingResource* GmvResourceTicket::GetPending() const {
    return state_ == Ticket_Waiting || state_ == Ticket_NewSlot ? static_cast<GmvPendingResource*>(object_) : nullptr;
}

void GmvResourceTicket::Drop() {
    if (!object_) return;
    // The cast routes a resource through GmvResource::Release, which tells its library on the last
    // reference.
    if (state_ == Ticket_Resource)
        static_cast<GmvResource*>(object_)->Release();
    else
        object_->Release();
    object_ = nullptr;
}

GmvResourceTicket::~GmvResourceTicket() { Drop(); }

GmvResource* GmvResourceTicket::GetResource() {
    if (state_ == Ticket_Resource) {
        auto* r = static_cast<GmvResource*>(object_);
        if (r) r->AddRef();
        return r;
    }
    GmvPendingResource* pending = GetPending();
    if (!pending) return nullptr;
    // Only a load that this same thread started and that is still pending is refused; a finished
    // one falls through to the wait.
    if (pending->GetLoaderThread() == plat::GetCurrentThreadId() &&
        pending->GetState() == GmvPendingResource::State_Pending) {
        // The caller would wait for its own load.
        Drop();
        state_ = Ticket_None;
        return nullptr;
    }
    pending->GetDoneEvent().Wait(GWait_Infinite);
    GmvResource* resource = pending->PeekResource();
    if (!resource) {
        // A failed load: the ticket keeps nothing.
        Drop();
        state_ = Ticket_None;
        return nullptr;
    }
    // Both references are taken before Drop, since dropping the pending resource may destroy it
    // along with its own reference. A count of 1 becomes 3, then 2 once the pending one is gone.
    resource->AddRef();  // the ticket's
    resource->AddRef();  // the caller's
    Drop();
    state_ = Ticket_Resource;
    object_ = resource;
    return resource;
}

GmvIndirectRef GmvResLibEntry::KeyOf() const {
    if (!Object) return GmvIndirectRef();
    // Flag 1 reads the key the pending load was made with; otherwise it uses the resource's own
    // key, which is empty by default.
    if (Flag == 1) return static_cast<GmvPendingResource*>(Object)->GetKey();
    return static_cast<GmvResource*>(Object)->KeyOf();
}

bool GmvResLibEntry::Matches(const GmvResLibEntry& entry, const GmvIndirectRef& key) {
    return entry.KeyOf().SameKey(key);
}

uint32_t GmvResLibEntry::Hash(const GmvResLibEntry& entry) {
    const GmvIndirectRef key = entry.KeyOf();  // a reference on the key data while hashing
    return key.Hash();
}
