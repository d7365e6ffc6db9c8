/*
 * Exercises the game-data store and its registry. Constructing an SfBaseCtrl makes it the
 * registry's current store, and destroying it (directly or through DestroyCurrent) clears that
 * again. Rows added through the store land in a hash map per table and in a class handle shared by
 * the whole group. The static lookups FindRow, FindRowByProto and GetBaseData answer from
 * whichever store is current, so each test builds its store before looking anything up and lets it
 * die at the end of its scope. A hash-map walk starts at kBeforeStart, visits the buckets in order
 * with the newest key first, and stops at kEnd.
 */
#include "common/gamedata/SfBaseCtrl.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/gamedata/GbdTestTypes.h"
#include "common/gamedata/SfBDLink.h"

namespace {

using namespace gbdtest;

// Collects the keys in the map's own walk order; when end is given, it receives the position left
// after the last Next, so a caller can check where an exhausted walk stops.
std::vector<uint16_t> WalkKeys(const SfBDHashMap<SfBDRow*>& map, SfBDHashMap<SfBDRow*>::Position* end = nullptr) {
    std::vector<uint16_t> keys;
    auto pos = SfBDHashMap<SfBDRow*>::kBeforeStart;
    uint16_t key;
    SfBDRow* row;
    while (map.Next(pos, key, row)) keys.push_back(key);
    if (end) *end = pos;
    return keys;
}

TEST(SfBaseCtrl, FindRowSearchesTheWholeGroup) {
    SfBaseCtrl store(true);
    SfBDRow* item = AddRow(k060b, 5);
    AddRow(k1200, 5);
    ASSERT_NE(item, nullptr);
    // The second argument names a group: any table id 0x06xx reaches rows of table 0x060b, while
    // 0x0700 is another group.
    EXPECT_EQ(SfBaseCtrl::FindRow(5, 0x0600), item);
    EXPECT_EQ(SfBaseCtrl::FindRow(5, 0x06FF), item);
    EXPECT_EQ(SfBaseCtrl::FindRow(5, 0x060b), item);
    EXPECT_EQ(SfBaseCtrl::FindRow(5, 0x0700), nullptr);
    EXPECT_EQ(SfBaseCtrl::FindRow(6, 0x0600), nullptr);
    EXPECT_EQ(SfBaseCtrl::FindRowByProto(0x06000005), item);
    EXPECT_EQ(GetBaseData(0x060b0005), item);
    EXPECT_EQ(GetBaseData(0x060c0005), nullptr);
    EXPECT_EQ(GetBaseData(0x06000005), nullptr) << "the proto lookup wants the exact table";
    // The proto id packs the table id into the high 16 bits and the key into the low 16: 0x060b <<
    // 16 | 5 = 0x060b0005.
    EXPECT_EQ(item->ProtoId(), 0x060b0005u);
}

TEST(SfBaseCtrl, RegistryFindLeavesTheOutputAloneOnAMiss) {
    // Never dereferenced, only compared, to prove that a failed Find leaves the output untouched.
    SfBDHandle* sentinel = reinterpret_cast<SfBDHandle*>(uintptr_t(0x1234));
    SfBDHandle* out = sentinel;
    EXPECT_EQ(SfBDRegistry::Find(0x0600, &out), 0) << "no store";
    SfBaseCtrl store(false);
    EXPECT_EQ(SfBDRegistry::Current(), &store);
    EXPECT_EQ(SfBaseCtrl::FindRow(1, 0x0100), nullptr) << "a store without tables";
    AddRow(k060b, 1);
    EXPECT_EQ(SfBDRegistry::Find(0x0600, &out), 0) << "an abstract class has no table";
    EXPECT_EQ(out, sentinel);
    EXPECT_EQ(SfBDRegistry::Find(0x060b, &out), 1);
    EXPECT_NE(out, sentinel);
    // A store built with false keeps no link list.
    EXPECT_FALSE(store.HasLinkList());
}

TEST(SfBaseCtrl, LookupsWithoutAStoreFindNothing) {
    ASSERT_EQ(SfBDRegistry::Current(), nullptr);
    EXPECT_EQ(SfBaseCtrl::FindRow(1, 0x0100), nullptr);
    EXPECT_EQ(GetBaseData(0x01000001), nullptr);
    EXPECT_EQ(SfBaseCtrl::ClassHandle(0x0600), nullptr);
    EXPECT_EQ(SfBaseCtrl::TablePointer(0x0100), nullptr);
    SfBDRow* row = SfBDRecord::Create(k1200);
    // With no current store, AddRow returns 0 and the row stays the caller's to delete.
    EXPECT_EQ(SfBaseCtrl::AddRow(row), 0);
    delete row;
    SfBaseCtrl::DestroyCurrent();  // nothing to destroy
}

TEST(SfBDHandle, BucketsAndWalkOrder) {
    SfBDHandle handle;
    std::vector<SfBDRow*> rows;
    // Starts at a value that is neither kBeforeStart nor kEnd, so the check below proves WalkKeys
    // wrote it.
    SfBDHashMap<SfBDRow*>::Position end = 1;
    EXPECT_TRUE(WalkKeys(handle, &end).empty());
    EXPECT_EQ(end, SfBDHashMap<SfBDRow*>::kEnd);
    auto* row = reinterpret_cast<SfBDRow*>(uintptr_t(8));
    // Key 128 goes in before keys 0 to 15 of its bucket, so the newest-first walk reaches it last
    // in bucket 0.
    EXPECT_TRUE(handle.Insert(128, row));
    for (uint16_t k = 0; k < 32; ++k) EXPECT_TRUE(handle.Insert(k, row));
    // Keys 0 to 15 and 128 share bucket 0, keys 16 to 31 fill bucket 1; newest first.
    std::vector<uint16_t> expected;
    for (int k = 15; k >= 0; --k) expected.push_back(uint16_t(k));
    expected.push_back(128);
    for (int k = 31; k >= 16; --k) expected.push_back(uint16_t(k));
    EXPECT_EQ(WalkKeys(handle), expected);
    EXPECT_EQ(SfBDHandle::BucketOf(128, handle.BucketCount()), 0u);
    EXPECT_EQ(SfBDHandle::BucketOf(16, handle.BucketCount()), 1u);
    auto* other = reinterpret_cast<SfBDRow*>(uintptr_t(16));
    EXPECT_TRUE(handle.Insert(7777, other));
    // A duplicate key is refused and the first value stays, as FindRow shows.
    EXPECT_FALSE(handle.Insert(7777, row));
    EXPECT_EQ(handle.FindRow(7777), other);
}

TEST(SfBaseCtrl, WithSeveralTablesHoldingAKeyTheWalkOrderDecides) {
    SfBaseCtrl store(true);
    // Registered directly, so both tables of group 0x05 hold key 7. 0x0502 and 0x0503 share
    // a bucket of the table map, so the table made later is met first.
    auto make = [](const SfBDClass& cls) {
        SfBDRow* row = SfBDRecord::Create(cls);
        const std::vector<uint8_t> data = GbdPackedRow(cls, 7);
        row->Import(data);
        row->InitTableId();
        // AddRow skips the loader's merge, so each table keeps its own row for key 7.
        EXPECT_EQ(SfBaseCtrl::AddRow(row), 1);
        return row;
    };
    make(k0502);
    SfBDRow* later = make(k0503);
    EXPECT_EQ(SfBaseCtrl::FindRow(7, 0x0500), later);
    auto pos = SfBDHashMap<SfBDHandle*>::kBeforeStart;
    uint16_t tableId = 0;
    SfBDHandle* handle = nullptr;
    ASSERT_TRUE(SfBDRegistry::NextTable(store.Tables(), pos, tableId, handle));
    EXPECT_EQ(tableId, 0x0503);
    ASSERT_TRUE(SfBDRegistry::NextTable(store.Tables(), pos, tableId, handle));
    EXPECT_EQ(tableId, 0x0502);
    EXPECT_FALSE(SfBDRegistry::NextTable(store.Tables(), pos, tableId, handle));
    // An exhausted table walk leaves the position at 0.
    EXPECT_EQ(pos, 0u);
}

// Counts its own deletions.
class CountedRow : public SfBDRecord {
public:
    using SfBDRecord::SfBDRecord;
    ~CountedRow() override { ++deleted; }
    static inline int deleted = 0;
};

TEST(SfBaseCtrl, DestroyingTheStoreDeletesEveryRowOnceWithoutLinkErrors) {
    CapturedLog log;
    CountedRow::deleted = 0;
    auto* store = new SfBaseCtrl(true);
    for (uint16_t k = 0; k < 300; ++k) ASSERT_NE(AddRow<CountedRow>(k9500, k), nullptr);
    for (uint16_t k = 0; k < 40; ++k) ASSERT_NE(AddRow<CountedRow>(k060b, k), nullptr);
    // Every row of these two classes adds three links to the store's list: 300 * 3 + 40 * 3 =
    // 1020.
    EXPECT_EQ(store->LinkListSize(), 300u * 3 + 40u * 3);
    SfBaseCtrl::DestroyCurrent();
    // All 340 rows are deleted, and none of them twice.
    EXPECT_EQ(CountedRow::deleted, 340);
    EXPECT_EQ(SfBDRegistry::Current(), nullptr);
    EXPECT_FALSE(log.Has("cannot find link"));
}

TEST(SfBaseCtrl, ForgettingAnUnknownLinkIsLogged) {
    CapturedLog log;
    // No store exists yet, so this list is never recorded; deleting it once a store exists logs a
    // failed lookup.
    SfBDLinkList* early = new SfBDLinkList(0x0100);  // made while no store records links
    {
        SfBaseCtrl store(true);
        delete early;
        EXPECT_TRUE(log.Has("[ERROR][SfBDHandle::DelLinkData] cannot find link"));
        EXPECT_EQ(store.LinkListSize(), 0u);
    }
}

TEST(SfBaseCtrl, ANullPathGivesAnEmptyStoreWithItsLinkList) {
    // A null path still yields a store, which becomes current and gets a link list.
    SfBaseCtrl* store = SfBaseCtrl::LoadFile(nullptr);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(SfBDRegistry::Current(), store);
    EXPECT_TRUE(store->HasLinkList());
    EXPECT_EQ(store->Tables().Count(), 0u);
    delete store;
    EXPECT_EQ(SfBDRegistry::Current(), nullptr);
}

}  // namespace
