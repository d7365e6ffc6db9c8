/*
 * Tests the resource library protocol through TestLibrary, a hash table of GmvResLibEntry records
 * keyed by GmvIndirectRef under a critical section. Bind returns a loaded resource, Waiting for a
 * load in progress (Flag 1), or a new GmvPendingResource slot for the caller to load. Resolve
 * swaps the pending entry for the resource and attaches the library, which the resource then tells
 * before it is destroyed. Fail and abandonment only drop the entry, so a later request starts
 * again. NumberKeys counts key references so the tests can see every copy released.
 */
#include "movieplayer/kernel/GmvResource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "KernelTestSupport.h"
#include "movieplayer/kernel/GmvHashStorage.h"
#include "platform/time/Clock.h"

namespace {

using kerneltest::KernelTest;

// Keys that are small numbers, counting their references (from any thread, as a loader's
// keys are).
class NumberKeys : public GmvKeyInterface {
public:
    // Atomic because keys are copied and released on waiter threads too.
    void AddRef(uintptr_t) const override { ++refs; }
    void Release(uintptr_t) const override { --refs; }
    // Multiplicative hash of the number, so nearby ids spread over the table.
    uint32_t HashOf(uintptr_t data) const override { return uint32_t(data * 2654435761u); }
    bool SameKey(uintptr_t data, const GmvIndirectRef& other) const override {
        // Both the interface and the data must match, so a key from another interface or an empty
        // key never matches.
        return other.GetKeyInterface() == this && other.GetKeyData() == data;
    }
    mutable std::atomic<int> refs{0};
};

class Picture : public GmvResource {
public:
    // Keeps its own copy of the key, one reference counted in NumberKeys, and logs when destroyed
    // so tests can check order.
    Picture(const NumberKeys* keys, uintptr_t id, std::vector<std::string>* log) : key_(keys, id), log_(log) {}
    ~Picture() override { log_->push_back("destroyed"); }
    GmvIndirectRef KeyOf() const override { return key_; }

private:
    GmvIndirectRef key_;
    std::vector<std::string>* log_;
};

// Entries and lookup keys must hash alike, or Find would search the wrong chain.
struct EntryHash {
    uint32_t operator()(const GmvResLibEntry& e) const { return GmvResLibEntry::Hash(e); }
    uint32_t operator()(const GmvIndirectRef& k) const { return k.Hash(); }
};
struct EntryMatch {
    bool operator()(const GmvResLibEntry& e, const GmvIndirectRef& k) const { return GmvResLibEntry::Matches(e, k); }
};

// A small library: a table of entries under a lock, as a loader's would be.
class TestLibrary : public GmvResourceLib {
public:
    explicit TestLibrary(std::vector<std::string>* log) : log_(log) {}
    ~TestLibrary() override = default;

    // Asks for a key: the resource, a load under way, or a new slot to load.
    GmvResourceTicket::State Bind(const GmvIndirectRef& key, GmvResourceTicket* out) {
        // Lookup and insert happen under one lock, so two callers for one key cannot both get a
        // new slot.
        LockEntries();
        GmvResourceTicket::State state = GmvResourceTicket::Ticket_None;
        GRefCountImpl* object = nullptr;
        // A nonzero Flag marks an entry still holding a pending load.
        if (GmvResLibEntry* e = entries_.Find(key)) {
            object = e->Object;
            // The reference is taken before unlocking, so the object cannot go away between the
            // lookup and out->Set.
            object->AddRef();
            state = e->Flag ? GmvResourceTicket::Ticket_Waiting : GmvResourceTicket::Ticket_Resource;
        } else if (auto* pending = new GmvPendingResource(this, key)) {
            // Flag 1 marks the entry pending until PendingResolved replaces it.
            entries_.Add(GmvResLibEntry{1, pending});
            object = pending;
            state = GmvResourceTicket::Ticket_NewSlot;
        }
        UnlockEntries();
        out->Set(state, object);
        return state;
    }
    size_t Entries() const { return entries_.Size(); }

