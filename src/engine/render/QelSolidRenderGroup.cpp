/*
 * Fills the group's two containers when it is built and draws through the shared Tech0 path,
 * handing it failure texts that name this group.
 */
#include "engine/render/QelSolidRenderGroup.h"

#include "engine/fx/QelGpuRenderCell.h"

QelSolidRenderGroup::QelSolidRenderGroup() {
    SetContainer(0, std::make_unique<QelStaticSolidRenderCell>(this));
    SetContainer(1, std::make_unique<QelAnimatedSolidRenderCell>(this));
}

void QelSolidRenderGroup::Render(QelCamera* camera, int32_t arg1, int32_t arg2) {
    // Static, so the three texts are built once and live for every later call.
    static const Tech0Texts texts = {
        u"QelSolidRenderGroup::Render effect->SetTechnique Failed (%d)",
        u"QelSolidRenderGroup::Render effect->Begin Failed (%d)",
        u"QelSolidRenderGroup::Render m_pDevice->SetVertexDeclaration Failed (%d)",
    };
    DrawTech0(camera, arg1, arg2, false, texts);
}
