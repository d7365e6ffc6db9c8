#pragma once
// The near patch's drawer: up to four repeating ground textures laid over each other by the
// patch's alpha map, then multiplied by a patch-wide map. The fixed-function kind draws one
// pass per layer (each layer's blend texture carries its weight in alpha) and a light-map
// pass; the shader kind draws once with every layer, the alpha map, the light map and the
// point lights.
#include <cstdint>

#include "engine/render/QelShaderTxtr.h"
#include "engine/resource/QelMeshTxtr.h"
#include "engine/resource/QelRscHandle.h"
#include "engine/resource/QelTerrainTxtr.h"
#include "engine/terrain/QelPatchRenderer.h"

class QelSplattingRenderer {
public:
    // The count above which the fixed-function kind refuses a description.
    static constexpr uint32_t kMaxLayerCount = 8;

    struct LayerTextures {
        QelRscHandle<QelTerrainTxtr> diffuse;
        // Made from the alpha map: the layer's weight in alpha.
        plat::d3d::Texture* blend = nullptr;
        QelRscHandle<QelTerrainTxtr> normalSpecular;
        // The diffuse texture when the layer fell back to "null.bmp".
        QelRscHandle<QelMeshTxtr> fallback;
    };

    explicit QelSplattingRenderer(QelPatchRenderer* owner) : m_pOwner(owner) {}
    virtual ~QelSplattingRenderer();
    QelSplattingRenderer(const QelSplattingRenderer&) = delete;
    QelSplattingRenderer& operator=(const QelSplattingRenderer&) = delete;

    virtual void Draw(uintptr_t pass, uint32_t vertexCount, uint32_t triangleCount);
    virtual void DrawLake(uintptr_t pass, uint32_t vertexCount, uint32_t triangleCount) {}
    virtual bool LoadVM(const QelSplatInfo& info);
    virtual void Release();
    virtual void BeginState();
    virtual void EndState();

    plat::d3d::BaseTexture* GetLightMapTexture() const;
    void SetEdit(bool on) { m_bEdit = on ? 1 : 0; }
    bool IsEdit() const { return m_bEdit != 0; }
    bool IsLoaded() const { return m_bLoaded != 0; }
    uint32_t GetLayerCount() const { return m_nLayerCount; }
    const QelSplatInfo& GetSplatInfo() const { return m_SplatInfo; }
    const LayerTextures& GetLayer(uint32_t index) const { return m_Layers[index]; }
    const QelRscHandle<QelTerrainTxtr>& GetTextureA() const { return m_spTextureA; }
    const QelRscHandle<QelTerrainTxtr>& GetTextureB() const { return m_spTextureB; }
    const QelRscHandle<QelTerrainTxtr>& GetTextureC() const { return m_spTextureC; }
    QelPatchRenderer* GetOwner() const { return m_pOwner; }

protected:
    // The layers the arrays hold: never more than four, whatever the description says.
    uint32_t DrawnLayers() const { return m_nLayerCount < 4 ? m_nLayerCount : 4; }
    // Each layer from 1 to 3 gets the alpha map's channel for it as its blend texture.
    void MakeBlendTextures();
    void LoadLayerTextures(bool fallBack);
    static plat::d3d::BaseTexture* DeviceTexture(const QelRscHandle<QelTerrainTxtr>& handle);

    uint8_t m_bLoaded = 0;
    QelPatchRenderer* m_pOwner;
    uint8_t m_bEdit = 0;
    uint32_t m_nLayerCount = 0;
    QelSplatInfo m_SplatInfo;
    LayerTextures m_Layers[QelSplatInfo::kMaxLayers];
    QelRscHandle<QelTerrainTxtr> m_spTextureA;
    QelRscHandle<QelTerrainTxtr> m_spTextureB;
    QelRscHandle<QelTerrainTxtr> m_spTextureC;
    QelRscHandle<QelMeshTxtr> m_spFallbackB;
};

class QelSplattingRendererFX : public QelSplattingRenderer {
public:
    using QelSplattingRenderer::QelSplattingRenderer;
    ~QelSplattingRendererFX() override;

    void Draw(uintptr_t pass, uint32_t vertexCount, uint32_t triangleCount) override;
    void DrawLake(uintptr_t pass, uint32_t vertexCount, uint32_t triangleCount) override;
    bool LoadVM(const QelSplatInfo& info) override;
    void Release() override;
    void BeginState() override;
    void EndState() override;

    // The layers, the alpha map and the light map into the effect; false when something it
    // needs is missing.
    bool SetSplatTextures(QelShaderData* shader, uint32_t layerCount);

private:
    QelRscHandle<QelShaderTxtr> m_spWhite;
};
