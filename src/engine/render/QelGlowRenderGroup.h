#pragma once
// The glow pieces (sub-meshes whose material glows): sorted and drawn like the Transparent
// group's, every one with the group's "Glow" effect in technique "ObjectGlow" (pass 2 for the
// glow variant, else 1), over both faces without lighting. Each glow is turned towards the
// camera (WorldViewCamRotate) and lit by the glow cube map, with its UV animation when its
// sub-mesh has one.
#include "engine/render/QelTransparentRenderGroup.h"

class QelGlowRenderGroup : public QelTransparentRenderGroup {
public:
    using Vector3 = plat::d3dx::Vector3;

    static constexpr const char16_t* kCubeTexture = u"GlowCube.dds";
    static constexpr float kGlowColour[4] = {0.1f, 0.1f, 0.9f, 1.0f};

    void BeginStates() override;
    void EndStates() override;
    void SetStream(const QelVertexBuffer& buffer) override;
    void SetCellConstants(QelCamera* camera, QelSubMesh* sub, QelRenderMeshItem* cell) override;
    bool SetEffectShader(QelSubMesh* sub, QelCamera* camera, QelRenderMeshItem* cell) override;
    void SetCellTextures(QelSubMesh* sub) override;
    // The operation the Glow group appends: the eye position.
    virtual void SetViewConstants(QelCamera* camera);

    // The rotation that turns a glow at `position` towards a camera at `eye` looking along
    // `direction` at `lookAt`: identity when the camera's plane is degenerate.
    static Matrix CameraFacingRotation(const Vector3& direction, const Vector3& eye, const Vector3& lookAt,
                                       const Vector3& position);

protected:
    RenderRules Rules() const override;
    void SetShaderConstants(QelCamera* camera) override { SetViewConstants(camera); }
};
