#pragma once
// The pieces drawn with the effect meshes' predefined effects (effect meshes, and meshes whose
// scene node asks for the effect look): blended over the scene without depth test, between
// the group's own begin and end states. The effect containers keep their cells' constants;
// the group sets no view matrices.
#include "engine/render/QelContainerRenderGroup.h"

class QelFxGpuRenderGroup : public QelContainerRenderGroup {
public:
    // Its two cells: rigid pieces first, skinned pieces second.
    QelFxGpuRenderGroup();
    void Render(QelCamera* camera, int32_t arg1, int32_t arg2) override;
    void BeginStates();
    void EndStates();
};
