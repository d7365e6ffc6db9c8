// Bone tags: the first tag of the table contained in an effect's name chooses the bone.
#include <gtest/gtest.h>

#include "engine/anim/AnimTestSupport.h"
#include "engine/frk/QelBoneTag.h"
#include "engine/mesh/QelPlainMeshEntity.h"
#include "modeltool/ModelWriter.h"

namespace {

// Each name is mapped through SlotOf, and letter case does not matter: "_bipneck_" gives slot 6
// just as an upper-case tag would. A tag counts only with both of its underscores, so "_BIPHEADX",
// "BIP" and the empty name all give kNoSlot.
TEST(QelBoneTag, TheFirstTagOfTheTableInTheUpperCasedNameGivesTheSlot) {
    const struct {
        const char16_t* name;
        int32_t slot;
    } cases[] = {
        {u"hit_BIP_.psb", 1},
        {u"aura_BIPHEAD__BIP_.psb", 1},  // "_BIP_" is tried before "_BIPHEAD_"
        {u"aura_BIPHEAD_.psb", 7},
        {u"smoke_bipneck_.psb_3", 6},
        {u"_BIPSPINE1_", 4},  // "_BIPSPINE_" needs its closing underscore
        {u"_BIPLTOE_", 19},
        {u"_BIPRFINGER2_", 27},
        {u"_BIPRTOE_", 31},
        {u"_DBR_", 32},
        {u"_DBLH_", 33},
        {u"_DBL_", 34},
        {u"x_Rider_y", 35},
        {u"_BIPHEADX", QelBoneTag::kNoSlot},
        {u"BIP", QelBoneTag::kNoSlot},
        {u"", QelBoneTag::kNoSlot},
    };
    for (const auto& c : cases) EXPECT_EQ(QelBoneTag::SlotOf(c.name), c.slot) << "case " << (&c - cases);
}

TEST(QelBoneTag, FindsTheBoneTheEntitysSkeletonFilesUnderTheSlot) {
    animtest::FigureModel model;
    QelPlainMeshEntity entity(u"body");
    entity.SetSkeletonInst(&model.Skeleton());
    // With a skeleton instance set, FindBone turns the slot into the figure's bone by name, so
    // slots 7, 6 and 1 give the head, neck and root bones.
    EXPECT_EQ(QelBoneTag::FindBone(&entity, u"aura_BIPHEAD_.psb"), model.Bone(u"Bip01 Head"));
    EXPECT_EQ(QelBoneTag::FindBone(&entity, u"smoke_bipneck_.psb"), model.Bone(u"Bip01 Neck"));
    EXPECT_EQ(QelBoneTag::FindBone(&entity, u"aura_BIPHEAD__BIP_.psb"), model.Bone(u"Bip01"));
    // The slot is found, but the figure has no bone for it, so the result is null rather than some
    // other bone.
    EXPECT_EQ(QelBoneTag::FindBone(&entity, u"_RIDER_"), nullptr) << "the figure has no rider bone";
    EXPECT_EQ(QelBoneTag::FindBone(&entity, u"plain.psb"), nullptr);
    // A null entity and an entity with no skeleton instance both give null.
    EXPECT_EQ(QelBoneTag::FindBone(static_cast<const QelMeshEntity*>(nullptr), u"_BIPHEAD_"), nullptr);
    QelPlainMeshEntity bare(u"bare");
    EXPECT_EQ(QelBoneTag::FindBone(&bare, u"_BIPHEAD_"), nullptr);
}

TEST(QelBoneTag, TheRiderTagReachesTheLastBoneId) {
    animtest::FigureModel player(modelw::SampleDemoPlayer());
    ASSERT_NE(player.Bone(u"Rider"), nullptr);
    // FindBone also takes a skeleton directly. The demo player has the bones behind slots 35 and
    // 34, which the plain figure lacks.
    EXPECT_EQ(QelBoneTag::FindBone(&player.Skeleton(), u"mount_RIDER_.psb"), player.Bone(u"Rider"));
    EXPECT_EQ(QelBoneTag::FindBone(&player.Skeleton(), u"_DBL_"), player.Bone(u"DB_L"));
}

}  // namespace
