/*
 * Builds and answers the table of quest-navigation areas. BuildMaskAreasFrom walks every row of
 * the zone table. For each zone it reads the terrain header from the zone archive and the movement
 * mask from the mask archive. It takes the mask kinds marked as navigation targets from the zone's
 * mark links and stores the centre of the bounding box of each such kind's cells. An archive is
 * mounted only when it is not already mounted, and only then removed again: the zone archive
 * around the whole loop, the mask archive around each zone. FindMaskArea builds the table lazily,
 * and the constructor and destructor publish and withdraw the instance behind GetInstance.
 */
#include "game/quest/QelQuestManager.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <vector>

#include "common/file/MoMappedFile.h"
#include "common/gamedata/SfBDLink.h"
#include "common/gamedata/SfBDRecord.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfBDKindTests.h"
#include "common/gamedata/records/SfRowFields.h"
#include "common/log/QelLog.h"
#include "common/vdisk/MoVDDir.h"
#include "common/vdisk/MoVDEntry.h"
#include "common/vdisk/MoVDFile.h"
#include "engine/core/QelSingletonPointer.h"
#include "engine/resource/QelVDiskMgr.h"
#include "engine/terrain/QelTZone.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/terrain/QelZoneDataFile.h"
#include "game/options/QelClientProperty.h"

namespace {

constexpr const char16_t* kZoneArchive = u"Ezo.mvd";
constexpr const char16_t* kMaskArchive = u"Mask.mvd";
// The zone table the areas are built from.
constexpr uint16_t kZoneTable = 0x0301;

// The file of the archive's folder whose lower-cased name is `wanted`, read whole.
bool ReadLowerNamed(const MoVDFile* archive, const char16_t* folderPath, const MoString& wanted,
                    std::vector<uint8_t>* bytes) {
    // A null archive gives false without a folder lookup.
    return archive && qelterrain::ReadLowerNamedFile(QelVDiskMgr::FindEntry(archive, folderPath), wanted, bytes);
}

// A field zone (kind / 100 of 1) is read from its night folder unless it is an instance zone
// or its flag byte keeps it on the day folder.
bool UsesNightFolder(const SfBDRow& row) {
    // Example: kind 105 is a field zone (105 / 100 = 1) and goes to the night folder unless the
    // record passes the instance test or bit 0x10 of the flag byte is set; kind 205 always stays
    // on the day folder.
    const auto* record = dynamic_cast<const SfBDRecord*>(&row);
    const bool instance = record && record->KindTest(kSfZoneTest1) != 0;
    return row.U16(SfZoneRow::kKind) / 100 == 1 && !instance && (row.U8(SfZoneRow::kFlagByte) & 0x10) == 0;
}

}  // namespace

// Publishing here is what lets GetInstance return this object until the destructor withdraws it.
QelQuestManager::QelQuestManager() { QelSingletonPointer<QelQuestManager>::Publish(this); }

QelQuestManager::~QelQuestManager() { QelSingletonPointer<QelQuestManager>::Withdraw(this); }

QelQuestManager* QelQuestManager::GetInstance() { return QelSingletonPointer<QelQuestManager>::Get(); }

void QelQuestManager::BuildMaskAreas() {
    const QelClientProperty* property = QelClientProperty::Instance();
    // Without a client property the archives are looked up by their bare names.
    BuildMaskAreasFrom(property ? property->GetDataPath() : MoString());
}

