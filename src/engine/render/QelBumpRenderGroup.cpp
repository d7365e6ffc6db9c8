#include "engine/render/QelBumpRenderGroup.h"

void QelBumpRenderGroup::Render(QelCamera* camera, int32_t arg1, int32_t arg2) {
    static const Tech0Texts texts = {
        u"QelBumpRenderGroup::Render effect->SetTechnique Failed (%d)",
        u"QelBumpRenderGroup::Render effect->Begin Failed (%d)",
        u"QelBumpRenderGroup::Render m_pDevice->SetVertexDeclaration Failed (%d)",
    };
    DrawTech0(camera, 1, 0, true, texts);
}
