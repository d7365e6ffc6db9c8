#pragma once
// The perspective shadow-map generator of the sun. Each frame the world hands it the main
// camera and the scene; the scene walk classifies the shadow-casting entities against the
// view and the cover radius around the focus and fills the caster and receiver lists; the
// generator then warps the light's view-projection towards the camera, draws the casters
// into a 512 by 512 depth texture through its own queue and shadow-only camera, and gives
// the receivers the texture matrix and the depth texture. The shader manager owns the one
// generator and takes it through device loss. The blob shadow under one chosen node sits
// beside it.
//
// Main (render) thread only, but for the lists, which the walk's jobs fill.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/shadow/QelFrustum.h"
#include "platform/render/D3DTypes.h"
#include "platform/render/D3DXMath.h"

class QelEntity;
class QelAABB;
class QelCamera;
class QelGameCamera;
class QelSceneMgr;
class QelSceneNode;
class QelShaderRenderQueue;
namespace plat::d3d {
class Device;
class Surface;
class Texture;
}

class QelPSMGenerator {
public:
    using Vector3 = plat::d3dx::Vector3;
    using Matrix = plat::d3dx::Matrix;

    // An eye-space box.
    struct Box {
        Vector3 min;
        Vector3 max;
    };

    // ClassifyBox's answers.
    enum Class : int32_t { kIgnore = 0, kInside = 1, kCrossing = 2, kShadowEnters = 3 };
    static constexpr float kDefaultCoverRadius = 200.0f;
    // Casters whose box is larger than this (half diagonal) cast no shadow.
    static constexpr float kMaxCasterRadius = 40.0f;
    static constexpr size_t kCasterReserve = 1024;
    static constexpr uint32_t kMapSize = 512;
    // The pass draws inside a 2-texel border that stays cleared.
    static constexpr uint32_t kMapBorder = 2;
    static constexpr uint32_t kMapViewport = 508;
    // One step of a 24-bit depth buffer.
    static constexpr float kDepthBiasUnit = 5.960465e-8f;
    // 0.5 + 0.5 / 508: the texel centres of the 508-texel viewport.
    static constexpr float kTexOffset = 0.5f + 0.5f / float(kMapViewport);
    static constexpr float kMinLightHeight = 0.33f;
    static constexpr float kNoReceiverNear = 1.0f;
    static constexpr float kNoReceiverFar = 200.0f;
    // The light direction's lowest height; blob shadows are squares of this half-size.
    static constexpr float kBlobHalfSize = 3.6f;
    static constexpr float kBlobDrop = 0.1f;
    // The clear of the colour target at the end of the pass.
    static constexpr uint32_t kEndClearColour = 0x3c3c3c;
    static constexpr int32_t kNotReady = 1;

    QelPSMGenerator();
    virtual ~QelPSMGenerator();
    QelPSMGenerator(const QelPSMGenerator&) = delete;
    QelPSMGenerator& operator=(const QelPSMGenerator&) = delete;

    // ---- Device objects ----
    // The colour target and depth texture of the map; 0, or E_FAIL (also without the
    // device's depth-texture support). A restored generator answers 0 and makes nothing.
    int32_t Restore(plat::d3d::Device* device);
    int32_t Release();
    bool IsReady() const { return m_nReady != 0; }
    bool IsRestored() const { return m_bRestored != 0; }

    // ---- Frame ----
    // 1 when not ready; else the map's pass (RenderShadowMap), ended when it drew; 0.
    int32_t Render(QelCamera* camera, plat::d3d::Device* device, QelSceneMgr* scene);
    int32_t RenderShadowMap(plat::d3d::Device* device, QelCamera* camera, QelSceneMgr* scene);
    // Near, far and cos gamma from the receivers, then the warped light matrix (nothing
    // without caster boxes).
    void BuildLightViewProj(const Matrix& view, const Matrix& projection);
    // The light view-projection times the texture-space scale and offset.
    void GetTexMatrix(Matrix* out) const;
    int32_t SetShadowPass(plat::d3d::Device* device, bool begin);
    // The generator's own queue, made once.
    void CreateShadowQueue();
    // The "shadow02.tga" square under the node.
    void DrawBlobShadow(QelSceneNode* node);

