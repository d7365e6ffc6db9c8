#pragma once
// The base of every loadable engine asset: a name, a reference count (one per handle and one
// for the manager's map), a use count of the loaded content, a priority and the frame tick
// of its last use. Counts change only atomically, so handles may be copied and dropped on
// any thread without the manager's lock.
#include <atomic>
#include <cstdint>

#include "common/string/MoString.h"

class QelRscMgr;
class QelRscEvent;

class QelRsc {
public:
    QelRsc() = default;
    virtual ~QelRsc();
    QelRsc(const QelRsc&) = delete;
    QelRsc& operator=(const QelRsc&) = delete;

    // The operations in their slot order.
    virtual bool Load(const MoString& name) = 0;
    virtual void Unload() = 0;
    virtual void BGLoading(const MoString& name) {}
    // Run by the loader thread with the request that names this resource.
    virtual void PostBGLoading(QelRscEvent* request) {}
    // The hooks of the request kinds 10 and 9; empty in every engine resource.
    virtual void SecondBGLoading(QelRscEvent* request) {}
    virtual void AdditionalBGLoading(QelRscEvent* request) {}
    virtual bool Save(const MoString& fileName) { return false; }
    // Last use := the frame tick.
    virtual void Touch();
    // Lower priority first; between equal priorities the one used earlier.
    virtual bool IsLess(const QelRsc& other) const;
    virtual void AddUse();
    virtual int32_t ReleaseUse();
    // The end of every handle's hold: touch, drop one reference, and at none leave the
    // manager's map and delete the resource.
    virtual void Release();

    // One more reference (a new handle, or the map).
    void AddRef() { refCount_.fetch_add(1, std::memory_order_relaxed); }

    const MoString& GetName() const { return name_; }
    void SetName(const MoString& name) { name_ = name; }
    bool IsLoaded() const { return loaded_; }
    void SetLoaded(bool loaded) { loaded_ = loaded; }
    int32_t GetPriority() const { return priority_; }
    void SetPriority(int32_t priority) { priority_ = priority; }
    uint32_t GetLastUse() const { return lastUse_.load(std::memory_order_relaxed); }
    void SetLastUse(uint32_t tick) { lastUse_.store(tick, std::memory_order_relaxed); }
    int32_t GetRefCount() const { return refCount_.load(); }
    int32_t GetUseCount() const { return useCount_.load(); }
    void SetUseCount(int32_t count) { useCount_.store(count); }
    QelRscMgr* GetManager() const { return manager_.load(); }
    void SetManager(QelRscMgr* manager) { manager_.store(manager); }

protected:
    // One reference less, neither touched nor deleted: for a resource that its owner
    // deletes. The count left.
    int32_t DropRef() { return refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

private:
    friend class QelRscMgr;

    MoString name_;
    std::atomic<uint32_t> lastUse_{0};
    bool loaded_ = false;
    int32_t priority_ = 1;
    std::atomic<int32_t> refCount_{0};
    std::atomic<int32_t> useCount_{0};
    std::atomic<QelRscMgr*> manager_{nullptr};
};
