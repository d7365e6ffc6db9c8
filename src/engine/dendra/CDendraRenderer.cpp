/*
 * Drives the tree and grass renderer within the engine's frame. The constructor fixes the
 * library's coordinate system, the default light, fog and forest settings. LoadShader brings up
 * the graphics; AddTree and AddTreeFromPatch load each tree file once into m_mTrees and add an
 * instance, and BuildForest lays out cells and billboard buffers. Each frame, UpdateFrame with a
 * camera advances time, camera and wind, the argument-less UpdateFrame culls and refills new grass
 * cells from the terrain, and Render draws one pass. Work that reaches trees from other threads
 * takes the render device lock, and ClearForest and Destroy undo it all.
 */
#include "engine/dendra/CDendraRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "engine/camera/QelCamera.h"
#include "engine/core/QelDebugTrace.h"
#include "engine/light/QelLightMgr.h"
#include "engine/render/QelRender.h"
#include "engine/terrain/QelGroundReader.h"
#include "engine/terrain/QelPatch.h"
#include "engine/terrain/QelPatchObjInfo.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "platform/render/Device.h"
#include "platform/time/Clock.h"
#include "vegetation/coords/CCoordSys.h"
#include "vegetation/core/StBlockPool.h"
#include "vegetation/forest/CForestInstance.h"

