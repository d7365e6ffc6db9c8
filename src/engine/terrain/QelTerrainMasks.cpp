// The zone's per-cell masks (movement, grass, town) and its environment sounds: each read from
// an archive of its own in the data folder, under the day or night folder, and handed cell by
// cell to the world grid and the patches, or sound by sound to the sound manager.
#include <algorithm>
#include <cstring>
#include <new>

#include "common/file/MoMappedFile.h"
#include "common/log/QelLog.h"
#include "common/string/MoString.h"
#include "common/vdisk/MoVDDir.h"
#include "common/vdisk/MoVDEntry.h"
#include "common/vdisk/MoVDFile.h"
#include "engine/mss/QelMssMgr.h"
#include "engine/mss/QelSoundPlayInfo.h"
#include "engine/resource/QelRscMgr.h"
#include "engine/resource/QelTZoneMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "engine/terrain/QelPatchSceneNode.h"
#include "engine/terrain/QelTerrainRead.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/terrain/QelZoneDataFile.h"

namespace {

// Each data kind has an archive of its own in the data folder, and inside the archive a file sits
// under the night folder or the day folder.
constexpr const char16_t* kMaskArchive = u"Mask.mvd";
constexpr const char16_t* kGrassMaskArchive = u"GrassMask.mvd";
constexpr const char16_t* kTownMaskArchive = u"TownMask.mvd";
constexpr const char16_t* kEnvSoundArchive = u"EnvSound.mvd";
constexpr const char16_t* kNightFolder = u"vdisk root\\night\\";
constexpr const char16_t* kDayFolder = u"vdisk root\\day\\";
// Each grass-mask cell takes this many bytes in the file and in a patch's grass mask, so cell (r,
// c) starts at byte (c + r * width) * 8.
constexpr uint32_t kGrassBytes = 8;
// The placed-object kind of a sound (the patch file's object type 6) marks a sound's node.
constexpr int32_t kSoundNodeKind = 6;

// The environment-sound file's chunk ids.
enum : uint32_t {
    // These ids are only compared against chunk tags in ReadEnvSounds; any tag not listed here is
    // skipped whole.
    kSoundList = 0x3018,
    kRecordStart = 0x3019,
    kName = 0x3020,
    kText1 = 0x3021,
    kText2 = 0x3022,
    kFile = 0x3023,
    kValue1 = 0x3024,
    kValue2 = 0x3025,
    kPosition = 0x3026,
    kDropped = 0x3027,
    kValue3 = 0x3028,
    kDistances = 0x3029,
    kValue4 = 0x3030,
    kRecordEnd = 0x3031,
    kValue5 = 0x3040,
    kValue6 = 0x3063,
    kText3 = 0x3064,
    kPatchEnd = 0x4011,
};

}  // namespace

// The archive in the data folder is tried first, with the file name lowercased. The file is looked
// up under the night or day folder, and for a night request also under the day folder when dayToo
// is set. If neither gives the file, the zone manager's LoadFileData is tried. The result is true
// when either path filled bytes.
bool QelTerrainSceneMgr::ReadZoneDataFile(const char16_t* archiveName, const MoString& fileName, bool night,
                                          bool dayToo, const char16_t* folderFailed, std::vector<uint8_t>* bytes) {
    bytes->clear();
    bool found = false;
    QelVDiskMgr* disks = QelVDiskMgr::GetInstance();
    if (!m_strDataFolder.empty() && disks) {
        // An archive someone else mounted stays mounted.
        std::shared_ptr<MoVDFile> archive = disks->FindVDisk(archiveName);
        // This is recorded before AddVDisk, so that only an archive this call mounted is removed
        // again at the end.
        const bool mountedHere = !archive;
        if (!archive) archive = disks->AddVDisk(m_strDataFolder + archiveName);
        if (archive) {
            const MoString wanted = ToLowerString(fileName);
            MoVDDir* folder = QelVDiskMgr::FindEntry(archive.get(), night ? kNightFolder : kDayFolder);
            if (!folder && folderFailed) QelLogPrintf(u"%s", MoString(folderFailed));
            found = qelterrain::ReadLowerNamedFile(folder, wanted, bytes);
            // LoadEnvSound passes dayToo as false, so a night environment-sound file is never
            // taken from the day folder.
            if (!found && night && dayToo) {
                MoVDDir* day = QelVDiskMgr::FindEntry(archive.get(), kDayFolder);
                found = qelterrain::ReadLowerNamedFile(day, wanted, bytes);
            }
            // The local reference to the archive is dropped before RemoveVDisk is called.
            archive.reset();
            if (mountedHere) disks->RemoveVDisk(archiveName);
        }
    }
    if (found) return true;
    QelTZoneMgr* zones = QelTZoneMgr::GetInstance();
    MoMappedFile reader;
    if (!zones || !zones->LoadFileData(reader, fileName)) return false;
    // The mapped bytes are copied into the vector, so they outlive reader.Close().
    bytes->assign(reader.GetData(), reader.GetData() + reader.GetSize());
    reader.Close();
    return true;
}

