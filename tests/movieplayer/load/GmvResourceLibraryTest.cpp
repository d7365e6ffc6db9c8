/*
 * Tests the resource library's key table. The first BindKey on a key gets a new slot to fill, and
 * later binds wait until that slot is resolved or failed. A failed or abandoned slot frees the
 * key. An entry leaves the table with the last release of its resource unless the library has
 * pinned it. Data, binding and image-file keys match, and hash alike, only when every part they
 * are made from matches. Keyed resources count their destruction through a shared counter, so the
 * tests can see when the table lets go.
 */
#include "movieplayer/load/GmvResourceLibrary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "LoadTestSupport.h"
#include "movieplayer/load/GmvBindStateSet.h"
#include "movieplayer/load/GmvBindingKey.h"
#include "movieplayer/load/GmvFileOpener.h"
#include "movieplayer/load/GmvImageFileKey.h"
#include "movieplayer/load/GmvImageMaker.h"
#include "movieplayer/load/GmvMovieDataKey.h"
#include "movieplayer/load/GmvResourceArray.h"
#include "movieplayer/load/GmvResourcePair.h"

namespace {

using loadtest::LoadTest;
using loadtest::Own;

// A resource filed under a key, which says when it goes.
class Keyed : public GmvResource {
public:
    // The key returned by KeyOf is the one the table files the resource under. destroyed may be
    // null, in which case nothing is counted.
    Keyed(const GmvIndirectRef& key, std::atomic<int>* destroyed) : key_(key), destroyed_(destroyed) {}
    ~Keyed() override {
        if (destroyed_) ++*destroyed_;
    }
    GmvIndirectRef KeyOf() const override { return key_; }

private:
    GmvIndirectRef key_;
    std::atomic<int>* destroyed_;
};

// Makes a data key with no opener or maker. The 7 fills the slot that a later test varies (100
// against 101) to get a different key.
GmvIndirectRef DataKey(const char* url) {
    GmvIndirectRef key;
    EXPECT_TRUE(MakeDataKey(&key, url, nullptr, 7, nullptr, nullptr));
    return key;
}

TEST_F(LoadTest, TwoThreadsAskingForOneKeyEndWithTheSameResource) {
    auto library = Own(new GmvResourceLibrary(true));
    GmvResourceTable* table = library->GetTable();
    const GmvIndirectRef key = DataKey("ui/main.swf");

    GmvResourceTicket first;
    // The first caller for an unbound key gets Ticket_NewSlot and must resolve or fail the pending
    // resource.
    ASSERT_EQ(table->BindKey(&first, key), GmvResourceTicket::Ticket_NewSlot);
    std::atomic<int> secondState{0};
    GmvResource* secondResult = nullptr;
    std::atomic<bool> asked{false};
    std::thread waiter([&] {
        GmvResourceTicket second;
        // A second bind on the same key while the slot is pending reports Ticket_Waiting.
        secondState = table->BindKey(&second, key);
        asked = true;
        secondResult = second.GetResource();  // waits for the first caller
    });
    while (!asked) std::this_thread::yield();
    // The main thread spins until the waiter has bound. Only then does it resolve, so the waiter
    // is sure to have found a pending slot.
    EXPECT_EQ(secondState, GmvResourceTicket::Ticket_Waiting);

    auto* loaded = new Keyed(key, nullptr);
    // Resolve wakes the blocked GetResource, so both tickets end with the same object.
    first.GetPending()->Resolve(loaded);
    waiter.join();
    EXPECT_EQ(secondResult, loaded);
    GmvResource* mine = first.GetResource();
    EXPECT_EQ(mine, loaded);
    EXPECT_EQ(loaded->GetLibrary(), table);
    // Three releases follow: one for each GetResource result and one for the reference from new.
    secondResult->Release();
    mine->Release();
    loaded->Release();
}

TEST_F(LoadTest, AFailedLoadIsReportedToTheWaiterAndTheNextRequestStartsAfresh) {
    auto library = Own(new GmvResourceLibrary(false));
    GmvResourceTable* table = library->GetTable();
    const GmvIndirectRef key = DataKey("broken.swf");
    GmvResourceTicket loader, waiter;
    ASSERT_EQ(table->BindKey(&loader, key), GmvResourceTicket::Ticket_NewSlot);
    ASSERT_EQ(table->BindKey(&waiter, key), GmvResourceTicket::Ticket_Waiting);
    // Holding the pending resource keeps its error text readable after the slot is gone.
    GCountedRef<GmvPendingResource> pending(waiter.GetPending());
    // Failing removes the entry, so the waiter gets null and the key can be bound afresh.
    loader.GetPending()->Fail("Failed to load SWF file \"broken.swf\"\n");
    EXPECT_EQ(waiter.GetResource(), nullptr);
    EXPECT_STREQ(pending->GetErrorText(), "Failed to load SWF file \"broken.swf\"\n");
    EXPECT_EQ(table->GetEntryCount(), 0u);
    GmvResourceTicket again;
    EXPECT_EQ(table->BindKey(&again, key), GmvResourceTicket::Ticket_NewSlot);

    // A load abandoned without a word (its ticket dropped) frees the key too.
    again.Set(GmvResourceTicket::Ticket_None, nullptr);
    // Setting the ticket to Ticket_None while the slot is unresolved also removes the entry.
    EXPECT_EQ(table->GetEntryCount(), 0u);
}

TEST_F(LoadTest, TheLastReleaseRemovesTheEntryAndPinsKeepAResourceWhileTheLibraryLives) {
    std::atomic<int> destroyed{0};
    auto library = Own(new GmvResourceLibrary(false));
    GmvResourceTable* table = library->GetTable();
    const GmvIndirectRef key = DataKey("a.swf");
    {
        GmvResourceTicket t;
        table->BindKey(&t, key);
        auto* r = new Keyed(key, &destroyed);
        t.GetPending()->Resolve(r);
        // After this release only the pending resource holds r. Leaving the scope drops the
        // ticket, which destroys r and removes its entry.
        r->Release();  // the pending resource holds it until the ticket goes
    }
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(table->GetEntryCount(), 0u);
    EXPECT_EQ(table->GetResource(key), nullptr);

    GmvResourceTicket t;
    ASSERT_EQ(table->BindKey(&t, key), GmvResourceTicket::Ticket_NewSlot);
    auto* r = new Keyed(key, &destroyed);
    t.GetPending()->Resolve(r);
    // Dropping the ticket leaves r with just the reference from new.
    t.Set(GmvResourceTicket::Ticket_None, nullptr);
    r->GetLibrary()->PinResource(r);
    r->GetLibrary()->PinResource(r);  // a second pin does nothing
    EXPECT_TRUE(library->IsPinned(r));
    // The pin keeps r alive through this release, so destroyed is still 1 and the key still finds
    // r.
    r->Release();
    EXPECT_EQ(destroyed, 1);
    GmvResource* again = table->GetResource(key);
    EXPECT_EQ(again, r);
    again->Release();
    EXPECT_EQ(table->GetEntryCount(), 1u);
    library.Clear();  // the pin goes with the library, and the resource with it
    EXPECT_EQ(destroyed, 2);
}

// Both libraries make a named image heap. The constructor flag shows in OptionBits: 0x1004 with
// true, 0x4 with false.
TEST_F(LoadTest, ResourceLibraryImageHeap) {
    auto safe = Own(new GmvResourceLibrary(true));
    ASSERT_TRUE(safe->GetTable()->GetImageHeap());
    EXPECT_STREQ(safe->GetTable()->GetImageHeap()->GetName(), "_ResourceLib_Images");
    EXPECT_EQ(safe->GetTable()->GetImageHeap()->GetDesc().OptionBits, 0x1004u);
    EXPECT_EQ(safe->GetTable()->GetImageHeap()->GetDesc().BlockAlign, 64u);
    auto plain = Own(new GmvResourceLibrary(false));
    EXPECT_EQ(plain->GetTable()->GetImageHeap()->GetDesc().OptionBits, 0x4u);
}

TEST_F(LoadTest, DataKeysAreTheSameForTheSameFileStates) {
    auto opener = Own(new GmvFileOpener);
    auto maker = Own(new GmvImageMaker);
    GmvIndirectRef a, b, c, d;
    // a and b are built from identical arguments. c differs only in the number and d only in the
    // case of the URL.
    MakeDataKey(&a, "ui/a.swf", opener.Get(), 100, maker.Get(), nullptr);
    MakeDataKey(&b, "ui/a.swf", opener.Get(), 100, maker.Get(), nullptr);
    MakeDataKey(&c, "ui/a.swf", opener.Get(), 101, maker.Get(), nullptr);
    MakeDataKey(&d, "ui/A.swf", opener.Get(), 100, maker.Get(), nullptr);
    EXPECT_TRUE(a.SameKey(b));
    EXPECT_EQ(a.Hash(), b.Hash());
    EXPECT_FALSE(a.SameKey(c));  // the file changed
    EXPECT_FALSE(a.SameKey(d));  // URLs compare with case
    // Data keys report kind 2 and carry their URL. Binding keys below report kind 1 and no URL.
    EXPECT_EQ(a.Kind(), 2u);
    EXPECT_STREQ(a.Url(), "ui/a.swf");

    auto definition = Own(new Keyed(a, nullptr));
    auto store = Own(new GmvStateStore);
    store->AssignState(0, opener.Get());
    auto states = Own(new GmvBindStateSet(store.Get()));
    // A copied state set yields a binding key equal to the original's.
    auto copy = Own(new GmvBindStateSet(*states));
    GmvIndirectRef k1, k2, k3;
    MakeBindingKey(&k1, definition.Get(), states.Get());
    MakeBindingKey(&k2, definition.Get(), copy.Get());
    // Type 0 files the maker under its own type, beside the opener. The changed store then holds
    // different states, and k3 differs.
    store->AssignState(0, maker.Get());
    auto changed = Own(new GmvBindStateSet(store.Get()));
    MakeBindingKey(&k3, definition.Get(), changed.Get());
    EXPECT_TRUE(k1.SameKey(k2));
    EXPECT_EQ(k1.Hash(), k2.Hash());
    EXPECT_FALSE(k1.SameKey(k3));
    // A binding key never matches the data key of its own definition.
    EXPECT_FALSE(k1.SameKey(a));
    EXPECT_EQ(k1.Kind(), 1u);
    EXPECT_EQ(k1.Url(), nullptr);
}

TEST_F(LoadTest, ImageFileKeysNameTheUrlStatesAndHeap) {
    auto a = Own(new GmvImageMaker);
    auto b = Own(new GmvFileOpener);
    GMemoryHeap* heap = Global()->CreateChildHeap("images", GMemoryHeap::HeapDesc());
    GmvURLLocation where;
    where.LocationKind = GmvURLLocation::Kind_ImageFile;
    where.Url = "img/icon.png";
    GmvIndirectRef k1, k2, k3;
    ASSERT_TRUE(GmvImageFileKey::Create(&k1, where, a.Get(), b.Get(), heap));
    ASSERT_TRUE(GmvImageFileKey::Create(&k2, where, a.Get(), b.Get(), heap));
    // The same location and states with no heap give a different key. The heap is part of the key.
    ASSERT_TRUE(GmvImageFileKey::Create(&k3, where, a.Get(), b.Get(), nullptr));
    EXPECT_TRUE(k1.SameKey(k2));
    EXPECT_EQ(k1.Hash(), k2.Hash());
    EXPECT_FALSE(k1.SameKey(k3));  // another heap
    EXPECT_EQ(k1.Kind(), 2u);
    EXPECT_STREQ(k1.Url(), "img/icon.png");

    // The library finds the same image for the same key.
    auto library = Own(new GmvResourceLibrary(false));
    // Resolving under k1 makes the image findable through the equal key k2 but not through k3.
    GmvResourceTicket t;
    library->GetTable()->BindKey(&t, k1);
    auto* image = new Keyed(k1, nullptr);
    t.GetPending()->Resolve(image);
    GmvResource* found = library->GetTable()->GetResource(k2);
    EXPECT_EQ(found, image);
    EXPECT_EQ(library->GetTable()->GetResource(k3), nullptr);
    found->Release();
    image->Release();
    t.Set(GmvResourceTicket::Ticket_None, nullptr);
    // The keys are emptied before the heap is released, because k1 and k2 name that heap.
    k1 = k2 = k3 = GmvIndirectRef();
    heap->Release();
}

TEST_F(LoadTest, ReleaseHelpersGoLastToFirst) {
    std::vector<int> order;
    class Noted : public GmvResource {
    public:
        Noted(std::vector<int>* order, int n) : order_(order), n_(n) {}
        ~Noted() override { order_->push_back(n_); }

    private:
        std::vector<int>* order_;
        int n_;
    };
    GmvResource* held[4] = {new Noted(&order, 0), nullptr, new Noted(&order, 2), new Noted(&order, 3)};
    // ReleaseAll walks from the last slot to the first and skips null slots, so destruction runs
    // 3, 2, 0.
    GmvResourceArray::ReleaseAll(held, 4);
    EXPECT_EQ(order, (std::vector<int>{3, 2, 0}));
    order.clear();
    GmvResourcePair pair{new Noted(&order, 1), new Noted(&order, 2)};
    // The pair releases First before Second and then clears First.
    pair.Release();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(pair.First, nullptr);
}

}  // namespace
