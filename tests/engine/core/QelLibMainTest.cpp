// The engine root: its creation and deletion orders, the managers' published pointers, and
// the worlds.
#include "engine/core/QelLibMain.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/EngineTestSupport.h"
#include "engine/fx/QelFxRscMgr.h"
#include "common/util/MoException.h"
#include "engine/loading/LoadingTestSupport.h"
#include "engine/loading/QelBGTerrain.h"
#include "engine/loading/QelCommonBgLoader.h"
#include "engine/fx/QelKnifeTraceMgr.h"
#include "engine/gui/QelUIFontMgr.h"
#include "engine/light/QelLightMgr.h"
#include "engine/movie/QelMoviePlayer.h"
#include "engine/mss/QelMssMgr.h"
#include "engine/mss/QelSoundRscMgr.h"
#include "engine/render/QelRenderQueueMgr.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/resource/FrkTxtrMgr.h"
#include "engine/resource/QelAniDataMgr.h"
#include "engine/resource/QelBipDataMgr.h"
#include "engine/resource/QelFxTxtrMgr.h"
#include "engine/resource/QelGuiTxtrMgr.h"
#include "engine/resource/QelMeshMgr.h"
#include "engine/resource/QelMeshTxtrMgr.h"
#include "engine/resource/QelShadowTxtrMgr.h"
#include "engine/resource/QelTZoneMgr.h"
#include "engine/resource/QelTerrainTxtrMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelWorld.h"

namespace {

using namespace enginetest;
using QelLibMainTest = EngineFixture;

// The steps' names in order, so whole orders compare as string lists.
std::vector<std::string> Names(const std::vector<QelLibMain::Step>& steps) {
    std::vector<std::string> out;
    for (const auto& s : steps) out.push_back(s.name);
    return out;
}

// The full orders with the managers that exist kept, in their places.
TEST(QelLibMain, CreatesAndDeletesTheManagersInTheirOrders) {
    // Creation starts with the render object and ends with the sound managers. Deletion is not the
    // reverse: the render object goes after the shader manager but before the shadow textures, and
    // the movie player goes last.
    EXPECT_EQ(Names(QelLibMain::CreationOrder()),
              (std::vector<std::string>{"QelRender", "QelVDiskMgr", "QelMeshMgr", "QelBipDataMgr", "QelAniDataMgr",
                                        "QelFxRscMgr", "QelMoviePlayer", "QelTZoneMgr", "QelShadowTxtrMgr",
                                        "QelKnifeTraceMgr", "QelShaderMgr", "QelRenderQueueMgr", "QelLightMgr",
                                        "QelUIFontMgr", "QelMssMgr", "QelSoundRscMgr"}));
    EXPECT_EQ(Names(QelLibMain::DeletionOrder()),
              (std::vector<std::string>{"QelUIFontMgr", "QelLightMgr", "QelRenderQueueMgr", "QelMeshMgr", "QelBipDataMgr",
                                        "QelAniDataMgr", "QelFxRscMgr", "QelTZoneMgr", "QelKnifeTraceMgr",
                                        "QelShaderMgr", "QelRender", "QelShadowTxtrMgr", "QelMssMgr", "QelSoundRscMgr",
                                        "QelVDiskMgr", "QelMoviePlayer"}));
    std::vector<std::string> device;
    // The device-side managers are made by the render object in their own order, not by the root.
    for (const QelRender::Step& s : QelRender::DeviceManagerOrder()) device.push_back(s.name);
    EXPECT_EQ(device, (std::vector<std::string>{"QelMeshTxtrMgr", "QelTerrainTxtrMgr", "QelGuiTxtrMgr",
                                                "QelFxTxtrMgr", "QelFxManager", "FrkMgr", "FrkTxtrMgr"}));
}

// 23 checks, covering the root, the render object, its device and the managers. All are set after
// Start and all are cleared after Stop, so deleting the engine resets every published pointer.
TEST_F(QelLibMainTest, EveryManagerIsPublishedWhileTheEngineLivesAndNoneAfter) {
    Start();
    auto published = [] {
        return std::vector<bool>{QelLibMain::GetInstance() != nullptr,  QelRender::GetInstance() != nullptr,
                                 QelVDiskMgr::GetInstance() != nullptr,  QelMeshMgr::GetInstance() != nullptr,
                                 QelBipDataMgr::GetInstance() != nullptr, QelAniDataMgr::GetInstance() != nullptr,
                                 QelFxRscMgr::GetInstance() != nullptr,  QelTZoneMgr::GetInstance() != nullptr,
                                 QelShadowTxtrMgr::GetInstance() != nullptr, QelSoundRscMgr::GetInstance() != nullptr,
                                 QelMssMgr::GetInstance() != nullptr, QelMoviePlayer::GetInstance() != nullptr,
                                 QelKnifeTraceMgr::GetInstance() != nullptr, QelLightMgr::GetInstance() != nullptr,
                                 QelMeshTxtrMgr::GetInstance() != nullptr, QelTerrainTxtrMgr::GetInstance() != nullptr,
                                 QelGuiTxtrMgr::GetInstance() != nullptr, QelFxTxtrMgr::GetInstance() != nullptr,
                                 FrkTxtrMgr::GetInstance() != nullptr,   QelRender::GetD3DDevice() != nullptr,
                                 QelShaderMgr::GetInstance() != nullptr, QelRenderQueueMgr::GetInstance() != nullptr,
                                 QelUIFontMgr::GetInstance() != nullptr};
    };
    EXPECT_EQ(published(), std::vector<bool>(23, true));
    Stop();
    EXPECT_EQ(published(), std::vector<bool>(23, false));
}

TEST_F(QelLibMainTest, ShutdownWithoutWorldsOrLoaderLogsItsLinesInOrder) {
    // Only constructs: the engine root is made and deleted in the block without a device, so the
    // effect manager's and particle pool's lines do not appear, unlike the full shutdown.
    Construct();
    { QelLibMain engine; }
    // Stopping closes the log, so Log reads the finished file.
    Stop();
    EXPECT_EQ(Log(), (std::vector<std::string>{"[QelRender::InitDeviceMode] usable device mode",
                                               "QelLibMasin::~QelLibMain()", "[QelLibMain::DeleteAllWorld]",
                                               "[QelKnifeTraceMgr::Release]", "[QelShadowTxtrMgr::DeleteAll]",
                                               "QelMSSMGr::Term Start", "QelMSSMGr::Term End",
                                               "[ QelSoundRscMgr:::~QelSoundRscMgr() ]", "[QelVDiskMgr::DeleteAll]"}));
}

// A name already in use is refused with null and leaves the current world; a name that differs
// only in case is accepted and becomes current.
TEST_F(QelLibMainTest, WorldsAreKeptByExactNameAndTheFirstStaysCurrent) {
    Start();
    QelLibMain* engine = QelLibMain::GetInstance();
    QelWorld* first = engine->CreateWorld(u"Saldorine World");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetName(), u"Saldorine World");
    // The test expects a newly created world to report IsInterfaceMovie as true.
    EXPECT_TRUE(first->IsInterfaceMovie());
    EXPECT_EQ(Render()->GetCurrentWorld(), first);
    EXPECT_EQ(engine->CreateWorld(u"Saldorine World"), nullptr);
    EXPECT_EQ(Render()->GetCurrentWorld(), first) << "a refused world changes nothing";
    QelWorld* other = engine->CreateWorld(u"saldorine world");
    ASSERT_NE(other, nullptr) << "names are compared exactly";
    EXPECT_EQ(Render()->GetCurrentWorld(), other);
    EXPECT_EQ(engine->FindWorld(u"Saldorine World"), first);
    // Deleting all worlds also clears the render object's current world.
    engine->DeleteAllWorld();
    EXPECT_EQ(Render()->GetCurrentWorld(), nullptr);
    EXPECT_EQ(engine->FindWorld(u"Saldorine World"), nullptr);
}

