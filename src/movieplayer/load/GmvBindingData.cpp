/*
 * Shared record of one binding's progress: a state word under a mutex and condition so threads can
 * wait for flags, the resource table, imported bindings under their own lock, and a back link to
 * the binding that takes no reference and that Detach cuts. SetState wakes every state waiter, and
 * SetJobRunning and WaitForJobEnd use the same condition for the bind job's lifetime.
 */
#include "movieplayer/load/GmvBindingData.h"

#include "movieplayer/load/GmvMovieBinding.h"
#include "movieplayer/load/GmvMovieDefinition.h"

GmvBindingData::GmvBindingData(GMemoryHeap* heap, GmvMovieDefinition* definition, GmvMovieBinding* binding,
                               uint32_t loadFlags)
    : heap_(heap),
      definition_(definition),
      binding_(binding),
      loadFlags_(loadFlags),
      table_(heap),
      sync_(GCountedRef<SyncObject>::Adopt(new SyncObject)) {
    if (definition_) definition_->AddRef();
    table_.SetOwner(this);
}

GmvBindingData::~GmvBindingData() {
    // The table is cleared first, then imported bindings are released from last to first, skipping
    // null entries.
    table_.Clear();
    for (size_t i = imports_.GetSize(); i > 0; --i)
        if (imports_[i - 1]) imports_[i - 1]->Release();
    imports_.Clear();
    if (definition_) definition_->Release();
}

void GmvBindingData::SetState(uint32_t state) {
    // Without a sync object the store is plain and no waiter is woken.
    if (!sync_) {
        state_.store(state, std::memory_order_release);
        return;
    }
    GMutex::Locker hold(&sync_->mutex);
    state_.store(state, std::memory_order_release);
    sync_->condition.NotifyAll();
}

bool GmvBindingData::WaitForState(uint32_t mask) {
    if (!sync_) return (GetState() & mask) != 0;
    GMutex::Locker hold(&sync_->mutex);
    // Waits until a masked flag is set or the low bits reach Bind_Cancelled or beyond; it returns
    // only whether the flag is set, so a binding that ended without it gives false.
    while ((GetState() & Bind_StateMask) < Bind_Cancelled && (GetState() & mask) == 0)
        sync_->condition.Wait(&sync_->mutex);
    return (GetState() & mask) != 0;
}

void GmvBindingData::Detach() {
    table_.SetOwner(nullptr);
    bindingLock_.Enter();
    binding_ = nullptr;
    bindingLock_.Leave();
    // GetBinding reads binding_ under the same lock, so it gets null from here on; a binding not
    // yet bound is cancelled.
    if ((GetState() & Bind_StateMask) < Bind_Bound) SetCancelled();
    // A binder waiting for frames sees the cancel.
    if (definition_ && definition_->GetLoadData()) definition_->GetLoadData()->WakeWaiters();
}

GCountedRef<GmvMovieBinding> GmvBindingData::GetBinding() {
    bindingLock_.Enter();
    // AddRefNotZero takes a reference only while the binding still has one, so a binding already
    // being destroyed reads as null.
    GmvMovieBinding* b = binding_ && binding_->AddRefNotZero() ? binding_ : nullptr;
    bindingLock_.Leave();
    return GCountedRef<GmvMovieBinding>::Adopt(b);
}

bool GmvBindingData::BindImportedResource(uint32_t id, GmvResource* resource) {
    GmvMovieLoadData* data = definition_ ? definition_->GetLoadData() : nullptr;
    GmvResourceHandle handle;
    // Only ids whose handle is a binding index can be bound; any other id gives false.
    if (!data || !data->GetResourceHandle(&handle, id) || !handle.IsIndex()) return false;
    return table_.SetAt(handle.GetBindIndex(), resource);
}

bool GmvBindingData::AddImportedBinding(GmvMovieBinding* binding) {
    importLock_.Enter();
    const bool ok = imports_.PushBack(binding);
    // A null entry is kept to hold an import's place but takes no reference.
    if (ok && binding) binding->AddRef();
    importLock_.Leave();
    return ok;
}

bool GmvBindingData::CopyImportedBindings(GmvArrayStorage<GCountedRef<GmvMovieBinding>>* out) {
    importLock_.Enter();
    bool ok = true;
    // Stops at the first failed PushBack and returns false; the entries copied before it stay in
    // out.
    for (size_t i = 0; ok && i < imports_.GetSize(); ++i) ok = out->PushBack(GCountedRef<GmvMovieBinding>(imports_[i]));
    importLock_.Leave();
    return ok;
}

GCountedRef<GmvMovieBinding> GmvBindingData::GetImportedBinding(uint32_t importIndex) {
    importLock_.Enter();
    GCountedRef<GmvMovieBinding> b;
    if (importIndex < imports_.GetSize()) b = GCountedRef<GmvMovieBinding>(imports_[importIndex]);
    importLock_.Leave();
    return b;
}

void GmvBindingData::SetJobRunning(bool running) {
    if (!sync_) return;
    GMutex::Locker hold(&sync_->mutex);
    sync_->finished = !running;
    sync_->condition.NotifyAll();
}

void GmvBindingData::WaitForJobEnd() {
    if (!sync_) return;
    GMutex::Locker hold(&sync_->mutex);
    while (!sync_->finished) sync_->condition.Wait(&sync_->mutex);
}

void GmvBindingData::SetImagePacker(GmvImagePacker* packer) { packer_ = GCountedRef<GmvImagePacker>(packer); }
