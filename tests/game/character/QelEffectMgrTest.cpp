// A character's effect manager: effects loaded once per name, registered by id, attached to
// the right node, switched on and off, queued while loading, purged when finished, and all
// of them switched at once; the state handlers switch the death, stun and cast effects.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "cfxtool/CfxModel.h"
#include "common/file/LogCapture.h"
#include "engine/anim/AnimTestSupport.h"
#include "engine/fx/QelFxManager.h"
#include "engine/fx/QelFxRscMgr.h"
#include "engine/fx/QelFxUserController.h"
#include "engine/resource/QelVDiskMgr.h"
#include "engine/resource/ResourceTestSupport.h"
#include "engine/scene/QelBoneNode.h"
#include "engine/scene/QelSceneNode.h"
#include "game/character/CharacterTestSupport.h"
#include "game/character/QelEffectMgr.h"
#include "game/character/QelNonPlayerCharacter.h"
#include "game/character/QelPlayerCharacter.h"
#include "modeltool/ModelWriter.h"
#include "platform/text/Format.h"

namespace {

// A minimal effect of one root node; its bytes serve as both glow.cfx and spark.cfx.
cfx::Effect MgrGlow() {
    cfx::Effect e;
    e.name = u"glow";
    cfx::Node root;
    root.root = true;
    root.name = u"root";
    e.root = root;
    return e;
}

// A null controller counts as not playing, so checks on effects that were never made read false.
bool FxPlaying(QelFxUserController* fx) { return fx && !fx->IsStopped(); }
// What the effect's own clock does when a one-shot plays out.
void FxPlayOut(QelFxUserController* fx) { fx->GetRoot()->m_nPlayState = QelFxSceneNode::kFinished; }

class QelEffectMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both archive files hold the same minimal effect; only their names differ.
        archive = disks.AddVDisk(rsc_test::Archive(dir, "Fx.mvd",
                                                   {rsc_test::File(u"custom\\glow.cfx", cfx::Write(MgrGlow()).bytes),
                                                    rsc_test::File(u"custom\\spark.cfx", cfx::Write(MgrGlow()).bytes)}));
        // With this search directory a bare file name such as glow.cfx is found in the archive.
        effects.AddSearchDir(archive, u"vdisk root\\custom\\");
        model = new QelSceneNode(u"model", nullptr);
        model->SetSkeleton(animtest::MakeSkeleton(modelw::SampleFigure(), u"figure.mbf"));
        character.SetCharNode(model);
    }
    QelEffectMgr& Mgr() { return *character.GetEffectMgr(); }

    fstest::TempDir dir;
    QelVDiskMgr disks;
    QelFxRscMgr effects;
    QelFxManager fx;
    std::shared_ptr<MoVDFile> archive;
    // Members are destroyed in reverse order, so the character and its effects go before the Fx
    // and resource managers and the archive.
    chartest::TestCharacter character;
    QelSceneNode* model = nullptr;
};

TEST_F(QelEffectMgrTest, EveryCharacterOwnsOne) {
    ASSERT_NE(character.GetEffectMgr(), nullptr);
    // The manager's owner is the character it belongs to, and another character has a manager of
    // its own.
    EXPECT_EQ(character.GetEffectMgr()->GetOwner(), &character);
    chartest::TestPlayer player;
    EXPECT_NE(player.GetEffectMgr(), character.GetEffectMgr());
}

