/*
 * Renders membrane meshes as a transparent group. It blends with source alpha against the device
 * blend factor, draws both faces and writes no depth, and EndStates puts the default states back.
 * The effect is switched to technique "Tech0" with a pass chosen by shader model. Each cell gets
 * the base constants plus its entity's membrane alpha. Textures are picked by membrane number or
 * kind, with a fallback, and the bump texture is cached so it is rebound only when it changes.
 */
#include "engine/render/QelMembraneRenderGroup.h"

#include "common/string/MoString.h"
#include "engine/mesh/QelMeshEntity.h"
#include "engine/mesh/QelSubMesh.h"
#include "engine/mesh/QelVertexBuffer.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderMeshItem.h"
#include "engine/render/QelShaderData.h"
#include "engine/resource/QelMeshMgr.h"

using namespace plat::d3d;

QelTransparentRenderGroup::RenderRules QelMembraneRenderGroup::Rules() const {
    // The two strings are the log formats used when EndPass and End fail.
    return {false, false, false, true,
            u"QelMembraneRenderGroup::SetEffectShader m_pShaderData->GetFX()->EndPass Failed (%d)",
            u"QelMembraneRenderGroup::SetEffectShader m_pShaderData->GetFX()->End Failed (%d)"};
}

// Z writes are off so a membrane does not hide what is drawn behind it, and culling is off so both
// of its faces show.
void QelMembraneRenderGroup::BeginStates() {
    Device* d = m_pDevice;
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d->SetRenderState(RS_DESTBLEND, BLEND_BLENDFACTOR);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    d->SetRenderState(RS_ZWRITEENABLE, 0);
}

// Must follow BeginStates. It restores CCW culling, a white texture factor, blending off with the
// usual source and inverse-source alpha, stage 0 alpha disabled and z writes on.
void QelMembraneRenderGroup::EndStates() {
    Device* d = m_pDevice;
    d->SetRenderState(RS_CULLMODE, CULL_CCW);
    d->SetRenderState(RS_TEXTUREFACTOR, 0xFFFFFFFFu);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_DISABLE);
    d->SetRenderState(RS_ZWRITEENABLE, 1);
}

void QelMembraneRenderGroup::SetStream(const QelVertexBuffer& buffer) {
    m_pDevice->SetFVF(buffer.GetFVF());
    // The declaration is set after the FVF, so it is the vertex layout left in effect.
    m_pDevice->SetVertexDeclaration(m_pDeclaration);
    m_pDevice->SetStreamSource(0, buffer.GetD3DVertexBuffer(), 0, buffer.GetStride());
}

bool QelMembraneRenderGroup::SetEffectShader(QelSubMesh* sub, QelCamera* camera, QelRenderMeshItem* cell) {
    static const EffectTexts texts = {
        u"QelMembraneRenderGroup::SetEffectShader effect->EndPass3 Failed (%d)",
        u"QelMembraneRenderGroup::SetEffectShader effect->BeginPass3 Failed (%d)",
        u"QelMembraneRenderGroup::SetEffectShader effect->EndPass Failed (%d)",
        u"QelMembraneRenderGroup::SetEffectShader effect->End Failed (%d)",
        u"QelMembraneRenderGroup::SetEffectShader effect->SetTechnique2 Failed (%d)",
        u"QelMembraneRenderGroup::SetEffectShader effect->Begin2 Failed (%d)",
        u"QelMembraneRenderGroup::SetEffectShader effect->BeginPass2 Failed (%d)",
        u"QelMembraneRenderGroup::SetEffectShader effect->SetTechnique Failed (%d)",
        u"QelMembraneRenderGroup::SetEffectShader effect->Begin Failed (%d)",
        u"QelMembraneRenderGroup::SetEffectShader effect->BeginPass Failed (%d)",
    };
    // Shader model 3 devices use kModel3Pass, and all others use kModel2Pass.
    const uint32_t pass = QelRender::IsShaderModel3() ? kModel3Pass : kModel2Pass;
    return SwitchEffect(sub, camera, m_nShaderId, "Tech0", pass, texts);
}

void QelMembraneRenderGroup::SetCellConstants(QelCamera* camera, QelSubMesh* sub, QelRenderMeshItem* cell) {
    QelTransparentRenderGroup::SetCellConstants(camera, sub, cell);
    // The entity's membrane alpha is set after the base constants, so it overrides any GlobalAlpha
    // the base set.
    m_pShaderData->SetFloat(QelSP::GlobalAlpha, sub->GetEntity()->GetMembraneAlpha());
}

// A nonzero number gives "Membrane7.tga" for 7; otherwise kind 1 and kind 2 have named textures,
// and any other kind gets the default.
MoString QelMembraneRenderGroup::MembraneTextureName(int32_t number, int32_t kind) {
    if (number != 0) return FormatString(u"Membrane%d.tga", number);
    switch (kind) {
        case 1: return u"Membrane_wonsi.tga";
        case 2: return u"Membrane_odin.tga";
        default: return u"Membrane_zeus.tga";
    }
}

void QelMembraneRenderGroup::SetCellTextures(QelSubMesh* sub) {
    QelShaderData* s = m_pShaderData;
    const QelMeshEntity* entity = sub->GetEntity();
    if (s->HasParam(QelSP::Membrane)) {
        const int32_t number = entity->GetMembraneNumber();
        BaseTexture* texture = ShaderTexture(MembraneTextureName(number, entity->GetMembraneKind()));
        // Only numbered textures fall back to kFallbackTexture, so a missing named texture is set
        // as null.
        if (!texture && number != 0) texture = ShaderTexture(kFallbackTexture);
        s->SetTexture(QelSP::Membrane, texture);
    }
    const QelMeshMgr* meshes = QelMeshMgr::GetInstance();
    BaseTexture* bump = sub->GetMembraneBumpTexture();
    // The bump is rebound only when the mesh manager exists with bump on, the texture differs from
    // the last one bound and the shader has the parameter; m_pCurrentTexture changes only when it
    // is actually set.
    if (meshes && meshes->GetBump() && bump != m_pCurrentTexture && s->HasParam(QelSP::MembraneBump)) {
        s->SetTexture(QelSP::MembraneBump, bump);
        m_pCurrentTexture = bump;
    }
}
