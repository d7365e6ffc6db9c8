/*
 * Loads one terrain patch from its chunked file and keeps it ready for drawing and ground queries.
 * Load, under m_csLoad, runs LoadPatch, which maps the file through the zone manager and walks the
 * version-6 chunks with loadPatch_6 and its sub-readers (vertices, objects, cells, renderer
 * block). LoadPatch then sets the bounds and the node tree. CreateDeviceObjects then builds the
 * vertex buffer and the shared index buffer under the render device lock, and a patch with both
 * m_bLoaded and m_bDeviceReady set is handed to the scene manager. m_bBadChunk is shared by all
 * the readers and ends each walk that sees it; Clear undoes both steps.
 */
#include "engine/terrain/QelPatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/file/Chunk.h"
#include "common/file/MoMappedFile.h"
#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "engine/dendra/CDendraRenderer.h"
#include "engine/frk/QelFrkNode.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRiverMesh.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/resource/QelTZoneMgr.h"
#include "engine/resource/QelTerrainTxtrMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/terrain/QelPatchRenderer.h"
#include "engine/terrain/QelQuadTree.h"
#include "engine/terrain/QelTerrainRead.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "platform/render/Device.h"
#include "platform/time/Clock.h"

using plat::d3dx::Vector3;
using qelterrain::ReadField;
using qelterrain::ReadName;

namespace {

// Site name passed with a line number to each QelAutoLock taken in this file.
constexpr const char* kSite = "Terrain\\QelPatch";
// The bounds of the vertices start from these.
constexpr float kBoundStart = 100000.0f;

}  // namespace

// Worked: 100.4 becomes 32867.4, truncated to 32867; 70000 becomes 102767, whose low 16 bits give
// 37231; NaN gives 0. Saturating to INT32_MAX gives 65535 and to INT32_MIN gives 0 after the cut.
uint16_t QelServerHeight(float worldHeight) {
    const float v = std::trunc(worldHeight + 32767.0f);
    // Only NaN compares unequal to itself.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0f) return uint16_t(INT32_MAX);
    if (v <= -2147483648.0f) return uint16_t(INT32_MIN);
    return uint16_t(int32_t(v));
}

// The last-use stamp starts here, so idle release measures from construction until Load refreshes
// it. The shared LOD table is refilled from the current process-wide threshold, and both boxes
// stay empty until LoadPatch sets them.
QelPatch::QelPatch() {
    m_dwLastUse = plat::GetTickCount();
    FillLodTable(GetLodThreshold());
    m_TerrainBounds.SetEmpty();
    m_BoundBox.SetEmpty();
}

QelPatch::~QelPatch() { Clear(); }

// ---- Resource side ----------------------------------------------------------------------------

float QelPatch::GetLoadFarDistance() const { return m_pSceneMgr ? m_pSceneMgr->m_fPatchFarDist : 0.0f; }

// The y is always 0: bounds from (0, 5, 0) to (64, 90, 64) give (32, 0, 32).
Vector3 QelPatch::GetLoadCentre() const {
    const Vector3& n = m_TerrainBounds.GetMin();
    const Vector3& x = m_TerrainBounds.GetMax();
    return {(n.x + x.x) * 0.5f, 0.0f, (n.z + x.z) * 0.5f};
}

// The entity name, the resource name and the file name are kept equal; LoadPatch reads the file by
// m_strFileName.
void QelPatch::SetName(const MoString& name) {
    QelEntity::SetName(name);
    QelRsc::SetName(name);
    m_strFileName = name;
}

void QelPatch::DrawOBB() {
    const QelRender* render = QelRender::GetInstance();
    if (render && render->m_bBoundDisplay) DrawBoundBox(m_TerrainBounds);
}

// Tests m_BoundBox, which LoadPatch sets to the same box as m_TerrainBounds.
bool QelPatch::IntersectRay(const Vector3& origin, const Vector3& direction) {
    return plat::d3dx::BoxBoundProbe(&m_BoundBox.GetMin(), &m_BoundBox.GetMax(), &origin, &direction);
}

