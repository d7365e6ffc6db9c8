/*
 * Keeps one process-wide control that routes each zone-loading step either to the engine's
 * background loaders or straight to the current game flow, depending on the load mode. It also
 * builds and releases the terrain's sky dome. SetLoadMode decides the mode and switches every
 * attached loader's acceptance to match. BeginLoadStep and RequestLoadRange then either queue a
 * request on the common loader or call the flow's notice at once. SetSkyDome and ClearSkyDome
 * share the skyDomeMade_ flag, so the dome is created once between clears while textures are
 * applied on every call.
 */
#include "game/shell/QelZoneLoadControl.h"

#include "engine/core/QelLibMain.h"
#include "engine/loading/QelBaseBgLoader.h"
#include "engine/render/QelSky.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "game/options/QelClientProperty.h"
#include "game/shell/QelGame.h"
#include "game/shell/QelGameFlow.h"

namespace {

// Set by the constructor and read through Instance(). On destruction an instance clears it only if
// it still points to that instance, so an older control's destructor does not unset a newer one.
QelZoneLoadControl* g_control = nullptr;

// The game's world's terrain scene manager, or null while one of them is missing.
QelTerrainSceneMgr* GameTerrain() {
    QelGame* game = QelGame::Instance();
    QelWorld* world = game ? game->GetWorld() : nullptr;
    return world ? world->GetTerrainSceneMgr() : nullptr;
}

QelGameFlow* CurrentFlow() {
    QelGame* game = QelGame::Instance();
    return game ? game->GetCurrentFlow() : nullptr;
}

}  // namespace

QelZoneLoadControl::QelZoneLoadControl() { g_control = this; }

QelZoneLoadControl::~QelZoneLoadControl() {
    ClearSkyDome();
    if (g_control == this) g_control = nullptr;
}

QelZoneLoadControl* QelZoneLoadControl::Instance() { return g_control; }

QelBaseBgLoader* QelZoneLoadControl::FindLoader(uint32_t slot) {
    QelLibMain* engine = QelLibMain::GetInstance();
    return engine ? engine->FindBgLoader(slot) : nullptr;
}

QelBaseBgLoader* QelZoneLoadControl::ReadyCommonLoader() {
    QelBaseBgLoader* loader = FindLoader(kCommonLoader);
    // A loader that exists but does not queue requests is treated like a missing one. In mode 1
    // the callers then send nothing and also skip the flow notice.
    if (!loader || !loader->QueuesRequests()) return nullptr;
    return loader;
}

void QelZoneLoadControl::SetLoadMode(int32_t mode) {
    const QelClientProperty* properties = QelClientProperty::Instance();
    // Without the client properties, or with background loading off, any requested mode collapses
    // to 0. For example, SetLoadMode(1) with background loading off stores 0, and every loader
    // stops accepting.
    mode_ = properties && properties->backgroundLoading ? mode : 0;
    QelLibMain* engine = QelLibMain::GetInstance();
    if (!engine) return;
    for (const auto& [slot, loader] : engine->GetBgLoaders())
        if (loader) loader->SetAccepting(mode_ == 1);
}

void QelZoneLoadControl::BeginLoadStep() {
    if (mode_ == 1) {
        // The loader's preload request reports with WM_USER + 40 once the loads queued before
        // it are done.
        if (QelBaseBgLoader* loader = ReadyCommonLoader()) loader->PushSMemEvent();
        return;
    }
    if (QelGameFlow* flow = CurrentFlow()) flow->OnLoadingNotice1();
}

void QelZoneLoadControl::RequestLoadRange(float distance) {
    if (mode_ == 1) {
        // WM_USER + 48 once the loads within the distance are done.
        if (QelBaseBgLoader* loader = ReadyCommonLoader()) loader->ArmNearbyNotify(distance);
        return;
    }
    if (QelGameFlow* flow = CurrentFlow()) flow->OnLoadingNotice3();
}

void QelZoneLoadControl::SetRequestSorting(bool on) {
    if (QelBaseBgLoader* loader = FindLoader(kCommonLoader)) loader->SetSortEnabled(on ? 1 : 0);
}

void QelZoneLoadControl::SetLoaderThreadNormal() {
    if (QelBaseBgLoader* loader = FindLoader(kNormalPriorityLoader)) loader->ResetPriority();
}

void QelZoneLoadControl::SetSkyDome(const MoString& texture1, const MoString& texture2, const MoString& texture3) {
    QelTerrainSceneMgr* terrain = GameTerrain();
    if (!terrain) return;
    // The flag is raised before creation, so later calls only re-apply textures until ClearSkyDome
    // lowers it.
    if (!skyDomeMade_) {
        skyDomeMade_ = true;
        const MoString key = u"ID_EF_MESH_SKYDOME";
        MoString mesh = QelGame::Instance()->GetEffectDefine(key);
        // When the effect define for the key is empty, the key itself is used as the mesh name.
        if (mesh.empty()) mesh = key;
        terrain->CreateSky(mesh);
        if (QelTZone* zone = terrain->GetZone().GetPtr()) zone->m_fSkyUpdate = -1.0f;
    }
    if (QelSky* sky = terrain->GetSkyCloud()) sky->SetSkyDome(terrain->m_pSkyDome, texture1, texture2, texture3);
}

void QelZoneLoadControl::ClearSkyDome() {
    QelTerrainSceneMgr* terrain = GameTerrain();
    if (!terrain) return;
    terrain->ClearSky();
    // Reached only with a terrain manager present; without one the flag keeps its value.
    skyDomeMade_ = false;
}
