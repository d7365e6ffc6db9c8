/*
 * Checks the arena allocator, the fixed-size pools carved from it, and the pooled linked lists
 * built on those pools. Each fixture starts from a reset configuration and a 64-byte-aligned
 * backing block, and frkArenaInit is called before any allocation. TearDown clears the current
 * arena so the next test starts without one. The arena checks read block words straight from
 * memory: a size word per block, with the top bit set while in use, and an end marker word.
 */
#include "engine/particles/FrkArena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/particles/FrkConfig.h"
#include "engine/particles/FrkPool.h"
#include "engine/particles/frkLL.h"

namespace {

// Reads through memcpy, so header words at odd offsets such as b + 39 are read without an
// unaligned access.
uint32_t Word(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

class ArenaTest : public ::testing::Test {
protected:
    void SetUp() override { frkResetConfig(); }
    void TearDown() override {
        frkArenaSetCurrent(nullptr);
        frkResetConfig();
    }
    // Backing store aligned like the host's allocation.
    uint8_t* Block(size_t n) {
        store_.assign(n + 64, 0);
        // Skips ahead to the next 64-byte boundary. The extra 64 bytes keep n usable bytes after
        // it; for example, data at an address ending in 40 is skipped by 24. assign may move the
        // vector, so a block from an earlier call must not be used after a new one is made.
        return store_.data() + (64 - reinterpret_cast<uintptr_t>(store_.data()) % 64) % 64;
    }
    std::vector<uint8_t> store_;
};

TEST_F(ArenaTest, SplitsAFreshArenaAsTheFiguresSay) {
    uint8_t* b = Block(1000);
    ASSERT_EQ(frkArenaInit(b, 1000), 0);
    // A 1000-byte arena is a 4-byte header, a 992-byte free body, and the end marker word at
    // offset 996.
    EXPECT_EQ(Word(b), 992u);
    EXPECT_EQ(Word(b + 996), 0x40000000u);
    uint8_t* p = static_cast<uint8_t*>(frkArenaAlloc(10, nullptr));
    ASSERT_NE(p, nullptr);
    // At alignment 1 a 10-byte request takes 35 bytes. What is left after a new 4-byte header is
    // 992 − 35 − 4 = 953, starting at offset 4 + 35 = 39.
    EXPECT_EQ(Word(b), 0x80000000u | 35u) << "10 + 25 bytes, in use";
    EXPECT_EQ(Word(b + 39), 953u) << "992 - 35 - 4";
    EXPECT_EQ(p, b + 4 + 16) << "record right behind the header at alignment 1";
    EXPECT_EQ(frkArenaLargestFree(), 953);
    EXPECT_EQ(frkArenaTotalFree(), 953);
    frkArenaFree(p);
    // Free marks the body free without merging, so the total is 35 + 953 while the largest block
    // is still 953.
    EXPECT_EQ(frkArenaTotalFree(), 35 + 953) << "a free leaves the two blocks apart";
    frkArenaCompact();
    // Compaction joins the 35, the 4-byte header between the blocks, and the 953 back into 992.
    EXPECT_EQ(frkArenaLargestFree(), 992);
}

TEST_F(ArenaTest, TakesAnExactFitWholeAndPassesOverANearFit) {
    // At alignment 1 a request of n bytes needs a body of n + 25.
    struct Case {
        int32_t body;
        bool taken;
        int32_t freeAfter;
    };
    const Case cases[] = {
        {100 + 25, true, 0},        // exact fit: the whole block, nothing split off
        {100 + 25 + 16, false, 0},  // up to 16 bytes too large: skipped
        {100 + 25 + 17, true, 13},  // larger: split, 17 - 4 bytes stay free
    };
    for (const auto& c : cases) {
        // Eight bytes are added for the leading header and the end marker, so the one free block
        // is exactly c.body. In the split case, 142 − 125 = 17, minus a new 4-byte header, leaves
        // 13.
        uint8_t* b = Block(size_t(c.body) + 8);
        ASSERT_EQ(frkArenaInit(b, c.body + 8), 0);
        void* p = frkArenaAlloc(100, nullptr);
        EXPECT_EQ(p != nullptr, c.taken) << c.body;
        // A refused request leaves the whole body free.
        EXPECT_EQ(frkArenaTotalFree(), c.taken ? c.freeAfter : c.body) << c.body;
    }
}

TEST_F(ArenaTest, AlignsRecordsAndKeepsGuardWords) {
    // With alignment 32 each record, 16 bytes before the caller's area, starts on a 32-byte
    // boundary. The area is rounded up, so requests of 10 to 31 bytes take 32 and 38 takes 64.
    frkSetAlignment(32);
    uint8_t* b = Block(4096);
    ASSERT_EQ(frkArenaInit(b, 4096), 0);
    for (int i = 0; i < 5; ++i) {
        uint8_t* p = static_cast<uint8_t*>(frkArenaAlloc(10 + i * 7, nullptr));
        ASSERT_NE(p, nullptr);
        uint8_t* q = p - 16;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % 32, 0u);
        // The record holds the rounded size, then the area's and the record's offsets from the
        // arena start. The two guard words after the area repeat those offsets in the other order.
        const uint32_t e = Word(q);
        EXPECT_EQ(e, uint32_t(10 + i * 7 + 31) / 32 * 32);
        EXPECT_EQ(Word(q + 4), uint32_t(p - b));
        EXPECT_EQ(Word(q + 8), uint32_t(q - b));
        EXPECT_EQ(Word(p + e), uint32_t(q - b));
        EXPECT_EQ(Word(p + e + 4), uint32_t(p - b));
    }
}

TEST_F(ArenaTest, CompactionMergesRunsOfFreeBlocks) {
    uint8_t* b = Block(1000);
    ASSERT_EQ(frkArenaInit(b, 1000), 0);
    // Bodies of 35, 45 and 55 bytes (request + 25) are taken in order, leaving the tail as the
    // largest free block.
    void* a = frkArenaAlloc(10, nullptr);
    void* c = frkArenaAlloc(20, nullptr);
    void* d = frkArenaAlloc(30, nullptr);
    ASSERT_TRUE(a && c && d);
    const int32_t tail = frkArenaLargestFree();
    frkArenaFree(a);
    frkArenaFree(c);
    // Freeing a and c leaves two adjacent free blocks of 35 and 45, neither larger than the tail.
    EXPECT_EQ(frkArenaLargestFree(), tail);
    frkArenaCompact();
    EXPECT_EQ(frkArenaLargestFree(), tail) << "the tail is still the largest";
    // Compaction makes them one block of 35 + 4 + 45 = 84.
    EXPECT_EQ(frkArenaTotalFree(), 35 + 45 + 4 + tail) << "one header swallowed";
    frkArenaFree(d);
    frkArenaCompact();
    // With d freed as well, every block merges back into the original 992.
    EXPECT_EQ(frkArenaLargestFree(), 992);
}

TEST_F(ArenaTest, ABlockWithADamagedTrailerStaysInUse) {
    uint8_t* b = Block(1000);
    ASSERT_EQ(frkArenaInit(b, 1000), 0);
    uint8_t* p = static_cast<uint8_t*>(frkArenaAlloc(10, nullptr));
    const int32_t before = frkArenaLargestFree();
    // The block is then refused by free: a debug build dies with "damaged", and a release build
    // leaves it in use, so neither free total grows.
    p[10] ^= 0xFF;  // one byte past the caller's area
#if FRK_DEBUG
    EXPECT_DEATH(frkArenaFree(p), "damaged");
#else
    frkArenaFree(p);
    frkArenaCompact();
    EXPECT_EQ(frkArenaLargestFree(), before);
    EXPECT_EQ(frkArenaTotalFree(), before);
#endif
}

TEST_F(ArenaTest, RefusesArenasItCannotDescribe) {
    uint8_t* b = Block(64);
    EXPECT_EQ(frkArenaInit(b, int64_t(1) << 30), -1) << "bit 30 would mark the end";
    // Four bytes cannot hold the header and the end marker. Eight, with an empty body, is
    // accepted.
    EXPECT_EQ(frkArenaInit(b, 4), -1) << "no room for the end marker";
    EXPECT_EQ(frkArenaInit(nullptr, 64), -1);
    EXPECT_EQ(frkArenaInit(b, 8), 0);
    // Requests of zero or negative size return null.
    EXPECT_EQ(frkArenaAlloc(0, nullptr), nullptr);
    EXPECT_EQ(frkArenaAlloc(-1, nullptr), nullptr);
}

TEST_F(ArenaTest, PoolsHandOutTheLastFreedFirst) {
    uint8_t* b = Block(8192);
    ASSERT_EQ(frkArenaInit(b, 8192), 0);
    const int32_t freeBefore = frkArenaTotalFree();
    FrkPool* pool = nullptr;
    ASSERT_EQ(frkPoolCreate(&pool, "three", 3, 24), 0);
    void* e[3];
    // Three elements of 24 bytes; a fourth allocation returns null.
    for (auto& p : e) ASSERT_NE(p = frkPoolAlloc(pool), nullptr);
    EXPECT_EQ(frkPoolAlloc(pool), nullptr);
    EXPECT_EQ(frkPoolInUse(pool), 3);
    frkPoolFree(e[1]);
    // The repeated free is ignored, so the in-use count drops by one only, and the freed element
    // is the next one handed out.
    frkPoolFree(e[1]);  // a second free changes nothing
    EXPECT_EQ(frkPoolInUse(pool), 2);
    EXPECT_EQ(frkPoolAlloc(pool), e[1]);

    frkPoolFree(e[0]);
    frkPoolFree(e[2]);
    void* many[8];
    // Free elements come back last-in first-out: e[2], freed last, comes first, then e[0].
    EXPECT_EQ(frkPoolAllocMany(many, pool, 8), 2) << "only what is free";
    EXPECT_EQ(many[0], e[2]);
    EXPECT_EQ(many[1], e[0]);
    EXPECT_EQ(frkPoolAllocMany(many, pool, 8), 0);
    // A negative count or a null pool returns 0.
    EXPECT_EQ(frkPoolAllocMany(many, pool, -1), 0);
    EXPECT_EQ(frkPoolAllocMany(many, nullptr, 1), 0);
    frkPoolDestroy(&pool);
    EXPECT_EQ(pool, nullptr);
    // Destroy returns the pool's body to the arena, but the 4-byte header made by its split stays
    // until compaction merges it back.
    EXPECT_EQ(frkArenaTotalFree(), freeBefore - 4) << "the body is back, the split's header stays";
    frkArenaCompact();
    EXPECT_EQ(frkArenaTotalFree(), freeBefore);
}

TEST_F(ArenaTest, PoolSizeFollowsTheRecordSizes) {
    const int32_t node = int32_t(sizeof(FrkPoolNode));
    const int32_t elem = int32_t(sizeof(FrkPoolElement));
    // An empty pool still takes two node records.
    EXPECT_EQ(frkPoolSize(0, 10), 2 * node);
    // Three elements, each of 24 bytes plus an element record, are rounded up to a multiple of
    // 128, and five node records are added.
    EXPECT_EQ(frkPoolSize(3, 24), (3 * (24 + elem) + 127) / 128 * 128 + 5 * node);
    // A negative count gives -1.
    EXPECT_EQ(frkPoolSize(-1, 10), -1);
}

class ListTest : public ArenaTest {
protected:
    void SetUp() override {
        ArenaTest::SetUp();
        // A 1 MiB arena, with list pools for 16 headers and 64 nodes.
        ASSERT_EQ(frkArenaInit(Block(1 << 20), 1 << 20), 0);
        ASSERT_EQ(frkLLCreatePools(16, 64), 0);
        // Saved cursors are popped until the call fails, and the compare callback is cleared, so
        // each test starts with an empty cursor stack and name matching by default.
        while (frkLLPopCursor(&scratch_) == 0) {
        }
        frkLLSetCompare(nullptr);
    }
    void TearDown() override {
        frkLLDestroyPools();
        ArenaTest::TearDown();
    }
    static std::vector<int> Priorities(frkLL* l) {
        std::vector<int> v;
        // Walks from head to tail through the links and collects each node's priority.
        for (FrkLink* n = l->head; n; n = n->next) v.push_back(frkLLAsNode(n)->priority);
        return v;
    }
    frkLL scratch_{};
};

// Takes a node straight from the list's node pool, zeroes it, and inserts it by priority. The
// caller's name must fit the node's name field.
frkLLNode* AddWithPriority(frkLL* l, const char* name, int32_t prio) {
    frkLLNode* n = static_cast<frkLLNode*>(frkPoolAlloc(l->nodePool));
    std::memset(static_cast<void*>(n), 0, sizeof *n);
    std::strcpy(n->name, name);
    n->priority = prio;
    frkLLInsert(l, n, kFrkInsertPriority);
    return n;
}

TEST_F(ListTest, SortedInsertionIsStable) {
    frkLL* l = nullptr;
    ASSERT_EQ(frkLLCreate(&l, "prio", nullptr), 0);
    frkLLNode* first5 = AddWithPriority(l, "a", 5);
    AddWithPriority(l, "b", 7);
    frkLLNode* second5 = AddWithPriority(l, "c", 5);
    AddWithPriority(l, "d", 9);
    // Higher priorities come first, and a new node goes after existing equal ones, so a stays
    // ahead of c.
    EXPECT_EQ(Priorities(l), (std::vector<int>{9, 7, 5, 5}));
    EXPECT_EQ(first5->next, second5);
    EXPECT_EQ(l->count, 4);
    frkLLAsNode(l->head)->priority = 1;  // 9 drops to the end on a resort
    frkLLResort(l);
    EXPECT_EQ(Priorities(l), (std::vector<int>{7, 5, 5, 1}));
    // The resort keeps equal priorities in their existing order.
    EXPECT_EQ(first5->next, second5);
    frkLLDestroy(&l);
}

TEST_F(ListTest, FrontBackAndFinds) {
    frkLL* l = nullptr;
    ASSERT_EQ(frkLLCreate(&l, "names", nullptr), 0);
    int data[3];
    frkLLAdd(l, "mid", &data[1], kFrkInsertBack);
    frkLLAdd(l, "first", &data[0], kFrkInsertFront);
    frkLLNode* last = frkLLAdd(l, "last", &data[2], kFrkInsertBack);
    // A second "mid" is added at the back. Find returns the first match, and FindNext from it
    // returns the duplicate.
    frkLLNode* dup = frkLLAdd(l, "mid", &data[2], kFrkInsertBack);
    EXPECT_EQ(frkLLAsNode(l->head)->data, &data[0]);
    EXPECT_EQ(frkLLFindData(l, "mid"), &data[1]);
    EXPECT_EQ(frkLLFindNext(l, frkLLFind(l, "mid", nullptr), "mid", nullptr), dup);
    // A null name searches by data alone. "last" is the first node holding data[2], ahead of the
    // duplicate.
    EXPECT_EQ(frkLLFind(l, nullptr, &data[2]), last);
    EXPECT_EQ(frkLLFind(l, "none", nullptr), nullptr);
    // The callback returns 0 for a match. Comparing first letters only, "lx" matches "last", the
    // first node whose name starts with l.
    frkLLSetCompare([](const char* name, const frkLLNode* n) { return n->name[0] == name[0] ? 0 : 1; });
    EXPECT_EQ(frkLLFind(l, "lx", nullptr), last) << "the compare callback decides";
    frkLLSetCompare(nullptr);
    EXPECT_EQ(frkLLRemove(l, "first", nullptr), 0);
    // Once "first" is gone, a second Remove finds nothing and returns -1.
    EXPECT_EQ(frkLLRemove(l, "first", nullptr), -1);
    EXPECT_EQ(l->count, 3);
    // Unlinking the tail, which is the duplicate "mid", leaves "last" as the tail with no next
    // node.
    frkLLUnlink(l, l->tail);
    EXPECT_EQ(l->tail, last);
    EXPECT_EQ(last->next, nullptr);
    frkLLDestroy(&l);
}

TEST_F(ListTest, FindsInsideDeeplyNestedIterationsKeepEveryCursor) {
    // Nine lists, one more than the eight saved cursors the stack holds.
    constexpr int kDepth = 9;
    frkLL* lists[kDepth];
    for (auto& l : lists) {
        ASSERT_EQ(frkLLCreate(&l, "nested", nullptr), 0);
        for (const char* n : {"a", "b", "c"}) frkLLAdd(l, n, nullptr, kFrkInsertBack);
    }
    // Each level stands on its list's second node, then every level searches every list.
    for (auto* l : lists) {
        frkLLFirst(l);
        frkLLNext(l);
    }
    for (int round = 0; round < 2; ++round)
        for (auto* l : lists) {
            EXPECT_NE(frkLLFind(l, "c", nullptr), nullptr);
            // Data equal to the list pointer never matches, so this search walks the whole list
            // and returns null.
            EXPECT_EQ(frkLLFind(l, nullptr, l), nullptr);
        }
    // After every search, each list's current node is still its "b".
    for (auto* l : lists) EXPECT_STREQ(frkLLAsNode(frkLLCurrent(l))->name, "b");
    for (auto*& l : lists) frkLLDestroy(&l);
}

TEST_F(ListTest, CursorStackHoldsEight) {
    frkLL* l = nullptr;
    ASSERT_EQ(frkLLCreate(&l, "cursor", nullptr), 0);
    frkLLAdd(l, "a", nullptr, kFrkInsertBack);
    frkLLAdd(l, "b", nullptr, kFrkInsertBack);
    EXPECT_EQ(frkLLPopCursor(l), -1) << "nothing saved";
    frkLLFirst(l);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(frkLLPushCursor(l), 0);
    // The ninth push is refused, so the stack holds exactly eight cursors.
    EXPECT_EQ(frkLLPushCursor(l), -1) << "the ninth";
    frkLLNext(l);
    EXPECT_EQ(frkLLPopCursor(l), 0);
    // The cursor was moved to "b" after the pushes; popping puts it back on "a".
    EXPECT_STREQ(frkLLAsNode(frkLLCurrent(l))->name, "a");
    for (int i = 0; i < 7; ++i) EXPECT_EQ(frkLLPopCursor(l), 0);
    EXPECT_EQ(frkLLPopCursor(l), -1);
    frkLLDestroy(&l);
}

int g_destroyed = 0;
// The destroy callback counts each call and clears the data pointer it is handed.
void CountDestroy(void** data) {
    ++g_destroyed;
    *data = nullptr;
}

TEST_F(ListTest, RemovalFlagsClearAndDestroy) {
    FrkPool* nodes = frkLLNodePool();
    FrkPool* headers = frkLLHeaderPool();
    int x = 0;
    frkLL* l = nullptr;
    ASSERT_EQ(frkLLCreate(&l, "flags", CountDestroy), 0);
    frkLLNode* keepPool = frkLLAdd(l, "31", &x, kFrkInsertBack);
    // kFrkNodeNoPool (flag 31): removal still calls destroy but does not return the node to the
    // pool.
    keepPool->flags = kFrkNodeNoPool;
    frkLLNode* noCall = frkLLAdd(l, "30", &x, kFrkInsertBack);
    // kFrkNodeNoDestroy (flag 30): the node goes back to the pool with no callback.
    noCall->flags = kFrkNodeNoDestroy;
    frkLLAdd(l, "plain", &x, kFrkInsertBack);
    frkLLAdd(l, "null data", nullptr, kFrkInsertBack);
    EXPECT_EQ(frkPoolInUse(nodes), 4);
    g_destroyed = 0;
    frkLLRemoveNode(l, keepPool);
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(frkPoolInUse(nodes), 4) << "flag 31: the node stays out of the pool";
    frkLLRemoveNode(l, noCall);
    EXPECT_EQ(g_destroyed, 1) << "flag 30: no destroy call";
    EXPECT_EQ(frkPoolInUse(nodes), 3);

    // Clear returns the two remaining nodes to the pool without callbacks and keeps the list's
    // header.
    frkLLClear(l);
    EXPECT_EQ(g_destroyed, 1) << "clear never calls back";
    EXPECT_EQ(l->count, 0);
    EXPECT_EQ(frkPoolInUse(nodes), 1);
    EXPECT_EQ(frkPoolInUse(headers), 1) << "clear keeps the header";

    frkLLAdd(l, "a", &x, kFrkInsertBack);
    frkLLAdd(l, "b", &x, kFrkInsertBack);
    // Destroy calls back once for each of the two new nodes, frees the header, and nulls the
    // caller's pointer.
    frkLLDestroy(&l);
    EXPECT_EQ(g_destroyed, 3);
    EXPECT_EQ(l, nullptr);
    EXPECT_EQ(frkPoolInUse(headers), 0);
    EXPECT_EQ(frkPoolInUse(nodes), 1) << "only the flag-31 node is out";
}

TEST_F(ListTest, HeadersAndNodesRunOut) {
    frkLL* l[17] = {};
    int made = 0;
    for (auto& x : l)
        if (frkLLCreate(&x, "h", nullptr) == 0) ++made;
    EXPECT_EQ(made, 16);
    // With all 16 headers in use, Create fails with -2.
    EXPECT_EQ(frkLLCreate(&l[16], "h", nullptr), -2);
    for (int i = 0; i < 64; ++i) ASSERT_NE(frkLLAdd(l[0], "n", nullptr, kFrkInsertFront), nullptr);
    // The 65th node from a 64-node pool is refused, so the add returns null.
    EXPECT_EQ(frkLLAdd(l[0], "n", nullptr, kFrkInsertFront), nullptr);
    // Destroy is also called on the slot that was never made, which holds null.
    for (auto& x : l) frkLLDestroy(&x);
}

}  // namespace
