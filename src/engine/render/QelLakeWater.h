#pragma once
// Shader water over rectangular lake regions: the reflection and refraction targets that
// the extra scene manager draws each frame are blended by a fresnel term, perturbed by a
// wind-driven bump texture and lit by the sun. The zone's terrain manager makes one lake
// entity per water box (a one-region list) and hangs it in the extra scene manager's
// "Lake" branch; the manager's setters write the zone's water values into it, and the
// manager asks it for the camera's under-water state.
//
// Main (render) thread only.
#include <cstdint>
#include <vector>

#include "engine/render/QelShaderEffect.h"
#include "engine/terrain/QelTZone.h"
#include "platform/render/D3DXMath.h"

class QelCamera;
class QelExtSceneMgr;

class QelLakeWater : public QelShaderEffect {
public:
    using Matrix = plat::d3dx::Matrix;
    using Vector3 = plat::d3dx::Vector3;

    // The predefined lake effect, and its partner below shader model 3.
    static constexpr int32_t kShader = 19;
    static constexpr int32_t kShaderModel2 = 42;
    // Lakes farther than this beyond their bounding sphere are not drawn (unless the
    // manager has a sea, whose tiles stay visible to its far plane).
    static constexpr float kCullDistance = 1500.0f;
    // The lake clock starts again past this.
    static constexpr float kClockWrap = 1000000.0f;

    QelLakeWater();

    bool Initialize() override;
    bool RestoreDeviceObjects() override { return _CreateShaderParam(); }
    void ReleaseDeviceObjects() override {}
    // The level asked for is the level answered.
    int32_t SetQualityLevel(int32_t level) override { return level; }
    // The render operation: the lake frame for the camera passed as the pass value.
    void Apply(uintptr_t pass) override;
    void Render(QelCamera* camera);

    // Cleared on a device without pixel shader 2.
    void SetEnabled(uint8_t enabled);
    bool IsEnabled() const { return m_bLakeEnabled != 0; }
    // The regions, and the entity's box around them.
    void SetRegions(const std::vector<QelWaterBox>& regions);
    std::vector<QelWaterBox>& GetRegions() { return m_Regions; }
    const std::vector<QelWaterBox>& GetRegions() const { return m_Regions; }
    // Both flags from the point: over a region (its height out), under its surface.
    void UpdateCameraState(const Vector3& point, float* height);
    bool IsUnderWater(const Vector3& point) const;
    // The render device's lake-water setting.
    int32_t GetOptionLevel() const;
    // The predefined lake effect's technique; false (logged) without the shader or effect.
    bool _CreateShaderParam();

    // The fog parameters of the lake and the ocean material: (end/(end - start),
    // -1/(end - start), 0, 0), a span of 0 taken as 1 (a fog step at the end).
    static plat::d3dx::Vector4 FogParam(float start, float end);
    // The zone's water values.
    void SetDullColour(const float colour[4]);
    void SetWindAngle(float degrees);
    // The renderer's fog colour, kept with the zone's water values.
    void SetFogColour(uint32_t colour) { m_FogColour = colour; }

    uint8_t m_bUnderWater = 0;
    uint8_t m_bOverLake = 0;
    float m_fWindAngle = 45.0f;
    Matrix m_WindDirection;
    float m_fWindForce = 80.0f;
    float m_fWaveLength = 0.1f;
    float m_fWaveHeight = 5.0f;
    float m_fElapsedTime = 0.0f;
    int32_t m_nFresnelMode = 1;
    float m_fDrawMode = 0.2f;
    float m_fDullBlendFactor = 0.589f;
    float m_fSpecPerturb = 1.0f;
    float m_fSpecPower = 70.0f;
    float m_fSpecAdd = 0.8f;
    float m_AlphaMinMax[2] = {0.1f, 0.8f};
    float m_DullColour[4] = {0.118f, 0.236f, 0.197f, 1.0f};
    uint32_t m_FogColour = 0;

private:
    uint8_t m_bLakeEnabled = 1;
    std::vector<QelWaterBox> m_Regions;
    QelExtSceneMgr* m_pExtSceneMgr = nullptr;
    Matrix m_WorldViewProjection;
    Matrix m_ReflectionViewProjection;
    Vector3 m_CameraPos{0.0f, 0.0f, 0.0f};
    bool m_bTechnique = false;
};
