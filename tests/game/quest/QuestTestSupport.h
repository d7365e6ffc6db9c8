#pragma once
// Fixtures of the quest tests: questtool's recording scene (zone, chat window, main movie,
// game sounds), skilltool's local player, the transparent game messages of the quest notices,
// and game data, "StringTable" and "QuestInfo" written by the project's writers with the rows,
// texts and quest records each test needs.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cbdtool/CbdWriter.h"
#include "common/file/LogCapture.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/text/QuestInfo.h"
#include "common/text/StringTable.h"
#include "game/basedata/QelGameExcelData.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/options/QelClientProperty.h"
#include "game/options/QelGameOption.h"
#include "game/quest/QelQuestManager.h"
#include "game/shell/ProgramSwitches.h"
#include "game/shell/QelGame.h"
#include "game/sound/QelGameSoundMgr.h"
#include "game/zone/QelGameZone.h"
#include "platform/fs/FsTestSupport.h"
#include "platform/text/Unicode.h"
#include "platform/time/Clock.h"
#include "questtool/QuestFixtures.h"
#include "questtool/QuestScene.h"
#include "skilltool/SkillScene.h"

namespace questtest {

using questtool::Effects;
using Player = skilltool::ScenePlayer;
using questfix::Quest;

inline std::string U8(const MoString& s) { return plat::Utf16ToUtf8Lossy(s); }

inline size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

class QuestTest : public ::testing::Test {
protected:
    QuestTest() {
        GetProgramSwitches().Reset();
        g_pGameZone = nullptr;
        g_spGuiWindowMgr = nullptr;
        g_pGameSound = nullptr;
        GetQuestInfo() = QuestInfo();
        GetStringTable() = StringTable();
        LoadBase();
    }
    ~QuestTest() override {
        g_pGameZone = nullptr;
        g_spGuiWindowMgr = nullptr;
        g_pGameSound = nullptr;
        SfBaseCtrl::DestroyCurrent();
        GetQuestInfo() = QuestInfo();
        GetStringTable() = StringTable();
        GetProgramSwitches().Reset();
    }

    // The base data anew: the transparent messages and the translations, in the texts of
    // the options' language.
    void LoadBase() {
        cbdw::CbdData base;
        questfix::AddTransparentTexts(base);
        for (const auto& [key, text] : translations) {
            cbdw::NameEntry entry;
            entry.key = key;
            for (auto& group : entry.groups) group[0] = text;
            base.npcNames.push_back(entry);
        }
        game.DeleteExcelData();
        game.CreateExcelData();
        game.GetExcelData()->LoadCBD(cbdw::WriteCbdImage(base));
    }
    // Loads the rows, texts and quests given so far.
    void Load() {
        SfBaseCtrl::DestroyCurrent();
        ASSERT_NE(SfBaseCtrl::LoadImage(data.Image(), SfBDLoadOptions{}), nullptr);
        std::vector<texttables::QuestRecord> records;
        for (const Quest& q : quests) records.push_back(questfix::Record(q));
        const std::string folder = dir.Root().string() + "/";
        ASSERT_TRUE(texttables::WriteFile(folder + "QuestInfo", texttables::QuestInfoImage(records, {})));
        ASSERT_TRUE(texttables::WriteFile(folder + "StringTable", texttables::StringTableImage({texts})));
        GetQuestInfo() = QuestInfo();
        ASSERT_TRUE(GetQuestInfo().Load(folder.c_str()));
        ASSERT_TRUE(GetStringTable().Load(folder.c_str(), StringTable::kKorean));
        GetStringTable().SetLanguage(StringTable::kKorean);
    }
    void WithWindows() { g_spGuiWindowMgr = &windows; }
    void WithZone() { g_pGameZone = &zone; }
    void WithSound() { g_pGameSound = &sound; }
    void WithAll() {
        WithWindows();
        WithZone();
        WithSound();
    }
    QelQuestManager& Quests() { return *QelQuestManager::GetInstance(); }
    std::string Convert(const std::u16string& text, bool colour) {
        MoString out;
        QelQuestManager::ConvertQuestTextTags(out, text, colour);
        return U8(out);
    }

    plat::TestClock clock{100000};
    LogCapture log;
    fstest::TempDir dir;
    Effects effects;
    // Translations of the base data's name table (every language but Korean).
    std::map<std::u16string, std::u16string> translations = {{u"SOMEKEY", u"Some Key"}, {u"A", u"Ay"}};
    QelClientProperty property;
    // Its language chooses the base data's text columns when the base data loads.
    QelGameOption options;
    QelGame game;
    Player& me = *static_cast<Player*>(game.SetMyCharacter(std::make_unique<Player>(&effects)));
    questtool::QuestZone zone{&effects};
    questtool::QuestWindows windows{&effects};
    questtool::QuestSound sound{&effects};
    questfix::GameData data;
    std::vector<Quest> quests;
    texttables::Block texts;
};

}  // namespace questtest
