/*
 * Owns the renderer's shared device resources: predefined effects by id, vertex declarations,
 * render targets and helpers, frame-effect objects by kind, terrain index buffers and the PSM
 * generator. The constructor fills the pass and material lookups and publishes the object as the
 * singleton, which the destructor withdraws. RestoreDeviceObjects first runs ReleaseDeviceObjects
 * and then rebuilds everything. Because the release also drops the shader objects, effects exist
 * only between a restore and the next loss. Post-process targets and terrain index buffers are
 * made on request instead.
 */
#include "engine/render/QelShaderMgr.h"

#include "common/file/MoMappedFile.h"
#include "common/log/QelLog.h"
#include "common/memory/TracedAlloc.h"
#include "engine/core/QelDebugTrace.h"
#include "engine/core/QelSingletonPointer.h"
#include "engine/render/QelFxWaterMaterials.h"
#include "engine/render/QelLakeWater.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelPostProcess.h"
#include "engine/render/QelRenderWindow.h"
#include "engine/render/QelSimpleWater.h"
#include "engine/render/QelSky.h"
#include "engine/shadow/QelPSMGenerator.h"
#include "engine/world/QelExtSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "platform/render/D3DXTexture.h"
#include "platform/render/D3DXVertex.h"

using namespace plat::d3d;
namespace dx = plat::d3dx;

namespace {

// The line the effect-mesh pass lookup's error entry names.
constexpr int kFindFxMeshShaderPassLine = 529;
constexpr uint32_t kRenderToSurfaceSize = 512;
constexpr uint32_t kLakeTargetSize = 512;
constexpr uint32_t kCubeTargetEdge = 256;

// A zero width or height takes the back buffer's dimension at request time; windowFormat picks the
// back buffer format over A8R8G8B8.
struct PPRTSlot {
    uint32_t width, height;  // 0: the back buffer's
    bool windowFormat;
    const char16_t* tag;
};
// Indexed by the slot GetTexPPRT receives. Slot 0 follows the window, slot 6 is 1024 square, and
// the slots from 7 on use A8R8G8B8.
constexpr PPRTSlot kPPRTTable[QelShaderMgr::kPPRTSlots] = {
    {0, 0, true, u"BACKBUFFER_SRC"}, {512, 512, true, u"RT_SRC1"},     {512, 512, true, u"RT_SRC2"},
    {512, 512, true, u"RT_SRC3"},    {512, 512, true, u"RT_SRC4"},     {512, 512, true, u"RT_SRC5"},
    {1024, 1024, true, u"RT_SRC6"},  {512, 512, false, u"RT_SRC7"},    {512, 512, false, u"RT_SRC8"},
    {512, 512, false, u"RT_SRC9"},   {512, 512, false, u"RT_SRC11"},   {512, 512, false, u"RT_SRC11"},
};

// Indexed by effect kind; a null name makes CreateShaderEffect refuse that kind.
constexpr const char16_t* kShaderEffectNames[QelShaderMgr::kShaderEffectKinds] = {
    u"QelPostProcess", u"SimpleWater", u"Skybox", nullptr, u"LakeWater", u"QelHDR",
};

// Puts a in the high 16 bits and b in the low, so (3, 5) becomes 0x00030005.
uint32_t TerrainKey(uint32_t a, uint32_t b) { return (a << 16) | b; }
// Every terrain buffer call checks both halves against kTerrainKeyLimit before the key is built or
// looked up.
bool TerrainKeyValid(uint32_t a, uint32_t b) {
    return a < QelShaderMgr::kTerrainKeyLimit && b < QelShaderMgr::kTerrainKeyLimit;
}

}  // namespace

