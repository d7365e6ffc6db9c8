#pragma once
// What a binding makes of its movie for itself, shared by the binding and its bind job (the
// job keeps it alive after the binding has gone): the binding table, the imported
// bindings in import order, the binding state with its first-frame and last-frame bits, and
// the frames and bytes bound so far. Lives in the binding's heap, which goes with it.
#include <atomic>
#include <cstdint>

#include "movieplayer/kernel/GMutex.h"
#include "movieplayer/kernel/GWaitCondition.h"
#include "movieplayer/kernel/GmvArrayStorage.h"
#include "movieplayer/load/GmvImagePacker.h"
#include "movieplayer/load/GmvResourceArray.h"
#include "platform/sync/Sync.h"

class GmvImagePacker;
class GmvMovieBinding;
class GmvMovieDefinition;

class GmvBindingData : public GRefCountImpl {
public:
    enum BindState : uint32_t {
        Bind_NotStarted = 0,
        Bind_Binding = 1,
        Bind_Bound = 2,
        Bind_Cancelled = 3,
        Bind_Failed = 4,
        Bind_StateMask = 0xF,
        Bind_FirstFrame = 0x100,
        Bind_LastFrame = 0x200,
    };

    GmvBindingData(GMemoryHeap* heap, GmvMovieDefinition* definition, GmvMovieBinding* binding, uint32_t loadFlags);
    ~GmvBindingData() override;

    // Under the sync mutex: the new state, every waiter woken.
    void SetState(uint32_t state);
    uint32_t GetState() const { return state_.load(std::memory_order_acquire); }
    // Waits while the binding is still under way (low bits below 3) and no bit of `mask` is
    // set; true when a bit of the mask is set.
    bool WaitForState(uint32_t mask);
    // The binding is going: readers of the table and of the binding lose their back
    // pointers, a binding not yet bound is cancelled, a binder waiting for frames wakes.
    void Detach();
    // The binding with a reference for the caller, or null once it is going.
    GCountedRef<GmvMovieBinding> GetBinding();
    // The id's binding-table entry gets the resource; false when the definition has no such
    // id or it is not bound through the table.
    bool BindImportedResource(uint32_t id, GmvResource* resource);

    // Imported bindings in import order (null entries for imports served by the font
    // library), with references for the caller.
    bool AddImportedBinding(GmvMovieBinding* binding);
    bool CopyImportedBindings(GmvArrayStorage<GCountedRef<GmvMovieBinding>>* out);
    GCountedRef<GmvMovieBinding> GetImportedBinding(uint32_t importIndex);

    // The image packer of the binding (a reference held), or null.
    void SetImagePacker(GmvImagePacker* packer);
    GmvImagePacker* GetImagePacker() const { return packer_.Get(); }

    // The bind job's life: while one exists, WaitForLoadFinish waits for its end.
    void SetJobRunning(bool running);
    void WaitForJobEnd();

    GMemoryHeap* GetHeap() const { return heap_; }
    GmvMovieDefinition* GetDefinition() const { return definition_; }
    uint32_t GetLoadFlags() const { return loadFlags_; }
    GmvResourceArray& GetTable() { return table_; }
    uint32_t GetBoundFrames() const { return boundFrames_.load(std::memory_order_acquire); }
    // Counts one more frame bound and answers the new count.
    uint32_t AddBoundFrame() { return boundFrames_.fetch_add(1, std::memory_order_acq_rel) + 1; }
    void SetBoundFrames(uint32_t frames) { boundFrames_.store(frames, std::memory_order_release); }
    uint32_t GetBytesBound() const { return bytesBound_.load(std::memory_order_acquire); }
    void SetBytesBound(uint32_t bytes) { bytesBound_.store(bytes, std::memory_order_release); }
    bool IsCancelled() const { return cancel_.load(std::memory_order_acquire); }
    void SetCancelled() { cancel_.store(true, std::memory_order_release); }

private:
    struct SyncObject : GRefCountImpl {
        GMutex mutex{true};
        GWaitCondition condition;
        bool finished = true;
    };

    GMemoryHeap* heap_;
    GmvMovieDefinition* definition_;
    GmvMovieBinding* binding_;
    plat::CriticalSection bindingLock_{0};
    uint32_t loadFlags_;
    GmvResourceArray table_;
    GmvArrayStorage<GmvMovieBinding*> imports_;
    plat::CriticalSection importLock_{0};
    std::atomic<uint32_t> state_{Bind_NotStarted};
    GCountedRef<SyncObject> sync_;
    std::atomic<uint32_t> boundFrames_{0};
    std::atomic<uint32_t> bytesBound_{0};
    std::atomic<bool> cancel_{false};
    GCountedRef<GmvImagePacker> packer_;
};