void QelQuestManager::BuildMaskAreasFrom(const MoString& dataPath) {
    // Clearing first means a build that finds nothing leaves the table empty, so FindMaskArea
    // builds again on its next call.
    m_MaskAreas.clear();
    SfBDHandle* zones = SfBaseCtrl::TablePointer(kZoneTable);
    QelVDiskMgr* disks = QelVDiskMgr::GetInstance();
    if (!zones || !disks) return;
    std::shared_ptr<MoVDFile> zoneArchive = disks->FindVDisk(kZoneArchive);
    // Remembers whether this call mounted the archive, so an archive mounted elsewhere is never
    // removed here.
    const bool mountedZones = !zoneArchive;
    if (!zoneArchive) zoneArchive = disks->AddVDisk(dataPath + kZoneArchive);

    SfBDHandle::Position pos = SfBDHandle::kBeforeStart;
    uint16_t key = 0;
    SfBDRow* row = nullptr;
    // A zone archive that could not be found or added ends the loop before any row.
    while (zoneArchive && zones->Next(pos, key, row)) {
        if (!row) continue;
        const uint32_t zoneId = row->Key();
        // The terrain name and the mask beside it.
        const MoString zoneFile = ToLowerString(
            Cp949ToWide(std::string(row->TextField(SfZoneRow::kTerrainName, SfZoneRow::kTextBytes)).c_str()));
        MoString maskFile = zoneFile;
        // Example: "abc.ezo" gives "abc.msk"; a name without ".ezo" just gets ".msk" appended.
        if (maskFile.size() >= 4 && maskFile.compare(maskFile.size() - 4, 4, u".ezo") == 0)
            maskFile.resize(maskFile.size() - 4);
        maskFile += u".msk";
        const char16_t* folder = UsesNightFolder(*row) ? u"vdisk root\\night\\" : u"vdisk root\\day\\";

        std::vector<uint8_t> bytes;
        if (!ReadLowerNamed(zoneArchive.get(), folder, zoneFile, &bytes)) continue;
        QelTZone zone;
        const QelTZone::HeaderRead read = zone.ReadHeader(ByteReader(bytes.data(), bytes.size()));
        // A bad magic stops the whole build, keeping the areas gathered so far; any other failed
        // header skips only this zone.
        if (read == QelTZone::HeaderRead::kBadMagic) break;
        if (read != QelTZone::HeaderRead::kRead) continue;
        // The zone's name and patch counts would go to the world-map window here; it comes
        // with the minimap.

        // The mask-kind rows of the zone: navigation targets by kind.
        std::array<bool, 256> target{};
        // Indexed by the mark row's index byte, so the 256 slots cover every mask kind.
        if (const auto* record = dynamic_cast<const SfBDRecord*>(row))
            if (const SfBDLinkList* marks = record->ListMember(SfZoneRow::kMarkLinks))
                for (const SfBDLinkList::Entry& entry : marks->Entries())
                    if (entry.row && (entry.row->U32(SfMarkRow::kFlags) & kNavigationTarget))
                        target[entry.row->U8(SfMarkRow::kIndex)] = true;

        std::shared_ptr<MoVDFile> maskArchive = disks->FindVDisk(kMaskArchive);
        const bool mountedMask = !maskArchive;
        if (!maskArchive) maskArchive = disks->AddVDisk(dataPath + kMaskArchive);
        std::vector<uint8_t> mask;
        const bool haveMask = ReadLowerNamed(maskArchive.get(), folder, maskFile, &mask);
        // The local reference is dropped before the archive is removed.
        maskArchive.reset();
        if (mountedMask) disks->RemoveVDisk(kMaskArchive);
        if (!haveMask) continue;

        const uint32_t width = zone.m_nCellsX;
        const uint32_t depth = zone.m_nCellsZ;
        std::vector<uint8_t> cells;
        // A zone whose mask does not yield its cells is skipped.
        if (!QelTerrainSceneMgr::CopyMaskCells(mask.data(), mask.size(), width, depth, 1, &cells)) continue;
        const float size = zone.GetCellSize();
        struct Bounds {
            // These start values let the first cell of a kind set both its minimum and maximum;
            // `any` marks the kinds seen.
            float minX = std::numeric_limits<float>::max(), maxX = std::numeric_limits<float>::lowest();
            float minZ = std::numeric_limits<float>::max(), maxZ = std::numeric_limits<float>::lowest();
            bool any = false;
        };
        std::array<Bounds, 256> bounds{};
        for (uint64_t r = 0; r < depth; ++r)
            for (uint64_t c = 0; c < width; ++c) {
                const uint8_t kind = cells[size_t(c + r * width)];
                if (!target[kind]) continue;
                // Cell centres in world units, with z flipped so row 0 is the far edge. Example:
                // depth 4 and size 2 give z = 7 for row 0 and z = 1 for row 3.
                const float x = (float(c) + 0.5f) * size;
                const float z = float(depth) * size - (float(r) + 0.5f) * size;
                Bounds& b = bounds[kind];
                b.minX = std::min(b.minX, x);
                b.maxX = std::max(b.maxX, x);
                b.minZ = std::min(b.minZ, z);
                b.maxZ = std::max(b.maxZ, z);
                b.any = true;
            }
        // The centre is that of the bounding box. Example: cells from x 1 to 5 give x 3, which can
        // lie outside the area when the area is not convex.
        for (uint32_t kind = 0; kind < 256; ++kind) {
            const Bounds& b = bounds[kind];
            if (!b.any) continue;
            m_MaskAreas.insert(
                {zoneId, MaskArea{zoneId, uint16_t(kind), (b.minX + b.maxX) * 0.5f, (b.minZ + b.maxZ) * 0.5f}});
        }
    }
    zoneArchive.reset();
    if (mountedZones) disks->RemoveVDisk(kZoneArchive);
}

const QelQuestManager::MaskArea* QelQuestManager::FindMaskArea(uint32_t zoneId, uint16_t maskKind) {
    // A table that stays empty is rebuilt on every lookup.
    if (m_MaskAreas.empty()) BuildMaskAreas();
    // Within one zone the areas come in insertion order, so the first one of the kind wins.
    const auto [first, last] = m_MaskAreas.equal_range(zoneId);
    for (auto it = first; it != last; ++it)
        if (it->second.maskKind == maskKind) return &it->second;
    return nullptr;
}
