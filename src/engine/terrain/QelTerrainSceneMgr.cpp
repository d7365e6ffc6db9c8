/*
 * Keeps one terrain zone on screen. SetZone finds the zone, first in the zone archive and then
 * through the zone manager, and builds a row-major grid of patches from it. It then hangs the
 * zone's objects on those patches and loads the patches around the start position. A square window
 * of m_nViewPatchCnt patches around a centre patch decides which patches go onto the reusable
 * patch scene nodes and into the patch quadtree; moving the centre rebuilds the window, asks
 * patches that left it to release, and either queues a background request per patch or loads it in
 * place. Patches handed to QueueLoadedPatch wait under m_Lock until ProcessLoadedPatch takes one
 * per call and creates its objects. The HDR accessors use the held zone or, without one, the
 * manager's own defaults.
 */
#include "engine/terrain/QelTerrainSceneMgr.h"

#include <algorithm>
#include <new>
#include <unordered_set>

#include "common/file/MoMappedFile.h"
#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "common/vdisk/MoVDDir.h"
#include "common/vdisk/MoVDEntry.h"
#include "common/vdisk/MoVDFile.h"
#include "engine/core/QelDebugTrace.h"
#include "engine/core/QelLibMain.h"
#include "engine/dendra/CDendraRenderer.h"
#include "engine/loading/QelBGTerrain.h"
#include "engine/loading/QelBaseBgLoader.h"
#include "engine/loading/QelCommonBgLoader.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/render/QelShaderTxtr.h"
#include "engine/resource/QelRscMgr.h"
#include "engine/resource/QelTZoneMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "engine/render/QelDecal.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/terrain/QelPathFinder.h"
#include "engine/terrain/QelPatchRenderer.h"
#include "engine/terrain/QelTerrainRead.h"
#include "engine/world/QelWorld.h"
#include "platform/time/Clock.h"

namespace {

// Mounted from m_strDataFolder when SetZone needs it; SetZone removes it again at its end and on a
// failed load.
constexpr const char16_t* kZoneArchive = u"Ezo.mvd";
// Searched by LoadZoneInfo only when it is asked to read from an archive; its "ingame" folder
// holds the information files.
constexpr const char16_t* kInfoArchive = u"ZoneEnv.mvd";
// Compared with the whole name in LoadZoneInfo and SaveZoneInfo; a match uses a local zone and
// skips the loaded-zone check.
constexpr const char16_t* kLobby = u"lobby.mvd";
// A window wider than twice the largest zone holds nothing more.
constexpr uint32_t kMaxViewPatchCnt = 2 * QelZoneCaps::kMaxPatchRows + 1;

// Returns the child of root with this name, creating it at the origin with identity rotation and
// unit scale when absent; null only when neither lookup nor creation yields a QelSceneNode.
QelSceneNode* PatchNode(QelSceneNode* root, const MoString& name) {
    if (auto* found = dynamic_cast<QelSceneNode*>(root->FindChildNode(name))) return found;
    return dynamic_cast<QelSceneNode*>(
        root->CreateChildNode(name, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f}));
}

}  // namespace

// Both window lists are reserved for the square of the default window count, so the first window
// fills them without growing.
QelTerrainSceneMgr::QelTerrainSceneMgr(QelWorld* owner) : QelSceneMgr(owner) {
    m_pPathFinder = std::make_unique<QelPathFinder>(this);
    m_VisiblePatches.reserve(size_t(kDefaultViewPatchCnt) * kDefaultViewPatchCnt);
    m_PatchNodes.reserve(size_t(kDefaultViewPatchCnt) * kDefaultViewPatchCnt);
}

// Teardown order: sky, path finder and both byte masks first, then ResetRoot, which runs Destroy
// and clears water, then sounds and decals, and the shared patch triangle pool only after the
// patches are gone.
QelTerrainSceneMgr::~QelTerrainSceneMgr() {
    ClearSky();
    m_pPathFinder.reset();
    m_pGrassMaskBytes.clear();
    m_pGrassMaskBytes.shrink_to_fit();
    m_pTownMaskBytes.clear();
    m_pTownMaskBytes.shrink_to_fit();
    ResetRoot();
    ClearEnvSounds();
    for (QelDecal* decal : m_Decals) QelDecal::Release(decal);
    for (QelFootMark* mark : m_FootMarks) QelDecal::Release(mark);
    m_Decals.clear();
    m_FootMarks.clear();
    QelPatch::FreeTriPool();
    ResetMaskKinds();
    m_pMaskBytes.clear();
    m_pWorldGrid.clear();
}

// Null without a path finder; otherwise a pointer into the finder's own way-point list, usable
// only while the finder exists.
const std::deque<QelTerrainSceneMgr::Vector3>* QelTerrainSceneMgr::GetPathResult() const {
    return m_pPathFinder ? &m_pPathFinder->GetWayPoints() : nullptr;
}

void QelTerrainSceneMgr::AbortPathFind() {
    if (m_pPathFinder) m_pPathFinder->Abort();
}

// Follows render singleton, current world, then its terrain manager; any missing link gives null.
QelTerrainSceneMgr* QelTerrainSceneMgr::FromRenderDevice() {
    const QelRender* render = QelRender::GetInstance();
    const QelWorld* world = render ? render->GetCurrentWorld() : nullptr;
    return world ? world->GetTerrainSceneMgr() : nullptr;
}

