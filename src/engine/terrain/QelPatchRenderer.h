#pragma once
// What paints one terrain patch. The patch renderer keeps the patch's texture description
// (up to four repeating ground layers, the alpha map that blends them, a light map and a
// colour map), picks per frame between the splatting drawer (near patches, every layer) and
// the colour-map drawer (far patches, one baked texture), and keeps the grey-level grid
// read back from the colour map (or the edit kind's light map) that shade queries answer
// from.
//
// Each drawer comes in a fixed-function kind and a shader kind (the terrain effect); the
// kind is chosen once, from the device's capabilities, when the renderer is made.
//
// Threads: the render thread draws; the loader thread may run SetUp for a patch it loads
// (under the device lock the patch takes); the shade grid has its own lock.
#include <cstdint>
#include <memory>
#include <vector>

#include "common/string/MoString.h"
#include "common/thread/QelThreadLock.h"
#include "engine/resource/QelRscHandle.h"
#include "engine/resource/QelTerrainTxtr.h"
#include "engine/scene/QelEntity.h"
#include "engine/terrain/QelTZone.h"

class QelPatch;
class QelPatchRenderer;
class QelShaderData;
class QelSplattingRenderer;

// The texture description of a patch, from its file's renderer block.
struct QelSplatInfo {
    static constexpr uint32_t kMaxLayers = 4;
    struct Layer {
        MoString texture;
        uint32_t repeat = 0;
    };
    uint32_t layerCount = 0;
    Layer layers[kMaxLayers];
    MoString nameA;  // the edit kind's light map
    MoString nameB;  // the colour map; its alpha is the patch shade
    MoString nameC;  // the alpha map of the layers
};

// The shader drawers' point lights: up to 8 slots (the device's sun point light, at most 5
// point lights, then range lights) into the effect's arrays.
void QelSetTerrainPointLights(QelShaderData* shader, const QelLightList* pointLights, const QelLightList* rangeLights);
// The lake pass the shader drawers share: the terrain below the water line, for the water
// reflection.
void QelDrawTerrainLake(uint32_t vertexCount, uint32_t triangleCount);
// The game kind's shader pass: the normal map adds 1, shadow-map mode 3 adds 2.
int32_t QelTerrainGamePass();
// The name with the text after its last "." replaced by "_ns.dds" (a name without "." as it is).
MoString QelNormalSpecularName(const MoString& name);
// The name up to its last "_", then "_nsmap.dds" (a name without "_" as it is).
MoString QelColorMapCompanionName(const MoString& name);

// The far patch's drawer: the colour map alone.
class QelColorMapRenderer {
public:
    explicit QelColorMapRenderer(QelPatchRenderer* owner) : m_pOwner(owner) {}
    virtual ~QelColorMapRenderer() = default;

    virtual void Draw(uintptr_t pass, uint32_t vertexCount, uint32_t triangleCount);
    virtual void DrawLake(uintptr_t pass, uint32_t vertexCount, uint32_t triangleCount) {}
    virtual void BeginState();
    virtual void EndState();
    virtual void Release();

    void SetColorTexture(const QelRscHandle<QelTerrainTxtr>& texture) { m_spColor = texture; }
    void SetNormalTexture(const QelRscHandle<QelTerrainTxtr>& texture) { m_spNormal = texture; }
    const QelRscHandle<QelTerrainTxtr>& GetColorTexture() const { return m_spColor; }
    const QelRscHandle<QelTerrainTxtr>& GetNormalTexture() const { return m_spNormal; }

protected:
    QelPatchRenderer* m_pOwner;
    QelRscHandle<QelTerrainTxtr> m_spColor;
    QelRscHandle<QelTerrainTxtr> m_spNormal;
};

class QelColorMapRendererFX : public QelColorMapRenderer {
public:
    using QelColorMapRenderer::QelColorMapRenderer;
    void Draw(uintptr_t pass, uint32_t vertexCount, uint32_t triangleCount) override;
    void DrawLake(uintptr_t pass, uint32_t vertexCount, uint32_t triangleCount) override;
    void BeginState() override;
    void EndState() override {}
};

class QelPatchRenderer {
public:
    enum Kind : int32_t { kEdit = 0, kGame = 1 };
    static constexpr uint16_t kShadeSide = 256;
    static constexpr const char* kLockSite = "Terrain\\QelPatchRenderer";
    // The shade of a position without a grid value.
    static constexpr uint8_t kNoShade = 255;

    explicit QelPatchRenderer(Kind kind);
    virtual ~QelPatchRenderer();
    QelPatchRenderer(const QelPatchRenderer&) = delete;
    QelPatchRenderer& operator=(const QelPatchRenderer&) = delete;

