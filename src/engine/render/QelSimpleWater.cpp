/*
 * Draws fixed-function water over a list of flat rectangles. SetRegions flattens each box to the
 * water height, and RestoreDeviceObjects loads the tile texture through the shader manager. Render
 * skips water that is disabled, has no regions, or lies too far from the camera. Otherwise it sets
 * alpha-blended, two-stage texturing with a time-driven texture scroll, draws each region as a
 * two-triangle strip, and undoes most of the states it set. SetQuality also writes a process-wide
 * level index that other code reads through GetWaterLevelIndex.
 */
#include "engine/render/QelSimpleWater.h"

#include <atomic>
#include <cmath>

#include "engine/camera/QelCamera.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/render/QelShaderTxtr.h"
#include "platform/render/Device.h"
#include "platform/time/Clock.h"

using namespace plat::d3d;
namespace dx = plat::d3dx;

namespace {

// Written only when SetQuality accepts a level, and held as level - 1; relaxed ordering, since it
// is a lone value with no other data published with it.
std::atomic<int32_t> g_waterLevelIndex{0};

// Position, normal and two texture-coordinate pairs (format 0x212).
struct WaterVertex {
    // Ten floats in the order the FVF expects; the static_assert keeps the stride passed to
    // DrawPrimitiveUP at 40 bytes.
    float x, y, z, nx, ny, nz, u1, v1, u2, v2;
};
static_assert(sizeof(WaterVertex) == 40);

// Ticks wrap every 100000, and the scale maps that span onto 0 to 1, so the texture scrolls one
// full repeat per period.
constexpr uint32_t kTickPeriod = 100000;
constexpr float kScrollScale = 0.00001f;

}  // namespace

// Quality starts at 3 before any SetQuality call.
QelSimpleWater::QelSimpleWater() : QelShaderEffect(u"SimpleWater") { quality_ = 3; }

QelSimpleWater::~QelSimpleWater() = default;

int32_t QelSimpleWater::GetWaterLevelIndex() { return g_waterLevelIndex.load(std::memory_order_relaxed); }

bool QelSimpleWater::RestoreDeviceObjects() {
    if (QelShaderMgr* shaders = QelShaderMgr::GetInstance()) m_Tile = shaders->LoadTxtr(m_strTileTexture);
    // The tile size still at its initial -1 turns the water on; Render overwrites the tile size
    // from each region.
    if (m_fTileSize == -1.0f) m_bWaterEnabled = 1;
    return true;
}

void QelSimpleWater::ReleaseDeviceObjects() { m_Tile.Reset(); }

void QelSimpleWater::SetRegions(const std::vector<QelWaterBox>& regions, float height) {
    m_fHeight = height;
    m_Regions = regions;
    // A new box holds the origin; an emptied one takes the first region as it is.
    QelAABB bounds;
    // The bounds start empty and grow by each rewritten region, so the cull test in Render
    // measures the flattened boxes.
    bounds.SetEmpty();
    for (QelWaterBox& region : m_Regions) {
        const dx::Vector3 lo = region.box.GetMin(), hi = region.box.GetMax();
        region.box.SetMin({lo.x, height, lo.z});
        region.box.SetMax({hi.x, height + kRegionDepth, hi.z});
        bounds.Merge(region.box);
    }
    // With no regions the bound box stays empty, but Render returns early on empty regions anyway.
    m_BoundBox = bounds;
}

void QelSimpleWater::SetColors(const float colour1[4], const float colour2[4], const float colour3[4]) {
    // Each colour's four components are copied into its own row of m_Colours.
    for (int i = 0; i < 4; ++i) {
        m_Colours[0][i] = colour1[i];
        m_Colours[1][i] = colour2[i];
        m_Colours[2][i] = colour3[i];
    }
}

int32_t QelSimpleWater::SetQuality(int32_t level) {
    const QelRender* render = QelRender::GetInstance();
    // Levels 1 to 3 are kept only with pixel shader 2 support. Example: level 2 stores quality 2
    // and index 1, while level 5 or no support gives 1 and leaves the index as it was.
    if (render && render->HasPixelShader2() && level >= 1 && level <= 3) {
        quality_ = level;
        g_waterLevelIndex.store(level - 1, std::memory_order_relaxed);
    } else {
        quality_ = 1;
    }
    return quality_;
}

// The pass value is taken as the camera pointer.
void QelSimpleWater::Apply(uintptr_t pass) { Render(reinterpret_cast<QelCamera*>(pass)); }