// ---- Clearing ---------------------------------------------------------------------------------

void QelTerrainSceneMgr::ResetRoot() {
    QelLogPrintf(u"[QelTerrainSceneMgr::Clear]");
    // Destroy empties the patch grid, trees and node lists before the base class resets the root;
    // water is cleared last.
    Destroy();
    QelSceneMgr::ResetRoot();
    ClearWater();
}

// Only entities come off; the nodes stay in m_PatchNodes and under the root so the next window can
// reuse them.
void QelTerrainSceneMgr::DetachPatchNodes() {
    for (QelSceneNode* node : m_PatchNodes) node->DetachAllEntities();
}

// Returns the manager to its no-zone state; the view window size and the patch scene nodes
// themselves survive for the next zone.
void QelTerrainSceneMgr::Destroy() {
    QelLogPrintf(u"[QelTerrainSceneMgr::Destroy]");
    m_VisibleEntities.clear();
    m_VisiblePatchEntities.clear();
    m_VisibleObjectNodes.clear();
    m_DoorStates.clear();
    m_ViewBlockers.clear();
    m_ppSortedPatches.clear();
    m_nFramePatches = 0;
    DetachPatchNodes();
    m_PatchNodes.clear();
    m_VisiblePatches.clear();
    if (m_pPatchTree) m_pPatchTree->RemoveAllObjects();
    m_pPatchTree.reset();
    if (m_pObjectTree) m_pObjectTree->DeleteAllObjects();
    m_pObjectTree.reset();
    m_ObjectNodes.clear();
    m_pRoot->DetachAllEntities();
    if (m_pPatches) {
        // Requests still queued for these patches go, and a load running on the loader
        // thread is waited for, before the patches are freed under them.
        const size_t count = size_t(m_nPatchRows) * m_nPatchCols;
        // Each patch is matched by its address as a QelRsc, which is what the loader's requests
        // target.
        std::unordered_set<const QelRsc*> targets;
        for (size_t i = 0; i < count; ++i) targets.insert(static_cast<const QelRsc*>(&m_pPatches[i]));
        // Only loader 0 is consulted; without an engine, loader or queue the code goes straight to
        // the lock pass below.
        const QelLibMain* engine = QelLibMain::GetInstance();
        if (QelBaseBgLoader* loader = engine ? engine->FindBgLoader(0) : nullptr)
            if (QelBgRequestQueue* queue = loader->GetQueue()) {
                queue->RemoveByTarget(targets);
                // A request popped just now may not have reached its patch's lock yet.
                while (queue->IsRunningFor(targets) && !loader->IsThreadGone()) plat::YieldThread();
            }
        // Taking and at once dropping each patch's load lock blocks until any load still holding
        // it has finished, so the array can be freed afterwards.
        for (size_t i = 0; i < count; ++i) {
            QelAutoLock wait(m_pPatches[i].GetLoadLock(), kLockSite, __LINE__);
        }
    }
    m_pPatches.reset();
    m_ppFramePatches.reset();
    // With the centre at -1, the first SetCenterPatch with a real index on a later zone differs
    // from it and rebuilds the window.
    m_nPatchRows = m_nPatchCols = uint32_t(-1);
    m_nCenterRow = m_nCenterCol = -1;
    m_nViewRefreshState = 1;
    m_nPatchUpdateBudget = -1;
    m_spZone.Reset();
    for (auto& tile : m_RiverTiles) tile.Reset();
    for (auto& tile : m_LavaTiles) tile.Reset();
    m_bActive = 0;
    m_ZoneObjects.clear();
    // Patches still queued for finishing may point into the freed grid, so that queue is emptied
    // as well.
    ClearLoadedPatches();
}


// ---- Patch options ----------------------------------------------------------------------------

void QelTerrainSceneMgr::ShowOrientedBoxes(uint8_t on) {
    // Every patch takes the flag, and a patch with a node tree also spreads it from the tree's
    // root to its objects.
    if (!m_pPatches) return;
    for (size_t i = 0; i < size_t(m_nPatchRows) * m_nPatchCols; ++i) {
        m_pPatches[i].m_bDrawFlag = on;
        if (QelQuadTree* tree = m_pPatches[i].GetNodeTree()) tree->GetRoot()->BroadcastDrawOption(on);
    }
}

void QelTerrainSceneMgr::SetPatchFlag(uint8_t value) {
    if (!m_pPatches) return;
    for (size_t i = 0; i < size_t(m_nPatchRows) * m_nPatchCols; ++i) m_pPatches[i].m_bPatchFlag = value;
}

// Only patches that have a node tree are touched; the value reaches their objects through the
// tree's root.
void QelTerrainSceneMgr::SetPatchObjectOption(uint8_t value) {
    if (!m_pPatches) return;
    for (size_t i = 0; i < size_t(m_nPatchRows) * m_nPatchCols; ++i)
        if (QelQuadTree* tree = m_pPatches[i].GetNodeTree()) tree->GetRoot()->BroadcastObjectOption(value);
}

void QelTerrainSceneMgr::SetPatchObjectSelect(uint8_t value) {
    if (!m_pPatches) return;
    for (size_t i = 0; i < size_t(m_nPatchRows) * m_nPatchCols; ++i)
        if (QelQuadTree* tree = m_pPatches[i].GetNodeTree()) tree->GetRoot()->BroadcastSelect(value);
}

