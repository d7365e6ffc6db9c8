// The Frk manager's one thread rule: a background loader creates nodes while the main thread
// steps the effects (also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "engine/frk/FrkTestSupport.h"

namespace {

using namespace frkeng;

class FrkMgrThreadTest : public FrkFixture {};

TEST_F(FrkMgrThreadTest, ALoaderThreadCreatesNodesWhileTheMainThreadUpdates) {
    WriteFile("spark.dds", WhiteDds());
    psb::Section fire = Emitter("Fire", 1, 1000.0f);
    fire.emitter.lists.frames.push_back(FrameTexture("spark.dds"));
    WriteEffect("fire.psb", {fire});
    QelFrkNode* playing = manager->CreateFrkNode("fire.psb");
    ASSERT_NE(playing, nullptr);
    playing->PlayEffect();
    Device().GetDevice()->BeginScene();

    constexpr int kNodes = 24;
    std::vector<QelFrkNode*> made;
    std::atomic<bool> done{false};
    std::thread loader([&] {
        for (int i = 0; i < kNodes; ++i) made.push_back(manager->CreateFrkNode("fire.psb"));
        done = true;
    });
    // The main thread's frames go on until the loader is through, however long that takes.
    while (!done.load()) {
        playing->SetVisibleMark(true);
        manager->Update(0.01f);
    }
    loader.join();
    Device().GetDevice()->EndScene();

    std::set<int32_t> ids{playing->m_nEffectId};
    for (QelFrkNode* n : made) {
        ASSERT_NE(n, nullptr);
        ASSERT_NE(n->m_pEffect, nullptr);
        ids.insert(n->m_nEffectId);
    }
    EXPECT_EQ(ids.size(), size_t(kNodes + 1)) << "every node its own id";
    EXPECT_EQ(manager->EffectCount(), size_t(kNodes + 1));
    for (QelFrkNode* n : made) {
        n->PlayEffect();
        delete n;
    }
    delete playing;
    EXPECT_EQ(manager->EffectCount(), 0u);
}

}  // namespace