// Pairs ids with their compiled file names. Each v2_0 file sits 23 ids after its v3_0 file
// (terrain at 0 and 23), and FindShader adds kModel2Offset when shader model 3 is missing.
const std::array<QelShaderMgr::PreDefShader, 36>& QelShaderMgr::PreDefShaders() {
    static const std::array<PreDefShader, 36> table = {{
        {0, u"terrain_v3_0.fso"},      {2, u"postprocess_v3_0.fso"},  {3, u"object_v3_0.fso"},
        {4, u"skinning1_v3_0.fso"},    {5, u"skinning2_v3_0.fso"},    {6, u"skinning3_v3_0.fso"},
        {7, u"skinning4_v3_0.fso"},    {10, u"Misc_v3_0.fso"},        {11, u"Skybox_v3_0.fso"},
        {13, u"FXobject_v3_0.fso"},    {14, u"fxskinning1_v3_0.fso"}, {15, u"fxskinning2_v3_0.fso"},
        {16, u"fxskinning3_v3_0.fso"}, {17, u"fxskinning4_v3_0.fso"}, {18, u"Lightmap_v3_0.fso"},
        {19, u"LakeWater_v3_0.fso"},   {20, u"Glow_v3_0.fso"},        {22, u"HDR_v3_0.fso"},
        {23, u"terrain_v2_0.fso"},     {25, u"postprocess_v2_0.fso"}, {26, u"object_v2_0.fso"},
        {27, u"skinning1_v2_0.fso"},   {28, u"skinning2_v2_0.fso"},   {29, u"skinning3_v2_0.fso"},
        {30, u"skinning4_v2_0.fso"},   {33, u"Misc_v2_0.fso"},        {34, u"Skybox_v2_0.fso"},
        {36, u"FXobject_v2_0.fso"},    {37, u"fxskinning1_v2_0.fso"}, {38, u"fxskinning2_v2_0.fso"},
        {39, u"fxskinning3_v2_0.fso"}, {40, u"fxskinning4_v2_0.fso"}, {41, u"Lightmap_v2_0.fso"},
        {42, u"LakeWater_v2_0.fso"},   {43, u"Glow_v2_0.fso"},        {45, u"HDR_v2_0.fso"},
    }};
    return table;
}

// The row order is the index into decls_; CreatePreDefShader builds one declaration per row from
// its FVF code.
const std::array<QelShaderMgr::DeclarationRow, QelShaderMgr::kDeclarations>& QelShaderMgr::DeclarationTable() {
    static const std::array<DeclarationRow, kDeclarations> table = {{
        {u"SHADOW", 0x102},
        {u"GRASS", 0x112},
        {u"EFFECT", 0x142},
        {u"RADIOSITY", 0x42},
        // XYZ, NORMAL, DIFFUSE, TEX5, and three floats for set 4.
        {u"TERRAIN", 0x2 | 0x10 | 0x40 | 0x500 | (1u << (4 * 2 + 16))},
        {u"TERRAIN_MARK", 0x102},
        {u"WATER", 0x212},
        {u"GATHER_TEX", 0x202},
        {u"SKYBOX", 0x112},
        {u"LAKE", 0x102},
        {u"ELLIPSOID_GLOW", 0x112},
    }};
    return table;
}

QelShaderMgr::QelShaderMgr() {
    // Material kinds 4, 5 and 6 map to classes 8, 9 and 10, which CreateFxMaterial turns into
    // ocean, water and tiled water materials.
    fxMaterialClasses_ = {{4, 8}, {5, 9}, {6, 10}};
    // At link count 0, the eight sub-keys (0 to 3 and 0x10 to 0x13) each map to one of passes 0 to
    // 7.
    static const std::pair<uint8_t, int32_t> kRigid[] = {{0, 0},    {1, 4},    {2, 1},    {3, 5},
                                                         {0x10, 2}, {0x11, 6}, {0x12, 3}, {0x13, 7}};
    static const std::pair<uint8_t, int32_t> kSkinned[] = {{0, 0}, {1, 2}, {2, 1}, {3, 3}};
    for (const auto& [sub, pass] : kRigid) fxMeshPasses_[sub] = pass;
    // Link counts 1 to 4 share one table for sub-keys 0 to 3. For example, two links and sub-key 1
    // give key 0x02000001 and pass 2.
    for (uint32_t links = 1; links <= 4; ++links)
        for (const auto& [sub, pass] : kSkinned) fxMeshPasses_[(links << 24) | sub] = pass;
    m_pPSM = std::make_unique<QelPSMGenerator>();
    // Published last, once the lookups and the generator exist.
    QelSingletonPointer<QelShaderMgr>::Publish(this);
}

QelShaderMgr::~QelShaderMgr() {
    fxMaterialClasses_.clear();
    // Device objects are released before the effect objects are destroyed, so each effect releases
    // its own while it is still alive.
    ReleaseDeviceObjects();
    for (auto& effect : effects_) effect.reset();
    m_pPSM.reset();
    ReleaseAll();
    QelSingletonPointer<QelShaderMgr>::Withdraw(this);
}

