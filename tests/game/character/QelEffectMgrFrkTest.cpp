// A character's effect manager with Frk particle nodes: made once per name by the Frk
// manager, hung below the bone their name's tag selects, switched on and off, purged when
// their effect has run out, and freed with the manager's effects.
#include <gtest/gtest.h>

#include <memory>

#include "engine/anim/AnimTestSupport.h"
#include "engine/frk/FrkTestSupport.h"
#include "engine/scene/QelSceneNode.h"
#include "game/character/CharacterTestSupport.h"
#include "game/character/QelEffectMgr.h"
#include "modeltool/ModelWriter.h"

namespace {

using namespace frkeng;

// Play states a Frk node reports in m_nPlayState, as these checks read them; a stopped node reads
// 0.
constexpr int32_t kPlaying = 1;
constexpr int32_t kFinished = 2;

class QelEffectMgrFrkTest : public FrkFixture {
protected:
    void SetUp() override {
        FrkFixture::SetUp();
        // The _BIPHEAD_ tag in the aura's file name selects the head bone; spark has no tag.
        // Spark's 2.0 is less than the 2.5 that manager->Update advances later, and that update
        // finishes it while the aura keeps playing.
        WriteEffect("aura_BIPHEAD_.psb", {Emitter("Aura", 1, 1000.0f)});
        WriteEffect("spark.psb", {Emitter("Spark", 1, 2.0f)});
        character = std::make_unique<chartest::TestCharacter>();
        // The model carries the sample figure's skeleton so that tagged effects find a Bip01 Head
        // bone.
        model = new QelSceneNode(u"model", nullptr);
        model->SetSkeleton(animtest::MakeSkeleton(modelw::SampleFigure(), u"figure.mbf"));
        character->SetCharNode(model);
    }
    void TearDown() override {
        // The character, and with it its effect manager, goes before the fixture's teardown, so
        // its nodes are released while the Frk manager still exists.
        character.reset();
        FrkFixture::TearDown();
    }
    QelEffectMgr& Mgr() { return *character->GetEffectMgr(); }
    QelNode* Head() { return model->GetSkeleton()->FindBoneByName(u"Bip01 Head"); }

    std::unique_ptr<chartest::TestCharacter> character;
    QelSceneNode* model = nullptr;
};

TEST_F(QelEffectMgrFrkTest, OneNodePerNameFromTheFrkManager) {
    QelEffectMgr& m = Mgr();
    // An empty name, an empty file or a file that fails to load each give null and create nothing.
    EXPECT_EQ(m.GetOrCreateFrk(u"", u"spark.psb"), nullptr);
    EXPECT_EQ(m.GetOrCreateFrk(u"spark", u""), nullptr);
    EXPECT_EQ(m.GetOrCreateFrk(u"gone", u"gone.psb"), nullptr) << "an effect that does not load";
    QelFrkNode* a = m.GetOrCreateFrk(u"spark", u"spark.psb");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_strEffectName, u"spark.psb");
    // A second request under the same name returns the first node, and the Frk manager still holds
    // one effect.
    EXPECT_EQ(m.GetOrCreateFrk(u"spark", u"spark.psb"), a);
    EXPECT_EQ(m.FindFrkByName(u"spark"), a);
    // Frk nodes and Fx effects are looked up separately, so the Fx lookup does not see spark, and
    // FindEffect(4) likewise ignores a Frk registration.
    EXPECT_EQ(m.FindFxByName(u"spark"), nullptr);
    EXPECT_EQ(manager->EffectCount(), 1u);

    m.RegisterFrkEffect(4, a);
    EXPECT_EQ(m.FindFrkEffect(4), a);
    EXPECT_EQ(m.FindEffect(4), nullptr);
    // Registering null under an id clears that id.
    m.RegisterFrkEffect(4, nullptr);
    EXPECT_EQ(m.FindFrkEffect(4), nullptr);

    // RemoveAllEffects empties the named table along with the nodes.
    m.RemoveAllEffects();
    EXPECT_EQ(m.GetRegisteredCount(), 0u);
    EXPECT_EQ(manager->EffectCount(), 0u) << "the node and its effect are freed";
}

TEST_F(QelEffectMgrFrkTest, PlayByNameHangsTheNodeBelowItsTaggedBone) {
    QelEffectMgr& m = Mgr();
    // Not a ".cfx": the Fx kind gives nothing, the Frk kind is tried.
    m.PlayEffectByName(u"aura", u"aura_BIPHEAD_.psb", true, true, false, nullptr);
    QelFrkNode* aura = m.FindFrkByName(u"aura");
    ASSERT_NE(aura, nullptr);
    // The tag in the file name wins over the default parent and places aura below the head bone.
    EXPECT_EQ(aura->GetParent(), Head());
    EXPECT_EQ(aura->m_nPlayState, kPlaying);
    EXPECT_TRUE(m.IsFrkActive(aura));

    // Without a tag the node hangs below the character's model, or the given target.
    QelSceneNode target(u"target", nullptr);
    m.PlayEffectByName(u"spark", u"spark.psb", true, true, false, &target);
    QelFrkNode* spark = m.FindFrkByName(u"spark");
    ASSERT_NE(spark, nullptr);
    EXPECT_EQ(spark->GetParent(), &target);
    // Switched off by name, spark stops and is detached at once, unlike SetEffectEnable below,
    // where a one-shot switched off without force plays on.
    m.PlayEffectByName(u"spark", u"spark.psb", false, false, false, nullptr);
    EXPECT_EQ(spark->GetParent(), nullptr);
    EXPECT_FALSE(m.IsFrkActive(spark));
    EXPECT_EQ(spark->m_nPlayState, 0);

    // A placed effect hangs below the character's model at the given position and starts playing.
    m.PlayEffectAtPosition(u"spark", u"spark.psb", {3.0f, 4.0f, 5.0f}, false);
    EXPECT_EQ(spark->GetParent(), model);
    EXPECT_EQ(spark->GetPosition().x, 3.0f);
    EXPECT_EQ(spark->GetPosition().z, 5.0f);
    EXPECT_EQ(spark->m_nPlayState, kPlaying);
    // The name is copied before RemoveAllEffects frees the node, so the check below does not read
    // a freed node.
    const MoString auraName = aura->GetName();
    m.RemoveAllEffects();
    EXPECT_EQ(Head()->FindDirectChild(auraName), nullptr);
    EXPECT_EQ(manager->EffectCount(), 0u);
}