// ---- Zone set-up ------------------------------------------------------------------------------

void QelTerrainSceneMgr::Report(float percent) const {
    // Without a callback, progress is dropped.
    if (m_pfnProgress) m_pfnProgress(percent);
}

// The result tells SetZone whether the archive settled the request. It is true once a matching
// entry has been read, even if the zone proved unusable, so the manager is not asked as well. It
// is false when the disk manager, the archive, the day or night folder, or an openable matching
// entry is missing.
bool QelTerrainSceneMgr::LoadZoneFromArchive(const MoString& name, bool night) {
    QelVDiskMgr* disks = QelVDiskMgr::GetInstance();
    if (!disks) return false;
    std::shared_ptr<MoVDFile> archive = disks->FindVDisk(kZoneArchive);
    if (!archive) archive = disks->AddVDisk(m_strDataFolder + kZoneArchive);
    if (!archive) return false;
    MoVDDir* folder = QelVDiskMgr::FindEntry(archive.get(), night ? u"vdisk root\\night\\" : u"vdisk root\\day\\");
    if (!folder) {
        QelLogPrintf(u"SetZone::GetDir Failed !!");
        return false;
    }
    // The archive keeps its names lower-cased; a zone name with capitals is found all the same.
    const MoString wanted = ToLowerString(name);
    for (size_t i = 0; i < folder->GetFileCount(); ++i) {
        MoVDEntry* entry = folder->GetFileByIndex(i);
        if (!entry || ToLowerString(entry->GetName()) != wanted) continue;
        MoMappedFile reader;
        // An entry that cannot be mapped or is empty is passed over, and later entries with the
        // same name are still tried.
        if (!MoMappedFile::OpenVDEntry(reader, *entry) || reader.GetSize() == 0) continue;
        auto* zone = new QelTZone;
        const bool usable = zone->LoadTZone(reader);
        reader.Close();
        if (!usable) {
            // A zone that cannot be used is dropped; SetZone then stays without one.
            delete zone;
            return true;
        }
        zone->SetName(name);
        zone->SetLoaded(true);
        if (QelTZoneMgr* zones = QelTZoneMgr::GetInstance()) {
            zone->SetManager(zones);
            {
                QelAutoLock lock(zones->MapLock(), __FILE__, __LINE__);
                // When AddRsc takes the zone, ownership moves to the manager and the local pointer
                // is cleared; the map lock covers only the insertion.
                if (zones->AddRsc(zone)) zone = nullptr;
            }
            // A refused zone is unlinked and deleted, and the handle then takes whatever the
            // manager files under that name, which may be an earlier copy or nothing.
            if (zone) {
                zone->SetManager(nullptr);
                delete zone;
            }
            QelRscHandle<QelRsc> filed = zones->FindRsc(name);
            m_spZone = QelRscHandle<QelTZone>(static_cast<QelTZone*>(filed.GetPtr()));
        } else {
            // Without a manager, the handle holds the zone built here.
            m_spZone = QelRscHandle<QelTZone>(zone);
        }
        return true;
    }
    return false;
}

