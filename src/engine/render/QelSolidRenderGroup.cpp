#include "engine/render/QelSolidRenderGroup.h"

void QelSolidRenderGroup::Render(QelCamera* camera, int32_t arg1, int32_t arg2) {
    static const Tech0Texts texts = {
        u"QelSolidRenderGroup::Render effect->SetTechnique Failed (%d)",
        u"QelSolidRenderGroup::Render effect->Begin Failed (%d)",
        u"QelSolidRenderGroup::Render m_pDevice->SetVertexDeclaration Failed (%d)",
    };
    DrawTech0(camera, arg1, arg2, false, texts);
}