    const Matrix& GetLightViewProj() const { return m_LightViewProj; }
    const Vector3& GetLightVector() const { return m_LightVector; }
    float GetNear() const { return m_fNear; }
    float GetFar() const { return m_fFar; }
    float GetCosGamma() const { return m_fCosGamma; }
    plat::d3d::Texture* GetDepthTexture() const { return m_pDepthTexture; }
    QelShaderRenderQueue* GetShadowQueue() const { return m_pQueue.get(); }
    QelGameCamera* GetShadowCamera() const { return m_pShadowCamera.get(); }
    void SetFixedFocus(const Vector3& focus) { m_FixedFocus = focus; }
    void SetFocusFollowsCamera(bool on) { m_nFocusFollowsCamera = on ? 1 : 0; }
    void SetUnitCubeClip(bool on) { m_nUnitCubeClip = on ? 1 : 0; }
    void SetNearWeight(float weight) { m_fNearWeight = weight; }
    void SetLightVector(const Vector3& light) { m_LightVector = light; }

    // The part of the frame update that readies the walk: the lists emptied (the caster
    // entities reserved), the sweep direction the light vector negated, the view stored and
    // the view frustum built from view x projection, the focus given.
    void PrepareFrame(const Matrix& view, const Matrix& projection, const Vector3& focus, const Vector3& lightVector);
    // 0 ignore (beyond the cover radius, or outside and its shadow never enters), 1 inside,
    // 2 crossing, 3 outside but a caster whose shadow enters the view.
    int32_t ClassifyBox(const QelAABB& box, bool casts) const;
    // The entity's eye-space box joins the caster and receiver lists by its class.
    void AddShadowEntity(QelEntity* entity, bool casts, bool receives, int32_t shadowClass);

    const QelFrustum& GetViewFrustum() const { return m_ViewFrustum; }
    const std::vector<Box>& GetCasterBoxes() const { return m_CasterBoxes; }
    const std::vector<Box>& GetReceiverBoxes() const { return m_ReceiverBoxes; }
    const std::vector<QelEntity*>& GetCasterEntities() const { return m_CasterEntities; }
    const Vector3& GetFocus() const { return m_Focus; }
    float GetCoverRadius() const { return m_fCoverRadius; }
    void SetCoverRadius(float radius) { m_fCoverRadius = radius; }

private:
    void SetNearFar();

    QelFrustum m_ViewFrustum;
    Vector3 m_SweepDirection{0.0f, 0.0f, 0.0f};
    Matrix m_View;
    std::unique_ptr<QelShaderRenderQueue> m_pQueue;
    int32_t m_nDepthBias = 1;
    float m_fNearWeight = 1.0f;
    float m_fSlopeScaleBias = 1.0f;
    std::unique_ptr<QelGameCamera> m_pShadowCamera;
    Vector3 m_Focus{0.0f, 0.0f, 0.0f};
    Vector3 m_FixedFocus{0.0f, 0.0f, 0.0f};
    float m_fCoverRadius = kDefaultCoverRadius;
    int32_t m_nUnitCubeClip = 1;
    int32_t m_nFocusFollowsCamera = 1;
    int32_t m_nReady = 0;
    Vector3 m_LightVector{0.0f, 0.0f, 0.0f};
    Matrix m_LightViewProj;
    uint8_t m_bRestored = 0;
    plat::d3d::Surface* m_pSavedColour = nullptr;
    plat::d3d::Surface* m_pSavedDepth = nullptr;
    plat::d3d::Surface* m_pColourSurface = nullptr;
    plat::d3d::Surface* m_pDepthSurface = nullptr;
    plat::d3d::Texture* m_pColourTexture = nullptr;
    plat::d3d::Texture* m_pDepthTexture = nullptr;
    plat::d3d::Viewport m_SavedViewport{};
    std::vector<Box> m_CasterBoxes;
    std::vector<Box> m_ReceiverBoxes;
    std::vector<QelEntity*> m_CasterEntities;
    // The light-space points of the frame's bounds, kept to spare an allocation per frame.
    std::vector<Vector3> m_Points;
    float m_fNear = kNoReceiverNear;
    float m_fFar = kNoReceiverFar;
    float m_fCosGamma = 0.0f;
};