void QelTerrainSceneMgr::SetZone(const MoString& name, bool night) {
    QelLogPrintf(u"[QelTerrainSceneMgr::SetZone]");
    m_bMaskLoaded = 0;
    m_pMaskBytes.clear();
    m_pWorldGrid.clear();
    // Asking for the zone already held returns here; any other name tears the current zone down
    // through ResetRoot first.
    if (m_spZone) {
        if (m_spZone->GetName() == name) return;
        ResetRoot();
    }
    m_PickNodes.clear();
    m_bActive = 0;
    // Queued patch requests read the view position on the loader thread.
    QelBGEntity::StorePosition(&m_vViewPos.x, 0.0f, 0.0f, 0.0f);
    ClearLoadedPatches();
    // The patch nodes are made only when the list is empty, m_nViewPatchCnt squared of them; later
    // zones reuse them until SetViewPatchCnt replaces them.
    if (m_PatchNodes.empty()) {
        for (uint32_t row = 0; row < m_nViewPatchCnt; ++row)
            for (uint32_t column = 0; column < m_nViewPatchCnt; ++column)
                if (QelSceneNode* node = PatchNode(m_pRoot.get(), FormatString(u"PatchNode_%d_%d_b", row, column)))
                    m_PatchNodes.push_back(node);
    }
    // The manager is asked only when the archive was not tried or found nothing. An unusable zone
    // found in the archive therefore ends in the failure branch below.
    bool archiveAnswered = false;
    if (!m_strDataFolder.empty()) archiveAnswered = LoadZoneFromArchive(name, night);
    if (!m_spZone && !archiveAnswered)
        if (QelTZoneMgr* zones = QelTZoneMgr::GetInstance()) m_spZone = zones->LoadAs<QelTZone>(name);
    // On failure the error is logged and the archive unmounted, leaving no zone and no patch grid.
    if (!m_spZone) {
        const MoString message = FormatString(u"[QelTerrainSceneMgr::SetZone] zone load fail %s", name);
        QelLogPrintf(u"%s", message);
        QelLogWriteError(u"QelLib::QelTerrainSceneMgr::SetZone", 963, message);
        if (QelVDiskMgr* disks = QelVDiskMgr::GetInstance())
            if (disks->FindVDisk(kZoneArchive)) disks->RemoveVDisk(kZoneArchive);
        return;
    }

    ApplyZoneEnvironment();
    const QelTZone& zone = *m_spZone.GetPtr();
    m_nPatchRows = zone.m_nPatchRows;
    m_nPatchCols = zone.m_nPatchCols;
    const size_t patchCount = size_t(m_nPatchRows) * m_nPatchCols;
    // With nothrow, a failed allocation leaves m_pPatches null, so every step that needs the grid
    // is skipped; water, tiles and the sky timer are still set.
    m_pPatches.reset(new (std::nothrow) QelPatch[patchCount]);
    // Sized to this grid but made only when absent; Destroy frees it, so a zone set after a
    // teardown gets one of its own size.
    if (!m_ppFramePatches) m_ppFramePatches.reset(new (std::nothrow) QelPatch*[patchCount]());
    QelDebugPrintHook(" PatchLoading (%d, %d )\n", int32_t(m_nPatchRows), int32_t(m_nPatchCols));
    const uint32_t cells = zone.GetCellsPerPatch();
    if (m_pPatches) {
        for (uint32_t row = 0; row < m_nPatchRows; ++row) {
            for (uint32_t column = 0; column < m_nPatchCols; ++column) {
                // Row-major: with 4 columns, row 2 column 1 is entry 9.
                QelPatch& patch = m_pPatches[column + size_t(row) * m_nPatchCols];
                const MoString file = zone.GetPatchFileName(int32_t(row), int32_t(column));
                patch.SetName(file);
                patch.SetZone(m_spZone);
                // Passes row*cells, row, column and column*cells; with 64 cells per patch, row 2
                // column 3 passes 128, 2, 3, 192.
                patch.Init(int32_t(row * cells), int32_t(row), int32_t(column), int32_t(column * cells), this);
                patch.LoadFile(file);
                // The colour map named by the file gives the shade grid; the device texture
                // waits until the patch comes into view.
                if (QelPatchRenderer* renderer = patch.GetRenderer()) {
                    renderer->CollectTotalMapColorInfo();
                    renderer->ReleaseDevice();
                    if (m_bEditMode) renderer->SetUp();
                }
                // Progress is the patch's share of the grid held between 20 and 70: with 100
                // patches, patch 10 reports 20 and patch 50 reports 50.
                const float p = float(row * m_nPatchCols + column) / float(patchCount) * 100.0f;
                Report(std::clamp(p, 20.0f, 70.0f));
            }
        }
    }

    // Objects come from the zone's title plus ".dgp". Each is placed by its x and z into the patch
    // under it, and objects off the grid are skipped.
    if (LoadZoneObjects(GetFileTitle(name) + u".dgp") && m_pPatches) {
        for (const auto& [objectName, record] : m_ZoneObjects) {
            uint32_t row = 0, column = 0;
            if (!GetPatchIndex(record.position[0], record.position[2], &row, &column)) continue;
            QelPatch& patch = m_pPatches[size_t(column) + size_t(row) * m_nPatchCols];
            patch.AddObject(record);
            patch.ProcessNodeQueue();
        }
    }
    ClearWater();
    CreateZoneWater();
    ApplyZoneWater();
    if (QelShaderMgr* shaders = QelShaderMgr::GetInstance()) {
        m_RiverTiles[0] = shaders->LoadTxtr(u"rivertile.bmp");
        m_RiverTiles[1] = shaders->LoadTxtr(u"rivertile.bmp");
        m_LavaTiles[0] = shaders->LoadTxtr(u"lavatile.tga");
        m_LavaTiles[1] = shaders->LoadTxtr(u"lavatile1.tga");
    }
    m_spZone->m_fSkyUpdate = 60.0f;
    // Only edit mode starts active here.
    m_bActive = m_bEditMode;

    Vector3 ground{};
    // The patches within half a window of the start position are loaded and finished in place,
    // without the background loader. A window of 9 gives up to 81 patches, fewer at the grid's
    // edge.
    MapToGroundPos(m_vStartMapPos, &ground);
    uint32_t row = 0, column = 0;
    if (m_pPatches && GetPatchIndex(ground.x, ground.z, &row, &column)) {
        const int64_t h = m_nViewPatchCnt / 2;
        for (int64_t r = int64_t(row) - h; r <= int64_t(row) + h; ++r) {
            for (int64_t c = int64_t(column) - h; c <= int64_t(column) + h; ++c) {
                if (r < 0 || c < 0 || r >= int64_t(m_nPatchRows) || c >= int64_t(m_nPatchCols)) continue;
                QelPatch& patch = m_pPatches[size_t(c) + size_t(r) * m_nPatchCols];
                patch.Load(patch.GetFileName());
                FinishPatch(&patch, false);
                // Same share formula clamped to 70..80, so a start near the top rows reports 70
                // throughout.
                const float p = float(r * m_nPatchCols + c) / float(patchCount) * 100.0f;
                Report(std::clamp(p, 70.0f, 80.0f));
            }
        }
    }
    m_nViewRefreshState = 1;
    // The zone's grass grows from this manager's grass masks.
    if (Dendra::CDendraRenderer* trees = GetOwner() ? GetOwner()->GetDendraRenderer() : nullptr) {
        trees->SetTerrain(this);
        trees->SetGrassTexture(WideToAnsiTls(m_spZone->m_strGrassTexture.c_str()));
    }
    // The archive is removed once the zone is built, so each SetZone mounts it again.
    if (QelVDiskMgr* disks = QelVDiskMgr::GetInstance())
        if (disks->FindVDisk(kZoneArchive)) disks->RemoveVDisk(kZoneArchive);
}