TEST_F(QelEffectMgrTest, OneEffectPerName) {
    QelEffectMgr& m = Mgr();
    // An empty name, an empty file or a file without the .cfx ending gives null, and nothing is
    // registered.
    EXPECT_EQ(m.GetOrCreateFx(u"", u"glow.cfx"), nullptr);
    EXPECT_EQ(m.GetOrCreateFx(u"glow", u""), nullptr);
    EXPECT_EQ(m.GetOrCreateFx(u"glow", u"glow.psb"), nullptr);
    EXPECT_EQ(m.GetRegisteredCount(), 0u);
    QelFxUserController* a = m.GetOrCreateFx(u"glow", u"glow.cfx");
    ASSERT_NE(a, nullptr);
    // Once a name exists, a different file under it is ignored and the first effect is returned.
    EXPECT_EQ(m.GetOrCreateFx(u"glow", u"spark.cfx"), a);
    EXPECT_EQ(m.FindFxByName(u"glow"), a);
    EXPECT_EQ(m.FindFxByName(u"spark"), nullptr);
    m.RegisterFxEffect(7, a);
    EXPECT_EQ(m.FindEffect(7), a);
    // Clearing id 7 leaves the named effect in place; GetRegisteredCount counts named effects, one
    // here.
    m.RegisterFxEffect(7, nullptr);
    EXPECT_EQ(m.FindEffect(7), nullptr);
    EXPECT_EQ(m.GetRegisteredCount(), 1u);
}

TEST_F(QelEffectMgrTest, TwoThreadsAskingForOneNameGetOneEffect) {
    QelEffectMgr& m = Mgr();
    // Each round uses a fresh name, glowa through glowt, so the two callers race to create it
    // rather than find it.
    for (int round = 0; round < 20; ++round) {
        const MoString name = u"glow" + MoString(1, char16_t(u'a' + round));
        QelFxUserController* got[2] = {};
        std::thread t([&] { got[0] = m.GetOrCreateFx(name, u"glow.cfx"); });
        got[1] = m.GetOrCreateFx(name, u"glow.cfx");
        t.join();
        ASSERT_NE(got[0], nullptr);
        // Both callers get the same pointer, and the final count of 20 shows no round created a
        // second effect.
        EXPECT_EQ(got[0], got[1]);
    }
    EXPECT_EQ(m.GetRegisteredCount(), 20u);
}