QelShaderMgr* QelShaderMgr::GetInstance() { return QelSingletonPointer<QelShaderMgr>::Get(); }

// When LoadStandard finds an entry, the entry is touched and then either gains a use or, if it has
// no texture or is not loaded, reloads from name. create allocates a new entry tagged with this
// file and line.
QelRscHandle<QelShaderTxtr> QelShaderMgr::LoadTxtr(const MoString& name) {
    QelLoadShape<QelShaderTxtr> shape;
    shape.onFound = [&](QelShaderTxtr& found) {
        found.Touch();
        if (found.GetTexture() && found.IsLoaded())
            found.AddUse();
        else
            found.Load(name);
    };
    shape.create = [] { return new (__FILE__, __LINE__) QelShaderTxtr; };
    return LoadStandard(name, shape);
}

// ---- Predefined shaders ----

QelShaderData* QelShaderMgr::FindShader(int32_t id) const {
    // Callers pass shader model 3 ids; without model 3, the same id is shifted to its v2_0 row.
    if (!QelRender::IsShaderModel3()) id += kModel2Offset;
    const auto it = shaders_.find(id);
    return it == shaders_.end() ? nullptr : it->second.get();
}

dx::Effect* QelShaderMgr::FindShaderEffect(int32_t id) const {
    const QelShaderData* shader = FindShader(id);
    return shader ? shader->GetFX() : nullptr;
}

bool QelShaderMgr::LoadShader(const MoString& name, int32_t id) {
    auto shader = std::make_unique<QelShaderData>();
    bool loaded = false;
    MoMappedFile reader;
    if (LoadFileData(reader, name)) {
        loaded = shader->LoadComplied(reader.GetData(), reader.GetSize());
        reader.Close();
    } else {
        const MoString path = u".\\Data\\shader\\" + name;
        QelDebugPrintHook("%S\n", path);
        loaded = shader->LoadComplied(path);
    }
    if (!loaded) {
        // The source form: the first search folder and the name ending in ".h".
        MoString source = FirstSearchFolder() + name;
        // Swaps the extension for "h" only when the last dot lies inside name. erase drops the
        // three characters after the dot, so "terrain_v3_0.fso" becomes "terrain_v3_0.h"; a name
        // without a dot is used as it is.
        const size_t dot = source.rfind(u'.');
        if (dot != MoString::npos && dot >= source.size() - name.size()) {
            source.erase(dot + 1, 3);
            source += u'h';
        }
        loaded = shader->LoadFromSource(source);
    }
    // On failure the map keeps whatever it held for id, and the new object is destroyed.
    if (!loaded) return false;
    shaders_[id] = std::move(shader);
    return true;
}

bool QelShaderMgr::CreatePreDefShader() {
    Device* device = QelRender::GetD3DDevice();
    const QelRender* render = QelRender::GetInstance();
    // Needs a device, the renderer and pixel shader 2 support; without them nothing is loaded and
    // the answer is false.
    if (!device || !render || !render->HasPixelShader2()) return false;
    // A shader that fails to load is skipped and the answer stays true; FindShader then gives null
    // for its id.
    for (const PreDefShader& row : PreDefShaders()) LoadShader(row.file, row.id);
    if (m_pPSM) m_pPSM->Restore(device);
    for (size_t i = 0; i < kDeclarations; ++i) {
        const DeclarationRow& row = DeclarationTable()[i];
        VertexElement elements[MAXDECLLENGTH + 1];
        // A row whose FVF cannot be converted, or whose declaration cannot be made, is logged and
        // leaves its decls_ entry null.
        Result r = dx::DeclaratorFromFVF(row.fvf, elements);
        if (Failed(r)) {
            QelLogPrintf(u"ERROR - [QelShaderMgr::CreatePreDefShader] Failed D3DXDeclaratorFromFVF [%s] (%d)", row.name,
                         int32_t(r));
            continue;
        }
        r = device->CreateVertexDeclaration(elements, &decls_[i]);
        if (Failed(r)) {
            decls_[i] = nullptr;
            QelLogPrintf(u"ERROR - [QelShaderMgr::CreatePreDefShader] Failed CreateVertexDeclaration [DECL_%s] (%d)",
                         row.name, int32_t(r));
        }
    }
    return true;
}