// A file that cannot be loaded or read leaves the object list empty and returns false; only a read
// failure is logged.
bool QelTerrainSceneMgr::LoadZoneObjects(const MoString& name) {
    m_ZoneObjects.clear();
    QelTZoneMgr* zones = QelTZoneMgr::GetInstance();
    MoMappedFile reader;
    if (!zones || !zones->LoadFileData(reader, name)) return false;
    // The reader views the mapped bytes, which stay valid only while reader is open.
    if (ReadZoneObjects(ByteReader(reader.GetData(), reader.GetSize()))) return true;
    m_ZoneObjects.clear();
    QelLogPrintf(u"[QelTerrainSceneMgr::LoadZoneObjects] %s cannot be read", name);
    return false;
}

bool QelTerrainSceneMgr::ReadZoneObjects(ByteReader bytes) {
    // The first word is not read.
    bytes.Skip(std::min<size_t>(4, bytes.Remaining()));
    ChunkReader walk(bytes);
    walk.SetZeroSizeSkipsNothing(true);
    // Fields read from c move the same cursor the walk reads headers from, so a known chunk's size
    // is never consulted.
    ByteReader& c = walk.Content();
    MoChunkHeader h;
    while (walk.NextHeader(h)) {
        // Every other chunk at this level is a group: its chunks follow.
        if (h.tag != 0x3018) continue;
        // count starts at 0, so a group whose count is cut off entirely reads no objects.
        uint32_t count = 0;
        qelterrain::ReadField(c, count);
        QelPatchObjInfo record;
        uint32_t ended = 0;
        MoChunkHeader o;
        // Stops after count objects or when headers run out; chunks after the last object go back
        // to the outer loop.
        while (ended < count && walk.NextHeader(o)) {
            // This tag is passed over so the chunks inside it are read as object fields.
            if (o.tag == 0x3019) continue;
            // The end tag stores the record gathered so far under its name and counts one object.
            if (o.tag == 0x3031) {
                ++ended;
                m_ZoneObjects.emplace(record.name, record);
                continue;
            }
            if (QelReadObjectField(o.tag, c, record)) continue;
            // An unknown tag is skipped by size; a bad size refuses the whole file, while a skip
            // past the end keeps the objects stored so far and reports success.
            switch (qelterrain::SkipChunk(walk, o)) {
                case qelterrain::Skip::kDone: break;
                case qelterrain::Skip::kBadSize: return false;
                case qelterrain::Skip::kPastEnd: return true;
            }
        }
        // A failed header inside a group stops the read at once.
        if (walk.Failed()) return false;
    }
    // A header cut by the end of the file fails the load.
    return !walk.Failed();
}

// ---- The window ------------------------------------------------------------------------------

float QelTerrainSceneMgr::PatchWorldSize() const { return m_spZone ? m_spZone->GetPatchSize() : 0.0f; }

// Side of the patch quadtree: patch size times 2 to the power count/2, so a window of 9 spans 16
// patch widths; the shift is capped at 63.
float QelTerrainSceneMgr::PatchTreeSide() const {
    return PatchWorldSize() * float(uint64_t(1) << std::min<uint32_t>(m_nViewPatchCnt / 2, 63));
}

void QelTerrainSceneMgr::SetViewPatchCnt(uint32_t count) {
    QelLogPrintf(u"[QelTerrainSceneMgr::SetViewPatchCnt]");
    // Outside edit mode, with the minimum switch on, fewer than 9 becomes 9.
    if (!m_bEditMode && m_bMinViewNine && count < 9) count = 9;
    // The cap is even, so an over-large count ends as exactly kMaxViewPatchCnt after the odd bump;
    // 10 becomes 11, 7 stays 7, 0 becomes 1.
    count = std::min(count, kMaxViewPatchCnt - 1);
    if (count % 2 == 0) ++count;
    // An unchanged count returns unless m_bRebuildPatchNodes asks for a rebuild; that request is
    // cleared below.
    if (!m_bRebuildPatchNodes && count == m_nViewPatchCnt) return;
    m_nViewPatchCnt = count;
    m_bRebuildPatchNodes = 0;
    DetachPatchNodes();
    m_PatchNodes.clear();
    m_VisiblePatches.clear();
    m_PatchNodes.reserve(size_t(count) * count);
    m_VisiblePatches.reserve(size_t(count) * count);
    if (m_pPatchTree) m_pPatchTree->RemoveAllObjects();
    m_pPatchTree.reset();
    m_pRoot->DetachAllEntities();
    for (uint32_t row = 0; row < count; ++row)
        for (uint32_t column = 0; column < count; ++column)
            if (QelSceneNode* node = PatchNode(m_pRoot.get(), FormatString(u"PatchNode_%d_%d_s", row, column)))
                m_PatchNodes.push_back(node);
    // Depth is the smallest d with 2^d at least count: 9 gives 4, 1 gives 0.
    uint16_t depth = 0;
    while ((uint64_t(1) << depth) < count) ++depth;
    m_nPatchTreeDepth = depth;
    UpdatePatchList();
}