TEST_F(QelEffectMgrTest, SwitchingByIdAndByName) {
    LogCapture log;
    QelEffectMgr& m = Mgr();
    QelFxUserController* loop = m.GetOrCreateFx(u"loop", u"glow.cfx");
    QelFxUserController* once = m.GetOrCreateFx(u"once", u"spark.cfx");
    ASSERT_TRUE(loop && once);
    // With m_bPersistent set, loop is treated as looping below and once as a one-shot.
    loop->m_bPersistent = true;
    m.RegisterFxEffect(1, loop);
    m.RegisterFxEffect(2, once);

    // An id enabled twice while its looping effect plays: one entry, still playing.
    m.SetEffectEnable(1, true, false, false);
    EXPECT_TRUE(FxPlaying(loop));
    m.SetEffectEnable(1, true, false, false);
    // The second enable finds the entry already active and adds none.
    EXPECT_EQ(m.GetActiveCount(), 1u);
    EXPECT_EQ(loop->GetParent(), model) << "no bone named: the character's node";

    // A finished one-shot is started again.
    m.SetEffectEnable(2, true, false, false);
    FxPlayOut(once);
    // Enabling an id whose one-shot has played out restarts it without a second entry.
    m.SetEffectEnable(2, true, false, false);
    EXPECT_TRUE(FxPlaying(once));
    EXPECT_EQ(m.GetActiveCount(), 2u);

    // A one-shot disabled without force plays on and is purged when it has finished.
    m.SetEffectEnable(2, false, false, false);
    EXPECT_TRUE(FxPlaying(once));
    m.PurgeFinishedEffects();
    // Still playing, the disabled one-shot stays in the list through this purge.
    EXPECT_EQ(m.GetActiveCount(), 2u);
    FxPlayOut(once);
    m.PurgeFinishedEffects();
    // Once played out it is purged, removed from the list and detached.
    EXPECT_EQ(m.GetActiveCount(), 1u);
    EXPECT_FALSE(m.IsFxActive(once));
    EXPECT_EQ(once->GetParent(), nullptr);

    // A looping effect stops at once.
    m.SetEffectEnable(1, false, false, false);
    EXPECT_FALSE(FxPlaying(loop));
    EXPECT_EQ(m.GetActiveCount(), 0u);

    // Deferred: an enable waits for the flush, a disable acts at once.
    m.SetEffectEnable(1, true, false, true);
    // With an empty file, PlayEffectByName finds once by its name; the fifth argument true queues
    // it like the deferred enable.
    m.PlayEffectByName(u"once", u"", true, false, true, nullptr);
    EXPECT_EQ(m.GetActiveCount(), 0u);
    // Nothing is active yet: both enables sit in the pending queue.
    EXPECT_EQ(m.GetPendingEnableCount(), 2u);
    m.FlushPendingEnables();
    EXPECT_TRUE(FxPlaying(loop));
    EXPECT_TRUE(FxPlaying(once));
    EXPECT_EQ(m.GetPendingEnableCount(), 2u) << "the queue is kept";
    // Forced and deferred, a disable still takes loop out of the list at once.
    m.SetEffectEnable(1, false, true, true);
    EXPECT_FALSE(m.IsFxActive(loop));

    // Disabling by name through the queue.
    m.QueueDisableByName(u"once");
    m.FlushPendingDisables();
    EXPECT_FALSE(m.IsFxActive(once));
    // The disable queue also keeps its entry after the flush.
    EXPECT_EQ(m.GetPendingDisableCount(), 1u);

    // Detaching an effect that is not in the list only detaches it.
    m.ReattachFx(once, false);
    EXPECT_EQ(once->GetParent(), model);
    m.__DetachActiveEffect(once);
    EXPECT_EQ(once->GetParent(), nullptr);
    // Null arguments are only logged, under the messages checked below.
    m.__DetachActiveEffect(nullptr);
    m.__AttachActiveEffect(nullptr, false);
    EXPECT_TRUE(log.Has("[QelEffectMgr::__DetachActiveEffect] rpFx Is NULL!!"));
    EXPECT_TRUE(log.Has("[QelEffectMgr::__AttachActiveEffect] rpEx Is NULL"));

    // Everything released, then loaded again by name.
    m.RemoveAllEffects();
    // RemoveAllEffects clears the named effects, the pending enables and the id table.
    EXPECT_EQ(m.GetRegisteredCount(), 0u);
    EXPECT_EQ(m.GetPendingEnableCount(), 0u);
    EXPECT_EQ(m.FindEffect(1), nullptr);
    // Given no file, the name glow.cfx is used as the file too, so it is loaded anew and
    // registered under that name.
    m.PlayEffectByName(u"glow.cfx", u"", true, false, false, nullptr);
    EXPECT_EQ(m.GetRegisteredCount(), 1u);
    EXPECT_TRUE(FxPlaying(m.FindFxByName(u"glow.cfx")));
}

