/*
 * Maps a bone name to a skeleton slot: the name is upper-cased and matched against a fixed tag
 * list, and the first tag found anywhere in it picks the slot. The bone in that slot is then
 * fetched from a skeleton, or from a mesh entity's skeleton.
 */
#include "engine/frk/QelBoneTag.h"

#include <iterator>

#include "engine/anim/QelSkeletonInst.h"
#include "engine/mesh/QelMeshEntity.h"

namespace {

// In the order they are tried: "_BIP_" comes before "_BIPHEAD_", so a name holding both
// takes the root bone.
constexpr const char16_t* kTags[] = {
    u"_BIP_",          u"_BIPPELVIS_",     u"_BIPSPINE_",      u"_BIPSPINE1_",    u"_BIPSPINE2_",
    u"_BIPNECK_",      u"_BIPHEAD_",       u"_BIPLCLAVICLE_",  u"_BIPLUPPERARM_", u"_BIPLFORETWIST_",
    u"_BIPLFOREARM_",  u"_BIPLHAND_",      u"_BIPLFINGER0_",   u"_BIPLFINGER1_",  u"_BIPLFINGER2_",
    u"_BIPLTHIGH_",    u"_BIPLCALF_",      u"_BIPLFOOT_",      u"_BIPLTOE_",      u"_BIPRCLAVICLE_",
    u"_BIPRUPPERARM_", u"_BIPRFORETWIST_", u"_BIPRFOREARM_",   u"_BIPRHAND_",     u"_BIPRFINGER0_",
    u"_BIPRFINGER1_",  u"_BIPRFINGER2_",   u"_BIPRTHIGH_",     u"_BIPRCALF_",     u"_BIPRFOOT_",
    u"_BIPRTOE_",      u"_DBR_",           u"_DBLH_",          u"_DBL_",          u"_RIDER_",
};

}  // namespace

// A slot is the tag's list index plus 1. For example, "hand_bipLhand_fx" becomes
// "HAND_BIPLHAND_FX", which holds "_BIPLHAND_" at index 11 and gives slot 12. A name with no tag
// gives kNoSlot.
int32_t QelBoneTag::SlotOf(const MoString& name) {
    const MoString upper = ToUpperString(name);
    for (int32_t i = 0; i < int32_t(std::size(kTags)); ++i)
        if (upper.find(kTags[i]) != MoString::npos) return i + 1;
    return kNoSlot;
}

QelBoneNode* QelBoneTag::FindBone(const QelSkeletonInst* skeleton, const MoString& name) {
    if (!skeleton) return nullptr;
    const int32_t slot = SlotOf(name);
    // A null skeleton or an untagged name returns null without any lookup.
    return slot == kNoSlot ? nullptr : skeleton->GetBoneBySlot(slot);
}

QelBoneNode* QelBoneTag::FindBone(const QelMeshEntity* entity, const MoString& name) {
    return entity ? FindBone(entity->GetSkeletonInst(), name) : nullptr;
}