// Edit mode loads in place; otherwise background loading needs loader 0 to exist and run threaded.
bool QelTerrainSceneMgr::BackgroundLoading() const {
    if (m_bEditMode) return false;
    const QelLibMain* engine = QelLibMain::GetInstance();
    const QelBaseBgLoader* loader = engine ? engine->FindBgLoader(0) : nullptr;
    return loader && loader->IsThreaded();
}

void QelTerrainSceneMgr::UpdatePatchList() {
    if (!m_pPatches || !m_spZone) return;
    std::vector<std::pair<int32_t, int32_t>> leaving = m_VisiblePatches;
    m_VisiblePatches.clear();
    // Bounds are clipped to the grid: centre row 1 with half-width 4 in an 8-row grid gives rows 0
    // to 5.
    const int64_t h = m_nViewPatchCnt / 2;
    const int64_t firstRow = std::max<int64_t>(0, int64_t(m_nCenterRow) - h);
    const int64_t lastRow = std::min<int64_t>(int64_t(m_nPatchRows) - 1, int64_t(m_nCenterRow) + h);
    const int64_t firstColumn = std::max<int64_t>(0, int64_t(m_nCenterCol) - h);
    const int64_t lastColumn = std::min<int64_t>(int64_t(m_nPatchCols) - 1, int64_t(m_nCenterCol) + h);
    std::vector<std::pair<int32_t, int32_t>> window;
    for (int64_t row = firstRow; row <= lastRow; ++row)
        for (int64_t column = firstColumn; column <= lastColumn; ++column) window.emplace_back(int32_t(row), int32_t(column));
    // leaving keeps only patches outside the new window; outside edit mode those are asked to
    // release if idle. GetPatchByIndex takes the column first.
    std::erase_if(leaving, [&](const auto& pair) { return std::find(window.begin(), window.end(), pair) != window.end(); });
    if (!m_bEditMode)
        for (const auto& [row, column] : leaving)
            if (QelPatch* patch = GetPatchByIndex(uint32_t(column), uint32_t(row))) patch->ReleaseIfIdle();
    m_VisiblePatches = window;
    DetachPatchNodes();

    const bool background = BackgroundLoading();
    QelCommonBgLoader* loader = nullptr;
    // When loader 0 is not a QelCommonBgLoader, loader stays null and patches load in place.
    if (background)
        if (const QelLibMain* engine = QelLibMain::GetInstance())
            loader = dynamic_cast<QelCommonBgLoader*>(engine->FindBgLoader(0));
    // The rectangle starts inverted so the first patch sets all four sides; an empty window leaves
    // it inverted.
    m_rcVisible = {10000, 10000, -10000, -10000};
    for (size_t i = 0; i < m_VisiblePatches.size(); ++i) {
        const auto [row, column] = m_VisiblePatches[i];
        m_rcVisible.left = std::min(m_rcVisible.left, column);
        m_rcVisible.right = std::max(m_rcVisible.right, column);
        m_rcVisible.top = std::min(m_rcVisible.top, row);
        m_rcVisible.bottom = std::max(m_rcVisible.bottom, row);
        QelPatch& patch = m_pPatches[size_t(column) + size_t(row) * m_nPatchCols];
        if (loader) {
            // One request per visible patch, aimed at the patch, sharing m_vViewPos and placed at
            // the centre of the patch's terrain box.
            auto* request = new QelBGTerrain;
            request->SetPriority(kPatchRequestPriority);
            request->SetName(patch.GetFileName());
            request->SetFileName(patch.GetFileName());
            request->SetTargetRsc(&patch);
            request->SetViewerPosition(&m_vViewPos.x);
            const QelAABB& box = patch.GetTerrainBounds();
            request->SetPosition((box.GetMin().x + box.GetMax().x) * 0.5f, (box.GetMin().y + box.GetMax().y) * 0.5f,
                                 (box.GetMin().z + box.GetMax().z) * 0.5f);
            loader->PushRequest(request);
        } else {
            patch.Load(patch.GetFileName());
        }
        // Patches attach to nodes in window order; the bound check covers nodes that could not be
        // created.
        if (i < m_PatchNodes.size()) m_PatchNodes[i]->AttachEntity(&patch, true);
    }

    m_pRoot->Update(true, false);
    const float size = PatchWorldSize();
    // x is the centre column times patch size, and z counts rows from the far end: 8 rows, centre
    // row 2 and size 100 give (200, 500).
    const float origin[2] = {size * float(m_nCenterCol), size * (float(m_nPatchRows) - 1.0f - float(m_nCenterRow))};
    if (m_pPatchTree) {
        m_pPatchTree->RemoveAllObjects();
        m_pPatchTree->SetCenter(origin);
        m_pPatchTree->Reset();
    } else {
        m_pPatchTree = std::make_unique<QelQuadTree>(origin, PatchTreeSide(), m_nPatchTreeDepth);
    }
    // Only nodes holding a patch with non-empty bounds go into the tree.
    for (QelSceneNode* node : m_PatchNodes)
        if (node->GetEntityCount() > 0 && !node->GetBoundingBox().IsEmpty()) m_pPatchTree->AddObject(node);
    m_pPatchTree->UpdateBound();
}