// The width and depth are checked against the zone caps. A zero-filled grid of width * depth *
// bytesPerCell bytes is then allocated, and the file bytes after the 4-byte header are copied in,
// cut to the grid size. For example, 256 x 256 one-byte cells from a 1000-byte file copy 996 bytes
// and leave the rest 0. If data is null or has no more than 4 bytes, the grid is all zeros and the
// call still returns true.
bool QelTerrainSceneMgr::CopyMaskCells(const uint8_t* data, size_t size, uint32_t width, uint32_t depth,
                                       uint32_t bytesPerCell, std::vector<uint8_t>* grid) {
    grid->clear();
    // The product is taken in 64 bits, so two sides near the 32-bit limit cannot wrap before the
    // caps are checked.
    const uint64_t cells = uint64_t(width) * depth;
    if (cells == 0 || width > QelZoneCaps::kMaxCellsPerSide || depth > QelZoneCaps::kMaxCellsPerSide ||
        cells > QelZoneCaps::kMaxWorldGridCells) {
        QelLogPrintf(u"[QelTerrainSceneMgr::CopyMaskCells] a mask of %u x %u cells is not made", width, depth);
        return false;
    }
    const uint64_t total = cells * bytesPerCell;
    try {
        grid->assign(size_t(total), 0);
    } catch (const std::bad_alloc&) {
        grid->clear();
        QelLogPrintf(u"[QelTerrainSceneMgr::CopyMaskCells] no memory for %u x %u cells", width, depth);
        return false;
    }
    constexpr size_t kHeader = 4;
    if (data && size > kHeader) std::memcpy(grid->data(), data + kHeader, size_t(std::min<uint64_t>(size - kHeader, total)));
    return true;
}

// Patches are stored row-major, at patchColumn + patchRow * m_nPatchCols. With 16 cells per patch,
// row 35 and column 70 give patch row 2 and column 4, with local row 3 and column 6. The local
// outputs are left untouched when null is returned.
QelPatch* QelTerrainSceneMgr::CellPatch(uint64_t row, uint64_t column, uint32_t* localRow,
                                        uint32_t* localColumn) const {
    const uint32_t s = m_spZone ? m_spZone->GetCellsPerPatch() : 0;
    if (s == 0 || !m_pPatches) return nullptr;
    const uint64_t patchRow = row / s;
    const uint64_t patchColumn = column / s;
    if (patchRow >= m_nPatchRows || patchColumn >= m_nPatchCols) return nullptr;
    *localRow = uint32_t(row % s);
    *localColumn = uint32_t(column % s);
    return &m_pPatches[size_t(patchColumn) + size_t(patchRow) * m_nPatchCols];
}

