// Animations load on a loader thread through the animation manager while a controller plays
// another one on the main thread (this test also runs under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/anim/AnimTestSupport.h"
#include "engine/resource/QelAniDataMgr.h"
#include "engine/resource/ResourceTestSupport.h"
#include "platform/fs/FsTestSupport.h"
#include "platform/time/Clock.h"

namespace {

// Writes one walk and 24 idle animations into a temporary game directory and starts the walk on a
// figure's controller. A second thread then loads the idles and the walk again through the same
// manager while the main thread steps the controller through 300 frames. Two atomics carry the
// loader's results back, and join comes before they are read. The checks are that every idle
// loaded with a spine node, that the second walk load returned the resource already playing, that
// the thigh kept rotating, and that the manager holds one resource per distinct name.
TEST(AnimLoaderThread, AnimationsLoadBesideAPlayingController) {
    fstest::TempDir dir;
    auto write = [&](const std::string& name, const modelw::Animation& a) {
        const auto bytes = modelw::WriteAnimation(a);
        dir.MakeFile(name, std::string(bytes.begin(), bytes.end()));
    };
    write("figure_walk.maf", modelw::SampleWalk());
    constexpr int kOthers = 24;
    for (int i = 0; i < kOthers; ++i) write("idle" + std::to_string(i) + ".maf", modelw::SampleIdle());
    rsc_test::VDiskOnly loose(false);
    QelAniDataMgr manager;
    manager.AddSearchDir(nullptr, dir.Game() + u"\\");

    plat::TestClock clock(0);
    animtest::FigureModel model;
    const QelRscHandle<QelAniData> walk = manager.LoadAs<QelAniData>(u"figure_walk.maf");
    ASSERT_TRUE(walk);
    QelAnimController& controller = model.Controller();
    controller.PlayAnimation(walk, 0, 0, false, true, 0.0f, 1.0f);
    controller.Play();

    std::atomic<int> loaded{0};
    std::atomic<bool> sharedWalk{false};
    std::thread loader([&] {
        // Each idle handle is kept until the loader lambda returns, so earlier idles stay held
        // while the later ones load.
        std::vector<QelRscHandle<QelAniData>> held;
        for (int i = 0; i < kOthers; ++i) {
            const std::string digits = std::to_string(i);
            QelRscHandle<QelAniData> a =
                manager.LoadAs<QelAniData>(u"idle" + MoString(digits.begin(), digits.end()) + u".maf");
            if (a && a->FindNode(u"Bip01 Spine1")) ++loaded;
            held.push_back(std::move(a));
        }
        const QelRscHandle<QelAniData> again = manager.LoadAs<QelAniData>(u"figure_walk.maf");
        // Compares raw pointers, so this is true only if the manager handed back the walk already
        // loaded and not a second copy.
        sharedWalk = again.GetPtr() == walk.GetPtr() && again->FindNode(u"Bip01 L Thigh") != nullptr;
    });
    QelBoneNode* thigh = model.Bone(u"Bip01 L Thigh");
    int moved = 0;
    // 300 steps of 16 ms cover 4.8 s of clock time, and more than 250 of them must change the
    // thigh's rotation.
    for (int frame = 1; frame <= 300; ++frame) {
        clock.Advance(16);
        const plat::d3dx::Quaternion before = thigh->GetRotation();
        model.node.UpdateControllers();
        // A frame counts as moved when the thigh's rotation after the update is not within 1e-7 of
        // its value before it.
        if (!animtest::Near(before, thigh->GetRotation(), 1e-7f)) ++moved;
    }
    loader.join();
    EXPECT_EQ(loaded.load(), kOthers);
    EXPECT_TRUE(sharedWalk.load()) << "the loader thread was handed the walk the main thread plays";
    EXPECT_GT(moved, 250) << "the walk went on playing";
    // The 24 idles plus the one shared walk make 25, so no name was loaded twice.
    EXPECT_EQ(manager.GetRscCount(), size_t(kOthers + 1));
}

}  // namespace
