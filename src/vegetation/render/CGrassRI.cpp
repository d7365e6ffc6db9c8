/*
 * Draws grass cells through one shared blade shader, a shared index buffer and a pool of per-cell
 * vertex buffers. Init loads the blade texture, a plain white fallback and the shader, and fills
 * the pool on its first run. It also builds an index buffer with two triangles for every four
 * vertices, then hands every cell's buffer back to the pool. Each frame, Cull returns the buffers
 * of dropped cells to the pool, gives new cells a buffer and rebuilds the billboard corner matrix
 * from the camera. Render then sets the constants and draws each visible cell with its buffer.
 * SetShaderLoader must come before the first Init, because InitShader fails without a loader.
 */
#include "vegetation/render/CGrassRI.h"

#include <algorithm>
#include <cstring>

#include "vegetation/camera/CCameraView.h"
#include "vegetation/coords/CCoordSys.h"
#include "vegetation/core/CTmpBlock.h"
#include "vegetation/core/Memory.h"
#include "vegetation/render/CForestRI.h"
#include "vegetation/render/DX9.h"

namespace Dendra {

using namespace plat::d3d;

namespace {

// Five four-float attributes make 80 bytes a vertex, the size of SGrassVertex; the END entry
// terminates the table.
const SVertexAttribDesc c_asGrassFormat[] = {{VERTEX_ATTRIB_SEMANTIC_POS, VERTEX_ATTRIB_TYPE_FLOAT, 4},
                                             {VERTEX_ATTRIB_SEMANTIC_DIFFUSE, VERTEX_ATTRIB_TYPE_FLOAT, 4},
                                             {VERTEX_ATTRIB_SEMANTIC_TEXCOORD0, VERTEX_ATTRIB_TYPE_FLOAT, 4},
                                             {VERTEX_ATTRIB_SEMANTIC_TEXCOORD0 + 1, VERTEX_ATTRIB_TYPE_FLOAT, 4},
                                             {VERTEX_ATTRIB_SEMANTIC_TEXCOORD0 + 2, VERTEX_ATTRIB_TYPE_FLOAT, 4},
                                             {VERTEX_ATTRIB_END, 0, 0}};

// Indexed by EConstant, so the order here must follow the enum exactly.
const char* const c_apConstantNames[CGrassRI::NUM_CONSTANTS] = {
    "samGrassBlades",     "g_mGrassUnitBillboard", "g_vGrassInfo", "g_vLightDir",
    "g_vMaterialAmbient", "g_vMaterialDiffuse",    "g_vMyPosition"};

}  // namespace

const SVertexAttribDesc* CGrassRI::VertexFormat() { return c_asGrassFormat; }

// Every buffer, whether held by a cell or waiting in the pool, belongs to this object and is
// deleted here; the cell pointers are cleared so no cell is left pointing at freed memory.
CGrassRI::~CGrassRI() {
    for (auto& entry : m_mCells) {
        TrackedDelete(CellBuffer(entry.second));
        entry.second.m_pRenderResource = nullptr;
    }
    for (CGeometryBufferRI* buffer : m_aPool) TrackedDelete(buffer);
    m_aPool.clear();
}

// A texture that fails to load stops Init at once. The shader loads only while its constants are
// still unfound, so a later Init does not reload it.
bool CGrassRI::Init(const char* textureName, float cellSize) {
    if (!m_cTexture.Load(textureName)) return false;
    if (!m_cFallback.IsValid()) m_cFallback.LoadColor(0xFFFFFFFF);
    bool ok = true;
    if (!m_acConstants[C_UNIT_BILLBOARD].IsFound()) ok = InitShader();
    // The pool and index buffer are built only on the first Init, while there is no pool and no
    // cell; they are sized from the base class's current hint and visible-cell limit.
    if (m_aPool.empty() && m_mCells.begin() == m_mCells.end()) {
        m_pVertexFormat = c_asGrassFormat;
        // FillPool is called before the `&& ok`, so it still runs after an earlier failure.
        ok = FillPool() && ok;
        ok = BuildIndexBuffer(GetHint()) && ok;
    }
    ReturnCellBuffers();
    // The base Init runs even when the steps above failed; its result is combined with theirs.
    return CGrass::Init(textureName, 4, 2, cellSize) && ok;
}

// Makes one buffer for each cell that can be visible at once. A limit below one needs nothing and
// succeeds.
bool CGrassRI::FillPool() {
    const int32_t n = GetMaxVisibleCells();
    if (n < 1) return true;
    if (!m_aPool.reserve(uint32_t(n))) return false;
    bool ok = true;
    for (int32_t i = 0; i < n; ++i) {
        CGeometryBufferRI* buffer = NewVbo();
        if (!buffer) {
            ok = false;
            // A failed buffer makes the result false, but the loop goes on so the pool still gets
            // as many buffers as can be made.
            continue;
        }
        m_aPool.push_back(buffer);
    }
    return ok;
}

// Detaches every cell's buffer into the pool; a buffer the pool cannot take is deleted rather than
// lost.
void CGrassRI::ReturnCellBuffers() {
    for (auto& entry : m_mCells) {
        CGeometryBufferRI* buffer = CellBuffer(entry.second);
        entry.second.m_pRenderResource = nullptr;
        if (buffer && !m_aPool.push_back(buffer)) TrackedDelete(buffer);
    }
}

// Returns null until Init has set the vertex format, and for a negative hint.
CGeometryBufferRI* CGrassRI::NewVbo() {
    if (!m_pVertexFormat) return nullptr;
    const int32_t m = GetHint();
    if (m < 0) return nullptr;
    auto* buffer = TrackedNew<CGeometryBufferRI>(true, false);
    if (!buffer) return nullptr;
    bool ok = buffer->SetFormat(m_pVertexFormat);
    // Four vertices a blade: a hint of 1000 gives 4000 vertices, or 320000 zeroed bytes.
    const uint64_t vertices = uint64_t(m) * 4;
    CTmpBlock block(vertices * sizeof(SGrassVertex), "CGrassRI::NewVbo");
    if (ok && block.As<uint8_t>()) {
        std::memset(block.As<uint8_t>(), 0, size_t(vertices * sizeof(SGrassVertex)));
        ok = buffer->AppendVertices(block.As<uint8_t>(), uint32_t(vertices)) && buffer->EndVertices();
    } else {
        ok = false;
    }
    // On any failure the buffer is deleted, so the caller gets either a filled buffer or null.
    if (!ok) {
        TrackedDelete(buffer);
        return nullptr;
    }
    return buffer;
}

// Only grows the buffer: a non-positive count, or one the buffer already covers at six indices a
// blade, returns false and changes nothing.
bool CGrassRI::BuildIndexBuffer(int32_t blades) {
    if (blades <= 0 || uint64_t(m_cIndexBuffer.NumIndices()) >= uint64_t(blades) * 6) return false;
    const uint64_t count = uint64_t(blades) * 6;
    // The byte size of four-byte indices must still fit in 32 bits.
    if (count > UINT32_MAX / 4) return false;
    CTmpBlock block(count * 4, "CGrassRI::IndexBuffer");
    uint32_t* indices = block.As<uint32_t>();
    if (!indices) return false;
    for (uint32_t i = 0; i < uint32_t(blades); ++i) {
        const uint32_t v = 4 * i;
        uint32_t* at = indices + 6 * i;
        // Blade i uses vertices 4i to 4i+3 as the triangles (v, v+1, v+2) and (v, v+2, v+3); blade
        // 2 gives 8, 9, 10, 8, 10, 11.
        at[0] = v, at[1] = v + 1, at[2] = v + 2, at[3] = v, at[4] = v + 2, at[5] = v + 3;
    }
    // The old indices are cleared, so the buffer is replaced rather than appended to.
    m_cIndexBuffer.ClearIndices();
    m_cIndexBuffer.SetIndexSize(4);
    return m_cIndexBuffer.AppendIndices(indices, uint32_t(count)) && m_cIndexBuffer.EndIndices();
}

bool CGrassRI::InitShader() {
    if (!m_pShaderLoader) {
        CCore::SetError("CGrassRI::InitShader, no shader loader was passed in from CForestRI");
        return false;
    }
    CStrBuf256 path;
    path.Format("%sGrass.hlsl", m_sRenderInfo.m_strShaderPath.c_str());
    bool ok = m_cTechnique.Load(*m_pShaderLoader, path.c_str(), "GrassVertex", "GrassPixel");
    if (!ok) CCore::SetError("CGrassRI::InitShader, technique 'Grass' failed to load");
    // Every constant is looked up even after a failure, and Init comes before `&& ok` so none is
    // skipped.
    for (int c = 0; c < NUM_CONSTANTS; ++c) ok = m_acConstants[c].Init(c_apConstantNames[c], m_cTechnique, SHADER_BOTH) && ok;
    return ok;
}

bool CGrassRI::ChangeTexture(const char* textureName) {
    // The old texture is released first, so after a failed load no texture is valid and Render
    // draws with the fallback; the name is kept either way.
    m_cTexture.ReleaseTexture();
    m_cTexture.Load(textureName);
    m_strTextureName = textureName ? textureName : "";
    return m_cTexture.IsValid();
}

void CGrassRI::Cull(const CCameraView& view, SGrassCullResults& results) {
    CGrass::Cull(view, results);
    for (void* resource : results.m_aReleasedResources) {
        // A cell that never had a buffer gives nothing back: a null in the pool would be
        // handed to the next new cell as if it were a buffer.
        auto* buffer = static_cast<CGeometryBufferRI*>(resource);
        if (buffer && !m_aPool.push_back(buffer)) TrackedDelete(buffer);
    }
    for (CGrassCell* cell : results.m_aNewCells) {
        // A cell that already has a buffer keeps it; otherwise it takes the last pooled buffer, or
        // a new one.
        if (cell->m_pRenderResource) continue;
        CGeometryBufferRI* buffer = nullptr;
        if (!m_aPool.empty()) {
            buffer = m_aPool[m_aPool.size() - 1];
            m_aPool.resize(m_aPool.size() - 1);
        } else {
            buffer = NewVbo();
        }
        // NewVbo can give null, leaving the cell without a buffer; Render skips such cells.
        cell->m_pRenderResource = buffer;
    }

    const CCoordSys& sys = CCoordSys::Current();
    // A one-unit quad standing on the ground in standard coordinates: y from -0.5 to 0.5, height
    // from 0 to 1.
    static const float c_aafCorners[4][3] = {{0.0f, 0.5f, 1.0f}, {0.0f, -0.5f, 1.0f}, {0.0f, -0.5f, 0.0f},
                                             {0.0f, 0.5f, 0.0f}};
    CVec3 corners[4];
    for (int j = 0; j < 4; ++j) {
        corners[j] = CVec3(c_aafCorners[j]);
        if (!CCoordSys::IsDefaultCoordSys()) corners[j] = sys.FromStandard(corners[j]);
    }
    float pitch = view.m_fCameraPitch;
    // Pitch is negated for a right-handed system with y up.
    if (!sys.IsLeftHanded() && sys.IsYAxisUp()) pitch = -pitch;
    float r[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The blades tilt by a fifth of the camera pitch, then turn with the azimuth.
    sys.RotateOutAxis(r, 0.2f * pitch);
    sys.RotateUpAxis(r, -view.m_fCameraAzimuth);
    // Entry (row, j) is component `row` of corner j after rotation, so each column of the matrix
    // holds one rotated corner.
    for (int row = 0; row < 4; ++row)
        for (int j = 0; j < 4; ++j)
            m_afUnitBillboard[row * 4 + j] =
                r[row * 4 + 0] * corners[j].x + r[row * 4 + 1] * corners[j].y + r[row * 4 + 2] * corners[j].z;
}

bool CGrassRI::Render(SForestRenderStats& stats, const SGrassCullResults& results, const float* lightDir,
                      const float* position, const StMaterialInfo& light) {
    // With no visible cells, nothing is bound and no statistic changes.
    if (results.m_aVisibleCells.empty()) return true;
    Device* device = DX9::Device();
    int32_t* counts = stats.m_aanCounts[SForestRenderStats::GRASS];
    bool ok = device && m_cTechnique.IsLoaded();
    if (ok) {
        // Culling is turned off so both faces of a blade are drawn.
        device->SetRenderState(RS_CULLMODE, CULL_NONE);
        ok = m_cTechnique.Bind();
        ok = m_acConstants[C_LIGHT_DIR].Set3f(-lightDir[0], -lightDir[1], -lightDir[2]) && ok;
        // The white fallback is used when texturing is off or the blade texture is not valid.
        const CTextureRI& texture = m_bTextured && m_cTexture.IsValid() ? m_cTexture : m_cFallback;
        ok = m_acConstants[C_SAMPLER].SetTexture(texture) && ok;
        ok = m_acConstants[C_UNIT_BILLBOARD].SetMatrix(m_afUnitBillboard) && ok;
        // Start 50 and end 100 pass (50, 50, z, w): the start distance and the length of the span
        // after it.
        ok = m_acConstants[C_GRASS_INFO].Set4f(m_fStartDistance, m_fEndDistance - m_fStartDistance,
                                               m_sRenderInfo.m_fGrassInfoZ, m_sRenderInfo.m_fGrassInfoW) && ok;
        const StMaterialInfo& g = m_sRenderInfo.m_sLightMaterial;
        float v[4];
        // Ambient is the grass material times the light, per component; diffuse is also scaled by
        // the material's light scalar.
        for (int i = 0; i < 4; ++i) v[i] = g.m_afAmbient[i] * light.m_afAmbient[i];
        ok = m_acConstants[C_AMBIENT].Set4fv(v) && ok;
        for (int i = 0; i < 4; ++i) v[i] = g.m_afDiffuse[i] * light.m_afDiffuse[i] * g.m_fLightScalar;
        ok = m_acConstants[C_DIFFUSE].Set4fv(v) && ok;
        ok = m_acConstants[C_MY_POSITION].Set3fv(position) && ok;
    }
    if (!ok) {
        CCore::SetError("CGrassRI::Render, BeginRender() failed");
        return false;
    }
    // counts[1] counts render attempts that got past setup; counts[0] counts only those that
    // finish without error.
    ++counts[1];
    // Every buffer NewVbo makes shares one format, so binding it from the first cell that has a
    // buffer serves all cells.
    for (CGrassCell* cell : results.m_aVisibleCells)
        if (CGeometryBufferRI* buffer = CellBuffer(*cell)) {
            ok = buffer->BindVertexFormat();
            break;
        }
    ok = m_cIndexBuffer.BindIndexBuffer() && ok;
    for (CGrassCell* cell : results.m_aVisibleCells) {
        CGeometryBufferRI* buffer = CellBuffer(*cell);
        if (!buffer) continue;
        if (!buffer->BindVertexBuffer()) {
            CCore::SetError("CGrassRI::Render, BindVertexBuffer() failed");
            ok = false;
            continue;
        }
        // A negative blade count is drawn as none.
        int32_t g = std::max(cell->m_nNumBlades, 0);
        // A cell with more blades than the index buffer covers makes it grow on the spot; the
        // error is still recorded so the hint can be raised.
        if (uint64_t(m_cIndexBuffer.NumIndices()) < uint64_t(g) * 6) {
            CCore::SetError("CGrassRI::Render(), exceeded preset limit of %d grass blades per cell, now %d; use "
                            "CGrass::SetHint() to adjust",
                            int32_t(m_cIndexBuffer.NumIndices() / 6), g);
            CGeometryBufferRI::UnBindIndexBuffer();
            BuildIndexBuffer(g);
            ok = m_cIndexBuffer.BindIndexBuffer() && ok;
        }
        // The cell's buffer holds the blade limit: more blades than that cannot be drawn.
        g = std::min(g, int32_t(buffer->VertexSize() ? buffer->VertexBufferSize() / buffer->VertexSize() / 4 : 0));
        // A cell clamped to 1000 blades draws 6000 indices over 4000 vertices from the start of
        // its buffer.
        if (g > 0)
            ok = CGeometryBufferDirectX9::RenderIndexed(PRIMITIVE_TRIANGLES, uint32_t(g) * 6, 0, 0, uint32_t(g) * 4) &&
                 ok;
        // Counters 2 and 3 go up for each bound cell, even one with no blades; counter 4 gains two
        // triangles a blade.
        ++counts[2];
        ++counts[3];
        counts[4] += 2 * g;
        CGeometryBufferRI::UnBindVertexBuffer();
    }
    // The shaders and index buffer are unbound so later drawing does not inherit the grass state.
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    CGeometryBufferRI::UnBindIndexBuffer();
    if (ok) ++counts[0];
    return ok;
}

}  // namespace Dendra