namespace Dendra {

using namespace plat::d3d;

// Set by CheckAlphaToCoverageSupport and read by AlphaToCoverageOff to put the device state back
// after a draw.
uint8_t g_bAlphaToCoverage = 0;
uint8_t g_bAlphaToCoveragePointSize = 0;
// Render sets 3 when a tree draw reported failure; nothing in this file sets it back.
int32_t g_nRenderErrorCode = 0;

namespace {

// The render-state values that switch alpha to coverage on and off; SetTreePassStates and
// AlphaToCoverageOff choose among them by the support flags.
constexpr uint32_t kA2M0 = 0x304D3241;
constexpr uint32_t kA2M1 = 0x314D3241;
constexpr uint32_t kATOC = 0x434F5441;
constexpr char kSite[] = "engine/dendra/CDendraRenderer.cpp";

Device* TheDevice() {
    QelRender* render = QelRender::GetInstance();
    // Null when no render device is published or it holds no device.
    return render ? render->GetDevice() : nullptr;
}

void AlphaToCoverageOff(Device* device) {
    // Does nothing unless support was found; the point-size form writes kA2M0, the other zeroes
    // the adaptive-tessellation state.
    if (!g_bAlphaToCoverage) return;
    if (g_bAlphaToCoveragePointSize)
        device->SetRenderState(RS_POINTSIZE, kA2M0);
    else
        device->SetRenderState(RS_ADAPTIVETESS_Y, 0);
}

// "folder" + "file", refused rather than cut when it does not fit.
bool JoinName(const char* folder, const char* file, CStrBuf256& out) {
    const size_t a = std::strlen(folder), b = std::strlen(file);
    // Folder and file together may take at most 255 characters: 200 plus 56 is refused, 200 plus
    // 55 is joined.
    if (a + b > 255) return false;
    out.Format("%s%s", folder, file);
    return true;
}

}  // namespace

CDendraRenderer::CDendraRenderer() {
    // The coordinate system is set before the light direction is converted, so that conversion
    // happens in the left-handed Y-up system.
    CCoordSys::SetCoordSys(CCoordSys::LEFT_HANDED_Y_UP);
    CCore::SetTextureConvention(true);
    m_strShaderFolder = "vdisk root\\TreeShader\\";
    // The standard direction points down and forward at 45 degrees.
    const CVec3 light = CCoordSys::Current().FromStandard(CVec3(0.0f, -0.707f, -0.707f));
    m_afLightDir[0] = light.x;
    m_afLightDir[1] = light.y;
    m_afLightDir[2] = light.z;
    ForestRenderInfo info;
    info.m_fFogStart = 1000.0f;
    info.m_fFogEnd = 2000.0f;
    // Fog channels run 0..1: 209/255 is about 0.82, 235/255 about 0.92, with full blue.
    info.m_afFogColor[0] = 209.0f / 255.0f;
    info.m_afFogColor[1] = 235.0f / 255.0f;
    info.m_afFogColor[2] = 1.0f;
    info.m_bSpecularLighting = false;
    info.m_bTransmissionLighting = true;
    info.m_bAmbientContrast = true;
    info.m_bDetailTexture = false;
    info.m_bDetailNormalMapping = false;
    info.m_nMaxAnisotropy = 0;
    info.m_bHorzBillboardsActive = true;
    info.m_bZPrePass = false;
    info.m_nMaxBillboardImages = 50;
    info.m_nNumShadowMaps = 0;
    info.m_nShadowMapResolution = 0;
    info.m_bSmoothShadows = false;
    info.m_bWindEnabled = true;
    info.m_bFrondRippling = false;
    info.m_sLightMaterial = m_sLightMaterial;
    SetRenderInfo(info);
    m_bDirectionalWind = info.m_bWindEnabled;
    m_nTransparencyMode = 1;
    // Layers are numbered from 1, the same numbering InitGrass gives them.
    for (int i = 0; i < kGrassLayers; ++i) m_asGrassLayers[i].m_nLayer = i + 1;
    m_nFrequency = plat::QueryPerformanceFrequency();
    // A zero or negative frequency becomes 1, so the divisions by it in BuildForest and both
    // UpdateFrame overloads never divide by zero.
    if (m_nFrequency <= 0) m_nFrequency = 1;
}

CDendraRenderer::~CDendraRenderer() { Destroy(); }

void CDendraRenderer::CheckAlphaToCoverageSupport() {
    Device* device = TheDevice();
    if (!device) return;
    Direct3D* d3d = nullptr;
    // Adapter 0's HAL caps are read; on any failure, or below the required pixel shader version,
    // both flags keep their values.
    if (Failed(device->GetDirect3D(&d3d)) || !d3d) return;
    Caps caps{};
    if (Failed(d3d->GetDeviceCaps(0, DEVTYPE_HAL, &caps)) || caps.PixelShaderVersion < 0xFFFE0300u) {
        d3d->Release();
        return;
    }
    // When the format check passes, only the main flag is set; otherwise the point-size form is
    // chosen as well. The Direct3D object is released on every path once obtained.
    if (Succeeded(d3d->CheckDeviceFormat(0, DEVTYPE_HAL, FMT_X8R8G8B8, 0, RTYPE_SURFACE, kATOC))) {
        g_bAlphaToCoverage = 1;
    } else {
        g_bAlphaToCoverage = 1;
        g_bAlphaToCoveragePointSize = 1;
    }
    d3d->Release();
}

MoString CDendraRenderer::TreeSetName(const MoString& dataArchive) {
    MoString name = dataArchive;
    // The characters of ".mvd" are trimmed from the archive name through TrimChars.
    TrimChars(name, u".mvd", false);
    return name;
}

bool CDendraRenderer::LoadShader(bool reload) {
    ForestRenderInfo info = GetRenderInfo();
    // The shader path is written on every call, even when the shaders stay loaded.
    info.m_strShaderPath = m_strShaderFolder;
    SetRenderInfo(info);
    m_bDirectionalWind = info.m_bWindEnabled;
    // InitGraphics runs only on the first load or a reload, and the light direction is sent again
    // after it.
    if (!m_bShaderLoaded || reload) {
        if (!InitGraphics()) {
            QelLogPrintf(u"[%s] %s", MoString(u"Dendra::CDendraRenderer::LoadShader"),
                         MoString(u"The Dendra Render Interface failed to initialize; check the console for an error "
                                  u"report"));
            // A failure clears all four ready flags; success sets three and marks the forest ready
            // only when it already holds base trees.
            m_bShaderLoaded = 0;
            m_bForestReady = 0;
            m_bRenderInterfaceReady = 0;
            m_bShadersReady = 0;
            return false;
        }
        SetLightDirection(m_afLightDir[0], m_afLightDir[1], m_afLightDir[2]);
    }
    m_bShaderLoaded = 1;
    m_bRenderInterfaceReady = 1;
    m_bShadersReady = 1;
    m_bForestReady = GetBaseTrees().empty() ? 0 : 1;
    return true;
}

bool CDendraRenderer::AddTree(QelPatchObjInfo* object) {
    // Without a tree folder (no zone forest) there is nothing to load: no lock is taken.
    if (!object || m_strTextureFolder.Length() == 0) return AddTreeLocked(object, false);
    QelRender* render = QelRender::GetInstance();
    if (!render) return AddTreeLocked(object, false);
    QelAutoLock lock(render->GetDeviceLock(), kSite, __LINE__);
    return AddTreeLocked(object, false);
}

bool CDendraRenderer::AddTreeFromPatch(QelPatchObjInfo* object) {
    // Without a tree folder (no zone forest) there is nothing to load: no lock is taken.
    if (!object || m_strTextureFolder.Length() == 0) return AddTreeLocked(object, true);
    QelRender* render = QelRender::GetInstance();
    if (!render) return AddTreeLocked(object, true);
    QelAutoLock lock(render->GetDeviceLock(), kSite, __LINE__);
    return AddTreeLocked(object, true);
}

bool CDendraRenderer::AddTreeLocked(QelPatchObjInfo* object, bool fromPatch) {
    if (!object) return false;
    // Outside a patch load the forest reads not ready for the whole add, so SetInstanceVisible
    // drops requests meanwhile.
    if (!fromPatch) m_bForestReady = 0;
    // Every way out sets the forest ready again: one tree that cannot load must not leave
    // the others undrawn.
    auto done = [&](bool result) {
        if (!fromPatch) m_bForestReady = 1;
        return result;
    };
    CStrBuf256 file;
    const std::string narrow = WideToAnsiTls(object->file.c_str());
    // The joined narrow path is m_mTrees's key, so every object naming the same file shares one
    // loaded tree; an empty folder fails without a log entry.
    if (m_strTextureFolder.Length() == 0 || !JoinName(m_strTextureFolder.c_str(), narrow.c_str(), file)) {
        if (m_strTextureFolder.Length() != 0)
            QelLogPrintf(u"[Dendra::CDendraRenderer::AddTree] tree name too long: %s", object->file);
        return done(false);
    }
    CTreeRI* tree = nullptr;
    auto found = m_mTrees.find(file.c_str());
    if (found != m_mTrees.end()) {
        tree = found->second;
    } else {
        tree = static_cast<CTreeRI*>(CreateTree());
        if (!tree) return done(false);
        if (!tree->LoadTree(file.c_str())) {
            TrackedDelete(static_cast<CTree*>(tree));
            return done(false);
        }
        bool ok = InitTreeGraphics(tree);
        // Patch trees take the range last given to SetLodRange; other trees keep the profile the
        // tree file carries.
        if (fromPatch) {
            CCore::SLodProfile p = tree->GetLodProfile();
            p.m_fNear = m_afLod[0];
            p.m_fFar = m_afLod[1];
            p.m_fBillboardStart = m_afLod[2];
            p.m_fBillboardEnd = m_afLod[3];
            tree->SetLodRange(p);
        } else {
            tree->SetLodRange(tree->GetLodProfile());
        }
        // Registration is tried only when the graphics initialised.
        ok = ok && RegisterTree(tree);
        if (!ok) {
            // A tree without graphics is never drawn: keep neither it nor its registration,
            // so the next object of the same file tries afresh instead of piling up trees.
            if (IsTreeRegistered(tree)) UnregisterTree(tree);
            TrackedDelete(static_cast<CTree*>(tree));
            return done(false);
        }
        // Only a tree that loaded, initialised and registered enters the cache.
        m_mTrees.emplace(file.c_str(), tree);
    }
    CForestInstance inst;
    inst.m_afPos[0] = object->position[0];
    inst.m_afPos[1] = object->position[1];
    inst.m_afPos[2] = object->position[2];
    inst.SetRotation(object->yaw);
    inst.m_fScale = object->scale;
    inst.m_strName = WideToAnsiTls(object->name.c_str());
    const bool added = AddInstances(tree, &inst, 1);
    if (added) {
        // The handle is the tree's address, which CopyTreeCollision matches; it is set only when
        // the instance was added.
        object->handle = reinterpret_cast<uintptr_t>(static_cast<CTree*>(tree));
        // Marks the forest dirty so the next argument-less UpdateFrame recomputes cell extents.
        if (!fromPatch) m_bForestDirty = 1;
    }
    return done(added);
}

bool CDendraRenderer::CopyTreeCollision(uintptr_t handle, std::vector<CCore::SCollisionObject>* out) {
    // Cleared first, so a false answer leaves the output empty.
    out->clear();
    if (handle == 0) return false;
    QelRender* render = QelRender::GetInstance();
    std::unique_ptr<QelAutoLock> lock;
    // The lock is held through the copy, so ClearForest, which takes the same lock, cannot remove
    // the tree mid-copy.
    if (render) lock = std::make_unique<QelAutoLock>(render->GetDeviceLock(), kSite, __LINE__);
    for (const auto& [name, tree] : m_mTrees) {
        // A linear search over the cache, matching addresses; a negative count from the library
        // copies nothing.
        if (reinterpret_cast<uintptr_t>(static_cast<CTree*>(tree)) != handle) continue;
        const CCore::SCollisionObject* shapes = tree->GetCollisionObjects();
        const int32_t count = shapes ? tree->GetNumCollisionObjects() : 0;
        out->assign(shapes, shapes + std::max(count, 0));
        return true;
    }
    return false;
}

void CDendraRenderer::BuildForest() {
    if (!m_bShaderLoaded) return;
    // With no trees, the forest counts as ready only when grass initialised.
    if (GetBaseTrees().empty()) {
        m_bForestReady = m_bGrassInit;
        return;
    }
    const int64_t start = plat::QueryPerformanceCounter();
    SetHint(HINT_MAX_NUM_VISIBLE_CELLS, 40);
    UpdateCellExtents();
    ClearCellDirtyFlags();
    SForestStats stats;
    GetPopulationStats(stats);
    // At least 1, so the billboard index buffers are sized even when no cell holds an instance.
    const int32_t largest = std::max(stats.m_nMaxInstancesPerCell, 1);
    m_sResults.InitBillboardIndexBuffers(&GetBaseTrees(), int32_t(GetBaseTrees().size()), 40, largest, false);
    InitCellSlots();
    m_bForestDirty = 0;
    m_bForestReady = 1;
    const int64_t end = plat::QueryPerformanceCounter();
    // Microseconds are ticks times a million over ticks per second: 35000 ticks at 10 MHz give
    // 3500.
    QelLogPrintf(u"[Dendra::CDendraRenderer::BuildForest] %d trees in %d us", int32_t(GetBaseTrees().size()),
                 int32_t((end - start) * 1000000 / m_nFrequency));
}

void CDendraRenderer::SetGrassTexture(const char* name) {
    // A null or empty name, or the bare ".dds", is ignored and the previous texture kept.
    if (!name || !*name || std::strcmp(name, ".dds") == 0) return;
    m_strGrassTexture = name;
    // Once grass is up only the texture is swapped; before that, the whole grass set-up runs with
    // the new name.
    if (m_bGrassInit) {
        CStrBuf256 path;
        m_bGrassEnabled = JoinName(m_strTextureFolder.c_str(), name, path) && m_cGrass.ChangeTexture(path.c_str());
    } else {
        m_bGrassEnabled = InitGrass() ? 1 : 0;
    }
}

bool CDendraRenderer::InitGrass() {
    QelRender* render = QelRender::GetInstance();
    std::unique_ptr<QelAutoLock> lock;
    // The device lock, when a render device exists, is held for the whole set-up.
    if (render) lock = std::make_unique<QelAutoLock>(render->GetDeviceLock(), kSite, __LINE__);
    for (int i = 0; i < kGrassLayers; ++i) m_asGrassLayers[i] = SGrassLayer{i + 1};
    GrassRenderInfo info;
    info.m_strShaderPath = m_strShaderFolder;
    info.m_fGrassInfoZ = m_afGrassShading[0];
    info.m_fGrassInfoW = m_afGrassShading[1];
    info.m_sLightMaterial = GetRenderInfo().m_sLightMaterial;
    m_sGrassRenderInfo = info;
    m_cGrass.m_fStartDistance = 100.0f;
    m_cGrass.m_fEndDistance = 500.0f;
    SetGrassRange(100.0f, 500.0f);
    m_cGrass.SetHint(CGrass::HINT_MAX_NUM_VISIBLE_CELLS, 20);
    m_cGrass.SetHint(CGrass::HINT_MAX_GRASS_BLADES_PER_CELL, kMaxGrassBlades);
    m_sGrassResults.Reserve();
    m_cGrass.SetShaderLoader(&ShaderLoader());
    m_cGrass.SetRenderInfo(m_sGrassRenderInfo);
    CStrBuf256 path;
    bool ok = JoinName(m_strTextureFolder.c_str(), m_strGrassTexture.c_str(), path) &&
              m_cGrass.Init(path.c_str(), 320.0f);
    if (ok) {
        m_cGrass.SetRenderInfo(m_sGrassRenderInfo);
        // The blade store is prefilled for four vertices per blade, up to the blade cap.
        FillGrassBlades(kMaxGrassBlades * 4, m_aBladeStore);
    }
    // Records this outcome only; SetGrassTexture stores the same result as m_bGrassEnabled.
    m_bGrassInit = ok ? 1 : 0;
    if (!ok)
        QelLogPrintf(u"%d : [%s] Failed Grass initialize", 679, MoString(u"Dendra::CDendraRenderer::InitGrass"));
    return ok;
}

// ---- Per frame ----------------------------------------------------------------------------

void CDendraRenderer::SetLightDir(const float* d) {
    bool same = true;
    // An exact float comparison: an unchanged direction makes no library call and leaves the
    // constants-changed flag alone.
    for (int i = 0; i < 3; ++i) same = same && d[i] == m_afLightDir[i];
    if (same) return;
    std::memcpy(m_afLightDir, d, sizeof m_afLightDir);
    SetLightDirection(d[0], d[1], d[2]);
    m_bConstantsChanged = 1;
}

void CDendraRenderer::ApplySunLighting(const StMaterialInfo& material) {
    ForestRenderInfo info = GetRenderInfo();
    info.m_sLightMaterial = material;
    if (QelRender* render = QelRender::GetInstance()) {
        info.m_fFogStart = render->GetFogStart();
        info.m_fFogEnd = render->GetFogEnd();
        const uint32_t c = render->GetFogColor();
        // Each 0..255 channel times about 1/255 lands in 0..1: 0xFF gives 1.0 and 0x80 about 0.5.
        info.m_afFogColor[0] = float((c >> 16) & 0xFF) * 0.003921569f;
        info.m_afFogColor[1] = float((c >> 8) & 0xFF) * 0.003921569f;
        info.m_afFogColor[2] = float(c & 0xFF) * 0.003921569f;
    }
    SetRenderInfo(info);
    m_bDirectionalWind = info.m_bWindEnabled;
    GrassRenderInfo grass;
    grass.m_strShaderPath = info.m_strShaderPath;
    grass.m_fGrassInfoZ = m_afGrassShading[0];
    grass.m_fGrassInfoW = m_afGrassShading[1];
    grass.m_sLightMaterial = info.m_sLightMaterial;
    m_sGrassRenderInfo = grass;
    m_cGrass.SetRenderInfo(grass);
}

void CDendraRenderer::UpdateGrassShading() {
    // Compares the Z component only; the grass info is rebuilt and sent when it differs.
    if (m_sGrassRenderInfo.m_fGrassInfoZ == m_afGrassShading[0]) return;
    GrassRenderInfo info = m_sGrassRenderInfo;
    info.m_fGrassInfoZ = m_afGrassShading[0];
    info.m_fGrassInfoW = m_afGrassShading[1];
    m_sGrassRenderInfo = info;
    m_cGrass.SetRenderInfo(info);
}

void CDendraRenderer::UpdateFrame(QelCamera* camera) {
    if (QelLightMgr* lights = QelLightMgr::GetInstance()) {
        const float v = lights->m_fDayNightValue;
        // Only day-night values in (0.2, 1] change the shading, 0.6 giving 0.4; outside that range
        // the last shading stays.
        if (v > 0.2f && v <= 1.0f) {
            m_afGrassShading[0] = 1.0f - v;
            UpdateGrassShading();
        }
    }
    const int64_t now = plat::QueryPerformanceCounter();
    // Seconds since m_nStartCount; the delta is the time since the previous call.
    m_fTime = float(double(now - m_nStartCount) / double(m_nFrequency));
    m_fFrameDelta = m_fTime - m_fPreviousTime;
    m_fPreviousTime = m_fTime;
    UploadCamera(camera);
    m_fWindTime = m_fTime;
    AdvanceWind();
    m_cOwnWind.Advance(true, m_fTime);
    ResetStats();
}

void CDendraRenderer::UploadCamera(QelCamera* camera) {
    if (!camera) return;
    // The far distance is read before the projection is rebuilt and handed to the view below.
    const float far = camera->GetFar();
    if (camera->IsPerspective())
        camera->UpdateProjection();
    else
        camera->UpdateOrthoProjection();
    std::memcpy(m_afProjection, &camera->GetProjMatrix(), sizeof m_afProjection);
    camera->Update();
    plat::d3dx::Matrix view;
    camera->GetViewMatrix(&view);
    std::memcpy(m_afViewMatrix, &view, sizeof m_afViewMatrix);
    const auto position = camera->GetPosition();
    const auto lookAt = camera->GetLookAt();
    m_afCameraPos[0] = position.x, m_afCameraPos[1] = position.y, m_afCameraPos[2] = position.z;
    m_afLookAt[0] = lookAt.x, m_afLookAt[1] = lookAt.y, m_afLookAt[2] = lookAt.z;
    // Set reports whether the view changed; only then are the flag and the distance constants
    // refreshed.
    const bool changed = m_cView.Set(m_afCameraPos, m_afProjection, m_afViewMatrix, camera->GetNear(), far);
    if (changed) {
        m_bViewChanged = 1;
        UpdateDistanceConstants(m_cView.m_fFarDistance);
    }
}

void CDendraRenderer::UpdateDistanceConstants(float farDistance) {
    const float inv = 1.0f / farDistance;
    // Each constant is a distance times the scale over the far distance: 500 with scale 1 and far
    // 2000 gives 0.25.
    for (int i = 0; i < 4; ++i) m_afDistanceConstants[i] = m_afDistances[i] * m_fDistanceScale * inv;
    m_fExtraConstant = m_fDefaultExtra;
    m_bConstantsChanged = 1;
}

void CDendraRenderer::ResetDistances() {
    SetCellSize(330.0f);
    std::memcpy(m_afDistances, m_afDefaultDistances, sizeof m_afDistances);
    m_bGrassCentreFromCamera = 0;
    m_cView.m_bAlwaysRecompute = true;
    UpdateDistanceConstants(m_fDefaultFar);
    m_afHeightRange[0] = -500.0f;
    m_afHeightRange[1] = 3000.0f;
    m_cGrass.m_fMinHeight = -500.0f;
    m_cGrass.m_fMaxHeight = 3000.0f;
}

void CDendraRenderer::UpdateFrame() {
    // Culling is skipped entirely unless a refill, a cache reset or a view change is pending.
    if (!m_bRefillGrass && !m_bResetCellCache && !m_bViewChanged) return;
    const int64_t start = plat::QueryPerformanceCounter();
    if (m_bForestDirty) {
        // Trees placed after the forest was built sit in cells without bounds.
        UpdateCellExtents();
        m_bForestDirty = 0;
    }
    CullAndUpdate(m_cView, m_sResults, true);
    // The billboards the forest will draw (two triangles, six indices, each), on the overlay
    // beside the shadow map's lines.
    int32_t billboards = 0;
    // An index count of 120 is 20 billboards.
    for (const auto& entry : m_sResults.m_mBillboardIbos) billboards += entry.second.m_nCount / 6;
    QelDebugScreenText(40, 16, "BILL Tree %d", billboards);
    // The refill list is rebuilt on every call and holds only cells that are new this frame.
    m_aRefillCells.Empty();
    if (m_bGrassEnabled && !m_cGrass.GetTexCoords().empty()) {
        m_cGrass.Cull(m_cView, m_sGrassResults);
        for (CGrassCell* cell : m_sGrassResults.m_aNewCells) m_aRefillCells.push_back(cell);
    }
    // Adds this update's cost in microseconds to a running total.
    m_nUpdateMicroseconds += (plat::QueryPerformanceCounter() - start) * 1000000 / m_nFrequency;
    // A requested refill runs whatever the disable switch and the list say; RefillGrass itself
    // still returns early when disabled or without terrain.
    if ((!m_bDisabled && m_bGrassEnabled && !m_cGrass.GetTexCoords().empty() && !m_aRefillCells.empty()) ||
        m_bRefillGrass)
        RefillGrass();
}

// Kind 0 is alpha test, 1 alpha test with coverage, 2 alpha blending. Each call first turns
// blending, testing and coverage off, so nothing from the previous kind carries over; without
// multisampling kind 1 falls back to 0.
void CDendraRenderer::SetTreePassStates(int32_t kind) {
    Device* device = TheDevice();
    QelRender* render = QelRender::GetInstance();
    if (!device || !render) return;
    device->SetRenderState(RS_ALPHABLENDENABLE, 0);
    device->SetRenderState(RS_ALPHATESTENABLE, 0);
    device->SetRenderState(RS_ALPHATESTENABLE, 0);
    const bool usable = render->IsAlphaToCoverage();
    const bool alternate = render->IsAlphaToCoverageAlternate();
    if (usable) device->SetRenderState(alternate ? RS_POINTSIZE : RS_ADAPTIVETESS_Y, alternate ? kA2M0 : 0);
    if (render->GetMultiSampleLevel() == 0 && kind == 1) kind = 0;
    if (kind == 0) {
        device->SetRenderState(RS_ALPHATESTENABLE, 1);
    } else if (kind == 1) {
        device->SetRenderState(RS_ALPHATESTENABLE, 1);
        if (usable) device->SetRenderState(alternate ? RS_POINTSIZE : RS_ADAPTIVETESS_Y, alternate ? kA2M1 : kATOC);
    } else if (kind == 2) {
        device->SetRenderState(RS_ALPHABLENDENABLE, 1);
        device->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
        device->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    }
}

void CDendraRenderer::Render(int32_t pass) {
    Device* device = TheDevice();
    if (!m_bShaderLoaded || !device) return;
    device->SetRenderState(RS_ALPHAREF, 0);
    device->SetRenderState(RS_ALPHAFUNC, CMP_GREATER);
    SetTreePassStates(0);
    const bool begun = StartRender();
    // A failure that DrawTrees reported in an earlier call is handled here: the flag is cleared,
    // the error code set to 3, and this pass draws nothing.
    if (m_bRenderFailed) {
        m_bRenderFailed = 0;
        g_nRenderErrorCode = 3;
        QelLogPrintf(u"Dendra Render Failed !!");
    } else if (!begun) {
        QelLogPrintf(u"Dendra Render Failed !!");
    } else {
        UploadViewShaderParameters(m_cView);
        if (!m_bTreesDisabled && m_bTreesEnabled) DrawTrees(pass);
        if (pass != 2) DrawGrass();
        if (m_bResetCellCache) ResetCellCache();
    }
    // The refill and cache-reset requests are consumed by every pass, whether it drew or not.
    ++m_nFrames;
    m_bRefillGrass = 0;
    m_bResetCellCache = 0;
    if (pass != 2) {
        // The opaque pass ends the frame's changes.
        FlushCellCache();
        m_bConstantsChanged = 0;
        m_bViewChanged = 0;
        m_bForestChanged = 0;
        EndFrame();
    }
    // These states are put back on every path, the failing ones included.
    device->SetRenderState(RS_ALPHATESTENABLE, 0);
    AlphaToCoverageOff(device);
    device->SetRenderState(RS_ALPHABLENDENABLE, 0);
}

void CDendraRenderer::DrawTrees(int32_t pass) {
    // Pass 0 draws with coverage, pass 1 with alpha test, and any other pass blended; billboards
    // always blend and are drawn only in passes 0 and 1.
    SetTreePassStates(pass == 0 ? 1 : pass == 1 ? 0 : 2);
    bool ok = true;
    // The call is left of &&, so each part is still drawn after an earlier one fails, and any
    // single failure flags the frame.
    if (m_bDrawBranches) ok = RenderBranches(m_sResults, m_cView, pass) && ok;
    if (m_bDrawFronds) ok = RenderFronds(m_sResults, m_cView, pass) && ok;
    if (m_bDrawLeafCards) ok = RenderLeafCards(m_sResults, m_cView, pass) && ok;
    if (m_bDrawLeafMeshes) ok = RenderLeafMeshes(m_sResults, m_cView, pass) && ok;
    SetTreePassStates(2);
    if ((pass == 0 || pass == 1) && m_bDrawBillboards) ok = RenderBillboards(m_sResults, m_cView) && ok;
    if (!ok) m_bRenderFailed = 1;
}

void CDendraRenderer::DrawGrass() {
    if (!m_bGrassEnabled || m_cGrass.GetTexCoords().empty() || !m_bGrassVisible) return;
    Device* device = TheDevice();
    SetTreePassStates(1);
    uint32_t zfunc = CMP_LESSEQUAL;
    device->GetRenderState(RS_ZFUNC, &zfunc);
    device->SetRenderState(RS_ZFUNC, zfunc);
    device->SetRenderState(RS_ZWRITEENABLE, 1);
    UploadWindShaderConstants(m_cGrass.GetWind());
    // The grass centres on the camera only while m_bGrassCentreFromCamera is set, which
    // ResetDistances clears.
    const float* centre = m_bGrassCentreFromCamera ? m_afCameraPos : m_afGrassCentre;
    m_cGrass.Render(Stats(), m_sGrassResults, m_afLightDir, centre, GetRenderInfo().m_sLightMaterial);
    device->SetRenderState(RS_ZENABLE, 1);
    SetTreePassStates(1);
}

// ---- Grass refill -------------------------------------------------------------------------

void CDendraRenderer::RefillGrass() {
    if (!m_pTerrain || m_bDisabled) return;
    // A full refill replaces the list with every grass cell, once.
    if (m_bRefillAll) {
        m_bRefillAll = 0;
        m_aRefillCells.Empty();
        for (const auto& entry : m_cGrass.GetCells())
            m_aRefillCells.push_back(const_cast<CGrassCell*>(&entry.second));
    }
    // The generator restarts every refill, so the same list of cells gets the same blades each
    // time.
    m_cRandom.Reset();
    bool wrote = false;
    for (CGrassCell* cell : m_aRefillCells) wrote = RefillCell(*cell) || wrote;
    // Grass turns visible once any cell was written and then stays visible, but never before grass
    // initialised.
    if ((wrote || m_bGrassVisible) && m_bGrassInit) m_bGrassVisible = 1;
}

bool CDendraRenderer::RefillCell(CGrassCell& cell) {
    CGeometryBufferRI* buffer = CGrassRI::CellBuffer(cell);
    if (!buffer) return false;
    const float cx = cell.m_afCenter[0], cz = cell.m_afCenter[2];
    QelPatch* patch = m_pTerrain->GetPatch(cx, cz);
    if (!patch || !patch->m_pGrassMask) return false;
    uint32_t sum = 0;
    for (uint16_t n : patch->m_wGrassCounts) sum += n;
    // The larger of the patch total and the layer sum, capped at kMaxGrassBlades: layer counts 30
    // and 20 with a total of 40 give 50.
    const uint32_t blades = std::min<uint32_t>(std::max<uint32_t>(patch->m_wGrassTotal, sum), kMaxGrassBlades);
    if (blades == 0) return false;
    // The store grows to four vertices per blade when too small, and room caps the writes at what
    // it holds.
    if (m_aBladeStore.size() < blades * 4) FillGrassBlades(int32_t(blades * 4), m_aBladeStore);
    const uint32_t room = std::min<uint32_t>(blades, m_aBladeStore.size() / 4);
    const CArray<float>& table = m_cGrass.GetTexCoords();
    // Eight floats per texture entry: two rectangles of four values.
    const uint32_t entries = table.size() / 8;
    // Blades stand within 5 units of the patch's grass cells' centres: the ground is asked
    // about that region alone.
    QelGroundReader ground(*m_pTerrain);
    const QelZoneGrid& grid = ground.Grid();
    const int64_t perPatch = grid.cellsPerPatch;
    // Without a valid grid or patch position, random picks are still drawn but no blade is
    // written, so the cell ends with zero blades.
    const bool centred = ground.IsValid() && perPatch != 0 && patch->m_nPatchRow >= 0 && patch->m_nPatchCol >= 0;
    const int64_t baseRow = patch->m_nPatchRow * perPatch, baseColumn = patch->m_nPatchCol * perPatch;
    if (centred) {
        const float size = grid.PatchSize(), reach = 6.0f;
        const float left = float(patch->m_nPatchCol) * size, far = grid.Depth() - float(patch->m_nPatchRow) * size;
        // The patch square widened by 6 units on every side covers blades up to 5 units beyond it;
        // rows count from the far edge, so row 0's edge lies at the grid depth.
        ground.SetRegion(left - reach, far - size - reach, left + size + reach, far + reach);
    }
    uint32_t written = 0;
    std::vector<std::pair<uint32_t, uint32_t>> cells;
    for (uint32_t j = 0; j < kGrassLayers && j < entries && written < room; ++j) {
        cells.clear();
        patch->GetGrassCells(&cells, j);
        if (cells.empty()) continue;
        for (uint32_t k = 0; k < patch->m_wGrassCounts[j] && written < room; ++k) {
            // One cell of layer j is picked at random for each blade, and repeats are allowed.
            const auto& pick = cells[m_cRandom.Next() % cells.size()];
            if (!centred) continue;
            float wx = 0.0f, wz = 0.0f;
            grid.CellCenter(int32_t(baseRow + pick.first), int32_t(baseColumn + pick.second), &wx, &wz);
            const float x = m_cRandom.GetFloat(wx - 5.0f, wx + 5.0f);
            const float z = m_cRandom.GetFloat(wz - 5.0f, wz + 5.0f);
            float height = 0.0f;
            plat::d3dx::Vector3 normal{0.0f, 1.0f, 0.0f};
            QelPatch* under = nullptr;
            // A point with no ground under it is skipped without counting, so fewer blades than
            // planned may be written.
            if (!ground.Height(x, z, &under, &height, &normal)) continue;
            float shade[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            ground.Shade(*under, x, z, shade);
            const float width = m_cRandom.GetFloat(patch->m_fGrassParams[0], patch->m_fGrassParams[1]);
            const float tall = m_cRandom.GetFloat(patch->m_fGrassParams[2], patch->m_fGrassParams[3]);
            // Entry j's first half for odd k, its second (mirrored) half for even k.
            const float* r = &table[j * 8 + ((k & 1) ? 0 : 4)];
            const float a = r[0], b = r[1], c = r[2], d = r[3];
            // The corners run (a,b), (c,b), (c,d), (a,d) around the rectangle.
            const float uv[4][2] = {{a, b}, {c, b}, {c, d}, {a, d}};
            SGrassVertex* v = &m_aBladeStore[written * 4];
            for (int corner = 0; corner < 4; ++corner) {
                v[corner].m_afPos[0] = x;
                // Each blade sits half a unit below the ground height.
                v[corner].m_afPos[1] = height - 0.5f;
                v[corner].m_afPos[2] = z;
                std::memcpy(v[corner].m_afDiffuse, shade, sizeof shade);
                v[corner].m_afTex0[0] = uv[corner][0];
                v[corner].m_afTex0[1] = uv[corner][1];
                v[corner].m_afTex1[0] = width;
                v[corner].m_afTex1[1] = tall;
                v[corner].m_afTex2[0] = normal.x;
                v[corner].m_afTex2[1] = normal.y;
                v[corner].m_afTex2[2] = normal.z;
            }
            ++written;
        }
    }
    ground.ReleaseShade();
    // The blade count is stored even when the buffer write below is refused.
    cell.m_nNumBlades = int32_t(written);
    if (!buffer->HasVertexBuffer()) {
        CCore::SetError("CGeometryBufferRI::OverwriteVertices, cannot be called until a VB is established with "
                        "AppendVertices() + EndVertices()");
        return false;
    }
    buffer->OverwriteVertices(0, written * 4, m_aBladeStore.data());
    return written > 0;
}

// ---- Switches -----------------------------------------------------------------------------

void CDendraRenderer::SetInstanceVisible(const float* position, const char16_t* name, bool visible) {
    // Requests before the forest, the shaders and the trees are ready are dropped.
    if (!m_bForestReady || !m_bShadersReady || !m_bTreesEnabled || !name) return;
    const std::string narrow = WideToAnsiTls(name);
    // The faded pass draws the trees that stand in front of the player.
    SetInstanceFaded(position, narrow.c_str(), visible);
}

void CDendraRenderer::FillGrassBlades(int32_t n, CArray<SGrassVertex>& store) {
    if (n <= 0) return;
    store.resize(uint32_t(n));
    // Rounded down to whole blades: 10 vertices give 8, which is two blades.
    const uint32_t count = store.size() / 4 * 4;
    StRandom random;
    random.Reset();
    const float s = m_fBladeSpread;
    for (uint32_t b = 0; b < count; b += 4) {
        const float x = random.GetFloat(-s, s);
        const float z = random.GetFloat(-s, s);
        for (uint32_t c = 0; c < 4; ++c) {
            SGrassVertex& v = store[b + c];
            v.m_afPos[3] = float(c);
            v.m_afTex0[2] = x;
            v.m_afTex0[3] = z;
            // The first two corners of each blade get 1, the last two 0.
            v.m_afTex1[2] = c < 2 ? 1.0f : 0.0f;
        }
    }
}

bool CDendraRenderer::SetTextureFolder(const char* folder) {
    // 254 leaves room for the added backslash within 255 characters.
    if (!folder || std::strlen(folder) > 254) return false;
    m_strTextureFolder.Format("%s\\", folder);
    return true;
}

void CDendraRenderer::RequestRefresh() {
    // The flags are consumed by UpdateFrame and Render.
    m_bForestChanged = 1;
    m_bRefillGrass = 1;
    m_bResetCellCache = 1;
}

void CDendraRenderer::ResetWind() {
    if (!m_bRenderInterfaceReady) return;
    if (!GetBaseTrees().empty()) {
        CWind& first = GetBaseTrees()[0]->GetWind();
        SetGlobalWind(first);
        // The renderer's own wind follows the first base tree's wind, unless they are the same
        // object.
        if (&first != &m_cOwnWind) m_cOwnWind.SetLeader(&first);
    }
    ResetWindStrength();
}

void CDendraRenderer::FlushCellCache() {
    if (m_bViewChanged) ResetCellCache();
}

void CDendraRenderer::SetGrassRange(float first, float second) {
    m_afGrassRange[0] = first;
    m_afGrassRange[1] = second;
}

void CDendraRenderer::ReleaseShaders() {
    m_bShadersReady = 0;
    ReleaseTechniques();
    m_cGrass.ReleaseShader();
}

void CDendraRenderer::SetLodRange(float start, float end, float fadeStart, float fadeEnd) {
    m_afLod[0] = start, m_afLod[1] = end, m_afLod[2] = fadeStart, m_afLod[3] = fadeEnd;
    for (CTree* tree : GetBaseTrees()) {
        CCore::SLodProfile p = tree->GetLodProfile();
        p.m_fNear = start;
        p.m_fFar = end;
        p.m_fBillboardStart = fadeStart;
        p.m_fBillboardEnd = fadeEnd;
        tree->SetLodRange(p);
    }
}

void CDendraRenderer::TreeDistanceRange(uint16_t v, float d, float out[4]) {
    out[0] = 448.0f;
    // Example with v = 50 and d = 2000: 448, min(1456, 1950) = 1456, min(1344, 1850) = 1344,
    // min(2240, 2000) = 2000.
    out[1] = std::min((0.3f + 0.007f * float(v)) * 2240.0f, d - 50.0f);
    out[2] = std::min((0.25f + 0.007f * float(v)) * 2240.0f, d - 150.0f);
    out[3] = std::min(2240.0f, d);
}

bool CDendraRenderer::ClearForest() {
    // The loader thread adds trees and reads their collision shapes under the device lock.
    QelRender* render = QelRender::GetInstance();
    std::unique_ptr<QelAutoLock> lock;
    if (render) lock = std::make_unique<QelAutoLock>(render->GetDeviceLock(), kSite, __LINE__);
    // The ready and grass flags drop first, so visibility requests and grass drawing stop during
    // the teardown.
    m_bForestReady = 0;
    m_bGrassEnabled = 0;
    for (auto it = m_mTrees.begin(); it != m_mTrees.end();) {
        // Each tree's instances are removed before its cache entry, and DeleteAllTrees then frees
        // the trees themselves.
        RemoveTreeInstances(it->second);
        it = m_mTrees.erase(it);
    }
    ResetCellCache();
    m_sResults.ClearVisibleCells();
    m_sResults.m_mInstanceLists.clear();
    m_sResults.DestroyBillboardIbos();
    DeleteAllTrees();
    if (!m_mTrees.empty()) QelLogPrintf(u"CDendraRenderer::ClearForest() Error !!!!!!");
    m_aRefillCells.Empty();
    return true;
}

void CDendraRenderer::Destroy() {
    // Runs from the destructor; the clear of m_mTrees after ClearForest finds it already empty.
    ClearForest();
    CCore::DeleteAllTmpHeapBlocks(0);
    m_aBladeStore.clear();
    m_mTrees.clear();
}

}  // namespace Dendra
