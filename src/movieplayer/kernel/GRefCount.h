#pragma once
// The counted bases of nearly every movie player object. A new object starts with count 1,
// the creator's reference; the last Release deletes it through its virtual destructor,
// which frees the memory into the heap it came from. GRefCountImpl counts with interlocked
// operations, GRefCountNTSImpl and GRefCountWeakSupportImpl with plain ones for objects of
// one thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "movieplayer/kernel/GMemoryHeap.h"

// Objects created with `new` live in the global heap, or in a given one with
// `new (heap) T(...)`; delete frees into whatever heap holds them. A failed allocation
// yields null and no object.
class GNewOverrideBase {
public:
    static void* operator new(size_t size) noexcept;
    static void* operator new(size_t size, GMemoryHeap* heap) noexcept;
    static void* operator new(size_t, void* at) noexcept { return at; }
    static void operator delete(void* p) noexcept { GMemoryHeap::FreeBlock(p); }
    static void operator delete(void* p, GMemoryHeap*) noexcept { GMemoryHeap::FreeBlock(p); }
    static void operator delete(void*, void*) noexcept {}
};

class GRefCountImplCore : public GNewOverrideBase {
public:
    GRefCountImplCore() = default;
    GRefCountImplCore(const GRefCountImplCore&) = delete;
    GRefCountImplCore& operator=(const GRefCountImplCore&) = delete;
    virtual ~GRefCountImplCore();
    int32_t GetRefCount() const { return refCount_.load(std::memory_order_relaxed); }

protected:
    std::atomic<int32_t> refCount_{1};
};

class GRefCountImpl : public GRefCountImplCore {
public:
    void AddRef() { refCount_.fetch_add(1, std::memory_order_relaxed); }
    void Release() {
        if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    // Takes a reference only while the object is not already dying: for caches that keep
    // pointers without owning a reference.
    bool AddRefNotZero();
};

class GRefCountNTSImpl : public GRefCountImplCore {
public:
    void AddRef() { refCount_.store(refCount_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
    void Release() {
        const int32_t before = refCount_.load(std::memory_order_relaxed);
        refCount_.store(before - 1, std::memory_order_relaxed);
        if (before == 1) delete this;
    }
};

class GRefCountWeakSupportImpl;

// What a weak holder keeps: a plain count and the owner, cleared when the owner goes. It
// lives in the owner's heap and outlives the owner while anybody holds it.
class GWeakProxy {
public:
    void AddRef() { ++refCount_; }
    void Release() {
        if (--refCount_ == 0) GMemoryHeap::FreeBlock(this);
    }
    GRefCountWeakSupportImpl* GetObject() const { return owner_; }
    bool IsAlive() const { return owner_ != nullptr; }
    int32_t GetRefCount() const { return refCount_; }

private:
    friend class GRefCountWeakSupportImpl;
    int32_t refCount_ = 1;
    GRefCountWeakSupportImpl* owner_ = nullptr;
};

class GRefCountWeakSupportImpl : public GRefCountNTSImpl {
public:
    ~GRefCountWeakSupportImpl() override;
    // The object's proxy (made in the object's heap on first use) with one reference added
    // for the caller; null when it cannot be made.
    GWeakProxy* CreateWeakProxy();

private:
    GWeakProxy* weakProxy_ = nullptr;
};

// Holds one reference; a null pointer is allowed.
template <class T>
class GCountedRef {
public:
    GCountedRef() = default;
    // Takes over a reference the caller owns (a fresh object's first one, say).
    static GCountedRef Adopt(T* p) {
        GCountedRef r;
        r.p_ = p;
        return r;
    }
    // Adds a reference of its own.
    explicit GCountedRef(T* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    GCountedRef(const GCountedRef& o) : GCountedRef(o.p_) {}
    GCountedRef(GCountedRef&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    GCountedRef& operator=(GCountedRef o) noexcept {
        T* old = p_;
        p_ = o.p_;
        o.p_ = old;
        return *this;
    }
    ~GCountedRef() {
        if (p_) p_->Release();
    }
    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void Clear() { *this = GCountedRef(); }

private:
    T* p_ = nullptr;
};

// The same for objects of one thread; the count operations are the object's own.
template <class T>
using GCountedRefNTS = GCountedRef<T>;

// A weak reference: sees the object while it lives and null afterwards.
template <class T>
class GWeakRef {
public:
    GWeakRef() = default;
    explicit GWeakRef(T* object) { Set(object); }
    GWeakRef(const GWeakRef& o) : proxy_(o.proxy_) {
        if (proxy_) proxy_->AddRef();
    }
    GWeakRef& operator=(const GWeakRef& o) {
        // The new proxy is held before the old one is let go.
        if (o.proxy_) o.proxy_->AddRef();
        if (proxy_) proxy_->Release();
        proxy_ = o.proxy_;
        return *this;
    }
    ~GWeakRef() {
        if (proxy_) proxy_->Release();
    }
    void Set(T* object) {
        GWeakProxy* fresh = object ? object->CreateWeakProxy() : nullptr;
        if (proxy_) proxy_->Release();
        proxy_ = fresh;
    }
    T* Get() const { return proxy_ ? static_cast<T*>(proxy_->GetObject()) : nullptr; }

private:
    GWeakProxy* proxy_ = nullptr;
};
