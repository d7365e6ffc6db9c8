#pragma once
// The item tests' world: game data written with the skill tool's row writer, a game object
// with a local player, a recording slot window as the items' holder, and the engine log
// captured.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/file/LogCapture.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfBDItemFields.h"
#include "game/character/CharacterTestSupport.h"
#include "game/gui/QelGuiBaseSlotWindow.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/item/QelItem.h"
#include "game/item/QelItemManager.h"
#include "game/item/QelItemProto.h"
#include "game/item/QelItemTypeIcon.h"
#include "game/shell/QelGame.h"
#include "platform/text/Unicode.h"
#include "platform/time/Clock.h"
#include "skilltool/SkillFixtures.h"

namespace itemtest {

// Writes every cell call as one line; cells hold the items put there.
class RecordingSlots : public QelGuiBaseSlotWindow {
public:
    explicit RecordingSlots(int32_t place = 0) : QelGuiBaseSlotWindow(nullptr) { m_nPlaceId = place; }
    void Init() override {}
    void SetSlotCountText(uint16_t x, uint16_t y, const MoString& text, uint32_t) override {
        Add("count " + Cell(x, y) + " '" + plat::Utf16ToUtf8Lossy(text) + "'");
    }
    void SetSlotText(const MoString& text, uint16_t x, uint16_t y) override {
        Add("text " + Cell(x, y) + " '" + plat::Utf16ToUtf8Lossy(text) + "'");
    }
    void SetSlotProto(uint32_t, uint16_t x, uint16_t y, bool, bool) override { Add("proto " + Cell(x, y)); }
    void SetSlotUsable(uint16_t x, uint16_t y, uint32_t, bool usable) override {
        Add("usable " + Cell(x, y) + " " + std::to_string(int(usable)));
    }
    void SetSlotQuality(uint16_t x, uint16_t y, int32_t grade) override {
        Add("quality " + Cell(x, y) + " " + std::to_string(grade));
    }
    void SetSlotMark(uint16_t x, uint16_t y, uint32_t, bool mark) override {
        Add("mark " + Cell(x, y) + " " + std::to_string(int(mark)));
    }
    void OnSlotProtoChanged(uint16_t x, uint16_t y, uint32_t) override { Add("changed " + Cell(x, y)); }
    void BeginSlotCoolDown(uint32_t ms, uint16_t x, uint16_t y, bool) override {
        Add("cool " + Cell(x, y) + " " + std::to_string(ms));
    }
    QelItem* FindSlotItem(uint16_t x, uint16_t y) override {
        for (const auto& [cell, item] : cells)
            if (cell.first == x && cell.second == y) return item;
        return nullptr;
    }
    // Shows the item in cell (x, y).
    void Put(QelItem* item, uint16_t x, uint16_t y) {
        cells.push_back({{x, y}, item});
        item->SetHolder(this, x, y);
    }

    std::vector<std::string> calls;
    std::vector<std::pair<std::pair<uint16_t, uint16_t>, QelItem*>> cells;

private:
    void Add(std::string line) { calls.push_back(std::move(line)); }
    static std::string Cell(uint16_t x, uint16_t y) { return std::to_string(x) + "," + std::to_string(y); }
};

class ItemTest : public ::testing::Test {
protected:
    ~ItemTest() override {
        g_spGuiWindowMgr = nullptr;
        SfBaseCtrl::DestroyCurrent();
    }
    // An item row of the proto's table (sub-type) with levels and flags.
    std::vector<uint8_t>& Item(uint32_t proto, uint8_t minLevel = 0, uint8_t maxLevel = 0, uint32_t flags = 0) {
        std::vector<uint8_t>& row = data.Row(uint16_t(proto >> 16), uint16_t(proto));
        skillfix::GameData::Put(row, sfitem::kMinLevel, minLevel);
        skillfix::GameData::Put(row, sfitem::kMaxLevel, maxLevel);
        skillfix::GameData::Put(row, sfitem::kFlags, flags);
        return row;
    }
    void Load() {
        SfBaseCtrl::DestroyCurrent();
        ASSERT_NE(SfBaseCtrl::LoadImage(data.Image(), SfBDLoadOptions{}), nullptr);
    }
    // The local player of that level, class and MP.
    chartest::TestMyCharacter& Me(int32_t level, uint16_t charClass, uint32_t mp) {
        auto* me = static_cast<chartest::TestMyCharacter*>(game.SetMyCharacter(std::make_unique<chartest::TestMyCharacter>(1)));
        me->m_nLevel = level;
        me->m_nBaseClass = charClass;
        me->m_nMP = mp;
        return *me;
    }

    plat::TestClock clock{100000};
    LogCapture log;
    QelGame game;
    skillfix::GameData data;
    QelItemManager items;
};

}  // namespace itemtest