// ---- Shared device objects ----

Texture* QelShaderMgr::GetTexPPRT(int32_t slot, uint32_t* width, uint32_t* height, bool* created) {
    Device* device = QelRender::GetD3DDevice();
    const QelRender* render = QelRender::GetInstance();
    QelRenderWindow* window = render ? render->GetDefaultWindow() : nullptr;
    // Without a device or a window, none of the out parameters is written.
    if (!device || !window) return nullptr;
    // created turns true only when this call made the texture; a cached target or a failure leaves
    // it false.
    if (created) *created = false;
    if (slot < 0 || slot >= kPPRTSlots) return nullptr;
    const PPRTSlot& s = kPPRTTable[slot];
    const PresentParameters& params = window->GetPresentParameters();
    const uint32_t w = s.width ? s.width : params.BackBufferWidth;
    const uint32_t h = s.height ? s.height : params.BackBufferHeight;
    // Written before the cache check, so cached and new targets both report their size; slot 0 on
    // a 1280 by 720 back buffer reports 1280 and 720.
    if (width) *width = w;
    if (height) *height = h;
    // Cached per slot until ReleaseDeviceObjects, so a target sized for an earlier back buffer is
    // kept until then.
    if (pprt_[slot]) return pprt_[slot];
    const Format format = s.windowFormat ? window->GetBackBufferFormat() : FMT_A8R8G8B8;
    // One mip level with render-target usage in the default pool, which is why
    // ReleaseDeviceObjects releases every slot.
    const Result r = dx::CreateTexture(device, w, h, 1, USAGE_RENDERTARGET, format, POOL_DEFAULT, &pprt_[slot]);
    if (Failed(r)) {
        pprt_[slot] = nullptr;
        QelLogPrintf(u"ERROR - [QelShaderMgr::GetTexPPRT] Failed D3DXCreateTexture [%s] (%d)", s.tag, int32_t(r));
        return nullptr;
    }
    if (created) *created = true;
    return pprt_[slot];
}

namespace {

// The water of the world the render device draws.
QelExtSceneMgr* CurrentExtSceneMgr() {
    const QelRender* render = QelRender::GetInstance();
    QelWorld* world = render ? render->GetCurrentWorld() : nullptr;
    return world ? world->GetExtSceneMgr() : nullptr;
}

}  // namespace

// The name argument is not used. Each kind is allocated with the form that yields null on failure.
QelShaderEffect* QelShaderMgr::NewShaderEffect(int32_t kind, const MoString&) {
    if (kind == kPostProcessEffect) return new (std::nothrow) QelPostProcess;
    if (kind == kSimpleWaterEffect) return new (std::nothrow) QelSimpleWater;
    if (kind == kSkyboxEffect) return new (std::nothrow) QelSky;
    if (kind == kLakeWaterEffect) return new (std::nothrow) QelLakeWater;
    if (kind == kHDREffect) return new (std::nothrow) QelHDR;
    return nullptr;
}

QelShaderEffect* QelShaderMgr::GetShaderEffect(int32_t kind) const {
    return kind >= 0 && kind < kShaderEffectKinds ? effects_[kind].get() : nullptr;
}

QelShaderEffect* QelShaderMgr::CreateShaderEffect(int32_t kind) {
    if (kind < 0 || kind >= kShaderEffectKinds || !kShaderEffectNames[kind]) return nullptr;
    // One object per kind: a second request returns the first.
    if (effects_[kind]) return effects_[kind].get();
    std::unique_ptr<QelShaderEffect> effect(NewShaderEffect(kind, kShaderEffectNames[kind]));
    // A failed Initialize destroys the object through the unique_ptr and leaves the kind empty, so
    // the next call tries again.
    if (!effect || !effect->Initialize()) return nullptr;
    effects_[kind] = std::move(effect);
    return effects_[kind].get();
}

int32_t QelShaderMgr::FindFxMeshShaderPass(uint8_t subKey, uint16_t linkCount) {
    // Uses the constructor's key layout: link count in the top byte, sub-key in the low byte.
    const auto it = fxMeshPasses_.find((uint32_t(linkCount) << 24) | subKey);
    if (it != fxMeshPasses_.end()) return it->second;
    QelLogWriteError(u"QelLib::QelShaderMgr::FindFxMeshShaderPass", kFindFxMeshShaderPassLine,
                     u"[QelShaderMgr::FindFxMeshShaderPass] Failed FindPass ");
    // A missing key is logged and answers pass 0, the same answer as a genuine pass 0.
    return 0;
}