void QelSimpleWater::Render(QelCamera* camera) {
    Device* device = QelRender::GetD3DDevice();
    if (!camera || !device || !m_bWaterEnabled || m_Regions.empty()) return;
    const dx::Vector3 eye = camera->GetPosition();
    const dx::Vector3& lo = m_BoundBox.GetMin();
    const dx::Vector3& hi = m_BoundBox.GetMax();
    const float cx = (lo.x + hi.x) * 0.5f - eye.x, cy = (lo.y + hi.y) * 0.5f - eye.y, cz = (lo.z + hi.z) * 0.5f - eye.z;
    const float ex = hi.x - lo.x, ey = hi.y - lo.y, ez = hi.z - lo.z;
    // Water is culled when the distance to the bound box's centre, less half its diagonal, exceeds
    // the cull distance. Example: a centre 2000 away with a 600 diagonal gives 1700, over 1500, so
    // nothing is drawn.
    if (std::sqrt(cx * cx + cy * cy + cz * cz) - std::sqrt(ex * ex + ey * ey + ez * ez) * 0.5f > m_fCullDistance)
        return;

    BaseTexture* tile = m_Tile ? m_Tile->GetTexture() : nullptr;
    device->SetRenderState(RS_ALPHATESTENABLE, 0);
    device->SetRenderState(RS_ALPHABLENDENABLE, 1);
    device->SetRenderState(RS_LIGHTING, 0);
    device->SetRenderState(RS_CULLMODE, CULL_NONE);
    device->SetRenderState(RS_FOGENABLE, 1);
    device->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    device->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    // The alpha stage selects this factor, so the whole surface has a constant alpha; the default
    // 150 gives about 0.59 opacity.
    device->SetRenderState(RS_TEXTUREFACTOR, uint32_t(m_nAlpha) << 24);
    for (uint32_t sampler : {0u, 1u}) {
        device->SetSamplerState(sampler, SAMP_ADDRESSU, TADDRESS_WRAP);
        device->SetSamplerState(sampler, SAMP_ADDRESSV, TADDRESS_WRAP);
    }
    // Stage 0 takes alpha only from the factor and modulates colour with the tile; stage 1
    // modulates the tile again over that result.
    device->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    device->SetTextureStageState(0, TSS_ALPHAARG1, TA_TFACTOR);
    device->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    device->SetTextureStageState(0, TSS_COLORARG1, TA_CURRENT);
    device->SetTextureStageState(0, TSS_COLORARG2, TA_TEXTURE);
    device->SetTextureStageState(1, TSS_ALPHAOP, TOP_DISABLE);
    device->SetTextureStageState(1, TSS_COLOROP, TOP_MODULATE);
    device->SetTextureStageState(1, TSS_COLORARG1, TA_TEXTURE);
    device->SetTextureStageState(1, TSS_COLORARG2, TA_CURRENT);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetFVF(FVF_XYZ | FVF_NORMAL | FVF_TEX2);
    device->SetTexture(0, tile);
    device->SetTexture(1, tile);

    // Example: 1234567 ticks gives 34567 * 0.00001 = 0.34567.
    const float t = float(plat::GetTickCount() % kTickPeriod) * kScrollScale;
    dx::Matrix scroll;
    dx::MatrixIdentity(&scroll);
    // For two-component coordinates the third row acts as a translation, so u and v both shift by
    // t.
    scroll.m[2][0] = t;
    scroll.m[2][1] = t;
    device->SetTransform(TS_TEXTURE0, &scroll);
    device->SetTransform(TS_TEXTURE0 + 1, &scroll);
    dx::Matrix view;
    camera->GetViewMatrix(&view);
    device->SetTransform(TS_VIEW, &view);
    device->SetTransform(TS_PROJECTION, &camera->GetProjMatrix());
    device->SetTextureStageState(0, TSS_TEXTURETRANSFORMFLAGS, TTFF_COUNT2);
    device->SetTextureStageState(1, TSS_TEXTURETRANSFORMFLAGS, TTFF_COUNT2);

    dx::Matrix identity;
    dx::MatrixIdentity(&identity);
    for (const QelWaterBox& region : m_Regions) {
        // The region's height field serves as its tile size; a zero falls back to 1 so the
        // division below stays finite.
        m_fTileSize = region.height;
        const float tileSize = m_fTileSize != 0.0f ? m_fTileSize : 1.0f;
        const dx::Vector3& a = region.box.GetMin();
        const dx::Vector3& b = region.box.GetMax();
        auto vertex = [&](float x, float z) {
            // Example: x from 100 to 300 with tile size 50 gives u from 0 to 4, so wrap addressing
            // repeats the tile four times. The second pair runs mirrored, so under the same shift
            // the two layers drift opposite ways.
            const float u = (x - a.x) / tileSize, v = (z - a.z) / tileSize;
            return WaterVertex{x, a.y, z, 0.0f, 1.0f, 0.0f, u, v, 1.0f - u, 1.0f - v};
        };
        // Corner order for a strip of two triangles covering the rectangle; culling is off, so
        // winding does not matter. Every vertex sits at the box's lower y, which is the water
        // height.
        const WaterVertex strip[4] = {vertex(a.x, a.z), vertex(a.x, b.z), vertex(b.x, a.z), vertex(b.x, b.z)};
        // Vertices are already in world space, hence the identity world transform.
        device->SetTransform(TS_WORLD, &identity);
        device->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, strip, sizeof(WaterVertex));
    }

    // Culling, blending, texture transforms and both texture bindings go back to their defaults;
    // the texture factor and sampler addressing are left as set.
    device->SetRenderState(RS_CULLMODE, CULL_CCW);
    device->SetRenderState(RS_ALPHABLENDENABLE, 0);
    device->SetTextureStageState(0, TSS_TEXTURETRANSFORMFLAGS, TTFF_DISABLE);
    device->SetTextureStageState(1, TSS_TEXTURETRANSFORMFLAGS, TTFF_DISABLE);
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
    device->SetRenderState(RS_LIGHTING, 0);
    device->SetRenderState(RS_FOGENABLE, 0);
}