    void RemoveResource(GmvResource* r) override {
        // Logged first: the test expects "library" before "destroyed".
        log_->push_back("library");
        LockEntries();
        entries_.Remove(r->KeyOf());
        UnlockEntries();
    }
    void LockEntries() override { lock_.Enter(); }
    void UnlockEntries() override { lock_.Leave(); }
    void PendingResolved(GmvPendingResource* p, GmvResource* r) override {
        // The pending entry is swapped for a resource entry with Flag 0, so later Binds return
        // Ticket_Resource. SetLibrary lets the resource call RemoveResource when released.
        entries_.Remove(p->GetKey());
        entries_.Add(GmvResLibEntry{0, r});
        r->SetLibrary(this);
    }
    void PendingFailed(GmvPendingResource* p) override { entries_.Remove(p->GetKey()); }
    void PendingAbandoned(GmvPendingResource* p) override { entries_.Remove(p->GetKey()); }

private:
    GmvHashStorage<GmvResLibEntry, EntryHash, EntryMatch> entries_;
    plat::CriticalSection lock_;
    std::vector<std::string>* log_;
};

// Copy adds a reference and assignment drops the old key's: a and b on 5 make 2, then b on 6 plus
// c make 3. All are released at scope end.
TEST_F(KernelTest, KeysCountTheirData) {
    NumberKeys keys;
    {
        GmvIndirectRef a(&keys, 5);
        GmvIndirectRef b = a;
        EXPECT_EQ(keys.refs.load(), 2);
        GmvIndirectRef c(&keys, 6);
        b = c;
        EXPECT_EQ(keys.refs.load(), 3);
        EXPECT_TRUE(b.SameKey(c));
        EXPECT_FALSE(a.SameKey(c));
        EXPECT_FALSE(GmvIndirectRef().SameKey(a)) << "an empty key matches nothing";
    }
    EXPECT_EQ(keys.refs.load(), 0);
}

// Once the ticket is cleared, the library entry holds no reference. The last Release calls
// RemoveResource and then the destructor, emptying the table.
TEST_F(KernelTest, ALibraryHeldResourceTellsItsLibraryBeforeItGoes) {
    std::vector<std::string> log;
    NumberKeys keys;
    auto* lib = new TestLibrary(&log);
    GmvIndirectRef key(&keys, 1);
    GmvResourceTicket held;
    auto* ticket = &held;
    ASSERT_EQ(lib->Bind(key, ticket), GmvResourceTicket::Ticket_NewSlot);
    auto* picture = new Picture(&keys, 1, &log);
    ticket->GetPending()->Resolve(picture);
    picture->Release();  // the loader's own reference; the pending resource keeps one
    GmvResource* got = ticket->GetResource();
    EXPECT_EQ(got, picture);
    ticket->Set(GmvResourceTicket::Ticket_None, nullptr);
    EXPECT_EQ(lib->Entries(), 1u);
    got->Release();
    EXPECT_EQ(log, (std::vector<std::string>{"library", "destroyed"}));
    EXPECT_EQ(lib->Entries(), 0u);
    lib->Release();
    // The pictures' key copies are gone, leaving only the local `key`.
    EXPECT_EQ(keys.refs.load(), 1);  // `key` itself
}

TEST_F(KernelTest, AFailedLoadYieldsNothingAndLetsGoOfItsPendingResource) {
    std::vector<std::string> log;
    NumberKeys keys;
    auto* lib = new TestLibrary(&log);
    GmvIndirectRef key(&keys, 2);
    GmvResourceTicket loaderTicket;
    auto* loader = &loaderTicket;
    ASSERT_EQ(lib->Bind(key, loader), GmvResourceTicket::Ticket_NewSlot);
    GmvPendingResource* pending = loader->GetPending();
    std::atomic<int> waiterState{0};
    std::atomic<bool> bound{false};
    // The waiter binds while the load is pending, and the failure must wake it with no resource
    // and state None.
    std::thread waiter([&] {
        GmvResourceTicket waiting;
        auto* t = &waiting;
        EXPECT_EQ(lib->Bind(key, t), GmvResourceTicket::Ticket_Waiting);
        bound = true;
        EXPECT_EQ(t->GetResource(), nullptr);
        waiterState = t->GetState();
        t->Set(GmvResourceTicket::Ticket_None, nullptr);
    });
    while (!bound) plat::YieldThread();
    // The extra reference keeps the pending resource alive after failure so its error text and
    // state can be read.
    pending->AddRef();
    pending->Fail("no such file");
    waiter.join();
    EXPECT_EQ(waiterState, GmvResourceTicket::Ticket_None);
    EXPECT_STREQ(pending->GetErrorText(), "no such file");
    EXPECT_EQ(pending->GetState(), GmvPendingResource::State_Failed);
    EXPECT_EQ(pending->GetRefCount(), 2) << "the loader's ticket and ours; the waiter let go";
    pending->Release();
    loader->Set(GmvResourceTicket::Ticket_None, nullptr);
    EXPECT_EQ(lib->Entries(), 0u) << "the next request starts afresh";
    lib->Release();
}

TEST_F(KernelTest, TheLoaderWaitingForItsOwnLoadFailsAtOnce) {
    std::vector<std::string> log;
    NumberKeys keys;
    auto* lib = new TestLibrary(&log);
    GmvIndirectRef key(&keys, 3);
    GmvResourceTicket firstTicket, secondTicket;
    auto* first = &firstTicket;
    auto* second = &secondTicket;
    ASSERT_EQ(lib->Bind(key, first), GmvResourceTicket::Ticket_NewSlot);
    // The same thread holds the loading ticket, so waiting would never end. GetResource returns
    // null at once instead.
    ASSERT_EQ(lib->Bind(key, second), GmvResourceTicket::Ticket_Waiting);
    EXPECT_EQ(second->GetResource(), nullptr) << "it would wait for itself";
    EXPECT_EQ(second->GetState(), GmvResourceTicket::Ticket_None);
    EXPECT_EQ(first->GetResource(), nullptr);
    second->Set(GmvResourceTicket::Ticket_None, nullptr);
    // Clearing the only ticket of a never-resolved slot removes its entry.
    first->Set(GmvResourceTicket::Ticket_None, nullptr);  // never resolved: the entry goes
    EXPECT_EQ(lib->Entries(), 0u);
    lib->Release();
}

TEST_F(KernelTest, TwoThreadsAskingForOneKeyShareOneResource) {
    std::vector<std::string> log;
    NumberKeys keys;
    auto* lib = new TestLibrary(&log);
    GmvIndirectRef key(&keys, 4);
    GmvResourceTicket loaderTicket;
    auto* loader = &loaderTicket;
    ASSERT_EQ(lib->Bind(key, loader), GmvResourceTicket::Ticket_NewSlot);
    GmvResource* seen = nullptr;
    // The waiter may bind before or after Resolve. Either way it ends with the picture and state
    // Ticket_Resource.
    std::thread waiter([&] {
        GmvResourceTicket waiting;
        auto* t = &waiting;
        lib->Bind(key, t);
        seen = t->GetResource();
        EXPECT_EQ(t->GetState(), GmvResourceTicket::Ticket_Resource);
        t->Set(GmvResourceTicket::Ticket_None, nullptr);
    });
    auto* picture = new Picture(&keys, 4, &log);
    loader->GetPending()->Resolve(picture);
    waiter.join();
    EXPECT_EQ(seen, picture);
    seen->Release();
    loader->Set(GmvResourceTicket::Ticket_None, nullptr);
    picture->Release();
    // Once the test releases the picture and the tickets are cleared, the picture is destroyed
    // last.
    EXPECT_EQ(log.back(), "destroyed");
    lib->Release();
}

}  // namespace