void QelTerrainSceneMgr::SetCenterPatch(int32_t column, int32_t row) {
    // Without a zone or with the same centre, the window is left as it is.
    if (!m_spZone || (column == m_nCenterCol && row == m_nCenterRow)) return;
    m_nCenterCol = column;
    m_nCenterRow = row;
    UpdatePatchList();
}

void QelTerrainSceneMgr::SetCenterByPos(const Vector3& position) {
    uint32_t row = 0, column = 0;
    // A position off the grid leaves the centre unchanged.
    if (!GetPatchIndex(position.x, position.z, &row, &column)) return;
    SetCenterPatch(int32_t(column), int32_t(row));
}

void QelTerrainSceneMgr::LoadAroundMapPos(const Vector3& mapPos) {
    Vector3 ground{};
    MapToGroundPos(mapPos, &ground);
    SetCenterByPos(ground);
    uint32_t row = 0, column = 0;
    if (!m_pPatches || !GetPatchIndex(ground.x, ground.z, &row, &column)) return;
    // A fixed 5 by 5 block around the position loads and finishes in place, whatever the window
    // size or loader mode.
    for (int64_t r = int64_t(row) - 2; r <= int64_t(row) + 2; ++r)
        for (int64_t c = int64_t(column) - 2; c <= int64_t(column) + 2; ++c) {
            if (r < 0 || c < 0 || r >= int64_t(m_nPatchRows) || c >= int64_t(m_nPatchCols)) continue;
            QelPatch& patch = m_pPatches[size_t(c) + size_t(r) * m_nPatchCols];
            patch.Load(patch.GetFileName());
            FinishPatch(&patch, false);
        }
}

void QelTerrainSceneMgr::QueueLoadedPatch(QelPatch* patch) {
    QelAutoLock lock(m_Lock, kLockSite, 8273);
    m_LoadedPatches.Push(patch);
}

// Takes one patch per call; null when the queue is empty.
QelPatch* QelTerrainSceneMgr::ProcessLoadedPatch() {
    QelPatch* patch = nullptr;
    {
        QelAutoLock lock(m_Lock, kLockSite, 8297);
        if (m_LoadedPatches.Empty()) return nullptr;
        patch = m_LoadedPatches.Pop();
    }
    // The finishing step runs after both locks are released.
    FinishPatch(patch, true);
    return patch;
}

void QelTerrainSceneMgr::FinishPatch(QelPatch* patch, bool useLoader) {
    if (patch) patch->CreateObjects(useLoader);
}

// Creates pending objects for every patch in the grid, visible or not.
void QelTerrainSceneMgr::FinishAllPatches() {
    if (!m_pPatches) return;
    for (size_t i = 0; i < size_t(m_nPatchRows) * m_nPatchCols; ++i) m_pPatches[i].CreatePendingObjects();
}

void QelTerrainSceneMgr::ClearLoadedPatches() {
    QelAutoLock lock(m_Lock, kLockSite, 8287);
    m_LoadedPatches.Clear();
}

// Checked against the zone's own dimensions rather than the manager's copies.
bool QelTerrainSceneMgr::IsValidPatch(uint32_t row, uint32_t column) const {
    return m_spZone && row < m_spZone->m_nPatchRows && column < m_spZone->m_nPatchCols;
}

// Appends to out without clearing it first.
void QelTerrainSceneMgr::GetVisiblePatchList(std::vector<QelPatch*>* out) const {
    for (const auto& [row, column] : m_VisiblePatches)
        if (QelPatch* patch = GetPatchByIndex(uint32_t(column), uint32_t(row))) out->push_back(patch);
}

// ---- Zone information ------------------------------------------------------------------------

MoString QelTerrainSceneMgr::ZoneInfoFileName(const MoString& name) {
    // "abc.mvd" gives "abc.ize" and "abc" gives "abc.ize"; the suffix test is case-sensitive, so
    // "ABC.MVD" gives "ABC.MVD.ize".
    MoString title = name;
    if (title.size() >= 4 && title.compare(title.size() - 4, 4, u".mvd") == 0) title.resize(title.size() - 4);
    return title + u".ize";
}