void QelTerrainSceneMgr::LoadMask(const MoString& fileName, bool night) {
    std::vector<uint8_t> bytes;
    if (!ReadZoneDataFile(kMaskArchive, fileName, night, true, u"LoadMask::GetDir Failed !!", &bytes)) return;
    if (!m_spZone) return;
    const uint32_t width = m_spZone->m_nCellsX;
    const uint32_t depth = m_spZone->m_nCellsZ;
    // The grid and the world grid are made once per zone: SetZone frees them.
    if (m_pMaskBytes.empty()) {
        if (!CopyMaskCells(bytes.data(), bytes.size(), width, depth, 1, &m_pMaskBytes)) return;
    } else {
        std::fill(m_pMaskBytes.begin(), m_pMaskBytes.end(), uint8_t(0));
        if (bytes.size() > 4)
            std::memcpy(m_pMaskBytes.data(), bytes.data() + 4, std::min(bytes.size() - 4, m_pMaskBytes.size()));
    }
    // The world grid must exist before the loop, because SetWorldGrid logs and does nothing while
    // it is empty.
    if (!HasWorldGrid() && !CreateWorldGrid()) return;
    for (uint64_t r = 0; r < depth; ++r) {
        for (uint64_t c = 0; c < width; ++c) {
            uint32_t localRow = 0, localColumn = 0;
            QelPatch* patch = CellPatch(r, c, &localRow, &localColumn);
            // A cell whose patch is missing or has no m_pMHGrid is skipped for both the world grid
            // and the patch.
            if (!patch || !patch->m_pMHGrid) continue;
            const uint8_t kind = m_pMaskBytes[size_t(c + r * width)];
            // SetWorldGrid adds an entry only to a cell that has none. On a reload, the world grid
            // therefore keeps the first kind, while the patch receives the new one.
            SetWorldGrid(int32_t(c), int32_t(r), kind);
            patch->SetCellMask(localRow, localColumn, kind);
        }
    }
    // The flag is set even when cells were skipped.
    m_bMaskLoaded = 1;
}

void QelTerrainSceneMgr::LoadGrassMask(const MoString& fileName, bool night) {
    constexpr const char16_t* kFunction = u"QelLib::QelTerrainSceneMgr::LoadGrassMask";
    QelLogPrintf(u"[%s]", MoString(kFunction));
    std::vector<uint8_t> bytes;
    if (!ReadZoneDataFile(kGrassMaskArchive, fileName, night, true, u"LoadMask::GetDir Failed !!", &bytes)) return;
    if (!m_spZone) return;
    const uint32_t width = m_spZone->m_nCellsX;
    const uint32_t depth = m_spZone->m_nCellsZ;
    // Unlike the movement mask, the grass grid is rebuilt on every load.
    m_pGrassMaskBytes.clear();
    if (!CopyMaskCells(bytes.data(), bytes.size(), width, depth, kGrassBytes, &m_pGrassMaskBytes)) return;
    for (uint64_t r = 0; r < depth; ++r) {
        for (uint64_t c = 0; c < width; ++c) {
            uint32_t localRow = 0, localColumn = 0;
            QelPatch* patch = CellPatch(r, c, &localRow, &localColumn);
            const uint32_t s = m_spZone->GetCellsPerPatch();
            // The patch-local index is localRow * s + localColumn, and it is checked against the
            // patch's cell count before the 8 bytes are copied.
            const uint64_t local = uint64_t(localRow) * s + localColumn;
            if (!patch || !patch->m_pGrassMask || local >= patch->GetCellCount()) {
                // The log recomputes the patch and local positions from r and c, guarding s
                // against zero, because CellPatch leaves localRow and localColumn at 0 when it
                // fails.
                QelLogPrintf(u"\n[%s] Failed GrassMask!!! \nnPatchRow[%u] nPatchCol[%u] nPatchLocalRow[%u] "
                             u"nPatchLocalCol[%u]",
                             MoString(kFunction), uint32_t(s ? r / s : 0), uint32_t(s ? c / s : 0),
                             uint32_t(s ? r % s : 0), uint32_t(s ? c % s : 0));
                continue;
            }
            std::memcpy(&patch->m_pGrassMask[size_t(local) * kGrassBytes],
                        &m_pGrassMaskBytes[size_t(c + r * width) * kGrassBytes], kGrassBytes);
        }
    }
    m_bGrassMaskLoaded = 1;
}

