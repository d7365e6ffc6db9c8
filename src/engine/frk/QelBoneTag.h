#pragma once
// Bone tags: an effect's name chooses the bone it hangs below by a tag it contains
// ("_BIPHEAD_", "_DBR_", ...). Each tag stands for a bone slot, the fixed bone id under
// which the model's skeleton files that bone.
#include <cstdint>

#include "common/string/MoString.h"

class QelBoneNode;
class QelMeshEntity;
class QelSkeletonInst;

class QelBoneTag {
public:
    static constexpr int32_t kNoSlot = 0;

    // The slot of the first tag of the table contained in the upper-cased name; kNoSlot when
    // the name holds none.
    static int32_t SlotOf(const MoString& name);
    // The bone the entity's skeleton files under the name's slot; null for a null entity, an
    // entity without skeleton, a name without tag or a slot the skeleton lacks.
    static QelBoneNode* FindBone(const QelMeshEntity* entity, const MoString& name);
    // The same lookup on a skeleton directly (a model node's own skeleton).
    static QelBoneNode* FindBone(const QelSkeletonInst* skeleton, const MoString& name);
};