void QelTerrainSceneMgr::LoadZoneInfo(const MoString& name, const MoString& folder, bool fromArchive) {
    constexpr const char16_t* kFunction = u"QelLib::QelTerrainSceneMgr::LoadZoneInfo";
    // A non-empty folder argument overrides the data folder.
    const MoString dir = folder.empty() ? m_strDataFolder : folder;
    if (dir.empty()) {
        QelLogPrintf(u"[QelTerrainSceneMgr::LoadZoneInfo] GameDataFolder is empty");
        return;
    }
    const bool lobby = name == kLobby;
    if (!lobby && !(m_spZone && m_spZone->IsLoaded())) {
        QelLogWriteError(kFunction, __LINE__, u"[QelTerrainSceneMgr::LoadZoneInfo]  Zone not loaded !!");
        return;
    }
    const MoString info = ZoneInfoFileName(name);
    MoMappedFile reader;
    if (fromArchive) {
        QelVDiskMgr* disks = QelVDiskMgr::GetInstance();
        std::shared_ptr<MoVDFile> archive = disks ? disks->FindVDisk(kInfoArchive) : nullptr;
        if (!archive && disks) archive = disks->AddVDisk(dir + kInfoArchive);
        if (!archive) {
            QelLogWriteError(kFunction, __LINE__, u"[QelTerrainSceneMgr::LoadZoneInfo] GameDataFolder is empty");
            return;
        }
        MoVDDir* ingame = QelVDiskMgr::FindEntry(archive.get(), u"vdisk root\\ingame\\");
        if (!ingame) {
            QelLogWriteError(kFunction, __LINE__, u"[QelTerrainSceneMgr::LoadZoneInfo]  Zone not loaded !!");
            return;
        }
        const MoString wanted = ToLowerString(info);
        bool found = false;
        // The first matching entry that opens with data is used; failed matches are closed and the
        // search goes on, and finding none returns silently.
        for (size_t i = 0; i < ingame->GetFileCount() && !found; ++i) {
            MoVDEntry* entry = ingame->GetFileByIndex(i);
            if (!entry || ToLowerString(entry->GetName()) != wanted) continue;
            found = MoMappedFile::OpenVDEntry(reader, *entry) && reader.GetSize() != 0;
            if (!found) reader.Close();
        }
        if (!found) return;
    } else {
        // The loose file is read for this call alone; the archive-only switch, which loader
        // threads read, is not touched and is set when the call ends.
        const bool opened = reader.Open(dir + info, u"rb");
        g_bVDiskOnly = true;
        if (!opened) return;
    }
    // The lobby's information is read into a local zone that ends with the call.
    if (lobby) {
        QelTZone lobbyZone;
        lobbyZone.LoadInGameEnv(reader, true);
    } else {
        m_spZone->LoadInGameEnv(reader, false);
    }
}

// Writes a loose file into the chosen folder; the information archive is not involved.
void QelTerrainSceneMgr::SaveZoneInfo(const MoString& name, const MoString& folder) {
    constexpr const char16_t* kFunction = u"QelLib::QelTerrainSceneMgr::SaveZoneInfo";
    const MoString dir = folder.empty() ? m_strDataFolder : folder;
    if (dir.empty()) {
        QelLogPrintf(u"[QelTerrainSceneMgr::SaveZoneInfo] GameDataFolder is empty");
        return;
    }
    const bool lobby = name == kLobby;
    if (!lobby && !(m_spZone && m_spZone->IsLoaded())) {
        QelLogWriteError(kFunction, __LINE__, u"[QelTerrainSceneMgr::SaveZoneInfo]  Zone not loaded !!");
        return;
    }
    const MoString path = dir + ZoneInfoFileName(name);
    if (lobby) {
        QelTZone lobbyZone;
        lobbyZone.SaveInGameEnv(path, true);
    } else {
        m_spZone->SaveInGameEnv(path, false);
    }
}

// ---- HDR values ---------------------------------------------------------------------------------

float QelTerrainSceneMgr::GetMiddleGray() const { return m_spZone ? m_spZone->m_fMiddleGray : m_fDefaultMiddleGray; }

// Setters write to the held zone, or without one to the manager's default, clamped:
// SetMiddleGray(1.5) stores 1.0.
void QelTerrainSceneMgr::SetMiddleGray(float value) {
    (m_spZone ? m_spZone->m_fMiddleGray : m_fDefaultMiddleGray) = std::clamp(value, 0.0f, 1.0f);
}

float QelTerrainSceneMgr::GetLuminanceBlend() const {
    return m_spZone ? m_spZone->m_fLuminanceBlend : m_fDefaultLuminanceBlend;
}

void QelTerrainSceneMgr::SetLuminanceBlend(float value) {
    (m_spZone ? m_spZone->m_fLuminanceBlend : m_fDefaultLuminanceBlend) = std::clamp(value, 0.0f, 1.0f);
}

float QelTerrainSceneMgr::GetBloomScale() const { return m_spZone ? m_spZone->m_fBloomScale : m_fDefaultBloomScale; }

// Bloom and star scales clamp to 0..3: SetBloomScale(5) stores 3.
void QelTerrainSceneMgr::SetBloomScale(float value) {
    (m_spZone ? m_spZone->m_fBloomScale : m_fDefaultBloomScale) = std::clamp(value, 0.0f, 3.0f);
}

float QelTerrainSceneMgr::GetStarScale() const { return m_spZone ? m_spZone->m_fStarScale : m_fDefaultStarScale; }

void QelTerrainSceneMgr::SetStarScale(float value) {
    (m_spZone ? m_spZone->m_fStarScale : m_fDefaultStarScale) = std::clamp(value, 0.0f, 3.0f);
}

int32_t QelTerrainSceneMgr::GetGlareType() const { return m_spZone ? m_spZone->m_nGlareType : m_nDefaultGlareType; }

// Glare type clamps to 0..11, so -2 stores 0.
void QelTerrainSceneMgr::SetGlareType(int32_t value) {
    (m_spZone ? m_spZone->m_nGlareType : m_nDefaultGlareType) = std::clamp(value, 0, 11);
}

uint32_t QelTerrainSceneMgr::GetHDRColour() const {
    return m_spZone ? m_spZone->m_dwHDRColour : m_dwDefaultHDRColour;
}

// The colour is stored as given, without a range check.
void QelTerrainSceneMgr::SetHDRColour(uint32_t value) { (m_spZone ? m_spZone->m_dwHDRColour : m_dwDefaultHDRColour) = value; }