// ---- Life --------------------------------------------------------------------------------------

bool QelPatch::Init(int32_t originRow, int32_t patchRow, int32_t patchCol, int32_t originCol,
                    QelTerrainSceneMgr* sceneMgr) {
    // Only stores the place and makes per-patch objects; no file is read here, and the result is
    // always true.
    m_nOriginRow = originRow;
    m_nPatchRow = patchRow;
    m_nPatchCol = patchCol;
    m_nOriginCol = originCol;
    m_pSceneMgr = sceneMgr;
    m_fDetailFactor = 1.0f;
    m_LeftBase = {};
    m_RightBase = {};
    // Each base triangle starts with the other as its base neighbour and with no children, the
    // unsplit state.
    m_LeftBase.baseNeighbour = &m_RightBase;
    m_RightBase.baseNeighbour = &m_LeftBase;
    m_pRayHits = std::make_unique<QelPickRecord[]>(kPickRecords);
    m_pRayHits2 = std::make_unique<QelPickRecord[]>(kPickRecords);
    // Without a scene manager the patch has no renderer, and the file's renderer block is then
    // passed over.
    if (sceneMgr) m_pRenderer = sceneMgr->CreatePatchRenderer();
    return true;
}

void QelPatch::LoadFile(const MoString& name) {
    SetName(name);
    LoadPatch();
}

bool QelPatch::Load(const MoString& name) {
    QelAutoLock lock(m_csLoad, kSite, __LINE__);
    // The main thread reads the name while a load may run here: it is written only when it
    // changes.
    if (name != m_strFileName) SetName(name);
    // Each step runs only while its flag is unset, so a later call finishes what an earlier one
    // could not, such as a missing device, and otherwise only hands over and stamps.
    if (!m_bLoaded) LoadPatch();
    if (!m_bDeviceReady) CreateDeviceObjects();
    // The hand-over happens on every call that finds both flags set.
    if (m_bLoaded && m_bDeviceReady && m_pSceneMgr) m_pSceneMgr->QueueLoadedPatch(this);
    // Stamped even when loading failed, which also postpones the idle release.
    m_dwLastUse = plat::GetTickCount();
    return true;
}

void QelPatch::ReleaseIfIdle() {
    QelAutoLock lock(m_csLoad, kSite, __LINE__);
    ReleaseWhenIdle();
}

bool QelPatch::IsEditMode() const { return m_pSceneMgr && m_pSceneMgr->m_bEditMode; }

bool QelPatch::HasWorld() const { return m_pSceneMgr && m_pSceneMgr->GetOwner(); }

uint32_t QelPatch::CellsPerSide() const { return m_rpParentZone ? m_rpParentZone->GetCellsPerPatch() : 0; }

