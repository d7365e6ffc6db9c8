// The game's start-up on a demo client folder: the timed steps and their log, the memory
// check, the data paths and archives, and the game log's folder.
#include <gtest/gtest.h>

#include "common/vdisk/MoDataFile.h"
#include "common/vdisk/MoVDFile.h"
#include "engine/camera/QelGameCamera.h"
#include "engine/core/QelLibMain.h"
#include "engine/mss/QelSoundRscMgr.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/resource/QelMVDGFile.h"
#include "engine/resource/QelMeshTxtrMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/world/QelExtSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "game/shell/QelGameDirectMgr.h"
#include "game/shell/QelScreenFade.h"
#include "game/shell/ShellTestSupport.h"
#include "platform/fs/File.h"
#include "platform/fs/FileSystem.h"
#include "platform/text/Unicode.h"
#include "platform/time/Clock.h"

namespace {

using namespace shelltest;

using QelGameStartup = ShellFixture;

const std::vector<std::string> kTimingLabels = {
    "QelApp::Initialize  : ", "ShaderVersion Set   : ", "Set DataPath        : ", "LoadVertexShader    : ",
    "SetWorld            : ", "SetLight            : ", "SetMaterial         : ", "Init GBD            : ",
    "Init Sound Mgr init : ", "Init DIRECTMGR      : ", "Init GameOption     : ", "Init Font           : ",
    "Init Display Set    : ", "Init Cursor         : ", "Init NetWork        : ", "Init Loading        : ",
    "Init GBD            : ", "Init AdminCommand\t  : ", "Init GUI            : ", "Init SwordTraceMgr  : ",
};

TEST_F(QelGameStartup, LogsItsStepsTheirTwentyDurationsAndTheSummaryInOrder) {
    Start();
    const std::vector<std::string> log = Log();
    const std::string banner(67, '=');
    EXPECT_TRUE(InOrder(log, {"[QelGame::Initialize]", "[QelGame::ModifyDeviceOption]", "[QelGame::SetDataPath]",
                              banner, "DataPath: " + plat::Utf16ToUtf8Lossy(properties->GetDataPath()), banner,
                              "VDisk name already exist.", "[QelGame::InitGBD]", "Success to load GBD",
                              "[QelGame::LoadVertexShader]", "[QelGame::SetWorld]",
                              "[QelGame::InitGameOption]",
                              "[QelGame::InitCursor]", "[QelGame::InitLoading]", "[QelGame::InitGUI]"}));
    // The twenty durations, each with its label and a number of seconds, in the fixed order,
    // then the total and the banners; the engine continues last.
    size_t first = 0;
    while (first < log.size() && log[first].rfind(kTimingLabels[0], 0) != 0) ++first;
    ASSERT_LT(first + kTimingLabels.size() + 5, log.size() + 1);
    for (size_t i = 0; i < kTimingLabels.size(); ++i) {
        const std::string& line = log[first + i];
        ASSERT_EQ(line.rfind(kTimingLabels[i], 0), 0u) << i << ": " << line;
        const std::string number = line.substr(kTimingLabels[i].size());
        EXPECT_EQ(number.size(), 8u) << line;  // "%f": six decimals
        EXPECT_EQ(number[1], '.') << line;
    }
    const size_t after = first + kTimingLabels.size();
    EXPECT_EQ(log[after].rfind("Total Initializing Time : ", 0), 0u);
    EXPECT_EQ(log[after + 1], banner);
    EXPECT_EQ(log[after + 2], "Game Initializing succeeded.");
    EXPECT_EQ(log[after + 3], banner);
    EXPECT_EQ(log[after + 4], "== QelApp Continued ==");
    EXPECT_EQ(Containing(log, "Init GBD            : ").size(), 2u);
    // With nothing between its clock readings, the first game-data step takes no time.
    EXPECT_EQ(log[first + 7], "Init GBD            : 0.000000");

    EXPECT_FALSE(game->IsPaused());
    ASSERT_NE(game->GetWorld(), nullptr);
    EXPECT_EQ(game->GetWorld()->GetName(), u"Saldorine World");
    EXPECT_EQ(QelRender::GetInstance()->GetCurrentWorld(), game->GetWorld());
    ASSERT_NE(game->GetGameViewport(), nullptr);
    EXPECT_EQ(game->GetGameViewport()->GetClearColor(), (std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_NE(game->GetScreenFade(), nullptr);
    ASSERT_NE(game->GetDirectMgr(), nullptr);
    EXPECT_NE(game->GetDirectMgr()->Find(u"VolumeFader"), nullptr) << "in the extra scene manager";
    EXPECT_NE(game->GetGameData(), nullptr);
    EXPECT_EQ(game->GetCursorKind(), 1);
    EXPECT_TRUE(boxes.empty());
    // The part options' list of the last step, empty until a part asks.
    ASSERT_NE(game->GetPartsOptionList(), nullptr);
    EXPECT_EQ(game->GetPartsOptionList()->GetFolder(), QelCharacterOption::kPartsFolder);
    EXPECT_EQ(game->GetPartsOptionList()->GetCount(), 0u);
}

// The direction manager's fader hangs in the extra scene manager's "Default" branch: the
// world's frames run it to its end, and the game's end deletes it once.
TEST_F(QelGameStartup, TheFaderRunsWithTheWorldsFramesFromTheDefaultBranch) {
    Start();
    const std::vector<std::string> log = Log();
    EXPECT_TRUE(Containing(log, "[QelGameDirectMgr::__GetExtSceneMgr]").empty());
    EXPECT_TRUE(Containing(log, "DT_VOLUME_FADER Create Failed").empty());
    auto* fader = dynamic_cast<QelVolumeFader*>(game->GetDirectMgr()->Find(u"VolumeFader"));
    ASSERT_NE(fader, nullptr);
    QelWorld* world = game->GetWorld();
    QelExtSceneMgr* ext = world->GetExtSceneMgr();
    EXPECT_EQ(ext->GetBranch(QelExtSceneMgr::kDefault)->FindEntity(u"VolumeFader"), fader);

    const uint32_t now = plat::TimeGetTime();
    fader->SetFade(now, now + 500, 0, 100);
    fader->Run();
    QelCamera* camera = game->GetGameCamera();
    auto frame = [&] {
        world->Update(camera);
        world->Render(camera);
    };
    clock.Advance(250);
    frame();
    EXPECT_EQ(fader->GetValue(), 50);
    EXPECT_TRUE(fader->IsRunning());
    clock.Advance(300);
    frame();
    EXPECT_EQ(fader->GetValue(), 100);
    EXPECT_FALSE(fader->IsRunning());
    // The game's end (TearDown) detaches it before the manager deletes it.
}

TEST_F(QelGameStartup, MemorySizesTheWorkingSetAndReportsLowMemory) {
    struct Case {
        uint64_t megabytes;
        bool low;
        std::string line;
    };
    const Case cases[] = {
        {512, true, "[QelGame::Initialize] Physical Memory : 512 MBs (WorkSet 432013312, 432013312)"},
        {1024, false, "[QelGame::Initialize] Physical Memory : 1024 MBs (WorkSet 524288000, 968884224)"},
        {2048, false, "[QelGame::Initialize] Physical Memory : 2048 MBs (WorkSet 629145600, 1048576000)"},
    };
    for (const Case& c : cases) {
        plat::SetPhysicalMemoryOverride(c.megabytes << 20);
        plat::DeleteFile(properties->GetDataPath() + u"QelGame.log");
        Start();
        const std::vector<std::string> log = Log();
        EXPECT_EQ(game->GetPhysicalMemoryMB(), uint32_t(c.megabytes));
        EXPECT_EQ(game->GetEngine()->m_bLowMemory != 0, c.low) << c.megabytes;
        EXPECT_EQ(Containing(log, "!!!!!!!!! Low Memory !!!!!!!!").size(), c.low ? 1u : 0u) << c.megabytes;
        // The working set cannot be sized here; only this process is ever asked.
        EXPECT_TRUE(InOrder(log, {"[QelGame::Initialize] Can't Set WorkingSize", c.line})) << c.megabytes;
        DeleteGame();
    }
    EXPECT_EQ(QelGame::WorkingSetFor(100).minimum, 100ull << 20);
    EXPECT_EQ(QelGame::WorkingSetFor(549).maximum, 449ull << 20);
    EXPECT_EQ(QelGame::WorkingSetFor(550).minimum, 450ull << 20);
    EXPECT_EQ(QelGame::WorkingSetFor(1049).minimum, 500ull << 20);
    EXPECT_EQ(QelGame::WorkingSetFor(1050).maximum, 1000ull << 20);
}

TEST_F(QelGameStartup, ArchivesAreMountedOnceAndHandedToTheMovieAndDataReaders) {
    Start();
    QelVDiskMgr* disks = QelVDiskMgr::GetInstance();
    std::vector<MoString> mounted;
    for (const auto& [name, archive] : disks->GetMounted()) mounted.push_back(name);
    EXPECT_EQ(mounted.size(), demobuild::DemoArchiveNames().size());
    for (const std::u16string& name : demobuild::DemoArchiveNames())
        EXPECT_NE(disks->FindVDisk(name), nullptr) << plat::Utf16ToUtf8Lossy(name);
    EXPECT_EQ(Containing(Log(), "VDisk name already exist.").size(), 1u) << "Event.mvd named twice";

    // Movies and their images: "Icon.mvd", then "FlashUI.mvd".
    const std::vector<std::shared_ptr<MoVDFile>> movies = GetMovieArchives();
    ASSERT_GE(movies.size(), 2u);
    EXPECT_EQ(movies[movies.size() - 2], disks->FindVDisk(u"Icon.mvd"));
    EXPECT_EQ(movies.back(), disks->FindVDisk(u"FlashUI.mvd"));
    // The data-file reader: "ShaderObject.mvd" before "Movie.mvd".
    std::unique_ptr<MoDataFile> note = OpenDataFile("readme.txt");
    ASSERT_NE(note, nullptr);
    ASSERT_NE(note->Reader(), nullptr);
    const std::string text(reinterpret_cast<const char*>(note->Reader()->GetData()), note->Reader()->GetSize());
    EXPECT_EQ(text, "Lorvane demo archive ShaderObject.mvd\n");
    EXPECT_TRUE(g_bVDiskOnly);
    // The shader manager's plain folders come before its archive folders.
    const MoString data = properties->GetDataPath();
    EXPECT_EQ(QelShaderMgr::GetInstance()->GetDiskFolders(),
              (std::vector<MoString>{data + u"Shader\\", data + u"TreeShader\\"}));
}

// The predefined shaders are loaded once the device exists, with the shader manager's shared
// device objects: the terrain's effect is there for the terrain to draw with. A compiled file
// in the data folder's shader folder comes before the project's own effect of that name.
TEST_F(QelGameStartup, TheShaderLoadingStepLoadsThePredefinedShadersOnceTheDeviceExists) {
    for (const bool files : {false, true}) {
        SCOPED_TRACE(files ? "compiled files in the shader folder" : "no shader files");
        if (files) {
            const MoString folder = properties->GetDataPath() + u"shader\\";
            ASSERT_TRUE(plat::CreateDirectory(folder));
            const std::string text = "effect 1\nparam float4 Fog : FogColor\ntechnique Tech0\npass P0\n";
            for (const char16_t* name : {u"terrain_v3_0.fso", u"terrain_v2_0.fso"}) {
                plat::File f;
                ASSERT_TRUE(f.Open(folder + name, "wb"));
                ASSERT_EQ(f.Write(text.data(), 1, text.size()), text.size());
                ASSERT_TRUE(f.Close());
            }
        }
        Start();
        EXPECT_TRUE(InOrder(Log(), {"[QelGame::LoadVertexShader]", "[QelGame::SetWorld]"}));
        QelShaderMgr* shaders = QelShaderMgr::GetInstance();
        ASSERT_NE(shaders, nullptr);
        const QelShaderData* terrain = shaders->FindShader(QelCamera::kTerrainShader);
        ASSERT_NE(terrain, nullptr);
        EXPECT_NE(terrain->GetFX(), nullptr);
        const std::string name = plat::Utf16ToUtf8Lossy(terrain->GetName());
        EXPECT_TRUE(name.ends_with(files ? ".fso" : ".h")) << name;
        if (files) {
            EXPECT_TRUE(terrain->HasParam(QelSP::FogColor));
        }
        // An id the predefined table leaves out stays absent; the shared objects are made.
        EXPECT_EQ(shaders->FindShader(1), nullptr);
        for (size_t i = 0; i < 4; ++i) EXPECT_NE(shaders->GetRenderToSurface(i), nullptr) << i;
        EXPECT_NE(shaders->GetDeclaration(4), nullptr) << "the terrain's vertex declaration";
        DeleteGame();
    }
}

TEST_F(QelGameStartup, SoundFoldersFollowTheOpenSoundSwitch) {
    // From the archive: its seven folders in the archive's order, NpcData's, then the
    // soundtrack folder; only archives are read.
    Start();
    QelSoundRscMgr* sounds = QelSoundRscMgr::GetInstance();
    ASSERT_NE(sounds, nullptr);
    const MoString ost = properties->GetOstPath();
    EXPECT_EQ(sounds->GetDiskFolders(), std::vector<MoString>{ost});
    EXPECT_TRUE(g_bVDiskOnly);
    DeleteGame();

    // Loose files: the sound folder, its seven folders in the folder order, the soundtrack
    // folder; every manager may read from the disk from now on.
    properties->openSound = 1;
    Start();
    sounds = QelSoundRscMgr::GetInstance();
    const MoString sound = properties->GetSoundPath();
    EXPECT_EQ(sounds->GetDiskFolders(),
              (std::vector<MoString>{sound, sound + u"background\\", sound + u"character\\",
                                     sound + u"firstchangejob\\", sound + u"mobsound\\", sound + u"npcvoice\\",
                                     sound + u"skill\\", sound + u"ui\\", ost}));
    EXPECT_FALSE(g_bVDiskOnly);
}

class MissingTexture3 : public ShellFixture {
protected:
    MissingTexture3() : ShellFixture(demobuild::DemoOptions{{u"Texture3.mvd"}}) {}
};

TEST_F(MissingTexture3, OneBoxAndItsFolderBecomesAPlainFolder) {
    Start();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, u"File Not Found!");
    EXPECT_EQ(boxes[0].text, properties->GetDataPath() + u"Texture3.mvd is missing or corrupted.");
    EXPECT_EQ(boxes[0].style & plat::kMbIconError, plat::kMbIconError);
    EXPECT_EQ(QelMeshTxtrMgr::GetInstance()->GetDiskFolders(), std::vector<MoString>{u"vdisk root\\yumir\\"});
    // The start-up went on.
    EXPECT_TRUE(InOrder(Log(), {"Game Initializing succeeded.", "== QelApp Continued =="}));
}

TEST(QelGameLogFolder, IsTheDataPathOrTheCurrentFoldersDataFolder) {
    EXPECT_EQ(QelGame::LogFolder(), plat::GetCurrentDirectory() + u"\\data\\");
    QelClientProperty properties;
    properties.baseFolder = u"C:\\game\\";
    EXPECT_EQ(QelGame::LogFolder(), u"C:\\game\\Data\\");
}

}  // namespace