void QelTerrainSceneMgr::LoadTownMask(const MoString& fileName, bool night) {
    // Unlike LoadMask and LoadGrassMask, the flag is cleared first, so any early return leaves it
    // at 0.
    m_bTownMaskLoaded = 0;
    std::vector<uint8_t> bytes;
    if (!ReadZoneDataFile(kTownMaskArchive, fileName, night, true, u"LoadMask::GetDir Failed !!", &bytes)) return;
    if (!m_spZone) return;
    const uint32_t width = m_spZone->m_nCellsX;
    const uint32_t depth = m_spZone->m_nCellsZ;
    m_pTownMaskBytes.clear();
    if (!CopyMaskCells(bytes.data(), bytes.size(), width, depth, 1, &m_pTownMaskBytes)) return;
    for (uint64_t r = 0; r < depth; ++r) {
        for (uint64_t c = 0; c < width; ++c) {
            uint32_t localRow = 0, localColumn = 0;
            QelPatch* patch = CellPatch(r, c, &localRow, &localColumn);
            if (!patch || !patch->m_pMHGrid) continue;
            patch->SetCellTown(localRow, localColumn, m_pTownMaskBytes[size_t(c + r * width)]);
        }
    }
    m_bTownMaskLoaded = 1;
}

// After a 4-byte header, the data is read as one section per patch, in patch order. Chunks that
// are not sound lists are skipped until kPatchEnd. A sound list gives a record count, and each
// kRecordEnd hands the current record to sink with the section's index. The return value is the
// number of records ended. A failed header or read stops the walk and returns the count so far.
uint32_t QelTerrainSceneMgr::ReadEnvSounds(const uint8_t* data, size_t size, uint64_t patches, EnvSoundSink sink,
                                           void* context) {
    using namespace qelterrain;
    constexpr size_t kHeader = 4;
    if (!data || size < kHeader) return 0;
    ChunkReader walk = OpenWalk(data, size, kHeader);
    uint32_t added = 0;
    MoChunkHeader h;
    // The patch index is only the section's position in the file. A file with fewer sections ends
    // the walk when NextHeader fails.
    for (uint64_t patch = 0; patch < patches; ++patch) {
        bool sectionOpen = true;
        while (sectionOpen) {
            if (!walk.NextHeader(h)) return added;
            if (h.tag == kPatchEnd) break;
            if (h.tag != kSoundList) {
                if (SkipChunk(walk, h) != Skip::kDone) return added;
                continue;
            }
            ByteReader& r = walk.Content();
            uint32_t count = 0;
            // The record count is read from the sound list chunk's own content.
            ReadField(r, count);
            // A fresh record for each list; within it a field a sound leaves out keeps the
            // previous sound's value.
            EnvSound record;
            uint32_t done = 0;
            while (done < count) {
                if (!walk.NextHeader(h)) return added;
                switch (h.tag) {
                    case kRecordStart: break;
                    case kName: record.name = ReadName(r); break;
                    case kText1: record.text1 = ReadName(r); break;
                    case kText2: record.text2 = ReadName(r); break;
                    case kFile: record.file = ReadName(r); break;
                    case kText3: record.text3 = ReadName(r); break;
                    case kValue1: ReadField(r, record.value1); break;
                    case kValue2: ReadField(r, record.value2); break;
                    case kPosition: ReadField(r, record.position); break;
                    // The four floats are read into a local and discarded, so the record is
                    // unchanged.
                    case kDropped: {
                        float dropped[4] = {};
                        ReadField(r, dropped);
                        break;
                    }
                    case kValue3: ReadField(r, record.value3); break;
                    case kDistances: {
                        // The pair is read into a local seeded from the record's current values,
                        // and then copied back to the minimum and maximum distance.
                        float distances[2] = {record.minDistance, record.maxDistance};
                        ReadField(r, distances);
                        record.minDistance = distances[0];
                        record.maxDistance = distances[1];
                        break;
                    }
                    case kValue4: ReadField(r, record.value4); break;
                    case kValue5: ReadField(r, record.value5); break;
                    case kValue6: ReadField(r, record.value6); break;
                    case kRecordEnd:
                        ++done;
                        // A record is counted here even when sink is null.
                        ++added;
                        if (sink) sink(context, uint32_t(patch), record);
                        break;
                    case kPatchEnd:
                        // A count above the sounds written ends at the section's end, so the
                        // next sections stay readable.
                        done = count;
                        sectionOpen = false;
                        break;
                    default:
                        if (SkipChunk(walk, h) != Skip::kDone) return added;
                        break;
                }
                // Any failed read, in any case of the switch, ends the whole walk.
                if (walk.Failed()) return added;
            }
        }
    }
    return added;
}

