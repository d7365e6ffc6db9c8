// The tree passes of the forest render interface: per tree the stream, the LOD profile and
// the wind, per material its constants and changed textures, per instance four small writes
// and one draw.
#include <cstring>

#include "vegetation/camera/CCameraView.h"
#include "vegetation/coords/CCoordSys.h"
#include "vegetation/forest/CForestInstance.h"
#include "vegetation/render/CForestRI.h"
#include "vegetation/render/DX9.h"

namespace Dendra {

using namespace plat::d3d;

namespace {

// The technique kind of each geometry kind (the technique table runs branches, fronds, leaf
// cards, leaf meshes, billboards, as the geometry kinds do).
bool HasKind(const CTreeRI& tree, CCore::EGeometryKind kind) {
    // Leaf meshes and any other kind fall to the default branch.
    switch (kind) {
        case CCore::BRANCHES: return tree.HasBranches();
        case CCore::FRONDS: return tree.HasFronds();
        case CCore::LEAF_CARDS: return tree.HasLeafCards();
        default: return tree.HasLeafMeshes();
    }
}

}  // namespace

// A false result from either upload makes the call return false, yet both uploads are still
// attempted.
bool CForestRI::UploadTreeConstants(const CTreeRI& tree) {
    const CCore::SLodProfile& p = tree.GetLodProfile();
    bool ok = p.m_bEnabled ? m_acConstants[C_LOD_PROFILE].Set4f(p.m_fNear, p.m_fFar, p.m_fBillboardStart, p.m_fBillboardEnd)
                           : m_acConstants[C_LOD_PROFILE].Set4f(0.0f, 999999.0f, 2 * 999999.0f, 3 * 999999.0f);
    ok = UploadWindShaderConstants(tree.GetWind()) && ok;
    return ok;
}

// Unpacks the wind's flat shader values group by group, each zero-padded to four floats. Without
// directional wind the call does nothing and returns false. Example: group sizes 3 then 4 read
// floats 0–2, with w set to 0, then floats 3–6.
bool CForestRI::UploadWindShaderConstants(const CWind& wind) {
    if (!m_bDirectionalWind) return false;
    static const EConstant c_aeGroups[CWind::NUM_SHADER_GROUPS] = {C_WIND_DIR,          C_WIND_TIMES, C_WIND_DISTANCES,
                                                                  C_WIND_LEAVES,       C_WIND_FROND_RIPPLE,
                                                                  C_WIND_GUST,         C_WIND_GUST_HINTS};
    const float* values = wind.GetShaderValues();
    bool ok = true;
    int at = 0;
    for (int g = 0; g < CWind::NUM_SHADER_GROUPS; ++g) {
        const int n = CWind::c_anShaderGroupSizes[g];
        float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        std::memcpy(v, values + at, sizeof(float) * size_t(n));
        at += n;
        // The frond-ripple group is skipped only after its floats are passed, so later groups stay
        // aligned.
        if (c_aeGroups[g] == C_WIND_FROND_RIPPLE && !m_sRenderInfo.m_bFrondRippling) continue;
        ok = m_acConstants[c_aeGroups[g]].Set4fv(v) && ok;
    }
    return ok;
}

// Uploads lighting constants as products of the forest's light material and this material;
// billboards skip these. Transmission scales by a = (T * 2/3 + 1/3) * L * 3: T = 1 and L = 1 give
// 3, while T = 0 gives 1. It then binds the layer-0 texture when it differs from the cached one
// and returns 0 or 1.
int32_t CForestRI::BindMaterial(const SMaterialRenderState& material, bool billboard) {
    const StMaterialInfo& l = m_sRenderInfo.m_sLightMaterial;
    const StMaterialInfo& m = material.m_sInfo;
    const ForestRenderInfo& r = m_sRenderInfo;
    if (!billboard) {
        float v[4];
        for (int i = 0; i < 4; ++i) v[i] = l.m_afAmbient[i] * m.m_afAmbient[i];
        m_acConstants[C_MATERIAL_AMBIENT].Set4fv(v);
        for (int i = 0; i < 4; ++i) v[i] = l.m_afDiffuse[i] * m.m_afDiffuse[i] * m.m_fLightScalar * r.m_fLightScalar;
        m_acConstants[C_MATERIAL_DIFFUSE].Set4fv(v);
        if (r.m_bSpecularLighting) {
            for (int i = 0; i < 4; ++i) v[i] = l.m_afSpecular[i] * m.m_afSpecular[i];
            m_acConstants[C_MATERIAL_SPECULAR].Set4fv(v);
        }
        if (r.m_bTransmissionLighting) {
            const float a = (r.m_fTransmissionScalar * 2.0f / 3.0f + 1.0f / 3.0f) * r.m_fLightScalar * 3.0f;
            for (int i = 0; i < 4; ++i) v[i] = l.m_afDiffuse[i] * m.m_afTransmission[i] * m.m_fLightScalar * a;
            m_acConstants[C_MATERIAL_EMISSIVE].Set4fv(v);
            m_acConstants[C_MATERIAL_TRANSMISSION].Set3f(m.m_fTransmissionParam1, m.m_fTransmissionParam2,
                                                         m.m_uiFaceCulling == 1 ? -1.0f : 1.0f);
        }
        // When the transparency mode is 0, the alpha-test scalar scales the material alpha: 0.57 *
        // 1.0 gives 0.57.
        const float alpha = m_nTransparencyMode != 0 ? m.m_fAlphaScalar : r.m_fAlphaTestScalar * m.m_fAlphaScalar;
        m_acConstants[C_MATERIAL_EXTRAS].Set4f(m.m_fLightScalar * r.m_fLightScalar, alpha, m.m_fShininess,
                                               1.0f - m.m_fAmbientContrast);
    }
    // Only the layer-0 sampler is looked up: the other layers have no constant to bind through.
    int32_t bound = 0;
    for (int k = 0; k < StMaterialInfo::NUM_TEXTURE_LAYERS; ++k) {
        if (k != 0) continue;
        const CShaderConstantRI& sampler = m_acConstants[C_SAMPLER_DIFFUSE];
        if (!sampler.IsFound()) continue;
        // The fallback texture is used when texturing is off or the material's texture is invalid.
        const CTextureRI& candidate = (!m_bTexturingEnabled || !material.m_acTextures[k].IsValid())
                                          ? m_acFallbackTextures[k]
                                          : material.m_acTextures[k];
        // An invalid candidate, or one already bound, is skipped, so the return counts only real
        // rebinds.
        if (!candidate.IsValid() || candidate.Texture() == m_acBoundTextures[k].Texture()) continue;
        sampler.SetTexture(candidate);
        m_acBoundTextures[k] = candidate;
        ++bound;
    }
    return bound;
}

// Draws one geometry kind for every registered tree with visible instances, binding each tree's
// streams and constants once. Materials go in the draw table's order, with per-instance constants
// and one draw per instance and material. It returns true with nothing drawn, and false without a
// device or a bound technique.
bool CForestRI::RenderGeometryPass(CCore::EGeometryKind kind, const SForestCullResults& results,
                                   const CCameraView& view, int32_t selector) {
    if (!results.m_pRegistry || results.m_aVisibleCells.empty()) return true;
    Device* device = DX9::Device();
    const CShaderTechniqueRI& technique = m_acTechniques[kind][TECH_STANDARD];
    if (!device || !technique.IsLoaded() || !technique.Bind()) return false;
    const bool cards = kind == CCore::LEAF_CARDS;
    bool ok = true;
    // Leaf cards face the camera, so culling is off and the camera-facing matrix is uploaded.
    if (cards) {
        device->SetRenderState(RS_CULLMODE, CULL_NONE);
        ok = m_acConstants[C_CAMERA_FACING].SetMatrix(view.m_afCameraFacingMatrix) && ok;
    }
    int32_t* stats = m_sStats.m_aanCounts[kind];
    const bool leftHanded = CCoordSys::Current().IsLeftHanded();
    bool first = true;
    for (CTree* base : *results.m_pRegistry) {
        auto* tree = static_cast<CTreeRI*>(base);
        if (!HasKind(*tree, kind)) continue;
        auto found = results.m_mInstanceLists.find(base);
        if (found == results.m_mInstanceLists.end() || found->second.empty()) continue;
        const CArray<SInstanceLod>& instances = found->second;
        const CGeometryBufferRI& buffer = tree->GeometryBuffer(kind);
        const CDrawTable& table = tree->DrawTable(kind);
        if (first) {
            ok = buffer.BindVertexFormat() && ok;
            first = false;
        }
        ok = buffer.BindVertexBuffer() && ok;
        // Leaf cards drawn as quads use plain arrays, so no index buffer is bound.
        const bool indexed = !cards || !m_bLeafCardsAsQuads;
        if (indexed) ok = buffer.BindIndexBuffer() && ok;
        ++stats[3];
        ok = UploadTreeConstants(*tree) && ok;
        for (const SInstanceLod& i : instances)
            if (table.LodHasGeometry(i.m_anLods[kind])) ++stats[0];

        for (int32_t n = 0; n < table.NumMaterialsInUse(); ++n) {
            const int32_t m = table.MaterialsInUse()[n];
            if (m < 0 || uint32_t(m) >= tree->MaterialStates().size()) continue;
            const SMaterialRenderState& material = tree->MaterialStates()[uint32_t(m)];
            stats[1] += BindMaterial(material, false);
            if (!cards) {
                uint32_t c = material.m_sInfo.m_uiFaceCulling;
                // A left-handed system swaps modes 1 and 2 (3 − c): mode 1 there becomes 2 and
                // culls clockwise.
                if (leftHanded && (c == 1 || c == 2)) c = 3 - c;
                device->SetRenderState(RS_CULLMODE, c == 2 ? CULL_CW : c == 1 ? CULL_CCW : CULL_NONE);
            }
            for (const SInstanceLod& i : instances) {
                const int32_t lod = i.m_anLods[kind];
                if (lod < 0 || lod >= table.NumLods() || !i.m_pInstance) continue;
                const CForestInstance& inst = *i.m_pInstance;
                // Selector 1 skips faded instances, 2 skips unfaded ones, and any other value
                // draws all.
                if ((selector == 1 && inst.m_bFaded) || (selector == 2 && !inst.m_bFaded)) continue;
                const SDrawRecord& r = table.Record(m, lod);
                if (r.m_nMaterial < 0) continue;
                ok = m_acConstants[C_TREE_POS_SCALE].Set4f(inst.m_afPos[0], inst.m_afPos[1], inst.m_afPos[2],
                                                           inst.m_fScale) && ok;
                // Signed-byte sine and cosine divided by 127 give −1..1; 127 maps to 1.0.
                ok = m_acConstants[C_TREE_ROTATION].Set4f(float(inst.m_cRotSin) / 127.0f, float(inst.m_cRotCos) / 127.0f,
                                                          i.m_afFades[kind], i.m_fLod) && ok;
                if (inst.m_bPick)
                    ok = m_acConstants[C_PICK_COLOR].Set4f(inst.m_afPickColor[0], inst.m_afPickColor[1],
                                                           inst.m_afPickColor[2], 0.0f) && ok;
                else
                    ok = m_acConstants[C_PICK_COLOR].Set4f(0.0f, 0.0f, 0.0f, 0.0f) && ok;
                // Faded instances draw at a global alpha of 0.3.
                ok = m_acConstants[C_GLOBAL_ALPHA].Set1f(inst.m_bFaded ? 0.3f : 1.0f) && ok;
                if (cards && m_bLeafCardsAsQuads) {
                    ok = CGeometryBufferDirectX9::RenderArrays(PRIMITIVE_QUADS, uint32_t(r.m_nStart),
                                                               uint32_t(r.m_nCount)) && ok;
                } else {
                    ok = r.m_nCount > 0 &&
                         CGeometryBufferDirectX9::RenderIndexed(PRIMITIVE_TRIANGLES, uint32_t(r.m_nCount),
                                                                uint32_t(r.m_nStart), uint32_t(r.m_nLowestVertex),
                                                                uint32_t(r.m_nNumVertices)) &&
                         ok;
                }
                ++stats[2];
                stats[4] += r.m_nCount / 3;
            }
        }
        CGeometryBufferRI::UnBindVertexBuffer();
        if (indexed) CGeometryBufferRI::UnBindIndexBuffer();
    }
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    return ok;
}

// Each pass below is RenderGeometryPass with its geometry kind.
bool CForestRI::RenderBranches(const SForestCullResults& results, const CCameraView& view, int32_t selector) {
    return RenderGeometryPass(CCore::BRANCHES, results, view, selector);
}

bool CForestRI::RenderFronds(const SForestCullResults& results, const CCameraView& view, int32_t selector) {
    return RenderGeometryPass(CCore::FRONDS, results, view, selector);
}

bool CForestRI::RenderLeafMeshes(const SForestCullResults& results, const CCameraView& view, int32_t selector) {
    return RenderGeometryPass(CCore::LEAF_MESHES, results, view, selector);
}

bool CForestRI::RenderLeafCards(const SForestCullResults& results, const CCameraView& view, int32_t selector) {
    return RenderGeometryPass(CCore::LEAF_CARDS, results, view, selector);
}

}  // namespace Dendra
