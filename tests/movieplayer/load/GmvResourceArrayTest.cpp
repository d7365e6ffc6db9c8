// The binding table: growth, reads beyond it, references, and lock-free reads once complete.
#include "movieplayer/load/GmvResourceArray.h"

#include <thread>

#include "movieplayer/load/LoadTestSupport.h"

namespace {

using namespace loadtest;

// Exists only to give the table something reference-counted to hold. The tests check its reference
// count to see what the table keeps.
class CountedResource : public GmvResource {
public:
    uint32_t GetResourceTypeCode() const override { return 0x101; }
};

using ResourceArray = LoadTest;

// SetAt grows the count to (index + 16) rounded down to a multiple of 16. Index 17 gives 33, which
// rounds to 32. Index 40 gives 56, which rounds to 48. Index 5 then needs no growth, so the count
// stays 48.
TEST_F(ResourceArray, GrowsToTheIndexPlusSixteenRoundedDownToSixteen) {
    GmvResourceArray table;
    auto r = Own(new CountedResource);
    const struct {
        uint32_t index;
        uint32_t count;
    } cases[] = {{0, 16}, {15, 16}, {16, 32}, {17, 32}, {40, 48}, {5, 48}};
    for (const auto& c : cases) {
        ASSERT_TRUE(table.SetAt(c.index, r.Get()));
        EXPECT_EQ(table.GetCount(), c.count) << c.index;
    }
}

TEST_F(ResourceArray, ReadingBeyondTheTableGivesAnEmptyEntryWithoutGrowth) {
    GmvResourceArray table;
    auto r = Own(new CountedResource);
    // Index 16 grows the table to 32. The third argument is stored as the entry's Extra.
    table.SetAt(16, r.Get(), 9);
    ASSERT_EQ(table.GetCount(), 32u);
    GmvResourceEntry e;
    table.GetAt(&e, 16);
    EXPECT_EQ(e.Resource.Get(), r.Get());
    EXPECT_EQ(e.Extra, 9u);
    // Index 100 lies past the count of 32, so GetAt overwrites the entry with an empty one rather
    // than growing the table.
    table.GetAt(&e, 100);
    EXPECT_FALSE(e.Resource);
    EXPECT_EQ(e.Extra, 0u);
    EXPECT_EQ(table.GetCount(), 32u);
}

TEST_F(ResourceArray, EntriesHoldAReferenceUntilReplacedOrCleared) {
    GmvResourceArray table;
    auto a = Own(new CountedResource);
    auto b = Own(new CountedResource);
    table.SetAt(3, a.Get());
    // The two references are the test's own and the table's.
    EXPECT_EQ(a->GetRefCount(), 2);
    table.SetAt(20, b.Get());  // growth keeps the earlier entry and its reference
    EXPECT_EQ(a->GetRefCount(), 2);
    table.SetAt(3, b.Get());
    EXPECT_EQ(a->GetRefCount(), 1);
    // b is held by the test and by entries 20 and 3.
    EXPECT_EQ(b->GetRefCount(), 3);
    table.Clear();
    EXPECT_EQ(b->GetRefCount(), 1);
    EXPECT_EQ(table.GetCount(), 0u);
}

TEST_F(ResourceArray, ASecondThreadReadsTheCompleteTableWithoutTheLock) {
    GmvResourceArray table;
    auto r = Own(new CountedResource);
    // Odd indices get r and even ones get null, with Extra equal to the index. That gives 20
    // present entries and Extra summing to 0+…+39 = 780, which the checks below expect. Indices 40
    // to 47 exist (count 48) but stay empty.
    for (uint32_t i = 0; i < 40; ++i) table.SetAt(i, i % 2 ? r.Get() : nullptr, i);
    // The table is marked complete before the reader starts. Only after that does the reader use
    // GetAtFast.
    table.SetComplete();
    uint32_t extras = 0, present = 0;
    std::thread reader([&] {
        for (uint32_t i = 0; i < 48; ++i) {
            GmvResourceEntry e;
            table.GetAtFast(&e, i);
            extras += e.Extra;
            present += e.Resource ? 1 : 0;
        }
    });
    reader.join();
    EXPECT_EQ(extras, 40u * 39u / 2u);
    EXPECT_EQ(present, 20u);
    EXPECT_EQ(r->GetRefCount(), 21);
}

}  // namespace
