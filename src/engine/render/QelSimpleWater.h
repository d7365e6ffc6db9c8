#pragma once
// Fixed-function water over rectangular regions: a scrolling tiled texture blended with a
// constant alpha, for seas and for devices or settings without the lake shader. The zone's
// terrain manager makes one entity per water box or sea tile and hangs it in the extra
// scene manager's "SimpleWater" branch.
//
// Main (render) thread only.
#include <cstdint>
#include <vector>

#include "engine/render/QelShaderEffect.h"
#include "engine/resource/QelRscHandle.h"
#include "engine/terrain/QelTZone.h"

class QelCamera;
class QelShaderTxtr;

class QelSimpleWater : public QelShaderEffect {
public:
    static constexpr float kCullDistance = 1500.0f;
    static constexpr uint8_t kDefaultAlpha = 150;
    // Regions reach this far above the water height.
    static constexpr float kRegionDepth = 20.0f;

    QelSimpleWater();
    ~QelSimpleWater() override;

    bool Initialize() override { return RestoreDeviceObjects(); }
    bool RestoreDeviceObjects() override;
    void ReleaseDeviceObjects() override;
    int32_t SetQualityLevel(int32_t level) override { return SetQuality(level); }
    // The render operation: the water frame for the camera passed as the pass value.
    void Apply(uintptr_t pass) override;
    void Render(QelCamera* camera);

    // Each region's box rewritten to y = height ... height + 20 (x, z and tile size kept).
    void SetRegions(const std::vector<QelWaterBox>& regions, float height);
    std::vector<QelWaterBox>& GetRegions() { return m_Regions; }
    const std::vector<QelWaterBox>& GetRegions() const { return m_Regions; }
    void SetColors(const float colour1[4], const float colour2[4], const float colour3[4]);
    // 1 to 3 with pixel shader 2, else 1; answers the level kept.
    int32_t SetQuality(int32_t level);
    // The process-wide water-level index (level - 1).
    static int32_t GetWaterLevelIndex();
    void SetTextureName(const MoString& name) { m_strTileTexture = name; }
    const MoString& GetTextureName() const { return m_strTileTexture; }
    void SetAlpha(uint8_t alpha) { m_nAlpha = alpha; }
    uint8_t GetAlpha() const { return m_nAlpha; }
    bool IsWaterEnabled() const { return m_bWaterEnabled != 0; }
    float GetHeight() const { return m_fHeight; }

    float m_Colours[3][4] = {{0.851f, 0.8f, 0.8f, 0.5f}, {0.8085939f, 0.70837f, 0.3494f, 1.0f},
                             {0.3185f, 0.3185f, 0.6f, 1.0f}};

private:
    uint8_t m_bWaterEnabled = 0;
    std::vector<QelWaterBox> m_Regions;
    float m_fHeight = 0.0f;
    float m_fTileSize = -1.0f;
    float m_fCullDistance = kCullDistance;
    uint8_t m_nAlpha = kDefaultAlpha;
    QelRscHandle<QelShaderTxtr> m_Tile;
    MoString m_strTileTexture = u"WaterTiles.bmp";
    MoString m_strBumpTexture = u"oceanBump.tga";
    MoString m_strGradientTexture = u"oceangradient.bmp";
};
