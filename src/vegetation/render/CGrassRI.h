#pragma once
// Grass as the render interface draws it: a pool of per-cell blade buffers (four vertices a
// blade, written by the caller), one shared index buffer, the grass shader and its constants,
// the blade texture and the per-frame draw of the visible cells, farthest first.
#include <cstdint>

#include "vegetation/buffers/CGeometryBufferRI.h"
#include "vegetation/core/CArray.h"
#include "vegetation/core/CStrBuf.h"
#include "vegetation/grass/CGrass.h"
#include "vegetation/shaders/CShaderLoaderRI.h"
#include "vegetation/textures/CTextureRI.h"
#include "vegetation/tree/StMaterialInfo.h"

namespace Dendra {

struct SForestRenderStats;

struct GrassRenderInfo {
    CStrBuf256 m_strShaderPath;
    float m_afColors[3][4] = {{1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};
    float m_fGrassInfoZ = 0.7f;
    float m_fGrassInfoW = 1.0f;
    float m_afFurther[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    StMaterialInfo m_sLightMaterial;
};

// The 80-byte blade vertex: position, diffuse colour and three texture-coordinate layers,
// four floats each. The caller fills it; see the grass shader for what each float means.
struct SGrassVertex {
    float m_afPos[4];
    float m_afDiffuse[4];
    float m_afTex0[4];
    float m_afTex1[4];
    float m_afTex2[4];
};
static_assert(sizeof(SGrassVertex) == 80);

class CGrassRI : public CGrass {
public:
    enum EConstant { C_SAMPLER, C_UNIT_BILLBOARD, C_GRASS_INFO, C_LIGHT_DIR, C_AMBIENT, C_DIFFUSE, C_MY_POSITION, NUM_CONSTANTS };

    CGrassRI() = default;
    ~CGrassRI() override;

    bool Init(const char* textureName, float cellSize);
    bool InitShader();
    // The technique's shader objects go (a lost device); InitShader loads them again.
    void ReleaseShader() { m_cTechnique.Release(); }
    void Cull(const CCameraView& view, SGrassCullResults& results) override;
    bool Render(SForestRenderStats& stats, const SGrassCullResults& results, const float* lightDir,
                const float* position, const StMaterialInfo& light);
    // Releases the blade texture and loads another; whether one is loaded.
    bool ChangeTexture(const char* textureName);
    // A cell buffer with room for the blade limit, or null.
    CGeometryBufferRI* NewVbo();

    static const SVertexAttribDesc* VertexFormat();
    void SetShaderLoader(CShaderLoaderRI* loader) { m_pShaderLoader = loader; }
    void SetRenderInfo(const GrassRenderInfo& info) { m_sRenderInfo = info; }
    const GrassRenderInfo& GetRenderInfo() const { return m_sRenderInfo; }
    const float* UnitBillboard() const { return m_afUnitBillboard; }
    const CGeometryBufferRI& IndexBuffer() const { return m_cIndexBuffer; }
    const CArray<CGeometryBufferRI*>& Pool() const { return m_aPool; }
    const CShaderTechniqueRI& Technique() const { return m_cTechnique; }
    const CTextureRI& Texture() const { return m_cTexture; }
    const CTextureRI& FallbackTexture() const { return m_cFallback; }
    // The buffer of a cell, as the caller writes its blades.
    static CGeometryBufferRI* CellBuffer(const CGrassCell& cell) {
        return static_cast<CGeometryBufferRI*>(cell.m_pRenderResource);
    }

    bool m_bTextured = true;

private:
    bool BuildIndexBuffer(int32_t blades);
    bool FillPool();
    void ReturnCellBuffers();

    CTextureRI m_cTexture;
    CTextureRI m_cFallback;
    CShaderLoaderRI* m_pShaderLoader = nullptr;
    CShaderTechniqueRI m_cTechnique;
    CShaderConstantRI m_acConstants[NUM_CONSTANTS];
    CArray<CGeometryBufferRI*> m_aPool;
    CGeometryBufferRI m_cIndexBuffer;
    float m_afUnitBillboard[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const SVertexAttribDesc* m_pVertexFormat = nullptr;
    GrassRenderInfo m_sRenderInfo;
};

}  // namespace Dendra
