#pragma once
// The zone's sky: a dome mesh with two scrolling cloud layers, drawn around the camera with
// the "Skybox" effect (fixed-function, the dome only, where the device cannot), and drawn
// again mirrored about the water plane into the 512 x 512 post-process target 4 for the
// water's reflection. The shader manager makes it (kind 2); the terrain manager hangs it in
// the extra scene manager's "Sky" branch, hands it the dome through SetSkyDome and updates
// it with the camera each frame.
//
// The dome node and its layer meshes are the terrain manager's: ForgetDome lets go of them
// before the node is deleted, and a sky without a dome draws nothing.
//
// Main (render) thread only.
#include <array>
#include <cstdint>

#include "engine/render/QelShaderEffect.h"
#include "engine/resource/QelRscHandle.h"

class QelCamera;
class QelMeshEntity;
class QelSceneNode;
class QelShaderTxtr;

class QelSky : public QelShaderEffect {
public:
    // The predefined sky effect (shader model 3; the manager takes its partner below).
    static constexpr int32_t kShader = 11;
    // The sky never leaves the view.
    static constexpr float kBoxExtent = 100000.0f;
    // The far distance the dome is drawn to.
    static constexpr float kFar = 10000.0f;
    static constexpr float kFogStart = 1500.0f;
    // The cloud layers' scroll: the tick count wraps every 100 s.
    static constexpr uint32_t kCloudPeriod = 100000;
    static constexpr float kFlowLayer2 = 2e-6f;
    static constexpr float kFlowLayer3 = 5e-6f;
    // Post-process target 4: the reflection's 512 x 512 texture.
    static constexpr int32_t kReflectionTarget = 4;
    static constexpr const char16_t* kCloudAlpha = u"cloudalpha.dds";
    static constexpr const char16_t* kLayerNodes[3] = {u"skydome_01@skydome01", u"skydome_01@skydome02",
                                                       u"skydome_01@skydome03"};
    static constexpr const char16_t* kDefaultTextures[3] = {u"fieldsky_03.dds", u"skydome_layer02.dds",
                                                            u"skydome_layer03.dds"};

    QelSky();
    ~QelSky() override;

    // Loads the cloud alpha texture, then restores.
    bool Initialize() override;
    // Whether the predefined sky shader has its effect.
    bool RestoreDeviceObjects() override;
    void ReleaseDeviceObjects() override;
    int32_t SetQualityLevel(int32_t) override { return quality_; }
    void Apply(uintptr_t pass) override { Render(reinterpret_cast<QelCamera*>(pass)); }

    // The dome node and the textures of its three layers (an empty name takes the layer's
    // default); a layer whose node or mesh is missing stays null.
    void SetSkyDome(QelSceneNode* dome, const MoString& layer1, const MoString& layer2, const MoString& layer3);
    // The dome and its meshes forgotten (the node is about to be deleted).
    void ForgetDome();
    void Render(QelCamera* camera);
    // The sky alone (no reflection into target 4) for the camera as it stands, as the lake's
    // reflection pass draws it under the water's mirrored camera; the camera keeps its far
    // distance and projection.
    void RenderForWater(QelCamera* camera);

    QelSceneNode* GetDome() const { return m_pDome; }
    QelMeshEntity* GetLayer(size_t layer) const { return layer < 3 ? m_Layers[layer] : nullptr; }
    void SetReflectionHeight(float height) { m_fReflectionHeight = height; }
    float GetReflectionHeight() const { return m_fReflectionHeight; }

    uint8_t m_bEnabled = 0;

private:
    // Step 2 of the frame: the effect path when the device and the shader allow, else the
    // fixed-function dome.
    void DrawSky(QelCamera* camera);
    // Steps 1 and 4 of the frame around the drawing: lighting off, white material and
    // ambient, then the kept ones back.
    template <class F>
    void WithSkyStates(QelCamera* camera, F&& draw);
    void DrawWithEffect(QelCamera* camera);
    void DrawFixed();
    void DrawLayerWithEffect(QelMeshEntity* mesh, QelCamera* camera, bool* declarationSet);
    void DrawReflection(QelCamera* camera);

    float m_fReflectionHeight = 0.0f;
    // The render device's ambient as the frame found it (the sky draws with white).
    std::array<float, 4> m_SceneAmbient{};
    QelSceneNode* m_pDome = nullptr;
    std::array<QelMeshEntity*, 3> m_Layers{};
    // The cloud alpha texture the cloud pass loads when it first needs it, and the handle
    // that initialise loads and release lets go.
    QelRscHandle<QelShaderTxtr> m_CloudAlpha;
    QelRscHandle<QelShaderTxtr> m_CloudAlphaKept;
};