// Counts the process's threads as the directories under the procfs task folder, one per thread, so
// this works only where /proc exists.
size_t ThreadCount() {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) n += entry.is_directory();
    return n;
}

// There is one slot: AttachBgLoader(1) puts a threaded loader in slot 0, and a second attach, even
// with 0, keeps that loader and its thread.
TEST_F(QelLibMainTest, OneLoaderInSlot0) {
    Start();
    QelLibMain* engine = QelLibMain::GetInstance();
    EXPECT_EQ(engine->FindBgLoader(0), nullptr);
    engine->AttachBgLoader(1);
    QelBaseBgLoader* loader = engine->FindBgLoader(0);
    ASSERT_NE(loader, nullptr);
    EXPECT_TRUE(loader->IsThreaded());
    engine->AttachBgLoader(0);
    EXPECT_EQ(engine->FindBgLoader(0), loader) << "a second attach changes nothing";
    EXPECT_TRUE(loader->IsThreaded());
    EXPECT_EQ(engine->FindBgLoader(1), nullptr);
    EXPECT_EQ(engine->GetBgLoaders().size(), 1u);
}

// For both background-loading settings, an attach adds exactly one thread and a detach removes it
// again.
TEST_F(QelLibMainTest, DetachingStopsTheLoaderThreadWhateverTheSetting) {
    Start();
    QelLibMain* engine = QelLibMain::GetInstance();
    const size_t threads = ThreadCount();
    for (bool setting : {true, false}) {
        Render()->SetBgLoading(setting);
        engine->AttachBgLoader(1);
        ASSERT_NE(engine->FindBgLoader(0), nullptr);
        EXPECT_EQ(ThreadCount(), threads + 1) << setting;
        engine->DetachAllBgLoader();
        EXPECT_EQ(engine->FindBgLoader(0), nullptr) << setting;
        EXPECT_EQ(ThreadCount(), threads) << "no loader thread outlives its loader, setting " << setting;
    }
    Stop();
    const std::vector<std::string> log = Log();
    // Over both passes the named wait is logged once, in the pass with the setting on.
    EXPECT_EQ(std::count(log.begin(), log.end(),
                         "[QelThreadControl::Terminate]: WaitFor Thread (CommonBgLoader) , Result(0)"),
              1) << "only the setting waits for the thread by name";
    // Both loaders exit normally, so the abnormal-exit line never appears.
    EXPECT_EQ(std::count(log.begin(), log.end(), "[QelLibMain::DetachAllBgLoader] BGLoader Not Exited"), 0);
}