TEST_F(QelEffectMgrFrkTest, EnableByIdAndDisableWithoutForce) {
    QelEffectMgr& m = Mgr();
    QelFrkNode* aura = m.GetOrCreateFrk(u"aura", u"aura_BIPHEAD_.psb");
    QelFrkNode* spark = m.GetOrCreateFrk(u"spark", u"spark.psb");
    ASSERT_TRUE(aura && spark);
    m.RegisterFrkEffect(1, aura);
    m.RegisterFrkEffect(2, spark);

    // SetEffectEnable takes the id, on or off, force and deferred; a deferred enable waits for
    // FlushPendingEnables.
    m.SetEffectEnable(1, true, true, true);
    EXPECT_EQ(aura->m_nPlayState, 0) << "deferred";
    m.FlushPendingEnables();
    EXPECT_EQ(aura->GetParent(), Head());
    EXPECT_EQ(aura->m_nPlayState, kPlaying);
    // The running effect is kept so the next check can show that a second enable does not restart
    // it.
    FrkEffect* running = aura->m_pEffect;
    m.SetEffectEnable(1, true, true, false);
    EXPECT_EQ(aura->m_pEffect, running) << "a playing looping effect is left alone";

    // Without deferral spark plays at once, and without a tag it hangs below the model.
    m.SetEffectEnable(2, true, false, false);
    EXPECT_EQ(spark->GetParent(), model);
    m.SetEffectEnable(2, false, false, false);
    EXPECT_EQ(spark->m_nPlayState, kPlaying) << "a one-shot plays to its end";
    EXPECT_TRUE(m.IsFrkActive(spark));

    // The Frk manager retires the one-shot; the purge takes it out of the list.
    manager->Update(2.5f);
    EXPECT_EQ(spark->m_nPlayState, kFinished);
    // The purge removes the finished spark from the active list and detaches it, leaving the
    // still-playing aura.
    m.PurgeFinishedEffects();
    EXPECT_FALSE(m.IsFrkActive(spark));
    EXPECT_EQ(spark->GetParent(), nullptr);
    EXPECT_TRUE(m.IsFrkActive(aura));

    m.SetEffectEnable(1, false, false, false);
    EXPECT_EQ(aura->m_nPlayState, 0) << "a looping effect stops without force";
    // Stopping a looping effect also takes it out of the active list and off the head bone.
    EXPECT_FALSE(m.IsFrkActive(aura));
    EXPECT_EQ(aura->GetParent(), nullptr);
}

TEST_F(QelEffectMgrFrkTest, SwitchingOffHoldsLoopingNodesAndSparesThoseThatOptOut) {
    QelEffectMgr& m = Mgr();
    m.PlayEffectByName(u"aura", u"aura_BIPHEAD_.psb", true, true, false, nullptr);
    m.PlayEffectByName(u"spark", u"spark.psb", true, false, false, nullptr);
    QelFrkNode* aura = m.FindFrkByName(u"aura");
    QelFrkNode* spark = m.FindFrkByName(u"spark");
    ASSERT_TRUE(aura && spark);
    // With m_bSwitchOff at 0, SwitchAllEffects(false) leaves spark running.
    spark->m_bSwitchOff = 0;

    // Switching off stops the looping aura and marks it held through m_nHold.
    m.SwitchAllEffects(false);
    EXPECT_EQ(aura->m_nPlayState, 0);
    EXPECT_EQ(aura->m_nHold, 1);
    EXPECT_EQ(spark->m_nPlayState, kPlaying) << "its switch-off flag is cleared";
    // The purge passes over the stopped aura because it is held.
    m.PurgeFinishedEffects();
    EXPECT_TRUE(m.IsFrkActive(aura)) << "held";

    // Switching on releases the hold and restarts aura with an effect object.
    m.SwitchAllEffects(true);
    EXPECT_EQ(aura->m_nHold, 0);
    EXPECT_EQ(aura->m_nPlayState, kPlaying);
    EXPECT_NE(aura->m_pEffect, nullptr);

    // StopEffectsByName matches the effect file name, not the name aura was registered under.
    m.StopEffectsByName(u"aura_BIPHEAD_.psb");
    EXPECT_EQ(aura->m_nPlayState, 0);
    EXPECT_TRUE(m.IsFrkActive(aura)) << "the entry stays";

    // DetachAll takes both nodes off their parents but leaves both in the active list.
    m.DetachAll();
    EXPECT_EQ(aura->GetParent(), nullptr);
    EXPECT_EQ(spark->GetParent(), nullptr);
    EXPECT_EQ(m.GetActiveCount(), 2u);
}

}  // namespace