TEST_F(QelEffectMgrTest, AttachParents) {
    QelEffectMgr& m = Mgr();
    QelSkeletonInst* skeleton = model->GetSkeleton();
    ASSERT_NE(skeleton, nullptr);
    QelNode* head = skeleton->FindNode(u"Bip01 Head");
    ASSERT_NE(head, nullptr);

    QelFxUserController* byName = m.GetOrCreateFx(u"a", u"glow.cfx");
    // A bone name in m_strAttachNode places the effect under that bone of the skeleton.
    byName->m_strAttachNode = u"Bip01 Head";
    m.__AttachActiveEffect(byName, false);
    EXPECT_EQ(byName->GetParent(), head);

    QelFxUserController* byIndex = m.GetOrCreateFx(u"b", u"glow.cfx");
    // With m_bAttachByIndex the bone is chosen by m_nAttachBone instead of by name.
    byIndex->m_bAttachByIndex = true;
    byIndex->m_nAttachBone = 1;
    m.__AttachActiveEffect(byIndex, false);
    EXPECT_EQ(byIndex->GetParent(), skeleton->GetBoneByIndex(1));

    QelFxUserController* missing = m.GetOrCreateFx(u"c", u"glow.cfx");
    missing->m_strAttachNode = u"No Such Bone";
    // A bone the skeleton lacks falls back to the character's model.
    m.__AttachActiveEffect(missing, false);
    EXPECT_EQ(missing->GetParent(), model);

    // Without a zone the world asks for the character's node too.
    QelFxUserController* world = m.GetOrCreateFx(u"d", u"glow.cfx");
    m.__AttachActiveEffect(world, true);
    EXPECT_EQ(world->GetParent(), model);

    // Attached by name onto a bone of the model, else to the target.
    QelSceneNode target(u"target", nullptr);
    QelFxUserController* onBone = m.GetOrCreateFx(u"e", u"glow.cfx");
    onBone->m_strAttachNode = u"Bip01 Head";
    // A bone found on the model wins over the target and sets m_bBoneAttached.
    m.PlayEffectByName(u"e", u"", true, true, false, &target);
    EXPECT_EQ(onBone->GetParent(), head);
    EXPECT_TRUE(onBone->m_bBoneAttached);
    QelFxUserController* onTarget = m.GetOrCreateFx(u"f", u"glow.cfx");
    onTarget->m_strAttachNode = u"No Such Bone";
    // When the bone is missing, the target given to PlayEffectByName becomes the parent.
    m.PlayEffectByName(u"f", u"", true, true, false, &target);
    EXPECT_EQ(onTarget->GetParent(), &target);
    m.DetachAll();
    EXPECT_EQ(onTarget->GetParent(), nullptr);
    EXPECT_EQ(byName->GetParent(), head) << "only bone-attached effects leave";
    // Effects a through f are all active, since __AttachActiveEffect adds its effect to the list
    // too; DetachAll changed parents only.
    EXPECT_EQ(m.GetActiveCount(), 6u);

    // At a position: the world parent, the effect moved.
    QelFxUserController* placed = m.GetOrCreateFx(u"g", u"glow.cfx");
    m.PlayEffectAtPosition(u"g", u"", {1, 2, 3}, false);
    // The position goes onto the effect's root node.
    EXPECT_FLOAT_EQ(placed->GetRoot()->GetPosition().z, 3.0f);
    EXPECT_TRUE(FxPlaying(placed));
    // StopEffectsByName matches the file name the effect was loaded from.
    m.StopEffectsByName(placed->m_strFileName);
    EXPECT_FALSE(FxPlaying(placed));
    m.RemoveAllEffects();

    // A fixed-node owner attaches to its node.
    QelSceneNode fixedNode(u"fixed", nullptr);
    // A manager made with a node instead of a character attaches this effect to that node, despite
    // its bone name and the world flag.
    QelEffectMgr fixed(&fixedNode);
    QelFxUserController* e = fixed.GetOrCreateFx(u"x", u"glow.cfx");
    e->m_strAttachNode = u"Bip01 Head";
    fixed.__AttachActiveEffect(e, true);
    EXPECT_EQ(e->GetParent(), &fixedNode);
    // The effects are removed while fixedNode still exists; it is declared before fixed and so
    // destroyed after it.
    fixed.RemoveAllEffects();
}

TEST_F(QelEffectMgrTest, SwitchingAllEffectsOffAndOn) {
    QelEffectMgr& m = Mgr();
    // Switching off and on with nothing active leaves the list empty.
    m.SwitchAllEffects(false);
    m.SwitchAllEffects(true);
    EXPECT_EQ(m.GetActiveCount(), 0u);

    QelFxUserController* loop = m.GetOrCreateFx(u"loop", u"glow.cfx");
    QelFxUserController* once = m.GetOrCreateFx(u"once", u"spark.cfx");
    loop->m_bPersistent = true;
    m.PlayEffectByName(u"loop", u"", true, false, false, nullptr);
    m.PlayEffectByName(u"once", u"", true, false, false, nullptr);
    m.SwitchAllEffects(false);
    // Off stops and hides the looping effect, and stops the one-shot without hiding it.
    EXPECT_FALSE(FxPlaying(loop));
    EXPECT_TRUE(loop->m_bHidden);
    EXPECT_FALSE(once->m_bHidden);
    m.PurgeFinishedEffects();
    EXPECT_TRUE(m.IsFxActive(loop)) << "held while off";
    EXPECT_FALSE(m.IsFxActive(once)) << "a stopped one-shot is purged";
    m.SwitchAllEffects(true);
    // On restarts and shows the held loop; the purged one-shot does not come back.
    EXPECT_TRUE(FxPlaying(loop));
    EXPECT_FALSE(loop->m_bHidden);
    EXPECT_EQ(m.GetActiveCount(), 1u);
}