// Always starts from nothing: earlier file data is dropped and m_bLoaded cleared, so a failed load
// leaves the patch unloaded.
bool QelPatch::LoadPatch() {
    FreeFileData();
    m_bLoaded = false;
    QelTZoneMgr* zones = QelTZoneMgr::GetInstance();
    MoMappedFile reader;
    // A missing zone manager or an unreadable file fails before any parsing.
    if (!zones || !zones->LoadFileData(reader, m_strFileName)) return false;
    ByteReader bytes(reader.GetData(), reader.GetSize());
    uint32_t version = 0;
    // A file shorter than four bytes is refused.
    if (!bytes.Has(sizeof version)) return false;
    version = bytes.U32();
    if (version == 1) {
        QelLogWriteError(u"QelLib::QelPatch::LoadPatch", 1102, u"Dont Use LoadPatch Version 1");
    } else if (version != 6 || !loadPatch_6(bytes)) {
        return false;
    }
    // Closed only after the body is parsed, since the byte reader points into the mapped data.
    reader.Close();

    // Min starts at +kBoundStart and max at -kBoundStart so the first vertex replaces both;
    // vertices at x 0 and 64 give an x range of 0 to 64. With no vertices the box stays inverted.
    Vector3 n{kBoundStart, kBoundStart, kBoundStart};
    Vector3 x{-kBoundStart, -kBoundStart, -kBoundStart};
    for (const QelPatchVertex& v : m_pVertices) {
        n = {std::min(n.x, v.position[0]), std::min(n.y, v.position[1]), std::min(n.z, v.position[2])};
        x = {std::max(x.x, v.position[0]), std::max(x.y, v.position[1]), std::max(x.z, v.position[2])};
    }
    m_BoundBox.Set(n, x);
    m_TerrainBounds.Set(n, x);
    // The tree is made once and survives FreeFileData, so a reload keeps the first centre and
    // width; its width is the x extent, e.g. 64.
    if (!m_pNodeTree) {
        const float centre[2] = {(n.x + x.x) * 0.5f, (n.z + x.z) * 0.5f};
        m_pNodeTree = std::make_unique<QelQuadTree>(centre, std::abs(n.x - x.x), uint16_t(3));
        m_pNodeTree->GetRoot()->MergeBound(m_TerrainBounds);
    }
    // The shared triangle pool is made after a parse that got this far.
    CreateTriPool();
    m_bLoaded = true;
    return true;
}

