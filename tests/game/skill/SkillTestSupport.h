#pragma once
// Fixtures of the skill tests: skilltool's recording neighbours (the zone, the local player
// and other characters, the chat window, the item manager), the transparent game messages of
// the skill fixtures, and game data written with the skill rows each test needs.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cbdtool/CbdWriter.h"
#include "common/file/LogCapture.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfBDItemFields.h"
#include "common/gamedata/records/SfBDSkillFields.h"
#include "common/gamedata/records/SfBDStatusFields.h"
#include "game/basedata/QelGameExcelData.h"
#include "game/character/QelMyCharacter.h"
#include "game/gui/QelGuiChatWindowMgr.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/item/QelItemManager.h"
#include "game/shell/ProgramSwitches.h"
#include "game/shell/QelGame.h"
#include "game/skill/QelSkill.h"
#include "game/skill/QelSkillDataManager.h"
#include "game/zone/QelGameZone.h"
#include "platform/text/Unicode.h"
#include "platform/time/Clock.h"
#include "skilltool/SkillFixtures.h"
#include "skilltool/SkillScene.h"

namespace skilltest {

inline std::string U8(const MoString& s) { return plat::Utf16ToUtf8Lossy(s); }

using skilltool::Effects;
using Character = skilltool::SceneCharacter;
using Player = skilltool::ScenePlayer;
using Zone = skilltool::SceneZone;
using Windows = skilltool::SceneWindows;
using Items = QelItemManager;

// The local player's own row.
constexpr uint16_t kPlayerTable = 0x0501;
constexpr uint16_t kPlayerKey = 1;
constexpr uint32_t kPlayerProto = uint32_t(kPlayerTable) << 16 | kPlayerKey;

constexpr uint32_t Proto(uint16_t table, uint16_t key) { return uint32_t(table) << 16 | key; }

class SkillTest : public ::testing::Test {
protected:
    SkillTest() {
        GetProgramSwitches().Reset();
        // The zone is installed by the tests that want one.
        g_pGameZone = nullptr;
        me.m_nProto = kPlayerProto;
        data.Row(kPlayerTable, kPlayerKey);
        cbdw::CbdData base;
        skillfix::AddTransparentTexts(base);
        for (uint16_t key = 1; key < 40; ++key) {
            cbdw::KeyedTexts desc;
            desc.key = u"IDS_SKILLDESC_" + plat::Utf8ToUtf16(std::to_string(key)).value_or(u"");
            desc.texts[0] = desc.texts[2] = desc.texts[9] = u"[" + desc.key + u"]";
            base.toolTips.push_back(desc);
        }
        game.CreateExcelData();
        game.GetExcelData()->LoadCBD(cbdw::WriteCbdImage(base));
    }
    ~SkillTest() override {
        g_pGameZone = nullptr;
        g_spGuiWindowMgr = nullptr;
        g_pItemMgr = nullptr;
        SfBaseCtrl::DestroyCurrent();
        GetProgramSwitches().Reset();
    }

    // Loads the rows written so far.
    void Load() {
        SfBaseCtrl::DestroyCurrent();
        ASSERT_NE(SfBaseCtrl::LoadImage(data.Image(), SfBDLoadOptions{}), nullptr);
    }
    void WithWindows() { g_spGuiWindowMgr = &windows; }
    void WithZone() { g_pGameZone = &zone; }
    // The local player leaves the game and comes back.
    std::unique_ptr<QelMyCharacter> WithoutPlayer() { return game.TakeMyCharacter(); }
    void Restore(std::unique_ptr<QelMyCharacter> player) { game.SetMyCharacter(std::move(player)); }
    QelSkillDataManager& Skills() { return *QelSkillDataManager::GetInstance(); }
    static std::string Tooltip(uint32_t proto, uint16_t level, bool header = false, uint8_t skip = 0) {
        MoString text;
        QelSkill::GetSkillTooltip(proto, level, text, skip, header);
        return U8(text);
    }

    plat::TestClock clock{100000};
    LogCapture log;
    Effects effects;
    QelGame game;
    // The game owns the local player.
    Player& me = *static_cast<Player*>(game.SetMyCharacter(std::make_unique<Player>(&effects)));
    Zone zone{&effects};
    Windows windows{&effects};
    Items items;
    skillfix::GameData data;
};

}  // namespace skilltest
