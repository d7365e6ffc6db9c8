#pragma once
// What every resource and loader shares of the resource library: the resource key, the
// resource that tells its library when it dies, the pending resource that one caller is
// loading while others wait, and the ticket a request gets back.
#include <cstdint>

#include "movieplayer/kernel/GEvent.h"
#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/kernel/GString.h"

class GmvIndirectRef;
class GmvResource;
class GmvPendingResource;

// The operations of a kind of key; the key data is a pointer-sized value it owns.
class GmvKeyInterface {
public:
    virtual ~GmvKeyInterface();
    virtual void AddRef(uintptr_t data) const = 0;
    virtual void Release(uintptr_t data) const = 0;
    // The kind of key (1 a movie binding, 2 a file's data); 0 for keys of no kind.
    virtual uint32_t KindOf(uintptr_t data) const;
    virtual uint32_t HashOf(uintptr_t data) const = 0;
    virtual bool SameKey(uintptr_t data, const GmvIndirectRef& other) const = 0;
    // The URL a key names, or null.
    virtual const char* UrlOf(uintptr_t data) const;
};

// A resource key: a key interface (null = the empty key) and its data.
class GmvIndirectRef {
public:
    GmvIndirectRef() = default;
    GmvIndirectRef(const GmvKeyInterface* keyInterface, uintptr_t data);
    GmvIndirectRef(const GmvIndirectRef& other);
    GmvIndirectRef& operator=(const GmvIndirectRef& other);
    ~GmvIndirectRef();

    const GmvKeyInterface* GetKeyInterface() const { return keyInterface_; }
    uintptr_t GetKeyData() const { return keyData_; }
    bool IsEmpty() const { return keyInterface_ == nullptr; }
    uint32_t Hash() const { return keyInterface_ ? keyInterface_->HashOf(keyData_) : 0; }
    uint32_t Kind() const { return keyInterface_ ? keyInterface_->KindOf(keyData_) : 0; }
    const char* Url() const { return keyInterface_ ? keyInterface_->UrlOf(keyData_) : nullptr; }
    // Both keys need an interface; the decision is this key's.
    bool SameKey(const GmvIndirectRef& other) const {
        return keyInterface_ && other.keyInterface_ && keyInterface_->SameKey(keyData_, other);
    }

private:
    const GmvKeyInterface* keyInterface_ = nullptr;
    uintptr_t keyData_ = 0;
};

// The library side that resources and pending resources report to. Its lock guards its
// entries and every pending resource's change of state.
class GmvResourceLib : public GRefCountImpl {
public:
    // A library-held resource lost its last reference: drop its entry.
    virtual void RemoveResource(GmvResource* resource) = 0;
    virtual void LockEntries() = 0;
    virtual void UnlockEntries() = 0;
    // Under the lock: a pending resource was resolved, failed, or went without either.
    virtual void PendingResolved(GmvPendingResource* pending, GmvResource* resource) = 0;
    virtual void PendingFailed(GmvPendingResource* pending) = 0;
    virtual void PendingAbandoned(GmvPendingResource* pending) = 0;
    // Keeps a resource alive as long as the library (one reference, once); a library
    // without pins keeps nothing.
    virtual void PinResource(GmvResource* resource);
    virtual void UnpinResource(GmvResource* resource);
};

// What a resource tells memory reports: the name of the file it came from and the heap
// that holds its data.
class GmvResourceReport {
public:
    virtual ~GmvResourceReport();
    virtual GString GetFileName() const = 0;
    virtual GMemoryHeap* GetHeap() const = 0;
};

class GmvResource : public GRefCountImpl {
public:
    // The last release tells the library first (which drops its entry), then destroys.
    void Release();
    virtual GmvIndirectRef KeyOf() const;
    // 16-bit type codes: images 0x100 to 0x1FF, sounds 0x400 to 0x4FF, character
    // definitions 0x8000 and above; 0 for none.
    virtual uint32_t GetResourceTypeCode() const;
    virtual GmvResourceReport* GetReportInterface();
    GmvResourceLib* GetLibrary() const { return library_; }
    void SetLibrary(GmvResourceLib* library) { library_ = library; }

private:
    GmvResourceLib* library_ = nullptr;
};

// A resource one caller is loading and others may wait for.
class GmvPendingResource : public GRefCountImpl {
public:
    enum State { State_Pending = 0, State_Resolved = 1, State_Failed = 2 };

    // Records the calling thread as the one that loads it.
    GmvPendingResource(GmvResourceLib* library, const GmvIndirectRef& key);
    ~GmvPendingResource() override;

    void Resolve(GmvResource* resource);
    void Fail(const char* errorText);

    State GetState() const { return State(state_); }
    const GmvIndirectRef& GetKey() const { return key_; }
    const char* GetErrorText() const { return errorText_.ToCStr(); }
    uint32_t GetLoaderThread() const { return loaderThread_; }
    GEvent& GetDoneEvent() { return done_; }
    // The resource once resolved (no reference added).
    GmvResource* PeekResource() const { return resource_; }

private:
    GmvResourceLib* library_;
    volatile int state_ = State_Pending;
    GmvResource* resource_ = nullptr;
    GmvIndirectRef key_;
    GString errorText_;
    GEvent done_;
    uint32_t loaderThread_;
};

// What a request for a resource gets back.
class GmvResourceTicket {
public:
    enum State {
        Ticket_Resource = 1,  // the resource, a reference held
        Ticket_Waiting = 2,   // a load under way elsewhere, a reference to it held
        Ticket_NewSlot = 3,   // this caller must load and then resolve or fail it
        Ticket_None = 4,      // nothing
    };

    GmvResourceTicket() = default;
    // Takes over a reference the caller holds on the resource or pending resource.
    GmvResourceTicket(State state, GRefCountImpl* object) : state_(state), object_(object) {}
    ~GmvResourceTicket();
    GmvResourceTicket(const GmvResourceTicket&) = delete;
    GmvResourceTicket& operator=(const GmvResourceTicket&) = delete;

    // Lets go of what the ticket held and takes over the caller's reference to `object`.
    void Set(State state, GRefCountImpl* object) {
        Drop();
        state_ = state;
        object_ = object;
    }
    State GetState() const { return state_; }
    GmvPendingResource* GetPending() const;
    // The resource with a reference for the caller, waiting for a pending one; null when
    // there is none, the load failed, or the calling thread is the one that loads it (its
    // wait could never end).
    GmvResource* GetResource();

private:
    void Drop();

    State state_ = Ticket_None;
    GRefCountImpl* object_ = nullptr;
};

// An entry of a library's table: a resource (flag 0, not counted) or a pending resource
// (flag 1).
struct GmvResLibEntry {
    uint32_t Flag = 0;
    GRefCountImpl* Object = nullptr;

    GmvIndirectRef KeyOf() const;
    static bool Matches(const GmvResLibEntry& entry, const GmvIndirectRef& key);
    static uint32_t Hash(const GmvResLibEntry& entry);
};