bool QelPatch::loadPatch_6(ByteReader bytes) {
    // A zone with 32 cells per patch side expects 33 x 33 vertices; without a zone, side is 1 and
    // countsValid fails anyway.
    const uint32_t side = CellsPerSide() + 1;
    // Counts are usable when they match the zone's vertices per patch side.
    auto countsValid = [&] {
        return m_rpParentZone && m_nVertsX >= 2 && m_nVertsZ >= 2 && m_nVertsX == side && m_nVertsZ == side;
    };
    m_bBadChunk = false;
    bool vertexBlock = false;
    bool grid = false;
    ChunkReader walk(bytes);
    walk.SetZeroSizeSkipsNothing(true);
    ByteReader& c = walk.Content();
    MoChunkHeader h;
    bool readOn = true;
    // The walk ends at the end of the data, at a bad chunk size or failed river mesh
    // (m_bBadChunk), or when a skipped chunk claims to run past the end (readOn).
    while (readOn && !m_bBadChunk && walk.NextHeader(h)) {
        switch (h.tag) {
            case 0x1002: {
                uint32_t ignored = 0;
                ReadField(c, ignored);
                break;
            }
            case 0x3001: ReadField(c, m_dwFileValue); break;
            case 0x3002: ReadField(c, m_nVertsX); break;
            case 0x3003: ReadField(c, m_nVertsZ); break;
            case 0x3004:
            case 0x3005:
            case 0x3006:
            // Four consecutive tags fill the four names in order: index = tag - 0x3004, 0 to 3.
            case 0x3007: m_szNames[h.tag - 0x3004] = ReadName(c); break;
            case 0x3008:
                // Without usable counts nothing is allocated and the vertex chunks are passed
                // over one by one.
                if (countsValid()) {
                    // The count chunks must come before this one. 33 x 33 counts give 1089 zeroed
                    // vertices; fields a vertex leaves out stay zero.
                    m_pVertices.assign(size_t(m_nVertsX) * m_nVertsZ, QelPatchVertex{});
                    ReadVertices(walk);
                    vertexBlock = true;
                }
                break;
            case 0x3018: ReadObjects(walk); break;
            case 0x3032:
                if (countsValid()) {
                    // 33 x 33 vertices give 32 x 32 = 1024 cells and an 8192-byte grass mask,
                    // eight bytes per cell.
                    m_nCellCount = (m_nVertsX - 1) * (m_nVertsZ - 1);
                    m_pMHGrid = std::make_unique<QelMHGridCell[]>(m_nCellCount);
                    // Zero-filled: a zone without a grass-mask file grows no grass.
                    m_pGrassMask = std::make_unique<uint8_t[]>(size_t(m_nCellCount) * 8);
                    ReadCells(walk);
                    grid = true;
                }
                break;
            case 0x3040:
                m_pWater1 = std::make_unique<QelRiverMesh>();
                // A river mesh that fails to load marks the chunk bad, which ends the walk and
                // refuses the file.
                if (!m_pWater1->Load(walk)) m_bBadChunk = true;
                break;
            case 0x3050:
                m_pWater2 = std::make_unique<QelRiverMesh2>();
                if (!m_pWater2->Load(walk)) m_bBadChunk = true;
                break;
            case 0x3052:
                // Without a renderer the block's chunks meet this level and are passed over.
                if (m_pRenderer) ReadRendererBlock(walk);
                break;
            case 0x3065: ReadField(c, m_wGrassTotal); break;
            case 0x3066:
            case 0x3067:
            case 0x3068:
            // Index = tag - 0x3066, 0 to 3.
            case 0x3069: ReadField(c, m_fGrassParams[h.tag - 0x3066]); break;
            case 0x3070: ReadField(c, m_bDraw); break;
            case 0x3071:
                ReadField(c, m_wGrassCounts);
                // In edit mode a zero first count becomes 40, the value the member starts with.
                if (IsEditMode() && m_wGrassCounts[0] == 0) m_wGrassCounts[0] = 40;
                break;
            default:
                // kBadSize refuses the file; kPastEnd only stops reading, and what was read so far
                // is still checked below.
                switch (qelterrain::SkipChunk(walk, h)) {
                    case qelterrain::Skip::kDone: break;
                    case qelterrain::Skip::kBadSize: m_bBadChunk = true; break;
                    case qelterrain::Skip::kPastEnd: readOn = false; break;
                }
        }
    }
    // Refused unless the walk was clean, the counts fit the zone and vertices were read;
    // FreeFileData then drops the partial data, objects and river meshes included.
    if (m_bBadChunk || !countsValid() || !vertexBlock) {
        if (m_bBadChunk)
            QelLogPrintf(u"[QelPatch::LoadPatch] %s has a chunk whose size is below its header", m_strFileName);
        else
            QelLogPrintf(u"[QelPatch::LoadPatch] %s does not fit its zone (%u x %u vertices)", m_strFileName, m_nVertsX,
                         m_nVertsZ);
        FreeFileData();
        return false;
    }
    // A file without a cell grid gets one layer per cell from the vertices.
    if (!grid) BuildDefaultGrid();
    uint16_t total = 0;
    // The stored total is replaced by the sum of the eight counts, wrapping at 16 bits: counts 40
    // and 10 give 50 whatever the file said.
    for (uint16_t count : m_wGrassCounts) total = uint16_t(total + count);
    if (m_wGrassTotal != total) m_wGrassTotal = total;
    return true;
}

// Field chunks write into the current vertex until its end chunk (0x3017) moves on; reading stops
// once every allocated vertex has ended, and any further vertex chunks reach the outer walk's
// default skip.
void QelPatch::ReadVertices(ChunkReader& walk) {
    ByteReader& c = walk.Content();
    const size_t count = m_pVertices.size();
    size_t current = 0;
    MoChunkHeader h;
    while (current < count && walk.NextHeader(h)) {
        // Taken again for each chunk, so the reference follows current.
        QelPatchVertex& v = m_pVertices[current];
        switch (h.tag) {
            case 0x3009: break;
            case 0x3010: ReadField(c, v.position); break;
            case 0x3011: ReadField(c, v.normal); break;
            case 0x3012: ReadField(c, v.colour); break;
            case 0x3013: ReadField(c, v.tex0); break;
            case 0x3014: ReadField(c, v.tex1); break;
            case 0x3015: ReadField(c, v.tex2); break;
            case 0x3016: ReadField(c, v.tex3); break;
            case 0x3062: ReadField(c, v.tex4); break;
            case 0x3017: ++current; break;
            default:
                switch (qelterrain::SkipChunk(walk, h)) {
                    case qelterrain::Skip::kDone: break;
                    case qelterrain::Skip::kBadSize: m_bBadChunk = true; return;
                    case qelterrain::Skip::kPastEnd: return;
                }
        }
    }
}

