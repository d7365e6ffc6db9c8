// The cells of item and skill windows: what each setter sends to the main movie by the
// cell's place, only on a change where that saves invokes, the label HTML, the cool-down on
// the 32-bit timer, and the grid of cells.
#include <gtest/gtest.h>

#include "game/gui/GuiTestSupport.h"
#include "game/gui/QelGuiSlotData.h"
#include "game/item/QelItemManager.h"
#include "game/item/QelItemTypeIcon.h"
#include "platform/time/Clock.h"

using namespace guitest;

namespace {

// Fixture for the cell tests. Each test gets a window manager whose main movie is a ReplyingMovie
// that records every invoke into calls, and that manager is published through g_spGuiWindowMgr.
// The driven clock starts at 1000, so plat::TimeGetTime() is never 0, which BeginCoolDown treats
// as no start.
class SlotCells : public ::testing::Test {
protected:
    // The main movie is attached before the manager is published, so a cell that reaches the
    // manager through the global always finds the movie.
    void SetUp() override {
        windows.m_pMainMovie = &main;
        g_spGuiWindowMgr = &windows;
    }
    // Resets the global so later code cannot reach this fixture's manager after it is destroyed.
    void TearDown() override { g_spGuiWindowMgr = nullptr; }

    plat::TestClock clock{1000};
    Calls calls;
    ReplyingMovie main{&calls};
    QelGuiWindowMgr windows;
};

// Builds a cell at a given place, sub place and index. The index is the first number in each
// invoke a cell sends, for example 12 in UpdateItemCountOfSlot(12,3).
QelGuiSlotData Cell(int32_t place, int32_t subPlace, int32_t index) {
    QelGuiSlotData cell;
    cell.SetPlace(place);
    cell.SetSubPlace(subPlace);
    cell.SetIndex(index);
    return cell;
}

// Table test: every case runs its setter twice on a fresh cell. The first run must send exactly
// `first`. The second run must send `first` again when `repeats` is set, or nothing otherwise. For
// example, place 128 with count text "3" sends UpdateItemCountOfSlot(12,3) once and then stays
// silent, while quality and cool-down send on every call.
TEST_F(SlotCells, EachSetterSendsByPlaceAndSubPlace) {
    struct Case {
        int32_t place;
        int32_t subPlace;
        std::function<void(QelGuiSlotData&)> set;
        Calls first;
        bool repeats;  // the same value again sends again
    };
    // Places with no entry in the table, and sub places other than the listed ones, send nothing
    // (place 2, sub places 774 and 700). The aura is sent only for place 128, never for 153.
    const Case cases[] = {
        {128, -1, [](QelGuiSlotData& c) { c.SetCountText(u"3"); }, {"mc_quickslot.UpdateItemCountOfSlot(12,3)"}, false},
        {153, -1, [](QelGuiSlotData& c) { c.SetCountText(u"3"); }, {"mc_quickslot.HalidomSlotUpdateItemCnt(12,3)"}, false},
        {2, -1, [](QelGuiSlotData& c) { c.SetCountText(u"3"); }, {}, false},
        {128, -1, [](QelGuiSlotData& c) { c.SetUsable(true, 0xFF0000, 30); }, {"mc_quickslot.QuickSlotChangeUse(12,0,16711680,30)"}, false},
        {153, -1, [](QelGuiSlotData& c) { c.SetUsable(true, 0, 70); }, {"mc_quickslot.UsableHalidomSkill(12,0,0,70)"}, false},
        {128, -1, [](QelGuiSlotData& c) { c.SetAuraEffect(true); }, {"QuickSlotAuraEffect(12,1)"}, false},
        {153, -1, [](QelGuiSlotData& c) { c.SetAuraEffect(true); }, {}, false},
        {5, 771, [](QelGuiSlotData& c) { c.SetPocketItemMark(true); }, {"PocketItemMark(2,12,1)"}, false},
        {5, 774, [](QelGuiSlotData& c) { c.SetPocketItemMark(true); }, {}, false},
        {0, -1, [](QelGuiSlotData& c) { c.SetQuality(4); }, {"OtherCharInfoQuality(12,4)"}, true},
        {18, -1, [](QelGuiSlotData& c) { c.SetQuality(4); }, {"PostReadItemQuality(12,4)"}, true},
        {208, -1, [](QelGuiSlotData& c) { c.SetQuality(4); }, {"LootingItemQuality(12,4)"}, true},
        {5, 769, [](QelGuiSlotData& c) { c.SetQuality(4); }, {"PocketSealedItemQuality(0,12,4)"}, true},
        {5, 700, [](QelGuiSlotData& c) { c.SetQuality(4); }, {}, true},
        {128, -1, [](QelGuiSlotData& c) { c.SetCoolDuration(3000); c.BeginCoolDown(1000, 3000); }, {"SetQuickCoolDown(12, 3000, 3000)"}, true},
        {153, -1, [](QelGuiSlotData& c) { c.SetCoolDuration(3000); c.BeginCoolDown(1000, 3000); }, {"mc_quickslot.HalidomSlotBeginCoolDown(12, 3000, 3000)"}, true},
        {2, -1, [](QelGuiSlotData& c) { c.SetCoolDuration(3000); c.BeginCoolDown(1000, 3000); }, {}, true},
    };
    for (const Case& c : cases) {
        // Labels a failure with place/subPlace and the first expected invoke, or "-" when nothing
        // is expected.
        SCOPED_TRACE(std::to_string(c.place) + "/" + std::to_string(c.subPlace) + " " +
                     (c.first.empty() ? std::string("-") : c.first[0]));
        QelGuiSlotData cell = Cell(c.place, c.subPlace, 12);
        // Cleared after the cell is built so that only the setter's own invokes are compared.
        calls.clear();
        c.set(cell);
        EXPECT_EQ(calls, c.first);
        // The second run uses the same cell, so it sees the state stored by the first run.
        calls.clear();
        c.set(cell);
        EXPECT_EQ(calls, c.repeats ? c.first : Calls{});
    }
}

// Shows that each cell tracks its own last sent state. Thirty cells get different usable and aura
// values (index even, index divisible by 3). The first pass sends invokes; an identical second
// pass must send none.
TEST_F(SlotCells, RepeatedStatesOnThirtyQuickSlotCellsSendNothing) {
    std::vector<QelGuiSlotData> cells;
    for (int32_t i = 0; i < 30; ++i) cells.push_back(Cell(128, -1, i));
    const auto setAll = [&] {
        for (QelGuiSlotData& cell : cells) {
            cell.SetCountText(u"7");
            cell.SetUsable(cell.GetIndex() % 2 == 0, 0, 70);
            cell.SetAuraEffect(cell.GetIndex() % 3 == 0);
        }
    };
    setAll();
    EXPECT_FALSE(calls.empty());
    calls.clear();
    setAll();
    EXPECT_TRUE(calls.empty());
}

// Before SetUsable, the count text is the bare "5" in white. After SetUsable(true, 0, 70) and
// UpdateCountHtml, the prefix and sub text wrap it as "(5)" and the colour becomes #777777. The
// label is the count text inside a fixed font tag.
TEST_F(SlotCells, TheLabelIsGreyWithItsPrefixAndSuffixOnlyWhileDisabled) {
    QelGuiSlotData cell;
    cell.SetPrefix(u"(");
    cell.SetSubText(u")");
    cell.SetText(u"5");
    EXPECT_EQ(cell.GetCountText(), u"5");
    EXPECT_EQ(cell.GetLabelHtml(), u"<font face='$NormalFont' color='#FFFFFF' size ='14'>5</font>");
    cell.SetUsable(true, 0, 70);
    cell.UpdateCountHtml();
    EXPECT_EQ(cell.GetCountText(), u"(5)");
    EXPECT_EQ(cell.GetLabelHtml(), u"<font face='$NormalFont' color='#777777' size ='14'>(5)</font>");
    // RestoreText replaces the current "1" with the saved "9".
    cell.SetSavedText(u"9");
    cell.SetText(u"1");
    cell.RestoreText();
    EXPECT_EQ(cell.GetText(), u"9");
    // With text, prefix and sub text all empty, GetLabelHtml returns an empty string rather than
    // an empty font tag.
    cell.SetText(MoString());
    cell.SetPrefix(MoString());
    cell.SetSubText(MoString());
    EXPECT_TRUE(cell.GetLabelHtml().empty()) << "no label for no text";
}

// Checks the cool-down rules. A start of 0 or a duration of 0 leaves the cooling flag off. A real
// start sends SetQuickCoolDown with the index and both times. Cancel sends DeleteCoolDown, but
// only while the cell is cooling.
TEST_F(SlotCells, TheCoolDownOnTheMillisecondTimer) {
    QelGuiSlotData cell = Cell(128, -1, 23);
    cell.SetCoolDuration(500);
    cell.BeginCoolDown(0, 500);
    EXPECT_FALSE(cell.IsCoolingFlag()) << "a start of 0 changes nothing";
    cell.BeginCoolDown(plat::TimeGetTime(), 0);
    EXPECT_FALSE(cell.IsCoolingFlag());
    calls.clear();
    cell.BeginCoolDown(plat::TimeGetTime(), 500);
    EXPECT_TRUE(cell.IsCoolingDown());
    cell.CancelCoolDown();
    EXPECT_EQ(calls, (Calls{"SetQuickCoolDown(23, 500, 500)", "DeleteCoolDown(3)"}));
    calls.clear();
    cell.CancelCoolDown();
    EXPECT_TRUE(calls.empty()) << "only while cooling";

    // Across a wrap of the 32-bit timer.
    clock.SetTicks(0xFFFFFFFFull - 100);
    cell.BeginCoolDown(plat::TimeGetTime(), 500);
    clock.Advance(300);
    EXPECT_TRUE(cell.IsCoolingDown());
    EXPECT_EQ(cell.GetRemainCoolTime(), 200u);
    clock.Advance(200);
    EXPECT_FALSE(cell.IsCoolingDown());
    EXPECT_EQ(cell.GetRemainCoolTime(), 0u);
    // StampUseTime records the current timer value, which GetUseStamp returns unchanged.
    cell.StampUseTime();
    EXPECT_EQ(cell.GetUseStamp(), plat::TimeGetTime());
}

// Without a main movie, the setters still store aura, pocket mark and quality but invoke nothing.
// With the global manager null as well, SetAuraEffect still clears the stored aura.
TEST_F(SlotCells, WithoutAMainMovieTheCellStoresAndSendsNothing) {
    windows.m_pMainMovie = nullptr;
    QelGuiSlotData cell = Cell(128, 770, 4);
    cell.SetCountText(u"2");
    cell.SetAuraEffect(true);
    cell.SetPocketItemMark(true);
    cell.SetQuality(3);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(cell.HasAura());
    EXPECT_TRUE(cell.HasPocketMark());
    EXPECT_EQ(cell.GetQuality(), 3);
    g_spGuiWindowMgr = nullptr;
    cell.SetAuraEffect(false);
    EXPECT_FALSE(cell.HasAura());
}

// A type icon's aura reaches the main movie through its quick-slot cells only.
TEST_F(SlotCells, AnIconsAuraReachesItsQuickSlotCells) {
    // The cells outlive the icon, as a window's outlive the icons shown in them.
    QelGuiSlotData quick = Cell(128, -1, 3);
    // Two quick-slot cells (indexes 3 and 7) and one halidom cell (index 4) are registered on the
    // same icon.
    QelGuiSlotData other = Cell(128, -1, 7);
    QelGuiSlotData halidom = Cell(153, -1, 4);
    QelItemManager items;
    QelItemTypeIcon icon(&items);
    // The number given at registration is the cell's own index, and the icon's invokes use it.
    icon.AddQuickSlotCell(3, &quick);
    icon.AddQuickSlotCell(7, &other);
    icon.AddHalidomSlotCell(4, &halidom);
    calls.clear();
    // The icon forwards the aura to its quick-slot cells in registration order. The halidom cell
    // is neither invoked nor marked.
    icon.SetAuraEffect(true);
    EXPECT_EQ(calls, (Calls{"QuickSlotAuraEffect(3,1)", "QuickSlotAuraEffect(7,1)"}));
    EXPECT_FALSE(halidom.HasAura());
    calls.clear();
    icon.SetAuraEffect(false);
    EXPECT_EQ(calls, (Calls{"QuickSlotAuraEffect(3,0)", "QuickSlotAuraEffect(7,0)"}));
}

// SetItem first undoes the cell's state, in this order: aura off, cool-down deleted, count emptied
// (the invoke ends in an empty argument). It then stores the item and icon URL, resets the cool
// duration to 0 and marks the cell alive.
TEST_F(SlotCells, SettingAnItemClearsTheCellFirst) {
    QelItemGeneral item;
    QelGuiSlotData cell = Cell(128, -1, 1);
    cell.SetAuraEffect(true);
    cell.SetCountText(u"4");
    cell.SetCoolDuration(100);
    cell.BeginCoolDown(plat::TimeGetTime(), 100);
    calls.clear();
    cell.SetItem(u"img://icon\\a.png", &item);
    EXPECT_EQ(calls, (Calls{"QuickSlotAuraEffect(1,0)", "DeleteCoolDown(1)", "mc_quickslot.UpdateItemCountOfSlot(1,)"}));
    EXPECT_EQ(cell.GetItem(), &item);
    EXPECT_EQ(cell.GetIconUrl(), u"img://icon\\a.png");
    EXPECT_EQ(cell.GetCoolDuration(), 0u);
    EXPECT_TRUE(cell.IsAlive());
}

// The default grid has 4 rows of 5 cells, with index = row*5 + column. GetSlot checks only the
// flat index, so (0,7) is cell 7 while (4,0) = 20 and (0,-1) are rejected. SetSlot also checks the
// column, so (0,7) fails there.
TEST(SlotGrid, CellsAreNumberedInCreationOrderAndCheckedAtTheEdges) {
    QelGuiSlotDataMgr grid(nullptr);
    ASSERT_EQ(grid.GetCellCount(), 20u);
    for (int32_t row = 0; row < 4; ++row)
        for (int32_t column = 0; column < 5; ++column)
            EXPECT_EQ(grid.GetSlot(row, column)->GetIndex(), row * 5 + column);
    EXPECT_EQ(grid.GetSlot(3, 4)->GetIndex(), 19);
    EXPECT_EQ(grid.GetSlot(4, 0), nullptr);
    EXPECT_EQ(grid.GetSlot(0, -1), nullptr);
    // The flat index decides GetSlot: (0, 7) is cell 7.
    EXPECT_EQ(grid.GetSlot(0, 7)->GetIndex(), 7);
    QelItemGeneral item;
    EXPECT_FALSE(grid.SetSlot(0, 7, u"x", &item)) << "the setters check the column";
    // An empty URL is accepted (true) but leaves the cell without an item.
    EXPECT_TRUE(grid.SetSlot(1, 1, MoString(), &item));
    EXPECT_EQ(grid.GetSlot(1, 1)->GetItem(), nullptr) << "an empty URL leaves the cell";
    EXPECT_TRUE(grid.SetSlot(1, 1, u"icon", &item));
    grid.SetCellText(1, 1, u"3");
    grid.SetCoolDuration(1, 1, 900);
    // An out-of-range cell is ignored rather than written.
    grid.SetCellText(9, 9, u"x");
    EXPECT_EQ(grid.GetSlot(1, 1)->GetText(), u"3");
    // ClearSlot empties the item and the text but keeps the cool duration of 900.
    grid.ClearSlot(1, 1);
    EXPECT_EQ(grid.GetSlot(1, 1)->GetItem(), nullptr);
    EXPECT_EQ(grid.GetSlot(1, 1)->GetText(), u"");
    EXPECT_EQ(grid.GetSlot(1, 1)->GetCoolDuration(), 900u) << "the cool-down stays";

    int32_t row = 0, column = 0;
    // Selection (2,3) is cell 2*5+3 = 13. No hover cell is set yet, so GetHoverSlot returns null.
    grid.SetSelected(2, 3);
    grid.GetSelected(&row, &column);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(column, 3);
    EXPECT_EQ(grid.GetSelectedSlot()->GetIndex(), 13);
    EXPECT_EQ(grid.GetHoverSlot(), nullptr);
    // A negative index gives row -1.
    grid.IndexToCell(-1, &row, &column);
    EXPECT_EQ(row, -1);

    // Place and sub place are applied to every cell, the first and the last alike.
    grid.SetAllPlace(128);
    grid.SetAllSubPlace(772);
    EXPECT_EQ(grid.GetSlot(3, 4)->GetPlace(), 128);
    EXPECT_EQ(grid.GetSlot(0, 0)->GetSubPlace(), 772);
    // Reshape renumbers the cells: 2x3 gives 6 cells, with (1,2) = 1*3+2 = 5. Zero rows leaves no
    // cells, so FindEmptySlot fails and reports row -1.
    grid.Reshape(2, 3);
    EXPECT_EQ(grid.GetCellCount(), 6u);
    EXPECT_EQ(grid.GetSlot(1, 2)->GetIndex(), 5);
    grid.Reshape(0, 3);
    EXPECT_EQ(grid.GetCellCount(), 0u);
    EXPECT_FALSE(grid.FindEmptySlot(&row, &column));
    EXPECT_EQ(row, -1);
}

// FindEmptySlot preference. With (0,4) and (1,2) both empty, (1,2) is returned even though (0,4)
// comes first in row order. With only (0,4) empty, that cell is found. A full grid returns false.
TEST(SlotGrid, AnEmptyCellInsideTheFrontAreaWins) {
    QelItemGeneral item;
    // Builds a fresh 4x5 grid with an item in every cell except the listed ones.
    const auto gridWithEmpty = [&](std::vector<std::pair<int32_t, int32_t>> empty) {
        auto grid = std::make_unique<QelGuiSlotDataMgr>(nullptr);
        for (int32_t row = 0; row < 4; ++row)
            for (int32_t column = 0; column < 5; ++column)
                if (std::find(empty.begin(), empty.end(), std::make_pair(row, column)) == empty.end())
                    grid->SetSlot(row, column, u"icon", &item);
        return grid;
    };
    int32_t row = 0, column = 0;
    EXPECT_TRUE(gridWithEmpty({{0, 4}, {1, 2}})->FindEmptySlot(&row, &column));
    EXPECT_EQ(std::make_pair(row, column), std::make_pair(1, 2));
    EXPECT_TRUE(gridWithEmpty({{0, 4}})->FindEmptySlot(&row, &column));
    EXPECT_EQ(std::make_pair(row, column), std::make_pair(0, 4));
    EXPECT_FALSE(gridWithEmpty({})->FindEmptySlot(&row, &column));
}

}  // namespace
