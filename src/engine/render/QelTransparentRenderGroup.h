#pragma once
// The transparent pieces, kept from far to near (greater squared camera distance first; equal
// distances in the order they were added) and drawn one by one, each with the predefined
// effect of its own record. The effect is begun once per shader change and the pass switched
// only when it changes; stream, indices, blend and cull state change only with the geometry
// part, the diffuse texture only when it changes.
//
// Skinned transparent pieces are drawn after the rigid ones, twice: into depth alone, then in
// colour, so that a skinned mesh hides its own back parts.
//
// The end states leave Z writes off; the world's default render states turn them on again at
// the start of the next frame, and the Membrane group's end states right after it.
//
// It is also the base of the Membrane and Glow groups, which change the states, the effect
// choice, the constants and the textures through the virtual operations appended here.
#include <cstdint>
#include <map>
#include <vector>

#include "common/string/MoString.h"
#include "engine/render/QelRenderGroup.h"
#include "engine/render/QelShaderTxtr.h"
#include "engine/resource/QelRscHandle.h"

class QelSubMesh;
class QelVertexBuffer;
class QelMaterialInfo;
class QelMeshEntity;

class QelTransparentRenderGroup : public QelRenderGroup {
public:
    // The alpha reference of the alpha-tested pieces.
    static constexpr uint32_t kAlphaRef = 30;

    void Clear() override;
    void Add(QelRenderMeshItem* cell) override;
    void Drop(QelRenderMeshItem* cell) override;
    void Render(QelCamera* camera, int32_t arg1, int32_t arg2) override;

    // ---- The operations this family appends, in their order ----
    virtual void BeginStates();
    virtual void EndStates();
    virtual void SetStream(const QelVertexBuffer& buffer);
    // The bone palette when the effect takes one, then SetCellConstants.
    virtual void PrepareCell(QelCamera* camera, QelSubMesh* sub, QelRenderMeshItem* cell);
    virtual void SetCellConstants(QelCamera* camera, QelSubMesh* sub, QelRenderMeshItem* cell);
    // Begins or switches the effect and pass for the piece; false when its effect is missing.
    virtual bool SetEffectShader(QelSubMesh* sub, QelCamera* camera, QelRenderMeshItem* cell);
    virtual void SetCellTextures(QelSubMesh* sub);

    size_t GetCellCount() const { return m_Cells.size(); }
    // The records in drawing order (tests and tools).
    std::vector<QelRenderMeshItem*> GetCells() const;

protected:
    // How Render treats the records of a group of this family.
    struct RenderRules {
        bool skipAlphaZero;   // a piece whose entity has alpha 0 is not drawn
        bool deferSkinned;    // skinned pieces wait for the depth pre-pass and the colour pass
        bool blendRule;       // the blend rule runs with each geometry-part switch
        bool preparePalette;  // PrepareCell (with the palette), else SetCellConstants alone
        const char16_t* endPassFailed;
        const char16_t* endFailed;
    };
    virtual RenderRules Rules() const;

    // The texts of the failure lines of one effect-switching operation.
    struct EffectTexts {
        const char16_t* passEndPass;  // same shader, another pass
        const char16_t* passBeginPass;
        const char16_t* switchEndPass;  // another shader
        const char16_t* switchEnd;
        const char16_t* switchTechnique;
        const char16_t* switchBegin;
        const char16_t* switchBeginPass;
        const char16_t* firstTechnique;  // no shader yet
        const char16_t* firstBegin;
        const char16_t* firstBeginPass;
    };
    // The shared switching of the three groups: same shader and pass: nothing; same shader:
    // the pass; another shader: the old one ended and the piece's looked up; none yet: the
    // first lookup (by `firstId`). The effect's constants go in before Begin.
    bool SwitchEffect(QelSubMesh* sub, QelCamera* camera, int32_t firstId, const char* technique, uint32_t pass,
                      const EffectTexts& texts);
    // The constants a newly begun effect gets: the fog and, with a sun light, the eye and the
    // ambient (the Glow group sets its view constants instead).
    virtual void SetShaderConstants(QelCamera* camera);
    // The depth pre-pass's switching and states.
    bool SetEffectShaderForZPass(QelSubMesh* sub, QelCamera* camera, QelRenderMeshItem* cell);
    void BeginZPassStates();
    void EndZPassStates();

    // One piece drawn: the geometry-part switch, textures, commit and the draw; false when its
    // vertex buffer is unknown (the piece is skipped).
    bool DrawCell(QelSubMesh* sub, const RenderRules& rules);
    void ApplyBlendRule(const QelMeshEntity& entity, const QelMaterialInfo& part);
    void LogFailed(plat::d3d::Result r, const char16_t* text) const;
    // The texture of a file name ("GlowCube.dds", the membrane textures), loaded through the
    // shader manager once for the group's life; null when it could not be loaded.
    plat::d3d::BaseTexture* ShaderTexture(const MoString& name);

    // Records by squared distance, greater first; a multimap keeps equal keys in insertion
    // order.
    std::multimap<float, QelRenderMeshItem*, std::greater<float>> m_Cells;
    const QelMaterialInfo* m_pCurrentPart = nullptr;
    plat::d3d::BaseTexture* m_pCurrentTexture = nullptr;
    Matrix m_Matrices[2] = {};
    uint32_t m_CachedBlend[2] = {0, 0};
    int32_t m_nLastShaderId = -1;
    int32_t m_nLastPass = -1;
    // The id of the effect begun now (the group's own id stays what the queue set).
    int32_t m_nCurrentShaderId = -1;

private:
    void ResetMatrices();
    std::map<MoString, QelRscHandle<QelShaderTxtr>> m_Textures;
};
