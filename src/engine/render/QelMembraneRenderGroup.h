#pragma once
// The membrane pieces (type 19 entities) of one link group: sorted and drawn like the
// Transparent group's, but every piece (none is skipped for alpha 0, none deferred) with the
// group's own effect in the membrane pass (2 under shader model 3, 5 under model 2), blended
// by the blend factor over both faces, with the membrane texture of the entity's number or
// kind.
//
// Its end states turn Z writes on again, which the Transparent group before it left off.
#include "common/string/MoString.h"
#include "engine/render/QelTransparentRenderGroup.h"

class QelMembraneRenderGroup : public QelTransparentRenderGroup {
public:
    static constexpr uint32_t kModel3Pass = 2;
    static constexpr uint32_t kModel2Pass = 5;

    void BeginStates() override;
    void EndStates() override;
    void SetStream(const QelVertexBuffer& buffer) override;
    void SetCellConstants(QelCamera* camera, QelSubMesh* sub, QelRenderMeshItem* cell) override;
    bool SetEffectShader(QelSubMesh* sub, QelCamera* camera, QelRenderMeshItem* cell) override;
    void SetCellTextures(QelSubMesh* sub) override;

    // The membrane texture's file for an entity's membrane number (0: none) and kind.
    static MoString MembraneTextureName(int32_t number, int32_t kind);
    static constexpr const char16_t* kFallbackTexture = u"Membrane_wonsi.tga";

protected:
    RenderRules Rules() const override;
};