void QelPatch::ReadRendererBlock(ChunkReader& walk) {
    ByteReader& c = walk.Content();
    // Writes straight into the renderer's splat description; the caller has checked m_pRenderer.
    QelSplatInfo& info = m_pRenderer->GetSplatInfo();
    MoChunkHeader h;
    while (walk.NextHeader(h)) {
        switch (h.tag) {
            case 0x3053: {
                uint32_t ignored = 0;
                ReadField(c, ignored);
                ReadName(c);
                break;
            }
            case 0x3054: {
                uint32_t layer = 0;
                ReadField(c, layer);
                MoString name = ReadName(c);
                // A layer number at or past kMaxLayers is read but dropped.
                if (layer < QelSplatInfo::kMaxLayers) info.layers[layer].texture = std::move(name);
                break;
            }
            case 0x3055: {
                uint32_t count = 0;
                ReadField(c, count);
                // The description holds four layers; a larger count would let the drawers
                // run past them.
                if (count > QelSplatInfo::kMaxLayers) {
                    QelLogPrintf(u"[QelPatch::LoadPatch] %s names %u ground layers; four are drawn", m_strFileName,
                                 count);
                    // A count of 6, for example, is logged and stored as kMaxLayers.
                    count = QelSplatInfo::kMaxLayers;
                }
                info.layerCount = count;
                break;
            }
            // The block's end chunk; chunks after it belong to the outer walk again.
            case 0x3056: return;
            case 0x3057: {
                uint32_t layer = 0, repeat = 0;
                ReadField(c, layer);
                ReadField(c, repeat);
                if (layer < QelSplatInfo::kMaxLayers) info.layers[layer].repeat = repeat;
                break;
            }
            case 0x3058: info.nameC = ReadName(c); break;
            case 0x3059: info.nameA = ReadName(c); break;
            case 0x3061: {
                info.nameB = ReadName(c);
                if (QelTerrainTxtrMgr* textures = QelTerrainTxtrMgr::GetInstance())
                    m_pRenderer->SetColorTexture(textures->LoadTxtr(info.nameB, QelRender::IsDefaultPoolTexture()));
                break;
            }
            default:
                switch (qelterrain::SkipChunk(walk, h)) {
                    case qelterrain::Skip::kDone: break;
                    case qelterrain::Skip::kBadSize: m_bBadChunk = true; return;
                    case qelterrain::Skip::kPastEnd: return;
                }
        }
    }
}

// The count says how many object end chunks to wait for; the loop stops after that many or at the
// end of the data.
void QelPatch::ReadObjects(ChunkReader& walk) {
    ByteReader& c = walk.Content();
    uint32_t count = 0;
    ReadField(c, count);
    // One record for the whole list: an object that leaves out a field keeps the value of
    // the object before it.
    QelPatchObjInfo record;
    uint32_t ended = 0;
    MoChunkHeader h;
    while (ended < count && walk.NextHeader(h)) {
        switch (h.tag) {
            case 0x3019: record.farDistance = 0.0f; break;
            case 0x3031:
                ++ended;
                EndObject(record);
                break;
            default:
                // Fields QelReadObjectField knows go into the record; anything else is skipped,
                // and a bad size ends the list and refuses the file.
                if (QelReadObjectField(h.tag, c, record)) break;
                switch (qelterrain::SkipChunk(walk, h)) {
                    case qelterrain::Skip::kDone: break;
                    case qelterrain::Skip::kBadSize: m_bBadChunk = true; return;
                    case qelterrain::Skip::kPastEnd: return;
                }
        }
    }
}

