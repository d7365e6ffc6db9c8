/*
 * Exercises the link objects that tie a game-data row to rows of a target table by key: list
 * links, single links, and their entries in the store's link list. The fixture makes a store and
 * three rows through AddRow, keys 1 and 2 in table 0x1200 and key 5 in 0x060b, and the links
 * resolve against them. A walk takes Begin() as its first position and calls GetNext, which
 * returns one row and moves the position, until the position is 0.
 */
#include "common/gamedata/SfBDLink.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/gamedata/GbdTestTypes.h"

namespace {

using namespace gbdtest;

// The guard caps a walk at 100 rows, so a position that never reaches 0 ends the test instead of
// hanging it; endPos receives the final position.
std::vector<SfBDRow*> Walk(const SfBDLink& link, SfBDLinkPos* endPos = nullptr) {
    std::vector<SfBDRow*> rows;
    SfBDLinkPos pos = link.Begin();
    int guard = 0;
    while (pos != 0 && guard++ < 100) rows.push_back(link.GetNext(&pos));
    if (endPos) *endPos = pos;
    return rows;
}

class SfBDLinkTest : public ::testing::Test {
protected:
    // The rows are added once store exists, and every test looks up these three.
    SfBDLinkTest() : store(true) {
        class1 = AddRow(k1200, 1);
        class2 = AddRow(k1200, 2);
        item5 = AddRow(k060b, 5);
    }
    SfBaseCtrl store;
    SfBDRow* class1;
    SfBDRow* class2;
    SfBDRow* item5;
};

TEST_F(SfBDLinkTest, EmptyListGivesNothing) {
    SfBDLinkList list(0x1200);
    EXPECT_EQ(list.Begin(), 0);
    SfBDLinkPos pos = 0;
    EXPECT_EQ(list.GetNext(&pos), nullptr);
    EXPECT_EQ(pos, 0);
    // Even -1, the position Begin gives a one-entry list, yields nothing on an empty list.
    pos = -1;
    EXPECT_EQ(list.GetNext(&pos), nullptr) << "an empty list gives nothing from any position";
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.LinkIndex(), kSfBDNoLinkIndex) << "not collected by any row";
}

TEST_F(SfBDLinkTest, OneEntryListEndsAfterItsFirstRow) {
    SfBDLinkList list(0x1200);
    list.Add(2);
    // A one-entry list starts at -1 rather than 0, because a position of 0 ends the walk at once.
    EXPECT_EQ(list.Begin(), -1);
    SfBDLinkPos pos = list.Begin();
    EXPECT_EQ(list.GetNext(&pos), class2);
    EXPECT_EQ(pos, 0);
}

TEST_F(SfBDLinkTest, UnresolvedKeysStayAsNullEntriesInOrder) {
    SfBDLinkList list(0x1200);
    list.Add(1);
    // Key 77 has no row in table 0x1200; the entry keeps the key and walks as nullptr, and the
    // repeated key 1 stays a separate entry.
    list.Add(77);
    list.Add(2);
    list.Add(1);
    SfBDLinkPos end = -1;
    EXPECT_EQ(Walk(list, &end), (std::vector<SfBDRow*>{class1, nullptr, class2, class1}));
    EXPECT_EQ(end, 0);
    EXPECT_EQ(list.Count(), 4u);
    ASSERT_EQ(list.Entries().size(), 4u);
    EXPECT_EQ(list.Entries()[1].key, 77);
}

TEST_F(SfBDLinkTest, APositionAtOrPastTheEndEndsTheWalk) {
    SfBDLinkList list(0x1200);
    list.Add(1);
    list.Add(2);
    // Positions 2 and 3 are at or past the end of this two-entry list, and -7 is negative; each
    // gives nothing and resets the position to 0.
    for (SfBDLinkPos start : {SfBDLinkPos(2), SfBDLinkPos(3), SfBDLinkPos(-7)}) {
        SfBDLinkPos pos = start;
        EXPECT_EQ(list.GetNext(&pos), nullptr) << start;
        EXPECT_EQ(pos, 0) << start;
    }
    // Position 1 is the second entry; as the last one it sets the position back to 0.
    SfBDLinkPos pos = 1;
    EXPECT_EQ(list.GetNext(&pos), class2);
    EXPECT_EQ(pos, 0);
}

TEST_F(SfBDLinkTest, SingleLinkKeepsOnlyItsLastLookup) {
    SfBDSingleLink link(0x1200);
    EXPECT_EQ(link.Begin(), 0);
    EXPECT_EQ(link.Count(), 0u);
    // A miss returns nullptr and leaves nothing counted.
    EXPECT_EQ(link.SetByKey(500), nullptr);
    EXPECT_EQ(link.Count(), 0u);
    EXPECT_EQ(link.SetByKey(1), class1);
    EXPECT_EQ(link.SetByKey(2), class2);
    EXPECT_EQ(link.GetData(), class2);
    EXPECT_EQ(Walk(link), (std::vector<SfBDRow*>{class2}));
    // Add replaces the held row just as SetByKey does, so a missing key clears it.
    link.Add(500);
    EXPECT_EQ(link.GetData(), nullptr) << "a miss replaces the earlier row too";
}

TEST_F(SfBDLinkTest, TargetsResolveAcrossTheWholeGroup) {
    // Only the group byte of the target counts: 0x0602 and 0x06ff both reach table 0x060b.
    for (uint16_t target : {uint16_t(0x0600), uint16_t(0x0602), uint16_t(0x06ff)}) {
        SfBDSingleLink link(target);
        EXPECT_EQ(link.SetByKey(5), item5) << std::hex << target;
    }
    // The same key 5 is not found through group 0x07.
    SfBDSingleLink other(0x0700);
    EXPECT_EQ(other.SetByKey(5), nullptr);
}

TEST_F(SfBDLinkTest, LinksAreRecordedWithTheRowBeingBuiltAndForgotten) {
    const size_t before = store.LinkListSize();
    {
        SfBDLinkList list(0x1200);
        SfBDSingleLink single(0x1200);
        // Each link made adds one entry to the store's link list and takes it out again when
        // destroyed.
        EXPECT_EQ(store.LinkListSize(), before + 2);
    }
    EXPECT_EQ(store.LinkListSize(), before);
    // The item row's three members were recorded when it was made.
    EXPECT_GE(before, 3u);
}

}  // namespace