    virtual void Deactivate() { m_bActive = 0; }
    virtual bool SetUp();
    virtual bool IsUsable() const { return true; }
    virtual void ReleaseDevice();
    virtual void Hook() {}
    virtual void Draw(uintptr_t pass, uint32_t vertexCount, uint32_t triangleCount);

    // Picks the drawer of a detail mode (0 and 2 near, 1 and 3 far, 4 out of view).
    void Prepare(int32_t mode);
    void DrawLake(uint32_t triangleCount, uintptr_t pass, uint32_t vertexCount);
    void SetColorTexture(const QelRscHandle<QelTerrainTxtr>& texture);
    // The light lists of the next Draw (the patch's own; Draw forgets them).
    void SetLights(const QelLightList* pointLights, const QelLightList* rangeLights) {
        m_pPointLights = pointLights;
        m_pRangeLights = rangeLights;
    }
    // The shade at a patch-local position, 255 where there is none.
    uint8_t GetShade(const QelPatch* patch, float x, float z);
    // The lock the shade grid is read under: a caller reading many shades in a row holds it
    // once and reads them with ShadeHeld.
    QelThreadLock& GetShadeLock() { return m_Lock; }
    // GetShade's answer for a patch of `zone`, with the shade lock held.
    uint8_t ShadeHeld(const QelTZone& zone, float x, float z) const {
        if (m_ShadeRows.empty() || !m_bShadeReady) return kNoShade;
        const float side = float(zone.GetCellsPerPatch()) * zone.GetCellSize();
        if (!(side > 0.0f)) return kNoShade;
        const float s = 1.0f / side;
        const float cx = float(m_nShadeWidth) * s * x;
        const float cz = float(m_nShadeHeight) * s * z;
        // A position off the patch (negative, too far or not a number) has no grid value; the
        // conversion to 16 bits is only defined inside the range.
        if (!(cx >= 0.0f && cx < 65536.0f) || !(cz >= 0.0f && cz < 65536.0f)) return kNoShade;
        uint16_t column = uint16_t(cx);
        uint16_t row = uint16_t(cz);
        if (column == m_nShadeWidth) column = uint16_t(m_nShadeWidth - 1);
        if (row == m_nShadeHeight) row = uint16_t(m_nShadeHeight - 1);
        if (column >= m_nShadeWidth || row >= m_nShadeHeight || row >= m_ShadeRows.size()) return kNoShade;
        return m_ShadeRows[row][column];
    }
    // Reads the shade grid back from level 1 of the source texture.
    void CollectTotalMapColorInfo();
    void ReloadColorTextures();

    bool IsEdit() const { return m_bEdit != 0; }
    bool IsActive() const { return m_bActive != 0; }
    QelSplatInfo& GetSplatInfo() { return m_SplatInfo; }
    const QelSplatInfo& GetSplatInfo() const { return m_SplatInfo; }
    int32_t GetMode() const { return m_nMode; }
    QelSplattingRenderer* GetSplatting() const { return m_pSplatting.get(); }
    QelColorMapRenderer* GetColorMap() const { return m_pColorMap.get(); }
    bool IsSplattingCurrent() const;
    bool IsColorMapCurrent() const;
    bool HasCurrent() const { return m_pCurrent != Current::kNone; }
    const QelLightList* GetPointLights() const { return m_pPointLights; }
    const QelLightList* GetRangeLights() const { return m_pRangeLights; }
    bool IsShadeReady() const { return m_bShadeReady != 0; }
    uint16_t GetShadeWidth() const { return m_nShadeWidth; }
    uint16_t GetShadeHeight() const { return m_nShadeHeight; }
    // A copy of row r of the grid (empty without one).
    std::vector<uint8_t> GetShadeRow(uint32_t row);

private:
    // Which kind of drawer is current: the splatting one or the colour-map one.
    enum class Current { kNone, kSplatting, kColorMap };
    void ApplyMode(int32_t mode);
    void LoadColorTextures();

    uint8_t m_bEdit = 0;
    uint8_t m_bActive = 0;
    QelSplatInfo m_SplatInfo;
    int32_t m_nMode = 0;
    Current m_pCurrent = Current::kNone;
    std::unique_ptr<QelSplattingRenderer> m_pSplatting;
    std::unique_ptr<QelColorMapRenderer> m_pColorMap;
    const QelLightList* m_pPointLights = nullptr;
    const QelLightList* m_pRangeLights = nullptr;
    uint8_t m_bShadeReady = 0;
    std::vector<std::vector<uint8_t>> m_ShadeRows;
    uint16_t m_nShadeWidth = kShadeSide;
    uint16_t m_nShadeHeight = kShadeSide;
    QelThreadLock m_Lock;
};