// Answers -1 for a kind without a class.
int32_t QelShaderMgr::FindFxMaterialClass(int32_t kind) const {
    const auto it = fxMaterialClasses_.find(kind);
    return it == fxMaterialClasses_.end() ? -1 : it->second;
}

// Any kind whose class is not 8, 9 or 10 answers null.
QelFxBinder* QelShaderMgr::CreateFxMaterial(int32_t kind) {
    switch (FindFxMaterialClass(kind)) {
        case 8: return new (std::nothrow) QelFxOceanMaterial;
        case 9: return new (std::nothrow) QelFxWaterMaterial;
        case 10: return new (std::nothrow) QelFxTiledWaterMaterial;
        default: return nullptr;
    }
}

IndexBuffer* QelShaderMgr::FindTerrainIB(uint32_t a, uint32_t b) const {
    if (!TerrainKeyValid(a, b)) return nullptr;
    const auto it = terrainIB_.find(TerrainKey(a, b));
    return it == terrainIB_.end() ? nullptr : it->second;
}

IndexBuffer* QelShaderMgr::CreateTerrainIB(uint32_t a, uint32_t b, uint32_t bytes) {
    Device* device = QelRender::GetD3DDevice();
    if (!TerrainKeyValid(a, b) || !device || bytes == 0) return nullptr;
    const QelRender* render = QelRender::GetInstance();
    const bool wddm = render && render->IsWddm();
    IndexBuffer* buffer = nullptr;
    // Under WDDM the buffer is dynamic in the default pool; otherwise it is managed.
    // ReleaseDeviceObjects releases both kinds.
    const Result r = device->CreateIndexBuffer(bytes, wddm ? USAGE_WRITEONLY | USAGE_DYNAMIC : USAGE_WRITEONLY,
                                               FMT_INDEX16, wddm ? POOL_DEFAULT : POOL_MANAGED, &buffer, nullptr);
    if (Failed(r)) {
        QelLogPrintf(u"ERROR - terrain ib Create Error");
        return nullptr;
    }
    // A buffer already stored under the key is released and replaced, so each key holds at most
    // one buffer.
    IndexBuffer*& slot = terrainIB_[TerrainKey(a, b)];
    SafeRelease(slot);
    slot = buffer;
    return buffer;
}

// Answers false for an invalid key or for a key with no buffer.
bool QelShaderMgr::ReleaseTerrainIB(uint32_t a, uint32_t b) {
    if (!TerrainKeyValid(a, b)) return false;
    const auto it = terrainIB_.find(TerrainKey(a, b));
    if (it == terrainIB_.end()) return false;
    SafeRelease(it->second);
    terrainIB_.erase(it);
    return true;
}

// ---- Device loss ----

void QelShaderMgr::ReleaseDeviceObjects() {
    // The shader objects are released and then dropped, so CreatePreDefShader reloads every file
    // on the next restore.
    for (auto& [id, shader] : shaders_) shader->Release();
    shaders_.clear();
    for (Surface*& face : cubeFaces_) SafeRelease(face);
    SafeRelease(cube_);
    for (Texture*& target : pprt_) SafeRelease(target);
    for (auto& effect : effects_)
        if (effect) effect->ReleaseDeviceObjects();
    // Only the water of the world the renderer currently draws is released.
    if (QelExtSceneMgr* ext = CurrentExtSceneMgr()) ext->WaterRelease(true);
    if (m_pPSM) m_pPSM->Release();
    for (VertexDeclaration*& decl : decls_) SafeRelease(decl);
    for (dx::RenderToSurface*& helper : rts_) SafeRelease(helper);
    SafeRelease(lakeReflection_);
    SafeRelease(lakeRefraction_);
    QelHDR::ReleaseTextures(hdr_);
    // Every terrain index buffer goes, whatever pool it was made in, and the map is emptied.
    for (auto& [key, buffer] : terrainIB_) SafeRelease(buffer);
    terrainIB_.clear();
}