// Files each finished record into m_Objects by name; nothing is kept in edit mode.
void QelPatch::EndObject(QelPatchObjInfo& record) {
    if (IsEditMode()) return;
    // A duplicate name keeps the first record.
    if (m_Objects.count(record.name)) return;
    if (record.type != QelPatchObjInfo::kGrass && record.type != QelPatchObjInfo::kTree) {
        // For objects other than grass and trees, a negative far distance becomes 10000.
        if (record.farDistance < 0.0f) record.farDistance = 10000.0f;
        m_Objects.emplace(record.name, record);
        return;
    }
    MoString drive, folder, title, extension;
    SplitPath(record.file, drive, folder, title, extension);
    // A grass or tree record whose file is not .srt is logged and kept as a building instead.
    if (extension != u".srt") {
        record.type = QelPatchObjInfo::kBuilding;
        QelLogPrintf(u"%d : [%s] Error Data.. This File is not Tree Model!! ObjName : %s / ObjFile : %s ", 1517,
                     MoString(u"QelLib::QelPatch::loadPatch_6"), record.name, record.file);
    }
    // Only the title and extension are kept: a file given as trees\oak.srt is stored as oak.srt.
    record.file = title + extension;
    // Grass and trees join the vegetation through the world, and are kept only with one.
    if (!HasWorld()) return;
    // The tree renderer gets a pointer into m_Objects; map entries do not move when other records
    // are inserted.
    QelPatchObjInfo& kept = m_Objects.emplace(record.name, record).first->second;
    if (extension == u".srt")
        if (Dendra::CDendraRenderer* trees = m_pSceneMgr->GetOwner()->GetDendraRenderer()) trees->AddTreeFromPatch(&kept);
}

// Each cell chunk adds its layers to the current cell; the cell end chunk moves on, and reading
// stops after m_nCellCount cells.
void QelPatch::ReadCells(ChunkReader& walk) {
    ByteReader& c = walk.Content();
    uint32_t current = 0;
    MoChunkHeader h;
    while (current < m_nCellCount && walk.NextHeader(h)) {
        switch (h.tag) {
            case 0x3033: {
                uint8_t entries = 0;
                ReadField(c, entries);
                QelHeightLayerEntry work;
                // One working entry per cell chunk: an entry that leaves out height or mask
                // repeats the previous entry's value, and the first mask defaults to 10.
                work.mask = 10;
                QelMHGridCell& cell = m_pMHGrid[current];
                uint32_t appended = 0;
                MoChunkHeader e;
                while (appended < entries && walk.NextHeader(e)) {
                    switch (e.tag) {
                        case 0x3034: break;
                        case 0x3036: ReadField(c, work.height); break;
                        case 0x3037: ReadField(c, work.mask); break;
                        case 0x3038:
                            ++appended;
                            // At most 255 layers fit the 8-bit count; extra entries still count
                            // toward entries but are dropped.
                            if (cell.vMGrid.size() < 255) {
                                cell.vMGrid.push_back(work);
                                cell.count = uint8_t(cell.vMGrid.size());
                            }
                            break;
                        default:
                            switch (qelterrain::SkipChunk(walk, e)) {
                                case qelterrain::Skip::kDone: break;
                                case qelterrain::Skip::kBadSize: m_bBadChunk = true; return;
                                case qelterrain::Skip::kPastEnd: return;
                            }
                    }
                }
                break;
            }
            case 0x3039: ++current; break;
            default:
                switch (qelterrain::SkipChunk(walk, h)) {
                    case qelterrain::Skip::kDone: break;
                    case qelterrain::Skip::kBadSize: m_bBadChunk = true; return;
                    case qelterrain::Skip::kPastEnd: return;
                }
        }
    }
}

