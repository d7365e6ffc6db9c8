#pragma once
// The bump-mapped pieces of one link group, drawn like the Solid group's with the bump
// declarations; the containers draw with (1, 0) and the declaration is unbound afterwards.
#include "engine/render/QelContainerRenderGroup.h"

class QelBumpRenderGroup : public QelContainerRenderGroup {
public:
    // Its two cells: rigid pieces first, skinned pieces second.
    QelBumpRenderGroup();
    void Render(QelCamera* camera, int32_t arg1, int32_t arg2) override;
};
