// The effect manager and the effect resources over archives.
#include <gtest/gtest.h>

#include <thread>

#include "cfxtool/CfxModel.h"
#include "common/file/LogCapture.h"
#include "engine/fx/QelFxManager.h"
#include "engine/fx/QelFxRsc.h"
#include "engine/fx/QelFxRscMgr.h"
#include "engine/fx/QelFxUserController.h"
#include "engine/render/QelRender.h"
#include "engine/resource/QelVDiskMgr.h"
#include "engine/resource/ResourceTestSupport.h"
#include "platform/render/RenderTestDevice.h"

namespace {

using namespace rsc_test;

// The smallest effect used here: a root named "root" with one plain child.
cfx::Effect Glow() {
    cfx::Effect e;
    e.name = u"glow";
    cfx::Node root;
    root.root = true;
    root.name = u"root";
    cfx::Node child;
    child.name = u"child";
    root.children = {child};
    e.root = root;
    return e;
}

// The archive holds three files under custom\. glow.cfx is valid, glow.mfx has the same valid
// bytes, and bad.cfx has its magic changed. Effects are looked up through the search directory
// added to the archive's root.
class QelFxManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        cfx::Effect bad = Glow();
        // With this magic the load fails with "Magic number is different.", as the failed-load
        // test checks.
        bad.magic = 2;
        archive_ = disks_.AddVDisk(Archive(dir_, "Fx.mvd",
                                           {File(u"custom\\glow.cfx", cfx::Write(Glow()).bytes),
                                            File(u"custom\\glow.mfx", cfx::Write(Glow()).bytes),
                                            File(u"custom\\bad.cfx", cfx::Write(bad).bytes)}));
        effects_.AddSearchDir(archive_, u"vdisk root\\custom\\");
    }
    fstest::TempDir dir_;
    QelVDiskMgr disks_;
    QelFxRscMgr effects_;
    std::shared_ptr<MoVDFile> archive_;
};

// Constructing the manager makes it the instance. Only a lower-case ".cfx" name loads: "glow.CFX",
// "glow.mfx" (present in the archive), ".psb" and a bare name all give null and register no
// resource.
TEST_F(QelFxManagerTest, OnlyTheExactExtensionIsLoaded) {
    QelFxManager manager;
    EXPECT_EQ(QelFxManager::GetInstance(), &manager);
    for (const char16_t* name : {u"glow.CFX", u"glow.mfx", u"glow.psb", u"glow"}) {
        EXPECT_EQ(manager.CreateEffect(name), nullptr);
        // The name's length is streamed to label the failing case without converting the UTF-16
        // string.
        EXPECT_FALSE(effects_.FindRsc(name)) << std::u16string(name).size();
    }
    QelFxUserController* a = manager.CreateEffect(u"glow.cfx");
    QelFxUserController* b = manager.CreateEffect(u"glow.cfx");
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->GetRoot() && b->GetRoot());
    // Root names are "FxSceneNode_" followed by a counter, and 12 is the prefix length. Two
    // creates in a row give consecutive numbers, such as _5 then _6, and distinct roots.
    const MoString na = a->GetRoot()->GetName(), nb = b->GetRoot()->GetName();
    ASSERT_EQ(na.rfind(u"FxSceneNode_", 0), 0u);
    const int ia = std::stoi(std::string(na.begin() + 12, na.end()));
    const int ib = std::stoi(std::string(nb.begin() + 12, nb.end()));
    EXPECT_EQ(ib, ia + 1);
    EXPECT_NE(a->GetRoot(), b->GetRoot());
    // The caller owns each controller: it releases it and then deletes it.
    for (auto* e : {a, b}) {
        e->Release();
        delete e;
    }
    // The file exists but fails the magic check, so no effect is made.
    EXPECT_EQ(manager.CreateEffect(u"bad.cfx"), nullptr);
}

// A second load of the same bad file reports the same error again, so the failure does not turn
// into a success. A name not in the archive gives a different message.
TEST_F(QelFxManagerTest, AFailedLoadFailsAgain) {
    QelFxUserController c;
    MoString error;
    EXPECT_FALSE(c.LoadFX(u"bad.cfx", &error));
    EXPECT_EQ(error, u"Magic number is different.");
    error.clear();
    EXPECT_FALSE(c.LoadFX(u"bad.cfx", &error));
    EXPECT_EQ(error, u"Magic number is different.");
    EXPECT_FALSE(c.LoadFX(u"missing.cfx", &error));
    EXPECT_EQ(error, u"QelFxUserController::LoadFX : Rsc NULL Error");
    c.Release();
}