// One layer per cell from the vertex height at the cell centre, with the entry's other fields at
// their defaults. No grass mask is made here.
void QelPatch::BuildDefaultGrid() {
    const uint32_t columns = m_nVertsX - 1;
    const uint32_t rows = m_nVertsZ - 1;
    m_nCellCount = columns * rows;
    m_pMHGrid = std::make_unique<QelMHGridCell[]>(m_nCellCount);
    const float cell = m_rpParentZone->GetCellSize();
    // Rows count back from the zone's far edge on z; depth is the zone's whole z extent.
    const float depth = float(m_rpParentZone->m_nVertsZ - 1) * cell;
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < columns; ++c) {
            // Example: cell size 2, originCol 10 and c 3 give x = 2 x 13.5 = 27; a zone of 257
            // vertices gives depth 512, and originRow 32 with r 0 gives z = 512 - 64 - 1 = 447.
            const float x = cell * (float(m_nOriginCol + int32_t(c)) + 0.5f);
            const float z = depth - cell * float(m_nOriginRow + int32_t(r)) - cell * 0.5f;
            float height = 0.0f;
            // A failed height is 0, stored as server height 32767.
            if (!CellHeightAt(r, c, 0.5f, 0.5f, x, z, &height, nullptr)) height = 0.0f;
            QelHeightLayerEntry entry;
            entry.height = QelServerHeight(height);
            // Cells are row-major: index c + r x columns.
            QelMHGridCell& target = m_pMHGrid[c + r * columns];
            target.vMGrid.push_back(entry);
            target.count = 1;
        }
    }
}

// shrink_to_fit returns the vertex memory, not just the count; the node tree and the renderer are
// left alone.
void QelPatch::FreeFileData() {
    m_pVertices.clear();
    m_pVertices.shrink_to_fit();
    m_pMHGrid.reset();
    m_nCellCount = 0;
    m_pGrassMask.reset();
    m_pWater1.reset();
    m_pWater2.reset();
    m_Objects.clear();
    m_nVertsX = m_nVertsZ = 0;
}

// Returns false without setting m_bDeviceReady when the device or the buffer is missing, so the
// next Load tries again.
bool QelPatch::CreateDeviceObjects() {
    QelRender* render = QelRender::GetInstance();
    plat::d3d::Device* device = QelRender::GetD3DDevice();
    // The loader thread creates these while the main thread draws.
    std::unique_ptr<QelAutoLock> deviceLock;
    // Held until return, covering every device call below; taken only when there is a render
    // instance.
    if (render) deviceLock = std::make_unique<QelAutoLock>(render->GetDeviceLock(), kSite, __LINE__);
    if (m_pRenderer) m_pRenderer->SetUp();
    if (!m_pVertices.empty()) {
        if (!device) return false;
        m_nVertexCount = m_nVertsX * m_nVertsZ;
        // WDDM drivers get a default-pool buffer, others a managed one.
        const plat::d3d::Pool pool = render && render->IsWddm() ? plat::d3d::POOL_DEFAULT : plat::d3d::POOL_MANAGED;
        plat::d3d::VertexBuffer* buffer = nullptr;
        // Size example: 33 x 33 vertices x 72 bytes = 78408.
        const plat::d3d::Result r = device->CreateVertexBuffer(m_nVertexCount * uint32_t(sizeof(QelPatchVertex)),
                                                               plat::d3d::USAGE_WRITEONLY, kVertexFormat, pool,
                                                               &buffer, nullptr);
        if (plat::d3d::Failed(r) || !buffer) return false;
        // A second call replaces the buffer instead of losing the first.
        plat::d3d::SafeRelease(m_pVB);
        m_pVB = buffer;
        void* data = nullptr;
        // Offset 0 and size 0 lock the whole buffer; the vertex array is copied as is, its layout
        // being the buffer's format.
        if (!plat::d3d::Failed(m_pVB->Lock(0, 0, &data, 0)) && data) {
            std::memcpy(data, m_pVertices.data(), m_pVertices.size() * sizeof(QelPatchVertex));
            m_pVB->Unlock();
        }
    }
    // The shader manager keeps one index buffer per patch row and column and makes it only when
    // none exists; 33 x 33 vertices give a size argument of 33 x 33 x 6 x 2 = 13068.
    if (QelShaderMgr* shaders = QelShaderMgr::GetInstance())
        if (!shaders->FindTerrainIB(uint32_t(m_nPatchRow), uint32_t(m_nPatchCol)))
            shaders->CreateTerrainIB(uint32_t(m_nPatchRow), uint32_t(m_nPatchCol), m_nVertsX * m_nVertsZ * 6 * 2);
    if (m_pWater1) m_pWater1->CreateDeviceObjects();
    if (m_pWater2) m_pWater2->CreateDeviceObjects();
    m_nIndexCount = 0;
    // A patch without vertices still ends up device-ready.
    m_bDeviceReady = true;
    return true;
}

