#pragma once
// The opaque pieces of one link group: rigid ones in container 0, skinned ones in container 1,
// drawn with technique "Tech0" of the group's predefined effect and the group's vertex
// declaration. The shader is looked up again at every Render, so a shader-model change takes
// effect at once.
#include "engine/render/QelContainerRenderGroup.h"

class QelSolidRenderGroup : public QelContainerRenderGroup {
public:
    // Its two cells: rigid pieces first, skinned pieces second.
    QelSolidRenderGroup();
    // Both arguments go to the containers.
    void Render(QelCamera* camera, int32_t arg1, int32_t arg2) override;
};
