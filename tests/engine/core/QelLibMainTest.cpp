// The engine root: its creation and deletion orders, the managers' published pointers, and
// the worlds.
#include "engine/core/QelLibMain.h"

#include <gtest/gtest.h>

#include "engine/core/EngineTestSupport.h"
#include "engine/fx/QelFxRscMgr.h"
#include "engine/mss/QelSoundRscMgr.h"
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
#include "engine/world/QelWorld.h"

namespace {

using namespace enginetest;
using QelLibMainTest = EngineFixture;

std::vector<std::string> Names(const std::vector<QelLibMain::Step>& steps) {
    std::vector<std::string> out;
    for (const auto& s : steps) out.push_back(s.name);
    return out;
}

// The full orders with the managers that exist kept, in their places.
TEST(QelLibMain, CreatesAndDeletesTheManagersInTheirOrders) {
    EXPECT_EQ(Names(QelLibMain::CreationOrder()),
              (std::vector<std::string>{"QelRender", "QelVDiskMgr", "QelMeshMgr", "QelBipDataMgr", "QelAniDataMgr",
                                        "QelFxRscMgr", "QelTZoneMgr", "QelShadowTxtrMgr", "QelSoundRscMgr"}));
    EXPECT_EQ(Names(QelLibMain::DeletionOrder()),
              (std::vector<std::string>{"QelMeshMgr", "QelBipDataMgr", "QelAniDataMgr", "QelFxRscMgr", "QelTZoneMgr",
                                        "QelRender", "QelShadowTxtrMgr", "QelSoundRscMgr", "QelVDiskMgr"}));
    std::vector<std::string> device;
    for (const QelRender::Step& s : QelRender::DeviceManagerOrder()) device.push_back(s.name);
    EXPECT_EQ(device, (std::vector<std::string>{"QelMeshTxtrMgr", "QelTerrainTxtrMgr", "QelGuiTxtrMgr",
                                                "QelFxTxtrMgr", "FrkTxtrMgr"}));
}

TEST_F(QelLibMainTest, EveryManagerIsPublishedWhileTheEngineLivesAndNoneAfter) {
    Start();
    auto published = [] {
        return std::vector<bool>{QelLibMain::GetInstance() != nullptr,  QelRender::GetInstance() != nullptr,
                                 QelVDiskMgr::GetInstance() != nullptr,  QelMeshMgr::GetInstance() != nullptr,
                                 QelBipDataMgr::GetInstance() != nullptr, QelAniDataMgr::GetInstance() != nullptr,
                                 QelFxRscMgr::GetInstance() != nullptr,  QelTZoneMgr::GetInstance() != nullptr,
                                 QelShadowTxtrMgr::GetInstance() != nullptr, QelSoundRscMgr::GetInstance() != nullptr,
                                 QelMeshTxtrMgr::GetInstance() != nullptr, QelTerrainTxtrMgr::GetInstance() != nullptr,
                                 QelGuiTxtrMgr::GetInstance() != nullptr, QelFxTxtrMgr::GetInstance() != nullptr,
                                 FrkTxtrMgr::GetInstance() != nullptr,   QelRender::GetD3DDevice() != nullptr};
    };
    EXPECT_EQ(published(), std::vector<bool>(16, true));
    Stop();
    EXPECT_EQ(published(), std::vector<bool>(16, false));
}

TEST_F(QelLibMainTest, ShutdownWithoutWorldsOrLoaderLogsItsLinesInOrder) {
    Construct();
    { QelLibMain engine; }
    Stop();
    EXPECT_EQ(Log(), (std::vector<std::string>{"[QelRender::InitDeviceMode] usable device mode",
                                               "QelLibMasin::~QelLibMain()", "[QelLibMain::DeleteAllWorld]",
                                               "[QelShadowTxtrMgr::DeleteAll]",
                                               "[ QelSoundRscMgr:::~QelSoundRscMgr() ]", "[QelVDiskMgr::DeleteAll]"}));
}

TEST_F(QelLibMainTest, WorldsAreKeptByExactNameAndTheFirstStaysCurrent) {
    Start();
    QelLibMain* engine = QelLibMain::GetInstance();
    QelWorld* first = engine->CreateWorld(u"Saldorine World");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetName(), u"Saldorine World");
    EXPECT_TRUE(first->IsInterfaceMovie());
    EXPECT_EQ(Render()->GetCurrentWorld(), first);
    EXPECT_EQ(engine->CreateWorld(u"Saldorine World"), nullptr);
    EXPECT_EQ(Render()->GetCurrentWorld(), first) << "a refused world changes nothing";
    QelWorld* other = engine->CreateWorld(u"saldorine world");
    ASSERT_NE(other, nullptr) << "names are compared exactly";
    EXPECT_EQ(Render()->GetCurrentWorld(), other);
    EXPECT_EQ(engine->FindWorld(u"Saldorine World"), first);
    engine->DeleteAllWorld();
    EXPECT_EQ(Render()->GetCurrentWorld(), nullptr);
    EXPECT_EQ(engine->FindWorld(u"Saldorine World"), nullptr);
}

}  // namespace