void QelPatch::ReleaseDeviceObjects() {
    // Returns at once when not ready, so a second call, such as the destructor's Clear after a
    // release, does nothing here.
    if (!m_bDeviceReady) return;
    {
        QelRender* render = QelRender::GetInstance();
        std::unique_ptr<QelAutoLock> deviceLock;
        // The device lock covers only the device releases; the CPU index copy is dropped after it.
        if (render) deviceLock = std::make_unique<QelAutoLock>(render->GetDeviceLock(), kSite, __LINE__);
        if (m_pRenderer) m_pRenderer->ReleaseDevice();
        plat::d3d::SafeRelease(m_pVB);
        if (m_pWater1) m_pWater1->ReleaseDeviceObjects();
        if (m_pWater2) m_pWater2->ReleaseDeviceObjects();
    }
    m_pIndices.clear();
    m_pIndices.shrink_to_fit();
    m_bDeviceReady = false;
    // Tessellation and index state are reset together with the buffer.
    m_bTessellated = 0;
    m_nIndexCount = 0;
    m_bIndicesDirty = 0;
}

void QelPatch::ReleaseIndexBuffer() {
    QelShaderMgr* shaders = QelShaderMgr::GetInstance();
    // A patch never placed by Init keeps row and column -1 and has no index buffer to release.
    if (!shaders || m_nPatchRow < 0 || m_nPatchCol < 0) return;
    QelRender* render = QelRender::GetInstance();
    std::unique_ptr<QelAutoLock> deviceLock;
    if (render) deviceLock = std::make_unique<QelAutoLock>(render->GetDeviceLock(), kSite, __LINE__);
    shaders->ReleaseTerrainIB(uint32_t(m_nPatchRow), uint32_t(m_nPatchCol));
}

// Also run by the destructor. Device resources go first, while the renderer still exists; queued
// nodes not yet inserted are deleted here.
void QelPatch::Clear() {
    ReleaseDeviceObjects();
    m_OneShotEffects.clear();
    // The one-shot Frk nodes are owned here and deleted before their entries go.
    for (auto& [order, entry] : m_OneShotFrkEffects) delete entry.node;
    m_OneShotFrkEffects.clear();
    ReleaseObjects();
    ReleaseKeptNodes();
    while (!m_NodeQueue.Empty()) delete m_NodeQueue.Pop();
    m_CollisionObjects.clear();  // every node holding one is gone
    m_pRenderer.reset();
    m_pRayHits.reset();
    m_pRayHits2.reset();
    FreeFileData();
    m_pNodeTree.reset();
    m_PickNodeNames.clear();
    m_LodNodeNames.clear();
    ReleaseIndexBuffer();
    // Cleared last, so the next Load parses the file again.
    m_bLoaded = false;
}
