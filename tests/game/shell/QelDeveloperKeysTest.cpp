// The developer keys on the world's terrain scene manager: F10 with left Shift and left
// Control unlocks them on a developer machine; then F8 reloads (Shift) or saves (Control) the
// lobby's zone information in the data folder, and in the game zone the current zone's. (F7 switches the game's HDR mode, which
// changes nothing until the post-processing holder exists.)
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/terrain/QelTerrainSceneMgr.h"
#include "game/shell/ShellTestSupport.h"
#include "game/zone/ZoneTestSupport.h"
#include "platform/input/Keyboard.h"
#include "platform/input/VirtualKeys.h"
#include "support/ChildProcess.h"
#include "zonetool/ZoneWriter.h"

namespace {

using namespace shelltest;

// Holds keys down for the life of the scope.
struct Keys {
    std::vector<uint8_t> held;
    Keys(std::initializer_list<uint8_t> keys) : held(keys) {
        for (uint8_t k : held) plat::detail::SetAsyncKeyDown(k, true);
    }
    ~Keys() {
        for (uint8_t k : held) plat::detail::SetAsyncKeyDown(k, false);
    }
};

using DeveloperKeys = ShellFixture;

TEST_F(DeveloperKeys, UnlockThenReloadAndSaveTheLobbysInformation) {
    Start();
    QelTerrainSceneMgr* terrain = game->GetWorld()->GetTerrainSceneMgr();
    ASSERT_NE(terrain, nullptr);
    const std::string info = "Data/lobby.ize";
    const std::vector<uint8_t> lobby = zonew::InfoBytes({0x09090808, 0.7f, 0.5f, 1.0f, 0.8f, 6, 0});
    Dir().MakeFile(info, std::string(lobby.begin(), lobby.end()));
    struct Step {
        const char* what;
        std::initializer_list<uint8_t> keys;
        bool driver;        // the developer library is in the client folder
        uint8_t mode;       // the terrain manager's developer mode afterwards
        float middleGray;   // the manager's value afterwards
    };
    const Step steps[] = {
        {"F8 while locked", {plat::VK_F8, plat::VK_LSHIFT}, false, 0, 0.0f},
        {"the unlock without a developer machine", {plat::VK_F10, plat::VK_LSHIFT, plat::VK_LCONTROL}, false, 0, 0.0f},
        {"on a developer machine", {plat::VK_LSHIFT}, true, 1, 0.0f},
        {"F8 with Shift reloads", {plat::VK_F8, plat::VK_LSHIFT}, true, 1, 0.7f},
    };
    for (const Step& s : steps) {
        if (s.driver && !Dir().Exists("QelDriver.dll"))
            std::filesystem::copy_file(testsupport::ProgramFolder() / "libqeldriver_5268.so",
                                       Dir().Native("QelDriver.dll"));
        Keys held(s.keys);
        game->CheckDeveloperKeys();
        EXPECT_EQ(terrain->m_bDeveloperMode, s.mode) << s.what;
        EXPECT_FLOAT_EQ(terrain->GetMiddleGray(), s.middleGray) << s.what;
    }
    EXPECT_TRUE(g_bVDiskOnly.load()) << "the archive-only switch is set after the reload";
    std::filesystem::remove(Dir().Native(info));
    terrain->SetGlareType(9);
    {
        Keys held({plat::VK_F8, plat::VK_LCONTROL});
        game->CheckDeveloperKeys();
    }
    const std::string saved = Dir().ReadFile(info);
    ASSERT_EQ(saved.size(), 84u) << "F8 with Control saves the lobby's file";
    EXPECT_EQ(uint8_t(saved[5 * 12 + 8]), 9) << "the glare type";
}

using DeveloperKeysInTheZone = zonetest::ZoneFixture;

TEST_F(DeveloperKeysInTheZone, F8NamesTheZonesDataFolder) {
    ASSERT_NE(EnterZone(demobuild::kZoneA.proto), nullptr);
    QelTerrainSceneMgr* terrain = game->GetWorld()->GetTerrainSceneMgr();
    std::filesystem::copy_file(testsupport::ProgramFolder() / "libqeldriver_5268.so", Dir().Native("QelDriver.dll"));
    {
        Keys held({plat::VK_F10, plat::VK_LSHIFT, plat::VK_LCONTROL});
        game->CheckDeveloperKeys();
    }
    ASSERT_EQ(terrain->m_bDeveloperMode, 1);
    terrain->SetGlareType(9);
    {
        Keys held({plat::VK_F8, plat::VK_LCONTROL});
        game->CheckDeveloperKeys();
    }
    // Saved under the zone's information name in the terrain's data folder.
    const std::string saved = Dir().ReadFile("Data/zone001.ize");
    ASSERT_EQ(saved.size(), 84u);
    EXPECT_EQ(uint8_t(saved[5 * 12 + 8]), 9);
    EXPECT_FALSE(Dir().Exists("Data/lobby.ize"));
    terrain->SetGlareType(2);
    {
        Keys held({plat::VK_F8, plat::VK_LSHIFT});
        game->CheckDeveloperKeys();
    }
    EXPECT_EQ(terrain->GetGlareType(), 9) << "reloaded from the zone's file";
}

}  // namespace