// A request whose Execute throws, ending the loader thread abnormally.
class ThrowingLoad : public QelBGTerrain {
public:
    // Opens the gate before throwing, so the test knows the loader thread has reached Execute
    // before it detaches.
    explicit ThrowingLoad(loadingtest::Gate* started) : started_(started) { SetName(u"throws"); }
    bool Execute() override {
        started_->Open();
        throw MoException(1, u"the file is gone", u"ThrowingLoad::Execute");
    }

private:
    // Not owned; the gate lives on the test's stack and outlives the request.
    loadingtest::Gate* started_;
};

// An exception filter hook that asks for the handler to run, so the thrown exception ends only the
// loader thread and not the process.
int32_t HandleIt(plat::EXCEPTION_POINTERS*) { return plat::EXCEPTION_EXECUTE_HANDLER; }

TEST_F(QelLibMainTest, ALoaderWhoseThreadDiedOfAnExceptionIsDetachedOnce) {
    // The previous hook is restored only after Stop, so the hook stays set for the engine's whole
    // lifetime.
    const auto previous = SetQelExceptionFilterHook(&HandleIt);
    Start();
    // Turned on so that detaching waits for the thread by name, which yields the wait line counted
    // below.
    Render()->SetBgLoading(true);
    QelLibMain* engine = QelLibMain::GetInstance();
    engine->AttachBgLoader(1);
    auto* loader = static_cast<QelCommonBgLoader*>(engine->FindBgLoader(0));
    loadingtest::Gate started;
    loader->PushRequest(new ThrowingLoad(&started));
    ASSERT_TRUE(started.WaitOpen());
    engine->DetachAllBgLoader();
    EXPECT_EQ(engine->FindBgLoader(0), nullptr);
    Stop();
    SetQelExceptionFilterHook(previous);
    const std::vector<std::string> log = Log();
    // The dead thread is reported once as not exited, and it is still waited for once by name.
    EXPECT_EQ(std::count(log.begin(), log.end(), "[QelLibMain::DetachAllBgLoader] BGLoader Not Exited"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(),
                         "[QelThreadControl::Terminate]: WaitFor Thread (CommonBgLoader) , Result(0)"),
              1);
}

TEST_F(QelLibMainTest, EachWorldOwnsOneTerrainManager) {
    Start();
    QelWorld* world = QelLibMain::GetInstance()->CreateWorld(u"Terrain World");
    ASSERT_NE(world, nullptr);
    QelTerrainSceneMgr* terrain = world->GetTerrainSceneMgr();
    ASSERT_NE(terrain, nullptr);
    // The terrain manager is owned by the world, is separate from the world's scene manager, and
    // is the one found from the render device.
    EXPECT_EQ(terrain->GetOwner(), world);
    EXPECT_NE(static_cast<QelSceneMgr*>(terrain), world->GetSceneMgr());
    EXPECT_EQ(QelTerrainSceneMgr::FromRenderDevice(), terrain);
    Stop();
    const std::vector<std::string> log = Log();
    // The index of a line, or log.size() when the line is missing, so a comparison against
    // log.size() proves that a line is present.
    const auto at = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) - log.begin(); };
    EXPECT_LT(at("[QelLibMain::DeleteAllWorld]"), at("[QelTerrainSceneMgr::Clear]")) << "it goes with its world";
    EXPECT_LT(at("[QelTerrainSceneMgr::Clear]"), ptrdiff_t(log.size()));
}

TEST_F(QelLibMainTest, ShutdownStopsAnAttachedLoaderBeforeTheWorlds) {
    Start();
    Render()->SetBgLoading(true);
    QelLibMain::GetInstance()->AttachBgLoader(1);
    Stop();
    const std::vector<std::string> log = Log();
    const auto at = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) - log.begin(); };
    // A missing later line would map to log.size(), so the chained checks also fail when the wait
    // line or the world line is absent.
    EXPECT_LT(at("QelLibMasin::~QelLibMain()"),
              at("[QelThreadControl::Terminate]: WaitFor Thread (CommonBgLoader) , Result(0)"));
    EXPECT_LT(at("[QelThreadControl::Terminate]: WaitFor Thread (CommonBgLoader) , Result(0)"),
              at("[QelLibMain::DeleteAllWorld]"));
    EXPECT_LT(at("[QelLibMain::DeleteAllWorld]"), ptrdiff_t(log.size()));
}

}  // namespace
