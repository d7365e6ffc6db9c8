/*
 * Sets up the bump group's two cells and draws them with technique Tech0 through the shared
 * container-group draw.
 */
#include "engine/render/QelBumpRenderGroup.h"

#include "engine/fx/QelGpuRenderCell.h"

QelBumpRenderGroup::QelBumpRenderGroup() {
    // Slot 0 gets the static cell and slot 1 the animated one, matching the index Add picks from
    // the sub-mesh.
    SetContainer(0, std::make_unique<QelStaticBumpRenderCell>(this));
    SetContainer(1, std::make_unique<QelAnimatedBumpRenderCell>(this));
}

void QelBumpRenderGroup::Render(QelCamera* camera, int32_t arg1, int32_t arg2) {
    static const Tech0Texts texts = {
        u"QelBumpRenderGroup::Render effect->SetTechnique Failed (%d)",
        u"QelBumpRenderGroup::Render effect->Begin Failed (%d)",
        u"QelBumpRenderGroup::Render m_pDevice->SetVertexDeclaration Failed (%d)",
    };
    // Ignores arg1 and arg2: the containers always draw with (1, 0), and the declaration is
    // unbound afterwards.
    DrawTech0(camera, 1, 0, true, texts);
}