void QelShaderMgr::CreateRenderToSurfaces() {
    Device* device = QelRender::GetD3DDevice();
    const QelRender* render = QelRender::GetInstance();
    QelRenderWindow* window = render ? render->GetDefaultWindow() : nullptr;
    const Format windowFormat = window ? window->GetBackBufferFormat() : FMT_UNKNOWN;
    const Format depthFormat = window ? window->GetPresentParameters().AutoDepthStencilFormat : FMT_UNKNOWN;
    struct Helper {
        Format format;
        bool depth;
        const char16_t* failure;
    };
    // Four 512-square helpers in rts_ order: back buffer format, A8R8G8B8, and the same two with
    // the window's depth format. A helper that fails is logged and left null.
    const Helper helpers[4] = {
        {windowFormat, false, u"In the shader manager generate 512 Surface render errors"},
        {FMT_A8R8G8B8, false, u"In the shader manager generate 512 (Alpha) Surface render errors"},
        {windowFormat, true, u"In the shader manager generate 512 (ZBuffer ) Surface render errors"},
        {FMT_A8R8G8B8, true, u"In the shader manager generate 512 ((Alpha + ZBuffer ) Surface render errors"},
    };
    for (size_t i = 0; i < 4; ++i) {
        const Helper& h = helpers[i];
        if (Failed(dx::CreateRenderToSurface(device, kRenderToSurfaceSize, kRenderToSurfaceSize, h.format, h.depth,
                                             depthFormat, &rts_[i]))) {
            rts_[i] = nullptr;
            QelLogPrintf(u"%s", h.failure);
        }
    }
}

void QelShaderMgr::RestoreDeviceObjects() {
    // Releases first, so calling a restore while objects still exist overwrites no live pointer.
    ReleaseDeviceObjects();
    // Its answer is ignored; with no device it loads nothing, and the steps below still run up to
    // the device check.
    CreatePreDefShader();
    for (auto& effect : effects_)
        if (effect) effect->RestoreDeviceObjects();
    if (QelExtSceneMgr* ext = CurrentExtSceneMgr()) ext->WaterRestore();
    Device* device = QelRender::GetD3DDevice();
    // The effects and the water above are restored even without a device; the targets below need
    // one.
    if (!device) return;
    CreateRenderToSurfaces();

    // The lake targets.
    const QelRender* render = QelRender::GetInstance();
    if (QelRenderWindow* window = render ? render->GetDefaultWindow() : nullptr; !window) {
        QelLogPrintf(u"[QelExtSceneMgr::RestoreLakeTexture] Get Render Window NULL Error");
    } else {
        const Format format = window->GetBackBufferFormat();
        // The refraction target is tried only when the reflection target was made.
        if (Failed(dx::CreateTexture(device, kLakeTargetSize, kLakeTargetSize, 1, USAGE_RENDERTARGET, format,
                                     POOL_DEFAULT, &lakeReflection_))) {
            lakeReflection_ = nullptr;
            QelLogPrintf(u"[QelExtSceneMgr::RestoreLakeTexture] RT Reflection Texture Create Error");
        } else if (Failed(dx::CreateTexture(device, kLakeTargetSize, kLakeTargetSize, 1, USAGE_RENDERTARGET, format,
                                            POOL_DEFAULT, &lakeRefraction_))) {
            lakeRefraction_ = nullptr;
            QelLogPrintf(u"[QelExtSceneMgr::RestoreLakeTexture] RT Refraction Texture Create Error");
        }
    }

    // Makes the HDR textures only when the renderer reports a float target.
    if (render && render->IsFloatTarget()) QelHDR::RestoreTextures(hdr_);

    if (Failed(dx::CreateCubeTexture(device, kCubeTargetEdge, 1, USAGE_RENDERTARGET, FMT_X8B8G8R8, POOL_DEFAULT,
                                     &cube_)))
        cube_ = nullptr;
    // Each of the six faces is fetched on its own; a failed fetch leaves that face null and the
    // others stand.
    if (cube_)
        for (uint32_t face = 0; face < 6; ++face)
            if (Failed(cube_->GetCubeMapSurface(CubeMapFace(face), 0, &cubeFaces_[face]))) cubeFaces_[face] = nullptr;
    // The generator is restored again here, with its result checked and logged.
    if (m_pPSM) {
        const int32_t r = m_pPSM->Restore(device);
        if (r != 0) QelLogPrintf(u"ERROR m_pPSM Generator Restore Device Object (%d)", r);
    }
}