// The state handlers switch a character's effects by id: the death effect (2) through Dead
// and at the knock-back's start, the stun effect (24) through Stun unless animation 16
// plays, and the cast effect (101) when anyone but a player begins a cast.
TEST_F(QelEffectMgrTest, StateHandlersSwitchTheDeathStunAndCastEffects) {
    using B = QelBaseCharacter;
    QelNonPlayerCharacter npc;
    QelPlayerCharacter player;
    for (B* who : {static_cast<B*>(&npc), static_cast<B*>(&player)}) {
        who->SetCharNode(new QelSceneNode(u"model", nullptr));
        for (const int32_t id : {2, 24, 101}) {
            // Names effect2, effect24 and effect101, one for each id the handlers switch.
            QelFxUserController* fx = who->GetEffectMgr()->GetOrCreateFx(u"effect" + plat::FormatW(u"%d", id), u"glow.cfx");
            ASSERT_NE(fx, nullptr);
            // Marked persistent, so each is treated as a looping effect.
            fx->m_bPersistent = true;
            who->GetEffectMgr()->RegisterFxEffect(id, fx);
        }
    }
    struct Case {
        const char* name;
        B* who;
        void (B::*begin)();
        void (B::*end)();  // null: the effect stays on
        uint16_t anim;
        int32_t id;
        bool on;
    };
    const Case cases[] = {
        {"NPC dies", &npc, &B::BeginStateDead, &B::EndStateDead, 0, 2, true},
        {"player dies", &player, &B::BeginStateDead, &B::EndStateDead, 0, 2, true},
        {"NPC knocked back", &npc, &B::BeginStateKnockback, nullptr, 0, 2, true},
        {"NPC stunned", &npc, &B::BeginStateStun, &B::EndStateStun, 0, 24, true},
        {"player stunned", &player, &B::BeginStateStun, &B::EndStateStun, 0, 24, true},
        {"stunned during animation 16", &npc, &B::BeginStateStun, nullptr, 16, 24, false},
        {"NPC casts", &npc, &B::BeginStateSkillCast, nullptr, 0, 101, true},
        {"NPC casts on the move", &npc, &B::BeginStateMovableSkillCast, nullptr, 0, 101, true},
        {"player casts", &player, &B::BeginStateSkillCast, nullptr, 0, 101, false},
    };
    for (const Case& c : cases) {
        QelEffectMgr* m = c.who->GetEffectMgr();
        QelFxUserController* fx = m->FindEffect(c.id);
        // Each case starts from its effect forced off, so the result of an earlier case cannot
        // carry over.
        m->SetEffectEnable(c.id, false, true, false);
        // The current animation is set before the handler runs; 16 keeps the stun effect off.
        c.who->m_nCurrentAnimId = c.anim;
        (c.who->*c.begin)();
        EXPECT_EQ(FxPlaying(fx), c.on) << c.name;
        EXPECT_EQ(m->IsFxActive(fx), c.on) << c.name;
        // Cases without an end handler stop here; the next case's forced disable turns their
        // effect off.
        if (!c.end) continue;
        (c.who->*c.end)();
        EXPECT_FALSE(FxPlaying(fx)) << c.name;
        EXPECT_FALSE(m->IsFxActive(fx)) << c.name;
    }
}

}  // namespace