TEST_F(QelFxManagerTest, DeviceStepsCalledDirectly) {
    LogCapture log;
    {
        // Without a render device the beam batch cannot get its buffers (as at start-up,
        // where the manager is made before the device); the helpers are made all the same.
        QelFxManager manager;
        // With no device, `Init` and `Restore` return false, yet the particle renderer still
        // exists.
        EXPECT_FALSE(manager.Init());
        EXPECT_NE(manager.GetParticleRender(), nullptr);
        manager.Invalidate();
        EXPECT_FALSE(manager.Restore());
    }
    EXPECT_TRUE(log.Has("[QelFxManager::Init] Fx Ray failed Init"));
    EXPECT_TRUE(log.Has("[QelFxManager::Destroy]"));
    // Destroying the manager logs Destroy and clears the instance pointer.
    EXPECT_EQ(QelFxManager::GetInstance(), nullptr);
}

// Four bytes, five requests. Slots 0 and 3 come back as 1 and 0, and the fifth gets -1 with an
// error logged, yet its stream still holds all four bytes.
TEST(QelFxRsc, FiveStreamsAndDroppedData) {
    LogCapture log;
    QelFxRsc rsc;
    rsc.SetData({1, 2, 3, 4});
    int32_t slots[5];
    QelFxRsc::Stream streams[5];
    for (int i = 0; i < 5; ++i) streams[i] = rsc.GetStream(&slots[i]);
    EXPECT_EQ(slots[0], 1);
    EXPECT_EQ(slots[3], 0);
    EXPECT_EQ(slots[4], -1);
    EXPECT_TRUE(log.Has("[QelFxRsc::GetStream] error"));
    EXPECT_EQ(streams[4].Size(), 4u);
    EXPECT_EQ(streams[4].Data()[0], 1);
    // Releasing slot -1 is accepted.
    rsc.ReleaseStream(-1);
    // Dropping the data while another slot still reads it: that slot keeps its bytes.
    rsc.ReleaseStreamAndData(slots[0]);
    EXPECT_EQ(streams[1].Size(), 4u);
    EXPECT_EQ(streams[1].Data()[3], 4);
    // Once the data is dropped, a new request gets an empty stream and slot 9 is overwritten with
    // 1.
    int32_t slot = 9;
    EXPECT_EQ(rsc.GetStream(&slot).Size(), 0u);
    EXPECT_EQ(slot, 1);
}

// One thread drops the data while this one reads a stream it took earlier. The sum of 4096 × 7 =
// 28672 shows those bytes stayed whole throughout.
TEST(QelFxRsc, StreamsOnTwoThreads) {
    QelFxRsc rsc;
    rsc.SetData(std::vector<uint8_t>(4096, 7));
    int32_t slot = -1;
    QelFxRsc::Stream kept = rsc.GetStream(&slot);
    std::thread dropper([&] { rsc.ReleaseStreamAndData(-1); });
    unsigned sum = 0;
    for (size_t i = 0; i < kept.Size(); ++i) sum += kept.Data()[i];
    dropper.join();
    EXPECT_EQ(sum, 4096u * 7u);
}

}  // namespace

namespace {

// The render device makes the manager in its device-side steps and deletes it with itself
// (the reset steps' places are in the render device's own step-list test).
TEST(QelFxManagerDevice, TheRenderDeviceOwnsAndStepsTheManager) {
    RecordingDeviceFixture device;
    LogCapture log;
    {
        QelRender render;
        // Creating the resource managers creates the manager and runs its `Init`. A second call
        // keeps the same instance, and the manager survives until the render object goes out of
        // scope.
        render.CreateResourceManagers();
        ASSERT_NE(QelFxManager::GetInstance(), nullptr);
        EXPECT_TRUE(log.Has("[QelFxManager::Init]"));
        QelFxManager* manager = QelFxManager::GetInstance();
        render.CreateResourceManagers();
        EXPECT_EQ(QelFxManager::GetInstance(), manager);
        EXPECT_FALSE(log.Has("[QelFxManager::Destroy]"));
    }
    EXPECT_TRUE(log.Has("[QelFxManager::Destroy]"));
    EXPECT_EQ(QelFxManager::GetInstance(), nullptr);
}

}  // namespace