void QelTerrainSceneMgr::LoadEnvSound(const MoString& fileName, bool night) {
    std::vector<uint8_t> bytes;
    m_bEnvSoundLoaded = 0;
    if (!ReadZoneDataFile(kEnvSoundArchive, fileName, night, false, u"LoadEnvSound::GetDir Failed !!", &bytes))
        return;
    if (!m_spZone) return;
    // The number of sections expected is the patch columns times the patch rows.
    const uint64_t patches = uint64_t(m_spZone->m_nPatchCols) * m_spZone->m_nPatchRows;
    ReadEnvSounds(
        bytes.data(), bytes.size(), patches,
        [](void* self, uint32_t, const EnvSound& record) { static_cast<QelTerrainSceneMgr*>(self)->AddSound(record); },
        this);
    // m_nLoopingEnvSounds is only incremented in AddSound, so the logged value is the running
    // total.
    QelLogPrintf(u"cur loopEvnSoundSceneNode %d", int32_t(m_nLoopingEnvSounds));
    m_bEnvSoundLoaded = 1;
}

void QelTerrainSceneMgr::AddSound(const EnvSound& record) {
    constexpr const char16_t* kFunction = u"QelLib::QelTerrainSceneMgr::AddSound";
    QelMssMgr* sounds = QelMssMgr::GetInstance();
    if (!sounds) {
        QelLogWriteError(kFunction, 2310, u"Sound Mgr is Null !!");
        return;
    }
    // Two sounds of one name share the node the first one made; only a node made by this
    // call goes again when the sound is refused. The nodes hang under no parent: the list
    // owns them, and a new root (a zone change) does not take them along.
    QelSceneNode* node = nullptr;
    bool created = false;
    // The search is linear and compares names exactly.
    for (QelSceneNode* kept : m_EnvSounds)
        if (kept->GetName() == record.name) {
            node = kept;
            break;
        }
    if (!node) {
        auto* made = new QelPatchSceneNode(record.name, this);
        made->m_nObjKind = kSoundNodeKind;
        made->SetPosition(record.position.x, record.position.y, record.position.z);
        made->Update(true, false);
        node = made;
        created = true;
    }
    // The id is taken before the sound is checked, so a refused sound still uses up a number.
    const int32_t number = ++m_nEnvSoundNumber;
    QelSoundPlayInfo info;
    info.m_FileName = record.file;
    info.m_Position = record.position;
    info.m_fMinDistance = record.minDistance;
    info.m_fMaxDistance = record.maxDistance;
    info.m_pNode = node;
    info.m_nId = number;
    info.m_bLoop = 1;
    info.m_bEnvironment = 1;
    MoString failure;
    // A record with no file name is refused without calling the sound manager. A zero result from
    // AddEnvSound is also treated as a refusal.
    if (record.file.empty())
        failure = FormatString(u"Failed - Add sound node~! -> name[%s(%s)] / id[%d]", record.name, record.file, number);
    else if (sounds->AddEnvSound(info) == 0)
        failure = FormatString(u"Failed - Add Env Sound -> name[%s(%s)] / id[%d]", record.name, record.file, number);
    if (!failure.empty()) {
        QelLogWriteError(kFunction, 2340, failure);
        if (created) delete node;
        return;
    }
    // A node found by name is pushed again, so the list has one entry per accepted sound, and a
    // shared node appears once for each of its sounds.
    m_EnvSounds.push_back(node);
    ++m_nLoopingEnvSounds;
}
