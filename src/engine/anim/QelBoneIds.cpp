/*
 * Maps the fixed bone names to ids and back. An id is the name's table position plus one: "bip01"
 * at index 0 is id 1, and "rider" at index 34 is id 35, which leaves 0 for no bone.
 */
#include "engine/anim/QelBoneIds.h"

namespace {

constexpr const char16_t* kBoneNames[kQelBoneIdCount] = {
    u"bip01",           u"bip01 pelvis",     u"bip01 spine",      u"bip01 spine1",     u"bip01 spine2",
    u"bip01 neck",      u"bip01 head",       u"bip01 l clavicle", u"bip01 l upperarm", u"bip01 l foretwist",
    u"bip01 l forearm", u"bip01 l hand",     u"bip01 l finger0",  u"bip01 l finger1",  u"bip01 l finger2",
    u"bip01 l thigh",   u"bip01 l calf",     u"bip01 l foot",     u"bip01 l toe0",     u"bip01 r clavicle",
    u"bip01 r upperarm", u"bip01 r foretwist", u"bip01 r forearm", u"bip01 r hand",    u"bip01 r finger0",
    u"bip01 r finger1", u"bip01 r finger2",  u"bip01 r thigh",    u"bip01 r calf",     u"bip01 r foot",
    u"bip01 r toe0",    u"db_r",             u"db_lh",            u"db_l",             u"rider",
};

}  // namespace

uint8_t QelBoneIdOf(const MoString& lowerCaseName) {
    // This is a linear scan over the 35 names, and the name must already be lower case, so "Bip01"
    // finds nothing.
    for (uint8_t i = 0; i < kQelBoneIdCount; ++i)
        if (lowerCaseName == kBoneNames[i]) return uint8_t(i + 1);
    return kQelBoneIdNone;
}

// Id 0 and any id above 35 fall outside the table and answer null.
const char16_t* QelBoneNameOf(uint8_t id) { return id >= 1 && id <= kQelBoneIdCount ? kBoneNames[id - 1] : nullptr; }
